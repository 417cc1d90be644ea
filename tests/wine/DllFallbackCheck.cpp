// The DLL loading of a system without SetDefaultDllDirectories (Windows 6.0, and 6.1 without
// update KB2533623), where the backend loads a system DLL by its full path: this program never
// restricts its DLL search (it links the loader's source alone, without the backend's start-up
// restriction), does what the backend does where the restriction is missing
// (LoadAheadOfTheSystem), then loads each DLL named on its command line, in that order, through
// LoadSystemLibraryByPath. For each it prints "loaded NAME PATH" with the file the module was
// mapped from, or "missing NAME"; run beside planted stand-ins, the paths show whether the DLL or
// any of its dependencies came from the program's folder.
#include "platform/win32/SystemLibrary.h"

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  using tvx::platform::win32::LoadSystemLibraryByPath;
  tvx::platform::win32::LoadAheadOfTheSystem();
  for (int i = 1; i < argc; ++i) {
    HMODULE m = LoadSystemLibraryByPath(argv[i]);
    wchar_t path[MAX_PATH] = L"";
    if (m) GetModuleFileNameW(m, path, MAX_PATH);
    char line[3 * MAX_PATH + 64];
    int n = m ? std::snprintf(line, sizeof line, "loaded %ls %ls\n", argv[i], path)
              : std::snprintf(line, sizeof line, "missing %ls\n", argv[i]);
    if (n > 0) std::fputs(line, stdout);
  }
  std::fflush(stdout);
  return 0;
}
