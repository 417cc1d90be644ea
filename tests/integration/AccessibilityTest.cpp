// What assistive technology reads of the real program, and what it hears, on the headless
// backend's recording bridge.
#include "AppFixture.h"

#include "ui/Accessible.h"

#include <algorithm>
#include <functional>

namespace tvx::testing {

namespace {

using platform::AccessibleEvent;
using platform::AccessibleNode;
using platform::AccessibleRole;
using platform::Key;
using platform::headless::AccessibleEventRecord;
using namespace platform; // the state bits

// One recorded event cut down to plain values, so whole lists can be compared with ==, order
// included. Members left out of an initialiser keep their defaults: {CaretMoved, 3} equals only a
// caret event at 3 with length 0 and no text.
struct Heard {
  AccessibleEvent Event;
  // Counted in characters, not UTF-8 bytes. For CaretMoved it is the caret's new place; for
  // SelectionChanged it stays 0, so the range itself has to be read through Sel().
  int Offset = 0;
  int Length = 0;
  std::string Text;
  bool operator==(const Heard&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print mismatching lists, so it
// must stay in the namespace of Heard. The event appears as its enum number.
void PrintTo(const Heard& h, std::ostream* os) {
  *os << "{event " << static_cast<int>(h.Event) << ", " << h.Offset << ", " << h.Length << ", \""
      << h.Text << "\"}";
}

// The accessors below walk down from the bridge's root at every call and keep no pointers, so they
// stay usable when a test tears the program down and starts it again at another scale. They
// dereference without checking: the program must be running and have its frame and entry.
class AccessibilityTest : public AppFixture {
protected:
  // Listening is turned on after the program has started, so what happens during the start is not
  // in the record. Tests of the tree alone call Start directly.
  void StartListening(float scale = 1.0f) {
    Start(scale);
    hp->SetAccessibilityListening(true);
  }
  AccessibleNode& Root() { return *hp->AccessibleRoot; }
  AccessibleNode& Frame() { return *Root().Child(0); }
  AccessibleNode& Entry() { return *Frame().Child(0); }
  AccessibleText& Text() { return *Entry().Text(); }
  TCustomEdit& Edit() { return *Form1->Edit1; }
  // The entry's text events (text, caret, selection) since the last call, in order.
  std::vector<Heard> TextEvents() {
    std::vector<Heard> out;
    for (const AccessibleEventRecord& r : hp->AccessibilityRecord().Events) {
      AccessibleEvent e = r.Args.Event;
      // Compares node addresses, so events of the frame or the application are left out.
      if (r.Node != Form1->Edit1->AccessibleIfMade()) continue;
      if (e == AccessibleEvent::TextInserted || e == AccessibleEvent::TextDeleted)
        out.push_back({e, r.Args.Offset, r.Args.Length, r.Args.Text});
      else if (e == AccessibleEvent::CaretMoved)
        out.push_back({e, r.Args.Offset});
      else if (e == AccessibleEvent::SelectionChanged)
        out.push_back({e});
    }
    // This empties the whole record, not just the events copied out: focus events not read yet are
    // lost here, and FocusEvents drops unread text events in the same way. A test that needs both
    // kinds from one action cannot get them by calling one after the other.
    hp->AccessibilityRecord().Events.clear();
    return out;
  }
  // The focus events since the last call: +1 gained, -1 lost, for the entry only.
  std::vector<int> FocusEvents() {
    std::vector<int> out;
    for (const AccessibleEventRecord& r : hp->AccessibilityRecord().Events)
      if (r.Args.Event == AccessibleEvent::FocusChanged && r.Node == &Entry())
        out.push_back(r.Args.Flag ? 1 : -1);
    hp->AccessibilityRecord().Events.clear();
    return out;
  }
  int Caret() { return Text().CaretOffset(); }
  // The range in ascending order, not as anchor and caret: after SetSelection(3, 1) this is {1, 3}
  // while Caret() is 1. With nothing selected both numbers are the caret.
  std::pair<int, int> Sel() {
    int s = 0, e = 0;
    Text().Selection(s, e);
    return {s, e};
  }
};

TEST_F(AccessibilityTest, TheTreeIsTheProgramItsFrameAndOneEntryWithoutTheStylesElements) {
  Start();
  // Set after the start and still seen in the name below, so the root reads the module name when
  // asked. The name is the file name without its extension.
  hp->SetModuleFileName("Tolvanex.exe");
  ASSERT_NE(hp->AccessibleRoot, nullptr);
  EXPECT_EQ(Root().Role(), AccessibleRole::Application);
  EXPECT_EQ(Root().Name(), "Tolvanex");
  EXPECT_EQ(Root().Parent(), nullptr);
  ASSERT_EQ(Root().ChildCount(), 1);

  EXPECT_EQ(Frame().Role(), AccessibleRole::Frame);
  EXPECT_EQ(Frame().Name(), "Form1");
  EXPECT_EQ(Frame().Parent(), &Root());
  EXPECT_EQ(Frame().HostWindow(), window);
  EXPECT_EQ(window->Accessible, &Frame());
  // Masking with the wanted bits means that further states may be set without failing the test;
  // bits that must be clear are checked apart.
  uint32_t frameStates = asActive | asFocusable | asShowing | asVisible | asEnabled;
  EXPECT_EQ(Frame().States() & frameStates, frameStates);

  // The style's rectangle, layouts and text objects are the field's look, not content.
  ASSERT_EQ(Frame().ChildCount(), 1);
  EXPECT_EQ(Entry().Role(), AccessibleRole::Entry);
  EXPECT_EQ(Entry().Parent(), &Frame());
  EXPECT_EQ(Entry().ChildCount(), 0);
  EXPECT_EQ(Entry().HostWindow(), window);
  EXPECT_NE(Entry().Text(), nullptr);
  EXPECT_EQ(Frame().Text(), nullptr);
  uint32_t entryStates =
      asEnabled | asVisible | asShowing | asFocusable | asEditable | asSingleLine;
  EXPECT_EQ(Entry().States() & entryStates, entryStates);
  // Nothing has the focus until the first Tab, which is why the tests that need a focused field
  // press it first.
  EXPECT_EQ(Entry().States() & (asFocused | asReadOnly), 0u);

  hp->PressKey(*window, Key::Tab);
  Pump();
  EXPECT_NE(Entry().States() & asFocused, 0u);
  // An inactive window has no focused control for assistive technology.
  SwitchAway();
  Pump();
  EXPECT_EQ(Entry().States() & asFocused, 0u);
  EXPECT_EQ(Frame().States() & asActive, 0u);
  Edit().SetReadOnly(true);
  // One comparison checks both bits: read-only must be set and editable must be clear.
  EXPECT_EQ(Entry().States() & (asEditable | asReadOnly), asReadOnly);
}

TEST_F(AccessibilityTest, TheEntrysBoundsAreTheFieldsOnTheScreenAtEachScale) {
  // The program is started anew for each scale, hence the TearDown at the end of the body.
  // GoogleTest calls TearDown once more after the test, so it has to bear running on a fixture
  // already torn down.
  for (float scale : {1.0f, 1.25f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    Start(scale);
    TPointF outer = window->OuterTopLeft();
    // The field's place and size are logical units and the screen's are device pixels, so the sum
    // with the window's corner is scaled as a whole. At 1.25 the width is 153 * 1.25 = 191.25 and
    // the height 41 * 1.25 = 51.25; the tolerance of 1 leaves room for rounding to pixels.
    TRectF expected =
        TRectF::FromXYWH((outer.X + 160) * scale, (outer.Y + 112) * scale, 153 * scale, 41 * scale);
    TRectF b = Entry().ScreenBounds();
    EXPECT_NEAR(b.Left, expected.Left, 1);
    EXPECT_NEAR(b.Top, expected.Top, 1);
    EXPECT_NEAR(b.Width(), expected.Width(), 1);
    EXPECT_NEAR(b.Height(), expected.Height(), 1);
    TRectF f = Frame().ScreenBounds();
    EXPECT_NEAR(f.Left, outer.X * scale, 1);
    EXPECT_NEAR(f.Width(), window->ClientSize().Width * scale, 1);
    TearDown();
  }
}

TEST_F(AccessibilityTest, TextCaretAndSelectionFollowTheKeysAndEachChangeIsHeard) {
  StartListening();
  hp->PressKey(*window, Key::Tab);
  Pump();
  // Also empties the record, so the first step below sees none of the events from taking the
  // focus.
  EXPECT_EQ(FocusEvents(), std::vector<int>{1});

  using E = AccessibleEvent;
  // What one action leaves behind: the text, the caret, the selection in ascending order, and the
  // exact events in order.
  struct Step {
    const char* what;
    std::function<void()> act;
    std::string text;
    int caret;
    std::pair<int, int> selection;
    std::vector<Heard> heard;
  };
  Window& w = *window;
  // The steps share one field, and each starts from what the one before left, so moving or adding
  // a row changes the rows after it. One TypeText call is heard as one insertion: "hello wörld"
  // has length 11, though ö takes two bytes. Replacing "x" by "xyz" is heard as "yz" inserted at
  // 1, since the common beginning is left out. Ctrl+A leaves the caret at 5, so no caret event
  // comes with it.
  std::vector<Step> steps = {
      {"type",
       [&] { hp->TypeText(w, "hello wörld"); },
       "hello wörld",
       11,
       {11, 11},
       {{E::TextInserted, 0, 11, "hello wörld"}, {E::CaretMoved, 11}}},
      {"Shift+Left",
       [&] { hp->PressKey(w, Key::Left, ssShift); },
       "hello wörld",
       10,
       {10, 11},
       {{E::CaretMoved, 10}, {E::SelectionChanged}}},
      {"Ctrl+Left",
       [&] { hp->PressKey(w, Key::Left, ssCtrl); },
       "hello wörld",
       6,
       {6, 6},
       {{E::CaretMoved, 6}, {E::SelectionChanged}}},
      {"Ctrl+Backspace",
       [&] { hp->PressKey(w, Key::Backspace, ssCtrl); },
       "wörld",
       0,
       {0, 0},
       {{E::TextDeleted, 0, 6, "hello "}, {E::CaretMoved, 0}}},
      {"End", [&] { hp->PressKey(w, Key::End); }, "wörld", 5, {5, 5}, {{E::CaretMoved, 5}}},
      {"Ctrl+A",
       [&] { hp->PressKey(w, Key::A, ssCtrl); },
       "wörld",
       5,
       {0, 5},
       {{E::SelectionChanged}}},
      {"type over the selection",
       [&] { hp->TypeText(w, "x"); },
       "x",
       1,
       {1, 1},
       {{E::TextDeleted, 0, 5, "wörld"},
        {E::TextInserted, 0, 1, "x"},
        {E::CaretMoved, 1},
        {E::SelectionChanged}}},
      {"program sets the text",
       [&] { Edit().SetText("xyz"); },
       "xyz",
       3,
       {3, 3},
       {{E::TextInserted, 1, 2, "yz"}, {E::CaretMoved, 3}}},
      {"Backspace",
       [&] { hp->PressKey(w, Key::Backspace); },
       "xy",
       2,
       {2, 2},
       {{E::TextDeleted, 2, 1, "z"}, {E::CaretMoved, 2}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    Pump();
    EXPECT_EQ(Text().Text(), s.text);
    EXPECT_EQ(Text().Text(), Edit().Text());
    // The count must be the model's length in characters; the byte size of the UTF-8 text would be
    // too large once it holds "ö".
    EXPECT_EQ(Text().CharacterCount(), static_cast<int>(Edit().Model().Length()));
    EXPECT_EQ(Caret(), s.caret);
    EXPECT_EQ(Sel(), s.selection);
    EXPECT_EQ(TextEvents(), s.heard);
  }
}

TEST_F(AccessibilityTest, ToolEditsGoThroughTheModelAndAreHeardAsTyping) {
  StartListening();
  hp->PressKey(*window, Key::Tab);
  Pump();
  // Called for its side effect: it empties the record, so the first case is not charged with
  // events from taking the focus.
  TextEvents();
  using E = AccessibleEvent;
  // Here the action also returns the answer the tool gets. A refused call must leave text, caret
  // and selection as they were and be heard as nothing.
  struct Case {
    const char* what;
    std::function<bool()> act;
    bool accepted;
    std::string text;
    int caret;
    std::pair<int, int> selection;
    std::vector<Heard> heard;
  };
  // These cases run in order on one field too. Inserting "XY" at 1 in "abc" puts the caret after
  // the new text, at 1 + 2 = 3, where it already stood, so no caret event follows. DeleteText
  // takes a start and an end, not a length, and SetSelection takes the anchor first and the caret
  // second.
  std::vector<Case> cases = {
      // Paste's rule: up to the first CR LF; a lone LF stays.
      {"set",
       [&] { return Text().SetTextContents("ab\ncd\r\nnot this"); },
       true,
       "ab\ncd",
       5,
       {5, 5},
       {{E::TextInserted, 0, 5, "ab\ncd"}, {E::CaretMoved, 5}}},
      {"set abc",
       [&] { return Text().SetTextContents("abc"); },
       true,
       "abc",
       3,
       {3, 3},
       // A change is heard as the run that differs between the common beginning and end.
       {{E::TextDeleted, 2, 3, "\ncd"}, {E::TextInserted, 2, 1, "c"}, {E::CaretMoved, 3}}},
      {"insert",
       [&] { return Text().InsertText(1, "XY\r\nZ"); },
       true,
       "aXYbc",
       3,
       {3, 3},
       {{E::TextInserted, 1, 2, "XY"}}},
      {"delete",
       [&] { return Text().DeleteText(0, 2); },
       true,
       "Ybc",
       0,
       {0, 0},
       {{E::TextDeleted, 0, 2, "aX"}, {E::CaretMoved, 0}}},
      {"caret",
       [&] { return Text().SetCaretOffset(2); },
       true,
       "Ybc",
       2,
       {2, 2},
       {{E::CaretMoved, 2}}},
      {"select",
       [&] { return Text().SetSelection(3, 1); },
       true,
       "Ybc",
       1,
       {1, 3},
       {{E::CaretMoved, 1}, {E::SelectionChanged}}},
      {"caret past the end", [&] { return Text().SetCaretOffset(4); }, false, "Ybc", 1, {1, 3}, {}},
      {"insert past the end",
       [&] { return Text().InsertText(4, "q"); },
       false,
       "Ybc",
       1,
       {1, 3},
       {}},
      {"delete a reversed range",
       [&] { return Text().DeleteText(2, 1); },
       false,
       "Ybc",
       1,
       {1, 3},
       {}},
      {"select past the end",
       [&] { return Text().SetSelection(0, 9); },
       false,
       "Ybc",
       1,
       {1, 3},
       {}},
      {"max length",
       [&] {
         // "Ybc" holds 3 characters, so a limit of 5 leaves room for 2: "12" goes in, the rest is
         // dropped, and the call still counts as accepted. The selected "bc" is not replaced, as
         // an insertion by offset goes where it is told, but the selection collapses to the caret
         // at 2.
         Edit().SetMaxLength(5);
         return Text().InsertText(0, "123456");
       },
       true,
       "12Ybc",
       2,
       {2, 2},
       {{E::TextInserted, 0, 2, "12"}, {E::CaretMoved, 2}, {E::SelectionChanged}}},
      {"read-only refuses text",
       [&] {
         // Stays on for the remaining cases, which rely on it: text and deletion are refused,
         // while moving the caret is still allowed.
         Edit().SetReadOnly(true);
         return Text().SetTextContents("no");
       },
       false,
       "12Ybc",
       2,
       {2, 2},
       {}},
      {"read-only refuses deletion",
       [&] { return Text().DeleteText(0, 1); },
       false,
       "12Ybc",
       2,
       {2, 2},
       {}},
      {"read-only still moves the caret",
       [&] { return Text().SetCaretOffset(0); },
       true,
       "12Ybc",
       0,
       {0, 0},
       {{E::CaretMoved, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.act(), c.accepted);
    Pump();
    EXPECT_EQ(Edit().Text(), c.text);
    EXPECT_EQ(Caret(), c.caret);
    EXPECT_EQ(static_cast<int>(Edit().CaretPosition()), c.caret);
    EXPECT_EQ(Sel(), c.selection);
    EXPECT_EQ(TextEvents(), c.heard);
  }
}

TEST_F(AccessibilityTest, FocusIsHeardAsItMovesAndWithTheWindowsActivation) {
  StartListening();
  // Held across the whole test, so it also shows that the same node serves while the focus leaves
  // and returns.
  AccessibleNode& entry = Entry();
  hp->PressKey(*window, Key::Tab);
  Pump();
  EXPECT_EQ(FocusEvents(), std::vector<int>{1});
  SwitchAway();
  Pump();
  EXPECT_EQ(FocusEvents(), std::vector<int>{-1});
  SwitchBack();
  Pump();
  EXPECT_EQ(FocusEvents(), std::vector<int>{1});
  // The field is the only tab stop: Tab keeps the focus where it is, and nothing is heard.
  hp->PressKey(*window, Key::Tab);
  Pump();
  EXPECT_EQ(FocusEvents(), std::vector<int>{});
  // A tool moves the focus away by focusing nothing else; giving it back is heard.
  Form1->SetFocused(nullptr);
  // There is no Pump before this check: the loss must be recorded by the time SetFocused returns,
  // and the gain below by the time GrabFocus does.
  EXPECT_EQ(FocusEvents(), std::vector<int>{-1});
  EXPECT_TRUE(entry.GrabFocus());
  EXPECT_EQ(FocusEvents(), std::vector<int>{1});
  EXPECT_TRUE(Edit().IsFocused());
}

TEST_F(AccessibilityTest, TheFieldTakesTheFocusBackWhenItsMenuCloses) {
  StartListening();
  hp->PressKey(*window, Key::Tab);
  Pump();
  EXPECT_EQ(FocusEvents(), std::vector<int>{1});
  // Closed without a choice (Escape) and with one (Select All): either way the field is heard
  // taking the focus back from the menu's items.
  for (int answer : {-1, 5}) {
    hp->PopupMenuAnswer = [answer](const platform::headless::PopupMenuRecord&) { return answer; };
    hp->PressKey(*window, Key::Apps);
    Pump();
    // The single gain is the whole list, so no loss of the entry's focus may be heard when the
    // menu opens.
    EXPECT_EQ(FocusEvents(), std::vector<int>{1}) << "menu answer " << answer;
  }
  hp->PopupMenuAnswer = nullptr;
}

TEST_F(AccessibilityTest, NothingIsHeardWhileNobodyListensAndTheTextIsReadFreshWhenOneDoes) {
  Start();
  AccessibleNode& entry = Entry(); // a bridge read the tree before it stopped listening
  hp->PressKey(*window, Key::Tab);
  hp->TypeText(*window, "abc");
  Pump();
  EXPECT_TRUE(hp->AccessibilityRecord().Events.empty());
  hp->SetAccessibilityListening(true);
  EXPECT_EQ(entry.Text()->Text(), "abc");
  // The first change after the bridge came is heard against what the field held then.
  hp->PressKey(*window, Key::Backspace);
  Pump();
  hp->TypeText(*window, "d");
  Pump();
  std::vector<Heard> heard = TextEvents();
  ASSERT_FALSE(heard.empty());
  // Just the last event is pinned: Backspace leaves "ab" and "d" makes "abd", with the caret at 3.
  EXPECT_EQ(heard.back(), (Heard{AccessibleEvent::CaretMoved, 3}));
  EXPECT_EQ(Edit().Text(), "abd");
}

TEST_F(AccessibilityTest, CharacterExtentsAndOffsetsAtPointsAgreeAtEachScale) {
  for (float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    Start(scale);
    Edit().SetText("Wide wörld");
    Pump();
    TRectF field = Entry().ScreenBounds();
    int n = Text().CharacterCount();
    for (int i = 0; i < n; ++i) {
      TRectF r = Text().CharacterExtents(i);
      EXPECT_GT(r.Width(), 0) << i;
      EXPECT_GE(r.Left, field.Left) << i;
      EXPECT_LE(r.Bottom, field.Bottom) << i;
      // A round trip: the middle of a character's box must lead back to that character. The middle
      // is used because a point on an edge could belong to either neighbour.
      EXPECT_EQ(Text().OffsetAtPoint({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}), i);
    }
    // The offset after the last character has no box and gives an empty rectangle, while a point
    // left of the field gives -1.
    EXPECT_EQ(Text().CharacterExtents(n), TRectF{});
    EXPECT_EQ(Text().OffsetAtPoint({field.Left - 5, field.Top + 5}), -1);
    TearDown();
  }
}

// A password field is read as one bullet a character on every path a client reads by; its
// lengths, offsets and edits stay the text's. A normal field reads its text on the same paths.
TEST_F(AccessibilityTest, APasswordFieldIsReadAsBulletsOnEveryPathAndANormalOneAsItsText) {
  using E = AccessibleEvent;
  const std::string bullets5 = "\u2022\u2022\u2022\u2022\u2022";
  struct Case {
    bool password;
    AccessibleRole role;
    std::string read;      // the whole text as a client reads it after typing "ab cé"
    std::string lastTyped; // the text of the last insertion heard
    std::string deleted;   // the text heard removed by Backspace
    // Ranges as start and end, the end excluded. In "ab cé" the word at 1 is {0, 3}, its trailing
    // space included, and the word at 4 is {3, 5}. The password field answers {0, 5} for both, so
    // a client cannot learn where its words begin.
    std::pair<int, int> wordAt1, wordAt4, charAt4;
  };
  const Case cases[] = {
      {false, AccessibleRole::Entry, "ab c\u00e9", "\u00e9", "\u00e9", {0, 3}, {3, 5}, {4, 5}},
      {true, AccessibleRole::PasswordEntry, bullets5, "\u2022", "\u2022", {0, 5}, {0, 5}, {4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password ? "password" : "normal");
    StartListening();
    Edit().SetPassword(c.password);
    hp->PressKey(*window, Key::Tab);
    // Separate calls, so each character is heard as its own insertion and the last one is at
    // offset 4 with length 1.
    for (const char* ch : {"a", "b", " ", "c", "\u00e9"})
      hp->TypeText(*window, ch);
    Pump();
    EXPECT_EQ(Entry().Role(), c.role);
    EXPECT_EQ(Edit().Text(), "ab c\u00e9");
    EXPECT_EQ(Text().Text(), c.read);
    EXPECT_EQ(Text().CharacterCount(), 5);
    EXPECT_EQ(Caret(), 5);
    std::vector<Heard> heard = TextEvents();
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[heard.size() - 2], (Heard{E::TextInserted, 4, 1, c.lastTyped}));
    EXPECT_EQ(heard.back(), (Heard{E::CaretMoved, 5}));
    for (const Heard& h : heard)
      if (c.password && h.Event == E::TextInserted) {
        EXPECT_EQ(h.Text, "\u2022");
      }
    auto unit = [&](int offset, platform::TextUnit u) {
      // Start values that UnitAt has no reason to return: -1 is its answer for an offset outside
      // the text, so a -2 left over would show that it wrote nothing.
      int start = -2, end = -2;
      Text().UnitAt(offset, u, start, end);
      return std::pair<int, int>(start, end);
    };
    EXPECT_EQ(unit(1, platform::TextUnit::Word), c.wordAt1);
    EXPECT_EQ(unit(4, platform::TextUnit::Word), c.wordAt4);
    EXPECT_EQ(unit(4, platform::TextUnit::Character), c.charAt4);
    // The offset at the very end is valid and gives an empty range there, unlike -1 below.
    EXPECT_EQ(unit(5, platform::TextUnit::Word), (std::pair<int, int>(5, 5)));
    EXPECT_EQ(unit(0, platform::TextUnit::Whole), (std::pair<int, int>(0, 5)));
    EXPECT_EQ(unit(-1, platform::TextUnit::Character), (std::pair<int, int>(-1, -1)));

    hp->PressKey(*window, Key::Backspace);
    Pump();
    // The removed character is masked as well: a password field reports a bullet here, not the "é"
    // that was deleted.
    EXPECT_EQ(TextEvents(),
              (std::vector<Heard>{{E::TextDeleted, 4, 1, c.deleted}, {E::CaretMoved, 4}}));
    // A client may still type into the field: the field takes the text, and what it hears
    // back of it is what it reads.
    ASSERT_TRUE(Text().SetTextContents("s3cret"));
    EXPECT_EQ(Edit().Text(), "s3cret");
    EXPECT_EQ(Text().CharacterCount(), 6);
    for (const Heard& h : TextEvents())
      if (h.Event == E::TextInserted) {
        // The password case expects all six bullets. Comparing four old bullets with six new ones
        // would give an insertion of two, so the change has to be worked out on the real text and
        // masked afterwards.
        EXPECT_EQ(h.Text, c.password ? "\u2022\u2022\u2022\u2022\u2022\u2022" : "s3cret");
      }
    TearDown();
  }
}

TEST_F(AccessibilityTest, TheFieldsRoleAndWhatIsReadFollowThePasswordSwitchAtRunTime) {
  StartListening();
  Edit().SetText("pin 42");
  Pump();
  // Drops the events of setting the text, so that the counts start from an empty record.
  hp->AccessibilityRecord().Events.clear();
  // Counts the entry's role changes since the last call and empties the record, so each check
  // covers just the switch made before it.
  auto roleChanges = [&] {
    int n = 0;
    for (const AccessibleEventRecord& r : hp->AccessibilityRecord().Events)
      if (r.Args.Event == AccessibleEvent::RoleChanged && r.Node == &Entry()) ++n;
    hp->AccessibilityRecord().Events.clear();
    return n;
  };
  EXPECT_EQ(Text().Text(), "pin 42");
  Edit().SetPassword(true);
  EXPECT_EQ(roleChanges(), 1);
  EXPECT_EQ(Entry().Role(), AccessibleRole::PasswordEntry);
  EXPECT_EQ(Text().Text(), "\u2022\u2022\u2022\u2022\u2022\u2022");
  Edit().SetPassword(true); // no change, nothing heard
  EXPECT_EQ(roleChanges(), 0);
  Edit().SetPassword(false);
  EXPECT_EQ(roleChanges(), 1);
  EXPECT_EQ(Entry().Role(), AccessibleRole::Entry);
  EXPECT_EQ(Text().Text(), "pin 42");
}

TEST_F(AccessibilityTest, TheBridgeHearsOfEachNodesEnd) {
  StartListening();
  // The addresses are taken while the nodes live. After the deletion below they serve for
  // comparison and must not be dereferenced.
  AccessibleNode* entry = &Entry();
  AccessibleNode* frame = &Frame();
  AccessibleNode* root = &Root();
  delete Application;
  // The globals would otherwise keep pointing at destroyed objects when the fixture is torn down.
  Application = nullptr;
  Form1 = nullptr;
  const std::vector<AccessibleNode*>& gone = hp->AccessibilityRecord().DestroyedNodes;
  // A node's place in the order of destruction; one that is absent gets the list's size. The
  // expected places are 0 for the entry, 1 for the frame and 2 for the root.
  auto at = [&](AccessibleNode* n) {
    return std::find(gone.begin(), gone.end(), n) - gone.begin();
  };
  // Exactly three also rules out a node being reported twice, or one made for an element of the
  // style.
  ASSERT_EQ(gone.size(), 3u);
  // Most inner first, so no node outlives what it reads.
  EXPECT_LT(at(entry), at(frame));
  EXPECT_LT(at(frame), at(root));
  EXPECT_EQ(hp->AccessibleRoot, nullptr);
}

} // namespace

} // namespace tvx::testing
