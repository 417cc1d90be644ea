#include "AppFixture.h"

namespace tvx::testing {

namespace {

using platform::GestureKind;
using platform::GesturePhase;
using platform::Key;

class EditPresentationTest : public AppFixture {
protected:
  void FocusWith(const std::string& text) {
    Start();
    hp->PressKey(*window, Key::Tab);
    hp->TypeText(*window, text);
    Pump();
  }
  TCustomEdit& Edit() { return *Form1->Edit1; }
};

TEST_F(EditPresentationTest, PartsArePlacedByTheFieldsRule) {
  Start();
  ASSERT_NE(Edit().Content(), nullptr);
  EXPECT_EQ(Edit().Content()->BoundsRect(), TRectF::FromXYWH(3, 3, 147, 35));
  EXPECT_EQ(Edit().Prompt()->BoundsRect(), TRectF::FromXYWH(3, 3, 147, 35));
  EXPECT_EQ(Edit().Buttons()->BoundsRect(), TRectF::FromXYWH(151, 2, 0, 37));
  EXPECT_EQ(Edit().SelectionColor(), 0x7F2A96FFu);
  EXPECT_EQ(Edit().TextColor(), 0xFF000000u);
  EXPECT_EQ(Edit().Font().Size, 12.0f);
  // The prompt is shown exactly while the text is empty.
  EXPECT_TRUE(Edit().Prompt()->Visible());
  Edit().SetText("x");
  EXPECT_FALSE(Edit().Prompt()->Visible());
  // The text line: the text's height plus a tenth of it (at least 1), centred in "content".
  TRectF line = Edit().LineRect();
  EXPECT_LE(line.Height(), 35.0f);
  EXPECT_FLOAT_EQ(line.Top + line.Height() / 2, 35.0f / 2);
}

TEST_F(EditPresentationTest, ResizingMovesTheTextAreaButNotTheRectangle) {
  Start();
  Edit().SetBounds(160, 112, 200, 60);
  EXPECT_EQ(Edit().Content()->BoundsRect(), TRectF::FromXYWH(3, 3, 194, 54));
  auto* rect = Edit().FindStyleResource("Rectangle1Style");
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(static_cast<TControl*>(rect)->BoundsRect(), TRectF::FromXYWH(5, 4, 145, 33));
}

TEST_F(EditPresentationTest, LongTextScrollsSoTheCaretStaysInView) {
  FocusWith(std::string(80, 'W'));
  EXPECT_GT(Edit().ScrollX(), 0.0f);
  TRectF caret = Edit().CaretRect();
  TRectF content = Edit().Content()->BoundsRect();
  EXPECT_GE(caret.Left, content.Left);
  EXPECT_LE(caret.Left, content.Right);
  hp->PressKey(*window, Key::Home);
  Pump();
  EXPECT_EQ(Edit().ScrollX(), 0.0f);
  EXPECT_EQ(Edit().CaretPosition(), 0u);
}

TEST_F(EditPresentationTest, APressOnTheRimPlacesTheCaretAndADragSelects) {
  FocusWith("abc def");
  // The rim left of the rectangle (field x below 5) is the start of the text area.
  hp->MouseDown(*window, InField(3, 20));
  hp->MouseMove(*window, InField(151, 20));
  hp->MouseUp(*window, InField(151, 20));
  Pump();
  EXPECT_EQ(Edit().SelStart(), 0u);
  EXPECT_EQ(Edit().SelLength(), 7u);
  hp->DoubleClick(*window, InField(3, 20));
  Pump();
  EXPECT_EQ(Edit().SelStart(), 0u);
  EXPECT_EQ(Edit().SelLength(), 3u); // the word "abc"
}

TEST_F(EditPresentationTest, TheIBeamShowsOverTheWholeFieldStyleElementsIncluded) {
  Start();
  for (TPointF p : {TPointF{2, 20}, TPointF{77, 20}, TPointF{151, 39}}) {
    hp->MouseMove(*window, InField(p.X, p.Y));
    Pump();
    EXPECT_EQ(window->CurrentCursor(), platform::Cursor::IBeam) << p.X << "," << p.Y;
  }
  hp->MouseMove(*window, {20, 20});
  Pump();
  EXPECT_EQ(window->CurrentCursor(), platform::Cursor::Arrow);
}

TEST_F(EditPresentationTest, TheCaptureEndsWhenTheMenuClosesOrTheWindowIsDeactivated) {
  struct Case {
    std::string name;
    std::function<void()> press; // a press on the rim whose release never arrives
  };
  std::vector<Case> cases = {
      {"context menu",
       [this] {
         // The menu's loop takes the release: only the press reaches the form.
         hp->MouseDown(*window, InField(151, 20), platform::MouseButton::Right);
       }},
      {"deactivated during a drag",
       [this] {
         hp->MouseDown(*window, InField(2, 20));
         Pump();
         SwitchAway();
       }},
  };
  for (const Case& c : cases) {
    Start();
    c.press();
    Pump();
    EXPECT_EQ(Form1->Captured(), nullptr) << c.name;
    // Over the bare form the cursor is the arrow at once, not the field's I-beam.
    hp->MouseMove(*window, {20, 20});
    Pump();
    EXPECT_EQ(window->CurrentCursor(), platform::Cursor::Arrow) << c.name;
    hp->MouseMove(*window, InField(2, 20));
    Pump();
    EXPECT_EQ(window->CurrentCursor(), platform::Cursor::IBeam) << c.name;
    other.reset();
    delete Application;
    Application = nullptr;
  }
}

TEST_F(EditPresentationTest, GesturesReachTheFieldAlsoOnItsStyleElements) {
  FocusWith("one two");
  // A double tap inside the rectangle (a press there would be taken by the style's elements):
  // the caret is at the end, no character after it, so the selection is cleared.
  hp->PressKey(*window, Key::Home);
  hp->Gesture(*window, GestureKind::DoubleTap, GesturePhase::End, InField(77, 20));
  Pump();
  EXPECT_EQ(Edit().SelLength(), 3u); // "one", the word of the character after the caret
  // A long tap positions the caret without selecting, until the release.
  hp->Gesture(*window, GestureKind::LongTap, GesturePhase::Begin, InField(3, 20));
  Pump();
  EXPECT_TRUE(Edit().CaretPositioning());
  EXPECT_EQ(Edit().SelLength(), 0u);
  hp->Gesture(*window, GestureKind::LongTap, GesturePhase::End, InField(3, 20));
  Pump();
  EXPECT_FALSE(Edit().CaretPositioning());
}

TEST_F(EditPresentationTest, GesturesOnAnUnfocusedFieldActWithoutFocusingIt) {
  struct Case {
    std::string name;
    GestureKind kind;
    GesturePhase phase;
    TPointF at; // in the field's coordinates
    size_t selLength;
    bool positioning;
  };
  std::vector<Case> cases = {
      {"double tap on the rectangle",
       GestureKind::DoubleTap,
       GesturePhase::End,
       {77, 20},
       3,
       false},
      {"double tap on the rim", GestureKind::DoubleTap, GesturePhase::End, {2, 20}, 3, false},
      {"long tap on the rectangle", GestureKind::LongTap, GesturePhase::Begin, {77, 20}, 0, true},
      {"long tap on the rim", GestureKind::LongTap, GesturePhase::Begin, {2, 20}, 0, true},
  };
  for (const Case& c : cases) {
    Start();
    Edit().SetText("one two");
    // A long tap on the rim puts the caret before "one" (and focuses nothing either).
    hp->Gesture(*window, GestureKind::LongTap, GesturePhase::Begin, InField(2, 20));
    hp->Gesture(*window, GestureKind::LongTap, GesturePhase::End, InField(2, 20));
    Pump();
    ASSERT_FALSE(Edit().IsFocused()) << c.name;
    ASSERT_EQ(Edit().CaretPosition(), 0u) << c.name;
    hp->Gesture(*window, c.kind, c.phase, InField(c.at.X, c.at.Y));
    Pump();
    EXPECT_FALSE(Edit().IsFocused()) << c.name;
    EXPECT_FALSE(Edit().CaretShown()) << c.name;
    EXPECT_EQ(Edit().SelLength(), c.selLength) << c.name;
    EXPECT_EQ(Edit().CaretPositioning(), c.positioning) << c.name;
    delete Application;
    Application = nullptr;
  }
}

TEST_F(EditPresentationTest, TouchInputIsRecognisedAsGestures) {
  FocusWith("one two");
  hp->PressKey(*window, Key::Home);
  Pump();
  // Two quick taps on the rectangle: a double tap.
  for (int i = 0; i < 2; ++i) {
    hp->Touch(*window, platform::Event::Type::TouchDown, InField(77, 20));
    hp->AdvanceClock(40);
    hp->Touch(*window, platform::Event::Type::TouchUp, InField(77, 20));
    Pump();
    hp->AdvanceClock(60);
  }
  EXPECT_EQ(Edit().SelLength(), 3u);
  // A held touch becomes a long tap through the loop's timer, with no other wake-up.
  hp->Touch(*window, platform::Event::Type::TouchDown, InField(3, 20));
  Pump();
  EXPECT_GT(Application->NextTimerTimeout(), 0);
  // Each turn waits for the next due timer (the virtual clock jumps); the caret's blink comes
  // due too, so allow a few turns.
  for (int i = 0; i < 4 && !Edit().CaretPositioning(); ++i)
    Application->HandleMessage();
  EXPECT_TRUE(Edit().CaretPositioning());
  hp->Touch(*window, platform::Event::Type::TouchUp, InField(3, 20));
  Pump();
  EXPECT_FALSE(Edit().CaretPositioning());
}

TEST_F(EditPresentationTest, TheCaretBlinksOnlyWhileFocused) {
  Start();
  EXPECT_EQ(Application->NextTimerTimeout(), -1); // unfocused: no wake-ups at all
  hp->PressKey(*window, Key::Tab);
  Pump();
  EXPECT_GT(Application->NextTimerTimeout(), 0);
  EXPECT_TRUE(Edit().CaretShown());
  Application->HandleMessage(); // the blink timer
  EXPECT_FALSE(Edit().CaretShown());
  Form1->SetFocused(nullptr);
  EXPECT_EQ(Application->NextTimerTimeout(), -1);
}

} // namespace
} // namespace tvx::testing
