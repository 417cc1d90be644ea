// The field and the style it copies: what the field takes from the named elements, what its own
// text settings override, the prompt label, the selection brush, the placement of "buttons", and
// when the applied copy is freed and applied anew.
#include "StyleTestSupport.h"

#include "streams/Reader.h"
#include "streams/TextForm.h"
#include "styles/ActiveStyleObject.h"
#include "styles/StyleBook.h"
#include "ui/Edit.h"
#include "ui/Forms.h"

#include <memory>
#include <optional>

using namespace tvx;
using namespace tvx::styletest;

namespace {

constexpr TAlphaColor Red = 0xFFFF0000, Blue = 0xFF0000FF;

// What a test style holds beyond its fixed parts ("content", "buttons", "prompt").
struct StyleContent {
  // In this struct an unset optional leaves the element out of the style altogether, which is not
  // the same as having the element with a default value.
  std::optional<TAlphaColor> foreground; // the field's "foreground" brush colour
  std::optional<std::pair<TBrushKind, TAlphaColor>> selection; // the "selection" brush
  std::optional<std::pair<std::string, float>> font; // the "font" object's family and size
  float buttonsWidth = 0;                            // the design width of "buttons"
  std::optional<TAlphaColor> labelForeground;        // the prompt label style's "foreground"
  bool selectionPoints = false; // touch handles "leftselectionpoint", "rightselectionpoint"
  // Only "TLayout" and "TRectangle" add an element; any other value, the empty one included, adds
  // none.
  std::string cover;            // the class of an element over the whole field, HitTest True
};

// Makes a part of a style without an owner and hangs it into the tree by its parent. The style
// name is what the field later finds the part by.
template <class T> T* Child(TTreeObject& parent, const std::string& styleName) {
  auto* o = new T(nullptr);
  o->SetStyleName(styleName);
  o->SetParent(&parent);
  return o;
}

// A container with the field's style "teststyle" and the prompt label's "testlabelstyle".
std::vector<uint8_t> TestStyles(const StyleContent& style, const std::string& name = "teststyle") {
  // The trees built here are temporary: they are written to bytes at the end, and only the bytes
  // reach the style book.
  TLayout root(nullptr);
  root.SetStyleName(name);
  auto* content = Child<TLayout>(root, "content");
  content->SetAlign(TAlignLayout::Client);
  // In the field of 153 by 41 that SetUp makes, margins of 3 leave a content of 147 by 35.
  content->Margins()->SetRect({3, 3, 3, 3});
  auto* buttons = Child<TLayout>(root, "buttons");
  // The right edge stays at 151 whatever the width: a width of 20 starts at 131. 151 is the
  // field's 153 less the right margin of 2, and 37 is its height of 41 less 2 above and below.
  buttons->SetBounds(151 - style.buttonsWidth, 2, style.buttonsWidth, 37);
  buttons->Margins()->SetRect({0, 2, 2, 2});
  buttons->SetAlign(TAlignLayout::Right);
  if (style.foreground)
    Child<TBrushObject>(root, "foreground")->Brush()->SetColor(*style.foreground);
  if (style.selection) {
    auto* b = Child<TBrushObject>(root, "selection");
    b->Brush()->SetKind(style.selection->first);
    b->Brush()->SetColor(style.selection->second);
  }
  if (style.font) {
    auto* f = Child<TFontObject>(root, "font");
    f->Font()->SetFamily(style.font->first);
    f->Font()->SetSize(style.font->second);
  }
  // A frame element that follows the field's focus.
  Child<TActiveStyleObject>(root, "background")->SetActiveTrigger(TStyleTrigger::Focused);
  if (style.selectionPoints)
    for (const char* name : {"leftselectionpoint", "rightselectionpoint"})
      Child<TSelectionPoint>(root, name)->SetBounds(0, 0, 8, 8);
  if (style.cover == "TLayout") {
    auto* cover = Child<TLayout>(root, "cover");
    cover->SetBounds(0, 0, 153, 41);
    // A layout has to be told to take hits. The rectangle below is left at its default, and the
    // test that presses on it asserts that it is hit.
    cover->SetHitTest(true);
  } else if (style.cover == "TRectangle") {
    Child<TRectangle>(root, "cover")->SetBounds(0, 0, 153, 41);
  }
  auto* prompt = Child<TLabel>(root, "prompt");
  // The prompt takes its look from the second style of the container, so the field's style
  // contains a control with a style of its own.
  prompt->SetStyleLookup("testlabelstyle");
  prompt->SetOpacity(0.5f);
  // Stored as hidden, so that a visible prompt in a test is the field's doing and not the style's.
  prompt->SetVisible(false);

  TLayout label(nullptr);
  label.SetStyleName("testlabelstyle");
  auto* text = Child<TText>(label, "text");
  text->SetAlign(TAlignLayout::Client);
  text->SetHitTest(false);
  // A design text that the field has to overwrite, with an empty prompt as well as with a filled
  // one.
  text->SetText("Text");
  if (style.labelForeground)
    Child<TBrushObject>(label, "foreground")->Brush()->SetColor(*style.labelForeground);
  return Container({{name, StreamOf(root)}, {"testlabelstyle", StreamOf(label)}});
}

// Records the solid fills and the text drawn.
class PaintRecorder : public RecordingCanvas {
public:
  PaintRecorder() : RecordingCanvas(1.0f) {}
  struct Fill {
    TAlphaColor Color;
    float Opacity;
  };
  struct Text {
    TAlphaColor Color;
    float Opacity;
  };
  // Only colour and opacity are kept; where something was drawn is not recorded.
  void FillRect(const TRectF&, TAlphaColor color, float opacity) override {
    Fills.push_back({color, opacity});
  }
  void DrawText(platform::TextLayout&, TPointF, TAlphaColor color, float opacity) override {
    Texts.push_back({color, opacity});
  }
  std::vector<Fill> Fills;
  std::vector<Text> Texts;
};

// Puts a field and a style book on a form. Tests with a table call SetUp and TearDown again for
// each row, in addition to the framework's own calls, so both have to work when run twice in a
// row.
class EditStyleTest : public StyleFixture {
public:
  void SetUp() override {
    StyleFixture::SetUp();
    form = std::make_unique<TForm>(nullptr);
    edit = new TEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(0, 0, 153, 41);
    book = new TStyleBook(form.get());
    book->SetParent(form.get());
    form->SetStyleBook(book);
    // The book is still empty here. A test calls Use before the style is applied, or the lookup
    // finds nothing in it.
    edit->SetStyleLookup("teststyle");
  }
  void TearDown() override {
    form.reset();
    StyleFixture::TearDown();
  }
  void Use(const StyleContent& content) {
    // Clearing first keeps the current style at index 0, where tests later replace it through
    // Items(0).
    book->Styles()->Clear();
    book->Styles()->Add()->SetResourcesBin(TestStyles(content));
  }
  // Painting is also what applies a pending style, so some tests call this for that effect alone
  // and ignore the result.
  PaintRecorder Paint() {
    PaintRecorder canvas;
    form->PaintTo(canvas, TRectF::FromXYWH(0, 0, 640, 480));
    return canvas;
  }
  bool FrameActive() {
    // A frame that is missing counts as not active, so without an applied style this is false.
    auto* frame = edit->FindStyleResourceAs<TActiveStyleObject>("background");
    return frame && frame->IsActive();
  }
  TText* PromptText() {
    // The text belongs to the label's own style copy, so it is looked up in the label and not in
    // the field. The result is null while either of them is missing.
    auto* label = dynamic_cast<TLabel*>(edit->Prompt());
    return label ? label->FindStyleResourceAs<TText>("text") : nullptr;
  }

  // The field and the book are created with the form as owner, so the two raw pointers below are
  // good only until the form is reset.
  std::unique_ptr<TForm> form;
  TEdit* edit = nullptr;
  TStyleBook* book = nullptr;
};

// What counts is whether a setting was made, not whether it differs from the default: black is
// also the field's colour without any style, and setting it still beats the style's red. Each
// property is decided on its own, so a changed size keeps the style's family and colour.
TEST_F(EditStyleTest, TheFieldsOwnTextSettingsOverrideTheStyleWhereTheyWereSetOrStored) {
  struct Case {
    std::string name;
    std::function<void(TTextSettings&)> set;
    TAlphaColor color;
    std::string family;
    float size;
  };
  // A stored text setting, read from a definition, counts as much as one set by code.
  auto readInto = [](const std::string& settings) {
    return [settings](TTextSettings& target) {
      // The reader creates objects by class name, so the class has to be registered before the
      // bytes are read.
      RegisterClasses({TEdit::StaticClass()});
      std::vector<uint8_t> bytes = TextToBinary("object TEdit E\n  " + settings + "\nend\n");
      // The component is read without an owner, so the unique_ptr is what deletes it.
      std::unique_ptr<TComponent> read(ReadComponentFromBytes(bytes, nullptr));
      // The assignment has to carry over which settings were stored along with their values, or
      // the stored black would lose to the style.
      target.Assign(*static_cast<TEdit&>(*read).TextSettings());
    };
  };
  std::vector<Case> cases = {
      {"nothing set", [](TTextSettings&) {}, Red, "Serif", 20},
      {"black set", [](TTextSettings& s) { s.SetFontColor(colors::Black); }, colors::Black, "Serif",
       20},
      {"size 12 set", [](TTextSettings& s) { s.Font()->SetSize(12); }, Red, "Serif", 12},
      {"family set", [](TTextSettings& s) { s.Font()->SetFamily("Mono"); }, Red, "Mono", 20},
      {"black stored", readInto("TextSettings.FontColor = claBlack"), colors::Black, "Serif", 20},
      {"size 12 stored", readInto("TextSettings.Font.Size = 12.000000000000000000"), Red, "Serif",
       12},
  };
  for (const Case& c : cases) {
    // A new field for each row, so that a setting made by one row cannot reach the next.
    SetUp();
    Use({.foreground = Red, .font = std::make_pair(std::string("Serif"), 20.0f)});
    c.set(*edit->TextSettings());
    edit->ApplyStyleLookup();
    EXPECT_EQ(edit->TextColor(), c.color) << c.name;
    EXPECT_EQ(edit->Font().Family, c.family) << c.name;
    EXPECT_EQ(edit->Font().Size, c.size) << c.name;
    TearDown();
  }
}

// The field's style colour is used for the prompt unless it is black or absent. Then the label
// style's own "foreground" counts, and black is what remains without either. So black over blue
// gives blue, and red over blue gives red.
TEST_F(EditStyleTest, ThePromptShowsTheTextPromptInTheFieldsFontAndItsColour) {
  struct Case {
    std::string name;
    std::string prompt;
    std::optional<TAlphaColor> fieldForeground, labelForeground;
    TAlphaColor color; // of the prompt's text
  };
  std::vector<Case> cases = {
      {"empty prompt", "", std::nullopt, Blue, Blue},
      {"field black, label blue", "Name", colors::Black, Blue, Blue},
      {"field red, label blue", "Name", Red, Blue, Red},
      {"no label foreground", "Name", std::nullopt, std::nullopt, colors::Black},
  };
  for (const Case& c : cases) {
    SetUp();
    Use({.foreground = c.fieldForeground,
         .font = std::make_pair(std::string("Serif"), 20.0f),
         .labelForeground = c.labelForeground});
    edit->SetTextPrompt(c.prompt);
    PaintRecorder canvas = Paint();
    TText* text = PromptText();
    ASSERT_NE(text, nullptr) << c.name;
    EXPECT_TRUE(edit->Prompt()->Visible()) << c.name;
    EXPECT_EQ(text->Text(), c.prompt) << c.name;
    EXPECT_EQ(text->TextSettings()->Font()->Family(), "Serif") << c.name;
    EXPECT_EQ(text->TextSettings()->Font()->Size(), 20) << c.name;
    EXPECT_EQ(text->TextSettings()->FontColor(), c.color) << c.name;
    // An empty prompt is still a visible label, but it draws no text.
    if (c.prompt.empty()) {
      EXPECT_TRUE(canvas.Texts.empty()) << c.name;
    } else {
      // The field itself is empty, so the one text drawn must be the prompt; its 0.5 is the
      // opacity given to "prompt" in the style.
      ASSERT_EQ(canvas.Texts.size(), 1u) << c.name;
      EXPECT_EQ(canvas.Texts[0].Color, c.color) << c.name;
      EXPECT_FLOAT_EQ(canvas.Texts[0].Opacity, 0.5f) << c.name;
    }
    TearDown();
  }
}

TEST_F(EditStyleTest, TheSelectionBrushIsTheHighlightsFill) {
  struct Case {
    std::string name;
    std::optional<std::pair<TBrushKind, TAlphaColor>> selection;
    std::optional<TAlphaColor> fill; // nullopt: no highlight drawn
  };
  std::vector<Case> cases = {
      {"solid", std::make_pair(TBrushKind::Solid, 0x7F2A96FFu), 0x7F2A96FFu},
      {"none", std::make_pair(TBrushKind::None, 0x7F2A96FFu), std::nullopt},
      {"absent: the field's own", std::nullopt, 0x802A8ADF},
  };
  for (const Case& c : cases) {
    SetUp();
    Use({.selection = c.selection});
    edit->SetText("abc");
    edit->SetFocus(); // selects the whole text
    ASSERT_TRUE(edit->IsFocused()) << c.name;
    PaintRecorder canvas = Paint();
    if (c.selection) {
      EXPECT_EQ(edit->SelectionBrush().Kind(), c.selection->first) << c.name;
    }
    std::vector<TAlphaColor> fills;
    // The caret is a fill as well and is told apart by its colour alone, so a highlight colour in
    // this table must not be black.
    for (const auto& f : canvas.Fills)
      if (f.Color != colors::Black) fills.push_back(f.Color); // the caret is black
    if (c.fill)
      EXPECT_EQ(fills, std::vector<TAlphaColor>{*c.fill}) << c.name;
    else
      EXPECT_TRUE(fills.empty()) << c.name;
    // Unfocused, the selection stays but no highlight is drawn.
    form->SetFocused(nullptr);
    ASSERT_FALSE(edit->IsFocused()) << c.name;
    EXPECT_EQ(edit->SelLength(), 3u) << c.name;
    // Neither the highlight nor the caret may be drawn without the focus, so no filter by colour
    // is needed here.
    EXPECT_TRUE(Paint().Fills.empty()) << c.name;
    TearDown();
  }
}

// A design width of 0, 20 or 151 comes to the same: the buttons are 0 wide at 151, and the content
// keeps its 147 by 35, even where the design width would have covered most of the field.
TEST_F(EditStyleTest, ButtonsDesignedWideSitAtTheRightEdge) {
  for (float w : {0.0f, 20.0f, 151.0f}) {
    SetUp();
    Use({.buttonsWidth = w});
    edit->ApplyStyleLookup();
    ASSERT_NE(edit->Buttons(), nullptr) << w;
    EXPECT_EQ(edit->Buttons()->BoundsRect(), TRectF::FromXYWH(151, 2, 0, 37)) << w;
    EXPECT_EQ(edit->Content()->BoundsRect(), TRectF::FromXYWH(3, 3, 147, 35)) << w;
    TearDown();
  }
}

TEST_F(EditStyleTest, TheCopyIsLockedAsAWhole) {
  Use({.foreground = Red});
  edit->ApplyStyleLookup();
  ASSERT_NE(edit->ResourceLink(), nullptr);
  // A std::function is needed so that the lambda can call itself by name. Objects that are not
  // controls, such as brushes and fonts, have no lock to check, but their children are still
  // visited.
  std::function<void(TTreeObject&)> check = [&](TTreeObject& o) {
    if (auto* c = dynamic_cast<TControl*>(&o)) {
      EXPECT_TRUE(c->Locked()) << o.StyleName();
    }
    for (TTreeObject* child : o.Children())
      check(*child);
  };
  check(*edit->ResourceLink());
}

// The copy of the root goes in front of the field's own children, is found by its own name, and
// the field finds its parts in it whatever the case of the name; a written field stores no copy.
TEST_F(EditStyleTest, TheCopyIsTheFieldsFirstChildAndItsNamesAreFoundWithoutCase) {
  Use({.foreground = Red});
  // This child is there before the style is applied, so a copy that was simply appended would end
  // up behind it and fail the test.
  auto* own = new TLayout(form.get());
  own->SetParent(edit);
  ASSERT_EQ(edit->Children().front(), own);
  edit->ApplyStyleLookup();
  TControl* root = edit->ResourceLink();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(edit->Children().front(), root);
  EXPECT_EQ(edit->FindStyleResource("TestStyle"), root);
  ASSERT_NE(edit->Content(), nullptr);
  EXPECT_EQ(edit->FindStyleResource("CONTENT"), edit->Content());
  EXPECT_EQ(edit->FindStyleResource("Prompt"), edit->Prompt());

  // The child is a TLayout itself, so its class name would be in the stream and hide whether the
  // copy was written.
  delete own;
  const std::vector<uint8_t> written = StreamOf(*edit);
  const std::string text(written.begin(), written.end());
  EXPECT_NE(text.find("teststyle"), std::string::npos); // its StyleLookup
  EXPECT_EQ(text.find("TLayout"), std::string::npos);
  EXPECT_EQ(text.find("content"), std::string::npos);
}

TEST_F(EditStyleTest, ACopyIsFreedAndAppliedAnewKeepingTheFocusState) {
  struct Case {
    // The change receives the fixture as an argument because the field and the book are created
    // anew for each row, after the table was built.
    std::string name;
    std::function<void(EditStyleTest&)> change;
    TAlphaColor newColor; // the text colour the new copy gives
  };
  std::vector<Case> cases = {
      {"the book's bytes change",
       [](EditStyleTest& t) {
         t.book->Styles()->Items(0)->SetResourcesBin(TestStyles({.foreground = Blue}));
       },
       Blue},
      {"StyleLookup changes",
       [](EditStyleTest& t) {
         // Both items get the other style, so the old name is in neither of them, and only the
         // changed StyleLookup can find it.
         auto bytes = TestStyles({.foreground = Blue}, "otherstyle");
         t.book->Styles()->Add()->SetResourcesBin(bytes);
         t.book->Styles()->Items(0)->SetResourcesBin(bytes);
         t.edit->SetStyleLookup("otherstyle");
       },
       Blue},
      {"the new style has no \"foreground\": the field's own black",
       [](EditStyleTest& t) { t.book->Styles()->Items(0)->SetResourcesBin(TestStyles({})); },
       colors::Black},
      {"the book is freed",
       [](EditStyleTest& t) {
         delete t.book;
         // The fixture's pointer is cleared as well, because the book it pointed to is gone.
         t.book = nullptr;
       },
       Blue},
  };
  for (bool focused : {false, true}) {
    for (const Case& c : cases) {
      SetUp();
      // Without the book the field falls back to the default style's "editstyle".
      TestResources()["WIN10STYLE"] = TestStyles({.foreground = Blue}, "editstyle");
      Use({.foreground = Red, .selection = std::make_pair(TBrushKind::Solid, Red)});
      // The focus comes before the first paint, so even the first copy is applied to a focused
      // field.
      if (focused) edit->SetFocus();
      Paint();
      TControl* first = edit->ResourceLink();
      ASSERT_NE(first, nullptr) << c.name;
      EXPECT_EQ(edit->TextColor(), Red) << c.name;
      EXPECT_EQ(edit->SelectionColor(), Red) << c.name;
      c.change(*this);
      EXPECT_EQ(edit->ResourceLink(), nullptr) << c.name; // freed at once
      // The focus does not change around this paint, so the new frame gets no focus event: its
      // state has to be set when the copy is applied.
      Paint();
      ASSERT_NE(edit->ResourceLink(), nullptr) << c.name; // applied at the next paint
      EXPECT_EQ(edit->TextColor(), c.newColor) << c.name;
      // None of the new styles has a "selection": the field's own highlight again.
      EXPECT_EQ(edit->SelectionColor(), 0x802A8ADFu) << c.name;
      EXPECT_EQ(edit->IsFocused(), focused) << c.name;
      // A copy applied while the field has the focus starts in its focused state.
      EXPECT_EQ(FrameActive(), focused) << c.name;
      TearDown();
    }
  }
}

TEST_F(EditStyleTest, FocusEffectsSwitchedOffLeaveTheFrameAsItIs) {
  struct Case {
    std::string name;
    std::function<void(EditStyleTest&)> disable;
    bool follows; // whether the frame follows the focus
  };
  std::vector<Case> cases = {
      {"on", [](EditStyleTest&) {}, true},
      {"the field's switch", [](EditStyleTest& t) { t.edit->SetDisableFocusEffect(true); }, false},
      {"the field's switch, stored",
       [](EditStyleTest& t) {
         RegisterClasses({TEdit::StaticClass()});
         std::vector<uint8_t> bytes =
             TextToBinary("object TEdit E\n  DisableFocusEffect = True\nend\n");
         std::unique_ptr<TComponent> read(ReadComponentFromBytes(bytes, nullptr));
         t.edit->SetDisableFocusEffect(static_cast<TEdit&>(*read).DisableFocusEffect());
       },
       false},
      {"the application's switch", [](EditStyleTest&) { GlobalDisableFocusEffect = true; }, false},
  };
  for (const Case& c : cases) {
    // There are two ways for the frame to become active: the focus arrives while the copy is
    // there, or the copy is applied while the field has the focus. The switches have to hold for
    // both.
    for (bool appliedWhileFocused : {false, true}) {
      SetUp();
      Use({});
      c.disable(*this);
      if (!appliedWhileFocused) edit->ApplyStyleLookup();
      edit->SetFocus();
      ASSERT_TRUE(edit->IsFocused()) << c.name;
      Paint();
      EXPECT_EQ(FrameActive(), c.follows) << c.name << " " << appliedWhileFocused;
      // The switch is global, so it has to be put back before the next row, or that row and later
      // tests would run without focus effects.
      GlobalDisableFocusEffect = false;
      TearDown();
    }
  }
}

// The line is text + max(1, round(text / 10)), limited to the content. Only the tenth is rounded,
// not the sum, so 14.4 gives 15.4.
TEST(EditLineHeight, TextHeightPlusATenthRoundedHalfToEvenAtLeastOneAtMostTheContent) {
  struct Case {
    float text, content, line;
  };
  const Case cases[] = {
      {5, 100, 6},         // a tenth is 0.5: rounds to 0, at least 1
      {9, 100, 10},        // 0.9 rounds to 1
      {15, 100, 17},       // 1.5: to the even 2
      {16, 100, 18},       // 1.6 rounds to 2
      {25, 100, 27},       // 2.5: to the even 2
      {35, 100, 39},       // 3.5: to the even 4
      {14.4f, 100, 15.4f}, // 1.44 rounds to 1
      {34, 35, 35},        // 34 + 3 capped at the content's 35
      {40, 35, 35},        // text higher than the content
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(TCustomEdit::LineHeight(c.text, c.content), c.line)
        << c.text << " in " << c.content;
}

TEST_F(EditStyleTest, TheFieldsLineFollowsTheRuleAndIsCentredInItsContent) {
  Use({.font = std::make_pair(std::string("Serif"), 20.0f)});
  // With the content's margins of 3 above and below, these heights leave 35, 18 and 6, so the rule
  // is also tried where there is little room for the text.
  for (float height : {41.0f, 24.0f, 12.0f}) {
    edit->SetBounds(0, 0, 153, height);
    edit->ApplyStyleLookup();
    ASSERT_NE(edit->Content(), nullptr);
    const float content = edit->Content()->Height();
    // The height is measured through the platform, as it depends on the font that is really used,
    // and a fixed number would not hold everywhere.
    auto layout = platform::GetPlatform().CreateTextLayout();
    layout->SetFont(edit->Font());
    layout->SetText("x");
    TRectF line = edit->LineRect();
    EXPECT_FLOAT_EQ(line.Height(), TCustomEdit::LineHeight(layout->Height(), content)) << height;
    // The middle of the line is compared with half the content's height, so LineRect is relative
    // to the content and not to the field.
    EXPECT_FLOAT_EQ(line.Top + line.Height() / 2, content / 2) << height;
  }
}

TEST_F(EditStyleTest, LookupsStopAtNestedStyledControls) {
  // The prompt label's own style has a blue "foreground" and a "text"; the field's has neither.
  Use({.labelForeground = Blue});
  edit->SetTextPrompt("Name");
  Paint();
  auto* label = dynamic_cast<TLabel*>(edit->Prompt());
  ASSERT_NE(label, nullptr);
  // Shows that the label does have the element. Without this, the nulls below could just mean that
  // it exists nowhere.
  ASSERT_NE(label->FindStyleResource("foreground"), nullptr); // the label's copy has it
  EXPECT_EQ(edit->FindStyleResource("foreground"), nullptr);
  EXPECT_EQ(edit->FindStyleResource("text"), nullptr);
  EXPECT_EQ(edit->TextColor(), colors::Black);
  edit->SetText("typed");
  PaintRecorder canvas = Paint();
  // The opacity separates the texts: typed text is drawn at 1, while the prompt has the 0.5 from
  // its style.
  for (const auto& t : canvas.Texts)
    if (t.Opacity == 1.0f) {
      EXPECT_EQ(t.Color, colors::Black);
    }
}

TEST_F(EditStyleTest, AFieldWithNoStyleAtAllStillTakesTheFocusAndKeys) {
  edit->SetStyleLookup("nosuchstyle"); // nor any default style to fall back on
  Paint();
  EXPECT_EQ(edit->ResourceLink(), nullptr);
  platform::Event e;
  e.type = platform::Event::Type::KeyDown;
  e.key = platform::Key::Tab;
  form->HandleEvent(e);
  EXPECT_TRUE(edit->IsFocused());
  // Cleared between events, so that the key of the last one does not travel along with the text.
  e = {};
  e.type = platform::Event::Type::Text;
  e.text = "ab";
  form->HandleEvent(e);
  e = {};
  e.type = platform::Event::Type::KeyDown;
  e.key = platform::Key::Left;
  form->HandleEvent(e);
  // Only the key differs from the Left event, so the rest is reused. "ab" has its caret at 2, Left
  // moves it to 1, and Backspace removes the "a", leaving "b" with the caret at 0.
  e.key = platform::Key::Backspace;
  form->HandleEvent(e);
  EXPECT_EQ(edit->Text(), "b");
  EXPECT_EQ(edit->CaretPosition(), 0u);
  PaintRecorder canvas = Paint(); // draws neither frame nor text
  EXPECT_TRUE(canvas.Texts.empty());
  EXPECT_EQ(edit->ResourceLink(), nullptr);
}

TEST_F(EditStyleTest, APressOnALayoutThatTakesHitsFocusesTheField) {
  struct Case {
    std::string cover; // the element the press lands on
    bool focuses;
  };
  // A layout passes the focus on to its nearest focusable parent; a rectangle does not.
  for (const Case& c : {Case{"TLayout", true}, Case{"TRectangle", false}}) {
    SetUp();
    Use({.cover = c.cover});
    Paint();
    platform::Event press;
    press.type = platform::Event::Type::MouseDown;
    press.button = platform::MouseButton::Left;
    // About the middle of the field. The field sits at the form's origin, so the same point serves
    // for the form's event and for the field's ObjectAtPoint.
    press.pos = {77, 20};
    press.clicks = 1;
    // Makes sure that the press lands on the cover. If it went to the field itself, the field
    // could take the focus without the rule under test.
    ASSERT_EQ(ControlOf(edit->FindStyleResource("cover")), edit->ObjectAtPoint(press.pos))
        << c.cover;
    form->HandleEvent(press);
    EXPECT_EQ(edit->IsFocused(), c.focuses) << c.cover;
    TearDown();
  }
}

TEST_F(EditStyleTest, ALayoutThatTakesHitsWithNoFocusableParentFocusesNothing) {
  auto* layout = new TLayout(form.get());
  layout->SetParent(form.get());
  // Well away from the field of 153 by 41, so the press cannot reach it. The point 220, 220 on the
  // form is 20, 20 in the layout.
  layout->SetBounds(200, 200, 50, 50);
  layout->SetHitTest(true);
  platform::Event press;
  press.type = platform::Event::Type::MouseDown;
  press.pos = {220, 220};
  press.clicks = 1;
  ASSERT_EQ(layout->ObjectAtPoint({20, 20}), layout);
  form->HandleEvent(press);
  EXPECT_EQ(form->Focused(), nullptr);
}

TEST_F(EditStyleTest, TouchHandlesShowAtTheSelectionsEndsAfterTouchInputOnly) {
  using platform::GestureKind;
  using platform::GesturePhase;
  using platform::Key;
  struct Case {
    std::string name;
    bool points; // the style has the handles
    std::function<void(TEdit&)> select;
    bool shown;
  };
  // Home puts the caret in front of "abc", and it is the word after the caret that a double tap
  // takes. The tapped point does not choose the word: the row that presses End first taps the same
  // point and selects nothing.
  auto doubleTap = [](TEdit& e) {
    e.KeyDown(Key::Home, 0);
    e.Gesture(GestureKind::DoubleTap, GesturePhase::Begin, {10, 20}); // selects "abc"
  };
  std::vector<Case> cases = {
      {"a double tap selects a word", true, doubleTap, true},
      {"a double tap, then a key", true,
       [&](TEdit& e) {
         doubleTap(e);
         e.KeyDown(Key::Right, platform::ssShift);
       },
       false},
      {"a double tap, then the press the system makes from that touch", true,
       [&](TEdit& e) {
         doubleTap(e);
         // ssTouch marks a mouse press that stems from a touch, so the handles stay. The row after
         // this one sends a press without that mark, and they disappear.
         e.MouseDown(platform::MouseButton::Left, platform::ssTouch, {10, 20}, 2);
       },
       true},
      {"a double tap, then a mouse press that extends the selection", true,
       [&](TEdit& e) {
         doubleTap(e);
         e.MouseDown(platform::MouseButton::Left, platform::ssShift, {60, 20}, 1);
       },
       false},
      {"Shift+Right selects", true,
       [](TEdit& e) {
         e.KeyDown(Key::Home, 0);
         e.KeyDown(Key::Right, platform::ssShift);
       },
       false},
      {"a double tap without a selection", true,
       [](TEdit& e) {
         e.KeyDown(Key::End, 0);
         e.Gesture(GestureKind::DoubleTap, GesturePhase::Begin, {10, 20});
       },
       false},
      {"a style without handles", false, doubleTap, false},
  };
  for (const Case& c : cases) {
    SetUp();
    Use({.selectionPoints = c.points});
    edit->SetText("abc def");
    // Focusing selects the whole text; the Home or End that begins each row's action removes that
    // selection again.
    edit->SetFocus();
    Paint();
    c.select(*edit);
    TControl* left = edit->LeftSelectionPoint();
    TControl* right = edit->RightSelectionPoint();
    if (!c.points) {
      EXPECT_EQ(left, nullptr) << c.name;
      EXPECT_EQ(right, nullptr) << c.name;
      // The continue skips the TearDown at the end of the loop, so it has to be called here.
      TearDown();
      continue;
    }
    ASSERT_NE(left, nullptr) << c.name;
    ASSERT_NE(right, nullptr) << c.name;
    EXPECT_EQ(left->Visible(), c.shown) << c.name;
    EXPECT_EQ(right->Visible(), c.shown) << c.name;
    if (c.shown) {
      ASSERT_EQ(edit->SelStart(), 0u) << c.name;
      ASSERT_EQ(edit->SelLength(), 3u) << c.name;
      // Centred on the selection's ends (field coordinates: the style root covers the field),
      // hanging below the text line.
      TRectF first = edit->CharacterRect(0), third = edit->CharacterRect(2);
      // The left handle belongs to the left edge of "a" and the right one to the right edge of
      // "c", the last selected character at index 2. As a handle is 8 wide, it starts 4 before
      // that edge.
      EXPECT_FLOAT_EQ(left->Position()->X() + left->Width() / 2, first.Left) << c.name;
      EXPECT_FLOAT_EQ(right->Position()->X() + right->Width() / 2, third.Right) << c.name;
      EXPECT_FLOAT_EQ(left->Position()->Y(), first.Bottom) << c.name;
      EXPECT_FLOAT_EQ(right->Position()->Y(), first.Bottom) << c.name;
      // The focus leaving hides them.
      form->SetFocused(nullptr);
      EXPECT_FALSE(left->Visible()) << c.name;
      EXPECT_FALSE(right->Visible()) << c.name;
    }
    TearDown();
  }
}

} // namespace
