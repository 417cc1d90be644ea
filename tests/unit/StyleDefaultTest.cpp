// The framework's default styles as the build makes them (resources/styles).
#include "StyleTestSupport.h"

#include "styles/ActiveStyleObject.h"
#include "styles/StyleDescription.h"
#include "styles/StylePool.h"
#include "ui/Edit.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#ifdef TVX_BUILT_STYLE_DIR

using namespace tvx;
using namespace tvx::styletest;

namespace {

// A file that can't be opened gives an empty vector rather than an error, since both iterators
// then compare equal at once. A missing style therefore shows up in the tests' own checks.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file name is the resource name plus ".bin", so "WIN10STYLE" is both the file asked for here
// and the key used in TestResources().
std::vector<uint8_t> Built(const std::string& name) {
  return ReadFile(std::string(TVX_BUILT_STYLE_DIR) + "/" + name + ".bin");
}

class StyleDefaultTest : public StyleFixture {};

TEST_F(StyleDefaultTest, EachGenerationsStyle) {
  struct Case {
    const char* resource;
    const char* title;
    const char* image;
  } cases[] = {{"WIN10STYLE", "Windows 10 Desktop", "Windows 10 Desktopstyle.png"},
               {"WIN8STYLE", "Windows 8 Desktop", "Windows 8 Desktopstyle.png"},
               {"WIN7STYLE", "Windows 7", "Windows 7style.png"}};
  for (const auto& c : cases) {
    const auto bytes = Built(c.resource);
    ASSERT_FALSE(bytes.empty()) << c.resource;
    const auto index = ReadStyleIndex(bytes);
    ASSERT_GE(index.size(), 2u);
    // The index starts with the description, yet the loaded children start with the image: entries
    // with a known image extension are read first, which moves the description to position 1.
    EXPECT_EQ(index[0].Name, "description");

    auto style = styles::LoadStyleContainer(bytes, {".png"});
    ASSERT_TRUE(style);
    std::vector<std::string> names;
    for (TTreeObject* root : style->Children())
      names.push_back(root->StyleName());
    EXPECT_EQ(names, (std::vector<std::string>{c.image, "Description", "editstyle", "labelstyle",
                                               "backgroundstyle"}));
    auto* d = dynamic_cast<TStyleDescription*>(style->Children()[1]);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Title(), c.title);

    auto* image = dynamic_cast<TImage*>(style->Children()[0]);
    ASSERT_TRUE(image);
    TFixedMultiResBitmap* bitmaps = image->MultiResBitmap();
    ASSERT_EQ(bitmaps->Count(), 3);
    // Storage order runs from the largest scale to the smallest. Each size is 400 x 600 times the
    // scale, so 1.5 gives 600 x 900.
    const float scales[] = {2.0f, 1.5f, 1.0f};
    const uint32_t widths[] = {800, 600, 400}, heights[] = {1200, 900, 600};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(bitmaps->Items(i)->Scale(), scales[i]);
      EXPECT_EQ(bitmaps->Items(i)->PixelWidth(), widths[i]);
      EXPECT_EQ(bitmaps->Items(i)->PixelHeight(), heights[i]);
    }
  }
}

TEST_F(StyleDefaultTest, ABitmapAskedForItsTopRowsIsDecodedThatFarUntilMoreIsAsked) {
  auto style = styles::LoadStyleContainer(Built("WIN10STYLE"), {".png"});
  ASSERT_TRUE(style);
  auto* image = dynamic_cast<TImage*>(style->Children()[0]);
  ASSERT_TRUE(image);
  TFixedBitmapItem* item = image->MultiResBitmap()->Items(2); // 400 x 600
  // The argument is the number of rows needed from the top. The decoder may go further than that,
  // so the height is only bounded: at least 111 and less than the full 600.
  const platform::Bitmap* top = item->Bitmap(111);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->Width, 400);
  EXPECT_GE(top->Height, 111);
  EXPECT_LT(top->Height, 600);
  // A copy, so that the comparison below does not depend on the partial bitmap surviving the
  // request for the whole one.
  const std::vector<uint32_t> topPixels = top->Pixels;
  EXPECT_EQ(item->Bitmap(50), top); // within what is decoded: the same
  const platform::Bitmap* whole = item->Bitmap();
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->Height, 600);
  // Both bitmaps are 400 wide, so the rows decoded first must be an exact prefix of the whole
  // bitmap's pixels.
  EXPECT_TRUE(std::equal(topPixels.begin(), topPixels.end(), whole->Pixels.begin()));
  EXPECT_EQ(item->Bitmap(111), whole); // the whole serves any part
}

TEST_F(StyleDefaultTest, TheEditFrameLiesAtItsRegions) {
  auto style = styles::LoadStyleContainer(Built("WIN10STYLE"), {".png"});
  ASSERT_TRUE(style);
  auto* image = dynamic_cast<TImage*>(style->Children()[0]);
  ASSERT_TRUE(image);
  struct Case {
    // Index in storage order: 2 is scale 1.0 and 0 is scale 2.0. Scaled edges lose their fraction,
    // as in 225 * 1.5 = 337.5, stored as 337.
    int item;
    TRectF unfocused, focused;
  } cases[] = {{2, {225, 81, 264, 110}, {266, 81, 305, 110}},
               {1, {337, 121, 396, 165}, {399, 121, 457, 165}},
               {0, {450, 162, 528, 220}, {532, 162, 610, 220}}};
  // Pixels hold alpha in the top byte, then red, green and blue: 0xFF0000FF is opaque blue.
  auto alpha = [](uint32_t p) { return p >> 24; };
  auto blue = [](uint32_t p) { return p & 0xFF; };
  auto red = [](uint32_t p) { return (p >> 16) & 0xFF; };
  for (const auto& c : cases) {
    const platform::Bitmap* bmp = image->MultiResBitmap()->Items(c.item)->Bitmap();
    ASSERT_TRUE(bmp);
    for (const TRectF& r : {c.unfocused, c.focused}) {
      // Truncated to a whole pixel: 225 and 264 give 244.5, so column 244.
      const int midX = static_cast<int>((r.Left + r.Right) / 2);
      const int midY = static_cast<int>((r.Top + r.Bottom) / 2);
      // The line: opaque on the region's outer pixels; the inside and the outside: clear.
      EXPECT_EQ(alpha(bmp->At(midX, static_cast<int>(r.Top))), 255u);
      EXPECT_EQ(alpha(bmp->At(static_cast<int>(r.Left), midY)), 255u);
      // Right and Bottom are exclusive. For the region 225 to 264 the last column is 263.
      EXPECT_EQ(alpha(bmp->At(static_cast<int>(r.Right) - 1, midY)), 255u);
      EXPECT_EQ(alpha(bmp->At(midX, static_cast<int>(r.Bottom) - 1)), 255u);
      EXPECT_EQ(alpha(bmp->At(midX, midY)), 0u);
      EXPECT_EQ(alpha(bmp->At(midX, static_cast<int>(r.Top) - 1)), 0u);
    }
    // Grey without the focus, the accent colour with it.
    const uint32_t grey = bmp->At(static_cast<int>(c.unfocused.Left),
                                  static_cast<int>((c.unfocused.Top + c.unfocused.Bottom) / 2));
    const uint32_t accent = bmp->At(static_cast<int>((c.focused.Left + c.focused.Right) / 2),
                                    static_cast<int>(c.focused.Top));
    EXPECT_EQ(red(grey), blue(grey));
    // The channels are at most 255, so adding 100 to the unsigned value cannot wrap.
    EXPECT_GT(blue(accent), red(accent) + 100);
  }
}

TEST_F(StyleDefaultTest, TheRunningSystemsStyleServesTheDefaultLooks) {
  // The resources have to be in place before the title is asked for, because that call makes the
  // default style available. Only the two generations used below are registered.
  TestResources()["WIN10STYLE"] = Built("WIN10STYLE");
  TestResources()["WIN7STYLE"] = Built("WIN7STYLE");
  hp->SetOsVersion({10, 0});
  EXPECT_EQ(styles::RunningDefaultStyleTitle(), "Windows 10 Desktop");
  EXPECT_NE(
      dynamic_cast<TImage*>(styles::StylePool::Instance().Find("Windows 10 Desktopstyle.png")),
      nullptr);
  TEdit edit(nullptr);
  // The name found is the one DefaultStyleName derives from the class: "TEdit" becomes
  // "editstyle".
  TTreeObject* look = styles::TStyleManager::Instance().FindStyleResource(edit, "");
  ASSERT_NE(look, nullptr);
  EXPECT_EQ(look->StyleName(), "editstyle");
  edit.ApplyStyleLookup();
  EXPECT_NE(edit.FindStyleResource("content"), nullptr);

  // The reset comes before the version change so that the next request chooses again; version 6.1
  // selects WIN7STYLE. It also takes the old style's image out of the pool, even though the edit
  // is still alive, and look is not used from here on.
  styles::ResetDefaultStyle();
  hp->SetOsVersion({6, 1});
  EXPECT_EQ(styles::RunningDefaultStyleTitle(), "Windows 7");
  EXPECT_EQ(styles::StylePool::Instance().Find("Windows 10 Desktopstyle.png"), nullptr);
}

} // namespace

#endif
