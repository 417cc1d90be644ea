// Element kinds as stored and as drawn on the headless backend's Cairo surface: the rectangle's
// radii, rounded corners and framed sides; the image's choice among its bitmaps.
#include "StyleTestSupport.h"

#include "../backend/RectShapeCases.h"

#include "streams/Reader.h"
#include "streams/TextForm.h"
#include "ui/Forms.h"

#include <memory>

using namespace tvx;
using namespace tvx::styletest;

namespace {

using RectangleTest = StyleFixture;

// Each table row is checked twice, first the properties the reader set and then single pixels
// after a paint. A failed ASSERT leaves the whole test, so later rows are not tried; a failed
// EXPECT lets them run.
TEST_F(RectangleTest, StoredCornersSidesAndRadiiAreDrawnAsTheTableSays) {
  for (const shapecases::Case& c : shapecases::Cases()) {
    SetUp();
    TForm form(nullptr);
    // The cast is not checked at run time: the form must be running on the headless backend, whose
    // window lets pixels be read back.
    auto* window = static_cast<platform::headless::HeadlessWindow*>(form.Handle());
    ASSERT_NE(window, nullptr);
    // The row's own properties come directly before the closing line, so a non-empty Stored must
    // end in a newline. The common part spans x 10 to 50 and y 10 to 40.
    std::vector<uint8_t> bytes = TextToBinary("object TRectangle R\n"
                                              "Position.X = 10.0\n"
                                              "Position.Y = 10.0\n"
                                              "Size.Width = 40.0\n"
                                              "Size.Height = 30.0\n"
                                              "Fill.Color = xFFFF0000\n"
                                              "Stroke.Color = xFF0000FF\n" +
                                              c.Stored + "end\n");
    auto* rect = dynamic_cast<TRectangle*>(ReadComponentFromBytes(bytes, nullptr));
    ASSERT_NE(rect, nullptr) << c.Name;
    EXPECT_EQ(rect->Corners(), c.Corners) << c.Name;
    EXPECT_EQ(rect->Sides(), c.Sides) << c.Name;
    EXPECT_EQ(rect->XRadius(), c.XRadius) << c.Name;
    EXPECT_EQ(rect->YRadius(), c.YRadius) << c.Name;
    rect->SetParent(&form);
    window->InvalidateAll();
    window->PaintNow();
    // Probes are points of the window, not of the rectangle, so they include its offset of 10.
    for (const shapecases::Probe& p : c.Probes) {
      TAlphaColor pixel = window->PixelAt(p.X, p.Y);
      EXPECT_TRUE(shapecases::Matches(p.What, pixel))
          << c.Name << ": (" << p.X << ", " << p.Y << ") should be " << shapecases::NameOf(p.What)
          << ", is " << std::hex << pixel;
    }
    TearDown();
  }
}

TEST_F(RectangleTest, AnImageChoosesOnlyAmongItsNonEmptyBitmaps) {
  struct Item {
    float scale;
    bool empty; // no bytes, or a PNG header of size 0 x 0
  };
  struct Case {
    std::string name;
    std::vector<Item> items;
    float display;
    int chosen; // index into items; -1: none
  };
  // In the first row the exact match for display scale 1 is index 0, but it is empty, so index 1
  // at scale 1.5 is expected.
  std::vector<Case> cases = {
      {"an empty scale-1 bitmap falls to the 1.5 one", {{1, true}, {1.5f, false}}, 1, 1},
      {"an empty 1.5 bitmap falls to the scale-1 one", {{1, false}, {1.5f, true}}, 1.5f, 0},
      {"the exact scale when it is not empty", {{1, false}, {1.5f, false}}, 1.5f, 1},
      {"every bitmap empty: none", {{1, true}, {2, true}}, 1, -1},
  };
  const std::vector<uint8_t> zeroSize = [] {
    std::vector<uint8_t> png = SolidPng(1, 1, 0xFF000000);
    // The IHDR width and height (bytes 16 to 23) set to 0.
    for (size_t i = 16; i < 24; ++i)
      png[i] = 0;
    return png;
  }();
  for (const Case& c : cases) {
    TImage image(nullptr);
    for (size_t i = 0; i < c.items.size(); ++i) {
      // Items are added in table order, so chosen indexes both lists.
      TFixedBitmapItem* item = image.MultiResBitmap()->Add();
      item->SetScale(c.items[i].scale);
      // An even index gets no bytes, an odd one the 0 x 0 PNG: the first row tests the former, the
      // second the latter, the last both.
      if (c.items[i].empty)
        item->SetPng(i % 2 ? zeroSize : std::vector<uint8_t>{});
      else
        item->SetPng(SolidPng(4, 4, 0xFF00FF00));
    }
    TFixedBitmapItem* want = c.chosen < 0 ? nullptr : image.MultiResBitmap()->Items(c.chosen);
    EXPECT_EQ(image.MultiResBitmap()->ItemForScale(c.display), want) << c.name;
    // What is drawn is that item's bitmap.
    RecordingCanvas canvas(c.display);
    image.SetBounds(0, 0, 10, 10);
    image.Paint(canvas, 1.0f);
    if (want) {
      // ASSERT, because the next line reads Calls[0].
      ASSERT_EQ(canvas.Calls.size(), 1u) << c.name;
      EXPECT_EQ(canvas.Calls[0].Bitmap, want->Bitmap()) << c.name;
    } else {
      EXPECT_TRUE(canvas.Calls.empty()) << c.name;
    }
  }
}

} // namespace
