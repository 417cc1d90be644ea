#include "Win32Platform.h"

#include "DWriteText.h"
#include "Direct2DCanvas.h"
#include "rtl/Resources.h"
#include "rtl/SysUtils.h"
#include "rtl/Utf.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace tvx::platform {

std::unique_ptr<Platform> CreatePlatform() {
  return std::make_unique<win32::Win32Platform>();
}

} // namespace tvx::platform

namespace tvx::platform::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"TvxFormWindow";
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kWindowExStyle = 0;
constexpr const char* kClipboardTooLarge = "Clipboard text too large";

// Largest image side and pixel count DecodeImage accepts (the framework's bitmap limits).
constexpr UINT kMaxImageSide = 16384;
constexpr uint64_t kMaxImagePixels = uint64_t{1} << 26;

// Functions of newer Windows versions, looked up at run time so the program starts on 6.0.
template <typename F> F Proc(const wchar_t* module, const char* name) {
  HMODULE m = GetModuleHandleW(module);
  if (!m) m = LoadLibraryW(module);
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE);
using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
using SetProcessDPIAwareFn = BOOL(WINAPI*)();
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
using RegisterTouchWindowFn = BOOL(WINAPI*)(HWND, ULONG);
using GetTouchInputInfoFn = BOOL(WINAPI*)(HANDLE, UINT, TOUCHINPUT*, int);
using CloseTouchInputHandleFn = BOOL(WINAPI*)(HANDLE);
using D2D1CreateFactoryFn = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*,
                                             void**);
using DWriteCreateFactoryFn = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and PROCESS_PER_MONITOR_DPI_AWARE.
const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4));
constexpr int kProcessPerMonitorDpiAware = 2;
constexpr int kMdtEffectiveDpi = 0;

// Messages and values that older headers may lack.
constexpr UINT kWmDpiChanged = 0x02E0;
constexpr UINT kWmTouch = 0x0240;
constexpr UINT kWmUniChar = 0x0109;
constexpr WPARAM kUnicodeNoChar = 0xFFFF;
// Touch input promoted to mouse messages carries this signature in its extra info.
constexpr LPARAM kTouchSignatureMask = static_cast<LPARAM>(0xFFFFFF80);
constexpr LPARAM kTouchSignature = static_cast<LPARAM>(0xFF515780);

void MakeDpiAware() {
  if (auto f =
          Proc<SetProcessDpiAwarenessContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    // Fails harmlessly when the manifest has already made the process aware.
    if (f(kPerMonitorAwareV2) || GetLastError() == ERROR_ACCESS_DENIED) return;
  }
  if (auto f = Proc<SetProcessDpiAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
    f(kProcessPerMonitorDpiAware);
    return;
  }
  if (auto f = Proc<SetProcessDPIAwareFn>(L"user32.dll", "SetProcessDPIAware")) f();
}

UINT SystemDpi() {
  HDC dc = GetDC(nullptr);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

UINT MonitorDpi(HMONITOR monitor) {
  static auto getDpiForMonitor = Proc<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  UINT x = 0, y = 0;
  if (monitor && getDpiForMonitor &&
      SUCCEEDED(getDpiForMonitor(monitor, kMdtEffectiveDpi, &x, &y)) && x > 0)
    return x;
  return SystemDpi();
}

UINT WindowDpi(HWND hwnd) {
  static auto getDpiForWindow = Proc<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (getDpiForWindow) {
    UINT dpi = getDpiForWindow(hwnd);
    if (dpi > 0) return dpi;
  }
  return MonitorDpi(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY));
}

LONG DeviceLength(float logical, UINT dpi) {
  double v = std::ceil(static_cast<double>(logical) * dpi / 96.0 - 1e-4);
  if (!(v >= 0)) return 0;
  return static_cast<LONG>(std::min(v, 32767.0));
}

LONG DevicePosition(float logical, UINT dpi) {
  double v = std::round(static_cast<double>(logical) * dpi / 96.0);
  if (!std::isfinite(v)) return 0;
  return static_cast<LONG>(std::clamp(v, -32768.0, 32767.0));
}

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// The resource finder installed for the framework: the executable's own resource section.
std::span<const uint8_t> FindModuleResource(int type, std::string_view name) {
  if (name.empty() || type <= 0 || type > 0xFFFF) return {};
  // Resource names are stored in upper case; the lookup ignores case.
  std::wstring wname = Widen(UpperAscii(name));
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC info = FindResourceW(module, wname.c_str(), MAKEINTRESOURCEW(type));
  if (!info) return {};
  DWORD size = SizeofResource(module, info);
  HGLOBAL handle = LoadResource(module, info);
  const void* data = handle ? LockResource(handle) : nullptr;
  if (!data) return {};
  return {static_cast<const uint8_t*>(data), size};
}

// Installs the finder before any static initialiser of the framework could look a resource up.
struct InstallFinder {
  InstallFinder() { SetResourceFinder(&FindModuleResource); }
} installFinder;

// Centres a message box over its owner from inside the box's own modal loop: the CBT hook sees
// the box activated before it is first drawn.
thread_local HWND centreOver = nullptr;
thread_local HHOOK centreHook = nullptr;

LRESULT CALLBACK CentreBoxHook(int code, WPARAM wParam, LPARAM lParam) noexcept {
  if (code == HCBT_ACTIVATE && centreOver) {
    HWND box = reinterpret_cast<HWND>(wParam);
    RECT owner{}, rect{};
    if (GetWindowRect(centreOver, &owner) && GetWindowRect(box, &rect)) {
      LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
      LONG x = owner.left + ((owner.right - owner.left) - w) / 2;
      LONG y = owner.top + ((owner.bottom - owner.top) - h) / 2;
      // Keep the box on the owner's monitor, so it can be read and dismissed even when the
      // owner lies partly off screen.
      MONITORINFO mi{sizeof mi};
      if (GetMonitorInfoW(MonitorFromWindow(centreOver, MONITOR_DEFAULTTONEAREST), &mi)) {
        x = std::clamp(x, mi.rcWork.left, std::max(mi.rcWork.left, mi.rcWork.right - w));
        y = std::clamp(y, mi.rcWork.top, std::max(mi.rcWork.top, mi.rcWork.bottom - h));
      }
      SetWindowPos(box, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    centreOver = nullptr;
    HHOOK hook = centreHook;
    centreHook = nullptr;
    LRESULT r = CallNextHookEx(hook, code, wParam, lParam);
    UnhookWindowsHookEx(hook);
    return r;
  }
  return CallNextHookEx(centreHook, code, wParam, lParam);
}

} // namespace

std::wstring Widen(std::string_view utf8) {
  std::u16string u = Utf8ToUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}

std::string Narrow(std::wstring_view text) {
  return Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// ---------------------------------------------------------------------------------------------
// Win32Window

LRESULT CALLBACK Win32Window::WindowProc(HWND hwnd, UINT msg, WPARAM wParam,
                                         LPARAM lParam) noexcept {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* created = static_cast<Win32Window*>(cs->lpCreateParams);
    created->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
  }
  auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!window) return DefWindowProcW(hwnd, msg, wParam, lParam);
  try {
    return window->HandleMessage(msg, wParam, lParam);
  } catch (...) {
    // Never let a C++ exception unwind through Windows; the event loop rethrows it.
    try {
      window->platform_.KeepFailure(std::current_exception());
    } catch (...) { // no memory left to keep it: the failure is lost, the program goes on
    }
    return msg == WM_PAINT ? 0 : DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

Win32Window::Win32Window(Win32Platform& platform) : platform_(platform) {
  cursor_ = LoadCursorW(nullptr, IDC_ARROW);
  hwnd_ = CreateWindowExW(kWindowExStyle, kWindowClass, L"", kWindowStyle, 0, 0, 640, 480, nullptr,
                          nullptr, platform.Instance(), this);
  if (!hwnd_) throw EOutOfResources("Cannot create window");
  dpi_ = WindowDpi(hwnd_);
  RECT rc{};
  GetClientRect(hwnd_, &rc);
  deviceClient_ = {rc.right - rc.left, rc.bottom - rc.top};
  clientSize_ = {deviceClient_.cx * 96.0f / dpi_, deviceClient_.cy * 96.0f / dpi_};
  // Raw touch input for the framework's own gesture recognition (Windows 7 and later), without
  // the system turning a held touch into a right click.
  if (auto registerTouch = Proc<RegisterTouchWindowFn>(L"user32.dll", "RegisterTouchWindow"))
    registerTouch(hwnd_, 0);
  SetPropW(hwnd_, L"MicrosoftTabletPenServiceProperty",
           reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x00000001))); // no press-and-hold
  ready_ = true;
}

Win32Window::~Win32Window() {
  target_.reset();
  if (hwnd_) {
    RemovePropW(hwnd_, L"MicrosoftTabletPenServiceProperty");
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

Event Win32Window::MakeEvent(Event::Type type) const {
  Event e;
  e.type = type;
  e.window = const_cast<Win32Window*>(this);
  return e;
}

void Win32Window::Queue(Event::Type type) {
  if (ready_) platform_.Queue(MakeEvent(type));
}

TPointF Win32Window::LogicalPoint(int x, int y) const {
  return {x * 96.0f / dpi_, y * 96.0f / dpi_};
}

uint32_t Win32Window::ShiftState() const {
  uint32_t s = 0;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}

void Win32Window::SetCaption(const std::string& utf8) {
  SetWindowTextW(hwnd_, Widen(utf8).c_str());
}

SIZE Win32Window::DeviceClientSize(TSizeF client) const {
  return {DeviceLength(client.Width, dpi_), DeviceLength(client.Height, dpi_)};
}

SIZE Win32Window::OuterSize(TSizeF client) const {
  SIZE c = DeviceClientSize(client);
  RECT r{0, 0, c.cx, c.cy};
  static auto adjustForDpi =
      Proc<AdjustWindowRectExForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (!adjustForDpi || !adjustForDpi(&r, kWindowStyle, FALSE, kWindowExStyle, dpi_))
    AdjustWindowRectEx(&r, kWindowStyle, FALSE, kWindowExStyle);
  return {r.right - r.left, r.bottom - r.top};
}

void Win32Window::SetBounds(TPointF outerTopLeft, TSizeF clientSize) {
  if (!std::isfinite(clientSize.Width) || !std::isfinite(clientSize.Height)) return;
  clientSize.Width = std::max(clientSize.Width, 0.0f);
  clientSize.Height = std::max(clientSize.Height, 0.0f);
  TSizeF old = clientSize_;
  clientSize_ = clientSize;
  SIZE outer = OuterSize(clientSize);
  // Neither moved into view nor clamped: the window goes exactly where it is told.
  SetWindowPos(hwnd_, nullptr, DevicePosition(outerTopLeft.X, dpi_),
               DevicePosition(outerTopLeft.Y, dpi_), outer.cx, outer.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // WM_SIZE has reported a change of the device size; a change of the logical size alone
  // (the same device pixels) is reported here.
  SIZE device = DeviceClientSize(clientSize);
  if (!(old == clientSize_) && device.cx == deviceClient_.cx && device.cy == deviceClient_.cy)
    Queue(Event::Type::Resized);
}

TPointF Win32Window::OuterTopLeft() const {
  RECT r{};
  if (IsIconic(hwnd_)) {
    WINDOWPLACEMENT wp{sizeof wp};
    GetWindowPlacement(hwnd_, &wp);
    r = wp.rcNormalPosition;
  } else {
    GetWindowRect(hwnd_, &r);
  }
  return LogicalPoint(r.left, r.top);
}

void Win32Window::Show() {
  if (!IsWindowVisible(hwnd_)) {
    if (pendingState_ == WindowState::Normal) {
      // Shown as it stands, whatever show command the process was started with: the framework
      // applies that command itself afterwards.
      SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    } else {
      ShowWindow(hwnd_,
                 pendingState_ == WindowState::Maximized ? SW_SHOWMAXIMIZED : SW_SHOWMINIMIZED);
    }
    pendingState_ = WindowState::Normal;
    shown_ = true;
  }
  if (!IsIconic(hwnd_)) Activate();
}

void Win32Window::Hide() {
  ShowWindow(hwnd_, SW_HIDE);
}

bool Win32Window::IsVisible() const {
  return IsWindowVisible(hwnd_) != FALSE;
}

void Win32Window::SetWindowState(WindowState state) {
  if (!IsWindowVisible(hwnd_)) {
    pendingState_ = state;
    return;
  }
  if (state == GetWindowState()) return;
  switch (state) {
  case WindowState::Normal:
    ShowWindow(hwnd_, SW_RESTORE);
    break;
  case WindowState::Minimized:
    ShowWindow(hwnd_, SW_MINIMIZE);
    break;
  case WindowState::Maximized:
    ShowWindow(hwnd_, SW_MAXIMIZE);
    break;
  }
}

WindowState Win32Window::GetWindowState() const {
  if (!IsWindowVisible(hwnd_)) return pendingState_;
  if (IsIconic(hwnd_)) return WindowState::Minimized;
  if (IsZoomed(hwnd_)) return WindowState::Maximized;
  return WindowState::Normal;
}

void Win32Window::Activate() {
  SetForegroundWindow(hwnd_);
  SetActiveWindow(hwnd_);
  SetFocus(hwnd_);
}

bool Win32Window::IsActive() const {
  return GetActiveWindow() == hwnd_;
}

void Win32Window::Invalidate(const TRectF& rect) {
  if (rect.IsEmpty()) return;
  double s = dpi_ / 96.0;
  auto lo = [&](float v) {
    return static_cast<LONG>(std::clamp(std::floor(v * s + 1e-4), -32768.0, 32767.0));
  };
  auto hi = [&](float v) {
    return static_cast<LONG>(std::clamp(std::ceil(v * s - 1e-4), -32768.0, 32767.0));
  };
  if (!std::isfinite(rect.Left) || !std::isfinite(rect.Top) || !std::isfinite(rect.Right) ||
      !std::isfinite(rect.Bottom)) {
    InvalidateAll();
    return;
  }
  RECT r{lo(rect.Left), lo(rect.Top), hi(rect.Right), hi(rect.Bottom)};
  InvalidateRect(hwnd_, &r, FALSE);
}

void Win32Window::InvalidateAll() {
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void Win32Window::SetCursor(Cursor cursor) {
  cursor_ = LoadCursorW(nullptr, cursor == Cursor::IBeam ? IDC_IBEAM : IDC_ARROW);
  // Takes effect at once when the pointer is over the client area.
  POINT p{};
  if (GetCursorPos(&p) && WindowFromPoint(p) == hwnd_ &&
      SendMessageW(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)) == HTCLIENT)
    ::SetCursor(cursor_);
}

void Win32Window::MouseButtonEvent(Event::Type type, MouseButton button, int clicks,
                                   LPARAM lParam) {
  Event e = MakeEvent(type);
  e.pos = LogicalPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  e.button = button;
  e.clicks = clicks;
  e.shift = ShiftState();
  if (type == Event::Type::MouseDown) {
    SetCapture(hwnd_);
  } else if (!(GetKeyState(VK_LBUTTON) < 0 || GetKeyState(VK_RBUTTON) < 0 ||
               GetKeyState(VK_MBUTTON) < 0)) {
    ReleaseCapture();
  }
  platform_.Queue(std::move(e));
}

void Win32Window::Touch(WPARAM wParam, LPARAM lParam) {
  static auto getInfo = Proc<GetTouchInputInfoFn>(L"user32.dll", "GetTouchInputInfo");
  static auto closeHandle = Proc<CloseTouchInputHandleFn>(L"user32.dll", "CloseTouchInputHandle");
  if (!getInfo || !closeHandle) return;
  HANDLE handle = reinterpret_cast<HANDLE>(lParam);
  // One touch is followed at a time: the first finger down, until it goes up.
  TOUCHINPUT inputs[16];
  UINT count = std::min<UINT>(LOWORD(wParam), 16);
  if (count > 0 && getInfo(handle, count, inputs, sizeof(TOUCHINPUT))) {
    for (UINT i = 0; i < count; ++i) {
      const TOUCHINPUT& t = inputs[i];
      POINT p{t.x / 100, t.y / 100}; // hundredths of a screen pixel
      ScreenToClient(hwnd_, &p);
      Event::Type type;
      if (t.dwFlags & TOUCHEVENTF_DOWN) {
        if (touching_) continue;
        touching_ = true;
        touchId_ = t.dwID;
        type = Event::Type::TouchDown;
      } else if (!touching_ || t.dwID != touchId_) {
        continue;
      } else if (t.dwFlags & TOUCHEVENTF_UP) {
        touching_ = false;
        type = Event::Type::TouchUp;
      } else {
        type = Event::Type::TouchMove;
      }
      Event e = MakeEvent(type);
      e.pos = LogicalPoint(p.x, p.y);
      platform_.Queue(std::move(e));
    }
  }
  closeHandle(handle);
}

void Win32Window::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  struct EndPaintGuard {
    HWND hwnd;
    PAINTSTRUCT* ps;
    ~EndPaintGuard() { EndPaint(hwnd, ps); }
  } guard{hwnd_, &ps};
  RECT r = ps.rcPaint;
  if (r.right <= r.left || r.bottom <= r.top) return;
  if (!target_)
    target_ = RenderTarget::Create(platform_.D2DFactory(), hwnd_, deviceClient_, Scale());
  if (!target_) {
    // Without Direct2D the window can only be kept clean.
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    return;
  }
  float s = Scale();
  TRectF dirty{r.left / s, r.top / s, r.right / s, r.bottom / s};
  if (!target_->Draw(dirty, OnPaint)) {
    // The device was lost (driver reset, remote session): make the target again and repaint.
    target_.reset();
    InvalidateAll();
    return;
  }
  Queue(Event::Type::Paint);
}

void Win32Window::DpiChanged(UINT dpi, const RECT* suggested) {
  if (dpi == 0) return;
  dpi_ = dpi;
  // The logical client size is kept; the outer size follows from the new DPI and the position
  // from the place Windows suggests.
  SIZE outer = OuterSize(clientSize_);
  SetWindowPos(hwnd_, nullptr, suggested ? suggested->left : 0, suggested ? suggested->top : 0,
               outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE | (suggested ? 0 : SWP_NOMOVE));
  if (target_) target_->SetScale(Scale());
  InvalidateAll();
  Queue(Event::Type::Resized);
}

LRESULT Win32Window::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
  case WM_CLOSE: // close box, window menu, Alt+F4, the taskbar entry
    Queue(Event::Type::CloseRequest);
    return 0;
  case WM_QUERYENDSESSION:
    return TRUE; // agree without asking the form
  case WM_ENDSESSION:
    // Windows ends the process as soon as this message returns: the framework closes the form
    // and shuts down right here when it can.
    if (wParam) {
      if (platform_.OnSessionEnd)
        platform_.OnSessionEnd();
      else
        Queue(Event::Type::SessionEnd);
    }
    return 0;
  case WM_ERASEBKGND:
    return 1; // everything is painted in WM_PAINT
  case WM_PAINT:
    Paint();
    return 0;
  case WM_SIZE: {
    if (wParam == SIZE_MINIMIZED) return 0;
    SIZE device{LOWORD(lParam), HIWORD(lParam)};
    if (device.cx == deviceClient_.cx && device.cy == deviceClient_.cy) return 0;
    deviceClient_ = device;
    // A size given by SetBounds keeps its exact logical value; any other comes from the device
    // size.
    SIZE expected = DeviceClientSize(clientSize_);
    if (device.cx != expected.cx || device.cy != expected.cy)
      clientSize_ = {device.cx * 96.0f / dpi_, device.cy * 96.0f / dpi_};
    if (target_) target_->Resize(device);
    Queue(Event::Type::Resized);
    return 0;
  }
  case kWmDpiChanged:
    DpiChanged(LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
    return 0;
  case WM_ACTIVATE:
    active_ = LOWORD(wParam) != WA_INACTIVE;
    Queue(active_ ? Event::Type::Activated : Event::Type::Deactivated);
    break; // the default handling sets the keyboard focus
  case WM_SETCURSOR:
    if (LOWORD(lParam) == HTCLIENT) {
      ::SetCursor(cursor_);
      return TRUE;
    }
    break;
  case WM_KEYDOWN:
  case WM_SYSKEYDOWN:
  case WM_KEYUP:
  case WM_SYSKEYUP: {
    bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
    Event e = MakeEvent(down ? Event::Type::KeyDown : Event::Type::KeyUp);
    e.key = static_cast<Key>(wParam);
    e.shift = ShiftState();
    e.repeat = down && (lParam & (1 << 30)) != 0;
    platform_.Queue(std::move(e));
    // Alt+F4, Alt+Space and F10 keep their system meaning.
    if (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) break;
    return 0;
  }
  case WM_CHAR: {
    auto c = static_cast<wchar_t>(wParam);
    if (c >= 0xD800 && c <= 0xDBFF) {
      highSurrogate_ = c;
      return 0;
    }
    std::wstring text;
    if (c >= 0xDC00 && c <= 0xDFFF) {
      if (!highSurrogate_) return 0; // a lone low surrogate carries no character
      text = {highSurrogate_, c};
    } else if (c >= 0x20 && c != 0x7F) {
      text = c; // control characters (Backspace, Tab, Enter, Ctrl+letter) arrive as keys
    }
    highSurrogate_ = 0;
    if (!text.empty()) {
      Event e = MakeEvent(Event::Type::Text);
      e.text = Narrow(text);
      platform_.Queue(std::move(e));
    }
    return 0;
  }
  case kWmUniChar:
    if (wParam == kUnicodeNoChar) return TRUE; // yes, this window takes WM_UNICHAR
    if (wParam >= 0x20 && wParam != 0x7F && wParam <= 0x10FFFF &&
        !(wParam >= 0xD800 && wParam <= 0xDFFF)) {
      Event e = MakeEvent(Event::Type::Text);
      e.text = Utf32ToUtf8(std::u32string(1, static_cast<char32_t>(wParam)));
      platform_.Queue(std::move(e));
    }
    return 0;
  case WM_LBUTTONDOWN:
  case WM_LBUTTONDBLCLK:
    MouseButtonEvent(Event::Type::MouseDown, MouseButton::Left, msg == WM_LBUTTONDBLCLK ? 2 : 1,
                     lParam);
    return 0;
  case WM_RBUTTONDOWN:
  case WM_RBUTTONDBLCLK:
    MouseButtonEvent(Event::Type::MouseDown, MouseButton::Right, msg == WM_RBUTTONDBLCLK ? 2 : 1,
                     lParam);
    return 0;
  case WM_MBUTTONDOWN:
  case WM_MBUTTONDBLCLK:
    MouseButtonEvent(Event::Type::MouseDown, MouseButton::Middle, msg == WM_MBUTTONDBLCLK ? 2 : 1,
                     lParam);
    return 0;
  case WM_LBUTTONUP:
    MouseButtonEvent(Event::Type::MouseUp, MouseButton::Left, 1, lParam);
    return 0;
  case WM_RBUTTONUP:
    // Handled here, so no WM_CONTEXTMENU follows: the framework opens its own menu.
    MouseButtonEvent(Event::Type::MouseUp, MouseButton::Right, 1, lParam);
    return 0;
  case WM_MBUTTONUP:
    MouseButtonEvent(Event::Type::MouseUp, MouseButton::Middle, 1, lParam);
    return 0;
  case WM_MOUSEMOVE: {
    if (!trackingMouse_) {
      TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hwnd_, 0};
      trackingMouse_ = TrackMouseEvent(&tme) != FALSE;
    }
    Event e = MakeEvent(Event::Type::MouseMove);
    e.pos = LogicalPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    e.shift = ShiftState();
    platform_.Queue(std::move(e));
    return 0;
  }
  case WM_MOUSELEAVE:
    trackingMouse_ = false;
    Queue(Event::Type::MouseLeave);
    return 0;
  case kWmTouch:
    Touch(wParam, lParam);
    return 0;
  default:
    break;
  }
  return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// Win32Platform

Win32Platform::Win32Platform() {
  instance_ = GetModuleHandleW(nullptr);
  SetResourceFinder(&FindModuleResource);
  MakeDpiAware();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = Win32Window::WindowProc;
  wc.hInstance = instance_;
  // The application icon, in the sizes the taskbar and the caption take.
  wc.hIcon =
      static_cast<HICON>(LoadImageW(instance_, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                    GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance_, L"MAINICON", IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw EOutOfResources("Cannot register the window class");
  // A hidden message-only window owns the clipboard's contents.
  clipboardOwner_ =
      CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, nullptr);
}

Win32Platform::~Win32Platform() {
  if (clipboardOwner_) DestroyWindow(clipboardOwner_);
}

void Win32Platform::Initialize() {
  // The main thread is a single-threaded COM apartment (WIC, the shell, drag and drop).
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

std::unique_ptr<Window> Win32Platform::CreateWindow() {
  return std::make_unique<Win32Window>(*this);
}

void Win32Platform::RethrowKeptFailure() {
  if (failures_.empty()) return;
  std::exception_ptr f = failures_.front();
  failures_.pop_front();
  std::rethrow_exception(f);
}

bool Win32Platform::TakeQueued(Event& event) {
  if (queue_.empty()) return false;
  event = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

bool Win32Platform::Pump() {
  MSG msg;
  while (queue_.empty() && failures_.empty() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      Event e;
      e.type = Event::Type::AppQuit;
      queue_.push_back(e);
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return !queue_.empty() || !failures_.empty();
}

bool Win32Platform::PeekEvent(Event& event) {
  RethrowKeptFailure();
  if (TakeQueued(event)) return true;
  Pump();
  RethrowKeptFailure();
  return TakeQueued(event);
}

bool Win32Platform::WaitEvent(Event& event, int timeoutMs) {
  const uint64_t deadline = timeoutMs >= 0 ? NowMs() + static_cast<uint64_t>(timeoutMs) : 0;
  for (;;) {
    if (PeekEvent(event)) return true;
    DWORD wait = INFINITE;
    if (timeoutMs >= 0) {
      uint64_t now = NowMs();
      if (now >= deadline) return false;
      wait = static_cast<DWORD>(std::min<uint64_t>(deadline - now, INFINITE - 1));
    }
    // Blocks until a message arrives (or one already waits) or the deadline passes.
    DWORD r = MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (r == WAIT_TIMEOUT) return PeekEvent(event);
    if (r == WAIT_FAILED) Sleep(1); // not expected; keeps a broken wait from spinning
  }
}

void Win32Platform::PostQuit() {
  PostQuitMessage(0);
}

uint64_t Win32Platform::NowMs() {
  return GetTickCount64();
}

bool Win32Platform::OpenClipboardRetrying(HWND owner) {
  // Another program may hold the clipboard for a moment; give it a few tries, briefly.
  for (int i = 0; i < 10; ++i) {
    if (OpenClipboard(owner)) return true;
    Sleep(5);
  }
  return false;
}

std::optional<std::string> Win32Platform::GetClipboardText() {
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::nullopt;
  if (!OpenClipboardRetrying(clipboardOwner_)) return std::nullopt;
  struct Closer {
    ~Closer() { CloseClipboard(); }
  } closer;
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (!data) return std::nullopt;
  const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
  if (!text) return std::nullopt;
  struct Unlocker {
    HANDLE h;
    ~Unlocker() { GlobalUnlock(h); }
  } unlocker{data};
  // The text ends at its terminator or with its memory block, whichever comes first; a text
  // longer than the limit is refused rather than copied.
  size_t units = GlobalSize(data) / sizeof(wchar_t);
  size_t length = wcsnlen(text, std::min(units, kMaxClipboardUnits + 1));
  if (length > kMaxClipboardUnits) throw EOutOfResources(kClipboardTooLarge);
  return Narrow(std::wstring_view(text, length));
}

void Win32Platform::SetClipboardText(const std::string& utf8) {
  std::wstring text = Widen(utf8);
  if (text.size() > kMaxClipboardUnits) throw EOutOfResources(kClipboardTooLarge);
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (!mem) throw EOutOfResources(kClipboardTooLarge);
  if (auto* p = static_cast<wchar_t*>(GlobalLock(mem))) {
    std::copy(text.begin(), text.end(), p);
    p[text.size()] = 0;
    GlobalUnlock(mem);
  }
  if (!OpenClipboardRetrying(clipboardOwner_)) {
    GlobalFree(mem);
    return;
  }
  EmptyClipboard();
  if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem); // else the system owns it
  CloseClipboard();
}

bool Win32Platform::HasClipboardText() {
  return IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
}

void Win32Platform::ShowErrorBox(Window* owner, const std::string& title, const std::string& text) {
  auto* w = dynamic_cast<Win32Window*>(owner);
  HWND ownerHwnd = w ? w->Handle() : nullptr;
  UINT flags = MB_OK | MB_ICONERROR;
  if (ownerHwnd) {
    centreOver = ownerHwnd;
    centreHook = SetWindowsHookExW(WH_CBT, CentreBoxHook, nullptr, GetCurrentThreadId());
  } else {
    flags |= MB_TASKMODAL;
  }
  MessageBoxW(ownerHwnd, Widen(text).c_str(), Widen(title).c_str(), flags);
  if (centreHook) { // the box never activated
    UnhookWindowsHookEx(centreHook);
    centreHook = nullptr;
  }
  centreOver = nullptr;
}

int Win32Platform::TrackPopupMenu(Window& owner, TPointF pos, const std::vector<MenuItem>& items) {
  auto* w = dynamic_cast<Win32Window*>(&owner);
  if (!w || items.empty()) return -1;
  HMENU menu = CreatePopupMenu();
  if (!menu) return -1;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].Caption == "-") {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      UINT flags = MF_STRING | (items[i].Enabled ? MF_ENABLED : MF_GRAYED);
      AppendMenuW(menu, flags, i + 1, Widen(items[i].Caption).c_str());
    }
  }
  float s = w->Scale();
  POINT p{DevicePosition(pos.X, static_cast<UINT>(std::lround(s * 96))),
          DevicePosition(pos.Y, static_cast<UINT>(std::lround(s * 96)))};
  ClientToScreen(w->Handle(), &p);
  int chosen = static_cast<int>(
      TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, p.x,
                       p.y, w->Handle(), nullptr));
  DestroyMenu(menu);
  return chosen >= 1 && static_cast<size_t>(chosen) <= items.size() ? chosen - 1 : -1;
}

float Win32Platform::DisplayScale() {
  return MonitorDpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)) / 96.0f;
}

OsVersion Win32Platform::GetOsVersion() {
  // RtlGetVersion tells the true version; GetVersionEx answers what the manifest claims.
  if (auto rtlGetVersion = Proc<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion")) {
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (rtlGetVersion(&v) == 0)
      return {static_cast<int>(v.dwMajorVersion), static_cast<int>(v.dwMinorVersion)};
  }
  return {6, 0};
}

FontDesc Win32Platform::DefaultFont() {
  FontDesc font;
  font.Size = 12;
  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof ncm;
  static auto forDpi =
      Proc<SystemParametersInfoForDpiFn>(L"user32.dll", "SystemParametersInfoForDpi");
  BOOL ok = forDpi ? forDpi(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, 96)
                   : SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
  if (ok && ncm.lfMessageFont.lfFaceName[0])
    font.Family = Narrow(std::wstring_view(
        ncm.lfMessageFont.lfFaceName,
        wcsnlen(ncm.lfMessageFont.lfFaceName, std::size(ncm.lfMessageFont.lfFaceName))));
  else
    font.Family = GetOsVersion().Major >= 6 ? "Segoe UI" : "Tahoma";
  return font;
}

std::span<const uint8_t> Win32Platform::FindResource(int type, const std::string& name) {
  return FindModuleResource(type, name);
}

std::unique_ptr<Bitmap> Win32Platform::DecodeImage(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < sizeof kPngSignature || bytes.size() > 0xFFFFFFFFu ||
      !std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin()))
    return nullptr;
  IWICImagingFactory* wic = WicFactory();
  if (!wic) return nullptr;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  UINT w = 0, h = 0;
  if (FAILED(wic->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                          static_cast<DWORD>(bytes.size()))) ||
      FAILED(wic->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                          &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame)) || FAILED(frame->GetSize(&w, &h)))
    return nullptr;
  if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide ||
      uint64_t{w} * h > kMaxImagePixels)
    return nullptr;
  if (FAILED(wic->CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom)))
    return nullptr;
  auto bitmap = std::make_unique<Bitmap>();
  bitmap->Width = static_cast<int>(w);
  bitmap->Height = static_cast<int>(h);
  bitmap->Pixels.resize(static_cast<size_t>(w) * h);
  if (FAILED(converter->CopyPixels(nullptr, w * 4, w * h * 4,
                                   reinterpret_cast<BYTE*>(bitmap->Pixels.data()))))
    return nullptr;
  return bitmap;
}

std::unique_ptr<TextLayout> Win32Platform::CreateTextLayout() {
  return std::make_unique<DWriteTextLayout>(DWriteFactory());
}

std::string Win32Platform::ModuleFileName() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  size_t slash = path.find_last_of(L"\\/");
  return Narrow(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

uintptr_t Win32Platform::ModuleOffset(const void* address) {
  HMODULE module = nullptr;
  if (!address || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                          GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      static_cast<LPCWSTR>(address), &module))
    return reinterpret_cast<uintptr_t>(address);
  return reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module);
}

int Win32Platform::StartupShowCommand() {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  GetStartupInfoW(&si);
  return (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : SW_SHOWNORMAL;
}

ID2D1Factory* Win32Platform::D2DFactory() {
  if (!d2dTried_) {
    d2dTried_ = true;
    if (auto create = Proc<D2D1CreateFactoryFn>(L"d2d1.dll", "D2D1CreateFactory")) {
      D2D1_FACTORY_OPTIONS options{D2D1_DEBUG_LEVEL_NONE};
      void* f = nullptr;
      if (SUCCEEDED(
              create(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), &options, &f)))
        d2d_.Attach(static_cast<ID2D1Factory*>(f));
    }
  }
  return d2d_.Get();
}

IDWriteFactory* Win32Platform::DWriteFactory() {
  if (!dwriteTried_) {
    dwriteTried_ = true;
    if (auto create = Proc<DWriteCreateFactoryFn>(L"dwrite.dll", "DWriteCreateFactory")) {
      IUnknown* f = nullptr;
      if (SUCCEEDED(create(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), &f)))
        dwrite_.Attach(static_cast<IDWriteFactory*>(f));
    }
  }
  return dwrite_.Get();
}

IWICImagingFactory* Win32Platform::WicFactory() {
  if (!wicTried_) {
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(&wic_));
    if (hr == CO_E_NOTINITIALIZED) {
      // Decoding before Application.Initialize (tools, tests): this thread joins COM now.
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                            IID_PPV_ARGS(&wic_));
    }
    wicTried_ = true;
    if (FAILED(hr)) wic_.Reset();
  }
  return wic_.Get();
}

} // namespace tvx::platform::win32
