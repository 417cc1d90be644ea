#include "styles/StyleChoice.h"
#include "styles/NineSlice.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tvx;
using namespace tvx::styles;

namespace {

TEST(StyleChoice, DefaultStyleByVersion) {
  struct Case {
    int major, minor;
    const char* title;
    const char* resource;
  } cases[] = {
      {11, 0, "Windows 10 Desktop", "WIN10STYLE"},
      {10, 0, "Windows 10 Desktop", "WIN10STYLE"},
      {7, 0, "Windows 8 Desktop", "WIN8STYLE"},
      {6, 3, "Windows 8 Desktop", "WIN8STYLE"},
      {6, 2, "Windows 8 Desktop", "WIN8STYLE"},
      {6, 1, "Windows 7", "WIN7STYLE"},
      {6, 0, "Windows 7", "WIN7STYLE"},
      {5, 1, "Windows 7", "WIN7STYLE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DefaultStyleTitle(c.major, c.minor), c.title) << c.major << "." << c.minor;
    EXPECT_EQ(DefaultStyleResourceName(c.major, c.minor), c.resource);
  }
}

TEST(StyleChoice, Collection) {
  const std::vector<std::string> app{"", "Windows 10 Desktop"};
  int asked = 0;
  auto title = [&](const char* t) {
    return [&asked, t] {
      ++asked;
      return std::string(t);
    };
  };
  struct Case {
    std::vector<std::string> platforms;
    const char* platform;
    bool manager;
    const char* defaultTitle;
    int current;
    int expected;
    bool asksDefault;
  } cases[] = {
      // The application's book on each Windows generation.
      {app, "Windows", false, "Windows 10 Desktop", 0, 1, true},
      {app, "Windows", false, "Windows 8 Desktop", 0, 0, true},
      {app, "Windows", false, "Windows 7", 0, 0, true},
      // The platform name wins, without regard to case, before the default style is asked.
      {{"Windows 10 Desktop", "WINDOWS"}, "Windows", false, "Windows 10 Desktop", 0, 1, false},
      // The default style's title must match exactly.
      {{"", "windows 10 desktop"}, "Windows", false, "Windows 10 Desktop", 0, 0, true},
      // No match keeps the current collection.
      {{"a", "b", "c"}, "Windows", false, "Windows 10 Desktop", 2, 2, true},
      // With the style manager the first collection is taken and the default style is not asked.
      {app, "Windows", true, "Windows 10 Desktop", 1, 0, false},
  };
  for (const auto& c : cases) {
    asked = 0;
    EXPECT_EQ(
        ChooseCollection(c.platforms, c.platform, c.manager, title(c.defaultTitle), c.current),
        c.expected);
    EXPECT_EQ(asked > 0, c.asksDefault);
  }
  EXPECT_EQ(ChooseCollection({}, "Windows", false, nullptr, 0), -1);
}

TEST(StyleChoice, BitmapScale) {
  const std::vector<float> stored{2.0f, 1.5f, 1.0f}; // the default style's storage order
  struct Case {
    float display;
    float expected;
  } cases[] = {{1.0f, 1.0f},     {1.1f, 1.0f},    {1.25f, 1.5f},   {1.5f, 1.5f},   {1.6f, 1.5f},
               {1.75f, 2.0f},    {2.0f, 2.0f},    {3.0f, 2.0f},    {0.5f, 1.0f},   {1.0999f, 1.0f},
               {1.10001f, 1.0f}, {1.1004f, 1.0f}, {1.6004f, 1.5f}, {1.5004f, 1.5f}};
  for (const auto& c : cases) {
    const int i = ChooseBitmapScale(stored, c.display);
    ASSERT_GE(i, 0);
    EXPECT_EQ(stored[static_cast<size_t>(i)], c.expected) << "display scale " << c.display;
  }
  // The neighbour threshold is one fifth of the gap above the lower scale.
  EXPECT_EQ(ChooseBitmapScale({1.0f, 2.0f}, 1.2f), 0);
  EXPECT_EQ(ChooseBitmapScale({1.0f, 2.0f}, 1.201f), 1);
  EXPECT_EQ(ChooseBitmapScale({}, 1.0f), -1);
  EXPECT_EQ(ChooseBitmapScale({1.0f, NAN}, 3.0f), 0);
}

TEST(StyleChoice, LinkScale) {
  EXPECT_EQ(ChooseLinkScale({1.0f, 1.5f, 2.0f}, 1.5f), 1);
  EXPECT_EQ(ChooseLinkScale({1.0f, 1.5f, 2.0f}, 2.0f), 2);
  // Equally far below and above: the link above wins, as one below counts farther.
  EXPECT_EQ(ChooseLinkScale({1.0f, 2.0f}, 1.5f), 1);
  EXPECT_EQ(ChooseLinkScale({2.0f, 1.0f}, 1.5f), 0);
  // Equal distances: the earlier link wins.
  EXPECT_EQ(ChooseLinkScale({1.0f, 1.0f}, 1.0f), 0);
  EXPECT_EQ(ChooseLinkScale({}, 1.0f), -1);
}

TEST(StyleChoice, DefaultStyleName) {
  EXPECT_EQ(DefaultStyleName("TEdit"), "editstyle");
  EXPECT_EQ(DefaultStyleName("TCustomEdit"), "editstyle");
  EXPECT_EQ(DefaultStyleName("TLabel"), "labelstyle");
  EXPECT_EQ(DefaultStyleName("TForm1"), "form1style");
  EXPECT_EQ(DefaultStyleName("Edit"), "editstyle");
  EXPECT_EQ(DefaultStyleName(""), "style");
}

// The unfocused link set of the edit frame; the chosen link always has the bitmap's scale.
struct Link {
  float scale;
  TRectF insets;
  TRectF source;
};
const Link kSourceLinks[] = {{1.0f, {7, 7, 7, 7}, {225, 81, 264, 110}},
                             {1.5f, {10, 10, 10, 10}, {337, 121, 396, 165}},
                             {2.0f, {14, 14, 14, 14}, {450, 162, 528, 220}}};

TEST(StyleNineSlice, CornerSizesOfTheEditFrameAtEachScale) {
  struct Case {
    float display;
    float corner;  // device pixels
    float logical; // logical pixels the corner covers
  } cases[] = {{1.0f, 7, 7.0f},   {1.25f, 10, 8.0f}, {1.5f, 10, 6.6667f},
               {1.75f, 14, 8.0f}, {2.0f, 14, 7.0f},  {3.0f, 14, 4.6667f}};
  const std::vector<float> bitmapScales{2.0f, 1.5f, 1.0f};
  for (const auto& c : cases) {
    const float bitmapScale =
        bitmapScales[static_cast<size_t>(ChooseBitmapScale(bitmapScales, c.display))];
    const Link& link = kSourceLinks[ChooseLinkScale({1.0f, 1.5f, 2.0f}, bitmapScale)];
    ASSERT_EQ(link.scale, bitmapScale);
    // The 145 x 33 frame, snapped to device pixels.
    const float w = std::round(145 * c.display), h = std::round(33 * c.display);
    const auto r = NineSlice({link.source, link.insets, {0, 0, w, h}});
    ASSERT_EQ(r.Pieces.size(), 9u) << c.display;
    EXPECT_FALSE(r.Clip);
    const auto& tl = r.Pieces[0];
    EXPECT_EQ(tl.Dst, (TRectF{0, 0, c.corner, c.corner})) << c.display;
    EXPECT_EQ(tl.Src.Width(), c.corner);
    EXPECT_NEAR(tl.Dst.Width() / c.display, c.logical, 0.001) << c.display;
    const auto& br = r.Pieces[3];
    EXPECT_EQ(br.Dst, (TRectF{w - c.corner, h - c.corner, w, h}));
    EXPECT_EQ(br.Src.Right, link.source.Right);
    EXPECT_EQ(br.Src.Bottom, link.source.Bottom);
  }
}

TEST(StyleNineSlice, PiecesAtScaleOne) {
  const auto r = NineSlice({{225, 81, 264, 110}, {7, 7, 7, 7}, {5, 4, 150, 37}});
  const std::vector<NineSlicePiece> expected{
      {{225, 81, 232, 88}, {5, 4, 12, 11}},       // top left
      {{257, 81, 264, 88}, {143, 4, 150, 11}},    // top right
      {{225, 103, 232, 110}, {5, 30, 12, 37}},    // bottom left
      {{257, 103, 264, 110}, {143, 30, 150, 37}}, // bottom right
      {{232, 81, 257, 88}, {12, 4, 143, 11}},     // top
      {{232, 103, 257, 110}, {12, 30, 143, 37}},  // bottom
      {{225, 88, 232, 103}, {5, 11, 12, 30}},     // left
      {{257, 88, 264, 103}, {143, 11, 150, 30}},  // right
      {{232, 88, 257, 103}, {12, 11, 143, 30}},   // centre
  };
  EXPECT_EQ(r.Pieces, expected);
}

TEST(StyleNineSlice, NarrowAndLowDestinations) {
  const TRectF src{0, 0, 30, 30};
  const TRectF insets{7, 7, 7, 7};
  // Narrower than 14: laid out 14 wide from the left edge, only corners and side edges.
  auto narrow = NineSlice({src, insets, {10, 0, 20, 40}});
  ASSERT_TRUE(narrow.Clip);
  EXPECT_EQ(narrow.ClipRect, (TRectF{10, 0, 20, 40}));
  ASSERT_EQ(narrow.Pieces.size(), 6u);
  EXPECT_EQ(narrow.Pieces[1].Dst, (TRectF{17, 0, 24, 7}));
  EXPECT_EQ(narrow.Pieces[4].Dst, (TRectF{10, 7, 17, 33})); // left edge
  EXPECT_EQ(narrow.Pieces[5].Dst, (TRectF{17, 7, 24, 33})); // right edge

  // Lower than 14 in the upper half of the parent: laid out from the top.
  auto low = NineSlice({src, insets, {0, 10, 40, 20}});
  ASSERT_TRUE(low.Clip);
  ASSERT_EQ(low.Pieces.size(), 6u);
  EXPECT_EQ(low.Pieces[0].Dst, (TRectF{0, 10, 7, 17}));
  EXPECT_EQ(low.Pieces[4].Dst, (TRectF{7, 10, 33, 17})); // top edge
  EXPECT_EQ(low.Pieces[5].Dst, (TRectF{7, 17, 33, 24})); // bottom edge

  // In the lower half: shifted up so that the lower part shows.
  NineSliceInput lowerHalf{src, insets, {0, 10, 40, 20}};
  lowerHalf.LowerHalf = true;
  auto shifted = NineSlice(lowerHalf);
  ASSERT_EQ(shifted.Pieces.size(), 6u);
  EXPECT_EQ(shifted.Pieces[0].Dst, (TRectF{0, 6, 7, 13}));
  EXPECT_EQ(shifted.Pieces[3].Dst, (TRectF{33, 13, 40, 20}));

  // Both: corners only.
  EXPECT_EQ(NineSlice({src, insets, {0, 0, 5, 5}}).Pieces.size(), 4u);
}

TEST(StyleNineSlice, ZeroInsetsStretchTheWholeRegion) {
  const auto r = NineSlice({{10, 20, 30, 40}, {0, 0, 0, 0}, {0, 0, 100, 50}});
  ASSERT_EQ(r.Pieces.size(), 1u);
  EXPECT_EQ(r.Pieces[0], (NineSlicePiece{{10, 20, 30, 40}, {0, 0, 100, 50}}));
}

TEST(StyleNineSlice, BadInputDrawsNothingOrStaysBounded) {
  EXPECT_TRUE(NineSlice({{0, 0, 0, 0}, {7, 7, 7, 7}, {0, 0, 100, 50}}).Pieces.empty());
  EXPECT_TRUE(NineSlice({{0, 0, 10, 10}, {1, 1, 1, 1}, {0, 0, 0, 50}}).Pieces.empty());
  EXPECT_TRUE(NineSlice({{0, 0, NAN, 10}, {1, 1, 1, 1}, {0, 0, 10, 50}}).Pieces.empty());
  // Insets larger than the region are shrunk to fit it.
  const auto r = NineSlice({{0, 0, 10, 10}, {20, 0, 20, 0}, {0, 0, 100, 10}});
  ASSERT_FALSE(r.Pieces.empty());
  for (const auto& p : r.Pieces) {
    EXPECT_GE(p.Src.Left, 0);
    EXPECT_LE(p.Src.Right, 10);
  }
  // Tiling a tiny piece over a huge area falls back to stretching.
  NineSliceInput tiled{{0, 0, 3, 3}, {1, 1, 1, 1}, {0, 0, 1e7f, 1e7f}};
  tiled.CapMode = TCapWrapMode::Tile;
  tiled.WrapMode = TCapWrapMode::Tile;
  EXPECT_EQ(NineSlice(tiled).Pieces.size(), 9u);
}

TEST(StyleNineSlice, TileRepeatsAtNaturalSize) {
  NineSliceInput in{{0, 0, 12, 12}, {4, 4, 4, 4}, {0, 0, 18, 12}};
  in.CapMode = TCapWrapMode::Tile;
  const auto r = NineSlice(in);
  // Top edge: 10 device pixels between the corners, tiles of 4, 4 and 2.
  std::vector<NineSlicePiece> top(r.Pieces.begin() + 4, r.Pieces.begin() + 7);
  const std::vector<NineSlicePiece> expected{
      {{4, 0, 8, 4}, {4, 0, 8, 4}}, {{4, 0, 8, 4}, {8, 0, 12, 4}}, {{4, 0, 6, 4}, {12, 0, 14, 4}}};
  EXPECT_EQ(top, expected);
}

} // namespace
