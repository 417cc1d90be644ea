#include "AppFixture.h"

#include "styles/ActiveStyleObject.h"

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
  // The prompt is shown exactly while the text is empty. Its hiding at the first typed character
  // realigns the style's root; the parts keep the field's placement, not their stored alignment.
  EXPECT_TRUE(Edit().Prompt()->Visible());
  hp->PressKey(*window, Key::Tab);
  hp->TypeText(*window, "x");
  Pump();
  EXPECT_FALSE(Edit().Prompt()->Visible());
  EXPECT_EQ(Edit().Content()->BoundsRect(), TRectF::FromXYWH(3, 3, 147, 35));
  EXPECT_EQ(Edit().Prompt()->BoundsRect(), TRectF::FromXYWH(3, 3, 147, 35));
  EXPECT_EQ(Edit().Buttons()->BoundsRect(), TRectF::FromXYWH(151, 2, 0, 37));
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
  // Backspace at the end scrolls back: the caret stays at the right edge and no blank stands
  // after the text.
  const float scrolled = Edit().ScrollX();
  hp->PressKey(*window, Key::Backspace);
  hp->PressKey(*window, Key::Backspace);
  Pump();
  EXPECT_LT(Edit().ScrollX(), scrolled);
  EXPECT_FLOAT_EQ(Edit().CaretRect().Left, caret.Left);
  hp->PressKey(*window, Key::Home);
  Pump();
  EXPECT_EQ(Edit().ScrollX(), 0.0f);
  EXPECT_EQ(Edit().CaretPosition(), 0u);
}

TEST_F(EditPresentationTest, AVeryLongTextIsLaidOutAroundTheCaretAndScrollsWithoutAJump) {
  FocusWith("");
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text += "lorem ips ";
  hp->SetClipboard(text);
  hp->PressKey(*window, Key::V, platform::ssCtrl);
  Pump();
  ASSERT_EQ(Edit().Model().Length(), text.size());
  const TRectF content = Edit().Content()->BoundsRect();
  auto caretX = [&] { return Edit().CaretRect().Left; };
  // Only a stretch around the caret is laid out; the caret stands at the field's right edge.
  EXPECT_LT(Edit().ViewEnd() - Edit().ViewStart(), 2000u);
  EXPECT_EQ(Edit().ViewEnd(), text.size());
  EXPECT_NEAR(caretX(), content.Right - 1, 0.5f);
  hp->PressKey(*window, Key::Home);
  Pump();
  EXPECT_EQ(Edit().ViewStart(), 0u);
  EXPECT_EQ(Edit().ScrollX(), 0.0f);
  // Walking right through several views: the caret stays in the field, each step moves it by
  // the width of the character it passed or scrolls that character in at the right edge, and
  // the text stays joined to the caret (no jump where the view moves on).
  size_t views = 0, lastStart = 0;
  for (int i = 0; i < 3000; ++i) {
    float before = caretX();
    hp->PressKey(*window, Key::Right);
    Pump();
    size_t c = Edit().CaretPosition();
    TRectF passed = Edit().CharacterRect(c - 1);
    float now = caretX();
    ASSERT_GE(now, content.Left) << i;
    ASSERT_LE(now, content.Right) << i;
    ASSERT_NEAR(passed.Right, now, 0.01f) << i;
    if (now < content.Right - 1.5f) {
      ASSERT_NEAR(now - before, passed.Width(), 0.01f) << i;
    }
    if (Edit().ViewStart() != lastStart) ++views;
    lastStart = Edit().ViewStart();
  }
  EXPECT_GE(views, 2u);
  // Typing in the middle keeps the text before the caret where it was.
  for (int i = 0; i < 5; ++i)
    hp->PressKey(*window, Key::Left);
  Pump();
  size_t c = Edit().CaretPosition();
  TRectF before = Edit().CharacterRect(c - 1);
  hp->TypeText(*window, "xyz");
  Pump();
  EXPECT_EQ(Edit().CharacterRect(c - 1), before);
  EXPECT_EQ(Edit().Model().Text32().substr(c, 3), U"xyz");
}

// The field's keys through the real form: the caret where the next letter appears at a change
// of direction, the arrows the way they point in right-to-left text, clusters kept whole.
TEST_F(EditPresentationTest, TheCaretAndItsKeysFollowTheScreenAndTheClusters) {
  FocusWith("ab \u05E9\u05DC\u05D5\u05DD");
  hp->PressKey(*window, Key::Home);
  for (int i = 0; i < 3; ++i)
    hp->PressKey(*window, Key::Right);
  Pump();
  ASSERT_EQ(Edit().CaretPosition(), 3u);
  const float caret = Edit().CaretRect().Left;
  // The weak caret at the Hebrew word's far end, where a Hebrew letter would go.
  TRectF weak = Edit().WeakCaretRect();
  EXPECT_GT(weak.Left, caret + 10);
  EXPECT_EQ(weak.Height(), Edit().CaretRect().Height());
  hp->TypeText(*window, "x");
  Pump();
  ASSERT_EQ(Edit().Text(), "ab x\u05E9\u05DC\u05D5\u05DD");
  EXPECT_NEAR(Edit().CharacterRect(3).Left, caret, 1.0f);
  // Inside a run of one direction there is one caret.
  hp->PressKey(*window, Key::Home);
  hp->PressKey(*window, Key::Right);
  Pump();
  EXPECT_EQ(Edit().WeakCaretRect(), TRectF{});

  // Hebrew: Home is the right end; Left goes into the word, leftwards on the screen.
  Edit().SetText("\u05E9\u05DC\u05D5\u05DD");
  hp->PressKey(*window, Key::Home);
  Pump();
  const float home = Edit().CaretRect().Left;
  hp->PressKey(*window, Key::Right);
  Pump();
  EXPECT_EQ(Edit().CaretPosition(), 0u);
  hp->PressKey(*window, Key::Left);
  Pump();
  EXPECT_EQ(Edit().CaretPosition(), 1u);
  EXPECT_LT(Edit().CaretRect().Left, home);

  // Thai: Delete takes the cluster, Backspace the last mark.
  Edit().SetText("\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48");
  hp->PressKey(*window, Key::Backspace);
  Pump();
  EXPECT_EQ(Edit().Text(), "\u0E17\u0E35\u0E48\u0E19\u0E35");
  hp->PressKey(*window, Key::Home);
  hp->PressKey(*window, Key::Delete);
  Pump();
  EXPECT_EQ(Edit().Text(), "\u0E19\u0E35");
  // Shift+Right selects the whole cluster.
  hp->PressKey(*window, Key::Right, platform::ssShift);
  Pump();
  EXPECT_EQ(Edit().SelLength(), 2u);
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

TEST_F(EditPresentationTest, TheCaretBlinksAsTheDesktopSaysAndStopsWakingAfterItsTimeout) {
  struct Case {
    const char* what;
    bool blink;
    uint32_t cycle, timeout;
    int firstWait;      // the wait the loop is given right after the focus (-1: none)
    uint64_t stoppedAt; // virtual ms after the focus when the timer stops (0: it never does)
    int changes;        // how often the caret appeared or went until then
  };
  const Case cases[] = {
      // The last phase ends with the caret shown: it stays so at the next tick.
      {"the desktop's defaults", true, 1200, 10000, 600, 10200, 16},
      // The timeout falls on a hidden phase: the caret is shown then.
      {"a short timeout", true, 1000, 3000, 500, 3000, 6},
      {"blinking off: steady, no timer", false, 1000, 3000, -1, 0, 0},
      {"no timeout: it blinks on", true, 400, 0, 200, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    platform::DesktopSettings settings;
    settings.CaretBlink = c.blink;
    settings.CaretBlinkCycleMs = c.cycle;
    settings.CaretBlinkTimeoutMs = c.timeout;
    hp->SetDesktopSettings(settings);
    hp->PressKey(*window, Key::Tab);
    Pump();
    uint64_t focusedAt = hp->NowMs();
    EXPECT_TRUE(Edit().CaretShown());
    EXPECT_EQ(Application->NextTimerTimeout(), c.firstWait);
    // Each turn of the loop waits for the next timer (the virtual clock jumps to it); the
    // caret changes at each half cycle until the timer stops.
    int changes = 0;
    bool shown = true;
    for (int turn = 0; turn < 80 && Application->NextTimerTimeout() >= 0; ++turn) {
      Application->HandleMessage();
      if (Edit().CaretShown() != shown) ++changes;
      shown = Edit().CaretShown();
    }
    if (c.stoppedAt) {
      EXPECT_EQ(Application->NextTimerTimeout(), -1);
      EXPECT_EQ(hp->NowMs() - focusedAt, c.stoppedAt);
      EXPECT_TRUE(Edit().CaretShown()); // it stays shown
      EXPECT_EQ(changes, c.changes);
      // Any key starts the blinking again.
      hp->PressKey(*window, Key::End);
      Pump();
      EXPECT_EQ(Application->NextTimerTimeout(), static_cast<int>(c.cycle / 2));
    } else if (c.blink) {
      EXPECT_GT(changes, 30); // still blinking
    } else {
      EXPECT_EQ(changes, 0);
      EXPECT_EQ(Application->NextTimerTimeout(), -1);
    }
    // An inactive window shows no caret and wakes nobody for it.
    platform::Event off;
    off.type = platform::Event::Type::Deactivated;
    off.window = window;
    hp->PushEvent(off);
    Pump();
    EXPECT_FALSE(Edit().CaretShown());
    EXPECT_EQ(Application->NextTimerTimeout(), -1);
    TearDown();
  }
}

TEST_F(EditPresentationTest, ANewBlinkSettingTakesEffectAtOnce) {
  FocusWith("abc");
  EXPECT_EQ(Application->NextTimerTimeout(), 600);
  platform::DesktopSettings steady;
  steady.CaretBlink = false;
  hp->SetDesktopSettings(steady);
  Pump();
  EXPECT_EQ(Application->NextTimerTimeout(), -1);
  EXPECT_TRUE(Edit().CaretShown());
  hp->SetDesktopSettings(platform::DesktopSettings{});
  Pump();
  EXPECT_EQ(Application->NextTimerTimeout(), 600);
}

TEST_F(EditPresentationTest, WhereTheSystemCountsNoClicksTheDesktopsDoubleClickSelectsAWord) {
  struct Case {
    const char* what;
    uint64_t gap; // ms between the two presses
    float dy;     // how far below the first the second press lies (both on the rim)
    size_t selLength;
  };
  const Case cases[] = {
      {"quick and close: the word", 300, 2, 3},
      {"too slow: a caret", 301, 2, 0},
      {"too far: a caret", 100, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FocusWith("abc def");
    hp->SetCountsClicks(false);
    platform::DesktopSettings s;
    s.DoubleClickMs = 300;
    s.DoubleClickDistance = 4;
    hp->SetDesktopSettings(s);
    Pump();
    hp->Click(*window, InField(3, 20));
    Pump();
    hp->AdvanceClock(c.gap);
    hp->Click(*window, InField(3, 20 + c.dy));
    Pump();
    EXPECT_EQ(Edit().SelLength(), c.selLength);
    TearDown();
  }
}

TEST_F(EditPresentationTest, OnlyTheBitmapOfTheScaleInUseIsDecoded) {
  // The frame image's bitmap holds the style's images at three scales, each kept compressed
  // until a frame is drawn at its scale.
  Start(1.0f);
  std::function<TActiveStyleObject*(TTreeObject*)> find = [&](TTreeObject* o) {
    if (auto* a = dynamic_cast<TActiveStyleObject*>(o)) return a;
    for (TTreeObject* c : o->Children())
      if (TActiveStyleObject* a = find(c)) return a;
    return static_cast<TActiveStyleObject*>(nullptr);
  };
  TActiveStyleObject* frame = find(&Edit());
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->Source(), nullptr);
  TFixedMultiResBitmap* bitmaps = frame->Source()->MultiResBitmap();
  ASSERT_EQ(bitmaps->Count(), 3);
  auto decoded = [&] {
    std::vector<float> scales;
    for (int i = 0; i < bitmaps->Count(); ++i)
      if (bitmaps->Items(i)->Decoded()) scales.push_back(bitmaps->Items(i)->Scale());
    return scales;
  };
  EXPECT_EQ(decoded(), (std::vector<float>{1.0f}));
  hp->PressKey(*window, Key::Tab); // the focused frame: the same bitmap
  Pump();
  EXPECT_EQ(decoded(), (std::vector<float>{1.0f}));
  hp->SetDisplayScale(2.0f);
  window->SetScale(2.0f);
  Pump();
  EXPECT_EQ(decoded(), (std::vector<float>{2.0f, 1.0f})); // items are stored largest first
  EXPECT_FALSE(bitmaps->Items(1)->Decoded());
}

TEST_F(EditPresentationTest, ALiveScaleChangeDrawsWhatAStartAtThatScaleDraws) {
  auto run = [this](bool live) {
    Start(live ? 1.0f : 1.5f);
    hp->PressKey(*window, Key::Tab);
    hp->TypeText(*window, "abc");
    Pump();
    if (live) {
      hp->SetDisplayScale(1.5f);
      window->SetScale(1.5f);
      Pump();
    }
    EXPECT_EQ(window->ImageWidth(), 753);
    EXPECT_EQ(window->ImageHeight(), 459);
    EXPECT_EQ(window->ClientSize(), (TSizeF{502, 306}));
    EXPECT_TRUE(Edit().CaretShown());
    platform::Bitmap image = window->Snapshot();
    TearDown();
    return image;
  };
  platform::Bitmap started = run(false);
  platform::Bitmap changed = run(true);
  ASSERT_EQ(changed.Width, started.Width);
  ASSERT_EQ(changed.Height, started.Height);
  size_t differing = 0;
  for (size_t i = 0; i < started.Pixels.size(); ++i)
    differing += started.Pixels[i] != changed.Pixels[i];
  EXPECT_EQ(differing, 0u);
}

} // namespace
} // namespace tvx::testing
