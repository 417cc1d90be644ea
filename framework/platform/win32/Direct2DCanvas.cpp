/*
 * Paints the framework's canvas calls into a window through Direct2D. RenderTarget::Draw opens a
 * frame, lends a short-lived D2DCanvas to the painter and ends the frame once that canvas has
 * undone its clips. The canvas sums translations and counts clips itself, so saved states can be
 * restored and the push and pop calls balance before EndDraw. One brush is shared and recoloured
 * before each use, while device bitmaps come from a cache that uses the frame number to decide
 * when pixels need hashing again.
 */
#include "Direct2DCanvas.h"

#include "DWriteText.h"

#include <algorithm>
#include <cmath>

namespace tvx::platform::win32 {

namespace {

// NaN is tested first because std::clamp would pass it through: both of its comparisons are false.
// Infinities end at 0 or 1.
float Clamp01(float v) {
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

bool IsFinite(const TRectF& r) {
  return std::isfinite(r.Left) && std::isfinite(r.Top) && std::isfinite(r.Right) &&
         std::isfinite(r.Bottom);
}

D2D1_RECT_F ToD2D(const TRectF& r) {
  return D2D1::RectF(r.Left, r.Top, r.Right, r.Bottom);
}

uint64_t HashPixels(const Bitmap& b) {
  // The size goes into the seed, so the same sixteen pixels laid out as 2×8 and as 4×4 start from
  // different values.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(b.Width) << 32) ^
               static_cast<uint64_t>(b.Height);
  for (uint32_t p : b.Pixels) {
    h ^= p;
    h *= 0x100000001B3ull;
    // Multiplication carries changes only towards the high bits; the shift brings them back down
    // to the low ones.
    h ^= h >> 29;
  }
  return h;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// BitmapCache

ID2D1Bitmap* BitmapCache::Get(ID2D1RenderTarget* rt, const Bitmap& bitmap, uint64_t frame) {
  // Source and Data are only compared, never dereferenced, so an entry may outlive the bitmap it
  // was made from.
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.Source == &bitmap && e.Data == bitmap.Pixels.data() && e.Width == bitmap.Width &&
           e.Height == bitmap.Height;
  });
  if (it != entries_.end()) {
    // The first use in a frame hashes the pixels and later uses in that frame trust the result, so
    // a bitmap drawn fifty times is hashed once.
    if (it->CheckedFrame != frame) {
      uint64_t hash = HashPixels(bitmap);
      if (hash != it->Hash) {
        entries_.erase(it);
        it = entries_.end();
      } else {
        it->CheckedFrame = frame;
      }
    }
    if (it != entries_.end()) {
      // Splicing relinks the node without copying it. The returned pointer is borrowed from the
      // entry and carries no reference for the caller.
      entries_.splice(entries_.begin(), entries_, it);
      return entries_.front().Device.Get();
    }
  }
  // Direct2D's bitmaps are premultiplied BGRA in memory order, as ours are. At 96 DPI a source
  // rectangle in device-independent pixels is a rectangle in bitmap pixels.
  D2D1_BITMAP_PROPERTIES props = D2D1::BitmapProperties(
      D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96.0f, 96.0f);
  ComPtr<ID2D1Bitmap> device;
  // The pitch is in bytes, four to a pixel: a bitmap 100 pixels wide has rows of 400. On failure
  // nothing is stored, so the next draw tries again.
  if (FAILED(rt->CreateBitmap(D2D1::SizeU(bitmap.Width, bitmap.Height), bitmap.Pixels.data(),
                              static_cast<UINT32>(bitmap.Width) * 4, &props, &device)))
    return nullptr;
  Entry e;
  e.Source = &bitmap;
  e.Data = bitmap.Pixels.data();
  e.Width = bitmap.Width;
  e.Height = bitmap.Height;
  e.Hash = HashPixels(bitmap);
  e.CheckedFrame = frame;
  e.Device = device;
  entries_.push_front(std::move(e));
  // The new entry is at the front, so the one dropped is the least recently used, and the device
  // bitmap returned below stays held by the list.
  if (entries_.size() > kCapacity) entries_.pop_back();
  return device.Get();
}

// ---------------------------------------------------------------------------------------------
// D2DCanvas

D2DCanvas::D2DCanvas(ID2D1RenderTarget* rt, ID2D1SolidColorBrush* brush, BitmapCache& cache,
                     uint64_t frame, float scale)
    : rt_(rt), brush_(brush), cache_(cache), frame_(frame), scale_(scale) {
  ApplyTransform();
}

// Draw ends the canvas's scope before EndDraw, because Direct2D reports an error for a frame whose
// clips are not all popped.
D2DCanvas::~D2DCanvas() {
  Unwind();
}

void D2DCanvas::Unwind() {
  while (clips_ > 0) {
    rt_->PopAxisAlignedClip();
    --clips_;
  }
  saved_.clear();
  tx_ = ty_ = 0;
  ApplyTransform();
}

void D2DCanvas::ApplyTransform() {
  // SetTransform replaces the old matrix, so the whole summed translation is passed, not the last
  // step. The window's scale is not in it, as the target's DPI applies that.
  rt_->SetTransform(D2D1::Matrix3x2F::Translation(tx_, ty_));
}

void D2DCanvas::Save() {
  // Only the clip depth is kept, not the rectangles. Saved at depth 1 with two clips pushed
  // afterwards, Restore pops from 3 back to 1.
  saved_.push_back({tx_, ty_, clips_});
}

void D2DCanvas::Restore() {
  // A Restore without a Save does nothing, so a painter cannot pop the dirty-area clip that Draw
  // pushed before calling it.
  if (saved_.empty()) return;
  State s = saved_.back();
  saved_.pop_back();
  while (clips_ > s.Clips) {
    rt_->PopAxisAlignedClip();
    --clips_;
  }
  tx_ = s.Tx;
  ty_ = s.Ty;
  ApplyTransform();
}

void D2DCanvas::Translate(float dx, float dy) {
  // A NaN added to the sum would stay in every later translation until a Restore, so the step is
  // dropped.
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  tx_ += dx;
  ty_ += dy;
  ApplyTransform();
}

void D2DCanvas::IntersectClip(const TRectF& rect) {
  // The clip is taken through the transform in force now and stays until the matching Restore.
  TRectF r = (rect.IsEmpty() || !IsFinite(rect)) ? TRectF{} : rect;
  // An empty or non-finite rectangle still pushes a clip, one of no area, so what follows is
  // hidden rather than drawn unclipped. Direct2D intersects the new clip with those already
  // pushed.
  rt_->PushAxisAlignedClip(ToD2D(r), D2D1_ANTIALIAS_MODE_ALIASED);
  ++clips_;
}

void D2DCanvas::SetBrush(TAlphaColor color, float opacity) {
  // Colours are 0xAARRGGBB, and the brush's opacity multiplies the alpha: 0x80FF0000 at opacity
  // 0.5 paints red at about a quarter strength.
  brush_->SetColor(D2D1::ColorF(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                                (color & 0xFF) / 255.0f, ((color >> 24) & 0xFF) / 255.0f));
  brush_->SetOpacity(Clamp01(opacity));
}

void D2DCanvas::Clear(TAlphaColor color) {
  // Clear ignores the transform and keeps to the clip, as painting the whole surface would.
  rt_->Clear(D2D1::ColorF(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                          (color & 0xFF) / 255.0f, ((color >> 24) & 0xFF) / 255.0f));
}

void D2DCanvas::FillRect(const TRectF& rect, TAlphaColor color, float opacity) {
  if (rect.IsEmpty() || !IsFinite(rect)) return;
  SetBrush(color, opacity);
  rt_->FillRectangle(ToD2D(rect), brush_);
}

void D2DCanvas::StrokeRect(const TRectF& rect, TAlphaColor color, float thickness, float opacity) {
  // Written as a negated comparison so that a NaN thickness is refused too. A rectangle of zero
  // width or height passes and is stroked as a line.
  if (!(thickness > 0) || !std::isfinite(thickness) || !IsFinite(rect) || rect.Width() < 0 ||
      rect.Height() < 0)
    return;
  SetBrush(color, opacity);
  rt_->DrawRectangle(ToD2D(rect), brush_, thickness);
}

// Lines and curves need an open figure, so those before the first Move, or between a Close and the
// next Move, are skipped. One non-finite coordinate rejects the whole path.
ComPtr<ID2D1PathGeometry> D2DCanvas::MakeGeometry(const Path& path, bool forFill) {
  bool any = false;
  for (const PathStep& s : path)
    for (const TPointF& p : s.P)
      if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return nullptr;
  ComPtr<ID2D1Factory> factory;
  rt_->GetFactory(&factory);
  ComPtr<ID2D1PathGeometry> geometry;
  ComPtr<ID2D1GeometrySink> sink;
  if (!factory || FAILED(factory->CreatePathGeometry(&geometry)) || FAILED(geometry->Open(&sink)))
    return nullptr;
  // Direct2D accepts the fill mode only before the first figure begins.
  sink->SetFillMode(D2D1_FILL_MODE_WINDING);
  bool inFigure = false;
  // Does nothing when no figure is open, so a Move right after a Close, or a path ending in Close,
  // does not end a figure twice.
  auto end = [&](D2D1_FIGURE_END how) {
    if (inFigure) sink->EndFigure(how);
    inFigure = false;
  };
  for (const PathStep& s : path) {
    switch (s.Op) {
    case PathStep::Kind::Move:
      end(D2D1_FIGURE_END_OPEN);
      sink->BeginFigure(D2D1::Point2F(s.P[0].X, s.P[0].Y),
                        forFill ? D2D1_FIGURE_BEGIN_FILLED : D2D1_FIGURE_BEGIN_HOLLOW);
      inFigure = true;
      break;
    case PathStep::Kind::Line:
      if (!inFigure) break;
      sink->AddLine(D2D1::Point2F(s.P[0].X, s.P[0].Y));
      any = true;
      break;
    case PathStep::Kind::Curve:
      if (!inFigure) break;
      {
        const D2D1_BEZIER_SEGMENT bezier = D2D1::BezierSegment(D2D1::Point2F(s.P[0].X, s.P[0].Y),
                                                               D2D1::Point2F(s.P[1].X, s.P[1].Y),
                                                               D2D1::Point2F(s.P[2].X, s.P[2].Y));
        sink->AddBezier(&bezier);
      }
      any = true;
      break;
    case PathStep::Kind::Close:
      end(D2D1_FIGURE_END_CLOSED);
      break;
    }
  }
  end(D2D1_FIGURE_END_OPEN);
  // The sink's add calls return nothing; their errors surface in Close. It stands first so the
  // sink is closed even when nothing was added.
  if (FAILED(sink->Close()) || !any) return nullptr;
  return geometry;
}

void D2DCanvas::FillPath(const Path& path, TAlphaColor color, float opacity) {
  ComPtr<ID2D1PathGeometry> geometry = MakeGeometry(path, true);
  if (!geometry) return;
  SetBrush(color, opacity);
  rt_->FillGeometry(geometry.Get(), brush_);
}

void D2DCanvas::StrokePath(const Path& path, TAlphaColor color, float thickness, float opacity) {
  if (!(thickness > 0) || !std::isfinite(thickness)) return;
  ComPtr<ID2D1PathGeometry> geometry = MakeGeometry(path, false);
  if (!geometry) return;
  // Mitred joins and square ends, as the Cairo canvas draws them.
  ComPtr<ID2D1Factory> factory;
  rt_->GetFactory(&factory);
  ComPtr<ID2D1StrokeStyle> style;
  if (factory) {
    const D2D1_STROKE_STYLE_PROPERTIES props = D2D1::StrokeStyleProperties(
        D2D1_CAP_STYLE_SQUARE, D2D1_CAP_STYLE_SQUARE, D2D1_CAP_STYLE_SQUARE, D2D1_LINE_JOIN_MITER);
    // If this fails the style stays null, and Direct2D then strokes with its default style.
    factory->CreateStrokeStyle(&props, nullptr, 0, &style);
  }
  SetBrush(color, opacity);
  rt_->DrawGeometry(geometry.Get(), brush_, thickness, style.Get());
}

void D2DCanvas::DrawBitmap(const Bitmap& bitmap, const TRectF& src, const TRectF& dst,
                           float opacity, bool smooth) {
  if (bitmap.IsEmpty() || src.IsEmpty() || dst.IsEmpty() || !IsFinite(src) || !IsFinite(dst))
    return;
  // The upload reads Width × Height pixels from the buffer, so a shorter one would be read past
  // its end.
  if (bitmap.Pixels.size() != static_cast<size_t>(bitmap.Width) * bitmap.Height) return;
  // Only the part of the source inside the bitmap is drawn, into the matching part of dst.
  TRectF bounds{0, 0, static_cast<float>(bitmap.Width), static_cast<float>(bitmap.Height)};
  TRectF s = src.Intersect(bounds);
  if (s.IsEmpty()) return;
  // The factors come from the whole source, not the clipped one. A source 20 wide over a bitmap 10
  // wide, drawn into 0..100, gives kx 5 and fills 0..50.
  float kx = dst.Width() / src.Width(), ky = dst.Height() / src.Height();
  TRectF d{dst.Left + (s.Left - src.Left) * kx, dst.Top + (s.Top - src.Top) * ky,
           dst.Left + (s.Right - src.Left) * kx, dst.Top + (s.Bottom - src.Top) * ky};
  ID2D1Bitmap* device = cache_.Get(rt_, bitmap, frame_);
  if (!device) return;
  rt_->DrawBitmap(device, ToD2D(d), Clamp01(opacity),
                  smooth ? D2D1_BITMAP_INTERPOLATION_MODE_LINEAR
                         : D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR,
                  ToD2D(s));
}

void D2DCanvas::DrawText(TextLayout& layout, TPointF origin, TAlphaColor color, float opacity) {
  // A layout that is not DirectWrite's has nothing Direct2D can draw and is skipped.
  auto* dw = dynamic_cast<DWriteTextLayout*>(&layout);
  if (!dw || !std::isfinite(origin.X) || !std::isfinite(origin.Y)) return;
  IDWriteTextLayout* l = dw->Layout();
  if (!l) return;
  SetBrush(color, opacity);
  rt_->DrawTextLayout(D2D1::Point2F(origin.X, origin.Y), l, brush_, D2D1_DRAW_TEXT_OPTIONS_NONE);
}

TRectF D2DCanvas::AlignToPixel(const TRectF& rect) const {
  // Rounding happens in window pixels, so the translation is added first and removed afterwards.
  // At scale 1.5 with a translation of 0.5, an edge at 1 lies at pixel 2.25, snaps to 2 and comes
  // back as about 0.833.
  auto snap = [&](float v, float t) { return std::round((v + t) * scale_) / scale_ - t; };
  return {snap(rect.Left, tx_), snap(rect.Top, ty_), snap(rect.Right, tx_), snap(rect.Bottom, ty_)};
}

// ---------------------------------------------------------------------------------------------
// RenderTarget

std::unique_ptr<RenderTarget> RenderTarget::Create(ID2D1Factory* factory, HWND hwnd, SIZE pixels,
                                                   float scale) {
  if (!factory) return nullptr;
  auto t = std::make_unique<RenderTarget>();
  t->scale_ = scale;
  D2D1_RENDER_TARGET_PROPERTIES props = D2D1::RenderTargetProperties(
      D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(), 96.0f * scale, 96.0f * scale);
  // Each side is at least one pixel, since a minimised window can have an empty client area.
  D2D1_HWND_RENDER_TARGET_PROPERTIES hwndProps = D2D1::HwndRenderTargetProperties(
      hwnd, D2D1::SizeU(std::max<LONG>(pixels.cx, 1), std::max<LONG>(pixels.cy, 1)),
      D2D1_PRESENT_OPTIONS_IMMEDIATELY);
  if (FAILED(factory->CreateHwndRenderTarget(&props, &hwndProps, &t->rt_))) return nullptr;
  // The brush belongs to this target, so it is made with it; a target without one is not handed
  // out.
  if (FAILED(t->rt_->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 1), &t->brush_))) return nullptr;
  return t;
}

void RenderTarget::Resize(SIZE pixels) {
  rt_->Resize(D2D1::SizeU(std::max<LONG>(pixels.cx, 1), std::max<LONG>(pixels.cy, 1)));
}

void RenderTarget::SetScale(float scale) {
  scale_ = scale;
  // The DPI and scale_ change together: AlignToPixel rounds with the one while Direct2D draws with
  // the other.
  rt_->SetDpi(96.0f * scale, 96.0f * scale);
}

bool RenderTarget::Draw(const TRectF& dirty,
                        const std::function<void(Canvas&, const TRectF&)>& paint) {
  // A new number makes the cache hash each bitmap again at its first use in this frame.
  ++frame_;
  rt_->BeginDraw();
  std::exception_ptr failure;
  {
    D2DCanvas canvas(rt_.Get(), brush_.Get(), cache_, frame_, scale_);
    // Clipped before the painter can translate, so the dirty area is taken in the window's own
    // coordinates.
    canvas.IntersectClip(dirty);
    try {
      if (paint)
        paint(canvas, dirty);
      else
        canvas.Clear(0xFFFFFFFF);
    } catch (...) {
      // Kept rather than passed on at once, so that EndDraw still matches BeginDraw.
      failure = std::current_exception();
    }
  } // the canvas pops whatever clips the painter left
  HRESULT hr = rt_->EndDraw();
  if (failure) std::rethrow_exception(failure);
  if (hr == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) {
    // The cached bitmaps belong to the lost device and cannot be drawn on a new one.
    cache_.Clear();
    return false;
  }
  return true;
}

} // namespace tvx::platform::win32
