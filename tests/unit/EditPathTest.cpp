// The table of entry paths and settings (tests/editpaths/EditPathCases.h) on the edit model: each
// path is the one model call the presentation makes for it.
#include "../editpaths/EditPathCases.h"

#include <gtest/gtest.h>

namespace tvx::testing {
namespace {

using namespace editpaths;
using platform::Key;
using platform::ssCtrl;
using platform::ssShift;

// Its text is read directly at the end of a run and becomes part of the description, so both a
// missing and an unwanted write show up.
struct MemoryClipboard : IClipboard {
  std::optional<std::string> text;
  std::optional<std::string> GetText() override { return text; }
  void SetText(const std::string& utf8) override { text = utf8; }
  bool HasText() override { return text && !text->empty(); }
};

// Runs a menu item as the presentation does: only when the menu shows it enabled.
void Menu(EditModel& m, EditMenuItem item, IClipboard& clip) {
  // A disabled or absent entry runs nothing, and the path then ends with the state it started
  // from.
  for (const EditMenuEntry& e : m.ContextMenu(clip))
    if (e.Item == item && e.Enabled) m.ExecuteMenuItem(item, clip);
}

// Prepares one field, takes a single path and describes the outcome as one string, so one
// comparison covers text, selection, clipboard and refusal.
std::string RunOnModel(Path path, const Setting& s, Sel sel) {
  EditModel m;
  // The text goes in while the model still has its default settings, so that limit, filter and
  // case mapping apply to the path under test and not to this call.
  m.SetText("abcdef");
  m.SetMaxLength(static_cast<size_t>(s.maxLength));
  m.SetReadOnly(s.readOnly);
  m.SetFilterChar(s.filterChar);
  m.SetCharCase(s.charCase);
  m.SetPassword(s.password);
  auto [anchor, caret] = SelRange(sel);
  m.SetSelection(anchor, caret);
  MemoryClipboard clip;
  // The same three letters that the typing and client paths insert, which lets all inserting paths
  // share one expected result.
  clip.text = "XYZ";
  // Only the client calls set this. For the other paths a refusal can be seen only in the text
  // staying as it was.
  bool refused = false;
  switch (path) {
  case Path::Type:
    m.InsertText("XYZ");
    break;
  case Path::CtrlV:
    m.KeyDown(Key::V, ssCtrl, clip);
    break;
  case Path::ShiftInsert:
    m.KeyDown(Key::Insert, ssShift, clip);
    break;
  case Path::MenuPaste:
    Menu(m, EditMenuItem::Paste, clip);
    break;
  case Path::Commit:
    // The pending text is lower case and the committed one upper case, so a composition that
    // leaked into the field could be told from the commit.
    m.SetComposition("xyz", 3, 0, 3);
    m.InsertText("XYZ");
    break;
  case Path::ClientInsert:
    refused = m.ClientInsert(2, "XYZ").Refused;
    break;
  case Path::ClientSetText:
    refused = m.ClientSetText("XYZ").Refused;
    break;
  case Path::CtrlX:
    m.KeyDown(Key::X, ssCtrl, clip);
    break;
  case Path::ShiftDelete:
    m.KeyDown(Key::Delete, ssShift, clip);
    break;
  case Path::MenuCut:
    Menu(m, EditMenuItem::Cut, clip);
    break;
  case Path::CtrlC:
    m.KeyDown(Key::C, ssCtrl, clip);
    break;
  case Path::CtrlInsert:
    m.KeyDown(Key::Insert, ssCtrl, clip);
    break;
  case Path::MenuCopy:
    Menu(m, EditMenuItem::Copy, clip);
    break;
  case Path::DeleteKey:
    m.KeyDown(Key::Delete, 0, clip);
    break;
  case Path::Backspace:
    m.KeyDown(Key::Backspace, 0, clip);
    break;
  case Path::MenuDelete:
    Menu(m, EditMenuItem::Delete, clip);
    break;
  case Path::ClientDelete:
    refused = m.ClientDelete(2, 4).Refused;
    break;
  }
  // For the Commit path this shows that inserting the text has ended the composition; the other
  // paths do not begin one.
  EXPECT_FALSE(m.Composing());
  return Describe(m.Text32().ToU32(), m.Anchor(), m.CaretPos(), clip.text, refused);
}

TEST(EditPathTest, EveryPathFollowsTheSameRulesOnTheModel) {
  // A row lists several paths that must give the same results under one setting. The results are
  // indexed by the value of Sel, so their order in the table has to follow the enum.
  for (const Row& row : Rows())
    for (Path p : row.paths)
      for (Sel sel : {Sel::None, Sel::Some, Sel::Whole})
        EXPECT_EQ(RunOnModel(p, *row.setting, sel), row.results[static_cast<size_t>(sel)])
            << PathName(p) << ", " << row.setting->name << ", " << SelName(sel);
}

// The limit cuts what is inserted at a character boundary: a character outside the BMP is one
// character and never split.
TEST(EditPathTest, TheLimitNeverSplitsACharacterOutsideTheBmp) {
  MemoryClipboard clip;
  clip.text = "\U0001F600\U0001F601\U0001F602";
  EditModel m;
  m.SetText("ab");
  // "ab" leaves room for two characters of the three on the clipboard. Counted in UTF-16 units
  // only one emoji would fit, as each takes two.
  m.SetMaxLength(4);
  m.KeyDown(Key::V, ssCtrl, clip);
  EXPECT_EQ(m.Text(), "ab\U0001F600\U0001F601");
  EXPECT_EQ(m.CaretPos(), 4u);
}

// The number of characters never changes: U+00DF stays as it is in upper case, since its usual
// capital form is two letters. The mapping reaches past Latin to Greek, Cyrillic and Armenian, and
// leaves digits and punctuation alone.
TEST(EditPathTest, CharCaseMapsLettersOneForOne) {
  struct Case {
    TEditCharCase charCase;
    const char* typed;
    const char* expected;
  } cases[] = {
      {TEditCharCase::ecUpperCase,
       "abc \u00e9\u00ff \u0101\u013e \u03b1\u03c2 \u0436\u0451 \u00df1",
       "ABC \u00c9\u0178 \u0100\u013d \u0391\u03a3 \u0416\u0401 \u00df1"},
      {TEditCharCase::ecLowerCase, "ABC \u00c9\u0178 \u0100\u013d \u0391 \u0416\u0401 \u0531!",
       "abc \u00e9\u00ff \u0101\u013e \u03b1 \u0436\u0451 \u0561!"},
      {TEditCharCase::ecNormal, "AbC", "AbC"},
  };
  for (const Case& c : cases) {
    EditModel m;
    m.SetCharCase(c.charCase);
    m.InsertText(c.typed);
    EXPECT_EQ(m.Text(), c.expected) << c.typed;
  }
}

// Units for assistive clients: the word Ctrl+Right steps over, characters, the whole line.
TEST(EditPathTest, UnitsAreTheWordKeysWords) {
  EditModel m;
  // "hello" is 0 to 5, the comma and space 5 to 7, "big" with its two spaces 7 to 12, and "world"
  // 12 to 17. At or past the end, a word or character unit is the empty range at 17.
  m.SetText("hello, big  world");
  using U = TextUnit;
  struct Case {
    size_t offset;
    U unit;
    size_t start, end;
  } cases[] = {
      {0, U::Word, 0, 5},      {3, U::Word, 0, 5},         {5, U::Word, 5, 7},
      {6, U::Word, 5, 7},      {7, U::Word, 7, 12},        {11, U::Word, 7, 12},
      {12, U::Word, 12, 17},   {17, U::Word, 17, 17},      {99, U::Word, 17, 17},
      {4, U::Character, 4, 5}, {17, U::Character, 17, 17}, {4, U::Line, 0, 17},
      {17, U::Whole, 0, 17},
  };
  for (const Case& c : cases) {
    auto [start, end] = m.UnitAt(c.offset, c.unit);
    EXPECT_EQ(start, c.start) << c.offset << " unit " << static_cast<int>(c.unit);
    EXPECT_EQ(end, c.end) << c.offset << " unit " << static_cast<int>(c.unit);
  }
  // Each word unit ends where Ctrl+Right goes from its start.
  for (size_t i = 0; i < m.Length(); ++i)
    EXPECT_EQ(m.UnitAt(i, U::Word).second, m.NextWordStart(m.UnitAt(i, U::Word).first)) << i;
}

TEST(EditPathTest, TheCompositionIsTheModelsAndAReadOnlyFieldDropsIt) {
  EditModel m;
  m.SetText("ab");
  // The text is one three-byte character and a control byte, which becomes U+FFFD, so it is 2
  // characters long. The cursor 9 is cut to 2, and the segment of 7 from 1 is cut to the single
  // character left there.
  EditResult r = m.SetComposition("\xE3\x81\xAB\x01", 9, 1, 7);
  EXPECT_TRUE(r.CompositionChanged);
  EXPECT_EQ(Utf32ToUtf8(m.Composition()), "\xE3\x81\xAB\xEF\xBF\xBD");
  EXPECT_EQ(m.CompositionCursor(), 2u);
  EXPECT_EQ(m.CompositionSegStart(), 1u);
  EXPECT_EQ(m.CompositionSegLength(), 1u);
  // Keys are the input method's while it composes.
  MemoryClipboard clip;
  // Handled but without effect: if the key were acted on, it would delete the "b" in front of the
  // caret.
  EXPECT_TRUE(m.KeyDown(Key::Backspace, 0, clip).Handled);
  EXPECT_EQ(m.Text(), "ab");
  EXPECT_TRUE(m.CancelComposition().CompositionChanged);
  EXPECT_FALSE(m.Composing());
  // With no composition left there is nothing to report, so cancelling twice is harmless.
  EXPECT_FALSE(m.CancelComposition().CompositionChanged);
  // A new composition is started so that switching to read-only has one to drop; after that, a
  // further attempt is turned down without reporting a change.
  m.SetComposition("x", 1, 0, 0);
  EXPECT_TRUE(m.SetReadOnly(true).CompositionChanged);
  EXPECT_FALSE(m.Composing());
  EXPECT_FALSE(m.SetComposition("y", 1, 0, 0).CompositionChanged);
  EXPECT_FALSE(m.Composing());
}

} // namespace
} // namespace tvx::testing
