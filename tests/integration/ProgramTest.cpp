#include "AppFixture.h"

#include "platform/cairo/PangoTextLayout.h"
#include "rtl/Exceptions.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvx::testing {

namespace {
using platform::Key;

class ProgramTest : public AppFixture {};

// A control whose press handling runs what the test gives it.
class TPressHandler : public TControl {
public:
  using TControl::TControl;
  std::function<void()> OnPress;
  int Presses = 0;
  void MouseDown(platform::MouseButton, uint32_t, TPointF, int) override {
    // Counted before the call, so OnPress can read the number of the press it is handling, and a
    // press whose handling throws still counts.
    ++Presses;
    // Calling an empty std::function would itself throw, so a control without OnPress only counts.
    if (OnPress) OnPress();
  }
};

TEST_F(ProgramTest, WindowOpensAtItsDesignedPlaceAndSize) {
  Start();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Caption(), "Form1");
  EXPECT_EQ(window->OuterTopLeft(), (TPointF{690, 390}));
  EXPECT_EQ(window->ClientSize(), (TSizeF{502, 306}));
  EXPECT_EQ(window->ImageWidth(), 502);
  EXPECT_EQ(window->ImageHeight(), 306);
  EXPECT_TRUE(window->IsVisible());
  EXPECT_TRUE(window->IsActive());
  EXPECT_EQ(Application->MainForm(), Form1);
  // The window carries the application icon.
  EXPECT_FALSE(window->Icon().IsEmpty());
}

TEST_F(ProgramTest, TheFirstFrameAsksNoFontAndTheFocusFindsTheCaretAsWithTheFontsReady) {
  // The first frame shows the empty field: no text layout has made its font map or font.
  Start();
  EXPECT_EQ(platform::cairo::RealizedTextLayoutCount(), 0);
  // The focus comes before the fonts were prepared: the caret's line is the font's all the same.
  hp->PressKey(*window, Key::Tab);
  Pump();
  ASSERT_TRUE(Form1->Edit1->CaretShown());
  const TRectF caret = Form1->Edit1->CaretRect();
  EXPECT_GT(caret.Height(), 10.0f);
  hp->TypeText(*window, "m");
  Pump();
  const TRectF typed = Form1->Edit1->CaretRect();
  TearDown();
  // The same with the fonts prepared after the first frame, as the desktop backend does.
  Start();
  platform::cairo::PrepareTextLayouts();
  EXPECT_GT(platform::cairo::RealizedTextLayoutCount(), 0);
  hp->PressKey(*window, Key::Tab);
  Pump();
  EXPECT_EQ(Form1->Edit1->CaretRect(), caret);
  hp->TypeText(*window, "m");
  Pump();
  EXPECT_EQ(Form1->Edit1->CaretRect(), typed);
  EXPECT_GT(typed.Left, caret.Left);
}

TEST_F(ProgramTest, ClientSizeScalesAndRoundsUp) {
  struct Case {
    float scale;
    int width, height; // 502 x 306 times the scale, rounded up
  };
  // At 1.25 the exact size is 627.5 x 382.5, which gives 628 x 383; at 1.5 it is 753 x 459 with
  // nothing to round; at 1.75 it is 878.5 x 535.5, which gives 879 x 536.
  for (const Case& c : {Case{1.25f, 628, 383}, Case{1.5f, 753, 459}, Case{1.75f, 879, 536}}) {
    Start(c.scale);
    EXPECT_EQ(window->ImageWidth(), c.width) << c.scale;
    EXPECT_EQ(window->ImageHeight(), c.height) << c.scale;
    // The client size is logical and stays the same at each scale; only the image grows.
    EXPECT_EQ(window->ClientSize(), (TSizeF{502, 306})) << c.scale;
    TearDown();
  }
}

TEST_F(ProgramTest, TheDefinitionBuildsTheComponentTree) {
  Start();
  ASSERT_NE(Form1->Edit1, nullptr);
  ASSERT_NE(Form1->StyleBook1, nullptr);
  EXPECT_EQ(Form1->Edit1->Name(), "Edit1");
  EXPECT_EQ(Form1->Edit1->Owner(), Form1);
  EXPECT_EQ(Form1->Edit1->Parent(), Form1);
  EXPECT_EQ(Form1->StyleBook(), Form1->StyleBook1);
  EXPECT_EQ(Form1->Left(), 690);
  EXPECT_EQ(Form1->Top(), 390);
  EXPECT_EQ(Form1->Edit1->StyleLookup(), "Edit1Style1");
  EXPECT_EQ(Form1->Edit1->BoundsRect(), TRectF::FromXYWH(160, 112, 153, 41));
  EXPECT_EQ(Form1->Edit1->TabOrder(), 0);
  EXPECT_EQ(Form1->DesignerMasterStyle(), 0);
  // Edit1 is created before StyleBook1.
  int editIndex = -1, bookIndex = -1;
  for (int i = 0; i < Form1->ComponentCount(); ++i) {
    if (Form1->Components(i) == Form1->Edit1) editIndex = i;
    if (Form1->Components(i) == Form1->StyleBook1) bookIndex = i;
  }
  EXPECT_LT(editIndex, bookIndex);
}

TEST_F(ProgramTest, NoCaretAndNoTypingBeforeTheFirstTab) {
  Start();
  // Only Tab and Shift+Tab move the focus: with Ctrl or Alt the key goes nowhere.
  for (uint32_t mods : {uint32_t(platform::ssCtrl), uint32_t(platform::ssAlt),
                        uint32_t(platform::ssCtrl | platform::ssShift)}) {
    hp->PressKey(*window, Key::Tab, mods);
    Pump();
    EXPECT_FALSE(Form1->Edit1->IsFocused()) << mods;
  }
  hp->TypeText(*window, "abc");
  Pump();
  EXPECT_EQ(Form1->Edit1->Text(), "");
  EXPECT_FALSE(Form1->Edit1->IsFocused());
  EXPECT_FALSE(Form1->Edit1->CaretShown());
}

TEST_F(ProgramTest, TabFocusesTheFieldAndTypingInserts) {
  Start();
  hp->PressKey(*window, Key::Tab);
  Pump();
  ASSERT_TRUE(Form1->Edit1->IsFocused());
  EXPECT_TRUE(Form1->Edit1->CaretShown());
  hp->TypeText(*window, "Hello");
  Pump();
  EXPECT_EQ(Form1->Edit1->Text(), "Hello");
  // A second Tab keeps the focus where it is and selects nothing new.
  hp->PressKey(*window, Key::Tab);
  Pump();
  EXPECT_TRUE(Form1->Edit1->IsFocused());
  // Gaining the focus by Tab selects the whole text, so a repeated focus change would give 5 here
  // instead of 0.
  EXPECT_EQ(Form1->Edit1->SelLength(), 0u);
}

TEST_F(ProgramTest, FocusByTabSelectsTheWholeText) {
  Start();
  Form1->Edit1->SetText("abc");
  hp->PressKey(*window, Key::Tab);
  Pump();
  EXPECT_EQ(Form1->Edit1->SelStart(), 0u);
  EXPECT_EQ(Form1->Edit1->SelLength(), 3u);
}

TEST_F(ProgramTest, TabAndShiftTabFocusTheOnlyTabStopAndSelectTheWholeText) {
  // With a single tab stop, forward and backward both lead to the same field, so both rounds
  // expect the same result.
  for (uint32_t shift : {0u, static_cast<uint32_t>(platform::ssShift)}) {
    Start();
    Form1->Edit1->SetText("abc");
    hp->PressKey(*window, Key::Tab, shift);
    Pump();
    EXPECT_TRUE(Form1->Edit1->IsFocused()) << shift;
    EXPECT_EQ(Form1->Edit1->SelLength(), 3u) << shift;
    // Again: the focus stays where it is.
    hp->PressKey(*window, Key::Tab, shift);
    Pump();
    EXPECT_TRUE(Form1->Edit1->IsFocused()) << shift;
    delete Application;
    // Leaves no pointer to the freed object for the next Start, or for the fixture's teardown
    // after the last round.
    Application = nullptr;
  }
}

TEST_F(ProgramTest, SwitchingAwayHidesTheCaretAndSwitchingBackKeepsFocusAndSelection) {
  Start();
  hp->PressKey(*window, Key::Tab);
  hp->TypeText(*window, "hello");
  // The caret stands at 5 after "hello", and two steps left select 3 to 5: start 3, length 2. A
  // partial selection can be told from the whole-text one that Tab makes, which would be start 0,
  // length 5.
  hp->PressKey(*window, Key::Left, platform::ssShift);
  hp->PressKey(*window, Key::Left, platform::ssShift);
  Pump();
  ASSERT_TRUE(Form1->Edit1->CaretShown());
  SwitchAway();
  Pump();
  EXPECT_FALSE(Form1->Active());
  EXPECT_FALSE(Form1->Edit1->CaretShown());
  // Focus within the form outlasts the loss of activation; the caret needs both.
  EXPECT_TRUE(Form1->Edit1->IsFocused());
  SwitchBack();
  Pump();
  EXPECT_TRUE(Form1->Active());
  EXPECT_TRUE(Form1->Edit1->IsFocused());
  EXPECT_TRUE(Form1->Edit1->CaretShown());
  // The selection is the one made before, not the whole text selected again.
  EXPECT_EQ(Form1->Edit1->SelStart(), 3u);
  EXPECT_EQ(Form1->Edit1->SelLength(), 2u);
}

TEST_F(ProgramTest, APressInsideTheRectangleOfAFocusedFieldLeavesTheCaret) {
  Start();
  hp->PressKey(*window, Key::Tab);
  hp->TypeText(*window, "hello");
  // Puts the caret at 0, so that a press reaching the text further right would show as a changed
  // position.
  hp->PressKey(*window, Key::Home);
  Pump();
  // The middle of the rectangle (5, 4)-(150, 37), then the points one unit inside its top left and
  // bottom right corners.
  for (TPointF p : {TPointF{80, 20}, TPointF{6, 5}, TPointF{149, 36}}) {
    hp->Click(*window, InField(p.X, p.Y));
    hp->Click(*window, InField(p.X, p.Y), platform::MouseButton::Right);
    Pump();
    EXPECT_EQ(Form1->Edit1->CaretPosition(), 0u) << p.X << "," << p.Y;
    EXPECT_EQ(Form1->Edit1->SelLength(), 0u) << p.X << "," << p.Y;
    EXPECT_TRUE(Form1->Edit1->IsFocused());
    EXPECT_TRUE(hp->PopupMenus().empty());
  }
}

TEST_F(ProgramTest, ClosingTerminatesAndTheWindowStaysUntilShutDown) {
  Start();
  hp->RequestClose(*window);
  Application->HandleMessage(); // the close request
  // The close request only starts the ending: Terminated stays false until the quit message is
  // handled too.
  EXPECT_TRUE(Application->Terminating());
  EXPECT_FALSE(Application->Terminated());
  EXPECT_TRUE(window->IsVisible());
  // A second close while closing is ignored; the quit message still ends the loop.
  hp->RequestClose(*window);
  // The limit of 10 turns a quit message that never arrives into a failed check below instead of
  // an endless loop.
  for (int i = 0; i < 10 && !Application->Terminated(); ++i)
    Application->HandleMessage();
  EXPECT_TRUE(Application->Terminated());
  Application->DestroyForms();
  EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(ProgramTest, TerminateLetsQueuedMessagesRunAndASecondCallChangesNothing) {
  Start();
  hp->PressKey(*window, Key::Tab);
  Application->Terminate();
  const size_t withQuit = hp->QueuedEventCount();
  Application->Terminate();
  EXPECT_EQ(hp->QueuedEventCount(), withQuit); // no second quit message
  hp->TypeText(*window, "x");                  // queued after the quit: never handled
  size_t queued = hp->QueuedEventCount();
  EXPECT_GE(queued, 3u);
  while (!Application->Terminated())
    Application->HandleMessage();
  EXPECT_TRUE(Form1->Edit1->IsFocused()); // the Tab queued before Terminate was handled
  EXPECT_EQ(Form1->Edit1->Text(), "");
}

// A press whose handling fails, sent through the real loop (HandleMessage): a plain failure shows
// one "Error" box with its message, EAbort shows none, and the loop goes on with what follows.
TEST_F(ProgramTest, AFailureInAnEventsHandlingShowsOneBoxAndTheLoopGoesOn) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::vector<std::string> boxes; // the texts of the boxes shown, each titled "Error"
  };
  const std::vector<Case> cases = {
      {"plain failure", [] { throw EConvertError("Not a number"); }, {"Not a number."}},
      {"standard failure", [] { throw std::runtime_error("broken"); }, {"broken."}},
      {"abort", [] { Abort(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    auto* handler = new TPressHandler(Form1);
    // The bounds take in the press point (20, 20) and stay clear of the field, which begins at
    // (160, 112).
    handler->SetBounds(10, 10, 50, 50);
    Form1->AddObject(handler);
    // The first press fails; the second, queued behind it, is handled as usual.
    handler->OnPress = [&] {
      // The lambda holds handler and c by reference, which is sound because the application is
      // deleted before this round's variables go.
      if (handler->Presses == 1) c.raise();
    };
    hp->Click(*window, {20, 20});
    hp->Click(*window, {20, 20});
    // Ends when the queue is empty, not on Terminated, because a handled failure must leave the
    // application running.
    while (hp->QueuedEventCount() > 0)
      Application->HandleMessage();
    EXPECT_EQ(handler->Presses, 2);
    std::vector<std::string> texts;
    for (const auto& box : hp->ErrorBoxes()) {
      EXPECT_EQ(box.Title, "Error");
      EXPECT_EQ(box.Owner, window);
      // Collecting the texts lets one comparison cover their number, order and wording, including
      // the abort case, which expects none.
      texts.push_back(box.Text);
    }
    EXPECT_EQ(texts, c.boxes);
    EXPECT_FALSE(Application->Terminating());
    // The loop still answers: a close request ends it.
    hp->RequestClose(*window);
    for (int i = 0; i < 10 && !Application->Terminated(); ++i)
      Application->HandleMessage();
    EXPECT_TRUE(Application->Terminated());
    delete Application;
    Application = nullptr;
  }
}

// Presses go to the topmost control that takes them: of two overlapping ones the later, and a
// disabled one lets the press through to what lies beneath.
TEST_F(ProgramTest, APressGoesToTheLaterOfOverlappingControlsAndPassesADisabledOne) {
  Start();
  auto* below = new TPressHandler(Form1);
  below->SetBounds(10, 10, 50, 50);
  Form1->AddObject(below);
  auto* above = new TPressHandler(Form1);
  above->SetBounds(30, 30, 50, 50);
  Form1->AddObject(above);
  hp->Click(*window, {40, 40}); // where both lie
  Pump();
  EXPECT_EQ(above->Presses, 1);
  EXPECT_EQ(below->Presses, 0);
  above->SetEnabled(false);
  hp->Click(*window, {40, 40});
  Pump();
  EXPECT_EQ(above->Presses, 1);
  EXPECT_EQ(below->Presses, 1);
  // The same among the children of a control.
  auto* group = new TLayout(Form1);
  group->SetBounds(100, 100, 100, 100);
  Form1->AddObject(group);
  auto* first = new TPressHandler(Form1);
  first->SetBounds(0, 0, 50, 50);
  group->AddObject(first);
  auto* second = new TPressHandler(Form1);
  second->SetBounds(20, 20, 50, 50);
  group->AddObject(second);
  hp->Click(*window, {130, 130});
  Pump();
  EXPECT_EQ(second->Presses, 1);
  EXPECT_EQ(first->Presses, 0);
}

// With more tab stops than the field, Tab follows TabOrder (not the order the controls were
// added in); from no focus Tab takes the first stop and Shift+Tab the last.
TEST_F(ProgramTest, TabFollowsTheTabOrder) {
  for (uint32_t shift : {0u, static_cast<uint32_t>(platform::ssShift)}) {
    SCOPED_TRACE(shift);
    Start();
    auto* third = new TEdit(Form1);
    third->SetParent(Form1);
    third->SetBounds(10, 10, 100, 30);
    third->SetTabOrder(2);
    auto* second = new TEdit(Form1);
    second->SetParent(Form1);
    second->SetBounds(10, 50, 100, 30);
    second->SetTabOrder(1);
    const std::vector<TControl*> forward = {Form1->Edit1, second, third, Form1->Edit1};
    const std::vector<TControl*> backward = {third, second, Form1->Edit1, third};
    for (TControl* expected : shift ? backward : forward) {
      hp->PressKey(*window, Key::Tab, shift);
      Pump();
      EXPECT_EQ(Form1->Focused(), expected);
    }
    delete Application;
    Application = nullptr;
  }
}

TEST_F(ProgramTest, SessionEndClosesAndEndsAtOnce) {
  Start();
  hp->EndSession();
  // One message is enough here, whereas a close by the user needs the quit message handled as
  // well.
  Application->HandleMessage();
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(ProgramTest, PressOnTheRimFocusesAndPressInsideTheRectangleDoesNothing) {
  Start();
  // Inside the rectangle (5, 4)-(150, 37): taken by the style's elements.
  for (TPointF p : {TPointF{80, 20}, TPointF{6, 5}, TPointF{149, 36}}) {
    hp->Click(*window, InField(p.X, p.Y));
    Pump();
    EXPECT_FALSE(Form1->Edit1->IsFocused()) << p.X << "," << p.Y;
  }
  // Right press inside: no menu.
  hp->Click(*window, InField(80, 20), platform::MouseButton::Right);
  Pump();
  EXPECT_TRUE(hp->PopupMenus().empty());
  // On the rim: focus, and the caret is placed (the whole-text selection is cleared).
  Form1->Edit1->SetText("abc");
  // x 2 lies left of the rectangle's edge at 5, so the press reaches the field itself.
  hp->Click(*window, InField(2, 20));
  Pump();
  EXPECT_TRUE(Form1->Edit1->IsFocused());
  EXPECT_EQ(Form1->Edit1->SelLength(), 0u);
}

TEST_F(ProgramTest, RightPressOnTheRimOpensTheMenuWithItsItemsEnabledAsTheyCanAct) {
  Start();
  hp->SetClipboard(std::nullopt);
  hp->Click(*window, InField(151, 20), platform::MouseButton::Right);
  Pump();
  ASSERT_EQ(hp->PopupMenus().size(), 1u);
  const auto& items = hp->PopupMenus()[0].Items;
  ASSERT_EQ(items.size(), 6u);
  const char* captions[] = {"Cut", "Copy", "Paste", "Delete", "-", "Select All"};
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(items[i].Caption, captions[i]);
  // Empty text, empty clipboard: nothing can act.
  for (const auto& item : items)
    EXPECT_FALSE(item.Enabled) << item.Caption;
  EXPECT_TRUE(Form1->Edit1->IsFocused());

  hp->ClearPopupMenus();
  hp->SetClipboard("x");
  hp->TypeText(*window, "ab");
  hp->PressKey(*window, Key::Left, platform::ssShift);
  hp->Click(*window, InField(151, 20), platform::MouseButton::Right);
  Pump();
  ASSERT_EQ(hp->PopupMenus().size(), 1u);
  const auto& items2 = hp->PopupMenus()[0].Items;
  EXPECT_TRUE(items2[0].Enabled);
  EXPECT_TRUE(items2[1].Enabled);
  EXPECT_TRUE(items2[2].Enabled);
  EXPECT_TRUE(items2[3].Enabled);
  EXPECT_TRUE(items2[5].Enabled);

  // The caret at the start with nothing selected: only "Select All" (and "Paste") can act. The
  // menu comes from the keyboard this time.
  hp->ClearPopupMenus();
  hp->PressKey(*window, Key::Home);
  hp->PressKey(*window, Key::F10, platform::ssShift);
  Pump();
  ASSERT_EQ(hp->PopupMenus().size(), 1u);
  const auto& items3 = hp->PopupMenus()[0].Items;
  EXPECT_FALSE(items3[0].Enabled);
  EXPECT_FALSE(items3[1].Enabled);
  EXPECT_FALSE(items3[3].Enabled);
  EXPECT_TRUE(items3[5].Enabled);
}

TEST_F(ProgramTest, PasteIsEnabledOnlyForATextThatIsNotEmpty) {
  Start();
  // A lone CR LF enables the item because the clipboard text as a whole is not empty, even though
  // its first line is.
  const struct {
    std::optional<std::string> clipboard;
    bool pasteEnabled;
  } cases[] = {{std::nullopt, false}, {"", false}, {"x", true}, {"\r\n", true}};
  for (const auto& c : cases) {
    hp->ClearPopupMenus();
    hp->SetClipboard(c.clipboard);
    hp->Click(*window, InField(151, 20), platform::MouseButton::Right);
    Pump();
    ASSERT_EQ(hp->PopupMenus().size(), 1u);
    // Index 2 is Paste, in the order that the menu test above checks.
    EXPECT_EQ(hp->PopupMenus()[0].Items[2].Enabled, c.pasteEnabled)
        << (c.clipboard ? '"' + *c.clipboard + '"' : std::string("no clipboard"));
  }
}

TEST_F(ProgramTest, PasteTakesTheFirstLineOfACrLfTextAndKeepsALoneLineFeed) {
  Start();
  hp->PressKey(*window, Key::Tab);
  hp->SetClipboard("one\r\ntwo");
  hp->PressKey(*window, Key::V, platform::ssCtrl);
  Pump();
  EXPECT_EQ(Form1->Edit1->Text(), "one");
  // Selects "one" so that the next paste replaces it instead of adding to it.
  hp->PressKey(*window, Key::A, platform::ssCtrl);
  hp->SetClipboard("one\ntwo");
  hp->PressKey(*window, Key::Insert, platform::ssShift);
  Pump();
  EXPECT_EQ(Form1->Edit1->Text(), "one\ntwo");
  // Ctrl+Z leaves the pasted text alone; an undo of the last paste would bring back "one".
  hp->PressKey(*window, Key::Z, platform::ssCtrl);
  Pump();
  EXPECT_EQ(Form1->Edit1->Text(), "one\ntwo");
}

TEST_F(ProgramTest, ResizingKeepsTheFieldInPlace) {
  Start();
  window->UserResize({300, 140});
  Pump();
  EXPECT_EQ(Form1->Edit1->BoundsRect(), TRectF::FromXYWH(160, 112, 153, 41));
  // No Align, anchored left and top: a larger window leaves it where it was, too.
  window->UserResize({900, 700});
  Pump();
  EXPECT_EQ(Form1->Edit1->BoundsRect(), TRectF::FromXYWH(160, 112, 153, 41));
}

// The failures a handler shows, and how.
struct MessageCase {
  std::string name;
  // Has to throw, since HandleException is called only from the catch block.
  std::function<void()> raise;
  std::optional<std::string> shown; // nullopt: nothing shown
};

TEST_F(ProgramTest, HandleExceptionShowsMessagesByTheFullStopRule) {
  Start();
  std::vector<MessageCase> cases = {
      {"letter", [] { throw Exception("Bad thing"); }, "Bad thing."},
      {"digit", [] { throw Exception("Code 7"); }, "Code 7."},
      {"colon", [] { throw Exception("Reason:"); }, "Reason:."},
      {"question", [] { throw Exception("Why?"); }, "Why?."},
      {"full stop", [] { throw Exception("Done."); }, "Done."},
      {"exclamation", [] { throw Exception("Stop!"); }, "Stop!"},
      {"parenthesis", [] { throw Exception("(x)"); }, "(x)"},
      {"slash, just above the full stop", [] { throw Exception("a/b/"); }, "a/b/."},
      {"non-ASCII letter", [] { throw Exception("caf\xC3\xA9"); }, "caf\xC3\xA9."},
      {"abort", [] { Abort(); }, std::nullopt},
      {"inner", [] { throw Exception("outer", std::make_shared<EReadError>("inner text")); },
       "inner text."},
      {"empty inner", [] { throw Exception("outer", std::make_shared<EReadError>("")); },
       "outer\r\n"},
      {"standard", [] { throw std::runtime_error("broken"); }, "broken."},
      {"int", [] { throw 42; }, "Unknown exception."},
      {"string", [] { throw std::string("text"); }, "Unknown exception."},
      {"struct",
       [] {
         throw TPointF{1, 2};
       },
       "Unknown exception."},
  };
  for (const auto& c : cases) {
    hp->ClearErrorBoxes();
    try {
      c.raise();
    } catch (...) {
      Application->HandleException(std::current_exception());
    }
    if (!c.shown) {
      EXPECT_TRUE(hp->ErrorBoxes().empty()) << c.name;
      continue;
    }
    ASSERT_EQ(hp->ErrorBoxes().size(), 1u) << c.name;
    EXPECT_EQ(hp->ErrorBoxes()[0].Title, "Error") << c.name;
    EXPECT_EQ(hp->ErrorBoxes()[0].Text, *c.shown) << c.name;
    EXPECT_EQ(hp->ErrorBoxes()[0].Owner, window) << c.name;
  }
  // The loop goes on.
  EXPECT_FALSE(Application->Terminated());
}

TEST(ApplicationErrorTextTest, FollowsTheFormat) {
  // The address is the failure's offset in its module as eight hexadecimal digits, leading
  // zeros included.
  struct Case {
    uintptr_t offset;
    const char* address;
  };
  for (const Case& c : {Case{0x1A2B, "00001A2B"}, Case{0, "00000000"}, Case{0x00401F3C, "00401F3C"},
                        Case{0xDEADBEEF, "DEADBEEF"}}) {
    auto& hp = platform::headless::ResetHeadlessPlatform();
    hp.SetModuleFileName("Tolvanex.exe");
    hp.SetModuleOffset(c.offset);
    EResNotFound e(Format(msg::ResNotFound, {"TForm1"}));
    EXPECT_EQ(ApplicationErrorText(e),
              std::string("Exception EResNotFound in module Tolvanex.exe at ") + c.address +
                  ".\nResource TForm1 not found.\n");
  }
}

} // namespace
} // namespace tvx::testing
