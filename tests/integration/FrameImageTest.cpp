#include "AppFixture.h"

#include <cmath>

namespace tvx::testing {

namespace {

using platform::Key;

// A pixel whose blue clearly dominates: the accent colour of the focused frame.
bool IsAccent(TAlphaColor c) {
  int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  return b > r + 60 && b > g + 30;
}

class FrameImageTest : public AppFixture, public ::testing::WithParamInterface<float> {
protected:
  // Counts accent pixels over the rectangle's device area (the frame image covers it exactly).
  int AccentPixels() {
    float s = GetParam();
    int left = static_cast<int>(std::floor(165 * s)), right = static_cast<int>(std::ceil(310 * s));
    int top = static_cast<int>(std::floor(116 * s)), bottom = static_cast<int>(std::ceil(149 * s));
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        if (IsAccent(window->PixelAt(x, y))) ++n;
    return n;
  }
  // Accent pixels outside the rectangle: the frame image never draws there.
  int AccentPixelsAround() {
    float s = GetParam();
    int n = 0;
    for (int y = static_cast<int>(100 * s); y < static_cast<int>(165 * s); ++y)
      for (int x : {static_cast<int>(150 * s), static_cast<int>(320 * s)})
        if (IsAccent(window->PixelAt(x, y))) ++n;
    return n;
  }
};

TEST_P(FrameImageTest, FollowsTheFocusInTheNextFrame) {
  Start(GetParam(), {10, 0});
  EXPECT_EQ(AccentPixels(), 0);
  // The unfocused frame is drawn: the rectangle's black frame is covered by grey at whole scales.
  hp->PressKey(*window, Key::Tab);
  Pump();
  int focused = AccentPixels();
  EXPECT_GT(focused, 0);
  EXPECT_EQ(AccentPixelsAround(), 0);
  // Losing and regaining the focus flips the image each time, with nothing in between.
  for (int i = 0; i < 3; ++i) {
    Form1->SetFocused(nullptr);
    window->PaintNow();
    EXPECT_EQ(AccentPixels(), 0);
    Form1->Edit1->SetFocus();
    window->PaintNow();
    EXPECT_EQ(AccentPixels(), focused);
  }
}

TEST_P(FrameImageTest, NoFrameImageWithTheWindows7Or8DefaultStyle) {
  for (platform::OsVersion v :
       {platform::OsVersion{6, 1}, platform::OsVersion{6, 2}, platform::OsVersion{6, 3}}) {
    Start(GetParam(), v);
    hp->PressKey(*window, Key::Tab);
    Pump();
    EXPECT_EQ(AccentPixels(), 0) << v.Major << "." << v.Minor;
    TearDown();
  }
}

TEST_P(FrameImageTest, RoundedCornersAndAUniformEdgeBetweenThem) {
  // The frame's corner pieces keep their bitmap size in device pixels: 7 at scale 1, 10 with the
  // 1.5 bitmap (scales 1.25 and 1.5), 14 with the 2 bitmap (1.75, 2, 3). Along the top edge the
  // stroke is straight beyond the corner, so the rounded corner's extent shows the corner size:
  // the first fully covered stroke pixel lies within the corner piece.
  float s = GetParam();
  Start(s, {10, 0});
  hp->PressKey(*window, Key::Tab);
  Pump();
  int corner = s <= 1.0f ? 7 : (s <= 1.5f ? 10 : 14);
  TRectF dst = TRectF::FromXYWH(165, 116, 145, 33);
  int left = static_cast<int>(std::lround(dst.Left * s));
  int top = static_cast<int>(std::lround(dst.Top * s));
  // Beyond the corner piece, the top row is the edge piece: uniform along its length.
  TAlphaColor edge = window->PixelAt(left + corner + 2, top);
  for (int x = left + corner; x < left + corner + 20; ++x)
    EXPECT_EQ(window->PixelAt(x, top), edge) << "x=" << x - left << " scale " << s;
  // The corner itself is rounded: its outermost pixel is not the edge's colour.
  EXPECT_NE(window->PixelAt(left, top), edge) << s;
}

INSTANTIATE_TEST_SUITE_P(Scales, FrameImageTest,
                         ::testing::Values(1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 3.0f));

} // namespace
} // namespace tvx::testing
