// The popup menu: a borderless, always-on-top window of our own at the pointer, drawn with
// Cairo and Pango, run as a nested loop that blocks in the platform's wait like the main loop.
#include "SdlPlatform.h"

#include "X11Support.h"
#include "platform/cairo/CairoCanvas.h"
#include "platform/cairo/PangoTextLayout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <memory>
#include <string>

namespace tvx::platform::sdl {

namespace {

// Geometry in logical pixels.
constexpr float kBorder = 1;
constexpr float kPadding = 3; // between the border and the first and last item
constexpr float kMinItemHeight = 22;
constexpr float kSeparatorHeight = 9;
constexpr float kTextLeft = 28;
constexpr float kTextRight = 28;
constexpr float kMinWidth = 120;

constexpr TAlphaColor kBackground = 0xFFF2F2F2;
constexpr TAlphaColor kFrame = 0xFF979797;
constexpr TAlphaColor kHighlight = 0xFFCCE4F7;
constexpr TAlphaColor kHighlightFrame = 0xFF99C9EF;
constexpr TAlphaColor kText = 0xFF000000;
constexpr TAlphaColor kDisabledText = 0xFF8C8C8C;
constexpr TAlphaColor kSeparator = 0xFFCCCCCC;

// A caption with its mnemonic marks removed ("&&" stands for "&"), and the mnemonic letter.
std::string StripMnemonic(const std::string& caption, char& mnemonic) {
  std::string out;
  mnemonic = 0;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) {
      ++i;
      if (caption[i] != '&' && !mnemonic && static_cast<unsigned char>(caption[i]) < 0x80)
        mnemonic = static_cast<char>(std::tolower(static_cast<unsigned char>(caption[i])));
    }
    out += caption[i];
  }
  return out;
}

class PopupMenu;

// What assistive technology sees of the menu: a popup menu whose children are its items, each
// with its caption, its enabled state and a "click" action that chooses it.
class MenuItemNode final : public AccessibleNode {
public:
  MenuItemNode(PopupMenu& menu, int index) : menu_(menu), index_(index) {}
  AccessibleRole Role() const override;
  std::string Name() const override;
  uint32_t States() const override;
  TRectF ScreenBounds() const override;
  AccessibleNode* Parent() const override;
  int ChildCount() const override { return 0; }
  AccessibleNode* Child(int) const override { return nullptr; }
  Window* HostWindow() const override;
  int ActionCount() const override;
  std::string ActionName(int index) const override { return index == 0 ? "click" : ""; }
  bool DoAction(int index) override;

private:
  PopupMenu& menu_;
  int index_;
};

class MenuNode final : public AccessibleNode {
public:
  explicit MenuNode(PopupMenu& menu) : menu_(menu) {}
  AccessibleRole Role() const override { return AccessibleRole::Menu; }
  std::string Name() const override { return {}; }
  uint32_t States() const override { return asEnabled | asVisible | asShowing; }
  TRectF ScreenBounds() const override;
  AccessibleNode* Parent() const override { return GetPlatform().AccessibleRoot; }
  int ChildCount() const override;
  AccessibleNode* Child(int index) const override;
  Window* HostWindow() const override;

private:
  PopupMenu& menu_;
};

class PopupMenu {
public:
  PopupMenu(SdlPlatform& platform, SdlWindow& owner, TPointF pos,
            const std::vector<MenuItem>& items)
      : platform_(platform), owner_(owner), scale_(owner.Scale()) {
    float textWidth = 0, textHeight = 0;
    FontDesc font = platform.DefaultFont();
    for (const auto& item : items) {
      Row& row = rows_.emplace_back();
      row.node = std::make_unique<MenuItemNode>(*this, static_cast<int>(rows_.size()) - 1);
      row.separator = item.Caption == "-";
      row.enabled = item.Enabled && !row.separator;
      row.needsClipboard = item.NeedsClipboardText && !row.separator && !row.enabled;
      row.layout.SetFont(font);
      row.caption = StripMnemonic(item.Caption, row.mnemonic);
      row.layout.SetText(row.caption);
      textWidth = std::max(textWidth, row.layout.Width());
      textHeight = std::max(textHeight, row.layout.Height());
    }
    itemHeight_ = std::max(kMinItemHeight, std::ceil(textHeight) + 8);
    float y = kBorder + kPadding;
    for (auto& row : rows_) {
      row.top = y;
      y += row.separator ? kSeparatorHeight : itemHeight_;
      row.bottom = y;
    }
    width_ = std::max(kMinWidth, std::ceil(kTextLeft + textWidth + kTextRight));
    height_ = y + kPadding + kBorder;

    int w = static_cast<int>(std::ceil(width_ * scale_));
    int h = static_cast<int>(std::ceil(height_ * scale_));
    // At the pointer, turned to the left or upwards where the screen ends.
    int ox = 0, oy = 0;
    SDL_GetWindowPosition(owner.Handle(), &ox, &oy);
    int x = ox + static_cast<int>(std::lround(pos.X * scale_));
    int y0 = oy + static_cast<int>(std::lround(pos.Y * scale_));
    SDL_Rect bounds;
    int display = SDL_GetWindowDisplayIndex(owner.Handle());
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0) {
      if (x + w > bounds.x + bounds.w) x -= w;
      if (y0 + h > bounds.y + bounds.h) y0 -= h;
      x = std::max(x, bounds.x);
      y0 = std::max(y0, bounds.y);
    }
    window_ = SDL_CreateWindow("", x, y0, w, h,
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU |
                                   SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR);
    if (window_) {
      platform_.WindowMade();
      id_ = SDL_GetWindowID(window_);
      buffer_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
      pixelWidth_ = w;
      pixelHeight_ = h;
    }
  }

  ~PopupMenu() {
    if (auto* sink = platform_.Accessibility()) {
      for (auto& row : rows_)
        sink->Destroyed(*row.node);
      sink->Destroyed(node_);
    }
    if (window_) SDL_DestroyWindow(window_);
    if (buffer_) cairo_surface_destroy(buffer_);
  }

  int Run() {
    if (!window_) return -1;
    // The menu is shown without taking the focus: the owner keeps it, so keys keep coming
    // (with the owner's window id) and all of them belong to the menu while it is open.
    ShowWithoutFocus(window_);
    SDL_GetGlobalMouseState(&lastX_, &lastY_);
    AskClipboard();
    Paint();
    Announce(node_, AccessibleEvent::MenuOpened);
    SDL_Event raw;
    while (!done_) {
      // Keep the program's own windows painted while the menu is open.
      Event ignored;
      while (platform_.PaintOne(ignored)) {
      }
      if (dirty_) Paint();
      if (!SDL_PollEvent(&raw)) {
        // Assistive technology may choose an item meanwhile (its click action).
        platform_.WaitForInput(-1);
        continue;
      }
      Handle(raw);
      SdlPlatform::Release(raw);
    }
    platform_.MenuClipboardAnswer = nullptr;
    Announce(node_, AccessibleEvent::MenuClosed);
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    // The press that closed the menu is used up: its release must not reach the program's
    // windows afterwards. Nothing else is dropped: a press that follows quickly after a menu
    // closed by the keyboard is a new press.
    if (closedByPress_) {
      SDL_PumpEvents();
      SDL_FlushEvent(SDL_MOUSEBUTTONUP);
    }
    return result_;
  }

  // For the accessible nodes.
  int ItemCount() const { return static_cast<int>(rows_.size()); }
  AccessibleNode* ItemNode(int index) const {
    return index >= 0 && index < ItemCount() ? rows_[static_cast<size_t>(index)].node.get()
                                             : nullptr;
  }
  bool IsSeparator(int index) const { return rows_[static_cast<size_t>(index)].separator; }
  bool IsEnabled(int index) const { return rows_[static_cast<size_t>(index)].enabled; }
  bool IsHot(int index) const { return index == hot_; }
  std::string Caption(int index) const { return rows_[static_cast<size_t>(index)].caption; }
  // Screen bounds in device pixels: the whole menu, or one item.
  TRectF Bounds(int index) const {
    int wx = 0, wy = 0;
    if (window_) SDL_GetWindowPosition(window_, &wx, &wy);
    if (index < 0) return TRectF::FromXYWH(wx, wy, pixelWidth_, pixelHeight_);
    const Row& row = rows_[static_cast<size_t>(index)];
    return {static_cast<float>(wx), wy + row.top * scale_, wx + width_ * scale_,
            wy + row.bottom * scale_};
  }
  Window* Owner() const { return &owner_; }
  AccessibleNode* Node() { return &node_; }
  // The click action of an item: chosen as by a click.
  bool Click(int index) {
    if (done_ || index < 0 || index >= ItemCount() || !IsEnabled(index)) return false;
    Choose(index);
    return true;
  }

private:
  void Announce(AccessibleNode& node, AccessibleEvent event, bool flag = true) {
    if (auto* sink = platform_.Accessibility()) {
      AccessibleEventArgs args;
      args.Event = event;
      args.Flag = flag;
      sink->Notify(node, args);
    }
  }

  struct Row {
    std::unique_ptr<MenuItemNode> node;
    std::string caption; // without mnemonic marks
    cairo::PangoTextLayout layout;
    bool separator = false;
    bool enabled = true;
    bool needsClipboard = false; // enabled once the clipboard is known to hold text
    char mnemonic = 0;
    float top = 0, bottom = 0;
  };

  void Close(int result) {
    result_ = result;
    done_ = true;
  }

  // The menu shows at once; an item that needs text on the clipboard is enabled when the
  // clipboard's owner says it has text (an owner that does not answer leaves it disabled).
  void AskClipboard() {
    if (std::none_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.needsClipboard; }))
      return;
    // Set first: the program's own clipboard answers within the request.
    platform_.MenuClipboardAnswer = [this](const Event& e) {
      if (e.clipboardQuery != ClipboardQuery::HasText || e.window != &owner_) return false;
      if (e.available && !done_) {
        for (Row& r : rows_)
          if (r.needsClipboard) r.enabled = true;
        dirty_ = true;
      }
      return true;
    };
    platform_.RequestClipboard(&owner_, ClipboardKind::Clipboard, ClipboardQuery::HasText);
  }

  // The row under a logical y, or -1.
  int RowAt(float x, float y) const {
    if (x < 0 || x >= width_) return -1;
    for (size_t i = 0; i < rows_.size(); ++i)
      if (y >= rows_[i].top && y < rows_[i].bottom) return static_cast<int>(i);
    return -1;
  }

  void SetHot(int index) {
    if (index >= 0 && !rows_[static_cast<size_t>(index)].enabled) index = -1;
    if (index != hot_) {
      hot_ = index;
      dirty_ = true;
      if (hot_ >= 0)
        Announce(*rows_[static_cast<size_t>(hot_)].node, AccessibleEvent::FocusChanged);
    }
  }

  // Moves the highlight by one enabled item (wrapping around).
  void Step(int direction) {
    int n = static_cast<int>(rows_.size());
    int i = hot_;
    for (int k = 0; k < n; ++k) {
      i = i < 0 ? (direction > 0 ? 0 : n - 1) : (i + direction + n) % n;
      if (rows_[static_cast<size_t>(i)].enabled) {
        SetHot(i);
        return;
      }
    }
  }

  void Choose(int index) {
    if (index >= 0 && rows_[static_cast<size_t>(index)].enabled) Close(index);
  }

  void HandleKey(const SDL_KeyboardEvent& key) {
    switch (key.keysym.sym) {
    case SDLK_ESCAPE:
      Close(-1);
      return;
    case SDLK_UP:
      Step(-1);
      return;
    case SDLK_DOWN:
      Step(1);
      return;
    case SDLK_HOME:
      hot_ = -1;
      Step(1);
      return;
    case SDLK_END:
      hot_ = -1;
      Step(-1);
      return;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE:
      Choose(hot_);
      return;
    default:
      break;
    }
    if (key.keysym.sym >= SDLK_a && key.keysym.sym <= SDLK_z) {
      char c = static_cast<char>(key.keysym.sym);
      for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].enabled && rows_[i].mnemonic == c) return Choose(static_cast<int>(i));
    }
  }

  // Mouse events are judged by where the pointer is on the screen, whichever window SDL
  // reports them for: while a button that was pressed in the owner is held, the owner receives
  // the events even over the menu (so a press, a drag onto an item and a release choose it).
  void HandleMouse(uint32_t type) {
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(window_, &wx, &wy);
    int x = gx - wx, y = gy - wy;
    bool inside = x >= 0 && y >= 0 && x < pixelWidth_ && y < pixelHeight_;
    int row = inside ? RowAt(x / scale_, y / scale_) : -1;
    switch (type) {
    case SDL_MOUSEMOTION:
      // Only real movement counts: SDL also reports motion when the pointer stands still, and
      // that must not undo a highlight made with the keys.
      if (gx == lastX_ && gy == lastY_) return;
      lastX_ = gx;
      lastY_ = gy;
      if (inside) armed_ = true;
      SetHot(row);
      return;
    case SDL_MOUSEBUTTONDOWN:
      if (!inside) { // a press anywhere else dismisses the menu and is used up
        closedByPress_ = true;
        return Close(-1);
      }
      armed_ = true;
      SetHot(row);
      return;
    case SDL_MOUSEBUTTONUP:
      // The release of the press that opened the menu chooses nothing unless the pointer was
      // moved onto an item first.
      if (armed_ && inside) Choose(row);
      return;
    }
  }

  void Handle(const SDL_Event& raw) {
    if (platform_.KeyConsumed(raw)) return; // a screen reader's key
    switch (raw.type) {
    case SDL_KEYDOWN:
      // The owner keeps the focus, so keys come with its window id; all are the menu's.
      HandleKey(raw.key);
      return;
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
      return;
    case SDL_MOUSEMOTION:
      HandleMouse(raw.type);
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      HandleMouse(raw.type);
      return;
    case SDL_MOUSEWHEEL:
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
      return;
    case SDL_WINDOWEVENT:
      if (raw.window.windowID == id_) {
        if (raw.window.event == SDL_WINDOWEVENT_EXPOSED) dirty_ = true;
        return;
      }
      break;
    default:
      break;
    }
    // Everything else belongs to the program's windows: kept for after the menu, except input,
    // which the modal menu swallows.
    Event event;
    if (!platform_.Translate(raw, event)) return;
    switch (event.type) {
    case Event::Type::KeyDown:
    case Event::Type::KeyUp:
    case Event::Type::Text:
    case Event::Type::MouseDown:
    case Event::Type::MouseMove:
    case Event::Type::MouseUp:
    case Event::Type::MouseLeave:
    case Event::Type::TouchDown:
    case Event::Type::TouchMove:
    case Event::Type::TouchUp:
      return;
    case Event::Type::CloseRequest:
    case Event::Type::SessionEnd:
      platform_.Defer(std::move(event));
      Close(-1);
      return;
    case Event::Type::Deactivated:
      // The user turned to another window (with a window manager, a press elsewhere does
      // this): the menu goes as for a press outside it.
      if (event.window == &owner_) Close(-1);
      platform_.Defer(std::move(event));
      return;
    default:
      platform_.Defer(std::move(event));
      return;
    }
  }

  void Paint() {
    dirty_ = false;
    cairo::PaintSurface(buffer_, scale_, {0, 0, pixelWidth_, pixelHeight_},
                        [this](Canvas& canvas, const TRectF&) { Draw(canvas); });
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    int w = std::min(surface->w, pixelWidth_), h = std::min(surface->h, pixelHeight_);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    cairo_surface_flush(buffer_);
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, cairo_image_surface_get_data(buffer_),
                      cairo_image_surface_get_stride(buffer_), surface->format->format,
                      surface->pixels, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window_);
  }

  void Draw(Canvas& canvas) {
    canvas.Clear(kBackground);
    // A frame of whole device pixels, crisp at any scale.
    float line = std::max(1.0f, std::round(scale_)) / scale_;
    canvas.StrokeRect({line / 2, line / 2, width_ - line / 2, height_ - line / 2}, kFrame, line, 1);
    for (size_t i = 0; i < rows_.size(); ++i) {
      Row& row = rows_[i];
      if (row.separator) {
        float mid = std::floor((row.top + row.bottom) / 2);
        canvas.FillRect({kBorder + 2, mid, width_ - kBorder - 2, mid + 1}, kSeparator, 1);
        continue;
      }
      if (static_cast<int>(i) == hot_) {
        TRectF r{kBorder + 2, row.top, width_ - kBorder - 2, row.bottom};
        canvas.FillRect(r, kHighlight, 1);
        canvas.StrokeRect(canvas.AlignToPixel(r.Inflate(-0.5f, -0.5f)), kHighlightFrame, 1, 1);
      }
      float textTop = row.top + (row.bottom - row.top - row.layout.Height()) / 2;
      canvas.DrawText(row.layout, {kTextLeft, textTop}, row.enabled ? kText : kDisabledText, 1);
    }
  }

  SdlPlatform& platform_;
  SdlWindow& owner_;
  MenuNode node_{*this};
  std::deque<Row> rows_; // a deque: a text layout cannot move
  float scale_;
  float itemHeight_ = kMinItemHeight;
  float width_ = kMinWidth, height_ = 0;
  SDL_Window* window_ = nullptr;
  uint32_t id_ = 0;
  cairo_surface_t* buffer_ = nullptr;
  int pixelWidth_ = 0, pixelHeight_ = 0;
  int hot_ = -1;
  int lastX_ = 0, lastY_ = 0; // the pointer's last known place, root pixels
  bool armed_ = false;
  bool dirty_ = true;
  bool done_ = false;
  bool closedByPress_ = false;
  int result_ = -1;
};

AccessibleRole MenuItemNode::Role() const {
  return menu_.IsSeparator(index_) ? AccessibleRole::Separator : AccessibleRole::MenuItem;
}

std::string MenuItemNode::Name() const {
  return menu_.IsSeparator(index_) ? std::string() : menu_.Caption(index_);
}

uint32_t MenuItemNode::States() const {
  uint32_t s = asVisible | asShowing;
  if (menu_.IsSeparator(index_)) return s;
  s |= asSelectable;
  if (menu_.IsEnabled(index_)) s |= asEnabled | asFocusable;
  if (menu_.IsHot(index_)) s |= asSelected | asFocused;
  return s;
}

TRectF MenuItemNode::ScreenBounds() const {
  return menu_.Bounds(index_);
}

AccessibleNode* MenuItemNode::Parent() const {
  return menu_.Node();
}

Window* MenuItemNode::HostWindow() const {
  return menu_.Owner();
}

int MenuItemNode::ActionCount() const {
  return menu_.IsSeparator(index_) ? 0 : 1;
}

bool MenuItemNode::DoAction(int index) {
  return index == 0 && menu_.Click(index_);
}

TRectF MenuNode::ScreenBounds() const {
  return menu_.Bounds(-1);
}

int MenuNode::ChildCount() const {
  return menu_.ItemCount();
}

AccessibleNode* MenuNode::Child(int index) const {
  return menu_.ItemNode(index);
}

Window* MenuNode::HostWindow() const {
  return menu_.Owner();
}

} // namespace

int SdlPlatform::TrackPopupMenu(Window& owner, TPointF pos, const std::vector<MenuItem>& items) {
  auto* sdlOwner = dynamic_cast<SdlWindow*>(&owner);
  if (!sdlOwner || items.empty()) return -1;
  // The menu's keys choose its items: nothing composes while it is open (the field ended its
  // composition before), and text input comes back for the owner afterwards. What the input
  // method still reports for the owner meanwhile is kept for it, not swallowed.
  const bool textInput = SDL_IsTextInputActive() == SDL_TRUE;
  if (textInput) SDL_StopTextInput();
  PopupMenu menu(*this, *sdlOwner, pos, items);
  int result = menu.Run();
  if (textInput) {
    UpdateTextInput();
    if (sdlOwner->WantsTextInput()) sdlOwner->SetTextInputEnabled(true);
  }
  // Events kept during the menu come first; the owner's picture is refreshed where the menu was.
  sdlOwner->InvalidateAll();
  return result;
}

} // namespace tvx::platform::sdl
