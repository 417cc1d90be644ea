// The program's window checked from inside the process: the same four-step main program and
// form as Tolvanex.exe, then PASS/FAIL lines (on stdout, and in the file TVX_CHECK_OUT names).
// Wine 8 answers neither WM_GETICON, a class's icons nor a window's restored place
// (GetWindowPlacement) to another process, so they are read where the window lives:
//
//   started normally   the big and small icons the window answers (WM_GETICON) and its
//                      class's (GetClassLongPtr), each compared by size and by pixels drawn
//                      onto white and onto black with MAINICON loaded from the executable at the
//                      system's icon sizes
//   show command 3, 7  (STARTUPINFO) the window ends zoomed or iconic, and its restored place
//                      (rcNormalPosition) is the designed one, TVX_DESIGNED="left,top,right,bottom"
#include "forms/Unit1.h"
#include "rtl/Exceptions.h"
#include "ui/Application.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tvx;

int failures = 0;
FILE* out = nullptr;

void Line(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  if (out) {
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
  }
}

bool Check(const std::string& name, bool ok, const std::string& detail = "") {
  Line(std::string(ok ? "PASS" : "FAIL") + "  " + name +
       (ok || detail.empty() ? "" : " | " + detail));
  if (!ok) ++failures;
  return ok;
}

// An icon's pixels as drawn (DrawIconEx) onto white and onto black at its own size: the colour
// and the mask together. Empty when the icon cannot be read.
struct IconPixels {
  int width = 0, height = 0;
  std::vector<DWORD> pixels;
};

IconPixels ReadIcon(HICON icon) {
  IconPixels r;
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return r;
  BITMAP bm{};
  HBITMAP sizer = info.hbmColor ? info.hbmColor : info.hbmMask;
  if (GetObjectW(sizer, sizeof bm, &bm)) {
    r.width = bm.bmWidth;
    r.height = info.hbmColor ? bm.bmHeight : bm.bmHeight / 2; // a mask-only icon is doubled
  }
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (r.width <= 0 || r.height <= 0 || r.width > 1024 || r.height > 1024) return {};
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = r.width;
  bi.bmiHeader.biHeight = -r.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP target = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!target || !bits) {
    DeleteDC(dc);
    return {};
  }
  HGDIOBJ old = SelectObject(dc, target);
  const size_t count = static_cast<size_t>(r.width) * r.height;
  RECT all{0, 0, r.width, r.height};
  for (int background : {WHITE_BRUSH, BLACK_BRUSH}) {
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(background)));
    if (!DrawIconEx(dc, 0, 0, icon, r.width, r.height, 0, nullptr, DI_NORMAL)) {
      r = {};
      break;
    }
    GdiFlush();
    const DWORD* p = static_cast<const DWORD*>(bits);
    r.pixels.insert(r.pixels.end(), p, p + count);
  }
  SelectObject(dc, old);
  DeleteObject(target);
  DeleteDC(dc);
  return r;
}

// Whether the pixels differ within the icon (not one flat colour): a blank icon would match a
// blank reference.
bool HasPicture(const IconPixels& icon) {
  for (DWORD p : icon.pixels)
    if (p != icon.pixels.front()) return true;
  return false;
}

void CheckIcon(const std::string& name, HICON icon, int width, int height) {
  IconPixels got = ReadIcon(icon);
  HICON want = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON,
                                             width, height, LR_DEFAULTCOLOR));
  IconPixels ref = ReadIcon(want);
  if (want) DestroyIcon(want);
  char size[64];
  std::snprintf(size, sizeof size, "%d x %d, MAINICON %d x %d", got.width, got.height, ref.width,
                ref.height);
  if (!Check(name + ": an icon is set", icon != nullptr && !got.pixels.empty(),
             icon ? "unreadable" : "none")) {
    return;
  }
  Check(name + ": " + std::to_string(width) + " x " + std::to_string(height),
        got.width == width && got.height == height, size);
  Check(name + ": MAINICON's pixels", HasPicture(ref) && ref.pixels == got.pixels, size);
}

HICON WindowIcon(HWND h, WPARAM which) {
  return reinterpret_cast<HICON>(SendMessageW(h, WM_GETICON, which, 0));
}

void CheckIcons(HWND h) {
  const int big = GetSystemMetrics(SM_CXICON), bigH = GetSystemMetrics(SM_CYICON);
  const int sm = GetSystemMetrics(SM_CXSMICON), smH = GetSystemMetrics(SM_CYSMICON);
  CheckIcon("WM_GETICON ICON_BIG", WindowIcon(h, ICON_BIG), big, bigH);
  CheckIcon("WM_GETICON ICON_SMALL", WindowIcon(h, ICON_SMALL), sm, smH);
  CheckIcon("GCLP_HICON", reinterpret_cast<HICON>(GetClassLongPtrW(h, GCLP_HICON)), big, bigH);
  CheckIcon("GCLP_HICONSM", reinterpret_cast<HICON>(GetClassLongPtrW(h, GCLP_HICONSM)), sm, smH);
}

std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

// Started maximised or minimised: the state the window reaches (the loop runs until it does,
// or for a few seconds) and its restored place.
void CheckShowCommand(HWND h, int command) {
  const bool zoom = command == SW_SHOWMAXIMIZED;
  const DWORD start = GetTickCount();
  while (!(zoom ? IsZoomed(h) : IsIconic(h)) && GetTickCount() - start < 10000) {
    Application->ProcessMessages();
    Sleep(20);
  }
  Check(std::string("show command ") + std::to_string(command) + ": the window is " +
            (zoom ? "zoomed" : "iconic"),
        zoom ? IsZoomed(h) != FALSE : IsIconic(h) != FALSE);
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  GetWindowPlacement(h, &wp);
  char designed[128] = {};
  GetEnvironmentVariableA("TVX_DESIGNED", designed, sizeof designed);
  Check("show command " + std::to_string(command) + ": restored place " +
            RectText(wp.rcNormalPosition) + " is the designed one",
        RectText(wp.rcNormalPosition) == designed, std::string("designed ") + designed);
}

} // namespace

TVX_PROGRAM {
  if (const char* path = std::getenv("TVX_CHECK_OUT")) out = std::fopen(path, "w");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  GetStartupInfoW(&si);
  const int command = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : SW_SHOWNORMAL;
  Application->Initialize();
  Application->CreateForm(Form1);
  Application->BeginRun();
  Application->ProcessMessages();
  HWND h = FindWindowW(nullptr, L"Form1");
  DWORD pid = 0;
  if (h) GetWindowThreadProcessId(h, &pid);
  if (Check("the window Form1 of this process", h && pid == GetCurrentProcessId())) {
    if (command == SW_SHOWMAXIMIZED || command == SW_SHOWMINNOACTIVE)
      CheckShowCommand(h, command);
    else
      CheckIcons(h);
  }
  Line(std::to_string(failures) + " check(s) failed");
  ExitCode = failures ? 1 : 0;
  Halt();
}
