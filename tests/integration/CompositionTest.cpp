// The input method's composition in the real program's field, and what the form tells the
// window's input method, on the headless backend.
#include "AppFixture.h"

#include "ui/Accessible.h"

#include <functional>

namespace tvx::testing {

namespace {

using platform::AccessibleEvent;
using platform::Key;
using platform::headless::TextInputCall;

class CompositionTest : public AppFixture {
protected:
  void FocusWith(const std::string& text) {
    if (Application) {
      delete Application;
      Application = nullptr;
    }
    Start();
    hp->SetAccessibilityListening(true);
    ASSERT_NE(Edit().Accessible(), nullptr);
    hp->PressKey(*window, Key::Tab);
    hp->TypeText(*window, text);
    Pump();
  }
  TCustomEdit& Edit() { return *Form1->Edit1; }
  // The caret in the window's client coordinates.
  TRectF CaretInClient() {
    TPointF o = Edit().LocalToAbsolute({0, 0});
    return Edit().CaretRect().Offset(o.X, o.Y);
  }
  std::vector<TextInputCall::Kind> CallKinds() {
    std::vector<TextInputCall::Kind> out;
    for (const TextInputCall& c : window->TextInputCalls())
      out.push_back(c.What);
    window->ClearTextInputCalls();
    return out;
  }
  // The entry's text changes heard since the last call, as "+text@offset" / "-text@offset".
  std::vector<std::string> TextChanges() {
    std::vector<std::string> out;
    for (const auto& r : hp->AccessibilityRecord().Events) {
      if (r.Node != Edit().AccessibleIfMade()) continue;
      if (r.Args.Event == AccessibleEvent::TextInserted)
        out.push_back("+" + r.Args.Text + "@" + std::to_string(r.Args.Offset));
      else if (r.Args.Event == AccessibleEvent::TextDeleted)
        out.push_back("-" + r.Args.Text + "@" + std::to_string(r.Args.Offset));
    }
    hp->AccessibilityRecord().Events.clear();
    return out;
  }
};

// One step a user (or the input method) takes, and the field's state after the last one.
struct Step {
  enum class Kind { Compose, Commit, Key, FocusLoss, FocusBack } What;
  std::string Text;
  int Cursor = 0, SegStart = 0, SegLength = 0;
  Key K = Key::Unknown;
};
struct Row {
  const char* Name;
  std::vector<Step> Steps;
  std::string Text;        // the field's text
  std::string Composition; // what is being composed ("" none)
  size_t Cursor = 0, SegStart = 0, SegLength = 0;
  std::vector<std::string> Heard; // text changes assistive technology hears
};

Step Compose(std::string t, int cursor, int segStart = 0, int segLength = 0) {
  return {Step::Kind::Compose, std::move(t), cursor, segStart, segLength};
}
Step Commit(std::string t) {
  return {Step::Kind::Commit, std::move(t)};
}
Step Press(Key k) {
  Step s{Step::Kind::Key};
  s.K = k;
  return s;
}

TEST_F(CompositionTest, TheCompositionIsTheFieldsStateApartFromItsText) {
  const std::vector<Row> rows = {
      {"start", {Compose("に", 1)}, "ab", "に", 1, 0, 0, {}},
      {"update with its cursor",
       {Compose("に", 1), Compose("にほんご", 4), Compose("にほんご", 2)},
       "ab",
       "にほんご",
       2,
       0,
       0,
       {}},
      {"converted segment",
       {Compose("にほんご", 4), Compose("日本語", 3, 0, 3)},
       "ab",
       "日本語",
       3,
       0,
       3,
       {}},
      {"commit: one insertion",
       {Compose("にほんご", 4), Compose("日本語", 3, 0, 3), Commit("日本語"), Compose("", 0)},
       "ab日本語",
       "",
       0,
       0,
       0,
       {"+日本語@2"}},
      {"cancel", {Compose("にほ", 2), Compose("", 0)}, "ab", "", 0, 0, 0, {}},
      // What the backend gives when the input method ends mid-composition: the keys it held
      // back edit the text again at once.
      {"the input method's end gives the keys back",
       {Compose("にほ", 2), Compose("", 0), Press(Key::Home), Commit("q"), Press(Key::End),
        Commit("z")},
       "qabz",
       "",
       0,
       0,
       0,
       {"+q@0", "+z@3"}},
      {"keys inside the composition leave the text alone",
       {Compose("にほんご", 4), Press(Key::Backspace), Press(Key::Left), Press(Key::Delete),
        Compose("にほん", 3)},
       "ab",
       "にほん",
       3,
       0,
       0,
       {}},
      {"focus loss drops what is composed",
       {Compose("にほ", 2), {Step::Kind::FocusLoss}},
       "ab",
       "",
       0,
       0,
       0,
       {}},
      {"the input method's own end after the focus loss adds nothing",
       {Compose("にほ", 2), {Step::Kind::FocusLoss}, Compose("", 0), {Step::Kind::FocusBack}},
       "ab",
       "",
       0,
       0,
       0,
       {}},
      {"a commit after the focus came back goes in once",
       {Compose("にほ", 2),
        {Step::Kind::FocusLoss},
        {Step::Kind::FocusBack},
        Compose("に", 1),
        Commit("に"),
        Compose("", 0)},
       "abに",
       "",
       0,
       0,
       0,
       {"+に@2"}},
      {"out-of-range positions are held to the composition",
       {Compose("かな", -3, 7, 9)},
       "ab",
       "かな",
       0,
       2,
       0,
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    FocusWith("ab");
    hp->PressKey(*window, Key::End);
    Pump();
    TextChanges();
    for (const Step& s : row.Steps) {
      switch (s.What) {
      case Step::Kind::Compose:
        hp->Compose(*window, s.Text, s.Cursor, s.SegStart, s.SegLength);
        break;
      case Step::Kind::Commit:
        hp->TypeText(*window, s.Text);
        break;
      case Step::Kind::Key:
        hp->PressKey(*window, s.K);
        break;
      case Step::Kind::FocusLoss:
        SwitchAway();
        break;
      case Step::Kind::FocusBack:
        SwitchBack();
        break;
      }
      Pump();
    }
    EXPECT_EQ(Edit().Text(), row.Text);
    EXPECT_EQ(Edit().CompositionText(), row.Composition);
    EXPECT_EQ(Edit().Composing(), !row.Composition.empty());
    EXPECT_EQ(Edit().CompositionCursor(), row.Cursor);
    EXPECT_EQ(Edit().CompositionSegStart(), row.SegStart);
    EXPECT_EQ(Edit().CompositionSegLength(), row.SegLength);
    EXPECT_EQ(TextChanges(), row.Heard);
    // The text under the composition is untouched: the caret stays after "ab".
    if (!row.Composition.empty()) {
      EXPECT_EQ(Edit().CaretPosition(), 2u);
    }
  }
}

TEST_F(CompositionTest, TheCaretStaysShownAndMovesWithTheCompositionsCursor) {
  FocusWith("ab");
  const float before = Edit().CaretRect().Left;
  hp->Compose(*window, "WWWW", 4);
  Pump();
  const float atEnd = Edit().CaretRect().Left;
  hp->Compose(*window, "WWWW", 1);
  Pump();
  const float atOne = Edit().CaretRect().Left;
  EXPECT_TRUE(Edit().CaretShown());
  EXPECT_GT(atOne, before);
  EXPECT_GT(atEnd, atOne);
  // The input method's windows follow the caret.
  ASSERT_TRUE(window->TextInputRect().has_value());
  EXPECT_EQ(*window->TextInputRect(), CaretInClient());
  // The composition's end: the caret is back after the text.
  hp->Compose(*window, "", 0);
  Pump();
  EXPECT_EQ(Edit().CaretRect().Left, before);
}

TEST_F(CompositionTest, TheFormSwitchesAndPlacesTheWindowsTextInput) {
  Start();
  // No field focused: keys compose nothing.
  EXPECT_FALSE(window->TextInputEnabled());
  EXPECT_TRUE(CallKinds().empty());
  hp->PressKey(*window, Key::Tab);
  Pump();
  EXPECT_TRUE(window->TextInputEnabled());
  using K = TextInputCall::Kind;
  EXPECT_EQ(CallKinds(), (std::vector<K>{K::Enable, K::Rect}));
  EXPECT_EQ(*window->TextInputRect(), CaretInClient());
  // Typing moves the caret, and the input method with it; nothing else is said.
  hp->TypeText(*window, "abc");
  Pump();
  EXPECT_EQ(CallKinds(), (std::vector<K>{K::Rect}));
  EXPECT_EQ(*window->TextInputRect(), CaretInClient());
  // A key that moves nothing tells nothing.
  hp->PressKey(*window, Key::End);
  Pump();
  EXPECT_TRUE(CallKinds().empty());
  // Scrolling: a long text moves the caret to the field's right edge.
  hp->TypeText(*window, std::string(60, 'W'));
  Pump();
  CallKinds();
  EXPECT_EQ(*window->TextInputRect(), CaretInClient());
  // The field moves within the window.
  Edit().SetBounds(40, 50, 200, 41);
  Pump();
  EXPECT_EQ(CallKinds(), (std::vector<K>{K::Rect}));
  EXPECT_EQ(*window->TextInputRect(), CaretInClient());
  // A new scale: the same logical place is told again (it moved in device pixels).
  window->SetScale(1.5f);
  Pump();
  EXPECT_EQ(CallKinds().back(), K::Rect);
  EXPECT_EQ(*window->TextInputRect(), CaretInClient());
  // The window loses and regains the keyboard.
  SwitchAway();
  Pump();
  EXPECT_EQ(CallKinds(), (std::vector<K>{K::Disable}));
  SwitchBack();
  Pump();
  EXPECT_EQ(CallKinds(), (std::vector<K>{K::Enable, K::Rect}));
  // A read-only field takes no text: its input is switched off, and on again after.
  Edit().SetReadOnly(true);
  EXPECT_EQ(CallKinds(), (std::vector<K>{K::Disable}));
  Edit().SetReadOnly(false);
  EXPECT_EQ(CallKinds(), (std::vector<K>{K::Enable, K::Rect}));
}

TEST_F(CompositionTest, AFocusMoveWithinTheWindowEndsTheComposition) {
  Start();
  auto* second = new TEdit(Form1);
  second->SetParent(Form1);
  second->SetBounds(10, 10, 120, 30);
  Edit().SetFocus();
  Pump();
  ASSERT_TRUE(Edit().IsFocused());
  hp->Compose(*window, "にほ", 2);
  Pump();
  window->ClearTextInputCalls();
  hp->PressKey(*window, Key::Tab);
  Pump();
  ASSERT_TRUE(second->IsFocused());
  // What was composed is dropped in the first field, and the input method was told to end
  // its composition, so nothing of it reaches the second field.
  EXPECT_EQ(Edit().Text(), "");
  EXPECT_FALSE(Edit().Composing());
  EXPECT_EQ(second->Text(), "");
  using K = TextInputCall::Kind;
  std::vector<K> kinds = CallKinds();
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), K::EndComposition);
  EXPECT_EQ(kinds.back(), K::Rect);
  EXPECT_EQ(*window->TextInputRect(), [&] {
    TPointF o = second->LocalToAbsolute({0, 0});
    return second->CaretRect().Offset(o.X, o.Y);
  }());
  // A press in a field mid-composition ends it the same way.
  hp->Compose(*window, "か", 1);
  Pump();
  window->ClearTextInputCalls();
  hp->Click(*window, second->LocalToAbsolute({5, 15}));
  Pump();
  EXPECT_FALSE(second->Composing());
  EXPECT_EQ(second->Text(), "");
  EXPECT_EQ(CallKinds().front(), K::EndComposition);
  // So does opening the context menu: its keys are the menu's.
  hp->Compose(*window, "さ", 1);
  Pump();
  hp->PressKey(*window, Key::Apps);
  Pump();
  EXPECT_EQ(hp->PopupMenus().size(), 1u);
  EXPECT_FALSE(second->Composing());
  EXPECT_EQ(second->Text(), "");
}

// An assistive client's edit mid-composition goes into the text as the model's rules say, drops
// the composition and tells the input method, so the composition is not committed after it.
TEST_F(CompositionTest, AClientsEditEndsTheCompositionAndTellsTheInputMethod) {
  FocusWith("ab");
  hp->Compose(*window, "にほ", 2);
  Pump();
  ASSERT_TRUE(Edit().Composing());
  window->ClearTextInputCalls();
  ASSERT_TRUE(Edit().Accessible()->Text()->InsertText(1, "X"));
  Pump();
  EXPECT_FALSE(Edit().Composing());
  EXPECT_EQ(Edit().Text(), "aXb");
  std::vector<TextInputCall::Kind> kinds = CallKinds();
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), TextInputCall::Kind::EndComposition);
  // A refused edit leaves a composition alone.
  hp->Compose(*window, "か", 1);
  Pump();
  EXPECT_FALSE(Edit().Accessible()->Text()->DeleteText(2, 9));
  EXPECT_TRUE(Edit().Composing());
}

TEST_F(CompositionTest, BadInputNeitherCrashesNorBreaksTheFieldsRules) {
  FocusWith("ab");
  // A composition of 100,000 characters is shown cut, at once; its commit arrives whole.
  std::string huge;
  for (int i = 0; i < 100000; ++i)
    huge += "あ";
  hp->Compose(*window, huge, 100000, 0, 100000);
  Pump();
  EXPECT_EQ(Edit().CompositionText().size(), TCustomEdit::kMaxComposition * 3);
  EXPECT_EQ(Edit().CompositionCursor(), TCustomEdit::kMaxComposition);
  EXPECT_EQ(Edit().CompositionSegLength(), TCustomEdit::kMaxComposition);
  hp->TypeText(*window, huge);
  Pump();
  EXPECT_EQ(Edit().Model().Length(), 100002u);
  EXPECT_FALSE(Edit().Composing());

  // A composition that ends inside a character (a UTF-8 sequence cut short, as a composition
  // cut in the middle of a surrogate pair arrives) or between a letter and its combining mark.
  FocusWith("");
  hp->Compose(*window, "\xF0\x9F\x98", 1);
  Pump();
  EXPECT_EQ(Edit().CompositionText(), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  hp->Compose(*window, "e\xCC", 2);
  Pump();
  EXPECT_EQ(Edit().CompositionText(), "e\xEF\xBF\xBD");
  EXPECT_EQ(Edit().CompositionCursor(), 2u);
  hp->Compose(*window, "", 0);
  Pump();

  // A commit at MaxLength: only what fits.
  Edit().SetMaxLength(3);
  hp->TypeText(*window, "ab");
  hp->Compose(*window, "にほんご", 4);
  hp->TypeText(*window, "日本語");
  Pump();
  EXPECT_EQ(Edit().Text(), "ab日");
  // A commit into a read-only field changes nothing; neither does a composition.
  Edit().SetReadOnly(true);
  hp->Compose(*window, "にほ", 2);
  Pump();
  EXPECT_FALSE(Edit().Composing());
  hp->TypeText(*window, "日本");
  Pump();
  EXPECT_EQ(Edit().Text(), "ab日");
  // A composition that turns read-only on the way is dropped, not committed.
  Edit().SetReadOnly(false);
  Edit().SetMaxLength(0);
  hp->Compose(*window, "にほ", 2);
  Pump();
  Edit().SetReadOnly(true);
  SwitchAway();
  Pump();
  EXPECT_EQ(Edit().Text(), "ab日");

  // The window closed mid-composition.
  FocusWith("ab");
  hp->Compose(*window, "にほ", 2);
  Pump();
  hp->RequestClose(*window);
  Pump();
  delete Application;
  Application = nullptr;
}

} // namespace
} // namespace tvx::testing
