// A console helper that run_wine_tests.py runs inside the same Wine prefix to look at windows
// the way the system sees them. Prints one JSON object a line.
//
//   tvx_wine_probe window <title> <timeout-ms>   waits for a top-level window with that title:
//                                                its outer rectangle, client origin and size
//                                                (screen pixels), visibility and activity, its
//                                                state and restored place (GetWindowPlacement)
//   tvx_wine_probe windows <timeout-ms> <title>...  "window" for several windows at once: a JSON
//                                                list in the titles' order (null for a window
//                                                not shown before the time ran out)
//   tvx_wine_probe dialog <title> <timeout-ms>   as "window", plus the texts of its children
//   tvx_wine_probe press <title> <control-id>    clicks a button of a dialog (1 = OK)
//   tvx_wine_probe close <title>                 asks the window to close (window menu Close)
//   tvx_wine_probe clipboard                     the clipboard's text, as JSON
//   tvx_wine_probe start <show> <exe> [arg]...   starts a program with that show command in
//                                                its STARTUPINFO (as a shortcut's "Run" setting
//                                                does), waits for it and ends with its exit code
//   tvx_wine_probe keep <file>                   holds the prefix open: attaches to the desktop
//                                                (starting its process), writes "ready" to the
//                                                file, then waits until ended
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "WineText.h"

namespace {

using tvx::winetest::Json;
using tvx::winetest::Widen;

HWND WaitFor(const std::wstring& title, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    HWND h = FindWindowW(nullptr, title.c_str());
    if (h && IsWindowVisible(h)) return h;
    if (GetTickCount() - start > timeoutMs) return nullptr;
    Sleep(50);
  }
}

void Describe(HWND h, bool children) {
  RECT wr{}, cr{};
  GetWindowRect(h, &wr);
  GetClientRect(h, &cr);
  POINT origin{0, 0};
  ClientToScreen(h, &origin);
  wchar_t cls[64] = {};
  GetClassNameW(h, cls, 64);
  HWND owner = GetWindow(h, GW_OWNER);
  wchar_t ownerTitle[256] = {};
  if (owner) GetWindowTextW(owner, ownerTitle, 256);
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  GetWindowPlacement(h, &wp);
  const RECT& n = wp.rcNormalPosition;
  std::printf("{\"class\": %s, \"window\": [%ld, %ld, %ld, %ld], \"client\": [%ld, %ld, %ld, %ld], "
              "\"visible\": %s, \"iconic\": %s, \"zoomed\": %s, \"foreground\": %s, "
              "\"owner\": %s, \"normal\": [%ld, %ld, %ld, %ld], \"showCmd\": %u",
              Json(cls).c_str(), wr.left, wr.top, wr.right, wr.bottom, origin.x, origin.y, cr.right,
              cr.bottom, IsWindowVisible(h) ? "true" : "false", IsIconic(h) ? "true" : "false",
              IsZoomed(h) ? "true" : "false", GetForegroundWindow() == h ? "true" : "false",
              owner ? Json(ownerTitle).c_str() : "null", n.left, n.top, n.right, n.bottom,
              wp.showCmd);
  if (children) {
    std::printf(", \"texts\": [");
    bool first = true;
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      wchar_t text[1024] = {};
      GetWindowTextW(c, text, 1024);
      std::printf("%s%s", first ? "" : ", ", Json(text).c_str());
      first = false;
    }
    std::printf("]");
  }
  std::printf("}");
}

} // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if ((cmd == "window" || cmd == "dialog") && argc == 4) {
    HWND h = WaitFor(Widen(argv[2]), static_cast<DWORD>(std::atoi(argv[3])));
    if (!h) {
      std::printf("null\n");
      return 1;
    }
    Describe(h, cmd == "dialog");
    std::printf("\n");
    return 0;
  }
  if (cmd == "windows" && argc >= 3) {
    DWORD timeout = static_cast<DWORD>(std::atoi(argv[2]));
    DWORD start = GetTickCount();
    std::printf("[");
    for (int i = 3; i < argc; ++i) {
      DWORD spent = GetTickCount() - start;
      HWND h = WaitFor(Widen(argv[i]), spent < timeout ? timeout - spent : 0);
      std::printf("%s", i > 3 ? ", " : "");
      if (h)
        Describe(h, false);
      else
        std::printf("null");
    }
    std::printf("]\n");
    return 0;
  }
  if (cmd == "press" && argc == 4) {
    HWND h = FindWindowW(nullptr, Widen(argv[2]).c_str());
    if (!h) return 1;
    PostMessageW(h, WM_COMMAND, MAKEWPARAM(std::atoi(argv[3]), BN_CLICKED), 0);
    return 0;
  }
  if (cmd == "close" && argc == 3) {
    HWND h = FindWindowW(nullptr, Widen(argv[2]).c_str());
    if (!h) return 1;
    PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
  }
  if (cmd == "start" && argc >= 4) {
    std::wstring line = L"\"" + Widen(argv[3]) + L"\"";
    for (int i = 4; i < argc; ++i)
      line += L" \"" + Widen(argv[i]) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(std::atoi(argv[2]));
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
      std::fprintf(stderr, "cannot start %s (error %lu)\n", argv[3], GetLastError());
      return 255;
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
  }
  if (cmd == "clipboard") {
    std::wstring text;
    bool has = false;
    if (OpenClipboard(nullptr)) {
      if (HANDLE d = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(GlobalLock(d))) {
          text = p;
          has = true;
          GlobalUnlock(d);
        }
      }
      CloseClipboard();
    }
    std::printf("%s\n", has ? Json(text).c_str() : "null");
    return 0;
  }
  if (cmd == "keep" && argc == 3) {
    // The first program of a prefix starts its services and the desktop's process, and they
    // inherit that program's standard handles. Run first with nothing attached to them, and
    // alive for the whole run, this keeps them from holding a later program's output pipes
    // open after it ends.
    GetDesktopWindow();
    if (FILE* f = std::fopen(argv[2], "w")) {
      std::fputs("ready\n", f);
      std::fclose(f);
    }
    Sleep(INFINITE);
    return 0;
  }
  std::fprintf(stderr, "usage: see the header of WineProbe.cpp\n");
  return 2;
}
