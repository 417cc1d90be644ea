// The Win32 window of a form: its window procedure, painting through Direct2D, keyboard, mouse
// and touch input, and DPI changes.
#include "Win32Platform.h"

#include "Direct2DCanvas.h"
#include "Win32Util.h"
#include "rtl/Exceptions.h"
#include "rtl/Utf.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace tvx::platform::win32 {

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

Win32Window::Win32Window(Win32Platform& platform)
    : platform_(platform), style_(kWindowStyle), exStyle_(kWindowExStyle) {
  cursor_ = LoadCursorW(nullptr, IDC_ARROW);
  hwnd_ = CreateWindowExW(kWindowExStyle, kWindowClass, L"", kWindowStyle, 0, 0, 640, 480, nullptr,
                          nullptr, platform.Instance(), this);
  if (!hwnd_) throw EOutOfResources("Cannot create window");
  dpi_ = WindowDpi(hwnd_);
  // The window's own icons are the class's: what WM_GETICON answers to the taskbar, the
  // task switcher and the window manager (Wine's X11 driver takes them for the X window).
  if (HICON big = platform.BigIcon())
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (HICON smallIcon = platform.SmallIcon())
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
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
  // No input context until a field takes the focus (SetTextInputEnabled).
  ImmAssociateContextEx(hwnd_, nullptr, 0);
  ready_ = true;
}

Win32Window::~Win32Window() {
  target_.reset();
  if (hwnd_) {
    DestroySystemCaret();
    platform_.Automation().WindowDestroyed(hwnd_);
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

void Win32Window::SetFrame(const WindowFrame& frame) {
  FrameStyles f = StylesOf(frame);
  // The window's state bits stay as they are; the frame's own bits are replaced.
  const DWORD kept =
      WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  DWORD current = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
  style_ = f.Style;
  exStyle_ = f.ExStyle;
  SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>((current & kept) | f.Style));
  DWORD currentEx = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  SetWindowLongPtrW(
      hwnd_, GWL_EXSTYLE,
      static_cast<LONG_PTR>((currentEx & ~static_cast<DWORD>(WS_EX_TOOLWINDOW)) | f.ExStyle));
  // The new frame takes effect now; the framework sets the bounds for it right after.
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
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
  if (!adjustForDpi || !adjustForDpi(&r, style_, FALSE, exStyle_, dpi_))
    AdjustWindowRectEx(&r, style_, FALSE, exStyle_);
  return {r.right - r.left, r.bottom - r.top};
}

TSizeF Win32Window::OuterSizeFor(TSizeF clientSize) const {
  SIZE outer = OuterSize(clientSize);
  return {outer.cx * 96.0f / dpi_, outer.cy * 96.0f / dpi_};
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

TPointF Win32Window::ClientToScreen(TPointF p) const {
  POINT pt{0, 0};
  ::ClientToScreen(hwnd_, &pt);
  float s = Scale();
  return {static_cast<float>(pt.x) + p.X * s, static_cast<float>(pt.y) + p.Y * s};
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
  // A mouse message the system made from a touch carries the touch signature in its extra
  // information.
  if ((static_cast<uint64_t>(GetMessageExtraInfo()) & 0xFFFFFF00u) == 0xFF515700u)
    e.shift |= ssTouch;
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
  platform_.FramePresented();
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

// --- Input methods ---
//
// The field draws the composition itself (Composition events), so the input method's own
// composition window is switched off (WM_IME_SETCONTEXT) and WM_IME_STARTCOMPOSITION,
// WM_IME_COMPOSITION and WM_IME_ENDCOMPOSITION never reach DefWindowProc; its candidate list
// stays, placed under the caret. The result string is taken from WM_IME_COMPOSITION: since
// DefWindowProc never sees that message it sends no WM_IME_CHAR and posts no WM_CHAR, and a
// copy that an input method sends anyway is recognised and dropped (TakeCopy).

RECT Win32Window::DeviceCaret() const {
  RECT r{DevicePosition(caretRect_.Left, dpi_), DevicePosition(caretRect_.Top, dpi_),
         DevicePosition(caretRect_.Right, dpi_), DevicePosition(caretRect_.Bottom, dpi_)};
  r.right = std::max(r.right, r.left + 1);
  r.bottom = std::max(r.bottom, r.top + 1);
  return r;
}

void Win32Window::PlaceInputMethod() {
  if (!hasCaretRect_ || !textInput_) return;
  RECT caret = DeviceCaret();
  if (HIMC context = ImmGetContext(hwnd_)) {
    // The composition window's top-left corner at the caret's top (hidden while the field
    // draws the composition, but input methods place other windows from it too), and the
    // candidate list below the caret, never over it.
    COMPOSITIONFORM composition{};
    composition.dwStyle = CFS_POINT;
    composition.ptCurrentPos = {caret.left, caret.top};
    ImmSetCompositionWindow(context, &composition);
    CANDIDATEFORM candidate{};
    candidate.dwIndex = 0;
    candidate.dwStyle = CFS_EXCLUDE;
    candidate.ptCurrentPos = {caret.left, caret.bottom};
    candidate.rcArea = caret;
    ImmSetCandidateWindow(context, &candidate);
    ImmReleaseContext(hwnd_, context);
  }
  UpdateSystemCaret();
}

void Win32Window::UpdateSystemCaret() {
  // One caret per thread, owned by the window with the keyboard focus: made while this window
  // has the focus and a field's caret is known, never shown (the field draws its own caret).
  bool wanted = textInput_ && hasCaretRect_ && GetFocus() == hwnd_;
  if (!wanted) {
    DestroySystemCaret();
    return;
  }
  RECT caret = DeviceCaret();
  SIZE size{caret.right - caret.left, caret.bottom - caret.top};
  if (systemCaret_ && (size.cx != systemCaretSize_.cx || size.cy != systemCaretSize_.cy))
    DestroySystemCaret();
  if (!systemCaret_) {
    systemCaret_ = CreateCaret(hwnd_, nullptr, size.cx, size.cy) != FALSE;
    systemCaretSize_ = size;
  }
  if (systemCaret_) SetCaretPos(caret.left, caret.top);
}

void Win32Window::DestroySystemCaret() {
  if (!systemCaret_) return;
  systemCaret_ = false;
  DestroyCaret();
}

void Win32Window::SetTextInputEnabled(bool on) {
  if (on == textInput_) return;
  if (!on) EndComposition();
  textInput_ = on;
  // Without an input context keys reach the window as they are and compose nothing; with the
  // window's default one back, the input method composes again.
  ImmAssociateContextEx(hwnd_, nullptr, on ? IACE_DEFAULT : 0);
  if (on)
    PlaceInputMethod();
  else
    DestroySystemCaret();
}

void Win32Window::SetTextInputRect(const TRectF& caret) {
  if (!std::isfinite(caret.Left) || !std::isfinite(caret.Top) || !std::isfinite(caret.Right) ||
      !std::isfinite(caret.Bottom))
    return;
  hasCaretRect_ = true;
  caretRect_ = caret;
  PlaceInputMethod();
}

void Win32Window::EndComposition() {
  // The field has dropped its composition (a focus change, a press in the field): the input
  // method drops it too, and what it sends while it does so is not passed on, so nothing of
  // the composition reaches the field later.
  HIMC context = ImmGetContext(hwnd_);
  if (!context) return;
  ending_ = true;
  ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
  ending_ = false;
  ImmReleaseContext(hwnd_, context);
  composing_ = false;
}

namespace {

// A string of the input context (GCS_COMPSTR, GCS_RESULTSTR), UTF-16.
std::wstring ContextString(HIMC context, DWORD which) {
  LONG bytes = ImmGetCompositionStringW(context, which, nullptr, 0);
  if (bytes <= 0) return {};
  std::wstring s(static_cast<size_t>(bytes) / sizeof(wchar_t), L'\0');
  bytes = ImmGetCompositionStringW(context, which, s.data(), static_cast<DWORD>(bytes));
  s.resize(bytes > 0 ? static_cast<size_t>(bytes) / sizeof(wchar_t) : 0);
  return s;
}

// Code points in the first `units` UTF-16 units of `s` (a unit past the end counts as one).
int CodePoints(const std::wstring& s, size_t units) {
  int n = 0;
  for (size_t i = 0; i < units; ++i) {
    if (i > 0 && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF && s[i - 1] >= 0xD800 &&
        s[i - 1] <= 0xDBFF)
      continue; // the second half of a pair
    ++n;
  }
  return n;
}

// The text without control characters (they arrive as keys), lone surrogates replaced.
std::string TextOf(const std::wstring& s) {
  std::wstring kept;
  kept.reserve(s.size());
  for (wchar_t c : s)
    if (c >= 0x20 && c != 0x7F) kept.push_back(c);
  return Narrow(kept);
}

} // namespace

void Win32Window::ImeResult(HIMC context) {
  std::wstring result = ContextString(context, GCS_RESULTSTR);
  if (result.empty()) return;
  std::string text = TextOf(result);
  // Some input methods send the result again, as WM_IME_CHAR or as WM_CHAR: those copies are
  // recognised, character by character, until anything else arrives.
  imeCharCopies_ = result;
  charCopies_ = result;
  if (text.empty()) return;
  Event e = MakeEvent(Event::Type::Text);
  e.text = std::move(text);
  platform_.Queue(std::move(e));
}

void Win32Window::ImeComposition(LPARAM changes) {
  HIMC context = ImmGetContext(hwnd_);
  if (!context) return;
  struct Release {
    HWND hwnd;
    HIMC context;
    ~Release() { ImmReleaseContext(hwnd, context); }
  } release{hwnd_, context};
  // The composition as it now stands: a commit ends the one shown (Composition with no text)
  // before its result arrives as text; what follows it in the same message is a new one.
  std::wstring composition;
  if (changes & GCS_COMPSTR) composition = ContextString(context, GCS_COMPSTR);
  if (changes & GCS_RESULTSTR) {
    if (composing_) {
      composing_ = false;
      Queue(Event::Type::Composition);
    }
    ImeResult(context);
  }
  if (!(changes & GCS_COMPSTR)) {
    // No composition string in the message: it was cleared (cancelled, or the result taken).
    if (composing_ && !(changes & GCS_RESULTSTR)) {
      composing_ = false;
      Queue(Event::Type::Composition);
    }
    return;
  }
  Event e = MakeEvent(Event::Type::Composition);
  e.text = Narrow(composition);
  if (!composition.empty()) {
    LONG cursor = (changes & GCS_CURSORPOS)
                      ? ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0)
                      : static_cast<LONG>(composition.size());
    size_t cursorUnits = std::clamp<LONG>(cursor, 0, static_cast<LONG>(composition.size()));
    e.compCursor = CodePoints(composition, cursorUnits);
    if (changes & GCS_COMPATTR) {
      // One attribute byte per UTF-16 unit; the segment being converted is the run marked as
      // the target.
      LONG bytes = ImmGetCompositionStringW(context, GCS_COMPATTR, nullptr, 0);
      std::string attrs(bytes > 0 ? static_cast<size_t>(bytes) : 0, '\0');
      if (bytes > 0)
        bytes = ImmGetCompositionStringW(context, GCS_COMPATTR, attrs.data(),
                                         static_cast<DWORD>(bytes));
      attrs.resize(std::min(attrs.size(), composition.size()));
      auto target = [](char a) {
        return a == ATTR_TARGET_CONVERTED || a == ATTR_TARGET_NOTCONVERTED;
      };
      auto first = std::find_if(attrs.begin(), attrs.end(), target);
      if (first != attrs.end()) {
        auto last = std::find_if_not(first, attrs.end(), target);
        size_t start = static_cast<size_t>(first - attrs.begin());
        size_t end = static_cast<size_t>(last - attrs.begin());
        e.compSegStart = CodePoints(composition, start);
        e.compSegLength = CodePoints(composition, end) - e.compSegStart;
      }
    }
  }
  if (composition.empty() && !composing_) return; // nothing shown, nothing to end
  composing_ = !composition.empty();
  platform_.Queue(std::move(e));
}

bool Win32Window::TakeCopy(std::wstring& copies, wchar_t c) {
  if (copies.empty()) return false;
  if (copies.front() == c) {
    copies.erase(0, 1);
    return true;
  }
  copies.clear(); // something else came: the input method sends no copies
  return false;
}

void Win32Window::CharMessage(wchar_t c) {
  if (c >= 0xD800 && c <= 0xDBFF) {
    highSurrogate_ = c;
    return;
  }
  std::wstring text;
  if (c >= 0xDC00 && c <= 0xDFFF) {
    if (!highSurrogate_) return; // a lone low surrogate carries no character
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
}

LRESULT Win32Window::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
  case WM_CLOSE: // close box, window menu, Alt+F4, the taskbar entry
    Queue(Event::Type::CloseRequest);
    return 0;
  case WM_QUERYENDSESSION:
    return TRUE; // agree without asking the form
  case WM_ENDSESSION:
    return EndSessionMessage(wParam);
  case WM_SETTINGCHANGE:
    // Sent to every top-level window when a system setting changes (the caret's blink time
    // among them); the program's settings are read again.
    platform_.SettingsMayHaveChanged();
    break;
  case WM_ERASEBKGND:
    return 1; // everything is painted in WM_PAINT
  case WM_PAINT:
    Paint();
    return 0;
  case WM_SIZE:
    return SizeMessage(wParam, lParam);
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
  case WM_SYSKEYUP:
    return KeyMessage(msg, wParam, lParam);
  case WM_CHAR:
    if (!TakeCopy(charCopies_, static_cast<wchar_t>(wParam)))
      CharMessage(static_cast<wchar_t>(wParam));
    return 0;
  case WM_IME_CHAR:
  case WM_IME_SETCONTEXT:
  case WM_IME_STARTCOMPOSITION:
  case WM_IME_COMPOSITION:
  case WM_IME_ENDCOMPOSITION:
    return InputMethodMessage(msg, wParam, lParam);
  case WM_SETFOCUS:
    UpdateSystemCaret();
    break;
  case WM_KILLFOCUS:
    DestroySystemCaret();
    break;
  case kWmUniChar:
    return UniCharMessage(wParam);
  case WM_LBUTTONDOWN:
  case WM_LBUTTONDBLCLK:
  case WM_RBUTTONDOWN:
  case WM_RBUTTONDBLCLK:
  case WM_MBUTTONDOWN:
  case WM_MBUTTONDBLCLK:
  case WM_LBUTTONUP:
  case WM_RBUTTONUP:
  case WM_MBUTTONUP:
    MouseButtonMessage(msg, lParam);
    return 0;
  case WM_MOUSEMOVE:
    MouseMoveMessage(lParam);
    return 0;
  case WM_MOUSELEAVE:
    trackingMouse_ = false;
    Queue(Event::Type::MouseLeave);
    return 0;
  case kWmTouch:
    Touch(wParam, lParam);
    return 0;
  case WM_GETOBJECT: {
    // UI Automation asks for the window's provider: the form's node answers.
    LRESULT result = 0;
    if (platform_.Automation().AnswerGetObject(hwnd_, Accessible, wParam, lParam, result))
      return result;
    break;
  }
  default:
    break;
  }
  return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

LRESULT Win32Window::EndSessionMessage(WPARAM wParam) {
  // Windows ends the process as soon as this message returns: the framework closes the form
  // and shuts down right here when it can.
  if (wParam) {
    if (platform_.OnSessionEnd) {
      // Reported here rather than kept for the loop, which never runs again.
      try {
        platform_.OnSessionEnd();
      } catch (...) {
        ReportSessionEndFailure(std::current_exception());
      }
    } else {
      Queue(Event::Type::SessionEnd);
    }
  }
  return 0;
}

LRESULT Win32Window::SizeMessage(WPARAM wParam, LPARAM lParam) {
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

LRESULT Win32Window::KeyMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
  // A key the input method took for its composition is not the framework's. (It is
  // dispatched after the messages the input method made of it, a result among them.)
  if (wParam == VK_PROCESSKEY) return 0;
  // Any other key comes after every copy of the last result string the input method sent.
  imeCharCopies_.clear();
  charCopies_.clear();
  Event e = MakeEvent(down ? Event::Type::KeyDown : Event::Type::KeyUp);
  e.key = ShortcutKey(wParam, lParam);
  e.shift = ShiftState();
  e.repeat = down && (lParam & (1 << 30)) != 0;
  platform_.Queue(std::move(e));
  // Alt+F4, Alt+Space and F10 keep their system meaning.
  if (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) return DefWindowProcW(hwnd_, msg, wParam, lParam);
  return 0;
}

LRESULT Win32Window::InputMethodMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
  case WM_IME_CHAR:
    // A character of a result taken from WM_IME_COMPOSITION, sent again by the input method,
    // is dropped; any other becomes WM_CHAR as usual.
    if (ending_ || TakeCopy(imeCharCopies_, static_cast<wchar_t>(wParam))) return 0;
    break;
  case WM_IME_SETCONTEXT:
    // The field shows the composition: the input method's own composition window stays hidden.
    if (wParam) lParam &= ~static_cast<LPARAM>(ISC_SHOWUICOMPOSITIONWINDOW);
    break;
  case WM_IME_STARTCOMPOSITION:
    if (ending_) return 0;
    imeCharCopies_.clear();
    charCopies_.clear();
    PlaceInputMethod();
    return 0;
  case WM_IME_COMPOSITION:
    if (!ending_) ImeComposition(lParam);
    return 0;
  case WM_IME_ENDCOMPOSITION:
    if (composing_ && !ending_) {
      composing_ = false;
      Queue(Event::Type::Composition);
    }
    return 0;
  default:
    break;
  }
  return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

LRESULT Win32Window::UniCharMessage(WPARAM wParam) {
  if (wParam == kUnicodeNoChar) return TRUE; // yes, this window takes WM_UNICHAR
  if (wParam >= 0x20 && wParam != 0x7F && wParam <= 0x10FFFF &&
      !(wParam >= 0xD800 && wParam <= 0xDFFF)) {
    Event e = MakeEvent(Event::Type::Text);
    e.text = Utf32ToUtf8(std::u32string(1, static_cast<char32_t>(wParam)));
    platform_.Queue(std::move(e));
  }
  return 0;
}

void Win32Window::MouseButtonMessage(UINT msg, LPARAM lParam) {
  switch (msg) {
  case WM_LBUTTONDOWN:
  case WM_LBUTTONDBLCLK:
    MouseButtonEvent(Event::Type::MouseDown, MouseButton::Left, msg == WM_LBUTTONDBLCLK ? 2 : 1,
                     lParam);
    break;
  case WM_RBUTTONDOWN:
  case WM_RBUTTONDBLCLK:
    MouseButtonEvent(Event::Type::MouseDown, MouseButton::Right, msg == WM_RBUTTONDBLCLK ? 2 : 1,
                     lParam);
    break;
  case WM_MBUTTONDOWN:
  case WM_MBUTTONDBLCLK:
    MouseButtonEvent(Event::Type::MouseDown, MouseButton::Middle, msg == WM_MBUTTONDBLCLK ? 2 : 1,
                     lParam);
    break;
  case WM_LBUTTONUP:
    MouseButtonEvent(Event::Type::MouseUp, MouseButton::Left, 1, lParam);
    break;
  case WM_RBUTTONUP:
    // Handled here, so no WM_CONTEXTMENU follows: the framework opens its own menu.
    MouseButtonEvent(Event::Type::MouseUp, MouseButton::Right, 1, lParam);
    break;
  case WM_MBUTTONUP:
    MouseButtonEvent(Event::Type::MouseUp, MouseButton::Middle, 1, lParam);
    break;
  default:
    break;
  }
}

void Win32Window::MouseMoveMessage(LPARAM lParam) {
  if (!trackingMouse_) {
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hwnd_, 0};
    trackingMouse_ = TrackMouseEvent(&tme) != FALSE;
  }
  Event e = MakeEvent(Event::Type::MouseMove);
  e.pos = LogicalPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  e.shift = ShiftState();
  platform_.Queue(std::move(e));
}

} // namespace tvx::platform::win32
