// Drawing into a window with Direct2D. The render target's DPI is set to 96 × the window's scale,
// so Direct2D's device-independent pixels are exactly the framework's logical pixels.
#pragma once

#include "Win32Platform.h"

#include <functional>
#include <list>
#include <vector>

namespace tvx::platform::win32 {

// Device bitmaps made from the framework's bitmaps, reused while their pixels stay the same.
// A bitmap is known by its address, pixel buffer and size, and its pixels are hashed once a
// frame, so a bitmap changed in place or freed and replaced at the same address is uploaded
// again. The cache belongs to one render target (device bitmaps are tied to it).
class BitmapCache {
public:
  static constexpr size_t kCapacity = 32;
  ID2D1Bitmap* Get(ID2D1RenderTarget* rt, const Bitmap& bitmap, uint64_t frame);
  void Clear() { entries_.clear(); }

private:
  struct Entry {
    const Bitmap* Source = nullptr;
    const uint32_t* Data = nullptr;
    int Width = 0, Height = 0;
    uint64_t Hash = 0;
    uint64_t CheckedFrame = 0;
    ComPtr<ID2D1Bitmap> Device;
  };
  std::list<Entry> entries_; // most recently used first
};

class D2DCanvas : public Canvas {
public:
  D2DCanvas(ID2D1RenderTarget* rt, ID2D1SolidColorBrush* brush, BitmapCache& cache, uint64_t frame,
            float scale);
  ~D2DCanvas() override;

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

  // Pops every clip and state the painter left behind.
  void Unwind();

private:
  struct State {
    float Tx, Ty;
    size_t Clips;
  };
  void SetBrush(TAlphaColor color, float opacity);
  // The path as a Direct2D geometry (open figures stay open); null when it is empty or
  // cannot be made.
  ComPtr<ID2D1PathGeometry> MakeGeometry(const Path& path, bool forFill);
  void ApplyTransform();

  ID2D1RenderTarget* rt_;
  ID2D1SolidColorBrush* brush_;
  BitmapCache& cache_;
  uint64_t frame_;
  float scale_;
  float tx_ = 0, ty_ = 0;
  size_t clips_ = 0;
  std::vector<State> saved_;
};

// The Direct2D target of one window.
class RenderTarget {
public:
  // nullptr when Direct2D is missing or the target cannot be made.
  static std::unique_ptr<RenderTarget> Create(ID2D1Factory* factory, HWND hwnd, SIZE pixels,
                                              float scale);
  void Resize(SIZE pixels);
  void SetScale(float scale);
  // Draws one frame clipped to `dirty` (logical pixels). Returns false when the device was lost
  // and the target must be made again. A failure of `paint` passes on after the frame is ended.
  bool Draw(const TRectF& dirty, const std::function<void(Canvas&, const TRectF&)>& paint);

private:
  ComPtr<ID2D1HwndRenderTarget> rt_;
  ComPtr<ID2D1SolidColorBrush> brush_;
  BitmapCache cache_;
  float scale_ = 1;
  uint64_t frame_ = 0;
};

} // namespace tvx::platform::win32
