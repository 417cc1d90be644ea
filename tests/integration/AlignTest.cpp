// A form's own controls and the controls inside a container laid out by their Align (every
// value), Margins and the container's Padding, and by their Anchors, following each resize of
// the window.
#include "AppFixture.h"

#include "rtl/Names.h"
#include "rtl/Resources.h"
#include "streams/TextForm.h"
#include "ui/Shapes.h"

#include <span>
#include <string>
#include <vector>

namespace tvx::testing {

namespace {

class TAlignForm : public TForm {
  TVX_DECLARE_CLASS(TAlignForm)
public:
  using TForm::TForm;
  TLayout* Layout1 = nullptr;
  TRectangle* Rectangle1 = nullptr;
  TRectangle* Rectangle2 = nullptr;
};
TVX_BEGIN_CLASS(TAlignForm, TForm)
    .Field("Layout1", &TAlignForm::Layout1, TLayout::StaticClass())
    .Field("Rectangle1", &TAlignForm::Rectangle1, TRectangle::StaticClass())
    .Field("Rectangle2", &TAlignForm::Rectangle2, TRectangle::StaticClass());
TVX_END_CLASS;

std::vector<uint8_t> definition;

std::span<const uint8_t> FindAlignForm(int type, std::string_view name) {
  if (type == RT_RCDATA_ID && SameText(name, "TAlignForm")) return definition;
  return FindEmbeddedResource(type, name);
}

// A rectangle of 100 x 100 at (30, 40) with margins 1, 2, 3, 4 (left, top, right, bottom) and
// the stored lines `settings`.
std::string Rectangle(const std::string& name, const std::string& settings) {
  return "    object TRectangle " + name + "\n" + settings +
         "      Margins.Left = 1.0\n      Margins.Top = 2.0\n      Margins.Right = 3.0\n"
         "      Margins.Bottom = 4.0\n      Position.X = 30.0\n      Position.Y = 40.0\n"
         "      Size.Width = 100.0\n      Size.Height = 100.0\n    end\n";
}

class AlignTest : public AppFixture {
protected:
  void TearDown() override {
    AppFixture::TearDown();
    SetResourceFinder(nullptr);
  }
  // A form of 400 x 300 whose client-aligned layout (padding 10 all round) holds `children`.
  TAlignForm* Open(const std::string& children, const std::string& formChildren = "") {
    definition = TextToBinary("object TAlignForm AlignForm\n"
                              "  Caption = \"Align\"\n"
                              "  ClientHeight = 300\n"
                              "  ClientWidth = 400\n"
                              "  Position = Designed\n"
                              "  object TLayout Layout1\n"
                              "    Align = Client\n"
                              "    Padding.Left = 10.0\n    Padding.Top = 10.0\n"
                              "    Padding.Right = 10.0\n    Padding.Bottom = 10.0\n"
                              "    Size.Width = 400.0\n    Size.Height = 300.0\n" +
                              children + "  end\n" + formChildren + "end\n");
    SetResourceFinder(&FindAlignForm);
    hp = &platform::headless::ResetHeadlessPlatform();
    Application = new TApplication(nullptr);
    Application->Initialize();
    TAlignForm* form = nullptr;
    Application->CreateForm(form);
    Application->BeginRun();
    window = static_cast<HeadlessWindow*>(form->Handle());
    Pump();
    return form;
  }
};

TEST_F(AlignTest, EveryAlignValueFollowsTheResizeWithMarginsAndPadding) {
  // After the window is resized from 400 x 300 to 600 x 400 the layout fills it and its area
  // (less the padding) is (10, 10) to (590, 390); each rectangle takes its place in it less its
  // margins. Scale grows with the layout (3/2 across, 4/3 down); Fit keeps the square.
  struct Case {
    const char* align;
    TRectF after;
  };
  const Case cases[] = {
      {"None", TRectF::FromXYWH(30, 40, 100, 100)},
      {"Top", TRectF::FromXYWH(11, 12, 576, 100)},
      {"MostTop", TRectF::FromXYWH(11, 12, 576, 100)},
      {"Left", TRectF::FromXYWH(11, 12, 100, 374)},
      {"MostLeft", TRectF::FromXYWH(11, 12, 100, 374)},
      {"Right", TRectF::FromXYWH(487, 12, 100, 374)},
      {"MostRight", TRectF::FromXYWH(487, 12, 100, 374)},
      {"Bottom", TRectF::FromXYWH(11, 286, 576, 100)},
      {"MostBottom", TRectF::FromXYWH(11, 286, 576, 100)},
      {"Client", TRectF::FromXYWH(11, 12, 576, 374)},
      {"Contents", TRectF::FromXYWH(1, 2, 596, 394)},
      {"Center", TRectF::FromXYWH(249, 149, 100, 100)},
      {"VertCenter", TRectF::FromXYWH(11, 149, 576, 100)},
      {"HorzCenter", TRectF::FromXYWH(249, 12, 100, 374)},
      {"Horizontal", TRectF::FromXYWH(11, 40, 576, 100)},
      {"Vertical", TRectF::FromXYWH(30, 12, 100, 374)},
      {"Scale", TRectF::FromXYWH(45, 40 * 4.0f / 3, 150, 100 * 4.0f / 3)},
      {"Fit", TRectF::FromXYWH(112, 12, 374, 374)},
      {"FitLeft", TRectF::FromXYWH(11, 12, 374, 374)},
      {"FitRight", TRectF::FromXYWH(213, 12, 374, 374)},
  };
  ASSERT_EQ(std::size(cases), AlignLayoutType().Names.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    TAlignForm* form =
        Open(Rectangle("Rectangle1", std::string("      Align = ") + c.align + "\n"));
    ASSERT_NE(form->Rectangle1, nullptr);
    window->UserResize({600, 400});
    Pump();
    EXPECT_EQ(form->Layout1->BoundsRect(), TRectF::FromXYWH(0, 0, 600, 400));
    const TRectF got = form->Rectangle1->BoundsRect();
    EXPECT_NEAR(got.Left, c.after.Left, 0.01f);
    EXPECT_NEAR(got.Top, c.after.Top, 0.01f);
    EXPECT_NEAR(got.Width(), c.after.Width(), 0.01f);
    EXPECT_NEAR(got.Height(), c.after.Height(), 0.01f);
    // And back: the same rule at the designed size.
    window->UserResize({400, 300});
    Pump();
    if (std::string(c.align) == "None") {
      EXPECT_EQ(form->Rectangle1->BoundsRect(), TRectF::FromXYWH(30, 40, 100, 100));
    }
    if (std::string(c.align) == "Client") {
      EXPECT_EQ(form->Rectangle1->BoundsRect(), TRectF::FromXYWH(11, 12, 376, 274));
    }
    delete Application;
    Application = nullptr;
  }
}

TEST_F(AlignTest, EdgesTakeTheirShareInOrderAndTheMostOnesGoFirst) {
  // A Top rectangle stored first and a MostLeft one after it: the MostLeft one takes the
  // whole height, the Top one what is left of the width.
  TAlignForm* form = Open(Rectangle("Rectangle1", "      Align = Top\n") +
                          Rectangle("Rectangle2", "      Align = MostLeft\n"));
  window->UserResize({600, 400});
  Pump();
  EXPECT_EQ(form->Rectangle2->BoundsRect(), TRectF::FromXYWH(11, 12, 100, 374));
  EXPECT_EQ(form->Rectangle1->BoundsRect(), TRectF::FromXYWH(115, 12, 472, 100));
}

TEST_F(AlignTest, AnchorsKeepTheDistancesToTheirEdges) {
  // The layout grows by 200 across and 100 down.
  struct Case {
    const char* anchors;
    TRectF after;
  };
  const Case cases[] = {
      {"[akLeft, akTop]", TRectF::FromXYWH(30, 40, 100, 100)},
      {"[akLeft, akTop, akRight, akBottom]", TRectF::FromXYWH(30, 40, 300, 200)},
      {"[akRight, akBottom]", TRectF::FromXYWH(230, 140, 100, 100)},
      {"[akLeft, akRight]", TRectF::FromXYWH(30, 90, 300, 100)},
      {"[]", TRectF::FromXYWH(130, 90, 100, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anchors);
    TAlignForm* form =
        Open(Rectangle("Rectangle1", std::string("      Anchors = ") + c.anchors + "\n"));
    window->UserResize({600, 400});
    Pump();
    EXPECT_EQ(form->Rectangle1->BoundsRect(), c.after);
    delete Application;
    Application = nullptr;
  }
}

TEST_F(AlignTest, AFormsOwnControlsFollowTheWindow) {
  // Straight on the form: a bottom bar and a right-anchored rectangle.
  TAlignForm* form = Open("", "  object TRectangle Rectangle1\n    Align = Bottom\n"
                              "    Size.Height = 30.0\n  end\n"
                              "  object TRectangle Rectangle2\n    Anchors = [akTop, akRight]\n"
                              "    Position.X = 350.0\n    Size.Width = 40.0\n"
                              "    Size.Height = 20.0\n  end\n");
  EXPECT_EQ(form->Rectangle1->BoundsRect(), TRectF::FromXYWH(0, 270, 400, 30));
  window->UserResize({500, 350});
  Pump();
  EXPECT_EQ(form->Rectangle1->BoundsRect(), TRectF::FromXYWH(0, 320, 500, 30));
  EXPECT_EQ(form->Rectangle2->BoundsRect(), TRectF::FromXYWH(450, 0, 40, 20));
  // A change of the Align in code lays the form out again at once.
  form->Rectangle1->SetAlign(TAlignLayout::Top);
  EXPECT_EQ(form->Rectangle1->BoundsRect(), TRectF::FromXYWH(0, 0, 500, 30));
}

} // namespace

} // namespace tvx::testing
