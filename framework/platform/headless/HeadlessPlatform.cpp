/*
 * Plays a desktop in memory: windows paint into Cairo image surfaces, and input comes from method
 * calls that append to one event queue. PeekEvent hands out that queue from the front and, once it
 * is empty, paints one visible dirty window and reports it. WaitEvent moves a virtual clock
 * forward instead of sleeping, which is what makes delayed clipboard answers fall due. Windows and
 * the file watch belong to the caller and are linked with the platform by plain pointers both
 * ways, so whichever side goes first has to undo the link.
 */
#include "HeadlessPlatform.h"

#include "platform/cairo/CairoCanvas.h"
#include "platform/cairo/PangoTextLayout.h"
#include "platform/cairo/PngDecoder.h"
#include "rtl/Exceptions.h"
#include "rtl/Resources.h"
#include "rtl/Utf.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tvx::platform {

std::unique_ptr<Platform> CreatePlatform() {
  return std::make_unique<headless::HeadlessPlatform>();
}

} // namespace tvx::platform

namespace tvx::platform::headless {

namespace {

// Largest image side a window gets (Cairo's own limit); larger sizes are cut to it.
constexpr int kMaxImageSide = 32767;

// Rounds up to whole pixels, at least 1. The small subtraction keeps float error from adding a
// pixel: 100 at scale 1.1f is about 110.000002, which would otherwise become 111 instead of 110.
int DeviceSize(float logical, float scale) {
  double v = std::ceil(static_cast<double>(logical) * scale - 1e-4);
  if (!(v >= 1)) return 1; // also NaN
  return static_cast<int>(std::min(v, static_cast<double>(kMaxImageSide)));
}

// The error_code overload reports failure without throwing; the name is then empty.
std::string ExecutableName() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.filename().string();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// HeadlessWindow

HeadlessWindow::HeadlessWindow(HeadlessPlatform* platform)
    : platform_(platform), scale_(platform->DisplayScale()) {
  ResizeImage();
}

HeadlessWindow::~HeadlessWindow() {
  // Forget also drops the queued events of this window, which would otherwise point at a destroyed
  // object.
  if (platform_) platform_->Forget(this);
  if (image_) cairo_surface_destroy(image_);
}

void HeadlessWindow::ResizeImage() {
  int w = DeviceSize(clientSize_.Width, scale_);
  int h = DeviceSize(clientSize_.Height, scale_);
  // An unchanged pixel size keeps both the image and the dirty area, so callers that need a full
  // repaint in any case call InvalidateAll themselves.
  if (image_ && w == imageWidth_ && h == imageHeight_) return;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (image_) {
    // Keep what was painted where it still fits, as a real window's surface would.
    cairo_t* cr = cairo_create(image);
    // Copied at the top-left corner without scaling: a smaller image cuts the old one off, and the
    // added part of a larger one stays transparent until painted.
    cairo_set_source_surface(cr, image_, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(image_);
  }
  image_ = image;
  imageWidth_ = w;
  imageHeight_ = h;
  // Must follow the new sizes, because the dirty area is set from them.
  InvalidateAll();
}

void HeadlessWindow::SetBounds(TPointF outerTopLeft, TSizeF clientSize) {
  topLeft_ = outerTopLeft;
  // A mere move queues nothing. The logical size is compared, so going from 100 to 99.95 at scale
  // 1 still queues Resized although the image stays 100 pixels wide.
  bool resized = !(clientSize == clientSize_);
  clientSize_ = clientSize;
  if (resized) {
    ResizeImage();
    if (platform_) platform_->Queue(Event::Type::Resized, this);
  }
}

void HeadlessWindow::Show() {
  if (!visible_) {
    visible_ = true;
    InvalidateAll();
  }
  // A minimised window becomes visible without taking the activation; SetWindowState activates it
  // when it is restored.
  if (state_ != WindowState::Minimized) Activate();
}

void HeadlessWindow::Hide() {
  if (!visible_) return;
  visible_ = false;
  if (platform_ && platform_->active_ == this) platform_->SetActive(nullptr);
}

void HeadlessWindow::SetWindowState(WindowState state) {
  if (state == state_) return;
  WindowState old = state_;
  state_ = state;
  // Bounds are saved only when leaving Normal, so that Normal, Maximized, Minimized and back to
  // Normal returns to the first bounds and not to the maximised ones.
  if (old == WindowState::Normal) {
    restoreTopLeft_ = topLeft_;
    restoreSize_ = clientSize_;
  }
  if (state == WindowState::Maximized && platform_) {
    // The desktop is measured in pixels and bounds are logical: 1920 pixels at scale 1.5 make a
    // width of 1280.
    SetBounds({0, 0}, {platform_->desktopWidth_ / scale_, platform_->desktopHeight_ / scale_});
  } else if (state == WindowState::Normal) {
    SetBounds(restoreTopLeft_, restoreSize_);
  }
  if (state == WindowState::Minimized) {
    if (platform_ && platform_->active_ == this) platform_->SetActive(nullptr);
  } else if (old == WindowState::Minimized && visible_) {
    // Relies on state_ being set above, since Activate refuses a minimised window.
    Activate();
  }
}

void HeadlessWindow::Activate() {
  if (platform_ && visible_ && state_ != WindowState::Minimized) platform_->SetActive(this);
}

// Once the limit is reached the older half goes in one step, so that the shift of the remaining
// entries is not paid on every call. Positions in the record therefore change over a long run.
void HeadlessWindow::RecordTextInputCall(const TextInputCall& call) {
  // Only the recent calls are kept, so that a long run (the soak test types hundreds of
  // thousands of keys, each moving the caret) holds a bounded record.
  if (textInputCalls_.size() >= kTextInputCallsKept)
    textInputCalls_.erase(textInputCalls_.begin(),
                          textInputCalls_.begin() + kTextInputCallsKept / 2);
  textInputCalls_.push_back(call);
}

void HeadlessWindow::SetTextInputEnabled(bool on) {
  textInput_ = on;
  RecordTextInputCall({on ? TextInputCall::Kind::Enable : TextInputCall::Kind::Disable, {}});
}

void HeadlessWindow::SetTextInputRect(const TRectF& caret) {
  textInputRect_ = caret;
  RecordTextInputCall({TextInputCall::Kind::Rect, caret});
}

void HeadlessWindow::EndComposition() {
  RecordTextInputCall({TextInputCall::Kind::EndComposition, {}});
}

bool HeadlessWindow::IsActive() const {
  return platform_ && platform_->active_ == this;
}

void HeadlessWindow::Invalidate(const TRectF& rect) {
  TRectI r = cairo::DeviceRect(rect, scale_, imageWidth_, imageHeight_);
  // An empty rectangle is dropped here, because joining it to the dirty area could still stretch
  // that area to its corner.
  if (r.Width() <= 0 || r.Height() <= 0) return;
  if (!IsDirty()) {
    dirty_ = r;
  } else {
    // One bounding box is kept, not a list: 0,0,10,10 joined with 90,90,100,100 makes 0,0,100,100
    // dirty, including the untouched middle.
    dirty_ = {std::min(dirty_.Left, r.Left), std::min(dirty_.Top, r.Top),
              std::max(dirty_.Right, r.Right), std::max(dirty_.Bottom, r.Bottom)};
  }
}

void HeadlessWindow::InvalidateAll() {
  dirty_ = {0, 0, imageWidth_, imageHeight_};
}

TRectF HeadlessWindow::DirtyRect() const {
  if (!IsDirty()) return {};
  return {dirty_.Left / scale_, dirty_.Top / scale_, dirty_.Right / scale_, dirty_.Bottom / scale_};
}

bool HeadlessWindow::PaintNow() {
  if (!IsDirty()) return false;
  TRectI dirty = dirty_;
  // Taken before dirty_ is cleared, since DirtyRect reads it.
  lastPaint_ = DirtyRect();
  // Cleared first, so that a handler that fails does not make every later turn fail again.
  dirty_ = {};
  ++paintCount_;
  // Paints from the saved copy, so that an Invalidate call made by OnPaint gathers in dirty_ for a
  // later paint.
  cairo::PaintSurface(image_, scale_, dirty, OnPaint);
  return true;
}

Bitmap HeadlessWindow::Snapshot() const {
  Bitmap b;
  b.Width = imageWidth_;
  b.Height = imageHeight_;
  b.Pixels.resize(static_cast<size_t>(imageWidth_) * imageHeight_);
  // Cairo requires a flush before the pixels are read directly, so that pending drawing has
  // reached them.
  cairo_surface_flush(image_);
  const unsigned char* data = cairo_image_surface_get_data(image_);
  int stride = cairo_image_surface_get_stride(image_);
  // Copied row by row because Cairo's stride may be longer than the row's pixels, while the
  // bitmap's rows follow each other without gaps.
  for (int y = 0; y < imageHeight_; ++y)
    std::memcpy(b.Pixels.data() + static_cast<size_t>(y) * imageWidth_,
                data + static_cast<size_t>(y) * stride, static_cast<size_t>(imageWidth_) * 4);
  return b;
}

// Answers 0 outside the image, which a fully transparent pixel gives as well. The value is Cairo's
// premultiplied ARGB word.
TAlphaColor HeadlessWindow::PixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= imageWidth_ || y >= imageHeight_) return 0;
  cairo_surface_flush(image_);
  const unsigned char* data = cairo_image_surface_get_data(image_);
  int stride = cairo_image_surface_get_stride(image_);
  return reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x];
}

TAlphaColor HeadlessWindow::PixelAtLogical(TPointF pos) const {
  // Rounded down and not cut towards zero, so that -0.5 becomes -1 and is outside instead of
  // hitting pixel 0. At scale 1.5 the position 3.5 gives 5.25, hence pixel 5.
  double x = std::floor(pos.X * static_cast<double>(scale_));
  double y = std::floor(pos.Y * static_cast<double>(scale_));
  // Tested as doubles, so that NaN or a huge value never reaches the conversion to int.
  if (!(x >= 0 && y >= 0 && x < imageWidth_ && y < imageHeight_)) return 0;
  return PixelAt(static_cast<int>(x), static_cast<int>(y));
}

// Unlike SetBounds, it is refused when the frame is not resizable, and it repaints and queues
// Resized even for an unchanged size.
bool HeadlessWindow::UserResize(TSizeF clientSize) {
  if (!frame_.Resizable()) return false;
  clientSize_ = clientSize;
  ResizeImage();
  InvalidateAll();
  if (platform_) platform_->Queue(Event::Type::Resized, this);
  return true;
}

// The logical size stays and the image follows: 100 logical units go from 100 to 200 pixels when
// the scale goes from 1 to 2. Zero, negative and NaN scales are ignored.
void HeadlessWindow::SetScale(float scale) {
  if (!(scale > 0)) return;
  scale_ = scale;
  ResizeImage();
  // Needed for the case where the new scale rounds to the same pixel size and ResizeImage returns
  // early, as the content still has to be drawn at the new scale.
  InvalidateAll();
  if (platform_) platform_->Queue(Event::Type::Resized, this);
}

// ---------------------------------------------------------------------------------------------
// HeadlessPlatform

HeadlessPlatform::HeadlessPlatform() : moduleFileName_(ExecutableName()) {}

class HeadlessFileWatch : public FileWatch {
public:
  HeadlessFileWatch(HeadlessPlatform* platform, std::function<void()> changed)
      : platform_(platform), changed_(std::move(changed)) {}
  // Frees the platform's single watch slot, so that WatchFiles can be called again, and drops
  // saves not yet reported. After Detach there is no platform left to touch.
  ~HeadlessFileWatch() override {
    if (!platform_) return;
    platform_->fileWatch_ = nullptr;
    platform_->savedFiles_.clear();
  }
  void SetFiles(const std::vector<std::filesystem::path>& files) override { files_ = files; }
  void Detach() { platform_ = nullptr; }

private:
  friend class HeadlessPlatform;
  HeadlessPlatform* platform_;
  std::function<void()> changed_;
  std::vector<std::filesystem::path> files_;
};

HeadlessPlatform::~HeadlessPlatform() {
  // Windows and the watch can outlive the platform, and their destructors would otherwise call
  // into it.
  for (auto* w : windows_)
    w->Detach();
  if (fileWatch_) fileWatch_->Detach();
}

std::unique_ptr<FileWatch> HeadlessPlatform::WatchFiles(std::function<void()> changed) {
  if (fileWatch_) throw Exception("A file watch is already active");
  auto watch = std::make_unique<HeadlessFileWatch>(this, std::move(changed));
  // Only a plain pointer is kept; the caller owns the watch and ends it by destroying it.
  fileWatch_ = watch.get();
  savedFiles_.clear();
  return watch;
}

// Writes nothing to disk. The save is noted for the next RunFileWatch, or dropped when no watch is
// active.
void HeadlessPlatform::SaveFile(const std::filesystem::path& file) {
  if (fileWatch_) savedFiles_.push_back(file);
}

std::vector<std::filesystem::path> HeadlessPlatform::WatchedFiles() const {
  return fileWatch_ ? fileWatch_->files_ : std::vector<std::filesystem::path>();
}

// Handles all noted saves as one batch, calling the function at most once. True means that saves
// were taken, even if none of them was a watched file.
bool HeadlessPlatform::RunFileWatch() {
  if (!fileWatch_ || savedFiles_.empty()) return false;
  // Taken out before the function runs, so that files it saves itself form a new batch.
  const std::vector<std::filesystem::path> saved = std::move(savedFiles_);
  savedFiles_.clear();
  const std::vector<std::filesystem::path>& watched = fileWatch_->files_;
  const bool hit = std::any_of(saved.begin(), saved.end(), [&](const auto& f) {
    // Paths are compared as written, without normalising: "a/./b" does not match "a/b".
    return std::find(watched.begin(), watched.end(), f) != watched.end();
  });
  // A copy: the function may end the watch.
  if (hit) std::function<void()>(fileWatch_->changed_)();
  return true;
}

std::unique_ptr<Window> HeadlessPlatform::CreateWindow() {
  auto window = std::make_unique<HeadlessWindow>(this);
  windows_.push_back(window.get());
  return window;
}

void HeadlessPlatform::Forget(HeadlessWindow* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  std::erase_if(queue_, [window](const Event& e) { return e.window == window; });
  transfers_.Forget(window);
  // Cleared directly, since SetActive would queue a Deactivated event naming the window that is
  // going away.
  if (active_ == window) active_ = nullptr;
}

void HeadlessPlatform::SetActive(HeadlessWindow* window) {
  if (active_ == window) return;
  // The old window hears of the change first, and both events are queued, so active_ has already
  // changed when they are handled.
  if (active_) Queue(Event::Type::Deactivated, active_);
  active_ = window;
  if (active_) Queue(Event::Type::Activated, active_);
}

void HeadlessPlatform::SetDesktopSettings(const DesktopSettings& settings) {
  settings_ = settings;
  Queue(Event::Type::SettingsChanged, nullptr);
}

void HeadlessPlatform::Queue(Event::Type type, Window* window) {
  Event e;
  e.type = type;
  e.window = window;
  queue_.push_back(std::move(e));
}

// Takes the first candidate in creation order. Hidden windows keep their dirty area until they are
// shown.
bool HeadlessPlatform::PaintPending(Event& event) {
  for (auto* w : windows_) {
    if (w->IsVisible() && w->IsDirty()) {
      event = Event{};
      event.type = Event::Type::Paint;
      event.window = w;
      // OnPaint runs in here, so the event reports a paint already done. Returning right after it
      // also keeps the loop from going on over windows_, which the handler may have changed.
      w->PaintNow();
      return true;
    }
  }
  return false;
}

bool HeadlessPlatform::PeekEvent(Event& event) {
  // Run first, so that clipboard answers now due are in the queue before it is looked at.
  RunClipboardOwners();
  if (!queue_.empty()) {
    event = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }
  // Painting waits for an empty queue, so that the changes made by several queued events are
  // joined into one paint.
  return PaintPending(event);
}

bool HeadlessPlatform::WaitEvent(Event& event, int timeoutMs) {
  if (PeekEvent(event)) return true;
  // A save the watch follows ends the wait without an event, after its function ran.
  if (RunFileWatch()) return false;
  // The clock goes on to the wait's end, or to the clipboard's next step if that comes first
  // (what a backend's wait for its clipboard's owner does).
  std::optional<uint64_t> step = NextClipboardStep();
  // At time 1000 with a timeout of 500, a step at 1200 moves the clock to 1200 and looks again;
  // one at 1500 is not earlier than the end, so the plain timeout below applies. A negative
  // timeout has no end and goes to the step however far it is.
  if (step && (timeoutMs < 0 || *step < now_ + static_cast<uint64_t>(timeoutMs))) {
    // A step may already lie in the past, and the clock must not run backwards.
    now_ = std::max(now_, *step);
    return PeekEvent(event);
  }
  if (timeoutMs > 0) now_ += static_cast<uint64_t>(timeoutMs);
  // Also reached at once for a negative timeout with no step due, where a real wait would block;
  // the clock then stays where it is.
  return false;
}

void HeadlessPlatform::PostQuit() {
  Queue(Event::Type::AppQuit, nullptr);
}

void HeadlessPlatform::ShowErrorBox(Window* owner, const std::string& title,
                                    const std::string& text) {
  errorBoxes_.push_back({owner, title, text});
  if (OnErrorBox) OnErrorBox(errorBoxes_.back());
}

int HeadlessPlatform::TrackPopupMenu(Window& owner, TPointF pos,
                                     const std::vector<MenuItem>& items) {
  // The items are copied into the record, and the enabling below changes that copy, so
  // PopupMenuAnswer and the final check see the same state.
  popupMenus_.push_back({&owner, pos, items});
  // An item that needs text on the clipboard is enabled when the owner answers at once (the
  // menu here is over at once, before a slower owner could answer).
  for (MenuItem& item : popupMenus_.back().Items)
    if (item.NeedsClipboardText && owners_[0] && owners_[0]->Answers && owners_[0]->DelayMs == 0 &&
        !owners_[0]->Text.empty())
      item.Enabled = true;
  const std::vector<MenuItem>& shown = popupMenus_.back().Items;
  if (!PopupMenuAnswer) return -1;
  int answer = PopupMenuAnswer(popupMenus_.back());
  if (answer < 0 || answer >= static_cast<int>(shown.size())) return -1;
  const MenuItem& item = shown[static_cast<size_t>(answer)];
  // Separators and disabled items cannot be chosen, so an answer naming one counts as dismissing
  // the menu.
  if (!item.Enabled || item.Caption == "-") return -1;
  return answer;
}

std::unique_ptr<Bitmap> HeadlessPlatform::DecodeImage(std::span<const uint8_t> bytes, int rows) {
  return cairo::DecodePng(bytes, rows);
}

namespace {
// Pango's measurements, bidirectional order and on-screen caret movement, with word boundaries
// from the character-class table and caret stops from the cluster table: the headless platform
// stands for no system's text services, and its text rules stay fixed and small (for the texts
// the tests use they give what Pango gives).
class HeadlessTextLayout : public cairo::PangoTextLayout {
public:
  // Both texts must change together: widths and carets come from the base class, word boundaries
  // and cursor positions from text_.
  void SetText(const std::string& utf8) override {
    cairo::PangoTextLayout::SetText(utf8);
    text_ = Utf8ToUtf32(SanitizeUtf8(utf8));
  }
  std::vector<bool> WordBoundaries() override { return ClassRunBoundaries(text_); }
  std::vector<CursorPosition> CursorPositions() override { return GraphemeCursorPositions(text_); }

private:
  std::u32string text_;
};
} // namespace

std::unique_ptr<TextLayout> HeadlessPlatform::CreateTextLayout() {
  return std::make_unique<HeadlessTextLayout>();
}

// Logical units by the display's scale, which can differ from a window's own after
// HeadlessWindow::SetScale.
TRectF HeadlessPlatform::ScreenArea() {
  // The one screen is the desktop that a maximised window fills.
  return TRectF::FromXYWH(0, 0, desktopWidth_ / displayScale_, desktopHeight_ / displayScale_);
}

// The upper limit is that of a window's image, so a maximised one still fits. Windows already
// maximised keep their size until their state changes again.
void HeadlessPlatform::SetDesktopSize(int width, int height) {
  desktopWidth_ = std::clamp(width, 1, kMaxImageSide);
  desktopHeight_ = std::clamp(height, 1, kMaxImageSide);
}

HeadlessWindow* HeadlessPlatform::FindWindow(const std::string& caption) const {
  for (auto* w : windows_)
    if (w->Caption() == caption) return w;
  return nullptr;
}

// --- Scripted input ---

void HeadlessPlatform::PushEvent(Event event) {
  queue_.push_back(std::move(event));
}

void HeadlessPlatform::KeyDown(Window& window, Key key, uint32_t shift, bool repeat) {
  Event e;
  e.type = Event::Type::KeyDown;
  e.window = &window;
  e.key = key;
  e.shift = shift;
  e.repeat = repeat;
  PushEvent(std::move(e));
}

void HeadlessPlatform::KeyUp(Window& window, Key key, uint32_t shift) {
  Event e;
  e.type = Event::Type::KeyUp;
  e.window = &window;
  e.key = key;
  e.shift = shift;
  PushEvent(std::move(e));
}

// Queues no Text event, so a key that should also enter a character needs TypeText besides.
void HeadlessPlatform::PressKey(Window& window, Key key, uint32_t shift) {
  KeyDown(window, key, shift);
  KeyUp(window, key, shift);
}

// The whole string travels in one event, not one per character.
void HeadlessPlatform::TypeText(Window& window, const std::string& utf8) {
  Event e;
  e.type = Event::Type::Text;
  e.window = &window;
  e.text = utf8;
  PushEvent(std::move(e));
}

void HeadlessPlatform::Compose(Window& window, const std::string& utf8, int cursor, int segStart,
                               int segLength) {
  Event e;
  e.type = Event::Type::Composition;
  e.window = &window;
  e.text = utf8;
  e.compCursor = cursor;
  e.compSegStart = segStart;
  e.compSegLength = segLength;
  PushEvent(std::move(e));
}

void HeadlessPlatform::MouseDown(Window& window, TPointF pos, MouseButton button, int clicks,
                                 uint32_t shift) {
  Event e;
  e.type = Event::Type::MouseDown;
  e.window = &window;
  e.pos = pos;
  e.button = button;
  e.clicks = clicks;
  e.shift = shift;
  PushEvent(std::move(e));
}

void HeadlessPlatform::MouseUp(Window& window, TPointF pos, MouseButton button, uint32_t shift) {
  Event e;
  e.type = Event::Type::MouseUp;
  e.window = &window;
  e.pos = pos;
  e.button = button;
  e.shift = shift;
  PushEvent(std::move(e));
}

void HeadlessPlatform::MouseMove(Window& window, TPointF pos, uint32_t shift) {
  Event e;
  e.type = Event::Type::MouseMove;
  e.window = &window;
  e.pos = pos;
  e.shift = shift;
  PushEvent(std::move(e));
}

void HeadlessPlatform::MouseLeave(Window& window) {
  Queue(Event::Type::MouseLeave, &window);
}

void HeadlessPlatform::Click(Window& window, TPointF pos, MouseButton button, uint32_t shift) {
  MouseDown(window, pos, button, 1, shift);
  MouseUp(window, pos, button, shift);
}

// Four events in all: down with a click count of 1, up, down with a count of 2, up.
void HeadlessPlatform::DoubleClick(Window& window, TPointF pos, uint32_t shift) {
  Click(window, pos, MouseButton::Left, shift);
  MouseDown(window, pos, MouseButton::Left, 2, shift);
  MouseUp(window, pos, MouseButton::Left, shift);
}

void HeadlessPlatform::Touch(Window& window, Event::Type type, TPointF pos) {
  // Other types are refused because only the window and position are filled in here.
  if (type != Event::Type::TouchDown && type != Event::Type::TouchMove &&
      type != Event::Type::TouchUp)
    throw Exception("Touch takes TouchDown, TouchMove or TouchUp");
  Event e;
  e.type = type;
  e.window = &window;
  e.pos = pos;
  PushEvent(std::move(e));
}

void HeadlessPlatform::Gesture(Window& window, GestureKind kind, GesturePhase phase, TPointF pos) {
  Event e;
  e.type = Event::Type::Gesture;
  e.window = &window;
  e.gesture = kind;
  e.phase = phase;
  e.pos = pos;
  PushEvent(std::move(e));
}

// Only asks: the window stays as it is until whoever takes the event acts on it.
void HeadlessPlatform::RequestClose(Window& window) {
  Queue(Event::Type::CloseRequest, &window);
}

// No window is named, so the event stays queued when windows are destroyed.
void HeadlessPlatform::EndSession() {
  Queue(Event::Type::SessionEnd, nullptr);
}

void HeadlessPlatform::Wake() {
  Queue(Event::Type::Wake, nullptr);
}

// ---------------------------------------------------------------------------------------------

HeadlessPlatform& GetHeadlessPlatform() {
  auto* p = dynamic_cast<HeadlessPlatform*>(&GetPlatform());
  if (!p) throw Exception("The current platform is not the headless platform");
  return *p;
}

HeadlessPlatform& ResetHeadlessPlatform() {
  auto fresh = std::make_unique<HeadlessPlatform>();
  // Taken before the pointer is moved away; the object itself stays at the same address.
  HeadlessPlatform& ref = *fresh;
  SetPlatform(std::move(fresh));
  return ref;
}

} // namespace tvx::platform::headless
