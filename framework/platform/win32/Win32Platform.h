// The Win32 backend: native windows and the thread's message queue, Direct2D drawing,
// DirectWrite text, WIC image decoding, the clipboard, message boxes and popup menus.
//
// Everything runs on the thread that created the platform. No C++ exception ever unwinds
// through Windows: the window procedure catches every failure, keeps it, and the next
// PeekEvent or WaitEvent rethrows it on the framework's own stack, where the event loop hands it
// to the application's exception handling.
#pragma once

#include "platform/ClipboardTransfer.h"
#include "platform/Platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <imm.h>
// windows.h maps these names to their A/W functions; the platform interface uses them as
// method names.
#undef CreateWindow
#undef DrawText

#include "Win32Automation.h"

#include <d2d1.h>
#include <dwrite.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::platform::win32 {

using Microsoft::WRL::ComPtr;

inline constexpr size_t kMaxWatchHandles = 63; // MAXIMUM_WAIT_OBJECTS less the message queue

// Reports a failure that escaped the framework's session end (ReportFailure, with the context).
void ReportSessionEndFailure(std::exception_ptr failure) noexcept;
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view text);

// Key codes and the start-up show command in the platform's terms (Win32Keys.cpp).
// The key of a virtual key; Key::Unknown for one the platform has no name for.
Key KeyOfVirtualKey(WPARAM vk);
// The key of a key message for the framework: its virtual key, except where a layout gives a
// key of the letter rows a virtual key that is no letter (a punctuation key's, or none). Then
// the letter at that place of the PC keyboard (its set 1 scan code) stands for it, so that
// shortcuts are found on the physical key whatever the layout, as on Linux. Typed text still
// comes from WM_CHAR, by the layout.
Key ShortcutKey(WPARAM vk, LPARAM lParam);
// The window state to start in for a show command of STARTUPINFO: SW_SHOWMAXIMIZED maximised,
// SW_SHOWMINNOACTIVE minimised, any other the designed (normal) state.
WindowState WindowStateOfShowCommand(int command);

class Win32Platform;
class RenderTarget;

class Win32Window : public Window {
public:
  explicit Win32Window(Win32Platform& platform);
  ~Win32Window() override;

  void SetFrame(const WindowFrame& frame) override;
  void SetCaption(const std::string& utf8) override;
  void SetBounds(TPointF outerTopLeft, TSizeF clientSize) override;
  TPointF OuterTopLeft() const override;
  TPointF ClientToScreen(TPointF p) const override;
  TSizeF ClientSize() const override { return clientSize_; }
  TSizeF OuterSizeFor(TSizeF clientSize) const override;
  float Scale() const override { return dpi_ / 96.0f; }
  void Show() override;
  void Hide() override;
  bool IsVisible() const override;
  void SetWindowState(WindowState state) override;
  WindowState GetWindowState() const override;
  void Activate() override;
  bool IsActive() const override;
  void Invalidate(const TRectF& rect) override;
  void InvalidateAll() override;
  void SetCursor(Cursor cursor) override;
  void SetTextInputEnabled(bool on) override;
  void SetTextInputRect(const TRectF& caret) override;
  void EndComposition() override;

  HWND Handle() const { return hwnd_; }
  // The window procedure of the backend's window class.
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;

private:
  // One message of the window; may throw (the window procedure catches).
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // HandleMessage for each kind of message that takes more than a few lines: the session's
  // end, a new size, keys, the input method's messages, WM_UNICHAR, mouse buttons and motion.
  // Each answers the message (the default window procedure's answer where that handles it too).
  LRESULT EndSessionMessage(WPARAM wParam);
  LRESULT SizeMessage(WPARAM wParam, LPARAM lParam);
  LRESULT KeyMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT InputMethodMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT UniCharMessage(WPARAM wParam);
  void MouseButtonMessage(UINT msg, LPARAM lParam);
  void MouseMoveMessage(LPARAM lParam);
  void Queue(Event::Type type);
  Event MakeEvent(Event::Type type) const;
  TPointF LogicalPoint(int x, int y) const;
  uint32_t ShiftState() const;
  void MouseButtonEvent(Event::Type type, MouseButton button, int clicks, LPARAM lParam);
  void Touch(WPARAM wParam, LPARAM lParam);
  void Paint();
  void DpiChanged(UINT dpi, const RECT* suggested);
  // The outer size for a client area of the logical size at the window's DPI.
  SIZE OuterSize(TSizeF client) const;
  SIZE DeviceClientSize(TSizeF client) const;
  // Input methods: the caret's rectangle in device pixels; the composition and candidate
  // windows placed at it; the hidden system caret made, moved and destroyed; the composition
  // and the result string read from the input context.
  RECT DeviceCaret() const;
  void PlaceInputMethod();
  void UpdateSystemCaret();
  void DestroySystemCaret();
  void ImeComposition(LPARAM changes);
  void ImeResult(HIMC context);
  // A typed character (WM_CHAR).
  void CharMessage(wchar_t c);
  // True when `c` is the next character of a result string already taken (dropped).
  static bool TakeCopy(std::wstring& copies, wchar_t c);

  Win32Platform& platform_;
  HWND hwnd_ = nullptr;
  DWORD style_;        // the frame's window styles (kWindowStyle until SetFrame)
  DWORD exStyle_;      // and extended styles
  bool ready_ = false; // no events while the native window is being made
  UINT dpi_ = 96;
  TSizeF clientSize_{640, 480};
  SIZE deviceClient_{0, 0};
  HCURSOR cursor_ = nullptr;
  bool shown_ = false;
  bool trackingMouse_ = false;
  bool active_ = false;
  WindowState pendingState_ = WindowState::Normal; // applied when a hidden window is shown
  wchar_t highSurrogate_ = 0;
  bool textInput_ = false;     // the input method composes for this window
  bool hasCaretRect_ = false;  // SetTextInputRect has told where the caret is
  TRectF caretRect_;           // the focused field's caret, logical client coordinates
  bool systemCaret_ = false;   // this window owns the thread's (hidden) system caret
  SIZE systemCaretSize_{0, 0}; // its size in device pixels
  bool composing_ = false;     // between WM_IME_STARTCOMPOSITION and WM_IME_ENDCOMPOSITION
  bool ending_ = false;        // EndComposition is cancelling the input method's composition
  std::wstring imeCharCopies_; // a taken result's characters not yet seen again as WM_IME_CHAR
  std::wstring charCopies_;    // and as WM_CHAR
  DWORD touchId_ = 0;
  bool touching_ = false;
  std::unique_ptr<RenderTarget> target_;
};

class Win32Platform : public Platform {
public:
  Win32Platform();
  ~Win32Platform() override;

  std::unique_ptr<Window> CreateWindow() override;
  bool PeekEvent(Event& event) override;
  bool WaitEvent(Event& event, int timeoutMs) override;
  void PostQuit() override;
  uint64_t NowMs() override;
  // See Win32Clipboard.cpp: an owner in another thread is first asked whether it answers at
  // all, without waiting; the text is read once it has.
  uint32_t RequestClipboard(Window* window, ClipboardKind kind, ClipboardQuery query) override;
  std::optional<std::string> GetClipboardText() override;
  void SetClipboardText(const std::string& utf8) override;
  bool HasClipboardText() override;
  void ShowErrorBox(Window* owner, const std::string& title, const std::string& text) override;
  int TrackPopupMenu(Window& owner, TPointF pos, const std::vector<MenuItem>& items) override;
  float DisplayScale() override;
  DesktopSettings Settings() override;
  std::string PlatformName() override { return "Windows"; }
  OsVersion GetOsVersion() override;
  FontDesc DefaultFont() override;
  std::unique_ptr<Bitmap> DecodeImage(std::span<const uint8_t> bytes, int rows = 0) override;
  std::unique_ptr<TextLayout> CreateTextLayout() override;
  std::string ModuleFileName() override;
  uintptr_t ModuleOffset(const void* address) override;
  WindowState StartupWindowState() override;
  // The primary monitor, and the virtual screen that covers every monitor.
  TRectF ScreenArea() override;
  TRectF DesktopArea() override;
  // Where and how large the system makes a window created at CW_USEDEFAULT: read from a hidden
  // window of the backend's style made that way and destroyed at once.
  std::optional<TPointF> SystemWindowPosition(TSizeF outerSize) override;
  std::optional<TSizeF> SystemWindowSize() override;
  void Initialize() override;
  // The UI Automation bridge, once a client has asked a window for its provider.
  AccessibilitySink* Accessibility() override {
    return automation_.Active() ? &automation_ : nullptr;
  }
  // A change-notification handle per watched folder in the wait (Win32FileWatch.cpp).
  std::unique_ptr<FileWatch> WatchFiles(std::function<void()> changed) override;

  // --- For the backend's own parts ---
  void Queue(Event event) { queue_.push_back(std::move(event)); }
  // The clipboard's owner answered the question of a request (Win32Clipboard.cpp).
  void ClipboardOwnerAnswered(uint32_t request);
  void MenuClipboardOwnerAnswered();
  // WM_SETTINGCHANGE reached a window: the settings are read again, and a change is announced.
  void SettingsMayHaveChanged();
  // A window has drawn a frame. After the first, once no message waits, the wait prepares what
  // that frame did not need (AfterFirstFrame).
  void FramePresented() { presented_ = true; }
  // Waitable handles (the file watch's change notifications) waited on in the same
  // MsgWaitForMultipleObjectsEx as the message queue: when handles[i] is signalled, `ready(i)`
  // runs from the wait, between events, and the wait ends without an event; the function
  // resets the handle. An empty list removes the watch. At most kMaxWatchHandles are waited
  // on; the rest are ignored.
  void SetWatch(std::vector<HANDLE> handles, std::function<void(size_t)> ready);
  // Whether a file watch lives (it may watch no folder): one at a time.
  bool fileWatchLive = false;
  // Keeps a failure caught in a callback from Windows; the next PeekEvent/WaitEvent rethrows it.
  void KeepFailure(std::exception_ptr failure) { failures_.push_back(std::move(failure)); }
  HINSTANCE Instance() const { return instance_; }
  // The application icon (MAINICON) in the system's large and small icon sizes; null where the
  // program has none.
  HICON BigIcon() const { return bigIcon_; }
  HICON SmallIcon() const { return smallIcon_; }
  AutomationBridge& Automation() { return automation_; }
  // The factories, created on first use; nullptr where the system lacks them.
  ID2D1Factory* D2DFactory();
  IDWriteFactory* DWriteFactory();
  IWICImagingFactory* WicFactory();

  // Longest clipboard text read or written, in UTF-16 code units (64 Mi: a 20 MB text and
  // more); a longer one is refused.
  static constexpr size_t kMaxClipboardUnits = size_t{64} << 20;

private:
  void RethrowKeptFailure();
  bool TakeQueued(Event& event);
  // Dispatches waiting messages until one of them queues an event; false when none did.
  bool Pump();
  bool OpenClipboardRetrying(HWND owner);
  // True when the clipboard's owner is a window of another thread: reading a format it renders
  // only when asked would wait for it.
  bool ClipboardOwnerIsElsewhere() const;
  // Reads the clipboard for a request and answers it.
  void ReadClipboardFor(uint32_t request);
  void ExpireClipboardRequests();
  // While a menu is open: its items to enable once the clipboard's owner has said it holds
  // text (null: no menu waits).
  void MenuAwaitsClipboard(HMENU menu, std::vector<UINT> items);
  DesktopSettings ReadSettings();
  // Start-up does not wait for what the first frame does not draw: the fonts of the text
  // layouts made so far (the field's, which the first frame left empty) are opened here, so
  // the first key and the caret's height find them ready.
  void AfterFirstFrame();

  HINSTANCE instance_ = nullptr;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  HWND clipboardOwner_ = nullptr;
  std::deque<Event> queue_;
  std::deque<std::exception_ptr> failures_;
  bool quitSeen_ = false;
  bool presented_ = false;       // a window has drawn a frame
  bool afterFirstFrame_ = false; // AfterFirstFrame ran
  std::optional<DesktopSettings> settings_;
  ComPtr<ID2D1Factory> d2d_;
  ComPtr<IDWriteFactory> dwrite_;
  ComPtr<IWICImagingFactory> wic_;
  bool d2dTried_ = false, dwriteTried_ = false, wicTried_ = false;
  AutomationBridge automation_;
  std::vector<HANDLE> watchHandles_; // SetWatch's handles, waited on before the message queue
  std::function<void(size_t)> watchReady_;
  ClipboardTransfers clipboardTransfers_;
  HMENU clipboardMenu_ = nullptr;
  std::vector<UINT> clipboardMenuItems_;
};

} // namespace tvx::platform::win32
