// A Canvas that draws through Cairo, shared by the SDL and the headless backends.
#pragma once

#include "platform/Platform.h"

#include <cairo.h>

#include <functional>

namespace tvx::platform::cairo {

// Draws onto a cairo_t whose user space is device pixels when the canvas is made; the canvas
// scales it so that its own coordinates are logical pixels. The cairo_t stays the caller's.
class CairoCanvas : public Canvas {
public:
  CairoCanvas(cairo_t* cr, float scale);
  ~CairoCanvas() override;
  CairoCanvas(const CairoCanvas&) = delete;
  CairoCanvas& operator=(const CairoCanvas&) = delete;

  float Scale() const override { return scale_; }
  void Save() override;
  void Restore() override;
  void Translate(float dx, float dy) override;
  void IntersectClip(const TRectF& rect) override;
  void Clear(TAlphaColor color) override;
  void FillRect(const TRectF& rect, TAlphaColor color, float opacity) override;
  void StrokeRect(const TRectF& rect, TAlphaColor color, float thickness, float opacity) override;
  void FillPath(const Path& path, TAlphaColor color, float opacity) override;
  void StrokePath(const Path& path, TAlphaColor color, float thickness, float opacity) override;
  void DrawBitmap(const Bitmap& bitmap, const TRectF& src, const TRectF& dst, float opacity,
                  bool smooth) override;
  void DrawText(TextLayout& layout, TPointF origin, TAlphaColor color, float opacity) override;
  TRectF AlignToPixel(const TRectF& rect) const override;

  cairo_t* Context() const { return cr_; }

private:
  void SetColor(TAlphaColor color, float opacity);
  // Makes the path Cairo's current path; false when it is empty.
  bool SetPath(const Path& path);

  cairo_t* cr_;
  float scale_;
  int depth_ = 0; // Save() calls not yet restored
};

// The whole-pixel device rectangle that covers a logical rectangle at `scale`, cut to the
// surface of `width` x `height` device pixels (empty when nothing is left).
TRectI DeviceRect(const TRectF& logical, float scale, int width, int height);

// Paints the `dirty` device rectangle of an image surface: the surface is clipped to it and the
// handler receives a canvas in logical pixels with the same rectangle in logical coordinates.
// Without a handler the area is filled white.
void PaintSurface(cairo_surface_t* surface, float scale, const TRectI& dirty,
                  const std::function<void(Canvas&, const TRectF&)>& onPaint);

// A Cairo surface that reads the pixels of a bitmap in place (premultiplied ARGB matches
// CAIRO_FORMAT_ARGB32). The bitmap must outlive the surface; the caller destroys the surface.
cairo_surface_t* CreateBitmapSurface(const Bitmap& bitmap);

} // namespace tvx::platform::cairo
