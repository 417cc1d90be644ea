// Geometry in logical pixels and colours, shared by every layer above the runtime.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tvx {

// 32-bit ARGB colour: alpha in the top byte, then red, green, blue.
using TAlphaColor = uint32_t;

namespace colors {
// Differs from Black only in the alpha byte, which at zero means fully transparent.
inline constexpr TAlphaColor Null = 0x00000000;
inline constexpr TAlphaColor Black = 0xFF000000;
inline constexpr TAlphaColor White = 0xFFFFFFFF;
} // namespace colors

struct TPointF {
  float X = 0, Y = 0;
  // Equality here and in the types below is exact, with no tolerance, so results of different
  // float arithmetic may compare unequal.
  friend bool operator==(const TPointF&, const TPointF&) = default;
};

struct TSizeF {
  float Width = 0, Height = 0;
  friend bool operator==(const TSizeF&, const TSizeF&) = default;
};

struct TRectF {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;

  static TRectF FromXYWH(float x, float y, float w, float h) { return {x, y, x + w, y + h}; }
  float Width() const { return Right - Left; }
  float Height() const { return Bottom - Top; }
  // Inverted edges count as empty, as does zero width or height.
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  // The right and bottom edges are exclusive, so a point on an edge shared by two adjacent
  // rectangles lies in only one.
  bool Contains(TPointF p) const {
    return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom;
  }
  TRectF Offset(float dx, float dy) const { return {Left + dx, Top + dy, Right + dx, Bottom + dy}; }
  // Negative amounts shrink and may invert: a width of 10 inflated by -6 becomes -2, which IsEmpty
  // reports.
  TRectF Inflate(float dx, float dy) const {
    return {Left - dx, Top - dy, Right + dx, Bottom + dy};
  }
  TRectF Intersect(const TRectF& o) const {
    TRectF r{std::max(Left, o.Left), std::max(Top, o.Top), std::min(Right, o.Right),
             std::min(Bottom, o.Bottom)};
    // Rectangles that are apart or merely touch give all zeros: spans 0..10 and 20..30 would
    // otherwise yield Left 20, Right 10.
    if (r.IsEmpty()) return {};
    return r;
  }
  TRectF Union(const TRectF& o) const {
    // An empty operand is skipped so that its position cannot stretch the result.
    if (IsEmpty()) return o;
    if (o.IsEmpty()) return *this;
    return {std::min(Left, o.Left), std::min(Top, o.Top), std::max(Right, o.Right),
            std::max(Bottom, o.Bottom)};
  }
  friend bool operator==(const TRectF&, const TRectF&) = default;
};

// A rectangle in whole device pixels.
struct TRectI {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  friend bool operator==(const TRectI&, const TRectI&) = default;
};

} // namespace tvx
