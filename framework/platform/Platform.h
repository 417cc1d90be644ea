// The services the framework needs from the operating system, as one abstract interface.
// Each backend (sdl/, win32/, headless/) implements it in its own folder; the program links
// exactly one, which provides CreatePlatform(). Coordinates given to and received from this
// interface are logical pixels unless a name says otherwise; the window's scale factor turns
// them into device pixels.
#pragma once

#include "Accessibility.h"
#include "Keys.h"
#include "rtl/Types.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tvx::platform {

// ssTouch marks a mouse press or release that the system made from a touch.
enum ShiftState : uint32_t { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssTouch = 8 };

enum class MouseButton { Left, Right, Middle };

enum class Cursor { Arrow, IBeam };

enum class WindowState { Normal, Minimized, Maximized };

enum class GestureKind { LongTap, DoubleTap };
enum class GesturePhase { Begin, Update, End };

class Window;

// Which of the system's clipboards: the one of copy and paste, or the selection that X11
// desktops keep for a middle press (where a system has none it holds no text).
enum class ClipboardKind { Clipboard, Selection };
// What a clipboard request asks for: the text, or only whether there is text.
enum class ClipboardQuery { Text, HasText };

struct Event {
  enum class Type {
    None,
    CloseRequest, // the user asked to close a window (close box, window menu, Alt+F4 by the WM)
    SessionEnd,   // the session ends (SIGTERM on Linux, WM_ENDSESSION on Windows)
    AppQuit,      // the quit message posted by PostQuit
    KeyDown,
    KeyUp,
    Text,        // committed text (typing or an input method), UTF-8
    Composition, // the input method's composition changed (see the composition fields)
    MouseDown,
    MouseMove,
    MouseUp,
    MouseLeave,
    Paint,     // the backend has just painted (part of) the window through OnPaint;
               // informational, the framework need not act on it
    Resized,   // client size or scale factor changed
    Activated, // the window became the active window
    Deactivated,
    Gesture, // a recognised touch gesture
    TouchDown,
    TouchMove,
    TouchUp,
    Wake,            // nothing to do but to run the loop once (timers)
    SettingsChanged, // the desktop's settings (Platform::Settings) changed; window is null
    ClipboardAnswer, // the answer to RequestClipboard (see the clipboard fields)
  };
  Type type = Type::None;
  Window* window = nullptr;
  Key key = Key::Unknown;
  uint32_t shift = 0; // ShiftState bits
  std::string text;   // Text
  TPointF pos;        // mouse, touch and gesture positions, logical client coordinates
  MouseButton button = MouseButton::Left;
  int clicks = 1; // 2 for a double click
  GestureKind gesture = GestureKind::LongTap;
  GesturePhase phase = GesturePhase::Begin;
  bool repeat = false; // key auto-repeat
  // Composition: the text the input method is composing, UTF-8 in `text` (empty: the composition
  // ended without a commit). Positions count characters (code points) of that text: the cursor
  // within it, and the segment the input method marks as being converted (length 0: none).
  // A commit arrives as a separate Text event.
  int compCursor = 0;
  int compSegStart = 0;
  int compSegLength = 0;
  // ClipboardAnswer: the number RequestClipboard returned, what was asked, and whether there
  // is text (`available`); for a text query the text itself, UTF-8, in `text`.
  uint32_t request = 0;
  ClipboardKind clipboardKind = ClipboardKind::Clipboard;
  ClipboardQuery clipboardQuery = ClipboardQuery::Text;
  bool available = false;
};

// The events that act on a control's text or caret (keys, text, compositions, presses, pointer
// moves, touches): what must not overtake a paste, or a key still with the input method.
bool ActsOnInput(Event::Type type);

// A decoded image: premultiplied ARGB, 32 bits a pixel, rows top to bottom, no padding.
// (On little-endian machines the bytes are B, G, R, A: what Cairo and Direct2D take.)
struct Bitmap {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Pixels;
  bool IsEmpty() const { return Width <= 0 || Height <= 0; }
  uint32_t At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

struct FontDesc {
  std::string Family; // e.g. "sans-serif" or "Segoe UI"
  float Size = 12;    // logical pixels (not points)
  bool Bold = false;
  bool Italic = false;
};

// Where the caret may stand before a character of a line (see TextLayout::CursorPositions).
struct CursorPosition {
  // The caret may stand here: a boundary of grapheme clusters (a letter with its marks, an
  // emoji with its modifiers and joiners, a pair of regional indicators are each one).
  bool Stop = true;
  // At a stop: Backspace from here takes only the last character of the cluster before it,
  // where the script's convention is to delete mark by mark (Indic scripts, Thai, Hebrew and
  // Arabic points); otherwise the whole cluster goes.
  bool BackspaceDeletesCharacter = false;
  bool operator==(const CursorPosition&) const = default;
};

// The caret's two places at a character boundary: the strong one, where a character of the
// line's own direction goes when typed, and the weak one, where a character of the other
// direction goes. They differ only where the direction changes.
struct CaretPlaces {
  float Strong = 0;
  float Weak = 0;
};

// One line of text laid out with a font; positions in logical pixels. Character indexes count
// code points (a character outside the BMP is one character). The line's direction is that of
// its first character with a strong direction (left to right without one).
class TextLayout {
public:
  virtual ~TextLayout() = default;
  virtual void SetText(const std::string& utf8) = 0;
  virtual void SetFont(const FontDesc& font) = 0;
  virtual float Width() = 0;
  // The height of one line of the font (ascent + descent + line gap).
  virtual float Height() = 0;
  // x of the boundary before character `index` (0..length).
  virtual float CaretX(int index) = 0;
  // The character boundary nearest to x.
  virtual int HitTest(float x) = 0;
  // The word boundaries of the text set, by the platform's text services: element i (0..length,
  // in characters) is true where a boundary falls before character i. The start and the end
  // are boundaries; a boundary never falls inside a grapheme cluster (an emoji with its
  // modifiers or joiners, a letter with its combining marks). Between two boundaries lies one
  // segment: a word, a run of spaces, or punctuation.
  virtual std::vector<bool> WordBoundaries() = 0;
  // The caret stops of the text set, by the platform's text services: one element per index
  // 0..length; the start and the end are stops.
  virtual std::vector<CursorPosition> CursorPositions() = 0;
  // The stop reached from `index` by one press of an arrow, the way it points on screen
  // (direction > 0: right, < 0: left): in right-to-left text Right goes towards the start.
  // `index` itself where the line ends on that side.
  virtual int MoveVisually(int index, int direction) = 0;
  // The caret's strong and weak x at the boundary before character `index` (0..length).
  virtual CaretPlaces Carets(int index) = 0;
  // The left and right x of the box of character `index` (0..length-1), from the glyphs laid
  // out: a cluster's box is shared out among its characters in the cluster's direction, so no
  // two characters' boxes overlap and no character of a visible cluster has an empty one.
  virtual std::pair<float, float> CharacterExtent(int index) = 0;
};

// Caret stops by the grapheme-cluster rules (marks, joiners, emoji modifiers and variation
// selectors, regional-indicator pairs, CR LF) with Backspace's convention of the cluster's
// script (see BackspaceDeletesCharacter), from a compact table: what a backend without text
// services of its own answers, and what fills the gaps of one whose services leave parts out.
std::vector<CursorPosition> GraphemeCursorPositions(std::u32string_view text);
// Whether Backspace after a cluster that starts with `base` deletes its last character alone
// rather than the whole cluster: true but for Latin, Greek, Cyrillic, kana, Hangul, emoji and
// regional indicators, whose clusters go whole. (The convention Pango follows.)
bool BackspaceDeletesCharacter(char32_t base);
// Whether a line of this text runs right to left: its first character with a strong direction
// is one of a right-to-left script (Hebrew, Arabic, Syriac, Thaana, N'Ko and their
// presentation forms) or the right-to-left mark. Digits, punctuation, spaces and combining marks
// have no strong direction.
bool StartsRightToLeft(std::u32string_view text);
// MoveVisually from the strong carets of a layout's stops: the nearest stop whose strong caret
// lies further that way on screen (for layouts whose services give no visual order).
int MoveVisuallyByCarets(TextLayout& layout, const std::vector<CursorPosition>& stops, int index,
                         int direction);

// A compact character classification for word movement where no text service answers (and for
// naming a segment's kind):
//  - Word: ASCII letters, digits and '_', and every code point >= 0x80 that is not listed as a
//    space or as punctuation/symbol (letters, ideographs, combining marks and digits of every
//    script).
//  - Space: ASCII white space and the Unicode space separators, line and paragraph separators.
//  - Other: ASCII punctuation, symbols and controls, and a table of the punctuation, symbol,
//    control, format and private-use blocks above 0x7F.
// It approximates the Unicode general categories; it is not a word-break algorithm.
enum class CharClass { Space, Word, Other };
CharClass ClassifyChar(char32_t c);
// Boundaries where the class of ClassifyChar changes (the layout of WordBoundaries).
std::vector<bool> ClassRunBoundaries(std::u32string_view text);

// The corners and sides of a rectangle that are rounded or drawn, as bit sets (the bits are the
// ordinals of the published TCorner and TSide enumerations).
enum RectCorner : uint32_t { rcTopLeft = 1, rcTopRight = 2, rcBottomLeft = 4, rcBottomRight = 8 };
enum RectSide : uint32_t { rsTop = 1, rsLeft = 2, rsBottom = 4, rsRight = 8 };
constexpr uint32_t kAllCorners = 0xF, kAllSides = 0xF;

// A rectangle with rounded corners (XRadius across, YRadius down, each cut to half the
// rectangle's width or height) and a frame on some of its sides.
struct RectShape {
  TRectF Rect;
  float XRadius = 0, YRadius = 0;
  uint32_t Corners = kAllCorners; // the corners that are rounded
  uint32_t Sides = kAllSides;     // the sides the frame is drawn on
};

// One step of a path: a new figure starting at P[0], a line to P[0], a cubic Bezier curve with
// the control points P[0] and P[1] to P[2], or the end of a closed figure.
struct PathStep {
  enum class Kind { Move, Line, Curve, Close } Op = Kind::Move;
  TPointF P[3];
};
using Path = std::vector<PathStep>;

// The outline of a shape: one closed figure, the fill's edge.
Path ShapeOutline(const RectShape& shape);
// The frame of a shape: its drawn sides. With all four sides one closed figure; otherwise one
// open figure for each run of drawn sides, a rounded corner included only between two drawn
// sides (a side next to an undrawn one ends where that corner's rounding begins).
Path ShapeFrame(const RectShape& shape);

// A drawing surface. Coordinates are logical pixels transformed by the current matrix; the
// surface knows its scale factor (device pixels per logical pixel).
class Canvas {
public:
  virtual ~Canvas() = default;
  virtual float Scale() const = 0;
  virtual void Save() = 0;
  virtual void Restore() = 0;
  virtual void Translate(float dx, float dy) = 0;
  virtual void IntersectClip(const TRectF& rect) = 0;
  virtual void Clear(TAlphaColor color) = 0;
  virtual void FillRect(const TRectF& rect, TAlphaColor color, float opacity) = 0;
  // A frame of the given thickness centred on the rectangle's edges.
  virtual void StrokeRect(const TRectF& rect, TAlphaColor color, float thickness,
                          float opacity) = 0;
  // Fills the closed figures of a path (non-zero winding).
  virtual void FillPath(const Path& path, TAlphaColor color, float opacity) = 0;
  // A line of the given thickness centred on the path: mitred joins, and square ends on open
  // figures so that an open side covers its corner as a closed frame would.
  virtual void StrokePath(const Path& path, TAlphaColor color, float thickness, float opacity) = 0;
  // Draws the `src` region (bitmap pixels) of a bitmap into `dst` (logical pixels).
  virtual void DrawBitmap(const Bitmap& bitmap, const TRectF& src, const TRectF& dst, float opacity,
                          bool smooth) = 0;
  // Draws a laid-out line with its top-left corner at `origin`.
  virtual void DrawText(TextLayout& layout, TPointF origin, TAlphaColor color, float opacity) = 0;
  // The rectangle in current logical coordinates whose edges fall on whole device pixels.
  virtual TRectF AlignToPixel(const TRectF& rect) const = 0;
};

struct MenuItem {
  std::string Caption; // "-" for a separator
  bool Enabled = true;
  // The item starts disabled and the menu enables it once the clipboard is known to hold text
  // (the menu asks as it opens; it does not wait for the answer to show itself).
  bool NeedsClipboardText = false;
};

// The kind of frame a window has.
//   Sizeable: caption bar and a frame the user resizes. Single: caption bar and a fixed frame
//   (a dialog's). None: no frame and no caption bar. ToolWindow / SizeToolWindow: a tool
//   window's small caption bar (no taskbar entry, no minimise or maximise), fixed / resizable.
enum class WindowBorder { None, Single, Sizeable, ToolWindow, SizeToolWindow };

// A window's frame: its border and the buttons of its caption bar. The close button goes with
// the window menu; minimise and maximise need the window menu and a border that is not a tool
// window's.
struct WindowFrame {
  WindowBorder Border = WindowBorder::Sizeable;
  bool SystemMenu = true;
  bool Minimize = true;
  bool Maximize = true;
  bool operator==(const WindowFrame&) const = default;

  bool HasCaption() const { return Border != WindowBorder::None; }
  bool Resizable() const {
    return Border == WindowBorder::Sizeable || Border == WindowBorder::SizeToolWindow;
  }
  bool IsToolWindow() const {
    return Border == WindowBorder::ToolWindow || Border == WindowBorder::SizeToolWindow;
  }
  bool HasSystemMenu() const { return HasCaption() && SystemMenu; }
  bool HasMinimize() const { return HasSystemMenu() && !IsToolWindow() && Minimize; }
  bool HasMaximize() const { return HasSystemMenu() && !IsToolWindow() && Maximize; }
};

class Window {
public:
  virtual ~Window() = default;
  // The window's border and caption-bar buttons; a new window is Sizeable with every button.
  virtual void SetFrame(const WindowFrame& frame) = 0;
  virtual void SetCaption(const std::string& utf8) = 0;
  // Outer top-left corner (logical desktop coordinates) and client size (logical pixels).
  // The client size in device pixels is the logical size times the scale, rounded up.
  virtual void SetBounds(TPointF outerTopLeft, TSizeF clientSize) = 0;
  virtual TPointF OuterTopLeft() const = 0;
  virtual TSizeF ClientSize() const = 0;
  // The outer size (frame and caption bar included) of a window with this client size.
  virtual TSizeF OuterSizeFor(TSizeF clientSize) const { return clientSize; }
  virtual float Scale() const = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual bool IsVisible() const = 0;
  virtual void SetWindowState(WindowState state) = 0;
  virtual WindowState GetWindowState() const = 0;
  virtual void Activate() = 0; // bring to front and take the keyboard focus
  virtual bool IsActive() const = 0;
  virtual void Invalidate(const TRectF& rect) = 0; // logical client coordinates
  virtual void InvalidateAll() = 0;
  virtual void SetCursor(Cursor cursor) = 0;
  // Text input through the input method: on while an edit field of the window has the keyboard
  // focus, off while none has it (then keys compose nothing).
  virtual void SetTextInputEnabled(bool on) {}
  // Where the caret of the focused field stands (logical client coordinates), so that the input
  // method shows its composition and candidate windows at it (and, on Windows, where the hidden
  // system caret goes for tools that follow it).
  virtual void SetTextInputRect(const TRectF& caret) {}
  // Ends the input method's composition at once (the focus moved within the window).
  virtual void EndComposition() {}
  virtual void SetIcon(const Bitmap& icon) {}
  // The icon from a PNG image that stays in memory as long as the window (a resource of the
  // program). Decoded and set at once here; a backend may do it once the first frame is on the
  // screen instead, so that decoding the icon does not delay the first sight of the window.
  virtual void SetIconImage(std::span<const uint8_t> png);
  // A point in logical client coordinates as device pixels on the screen (what assistive
  // technology reports as a control's place). The default takes the client area to start at
  // the outer top-left corner, as it does for a window without a frame.
  virtual TPointF ClientToScreen(TPointF p) const {
    TPointF o = OuterTopLeft();
    float s = Scale();
    return {(o.X + p.X) * s, (o.Y + p.Y) * s};
  }
  // Called by the backend when the window's content is to be drawn: the handler paints the
  // whole client area (clipped to `dirty`) onto the canvas.
  std::function<void(Canvas& canvas, const TRectF& dirty)> OnPaint;
  // The accessible node of what the window shows (its form), set by the framework; a backend
  // that serves assistive technology per window (UI Automation) answers with it.
  AccessibleNode* Accessible = nullptr;
};

// The desktop's own settings that the framework follows. The defaults are the usual desktop
// defaults, used where the system says nothing.
struct DesktopSettings {
  bool CaretBlink = true;               // false: a steady caret
  uint32_t CaretBlinkCycleMs = 1200;    // one whole on + off cycle
  uint32_t CaretBlinkTimeoutMs = 10000; // the caret stops blinking (stays shown) after this
                                        // long without input; 0: it never stops
  uint32_t DoubleClickMs = 400;         // longest time between the presses of a double click
  float DoubleClickDistance = 5;        // greatest distance between them, logical pixels
  float DisplayScale = 1.0f;            // 1.0 = 96 dpi
  bool operator==(const DesktopSettings&) const = default;
};

// Follows saves of a set of files from inside the platform's event wait: no thread, no timer and
// no wake-up while nothing changes (Platform::WatchFiles makes one). Destroying it ends the
// watch; it ends before the platform does.
class FileWatch {
public:
  virtual ~FileWatch() = default;
  // Replaces the watched set (absolute paths). A folder watched already keeps its watch, so
  // that a save made between the last notice and this call (while the caller read the files)
  // is still reported.
  virtual void SetFiles(const std::vector<std::filesystem::path>& files) = 0;
};

struct OsVersion {
  int Major = 0;
  int Minor = 0;
};

class Platform {
public:
  virtual ~Platform() = default;

  virtual std::unique_ptr<Window> CreateWindow() = 0;

  // Event loop. PeekEvent takes the next queued event without waiting. WaitEvent blocks until an
  // event arrives or, when timeoutMs >= 0, that many milliseconds have passed (false then).
  // Neither polls: an idle program blocks in WaitEvent. Invalidated windows are painted by the
  // backend itself (it calls Window::OnPaint) when no input is waiting, before it blocks; each
  // such paint is then reported as a Paint event.
  virtual bool PeekEvent(Event& event) = 0;
  virtual bool WaitEvent(Event& event, int timeoutMs) = 0;
  // Queues an AppQuit event after everything already queued.
  virtual void PostQuit() = 0;
  // Monotonic milliseconds (the headless backend runs a virtual clock).
  virtual uint64_t NowMs() = 0;

  // Asks for the text of a clipboard, or whether it holds text, without waiting: the answer
  // comes once, as a ClipboardAnswer event for `window` with the number returned here, when
  // the clipboard's owner has answered, or with no text when it has not answered within a
  // bounded wait. Nothing about the clipboard changes because of a request.
  virtual uint32_t RequestClipboard(Window* window, ClipboardKind kind, ClipboardQuery query) = 0;
  // Offers a text as the selection (ClipboardKind::Selection) while the function is set: it is
  // called for the text only when someone asks. Null withdraws the offer. A platform without
  // such a selection does nothing.
  virtual void OfferSelection(std::function<std::string()> text) {}

  // Clipboard as plain text, read at once (a backend whose clipboard answers late may answer
  // nullopt). nullopt when it holds no text.
  virtual std::optional<std::string> GetClipboardText() = 0;
  virtual void SetClipboardText(const std::string& utf8) = 0;
  // True when the clipboard holds a text that is not empty (what Paste needs).
  virtual bool HasClipboardText() = 0;

  // A modal message box with an error icon and one OK button. With an owner the box is owned by
  // and centred over it; without one it is task-modal.
  virtual void ShowErrorBox(Window* owner, const std::string& title, const std::string& text) = 0;

  // A modal popup menu at `pos` (logical client coordinates of `owner`). Returns the index of the
  // chosen item or -1.
  virtual int TrackPopupMenu(Window& owner, TPointF pos, const std::vector<MenuItem>& items) = 0;

  // The scale of the display the program starts on (1.0 = 96 dpi); on Linux the desktop's scale
  // now (it follows a live change).
  virtual float DisplayScale() = 0;
  // The desktop's settings as they are now. A change is announced by a SettingsChanged event,
  // delivered through the loop like any other.
  virtual DesktopSettings Settings() {
    DesktopSettings s;
    s.DisplayScale = DisplayScale();
    return s;
  }
  // True when the backend's MouseDown events carry the click count of the system; false when
  // the framework counts double clicks itself from Settings().
  virtual bool CountsClicks() { return true; }
  // "Windows" or "Linux".
  virtual std::string PlatformName() = 0;
  // The Windows version for the choice of default style (Linux answers 10.0).
  virtual OsVersion GetOsVersion() = 0;
  virtual FontDesc DefaultFont() = 0;
  // Decodes a PNG; nullptr when the bytes are no image the platform can decode. With `rows` > 0
  // the caller needs only the image's first rows: the bitmap may then be its top part, at least
  // `rows` high (or the whole image), which spares decoding what is never drawn.
  virtual std::unique_ptr<Bitmap> DecodeImage(std::span<const uint8_t> bytes, int rows = 0) = 0;
  // Image file extensions the platform decodes, lower case with the dot (".png").
  virtual std::vector<std::string> ImageExtensions() { return {".png"}; }
  virtual std::unique_ptr<TextLayout> CreateTextLayout() = 0;

  // The file name (without folder) of the program's module, for error reports.
  virtual std::string ModuleFileName() = 0;
  // The offset of a code address within its module, for error reports.
  virtual uintptr_t ModuleOffset(const void* address) {
    return reinterpret_cast<uintptr_t>(address);
  }
  // The state the main form's window takes after its first show, as the system asked when it
  // started the process (started maximised or minimised); Normal, the designed state, where
  // it asked for neither or cannot ask.
  virtual WindowState StartupWindowState() { return WindowState::Normal; }
  // Called once from Application.Initialize (COM on Windows).
  virtual void Initialize() {}

  // Starts a watch of files (FileWatch::SetFiles names them; none at first). `changed` runs
  // from WaitEvent, between events, when a watched file was saved: written in place, or a file
  // created or renamed over it. That WaitEvent then returns false without an event, so that
  // what `changed` did is seen by the caller's next turn. One watch at a time: a second while
  // the first lives, or a platform that cannot watch, raises Exception.
  virtual std::unique_ptr<FileWatch> WatchFiles(std::function<void()> changed);

  // Window placement, in logical desktop pixels. The primary screen's area and the whole desktop
  // (every screen); a backend that cannot tell answers an empty rectangle and windows are then
  // left where their properties put them.
  virtual TRectF ScreenArea() { return {}; }
  virtual TRectF DesktopArea() { return ScreenArea(); }
  // Where the system puts the outer top-left corner of a new top-level window of this outer
  // size, and how large it makes its client area, when the program leaves the choice to it;
  // nullopt where the system has no rule of its own.
  virtual std::optional<TPointF> SystemWindowPosition(TSizeF outerSize) { return std::nullopt; }
  virtual std::optional<TSizeF> SystemWindowSize() { return std::nullopt; }
  // The platform's metrics for the default size of a single-line edit; nullopt where it has none.
  virtual std::optional<TSizeF> DefaultEditSize() { return std::nullopt; }

  // Set by the framework: ends the session at once (closes the main form, shuts down and exits
  // with code 0). A backend that learns of the session's end inside a system callback after
  // which the process is ended (WM_ENDSESSION) calls it there; otherwise it queues SessionEnd.
  std::function<void()> OnSessionEnd;

  // The bridge to the platform's assistive technology, or null while none is listening (no
  // accessibility bus, accessibility switched off, or a backend without one). The framework
  // asks for it at each announcement, so a bridge that appears later is served from then on.
  virtual AccessibilitySink* Accessibility() { return nullptr; }
  // The application's accessible node (the root of the tree), set by the framework when the
  // application starts; a bridge reads the tree from it.
  AccessibleNode* AccessibleRoot = nullptr;
};

// The platform of the linked backend (created on first use).
Platform& GetPlatform();
// The platform if one was made, else null (for clean-up paths that must not create one).
Platform* PlatformIfAny();
// Implemented by each backend.
std::unique_ptr<Platform> CreatePlatform();
// Writes the report of a failure that no box shows (or that happened while a box was to show
// it) where the platform keeps such reports: standard error on Linux; on Windows, where a GUI
// program has no standard error, the debugger's output (OutputDebugString) and the Application
// event log under the source "Tolvanex". Needs no platform object and never throws.
void ReportFailure(std::string_view text) noexcept;
// Replaces the platform (tests); returns the previous one.
std::unique_ptr<Platform> SetPlatform(std::unique_ptr<Platform> platform);

} // namespace tvx::platform
