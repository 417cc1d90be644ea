#include "styles/NineSlice.h"

#include <cmath>

namespace tvx::styles {

namespace {

float Sane(float v) {
  return std::isfinite(v) && v > 0 ? v : 0.0f;
}

// Shrinks a pair of insets that together exceed the length they cut, keeping their ratio.
void FitPair(float& a, float& b, float length) {
  const float sum = a + b;
  if (sum > length && sum > 0) {
    a = a * length / sum;
    b = length - a;
  }
}

void Add(std::vector<NineSlicePiece>& out, const TRectF& src, const TRectF& dst) {
  if (src.IsEmpty() || dst.IsEmpty()) return;
  out.push_back({src, dst});
}

// Repeats `src` at its natural size (one bitmap pixel per device pixel) along the axes that
// tile; the last repetition on each axis is cut short. Falls back to stretching when the piece
// would be cut into too many repetitions.
void AddFilled(std::vector<NineSlicePiece>& out, const TRectF& src, const TRectF& dst, bool tileX,
               bool tileY) {
  if (src.IsEmpty() || dst.IsEmpty()) return;
  const float sw = src.Width(), sh = src.Height();
  const double nx = tileX ? std::ceil(dst.Width() / sw) : 1.0;
  const double ny = tileY ? std::ceil(dst.Height() / sh) : 1.0;
  if ((!tileX && !tileY) || !(nx * ny <= kMaxTiles)) {
    Add(out, src, dst);
    return;
  }
  const int cols = static_cast<int>(nx), rows = static_cast<int>(ny);
  for (int j = 0; j < rows; ++j) {
    const float y = tileY ? dst.Top + sh * static_cast<float>(j) : dst.Top;
    const float h = tileY ? std::fmin(sh, dst.Bottom - y) : dst.Height();
    for (int i = 0; i < cols; ++i) {
      const float x = tileX ? dst.Left + sw * static_cast<float>(i) : dst.Left;
      const float w = tileX ? std::fmin(sw, dst.Right - x) : dst.Width();
      const TRectF s{src.Left, src.Top, tileX ? src.Left + w : src.Right,
                     tileY ? src.Top + h : src.Bottom};
      Add(out, s, TRectF{x, y, x + w, y + h});
    }
  }
}

bool Finite(const TRectF& r) {
  return std::isfinite(r.Left) && std::isfinite(r.Top) && std::isfinite(r.Right) &&
         std::isfinite(r.Bottom);
}

} // namespace

NineSliceResult NineSlice(const NineSliceInput& in) {
  NineSliceResult result;
  const TRectF& s = in.Source;
  if (!Finite(s) || !Finite(in.Dest) || s.IsEmpty() || in.Dest.IsEmpty()) return result;

  float l = Sane(in.Insets.Left), t = Sane(in.Insets.Top);
  float r = Sane(in.Insets.Right), b = Sane(in.Insets.Bottom);
  auto& out = result.Pieces;
  if (l == 0 && t == 0 && r == 0 && b == 0) {
    Add(out, s, in.Dest);
    return result;
  }
  FitPair(l, r, s.Width());
  FitPair(t, b, s.Height());

  // A destination smaller than the insets is laid out as if it were exactly as large as they
  // need, and clipped to its real bounds.
  TRectF d = in.Dest;
  if (d.Width() < l + r) {
    d.Right = d.Left + l + r;
    result.Clip = true;
  }
  if (d.Height() < t + b) {
    if (in.LowerHalf)
      d.Top = d.Bottom - (t + b);
    else
      d.Bottom = d.Top + t + b;
    result.Clip = true;
  }
  if (result.Clip) result.ClipRect = in.Dest;

  // Source columns and rows, destination columns and rows.
  const float sx0 = s.Left, sx1 = s.Left + l, sx2 = s.Right - r, sx3 = s.Right;
  const float sy0 = s.Top, sy1 = s.Top + t, sy2 = s.Bottom - b, sy3 = s.Bottom;
  const float dx0 = d.Left, dx1 = d.Left + l, dx2 = d.Right - r, dx3 = d.Right;
  const float dy0 = d.Top, dy1 = d.Top + t, dy2 = d.Bottom - b, dy3 = d.Bottom;

  Add(out, {sx0, sy0, sx1, sy1}, {dx0, dy0, dx1, dy1});
  Add(out, {sx2, sy0, sx3, sy1}, {dx2, dy0, dx3, dy1});
  Add(out, {sx0, sy2, sx1, sy3}, {dx0, dy2, dx1, dy3});
  Add(out, {sx2, sy2, sx3, sy3}, {dx2, dy2, dx3, dy3});

  const bool capTile = in.CapMode == TCapWrapMode::Tile;
  AddFilled(out, {sx1, sy0, sx2, sy1}, {dx1, dy0, dx2, dy1}, capTile, false);
  AddFilled(out, {sx1, sy2, sx2, sy3}, {dx1, dy2, dx2, dy3}, capTile, false);
  AddFilled(out, {sx0, sy1, sx1, sy2}, {dx0, dy1, dx1, dy2}, false, capTile);
  AddFilled(out, {sx2, sy1, sx3, sy2}, {dx2, dy1, dx3, dy2}, false, capTile);

  const bool wrapTile = in.WrapMode == TCapWrapMode::Tile;
  AddFilled(out, {sx1, sy1, sx2, sy2}, {dx1, dy1, dx2, dy2}, wrapTile, wrapTile);
  return result;
}

} // namespace tvx::styles
