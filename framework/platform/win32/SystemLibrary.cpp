#include "SystemLibrary.h"

#include <string>

namespace tvx::platform::win32 {

namespace {

// Values of the Windows 8 headers (and of KB2533623), which the Windows 7 headers lack.
constexpr DWORD kSearchSystem32 = 0x00000800; // LOAD_LIBRARY_SEARCH_SYSTEM32
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

bool restricted = false;
bool restrictTried = false;

} // namespace

void RestrictDllSearch() noexcept {
  if (restrictTried) return;
  restrictTried = true;
  // kernel32 is a KnownDLL and is loaded before any code of the program runs.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto setDefault = kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
                                 GetProcAddress(kernel, "SetDefaultDllDirectories")))
                           : nullptr;
  restricted = setDefault && setDefault(kSearchSystem32);
  // Where the restriction is missing, a bare name still finds the program's folder; the current
  // folder at least goes (this backend itself only loads by full path there).
  SetDllDirectoryW(L"");
  if (!restricted) LoadAheadOfTheSystem();
}

void LoadAheadOfTheSystem() noexcept {
  // The theme library, which the window system's own DLLs load by its bare name when the first
  // window's display driver starts (seen under Wine, from the program's folder): loaded here
  // by its full path, the later load by name finds it loaded.
  LoadSystemLibraryByPath(L"uxtheme.dll");
}

bool DllSearchRestricted() noexcept {
  return restricted;
}

HMODULE LoadSystemLibrary(const wchar_t* name) noexcept {
  RestrictDllSearch();
  if (restricted) return LoadLibraryExW(name, nullptr, kSearchSystem32);
  return LoadSystemLibraryByPath(name);
}

HMODULE LoadSystemLibraryByPath(const wchar_t* name) noexcept {
  try {
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::wstring path(dir, n);
    path += L'\\';
    path += name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  } catch (...) {
    return nullptr;
  }
}

} // namespace tvx::platform::win32
