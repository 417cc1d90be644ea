// The Win32 platform object: the message loop, the clipboard, message boxes, popup menus, the
// system's version, font and scale, resources and image decoding.
#include "Win32Platform.h"
#include "Win32Resources.h"

#include "SystemLibrary.h"
#include "Win32Util.h"

#include "DWriteText.h"
#include "Direct2DCanvas.h"
#include "rtl/Exceptions.h"
#include "rtl/Resources.h"
#include "rtl/Utf.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace tvx::platform {

namespace {

// The event identifier of a failure report in the Application event log.
constexpr DWORD kFailureEventId = 1;

// The debugger's output. The ANSI form whenever the ANSI code page holds the text without loss:
// every Windows version passes it to debuggers and monitors alike, and so does Wine, whose
// wide form reaches only an attached debugger (not its debugstr channel). The wide form carries
// the rest.
void OutputDebugText(const std::wstring& wide) {
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0, nullptr,
                              &lossy);
  if (n > 0 && !lossy) {
    std::string ansi(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, ansi.data(), n, nullptr,
                        &lossy);
    if (!lossy) {
      OutputDebugStringA(ansi.c_str());
      return;
    }
  }
  OutputDebugStringW(wide.c_str());
}

} // namespace

std::unique_ptr<Platform> CreatePlatform() {
  return std::make_unique<win32::Win32Platform>();
}

void ReportFailure(std::string_view text) noexcept {
  // A GUI program has no standard error: the report goes to the debugger's output, where a
  // debugger or a monitor of it (and Wine's debug channel) shows it, and to the Application
  // event log, where it stays.
  try {
    std::wstring wide = win32::Widen(text);
    if (wide.empty() || wide.back() != L'\n') wide += L'\n';
    OutputDebugText(wide);
    if (HANDLE log = RegisterEventSourceW(nullptr, L"Tolvanex")) {
      // The event log keeps CR LF line breaks; the report's own line ends are LF or CR LF.
      std::wstring entry;
      for (wchar_t c : wide) {
        if (c == L'\n' && (entry.empty() || entry.back() != L'\r')) entry += L'\r';
        entry += c;
      }
      while (!entry.empty() && (entry.back() == L'\n' || entry.back() == L'\r'))
        entry.pop_back();
      LPCWSTR strings[] = {entry.c_str()};
      ReportEventW(log, EVENTLOG_ERROR_TYPE, 0, kFailureEventId, nullptr, 1, 0, strings, nullptr);
      DeregisterEventSource(log);
    }
  } catch (...) { // no memory for the wide text (or no valid UTF-8): the bytes as they are
    char piece[512];
    for (size_t at = 0; at < text.size(); at += sizeof piece - 1) {
      size_t n = std::min(text.size() - at, sizeof piece - 1);
      std::copy_n(text.data() + at, n, piece);
      piece[n] = '\0';
      OutputDebugStringA(piece);
    }
    OutputDebugStringA("\n");
  }
}

} // namespace tvx::platform

namespace tvx::platform::win32 {

// Also the resource finder installed for the framework.
std::span<const uint8_t> FindModuleResource(int type, std::string_view name) {
  if (name.empty() || type <= 0 || type > 0xFFFF) return {};
  // Resource names are stored in upper case (ASCII letters only); the lookup ignores case.
  std::wstring wname;
  wname.reserve(name.size());
  for (char c : name)
    wname.push_back(
        static_cast<wchar_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : static_cast<unsigned char>(c)));
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC info = FindResourceW(module, wname.c_str(), MAKEINTRESOURCEW(type));
  if (!info) return {};
  DWORD size = SizeofResource(module, info);
  HGLOBAL handle = LoadResource(module, info);
  const void* data = handle ? LockResource(handle) : nullptr;
  if (!data) return {};
  return {static_cast<const uint8_t*>(data), size};
}

namespace {

constexpr const char* kClipboardTooLarge = "Clipboard text too large";

// Largest image side and pixel count DecodeImage accepts (the framework's bitmap limits).
constexpr UINT kMaxImageSide = 16384;
constexpr uint64_t kMaxImagePixels = uint64_t{1} << 26;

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

// Before the static initialisers of default priority: nothing may load a DLL by the standard
// search first.
__attribute__((constructor(101))) void RestrictDllSearchAtStart() {
  RestrictDllSearch();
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

// While an error box is up the program may have no window that hears of the session's end (a
// failure at start-up) or its windows may be disabled: this hidden top-level window hears it,
// so that the process ends as its path says rather than being ended by the system once the
// notice has been answered.
constexpr wchar_t kSessionWatchClass[] = L"TvxSessionWatch";

LRESULT CALLBACK SessionWatchProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  switch (msg) {
  case WM_QUERYENDSESSION:
    return TRUE;
  case WM_ENDSESSION:
    if (wParam) {
      // The framework's session end reports its own failures and goes on with the shut-down;
      // whatever still escapes it is reported here, as the system ends the process once this
      // message returns.
      try {
        if (GetPlatform().OnSessionEnd) GetPlatform().OnSessionEnd();
      } catch (...) {
        ReportSessionEndFailure(std::current_exception());
      }
    }
    return 0;
  default:
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

HWND CreateSessionWatch(HINSTANCE instance) {
  static const bool registered = [instance] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = SessionWatchProc;
    wc.hInstance = instance;
    wc.lpszClassName = kSessionWatchClass;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(WS_EX_TOOLWINDOW, kSessionWatchClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                         nullptr, instance, nullptr);
}

} // namespace

void ReportSessionEndFailure(std::exception_ptr failure) noexcept {
  std::string text = FailureText(failure);
  try {
    text.insert(0, "While the session ended: ");
  } catch (...) {
  }
  ReportFailure(text);
}

std::wstring Widen(std::string_view utf8) {
  std::u16string u = Utf8ToUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}

std::string Narrow(std::wstring_view text) {
  return Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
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
  bigIcon_ =
      static_cast<HICON>(LoadImageW(instance_, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                    GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  smallIcon_ = static_cast<HICON>(LoadImageW(instance_, L"MAINICON", IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  wc.hIcon = bigIcon_;
  wc.hIconSm = smallIcon_;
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
  ExpireClipboardRequests();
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
    if (presented_ && !afterFirstFrame_) {
      AfterFirstFrame();
      continue; // what came meanwhile first
    }
    DWORD wait = INFINITE;
    if (timeoutMs >= 0) {
      uint64_t now = NowMs();
      if (now >= deadline) return false;
      wait = static_cast<DWORD>(std::min<uint64_t>(deadline - now, INFINITE - 1));
    }
    // A clipboard owner that does not answer: the wait ends when its request's patience does.
    if (std::optional<uint64_t> due = clipboardTransfers_.NextDeadline()) {
      uint64_t now = NowMs();
      DWORD left =
          *due > now ? static_cast<DWORD>(std::min<uint64_t>(*due - now, INFINITE - 1)) : 0;
      wait = std::min(wait, left);
    }
    // Blocks until a message arrives (or one already waits), a watched handle is signalled or
    // the deadline passes.
    const DWORD count = static_cast<DWORD>(watchHandles_.size());
    DWORD r = MsgWaitForMultipleObjectsEx(count, count ? watchHandles_.data() : nullptr, wait,
                                          QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (r < WAIT_OBJECT_0 + count) {
      // The watch's function runs here, between events; the wait ends without an event so that
      // what the function changed is seen by the caller's next turn. (It may replace the watch:
      // the function is a copy.)
      if (auto ready = watchReady_) ready(static_cast<size_t>(r - WAIT_OBJECT_0));
      return false;
    }
    if (r == WAIT_TIMEOUT) return PeekEvent(event);
    if (r == WAIT_FAILED) Sleep(1); // not expected; keeps a broken wait from spinning
  }
}

void Win32Platform::AfterFirstFrame() {
  afterFirstFrame_ = true;
  PrepareTextLayouts();
}

void Win32Platform::SetWatch(std::vector<HANDLE> handles, std::function<void(size_t)> ready) {
  if (handles.size() > kMaxWatchHandles) handles.resize(kMaxWatchHandles);
  watchReady_ = handles.empty() ? nullptr : std::move(ready);
  watchHandles_ = std::move(handles);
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
  // An empty text offers nothing to paste: no text, as HasClipboardText answers.
  if (length == 0) return std::nullopt;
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
  // The format alone is not enough: an empty text offers nothing to paste. Only the first unit
  // is looked at, so a huge text costs nothing here.
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return false;
  if (!OpenClipboardRetrying(clipboardOwner_)) return false;
  bool has = false;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
      has = GlobalSize(data) >= sizeof(wchar_t) && text[0] != 0;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return has;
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
  HWND watch = CreateSessionWatch(instance_);
  // 0 (Windows) or -1 (Wine) when the box could not be made.
  int answer = MessageBoxW(ownerHwnd, Widen(text).c_str(), Widen(title).c_str(), flags);
  DWORD error = answer > 0 ? 0 : GetLastError();
  if (watch) DestroyWindow(watch);
  if (centreHook) { // the box never activated
    UnhookWindowsHookEx(centreHook);
    centreHook = nullptr;
  }
  centreOver = nullptr;
  if (answer <= 0)
    throw EOutOfResources("Cannot show the message box (system error " + std::to_string(error) +
                          ")");
}

int Win32Platform::TrackPopupMenu(Window& owner, TPointF pos, const std::vector<MenuItem>& items) {
  auto* w = dynamic_cast<Win32Window*>(&owner);
  if (!w || items.empty()) return -1;
  HMENU menu = CreatePopupMenu();
  if (!menu) return -1;
  std::vector<UINT> askClipboard; // items enabled once the clipboard's owner has answered
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].Caption == "-") {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      bool enabled = items[i].Enabled;
      if (!enabled && items[i].NeedsClipboardText) {
        if (ClipboardOwnerIsElsewhere())
          askClipboard.push_back(static_cast<UINT>(i + 1));
        else
          enabled = HasClipboardText();
      }
      UINT flags = MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED);
      AppendMenuW(menu, flags, i + 1, Widen(items[i].Caption).c_str());
    }
  }
  float s = w->Scale();
  POINT p{DevicePosition(pos.X, static_cast<UINT>(std::lround(s * 96))),
          DevicePosition(pos.Y, static_cast<UINT>(std::lround(s * 96)))};
  ClientToScreen(w->Handle(), &p);
  MenuAwaitsClipboard(menu, std::move(askClipboard));
  int chosen = static_cast<int>(
      TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, p.x,
                       p.y, w->Handle(), nullptr));
  MenuAwaitsClipboard(nullptr, {});
  DestroyMenu(menu);
  return chosen >= 1 && static_cast<size_t>(chosen) <= items.size() ? chosen - 1 : -1;
}

TRectF Win32Platform::ScreenArea() {
  float scale = DisplayScale();
  return TRectF::FromXYWH(0, 0, GetSystemMetrics(SM_CXSCREEN) / scale,
                          GetSystemMetrics(SM_CYSCREEN) / scale);
}

TRectF Win32Platform::DesktopArea() {
  float scale = DisplayScale();
  int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (w <= 0 || h <= 0) return ScreenArea();
  return TRectF::FromXYWH(GetSystemMetrics(SM_XVIRTUALSCREEN) / scale,
                          GetSystemMetrics(SM_YVIRTUALSCREEN) / scale, w / scale, h / scale);
}

namespace {
// A hidden overlapped window of the backend's style, at the system's default position (and
// size, where none is given): its rectangles are the system's answer.
struct DefaultPlacedWindow {
  explicit DefaultPlacedWindow(int width = CW_USEDEFAULT, int height = CW_USEDEFAULT)
      : hwnd(CreateWindowExW(kWindowExStyle, L"STATIC", L"", kWindowStyle, CW_USEDEFAULT,
                             CW_USEDEFAULT, width, height, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr)) {}
  ~DefaultPlacedWindow() {
    if (hwnd) DestroyWindow(hwnd);
  }
  DefaultPlacedWindow(const DefaultPlacedWindow&) = delete;
  DefaultPlacedWindow& operator=(const DefaultPlacedWindow&) = delete;
  HWND hwnd;
};
} // namespace

std::optional<TPointF> Win32Platform::SystemWindowPosition(TSizeF outerSize) {
  float scale = DisplayScale();
  DefaultPlacedWindow probe(static_cast<int>(std::ceil(outerSize.Width * scale)),
                            static_cast<int>(std::ceil(outerSize.Height * scale)));
  RECT r{};
  if (!probe.hwnd || !GetWindowRect(probe.hwnd, &r)) return std::nullopt;
  return TPointF{r.left / scale, r.top / scale};
}

std::optional<TSizeF> Win32Platform::SystemWindowSize() {
  float scale = DisplayScale();
  DefaultPlacedWindow probe;
  RECT r{};
  if (!probe.hwnd || !GetClientRect(probe.hwnd, &r) || r.right <= 0 || r.bottom <= 0)
    return std::nullopt;
  return TSizeF{r.right / scale, r.bottom / scale};
}

float Win32Platform::DisplayScale() {
  return MonitorDpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)) / 96.0f;
}

DesktopSettings Win32Platform::ReadSettings() {
  DesktopSettings s;
  // The caret's blink time is one phase (on or off); INFINITE means a steady caret. 0 is a
  // failure, which leaves the default.
  UINT blink = GetCaretBlinkTime();
  if (blink == INFINITE)
    s.CaretBlink = false;
  else if (blink > 0)
    s.CaretBlinkCycleMs = std::clamp<UINT>(blink, 50, 30000) * 2;
  // The blink timeout exists from Windows 10 on; where the system does not know it, the caret
  // blinks without end.
  constexpr UINT kGetCaretTimeout = 0x2022; // SPI_GETCARETTIMEOUT
  DWORD timeout = 0;
  if (SystemParametersInfoW(kGetCaretTimeout, 0, &timeout, 0))
    s.CaretBlinkTimeoutMs = timeout == INFINITE ? 0 : std::min<DWORD>(timeout, 86400000);
  else
    s.CaretBlinkTimeoutMs = 0;
  s.DoubleClickMs = GetDoubleClickTime();
  s.DoubleClickDistance = static_cast<float>(GetSystemMetrics(SM_CXDOUBLECLK)) / 2;
  s.DisplayScale = DisplayScale();
  return s;
}

DesktopSettings Win32Platform::Settings() {
  if (!settings_) settings_ = ReadSettings();
  return *settings_;
}

void Win32Platform::SettingsMayHaveChanged() {
  DesktopSettings now = ReadSettings();
  if (settings_ && *settings_ == now) return;
  settings_ = now;
  Event e;
  e.type = Event::Type::SettingsChanged;
  Queue(std::move(e));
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

std::unique_ptr<Bitmap> Win32Platform::DecodeImage(std::span<const uint8_t> bytes, int) {
  // Always the whole image (a part is only a lower bound of what the caller needs).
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
                                          static_cast<DWORD>(bytes.size()))))
    return nullptr;
  // The bytes are a PNG: its decoder is made by its class. Asking the factory to choose one from
  // the stream reads the registration of every decoder installed first (about 10 ms of a start
  // under Wine); that choice remains where the PNG decoder cannot be made by its class.
  if (FAILED(CoCreateInstance(CLSID_WICPngDecoder, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&decoder))) ||
      FAILED(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand))) {
    decoder.Reset();
    LARGE_INTEGER start{};
    if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) ||
        FAILED(wic->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                            &decoder)))
      return nullptr;
  }
  if (FAILED(decoder->GetFrame(0, &frame)) || FAILED(frame->GetSize(&w, &h))) return nullptr;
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
  return std::make_unique<DWriteTextLayout>(
      std::function<IDWriteFactory*()>([this] { return DWriteFactory(); }));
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

WindowState Win32Platform::StartupWindowState() {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  GetStartupInfoW(&si);
  return WindowStateOfShowCommand((si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow
                                                                      : SW_SHOWNORMAL);
}

ID2D1Factory* Win32Platform::D2DFactory() {
  if (!d2dTried_) {
    d2dTried_ = true;
    // DirectWrite first: d2d1.dll imports it, and a DLL already loaded satisfies that import by
    // its name, where Wine's loader would otherwise search the program's folder for it.
    LoadSystemLibrary(L"dwrite.dll");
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
