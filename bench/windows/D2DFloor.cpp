// tvx-d2d-floor: the smallest Win32 + Direct2D program that draws what Form1's first frame shows,
// the floor the Windows start-up benchmark (bench/startup/wine_start.py) measures the 64-bit
// twin against under Wine. It opens a window whose 502 x 306 client area has the form's place
// (outer top-left at 690, 390), and paints the form's background and the field's light grey
// rectangle (0xE0E0E0 over client 165, 116, 145 x 33) with a Direct2D window render target.
// With the argument "gdi" it paints the same with GDI alone, so that what Direct2D adds under
// Wine can be told from what Wine adds by itself.
#include <windows.h>

#include <d2d1.h>

#include <cwchar>

namespace {

constexpr int kLeft = 690, kTop = 390, kWidth = 502, kHeight = 306;
constexpr RECT kRect{165, 116, 165 + 145, 116 + 33};

bool gdiOnly = false;
ID2D1Factory* factory = nullptr;
ID2D1HwndRenderTarget* target = nullptr;
ID2D1SolidColorBrush* grey = nullptr;

void PaintD2D(HWND hwnd) {
  if (!target) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    D2D1_RENDER_TARGET_PROPERTIES props = D2D1::RenderTargetProperties();
    D2D1_HWND_RENDER_TARGET_PROPERTIES hwndProps = D2D1::HwndRenderTargetProperties(
        hwnd, D2D1::SizeU(rc.right, rc.bottom), D2D1_PRESENT_OPTIONS_IMMEDIATELY);
    if (FAILED(factory->CreateHwndRenderTarget(&props, &hwndProps, &target))) return;
    target->CreateSolidColorBrush(D2D1::ColorF(0xE0E0E0), &grey);
  }
  target->BeginDraw();
  target->Clear(D2D1::ColorF(0xF0F0F0));
  target->FillRectangle(D2D1::RectF(kRect.left, kRect.top, kRect.right, kRect.bottom), grey);
  target->EndDraw();
}

void PaintGdi(HDC dc) {
  RECT all{0, 0, kWidth, kHeight};
  HBRUSH back = CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
  HBRUSH rect = CreateSolidBrush(RGB(0xE0, 0xE0, 0xE0));
  FillRect(dc, &all, back);
  FillRect(dc, &kRect, rect);
  DeleteObject(back);
  DeleteObject(rect);
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_PAINT: {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (gdiOnly)
      PaintGdi(dc);
    else
      PaintD2D(hwnd);
    EndPaint(hwnd, &ps);
    return 0;
  }
  case WM_ERASEBKGND:
    return 1;
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  default:
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR cmd, int show) {
  gdiOnly = cmd && std::wcscmp(cmd, L"gdi") == 0;
  if (!gdiOnly && FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, &factory))) return 1;
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = L"TvxD2DFloor";
  RegisterClassW(&wc);
  RECT r{0, 0, kWidth, kHeight};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND hwnd = CreateWindowW(L"TvxD2DFloor", gdiOnly ? L"GDI floor" : L"Direct2D floor",
                            WS_OVERLAPPEDWINDOW, kLeft, kTop, r.right - r.left, r.bottom - r.top,
                            nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 1;
  ShowWindow(hwnd, show);
  UpdateWindow(hwnd);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (grey) grey->Release();
  if (target) target->Release();
  if (factory) factory->Release();
  return 0;
}
