// Rectangles with rounded corners and open sides, and the pixels that show them: one table that
// the Cairo canvas (tests/backend), the rectangle element on the headless backend (tests/unit)
// and the Direct2D canvas under Wine (tests/wine) are all checked against.
//
// Every case is the rectangle element's shape at (10, 10), 40 x 30 logical pixels, with a frame
// 1 pixel thick: the shape's rectangle is the bounds inset by half the frame, (10.5, 10.5) to
// (49.5, 39.5), so a drawn side covers the outermost pixel row or column exactly. Probes lie
// away from curved and half-covered edges, so they hold for every anti-aliasing rasteriser.
#pragma once

#include "platform/Platform.h"

#include <string>
#include <vector>

namespace tvx::shapecases {

constexpr TAlphaColor kFill = 0xFFFF0000;       // red
constexpr TAlphaColor kStroke = 0xFF0000FF;     // blue
constexpr TAlphaColor kBackground = 0xFFFFFFFF; // white
constexpr float kLeft = 10, kTop = 10, kWidth = 40, kHeight = 30, kThickness = 1;

enum class Expect {
  Fill,       // exactly the fill colour
  Stroke,     // exactly the frame colour
  Background, // untouched
  NotStroke,  // anything but the frame colour (a half-covered fill edge, say)
};

struct Probe {
  int X, Y; // device pixel at scale 1
  Expect What;
};

struct Case {
  std::string Name;
  float XRadius, YRadius;
  uint32_t Corners, Sides;
  // The same settings as a rectangle's stored properties (text form).
  std::string Stored;
  std::vector<Probe> Probes;
};

inline platform::RectShape ShapeOf(const Case& c) {
  const float h = kThickness / 2;
  return {TRectF{kLeft + h, kTop + h, kLeft + kWidth - h, kTop + kHeight - h}, c.XRadius, c.YRadius,
          c.Corners, c.Sides};
}

inline const std::vector<Case>& Cases() {
  using platform::kAllCorners;
  using platform::kAllSides;
  using platform::rcTopLeft;
  using platform::rsBottom;
  using platform::rsLeft;
  using platform::rsRight;
  using platform::rsTop;
  static const std::vector<Case> cases = {
      {"square, framed all round (the defaults)",
       0,
       0,
       kAllCorners,
       kAllSides,
       "",
       {{10, 10, Expect::Stroke},
        {30, 10, Expect::Stroke},
        {49, 39, Expect::Stroke},
        {11, 11, Expect::Fill},
        {30, 25, Expect::Fill}}},
      {"every corner rounded by 10",
       10,
       10,
       kAllCorners,
       kAllSides,
       "XRadius = 10.0\nYRadius = 10.0\n",
       {{10, 10, Expect::Background},
        {11, 11, Expect::Background},
        {48, 38, Expect::Background},
        {30, 10, Expect::Stroke},
        {10, 25, Expect::Stroke},
        {30, 25, Expect::Fill}}},
      {"only the top-left corner rounded",
       10,
       10,
       rcTopLeft,
       kAllSides,
       "XRadius = 10.0\nYRadius = 10.0\nCorners = [TopLeft]\n",
       {{11, 11, Expect::Background},
        {49, 39, Expect::Stroke},
        {48, 38, Expect::Fill},
        {49, 10, Expect::Stroke},
        {30, 25, Expect::Fill}}},
      {"framed on the top and bottom only",
       0,
       0,
       kAllCorners,
       rsTop | rsBottom,
       "Sides = [Top, Bottom]\n",
       {{30, 10, Expect::Stroke},
        {30, 39, Expect::Stroke},
        {10, 10, Expect::Stroke},
        {10, 25, Expect::NotStroke},
        {49, 25, Expect::NotStroke},
        {11, 25, Expect::Fill}}},
      {"no side framed",
       0,
       0,
       kAllCorners,
       0,
       "Sides = []\n",
       {{30, 10, Expect::NotStroke}, {10, 25, Expect::NotStroke}, {30, 25, Expect::Fill}}},
      {"rounded, open on the left",
       10,
       10,
       kAllCorners,
       rsTop | rsRight | rsBottom,
       "XRadius = 10.0\nYRadius = 10.0\nSides = [Top, Bottom, Right]\n",
       {{11, 11, Expect::Background},
        {10, 25, Expect::NotStroke},
        {30, 10, Expect::Stroke},
        {49, 25, Expect::Stroke},
        {30, 25, Expect::Fill}}},
  };
  return cases;
}

// Whether a pixel (ARGB; the alpha ignored) is what the probe expects.
inline bool Matches(Expect what, TAlphaColor pixel) {
  const TAlphaColor rgb = pixel & 0xFFFFFF;
  switch (what) {
  case Expect::Fill:
    return rgb == (kFill & 0xFFFFFF);
  case Expect::Stroke:
    return rgb == (kStroke & 0xFFFFFF);
  case Expect::Background:
    return rgb == (kBackground & 0xFFFFFF);
  case Expect::NotStroke:
    return rgb != (kStroke & 0xFFFFFF);
  }
  return false;
}

inline const char* NameOf(Expect what) {
  switch (what) {
  case Expect::Fill:
    return "fill";
  case Expect::Stroke:
    return "frame";
  case Expect::Background:
    return "background";
  case Expect::NotStroke:
    return "not frame";
  }
  return "?";
}

// Draws a case as the rectangle element does: the fill through the outline, then the frame.
inline void DrawCase(platform::Canvas& canvas, const Case& c) {
  const platform::RectShape shape = ShapeOf(c);
  canvas.FillPath(platform::ShapeOutline(shape), kFill, 1.0f);
  canvas.StrokePath(platform::ShapeFrame(shape), kStroke, kThickness, 1.0f);
}

} // namespace tvx::shapecases
