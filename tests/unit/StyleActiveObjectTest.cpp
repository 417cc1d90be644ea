/*
 * Checks a style element that draws a bitmap region as nine slices, switching between a source and
 * an active set of links as a trigger state changes. Most tests build a style container in memory
 * from the edit style's text form and a generated PNG set, load it, and work on the first such
 * element in the tree. State reaches that element through StartTriggerAnimation, sent directly,
 * from the style root, or by a form moving its focus. Drawing goes to a recording canvas, whose
 * calls are then compared with expected rectangles.
 */
#include "StyleTestSupport.h"

#include "rtl/Names.h"
#include "streams/Reader.h"
#include "streams/TextForm.h"
#include "styles/ActiveStyleObject.h"
#include "styles/StyleBook.h"
#include "styles/StylePool.h"
#include "ui/Edit.h"
#include "ui/Forms.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace tvx;
using namespace tvx::styletest;

namespace {

// A file that cannot be opened gives an empty string here, not an error.
std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<uint8_t> EditStyleStream() {
  const auto dir = std::filesystem::path(TVX_TESTS_DIR) / "../resources/form";
  return TextToBinary(ReadText(dir / "Edit1Style1.txt"));
}

// Depth-first search that tests the node before its children, so the first match in tree order
// wins. The argument must not be null, because its children are read at once.
TActiveStyleObject* FindFrame(TTreeObject* o) {
  if (auto* a = dynamic_cast<TActiveStyleObject*>(o)) return a;
  for (TTreeObject* c : o->Children())
    if (auto* hit = FindFrame(c)) return hit;
  return nullptr;
}

// An object whose trigger states the test sets.
class TStateHolder : public TTreeObject {
public:
  TStateHolder() : TTreeObject(nullptr) {}
  // Triggers other than IsFocused answer false, whatever the flag holds.
  bool GetTriggerState(const std::string& trigger) const override {
    return SameText(trigger, "IsFocused") ? focused : false;
  }
  bool focused = false;
};

// The default Windows 10 style bitmap's sizes, each filled with one colour so a draw call shows
// which bitmap it used.
std::vector<uint8_t> StyleImageStream(const std::string& name) {
  // Static, so each PNG is built once for all tests. The three widths differ, and the drawing test
  // tells the bitmaps apart by them.
  static const std::vector<uint8_t> png2 = SolidPng(800, 1200, 0xFF000002);
  static const std::vector<uint8_t> png15 = SolidPng(600, 900, 0xFF000015);
  static const std::vector<uint8_t> png1 = SolidPng(400, 600, 0xFF000001);
  return ImageStream(name, {{2.0f, png2}, {1.5f, png15}, {1.0f, png1}});
}

class StyleActiveObjectTest : public StyleFixture {
protected:
  // The edit style read from a container together with its bitmap, as a style book loads it.
  void LoadEditStyle(const std::string& imageName = "Windows 10 Desktopstyle.png") {
    style = styles::LoadStyleContainer(
        Container({{"Edit1Style1", EditStyleStream()}, {imageName, StyleImageStream(imageName)}}),
        {".png"});
    ASSERT_TRUE(style);
    frame = FindFrame(style.get());
    ASSERT_TRUE(frame);
  }
  std::unique_ptr<TTreeObject> style;
  // Points into the tree that style owns, so it is valid only while that tree lives.
  TActiveStyleObject* frame = nullptr;
};

TEST_F(StyleActiveObjectTest, StoredFormMatchesTheReadableSource) {
  // Reading the tree and writing it again gives the frame element's settings back as they
  // stand in the source: its own properties in declaration order, link scales of 1 left out.
  const auto bytes = EditStyleStream();
  std::unique_ptr<TComponent> tree(ReadComponentFromBytes(bytes, nullptr));
  const std::string source = BinaryToText(bytes);
  const auto from = source.find("      SourceLookup =");
  const auto to = source.find("      TouchAnimation.Link");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // The slice runs up to, but not including, the TouchAnimation.Link line. Both positions are
  // checked first because substr throws when its start is npos.
  const std::string block = source.substr(from, to - from);
  EXPECT_NE(BinaryToText(WriteComponentToBytes(tree.get())).find(block), std::string::npos);
}

TEST_F(StyleActiveObjectTest, FindsItsBitmapWhenRead) {
  LoadEditStyle();
  ASSERT_NE(frame->Source(), nullptr);
  EXPECT_EQ(frame->Source()->StyleName(), "Windows 10 Desktopstyle.png");
  // A copy made later finds it in the pool.
  std::unique_ptr<TTreeObject> copy(style->Children()[1]->Clone());
  EXPECT_EQ(FindFrame(copy.get())->Source(), frame->Source());
  // Freeing the image drops the reference.
  delete frame->Source();
  // The original and the clone each refer to the one image, so freeing it has to clear both.
  EXPECT_EQ(frame->Source(), nullptr);
  EXPECT_EQ(FindFrame(copy.get())->Source(), nullptr);
}

TEST_F(StyleActiveObjectTest, AnotherGenerationsBitmapIsNotFound) {
  // The image is stored and named under a different name from the one the frame looks up, so the
  // container loads but the lookup misses.
  LoadEditStyle("Windows 7style.png");
  EXPECT_EQ(frame->Source(), nullptr);
  RecordingCanvas canvas(1.0f);
  frame->PaintTree(canvas, 1.0f);
  EXPECT_TRUE(canvas.Calls.empty());
}

TEST_F(StyleActiveObjectTest, FollowsTheAnnouncedState) {
  LoadEditStyle();
  TStateHolder control;
  EXPECT_FALSE(frame->IsActive());
  control.focused = true;
  // The holder is already focused here, so a frame that reacted to any trigger name would turn
  // active.
  frame->StartTriggerAnimation(&control, "IsMouseOver");
  EXPECT_FALSE(frame->IsActive()); // another property: unchanged
  // Sent to the root this time, so the announcement has to travel down the tree to reach the
  // frame.
  style->StartTriggerAnimation(&control, "IsFocused");
  EXPECT_TRUE(frame->IsActive());
  control.focused = false;
  style->StartTriggerAnimation(&control, "isfocused");
  EXPECT_FALSE(frame->IsActive());
}

TEST_F(StyleActiveObjectTest, ActiveInsetsComeFromTheSourceSetWhenMissing) {
  // Builds two source links with insets {3,4,5,6} and {4,4,5,6}, and gives only the first active
  // link insets of its own. The result is a copy written to a stream and read back. activeCount
  // must be at least 1, since item 0 is accessed.
  auto build = [](int activeCount) {
    TActiveStyleObject e(nullptr);
    for (int i = 0; i < 2; ++i) {
      TBitmapLink* s = e.SourceLink()->Add();
      s->CapInsets()->SetRect({float(3 + i), 4, 5, 6});
      s->SourceRect()->SetRect({0, 0, 20, 20});
    }
    for (int i = 0; i < activeCount; ++i)
      e.ActiveLink()->Add()->SourceRect()->SetRect({20, 0, 40, 20});
    e.ActiveLink()->Items(0)->CapInsets()->SetRect({1, 1, 1, 1});
    const auto bytes = StreamOf(e);
    return std::unique_ptr<TActiveStyleObject>(
        dynamic_cast<TActiveStyleObject*>(ReadComponentFromBytes(bytes, nullptr)));
  };
  auto same = build(2);
  EXPECT_EQ(same->ActiveLink()->Items(0)->CapInsets()->Rect(), (TRectF{1, 1, 1, 1})); // its own
  EXPECT_EQ(same->ActiveLink()->Items(1)->CapInsets()->Rect(), (TRectF{4, 4, 5, 6}));
  auto differ = build(3);
  // Three active links against two source links: the counts differ, so nothing is copied and the
  // second keeps zero insets.
  EXPECT_EQ(differ->ActiveLink()->Items(1)->CapInsets()->Rect(), (TRectF{0, 0, 0, 0}));
}

TEST_F(StyleActiveObjectTest, DrawsTheLinkForTheScaleAsNineSlices) {
  LoadEditStyle();
  frame->SetBounds(0, 0, 145, 33);
  TStateHolder control;
  // In these cases the bitmap is the smallest one not below the display scale, or the largest when
  // none reaches it: 1.2 takes 1.5, and 3.0 takes 2.0. The 1.5 figures equal the scale-1 ones
  // times 1.5 with the fraction dropped: 225 gives 337, and the corner 7 gives 10.
  struct Case {
    float scale;
    bool focused;
    int bitmapWidth;
    TRectF source;
    float corner; // device pixels
  } cases[] = {
      {1.0f, false, 400, {225, 81, 264, 110}, 7},
      {1.0f, true, 400, {266, 81, 305, 110}, 7},
      {1.25f, false, 600, {337, 121, 396, 165}, 10},
      {1.5f, true, 600, {399, 121, 457, 165}, 10},
      // The 1.5 bitmap, though the scale-1 link lies nearer the display scale: the link follows
      // the bitmap.
      {1.2f, false, 600, {337, 121, 396, 165}, 10},
      {1.2f, true, 600, {399, 121, 457, 165}, 10},
      {1.75f, false, 800, {450, 162, 528, 220}, 14},
      {2.0f, true, 800, {532, 162, 610, 220}, 14},
      {3.0f, false, 800, {450, 162, 528, 220}, 14},
  };
  for (const auto& c : cases) {
    control.focused = c.focused;
    frame->StartTriggerAnimation(&control, "IsFocused");
    RecordingCanvas canvas(c.scale);
    frame->Paint(canvas, 0.5f);
    ASSERT_EQ(canvas.Calls.size(), 9u) << c.scale;
    // The union of the nine source pieces must give back the link's whole region, which shows that
    // no piece strays outside it.
    TRectF covered = canvas.Calls[0].Src;
    for (const DrawCall& call : canvas.Calls) {
      EXPECT_EQ(call.Bitmap->Width, c.bitmapWidth) << c.scale;
      EXPECT_FALSE(call.Smooth);
      EXPECT_EQ(call.Opacity, 0.5f);
      covered = covered.Union(call.Src);
    }
    EXPECT_EQ(covered, c.source) << c.scale;
    const DrawCall& corner = canvas.Calls[0];
    EXPECT_EQ(corner.Src, (TRectF{c.source.Left, c.source.Top, c.source.Left + c.corner,
                                  c.source.Top + c.corner}));
    // Corners are not stretched: at 1.25 the 10 bitmap pixels cover 10 device pixels, which is 8
    // units wide on the canvas.
    EXPECT_NEAR(corner.Dst.Width() * c.scale, c.corner, 1e-3) << c.scale;
    // The pieces cover the element, snapped to device pixels.
    const DrawCall& last = canvas.Calls[3];
    // Call 3 is the bottom right corner. At 1.25 the right edge 145 falls on 181.25 and snaps to
    // 181; the bottom edge 33 falls on 41.25 and snaps to 41.
    EXPECT_NEAR(last.Dst.Right * c.scale, std::round(145 * c.scale), 1e-3);
    EXPECT_NEAR(last.Dst.Bottom * c.scale, std::round(33 * c.scale), 1e-3);
    EXPECT_TRUE(canvas.Clips.empty());
  }
}

TEST_F(StyleActiveObjectTest, DrawsNothingWithoutLinksOrRegion) {
  LoadEditStyle();
  frame->SetBounds(0, 0, 145, 33);
  // The link still exists but its region is empty; further down the links themselves are removed.
  // The same canvas serves both steps, so its call list must stay empty throughout.
  frame->SourceLink()->Items(0)->SourceRect()->SetRect({});
  RecordingCanvas canvas(1.0f);
  frame->Paint(canvas, 1.0f);
  EXPECT_TRUE(canvas.Calls.empty());
  frame->SourceLink()->Clear();
  frame->Paint(canvas, 1.0f);
  EXPECT_TRUE(canvas.Calls.empty());
}

TEST_F(StyleActiveObjectTest, FollowsTheFocusOfItsControlAndResetsWhenItLeavesTheForm) {
  LoadEditStyle();
  // The edit field on a form, styled from a book that holds the edit style.
  auto form = std::make_unique<TForm>(nullptr);
  // The form is passed as owner to the book and the edit, so the test does not delete them.
  auto* book = new TStyleBook(form.get());
  book->SetParent(form.get());
  book->Styles()->Add()->SetResourcesBin(Container(
      {{"Edit1Style1", EditStyleStream()},
       {"Windows 10 Desktopstyle.png", StyleImageStream("Windows 10 Desktopstyle.png")}}));
  form->SetStyleBook(book);
  auto* edit = new TEdit(form.get());
  edit->SetParent(form.get());
  edit->SetStyleLookup("Edit1Style1");
  edit->ApplyStyleLookup();
  ASSERT_NE(edit->ResourceLink(), nullptr);
  TActiveStyleObject* copy = FindFrame(edit->ResourceLink());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->Source(), nullptr);
  EXPECT_FALSE(copy->IsActive());
  form->SetFocused(edit);
  EXPECT_TRUE(copy->IsActive());
  form->SetFocused(nullptr);
  EXPECT_FALSE(copy->IsActive());
  form->SetFocused(edit);
  // Without an active element at this point, the inactive check after removal would prove nothing.
  ASSERT_TRUE(copy->IsActive());
  // Taken off the form, the element is inactive again.
  auto* parent = copy->Parent();
  parent->RemoveObject(copy);
  EXPECT_FALSE(copy->IsActive());
  // RemoveObject only detaches the element, so the test has to free it.
  delete copy;
}

} // namespace
