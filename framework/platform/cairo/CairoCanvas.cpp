/*
 * Draws rectangles, paths, bitmaps and text through a borrowed Cairo context, in logical units
 * that the constructor scales to device pixels. PaintSurface drives a repaint: it creates the
 * context, clips it to the dirty pixels, lets a callback draw on a CairoCanvas and then flushes
 * the surface. The context holds shared state (path, source, clip, transform), so drawing methods
 * begin a new path and set their own source, and several wrap their changes in a save and restore.
 * DeviceRect converts a logical area to whole pixels, while AlignToPixel snaps one under the
 * current transform.
 */
#include "CairoCanvas.h"

#include "PangoTextLayout.h"

#include <cmath>
#include <limits>
#include <memory>

namespace tvx::platform::cairo {

namespace {

constexpr int kMaxSurfaceSide = 32767;  // Cairo's limit for image surfaces
constexpr double kEdgeTolerance = 1e-4; // float noise allowed when rounding edges outwards

// NaN needs its own test because std::clamp would pass it through.
double Clamp01(double v) {
  return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}

// The finite test matters because floor(infinity) equals infinity and would otherwise count as
// whole.
bool IsWhole(float v) {
  return std::isfinite(v) && std::floor(v) == v;
}

struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};

} // namespace

// The context is neither referenced nor destroyed here, so it must outlive the canvas. A scale
// that is zero, negative or NaN becomes 1. The save made here is not counted in depth_, so
// Restore() cannot undo the scaling.
CairoCanvas::CairoCanvas(cairo_t* cr, float scale) : cr_(cr), scale_(scale > 0 ? scale : 1.0f) {
  cairo_save(cr_);
  cairo_scale(cr_, scale_, scale_);
}

// Unwinds saves left open by the painter, then the constructor's own save, so the context returns
// to its owner with its earlier clip and transform.
CairoCanvas::~CairoCanvas() {
  while (depth_ > 0)
    Restore();
  cairo_restore(cr_);
}

void CairoCanvas::Save() {
  cairo_save(cr_);
  ++depth_;
}

void CairoCanvas::Restore() {
  // An unmatched restore would put the Cairo context into a permanent error state.
  if (depth_ == 0) return;
  cairo_restore(cr_);
  --depth_;
}

void CairoCanvas::Translate(float dx, float dy) {
  cairo_translate(cr_, dx, dy);
}

// Cairo intersects the new clip with the current one, so a clip can only shrink until the matching
// Restore().
void CairoCanvas::IntersectClip(const TRectF& rect) {
  cairo_new_path(cr_);
  if (rect.IsEmpty() || !std::isfinite(rect.Left) || !std::isfinite(rect.Top) ||
      !std::isfinite(rect.Right) || !std::isfinite(rect.Bottom))
    cairo_rectangle(cr_, 0, 0, 0, 0); // clips everything away
  else
    cairo_rectangle(cr_, rect.Left, rect.Top, rect.Width(), rect.Height());
  cairo_clip(cr_);
}

void CairoCanvas::SetColor(TAlphaColor color, float opacity) {
  double a = ((color >> 24) & 0xFF) / 255.0 * Clamp01(opacity);
  cairo_set_source_rgba(cr_, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                        (color & 0xFF) / 255.0, a);
}

void CairoCanvas::Clear(TAlphaColor color) {
  cairo_save(cr_);
  // SOURCE replaces the pixels, alpha included, so a transparent color erases instead of leaving
  // the old content. The clip still limits the area.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  SetColor(color, 1.0f);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void CairoCanvas::FillRect(const TRectF& rect, TAlphaColor color, float opacity) {
  if (rect.IsEmpty()) return;
  cairo_new_path(cr_);
  cairo_rectangle(cr_, rect.Left, rect.Top, rect.Width(), rect.Height());
  SetColor(color, opacity);
  cairo_fill(cr_);
}

void CairoCanvas::StrokeRect(const TRectF& rect, TAlphaColor color, float thickness,
                             float opacity) {
  // Written as a negation so that a NaN thickness is refused too. Zero width or height passes,
  // unlike in FillRect.
  if (!(thickness > 0) || rect.Width() < 0 || rect.Height() < 0) return;
  cairo_new_path(cr_);
  cairo_rectangle(cr_, rect.Left, rect.Top, rect.Width(), rect.Height());
  cairo_set_line_width(cr_, thickness);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
  SetColor(color, opacity);
  cairo_stroke(cr_);
}

// Loads the steps as the context's current path. Returns false when there is no line or curve, as
// with a lone Move, and the callers then draw nothing.
bool CairoCanvas::SetPath(const Path& path) {
  cairo_new_path(cr_);
  bool any = false;
  for (const PathStep& s : path) {
    switch (s.Op) {
    case PathStep::Kind::Move:
      cairo_move_to(cr_, s.P[0].X, s.P[0].Y);
      break;
    case PathStep::Kind::Line:
      cairo_line_to(cr_, s.P[0].X, s.P[0].Y);
      any = true;
      break;
    case PathStep::Kind::Curve:
      cairo_curve_to(cr_, s.P[0].X, s.P[0].Y, s.P[1].X, s.P[1].Y, s.P[2].X, s.P[2].Y);
      any = true;
      break;
    case PathStep::Kind::Close:
      cairo_close_path(cr_);
      break;
    }
  }
  return any;
}

void CairoCanvas::FillPath(const Path& path, TAlphaColor color, float opacity) {
  if (!SetPath(path)) return;
  // With the winding rule, overlapping figures that run in the same direction stay filled instead
  // of cutting holes.
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  SetColor(color, opacity);
  cairo_fill(cr_);
}

void CairoCanvas::StrokePath(const Path& path, TAlphaColor color, float thickness, float opacity) {
  if (!(thickness > 0) || !std::isfinite(thickness) || !SetPath(path)) return;
  cairo_save(cr_);
  cairo_set_line_width(cr_, thickness);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE);
  SetColor(color, opacity);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void CairoCanvas::DrawBitmap(const Bitmap& bitmap, const TRectF& src, const TRectF& dst,
                             float opacity, bool smooth) {
  if (bitmap.IsEmpty() || src.IsEmpty() || dst.IsEmpty()) return;
  // The surface reads Width * Height pixels straight from this buffer, so the sizes must match.
  // The cast comes first so that the product is not computed in int.
  if (bitmap.Pixels.size() != static_cast<size_t>(bitmap.Width) * bitmap.Height) return;
  if (bitmap.Width > kMaxSurfaceSide || bitmap.Height > kMaxSurfaceSide) return;
  TRectF bounds{0, 0, static_cast<float>(bitmap.Width), static_cast<float>(bitmap.Height)};
  if (src.Intersect(bounds).IsEmpty()) return;

  std::unique_ptr<cairo_surface_t, CairoDeleter> surface(CreateBitmapSurface(bitmap));
  std::unique_ptr<cairo_surface_t, CairoDeleter> part;
  cairo_surface_t* source = surface.get();
  double originX = src.Left, originY = src.Top;
  // A whole-pixel region inside the bitmap becomes a sub-surface, so that filtering at its
  // edges repeats the region's own border pixels instead of mixing in its neighbours (the
  // slices of a nine-slice image sit side by side in one bitmap).
  if (IsWhole(src.Left) && IsWhole(src.Top) && IsWhole(src.Right) && IsWhole(src.Bottom) &&
      src.Left >= 0 && src.Top >= 0 && src.Right <= bitmap.Width && src.Bottom <= bitmap.Height) {
    part.reset(cairo_surface_create_for_rectangle(surface.get(), src.Left, src.Top, src.Width(),
                                                  src.Height()));
    source = part.get();
    originX = originY = 0;
  }

  std::unique_ptr<cairo_pattern_t, CairoDeleter> pattern(cairo_pattern_create_for_surface(source));
  // A pattern matrix maps destination to source, hence source size over destination size. For a
  // sub-surface 10 wide drawn at Left 100 with width 40, sx is 0.25 and the offset -25, so x = 100
  // reads 0 and x = 140 reads 10.
  double sx = src.Width() / static_cast<double>(dst.Width());
  double sy = src.Height() / static_cast<double>(dst.Height());
  cairo_matrix_t m;
  cairo_matrix_init(&m, sx, 0, 0, sy, originX - sx * dst.Left, originY - sy * dst.Top);
  cairo_pattern_set_matrix(pattern.get(), &m);
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern.get(), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);

  cairo_save(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, dst.Left, dst.Top, dst.Width(), dst.Height());
  // The padded pattern has no outer edge, so this clip is what confines the paint to dst.
  cairo_clip(cr_);
  cairo_set_source(cr_, pattern.get());
  cairo_paint_with_alpha(cr_, Clamp01(opacity));
  // Also drops the pattern as the context's source; the surface behind it borrows the bitmap's
  // pixels, which may not outlive this call.
  cairo_restore(cr_);
}

void CairoCanvas::DrawText(TextLayout& layout, TPointF origin, TAlphaColor color, float opacity) {
  // Only the Pango layout can draw on a Cairo context; another kind is ignored.
  auto* pango = dynamic_cast<PangoTextLayout*>(&layout);
  if (!pango) return;
  cairo_save(cr_);
  SetColor(color, opacity);
  pango->Draw(cr_, origin);
  cairo_restore(cr_);
}

TRectF CairoCanvas::AlignToPixel(const TRectF& rect) const {
  double x0 = rect.Left, y0 = rect.Top, x1 = rect.Right, y1 = rect.Bottom;
  cairo_user_to_device(cr_, &x0, &y0);
  cairo_user_to_device(cr_, &x1, &y1);
  x0 = std::round(x0), y0 = std::round(y0), x1 = std::round(x1), y1 = std::round(y1);
  cairo_device_to_user(cr_, &x0, &y0);
  cairo_device_to_user(cr_, &x1, &y1);
  return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
          static_cast<float>(y1)};
}

// Grows the area outwards to whole pixels, then cuts it to the surface. At scale 2, edges 3.3 and
// 10.2 become 6 and 21. The tolerance keeps a right edge of 15.00001 at 15 instead of taking in
// another pixel column.
TRectI DeviceRect(const TRectF& logical, float scale, int width, int height) {
  double l = std::floor(logical.Left * static_cast<double>(scale) + kEdgeTolerance);
  double t = std::floor(logical.Top * static_cast<double>(scale) + kEdgeTolerance);
  double r = std::ceil(logical.Right * static_cast<double>(scale) - kEdgeTolerance);
  double b = std::ceil(logical.Bottom * static_cast<double>(scale) - kEdgeTolerance);
  if (!(l < r) || !(t < b)) return {}; // also catches NaN
  TRectI out{static_cast<int>(std::max(l, 0.0)), static_cast<int>(std::max(t, 0.0)),
             static_cast<int>(std::min(r, static_cast<double>(width))),
             static_cast<int>(std::min(b, static_cast<double>(height)))};
  // Catches areas wholly outside: with width 100, a left edge of 120 meets a right edge cut to
  // 100.
  if (out.Right <= out.Left || out.Bottom <= out.Top) return {};
  return out;
}

void PaintSurface(cairo_surface_t* surface, float scale, const TRectI& dirty,
                  const std::function<void(Canvas&, const TRectF&)>& onPaint) {
  if (dirty.Width() <= 0 || dirty.Height() <= 0) return;
  std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface));
  // Set before the canvas applies its scale, because dirty is in device pixels.
  cairo_rectangle(cr.get(), dirty.Left, dirty.Top, dirty.Width(), dirty.Height());
  cairo_clip(cr.get());
  if (!onPaint) {
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
  } else {
    CairoCanvas canvas(cr.get(), scale);
    // Taken from the canvas because its constructor may have replaced the scale, and the division
    // must match the transform in use.
    float s = canvas.Scale();
    TRectF logical{dirty.Left / s, dirty.Top / s, dirty.Right / s, dirty.Bottom / s};
    onPaint(canvas, logical);
  }
  // The canvas has already left its scope, as its destructor still uses the context. Flushing last
  // completes pending drawing before the surface's memory is read directly.
  cr.reset();
  cairo_surface_flush(surface);
}

// Wraps the pixels without copying: the bitmap must stay alive and unmoved while the surface is in
// use, and the caller destroys the surface. Cairo takes ARGB32 colors as premultiplied by alpha.
cairo_surface_t* CreateBitmapSurface(const Bitmap& bitmap) {
  // Cairo only reads a source surface; the const_cast does not lead to writes.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bitmap.Pixels.data()));
  return cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, bitmap.Width, bitmap.Height,
                                             bitmap.Width * 4);
}

} // namespace tvx::platform::cairo
