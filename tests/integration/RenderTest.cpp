#include "AppFixture.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>

namespace tvx::testing {

namespace {

using platform::Key;

constexpr TAlphaColor RectangleFill = 0xFFE0E0E0;
constexpr TAlphaColor Black = 0xFF000000;

// Writes the window's image when TVX_SNAPSHOT_DIR is set (for looking at it).
void SaveSnapshot(const HeadlessWindow& w, const std::string& name) {
  const char* dir = std::getenv("TVX_SNAPSHOT_DIR");
  if (!dir) return;
  platform::Bitmap b = w.Snapshot();
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(b.Pixels.data()),
                                          CAIRO_FORMAT_ARGB32, b.Width, b.Height, b.Width * 4);
  cairo_surface_write_to_png(s, (std::string(dir) + "/" + name + ".png").c_str());
  cairo_surface_destroy(s);
}

class RenderTest : public AppFixture, public ::testing::WithParamInterface<float> {
protected:
  // The device pixel at logical field coordinates (x, y), taken at the centre of the device pixel
  // that holds that logical point.
  TAlphaColor Device(int dx, int dy) { return window->PixelAt(dx, dy); }
  // Device pixel column/row of a logical field coordinate.
  int DX(float fieldX) { return static_cast<int>(std::floor((160 + fieldX) * scale)); }
  int DY(float fieldY) { return static_cast<int>(std::floor((112 + fieldY) * scale)); }
  float scale = 1;
};

// Windows 7 and 8 default styles hold no bitmap of the frame image's name: the user sees the
// rectangle's grey fill inside a black frame one logical pixel wide.
TEST_P(RenderTest, WithoutTheFrameImageTheRectangleShowsItsFillAndBlackFrame) {
  scale = GetParam();
  for (platform::OsVersion v : {platform::OsVersion{6, 1}, platform::OsVersion{6, 3}}) {
    Start(scale, v);
    SaveSnapshot(*window, "win" + std::to_string(v.Major) + std::to_string(v.Minor) + "-" +
                              std::to_string(static_cast<int>(scale * 100)));
    int left = static_cast<int>(std::lround((160 + 5) * scale));
    int top = static_cast<int>(std::lround((112 + 4) * scale));
    int right = static_cast<int>(std::lround((160 + 150) * scale)); // exclusive
    int bottom = static_cast<int>(std::lround((112 + 37) * scale));
    int mid = (top + bottom) / 2, centre = (left + right) / 2;
    // At whole scales the frame is exactly black; at fractional ones its edge pixels are
    // partly covered, so the darkest pixel next to each edge is what counts.
    auto darkest = [&](int x0, int y0, int dx, int dy) {
      int best = 255;
      for (int k = -1; k <= 1; ++k)
        best = std::min<int>(best, Device(x0 + k * dx, y0 + k * dy) & 0xFF);
      return best;
    };
    bool whole = scale == std::floor(scale);
    int limit = whole ? 0 : 0x50;
    EXPECT_LE(darkest(left, mid, 1, 0), limit) << scale;
    EXPECT_LE(darkest(right - 1, mid, 1, 0), limit) << scale;
    EXPECT_LE(darkest(centre, top, 0, 1), limit) << scale;
    EXPECT_LE(darkest(centre, bottom - 1, 0, 1), limit) << scale;
    if (whole) {
      EXPECT_EQ(Device(left, mid), Black) << scale;
    }
    int inset = static_cast<int>(std::ceil(scale)) + 1;
    EXPECT_EQ(Device(left + inset, mid), RectangleFill) << scale;
    EXPECT_EQ(Device(centre, mid), RectangleFill) << scale;
    EXPECT_EQ(Device(right - 1 - inset, top + inset), RectangleFill) << scale;
    // Outside the rectangle the form's background shows.
    EXPECT_NE(Device(left - inset - 1, mid), Black) << scale;
    EXPECT_NE(Device(left - inset - 1, mid), RectangleFill) << scale;
    TearDown();
  }
}

TEST_P(RenderTest, TypedTextAndSelectionStayHiddenExceptInTheUncoveredStrip) {
  scale = GetParam();
  Start(scale, {6, 1});
  TAlphaColor stripBefore = PixelInField(4, 20);
  TAlphaColor centreBefore = PixelInField(77, 20);
  hp->TypeText(*window, "ignored");
  Pump();
  hp->PressKey(*window, Key::Tab);
  hp->TypeText(*window, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
  hp->PressKey(*window, Key::A, platform::ssCtrl);
  Pump();
  SaveSnapshot(*window, "selected-" + std::to_string(static_cast<int>(scale * 100)));
  ASSERT_EQ(Form1->Edit1->SelLength(), 30u);
  // The text and highlight are under the opaque rectangle...
  EXPECT_EQ(PixelInField(77, 20), centreBefore);
  EXPECT_EQ(centreBefore, RectangleFill);
  // ...but the highlight shows in the strip 2 logical pixels wide at the text area's left.
  TAlphaColor strip = PixelInField(4, 20);
  EXPECT_NE(strip, stripBefore);
  uint8_t r = (strip >> 16) & 0xFF, g = (strip >> 8) & 0xFF, b = strip & 0xFF;
  EXPECT_GT(b, r) << std::hex << strip; // the selection's blue
  EXPECT_GT(b, g) << std::hex << strip;
}

TEST_P(RenderTest, TheCaretShowsOverTheRectangleOnlyWhileFocused) {
  scale = GetParam();
  Start(scale, {6, 1});
  auto countDarkInRow = [&] {
    int n = 0;
    int y = DY(20);
    for (int x = DX(8); x < DX(146); ++x)
      if ((Device(x, y) & 0xFFFFFF) < 0x404040) ++n;
    return n;
  };
  EXPECT_EQ(countDarkInRow(), 0);
  hp->PressKey(*window, Key::Tab);
  hp->TypeText(*window, "abc");
  Pump();
  EXPECT_TRUE(Form1->Edit1->CaretShown());
  EXPECT_GT(countDarkInRow(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, RenderTest,
                         ::testing::Values(1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 3.0f));

} // namespace
} // namespace tvx::testing
