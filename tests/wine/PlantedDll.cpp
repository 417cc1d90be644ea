// A stand-in for a system DLL, planted beside the program and in the folder it starts from under
// the name of a DLL the program loads: when the loader takes it, it appends its own path to the
// file that TVX_PLANT_LOG names, one line per process that loaded it. It exports nothing, so a
// program that took it would also lose the functions it looked up in it.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t log[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"TVX_PLANT_LOG", log, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TRUE;
  wchar_t self[MAX_PATH];
  DWORD len = GetModuleFileNameW(instance, self, MAX_PATH);
  if (len == 0 || len >= MAX_PATH) return TRUE;
  HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return TRUE;
  char line[MAX_PATH * 3 + 2];
  int bytes = WideCharToMultiByte(CP_UTF8, 0, self, static_cast<int>(len), line, MAX_PATH * 3,
                                  nullptr, nullptr);
  if (bytes > 0) {
    line[bytes++] = '\n';
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(bytes), &written, nullptr);
  }
  CloseHandle(file);
  return TRUE;
}
