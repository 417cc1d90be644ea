#include "SdlPlatform.h"

#include "platform/cairo/CairoCanvas.h"
#include "rtl/Exceptions.h"
#include "rtl/Utf.h"

#include <algorithm>
#include <cmath>

namespace tvx::platform::sdl {

namespace {

// Window sizes are kept within what X11 and Cairo handle; positions within a range that no
// desktop reaches but that keeps the arithmetic in int.
constexpr int kMaxSide = 16384;
constexpr double kMaxPosition = 1e6;
constexpr int kMaxIconSide = 1024;
// Updates of up to this many pixels are sent without SDL (see XPixelWriter).
constexpr int kDirectPutPixels = 64 * 64;

int DeviceSize(float logical, float scale) {
  double v = std::ceil(static_cast<double>(logical) * scale - 1e-4);
  if (!(v >= 1)) return 1; // also NaN
  return static_cast<int>(std::min(v, static_cast<double>(kMaxSide)));
}

int DevicePosition(float logical, float scale) {
  double v = std::round(static_cast<double>(logical) * scale);
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(v, -kMaxPosition, kMaxPosition));
}

} // namespace

SdlWindow::SdlWindow(SdlPlatform* platform, float scale) : platform_(platform), scale_(scale) {
  deviceWidth_ = DeviceSize(logicalSize_.Width, scale_);
  deviceHeight_ = DeviceSize(logicalSize_.Height, scale_);
  window_ = SDL_CreateWindow("", 0, 0, deviceWidth_, deviceHeight_,
                             SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (!window_) throw EOutOfResources(Format("Cannot create a window: %s", {SDL_GetError()}));
  id_ = SDL_GetWindowID(window_);
  InvalidateAll();
}

SdlWindow::~SdlWindow() {
  textInput_ = false;
  if (platform_) platform_->Forget(this);
  writer_.Release();
  if (target_) cairo_surface_destroy(target_);
  if (window_) SDL_DestroyWindow(window_);
  if (buffer_) cairo_surface_destroy(buffer_);
}

void SdlWindow::ResizeBuffer(int width, int height) {
  // The picture is drawn straight into SDL's window surface, which SDL makes anew at the new
  // size; a buffer of our own (a surface of another layout) is made anew when next painted.
  if (buffer_) {
    cairo_surface_destroy(buffer_);
    buffer_ = nullptr;
  }
  deviceWidth_ = width;
  deviceHeight_ = height;
  InvalidateAll();
}

cairo_surface_t* SdlWindow::DirectTarget(SDL_Surface* surface) {
  // Cairo's RGB24 is SDL's RGB888: 32 bits a pixel, the top byte unused, in native order.
  if (surface->format->format != SDL_PIXELFORMAT_RGB888 || SDL_MUSTLOCK(surface) ||
      !surface->pixels || surface->pitch % 4 != 0 || surface->w <= 0 || surface->h <= 0)
    return nullptr;
  if (target_ && targetPixels_ == surface->pixels && targetWidth_ == surface->w &&
      targetHeight_ == surface->h && targetPitch_ == surface->pitch)
    return target_;
  if (target_) cairo_surface_destroy(target_);
  target_ = cairo_image_surface_create_for_data(static_cast<unsigned char*>(surface->pixels),
                                                CAIRO_FORMAT_RGB24, surface->w, surface->h,
                                                surface->pitch);
  if (cairo_surface_status(target_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(target_);
    target_ = nullptr;
    return nullptr;
  }
  targetPixels_ = surface->pixels;
  targetWidth_ = surface->w;
  targetHeight_ = surface->h;
  targetPitch_ = surface->pitch;
  return target_;
}

void SdlWindow::SetFrame(const WindowFrame& frame) {
  // SDL's calls first (each writes hints of its own), then the whole frame for the window
  // manager.
  SDL_SetWindowBordered(window_, frame.HasCaption() ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(window_, frame.Resizable() ? SDL_TRUE : SDL_FALSE);
  SetFrameHints(window_, frame);
}

void SdlWindow::SetCaption(const std::string& utf8) {
  SDL_SetWindowTitle(window_, SanitizeUtf8(utf8).c_str());
}

void SdlWindow::SetBounds(TPointF outerTopLeft, TSizeF clientSize) {
  int w = DeviceSize(clientSize.Width, scale_);
  int h = DeviceSize(clientSize.Height, scale_);
  logicalSize_ = clientSize;
  if (w != deviceWidth_ || h != deviceHeight_) {
    SDL_SetWindowSize(window_, w, h);
    ResizeBuffer(w, h);
  }
  // SDL places the client area; the frame (when a window manager has told its size) lies
  // above and left of it. The outer corner goes where it is asked, on screen or not.
  int top = 0, left = 0;
  if (SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr) != 0) top = left = 0;
  logicalPos_ = outerTopLeft;
  deviceX_ = DevicePosition(outerTopLeft.X, scale_);
  deviceY_ = DevicePosition(outerTopLeft.Y, scale_);
  // SDL's move waits for the server to report the new place (several round trips). A window
  // not yet shown is where it was last put (no window manager moves an unmapped window), so
  // putting it there again is left out: a form's start places it more than once.
  if (!IsVisible()) {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    if (x == deviceX_ + left && y == deviceY_ + top) return;
  }
  SDL_SetWindowPosition(window_, deviceX_ + left, deviceY_ + top);
}

TSizeF SdlWindow::OuterSizeFor(TSizeF clientSize) const {
  // The frame a window manager has drawn around the window (none without one).
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) return clientSize;
  return {clientSize.Width + (left + right) / scale_, clientSize.Height + (top + bottom) / scale_};
}

TPointF SdlWindow::OuterTopLeft() const {
  int x = 0, y = 0, top = 0, left = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  if (SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr) != 0) top = left = 0;
  x -= left;
  y -= top;
  // Where the window still is where it was put, answer the logical position that put it there
  // (device rounding would otherwise show through at fractional scales).
  if (x == deviceX_ && y == deviceY_) return logicalPos_;
  return {x / scale_, y / scale_};
}

TPointF SdlWindow::ClientToScreen(TPointF p) const {
  // SDL places a window by its client area, in device pixels.
  int x = 0, y = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  return {static_cast<float>(x) + p.X * scale_, static_cast<float>(y) + p.Y * scale_};
}

void SdlWindow::Show() {
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  // Without a window manager nobody else gives the new window the keyboard.
  SDL_SetWindowInputFocus(window_);
  InvalidateAll();
}

void SdlWindow::SetTextInputEnabled(bool on) {
  textInput_ = on;
  if (platform_) platform_->UpdateTextInput();
  if (on && textInputRect_) SetTextInputRect(*textInputRect_);
}

void SdlWindow::SetTextInputRect(const TRectF& caret) {
  textInputRect_ = caret;
  if (!textInput_) return;
  // SDL adds the window's place on the screen itself (and again whenever the window moves);
  // the input method puts its candidate list below the rectangle.
  auto px = [this](float v) { return DevicePosition(v, scale_); };
  SDL_Rect r{px(caret.Left), px(caret.Top), std::max(1, px(caret.Right) - px(caret.Left)),
             std::max(1, px(caret.Bottom) - px(caret.Top))};
  SDL_SetTextInputRect(&r);
  if (platform_) platform_->InputMethodCaret(this);
}

void SdlWindow::EndComposition() {
  if (textInput_) ResetInputMethod();
}

void SdlWindow::ResetInputMethod() {
  // SDL offers no reset of its own: stopping text input resets the input method's context
  // (its composition is dropped, not committed), and starting it again carries on.
  if (platform_) platform_->InputMethodReset();
  if (!SDL_IsTextInputActive()) return;
  SDL_StopTextInput();
  SDL_StartTextInput();
  if (textInput_ && textInputRect_) SetTextInputRect(*textInputRect_);
}

void SdlWindow::Hide() {
  SDL_HideWindow(window_);
}

bool SdlWindow::IsVisible() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0;
}

void SdlWindow::SetWindowState(WindowState state) {
  switch (state) {
  case WindowState::Normal:
    SDL_RestoreWindow(window_);
    break;
  case WindowState::Minimized:
    SDL_MinimizeWindow(window_);
    break;
  case WindowState::Maximized:
    SDL_MaximizeWindow(window_);
    break;
  }
}

WindowState SdlWindow::GetWindowState() const {
  uint32_t flags = SDL_GetWindowFlags(window_);
  if (flags & SDL_WINDOW_MINIMIZED) return WindowState::Minimized;
  if (flags & SDL_WINDOW_MAXIMIZED) return WindowState::Maximized;
  return WindowState::Normal;
}

void SdlWindow::Activate() {
  SDL_RaiseWindow(window_);
  SDL_SetWindowInputFocus(window_);
}

bool SdlWindow::IsActive() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void SdlWindow::Invalidate(const TRectF& rect) {
  TRectI r = cairo::DeviceRect(rect, scale_, deviceWidth_, deviceHeight_);
  if (r.Width() <= 0 || r.Height() <= 0) return;
  if (dirty_.Width() <= 0 || dirty_.Height() <= 0)
    dirty_ = r;
  else
    dirty_ = {std::min(dirty_.Left, r.Left), std::min(dirty_.Top, r.Top),
              std::max(dirty_.Right, r.Right), std::max(dirty_.Bottom, r.Bottom)};
}

void SdlWindow::InvalidateAll() {
  dirty_ = {0, 0, deviceWidth_, deviceHeight_};
}

void SdlWindow::SetCursor(Cursor cursor) {
  cursor_ = cursor;
  if (SDL_GetMouseFocus() == window_) ApplyCursor();
}

void SdlWindow::ApplyCursor() {
  if (platform_)
    if (SDL_Cursor* c = platform_->SystemCursor(cursor_)) SDL_SetCursor(c);
}

void SdlWindow::SetIconImage(std::span<const uint8_t> png) {
  if (platform_ && !platform_->Presented()) {
    pendingIcon_ = png;
    return;
  }
  pendingIcon_ = {};
  if (platform_)
    if (auto image = platform_->DecodeImage(png)) SetIcon(*image);
}

void SdlWindow::AfterFirstFrame() {
  if (!pendingIcon_.empty()) SetIconImage(pendingIcon_);
  if (SDL_GetMouseFocus() == window_) ApplyCursor();
}

void SdlWindow::SetIcon(const Bitmap& icon) {
  pendingIcon_ = {}; // a later icon replaces one still waiting
  if (icon.IsEmpty() || icon.Width > kMaxIconSide || icon.Height > kMaxIconSide ||
      icon.Pixels.size() != static_cast<size_t>(icon.Width) * icon.Height)
    return;
  // SDL takes straight (not premultiplied) alpha.
  std::vector<uint32_t> straight(icon.Pixels.size());
  for (size_t i = 0; i < straight.size(); ++i) {
    uint32_t p = icon.Pixels[i];
    uint32_t a = p >> 24;
    if (a == 0 || a == 255) {
      straight[i] = a == 0 ? 0 : p;
      continue;
    }
    auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    straight[i] =
        (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      straight.data(), icon.Width, icon.Height, 32, icon.Width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return;
  SDL_SetWindowIcon(window_, surface);
  SDL_FreeSurface(surface);
}

bool SdlWindow::NeedsPaint() const {
  return dirty_.Width() > 0 && dirty_.Height() > 0 &&
         (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN);
}

bool SdlWindow::Paint() {
  if (!NeedsPaint()) return false;
  TRectI dirty = dirty_;
  // Cleared before painting: a handler that fails is not called again and again by itself.
  dirty_ = {};
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return true;
  // Drawn where SDL shows it from: the window needs no picture of its own beside SDL's. (SDL's
  // update has the server done reading the surface before it returns, so the next paint
  // never draws into what is still being shown.)
  if (cairo_surface_t* target = DirectTarget(surface)) {
    // The surface may still have the old size when a resize is under way.
    TRectI r{dirty.Left, dirty.Top, std::min({dirty.Right, surface->w, deviceWidth_}),
             std::min({dirty.Bottom, surface->h, deviceHeight_})};
    cairo::PaintSurface(target, scale_, r, OnPaint);
    Present(surface, r, true);
    return true;
  }
  if (!buffer_)
    buffer_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, deviceWidth_, deviceHeight_);
  cairo::PaintSurface(buffer_, scale_, dirty, OnPaint);
  Present(surface, dirty, false);
  return true;
}

void SdlWindow::Present(SDL_Surface* surface, const TRectI& rect, bool direct) {
  // The surface may still have the old size when a resize is under way.
  int right = std::min({rect.Right, surface->w, deviceWidth_});
  int bottom = std::min({rect.Bottom, surface->h, deviceHeight_});
  if (right <= rect.Left || bottom <= rect.Top) return;
  int w = right - rect.Left, h = bottom - rect.Top;
  if (!direct && !Convert(surface, rect.Left, rect.Top, w, h)) return;
  // A few pixels (the caret's blink, a typed character's cell) go straight to the server;
  // larger updates take SDL's way (shared memory where the server offers it).
  if (w * h <= kDirectPutPixels && writer_.Put(window_, surface, rect.Left, rect.Top, w, h)) return;
  SDL_Rect r{rect.Left, rect.Top, w, h};
  SDL_UpdateWindowSurfaceRects(window_, &r, 1);
}

bool SdlWindow::Convert(SDL_Surface* surface, int x, int y, int w, int h) {
  // buffer_ is the window's device size; the caller keeps the rectangle within it.
  if (cairo_image_surface_get_width(buffer_) < x + w ||
      cairo_image_surface_get_height(buffer_) < y + h)
    return false;
  cairo_surface_flush(buffer_);
  const unsigned char* src = cairo_image_surface_get_data(buffer_);
  int srcPitch = cairo_image_surface_get_stride(buffer_);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  auto* dst = static_cast<unsigned char*>(surface->pixels);
  int bpp = surface->format->BytesPerPixel;
  SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888,
                    src + static_cast<size_t>(y) * srcPitch + static_cast<size_t>(x) * 4, srcPitch,
                    surface->format->format,
                    dst + static_cast<size_t>(y) * surface->pitch + static_cast<size_t>(x) * bpp,
                    surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  return true;
}

void SdlWindow::SetScale(float scale) {
  if (!(scale > 0) || scale == scale_) return;
  int x = 0, y = 0, top = 0, left = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  if (SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr) != 0) top = left = 0;
  scale_ = scale;
  int w = DeviceSize(logicalSize_.Width, scale_);
  int h = DeviceSize(logicalSize_.Height, scale_);
  if (w != deviceWidth_ || h != deviceHeight_) {
    SDL_SetWindowSize(window_, w, h);
    ResizeBuffer(w, h);
  }
  // The outer corner stays on the same device pixel; its logical place follows the scale.
  deviceX_ = x - left;
  deviceY_ = y - top;
  logicalPos_ = {deviceX_ / scale_, deviceY_ / scale_};
  SDL_SetWindowPosition(window_, x, y);
  // Nothing painted at the old scale is shown again: the whole window is painted anew first.
  InvalidateAll();
}

void SdlWindow::SizeChanged(int width, int height) {
  width = std::clamp(width, 1, kMaxSide);
  height = std::clamp(height, 1, kMaxSide);
  if (width != DeviceSize(logicalSize_.Width, scale_)) logicalSize_.Width = width / scale_;
  if (height != DeviceSize(logicalSize_.Height, scale_)) logicalSize_.Height = height / scale_;
  if (width != deviceWidth_ || height != deviceHeight_) ResizeBuffer(width, height);
  InvalidateAll();
}

} // namespace tvx::platform::sdl
