// Nine-slice geometry: how a bitmap region cut by four insets covers a destination rectangle.
// The corners keep one bitmap pixel per device pixel, the edges fill the lengths between the
// corners and the centre the rest. Pure geometry; the frame image element turns the pieces
// into drawing calls.
#pragma once

#include "rtl/Types.h"

#include <vector>

namespace tvx::styles {

// How an edge or the centre fills its area: stretched, or repeated at its natural size.
enum class TCapWrapMode { Stretch, Tile };

struct NineSlicePiece {
  TRectF Src; // bitmap pixels
  TRectF Dst; // device pixels
  friend bool operator==(const NineSlicePiece&, const NineSlicePiece&) = default;
};

struct NineSliceInput {
  TRectF Source; // the link's region, bitmap pixels
  TRectF Insets; // Left, Top, Right, Bottom in bitmap pixels
  TRectF Dest;   // the element's bounds snapped to whole device pixels, in device pixels
  // The element lies in the lower half of its parent: a destination too low for the top and
  // bottom insets then shows the lower part of the frame instead of the upper part.
  bool LowerHalf = false;
  TCapWrapMode CapMode = TCapWrapMode::Stretch;
  TCapWrapMode WrapMode = TCapWrapMode::Stretch;
};

struct NineSliceResult {
  // Pieces in drawing order: the four corners (top left, top right, bottom left, bottom right),
  // the edges (top, bottom, left, right), the centre. Pieces of zero size are left out.
  std::vector<NineSlicePiece> Pieces;
  // Pieces may reach outside the destination (a destination narrower or lower than the
  // insets); drawing then clips to ClipRect, the destination itself.
  bool Clip = false;
  TRectF ClipRect;
};

// Most pieces a tiled edge or centre is cut into; beyond that the piece is stretched instead.
inline constexpr int kMaxTiles = 4096;

NineSliceResult NineSlice(const NineSliceInput& in);

} // namespace tvx::styles
