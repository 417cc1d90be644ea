// The headless backend: windows paint into memory, input is scripted by the test, the clock is
// virtual, the clipboard lives in memory, and message boxes and popup menus are recorded
// instead of shown. Tests include this header and reach the platform through
// GetHeadlessPlatform() (or install a fresh one with ResetHeadlessPlatform()).
#pragma once

#include "platform/ClipboardTransfer.h"
#include "platform/Platform.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace tvx::platform::headless {

class HeadlessPlatform;
class HeadlessFileWatch;

// One call of the window's text-input interface, as the framework made it.
struct TextInputCall {
  enum class Kind { Enable, Disable, Rect, EndComposition } What = Kind::Enable;
  TRectF Rect; // Rect: the caret given (logical client coordinates)
};

class HeadlessWindow : public Window {
public:
  explicit HeadlessWindow(HeadlessPlatform* platform);
  ~HeadlessWindow() override;

  // Window
  void SetFrame(const WindowFrame& frame) override { frame_ = frame; }
  void SetCaption(const std::string& utf8) override { caption_ = utf8; }
  void SetBounds(TPointF outerTopLeft, TSizeF clientSize) override;
  TPointF OuterTopLeft() const override { return topLeft_; }
  TSizeF ClientSize() const override { return clientSize_; }
  float Scale() const override { return scale_; }
  void Show() override;
  void Hide() override;
  bool IsVisible() const override { return visible_; }
  void SetWindowState(WindowState state) override;
  WindowState GetWindowState() const override { return state_; }
  void Activate() override;
  bool IsActive() const override;
  void Invalidate(const TRectF& rect) override;
  void InvalidateAll() override;
  void SetCursor(Cursor cursor) override { cursor_ = cursor; }
  void SetIcon(const Bitmap& icon) override { icon_ = icon; }
  void SetTextInputEnabled(bool on) override;
  void SetTextInputRect(const TRectF& caret) override;
  void EndComposition() override;

  // --- For tests ---
  const std::string& Caption() const { return caption_; }
  // Text input as the framework set it: on or off, the caret last given, and the calls (the
  // most recent 512 to 1024 of them).
  bool TextInputEnabled() const { return textInput_; }
  const std::optional<TRectF>& TextInputRect() const { return textInputRect_; }
  const std::vector<TextInputCall>& TextInputCalls() const { return textInputCalls_; }
  void ClearTextInputCalls() { textInputCalls_.clear(); }
  // The frame last given, with what it means for the window (caption bar, buttons, resizing).
  const WindowFrame& Frame() const { return frame_; }
  Cursor CurrentCursor() const { return cursor_; }
  const Bitmap& Icon() const { return icon_; }
  // The size of the window's image in device pixels: the client size times the scale, each
  // rounded up.
  int ImageWidth() const { return imageWidth_; }
  int ImageHeight() const { return imageHeight_; }
  // A copy of everything painted so far (unpainted pixels are 0, transparent black).
  Bitmap Snapshot() const;
  // The premultiplied ARGB value of one device pixel; 0 outside the image.
  TAlphaColor PixelAt(int x, int y) const;
  // The pixel that covers a logical client position (at the window's scale).
  TAlphaColor PixelAtLogical(TPointF pos) const;
  // Whether part of the window waits to be painted, and that part (logical, whole device
  // pixels).
  bool IsDirty() const { return dirty_.Width() > 0 && dirty_.Height() > 0; }
  TRectF DirtyRect() const;
  int PaintCount() const { return paintCount_; }
  TRectF LastPaintRect() const { return lastPaint_; }
  // Paints the invalid part now, visible or not (the event loop paints only visible windows).
  // Returns whether anything was painted.
  bool PaintNow();
  // The user drags the window's frame to a new client size: the image is resized, a Resized
  // event is queued and the whole window is invalidated. A frame that is not resizable offers
  // nothing to drag: nothing happens and false is returned.
  bool UserResize(TSizeF clientSize);
  // The window moves to a display of another scale: as UserResize, with the client size kept.
  void SetScale(float scale);

private:
  friend class HeadlessPlatform;
  void ResizeImage();
  void Detach() { platform_ = nullptr; }

  HeadlessPlatform* platform_;
  std::string caption_;
  WindowFrame frame_;
  TPointF topLeft_{0, 0};
  TSizeF clientSize_{640, 480};
  float scale_ = 1.0f;
  bool visible_ = false;
  WindowState state_ = WindowState::Normal;
  TPointF restoreTopLeft_{0, 0};
  TSizeF restoreSize_{640, 480};
  Cursor cursor_ = Cursor::Arrow;
  Bitmap icon_;
  bool textInput_ = false;
  std::optional<TRectF> textInputRect_;
  std::vector<TextInputCall> textInputCalls_; // the most recent, at most kTextInputCallsKept
  static constexpr size_t kTextInputCallsKept = 1024;
  void RecordTextInputCall(const TextInputCall& call);
  cairo_surface_t* image_ = nullptr;
  int imageWidth_ = 0, imageHeight_ = 0;
  TRectI dirty_{};
  int paintCount_ = 0;
  TRectF lastPaint_{};
};

struct ErrorBoxRecord {
  Window* Owner = nullptr; // compare only: the window may be gone by the time a test looks
  std::string Title;
  std::string Text;
};

// A program that owns one of the clipboards, as the integration tests script it: it answers
// at once or after a while, never, in pieces, or dies part way through.
struct ScriptedClipboardOwner {
  std::string Text;
  uint64_t DelayMs = 0;              // before its first answer
  bool Answers = true;               // false: it never answers (a stopped process)
  size_t PieceBytes = 0;             // > 0: the text comes in pieces of this many bytes
  uint64_t PieceIntervalMs = 10;     // between two pieces
  size_t DiesAfterPieces = SIZE_MAX; // it sends no more after this many pieces
};

struct PopupMenuRecord {
  Window* Owner = nullptr; // compare only, as above
  TPointF Pos;
  std::vector<MenuItem> Items;
};

// A bridge to assistive technology that records what the framework announces.
struct AccessibleEventRecord {
  AccessibleNode* Node = nullptr; // may dangle once the node is destroyed: compare, never call
  AccessibleEventArgs Args;
};
class RecordingAccessibilitySink : public AccessibilitySink {
public:
  void Notify(AccessibleNode& node, const AccessibleEventArgs& args) override {
    Events.push_back({&node, args});
  }
  void Destroyed(AccessibleNode& node) override { DestroyedNodes.push_back(&node); }
  std::vector<AccessibleEventRecord> Events;
  std::vector<AccessibleNode*> DestroyedNodes;
};

class HeadlessPlatform : public Platform {
public:
  HeadlessPlatform();
  ~HeadlessPlatform() override;

  // Platform
  std::unique_ptr<Window> CreateWindow() override;
  bool PeekEvent(Event& event) override;
  // Never blocks: with nothing queued and nothing to paint it returns false at once; with a
  // timeout the virtual clock first jumps by that many milliseconds.
  bool WaitEvent(Event& event, int timeoutMs) override;
  void PostQuit() override;
  uint64_t NowMs() override { return now_; }
  // Answered by the scripted owner (HeadlessClipboard.cpp), on the virtual clock.
  uint32_t RequestClipboard(Window* window, ClipboardKind kind, ClipboardQuery query) override;
  void OfferSelection(std::function<std::string()> text) override;
  std::optional<std::string> GetClipboardText() override { return clipboard_; }
  // The program's copy: it owns the clipboard from now on, and answers at once.
  void SetClipboardText(const std::string& utf8) override;
  // Out of line: inlined into a caller, GCC 12 reports the optional's text as maybe used
  // uninitialised (a false positive).
  bool HasClipboardText() override;
  void ShowErrorBox(Window* owner, const std::string& title, const std::string& text) override;
  int TrackPopupMenu(Window& owner, TPointF pos, const std::vector<MenuItem>& items) override;
  float DisplayScale() override { return displayScale_; }
  DesktopSettings Settings() override {
    DesktopSettings s = settings_;
    s.DisplayScale = displayScale_;
    return s;
  }
  bool CountsClicks() override { return countsClicks_; }
  std::string PlatformName() override { return platformName_; }
  OsVersion GetOsVersion() override { return osVersion_; }
  FontDesc DefaultFont() override { return defaultFont_; }
  std::unique_ptr<Bitmap> DecodeImage(std::span<const uint8_t> bytes, int rows = 0) override;
  std::unique_ptr<TextLayout> CreateTextLayout() override;
  std::string ModuleFileName() override { return moduleFileName_; }
  // The offset the test has set, else the address itself.
  uintptr_t ModuleOffset(const void* address) override {
    return moduleOffset_ ? *moduleOffset_ : reinterpret_cast<uintptr_t>(address);
  }
  WindowState StartupWindowState() override { return startupState_; }
  TRectF ScreenArea() override;
  std::optional<TPointF> SystemWindowPosition(TSizeF) override { return systemPos_; }
  std::optional<TSizeF> SystemWindowSize() override { return systemSize_; }
  std::optional<TSizeF> DefaultEditSize() override { return editSize_; }
  void Initialize() override { ++initializeCalls_; }
  AccessibilitySink* Accessibility() override {
    return accessibilityOn_ ? &accessibility_ : nullptr;
  }
  // A scripted watch: SaveFile says which file was saved.
  std::unique_ptr<FileWatch> WatchFiles(std::function<void()> changed) override;

  // --- Scripted input: each call queues events after those already queued ---
  void PushEvent(Event event);
  void KeyDown(Window& window, Key key, uint32_t shift = 0, bool repeat = false);
  void KeyUp(Window& window, Key key, uint32_t shift = 0);
  // KeyDown then KeyUp.
  void PressKey(Window& window, Key key, uint32_t shift = 0);
  // Committed text, as one Text event.
  void TypeText(Window& window, const std::string& utf8);
  // The input method's composition as one Composition event (empty text: it ended).
  void Compose(Window& window, const std::string& utf8, int cursor, int segStart = 0,
               int segLength = 0);
  void MouseDown(Window& window, TPointF pos, MouseButton button = MouseButton::Left,
                 int clicks = 1, uint32_t shift = 0);
  void MouseUp(Window& window, TPointF pos, MouseButton button = MouseButton::Left,
               uint32_t shift = 0);
  void MouseMove(Window& window, TPointF pos, uint32_t shift = 0);
  void MouseLeave(Window& window);
  // MouseDown then MouseUp at one place.
  void Click(Window& window, TPointF pos, MouseButton button = MouseButton::Left,
             uint32_t shift = 0);
  // Two clicks, the second with clicks = 2.
  void DoubleClick(Window& window, TPointF pos, uint32_t shift = 0);
  // type is TouchDown, TouchMove or TouchUp.
  void Touch(Window& window, Event::Type type, TPointF pos);
  void Gesture(Window& window, GestureKind kind, GesturePhase phase, TPointF pos);
  // The user closes the window (close box, Alt+F4, window menu).
  void RequestClose(Window& window);
  // The session ends (log-off, SIGTERM).
  void EndSession();
  // A Wake event (what a backend posts to run the loop once).
  void Wake();
  size_t QueuedEventCount() const { return queue_.size(); }
  void ClearEvents() { queue_.clear(); }

  // --- Files ---
  // Another program saves `file`. The live watch reports it at the next wait that finds no
  // event queued, when the file is among those it watches by then (as a save still queued
  // at a real watch's descriptor); without a watch nothing happens.
  void SaveFile(const std::filesystem::path& file);
  // Whether a watch lives, and the files it follows (none without one).
  bool FileWatchLive() const { return fileWatch_ != nullptr; }
  std::vector<std::filesystem::path> WatchedFiles() const;

  // --- Virtual clock ---
  void AdvanceClock(uint64_t ms) { now_ += ms; }

  // --- Settings ---
  void SetDisplayScale(float scale) { displayScale_ = scale > 0 ? scale : 1.0f; }
  // The desktop's settings change (all but the scale, which SetDisplayScale sets): a
  // SettingsChanged event is queued, as a backend does when the desktop announces a change.
  void SetDesktopSettings(const DesktopSettings& settings);
  // false: MouseDown events carry no click count of their own; the framework counts.
  void SetCountsClicks(bool counts) { countsClicks_ = counts; }
  void SetPlatformName(std::string name) { platformName_ = std::move(name); }
  void SetOsVersion(OsVersion version) { osVersion_ = version; }
  void SetDefaultFont(FontDesc font) { defaultFont_ = std::move(font); }
  void SetModuleFileName(std::string name) { moduleFileName_ = std::move(name); }
  // Every failure's offset within the module is `offset` (nullopt: the address itself), so an
  // error report's address text is known to the test.
  void SetModuleOffset(std::optional<uintptr_t> offset) { moduleOffset_ = offset; }
  void SetStartupWindowState(WindowState state) { startupState_ = state; }
  // The system's own placement of new windows and its edit metrics (none by default).
  void SetSystemWindowPlacement(std::optional<TPointF> pos, std::optional<TSizeF> size) {
    systemPos_ = pos;
    systemSize_ = size;
  }
  void SetDefaultEditSize(std::optional<TSizeF> size) { editSize_ = size; }
  // The desktop a maximised window fills, in device pixels.
  void SetDesktopSize(int width, int height);
  // Switches the recording bridge to assistive technology on or off (off: nobody listens, as
  // on a desktop without an accessibility bus).
  void SetAccessibilityListening(bool on) { accessibilityOn_ = on; }
  RecordingAccessibilitySink& AccessibilityRecord() { return accessibility_; }
  // Sets or (with nullopt) empties the clipboard: an owner that answers at once.
  void SetClipboard(std::optional<std::string> text);
  // Another program owns the clipboard (or the selection) and answers as scripted; nullopt:
  // nobody owns it.
  void SetClipboardOwner(ClipboardKind kind, std::optional<ScriptedClipboardOwner> owner);
  // The program's own offer of the selection (null while it offers none).
  const std::function<std::string()>& SelectionOffer() const { return selectionOffer_; }
  // Clipboard requests made and not answered yet.
  bool ClipboardRequestsPending() const { return !transfers_.Empty(); }

  // --- Records ---
  const std::vector<ErrorBoxRecord>& ErrorBoxes() const { return errorBoxes_; }
  void ClearErrorBoxes() { errorBoxes_.clear(); }
  const std::vector<PopupMenuRecord>& PopupMenus() const { return popupMenus_; }
  void ClearPopupMenus() { popupMenus_.clear(); }
  // Chooses the popup menu's answer (an item index or -1); without it every menu is dismissed.
  // An answer that names no enabled item is turned into -1, as a real menu cannot return it.
  std::function<int(const PopupMenuRecord&)> PopupMenuAnswer;
  // Called while an error box is "shown" (the moment a real box would block).
  std::function<void(const ErrorBoxRecord&)> OnErrorBox;
  int InitializeCalls() const { return initializeCalls_; }

  // --- Windows ---
  // Live windows in creation order.
  const std::vector<HeadlessWindow*>& Windows() const { return windows_; }
  // The first live window with this caption, or nullptr.
  HeadlessWindow* FindWindow(const std::string& caption) const;
  HeadlessWindow* ActiveWindow() const { return active_; }

private:
  friend class HeadlessWindow;
  friend class HeadlessFileWatch;
  // Runs the watch's function when a save it follows is pending; true when it had one.
  bool RunFileWatch();
  HeadlessFileWatch* fileWatch_ = nullptr;
  std::vector<std::filesystem::path> savedFiles_; // saves the watch has not seen yet
  void Queue(Event::Type type, Window* window);
  void SetActive(HeadlessWindow* window);
  void Forget(HeadlessWindow* window);
  bool PaintPending(Event& event);
  // Runs what the scripted owners have due by the virtual clock, and the requests' patience.
  void RunClipboardOwners();
  // The virtual time of the next step of the owners or of a request's patience.
  std::optional<uint64_t> NextClipboardStep() const;

  struct OwnerTransfer {
    uint32_t Request = 0;
    ClipboardKind Kind = ClipboardKind::Clipboard;
    ClipboardQuery Query = ClipboardQuery::Text;
    ScriptedClipboardOwner Owner;
    uint64_t NextAt = 0;
    size_t Offset = 0;
    size_t Pieces = 0;
    bool Started = false;
  };
  ClipboardTransfers transfers_;
  std::vector<OwnerTransfer> ownerTransfers_;
  std::optional<ScriptedClipboardOwner> owners_[2];
  std::function<std::string()> selectionOffer_;

  std::deque<Event> queue_;
  RecordingAccessibilitySink accessibility_;
  bool accessibilityOn_ = false;
  std::vector<HeadlessWindow*> windows_;
  HeadlessWindow* active_ = nullptr;
  uint64_t now_ = 0;
  std::optional<std::string> clipboard_;
  std::vector<ErrorBoxRecord> errorBoxes_;
  std::vector<PopupMenuRecord> popupMenus_;
  float displayScale_ = 1.0f;
  DesktopSettings settings_;
  bool countsClicks_ = true;
  std::string platformName_ = "Linux";
  OsVersion osVersion_{10, 0};
  FontDesc defaultFont_{"sans-serif", 12};
  std::string moduleFileName_;
  std::optional<uintptr_t> moduleOffset_;
  WindowState startupState_ = WindowState::Normal;
  int desktopWidth_ = 1920, desktopHeight_ = 1200;
  int initializeCalls_ = 0;
  std::optional<TPointF> systemPos_;
  std::optional<TSizeF> systemSize_, editSize_;
};

// The current platform as the headless one; throws tvx::Exception when another is current.
HeadlessPlatform& GetHeadlessPlatform();
// Replaces the current platform with a fresh headless one and returns it.
HeadlessPlatform& ResetHeadlessPlatform();

} // namespace tvx::platform::headless
