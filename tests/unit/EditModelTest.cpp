/*
 * Drives an EditModel through keys, clipboard commands, menu items and direct calls, and checks
 * the text, caret and selection it ends with. Most tests walk a table: Parse turns a marker string
 * into a model, one call acts on it, and Show turns the model back into a marker string to compare
 * with the expected one. Where a call returns an EditResult, ExpectFlags holds it against a copy
 * of the model taken before the call. An in-memory clipboard takes the place of the system's, so
 * each row decides what can be pasted and sees what was written. The last tests use large texts to
 * check paste limits, steady memory, bounded word searches and the record of edits.
 */
#include "ui/EditModel.h"
#include "rtl/Utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

using namespace tvx;
using platform::Key;
using platform::ssAlt;
using platform::ssCtrl;
using platform::ssShift;

namespace {

// An unset Text is a clipboard without text, which is a different state from an empty string even
// though HasText answers false for both.
struct FakeClipboard : IClipboard {
  std::optional<std::string> Text;
  // Counts calls rather than changes, so a test can notice a write that stores the text already
  // there.
  int Writes = 0;
  std::optional<std::string> GetText() override { return Text; }
  void SetText(const std::string& utf8) override {
    Text = utf8;
    ++Writes;
  }
  // As every backend answers: an empty text is no text.
  bool HasText() override { return Text.has_value() && !Text->empty(); }
};

// States are written as text with '|' for the caret and '^' for the anchor (only when something
// is selected): "ab^cd|e" is the text "abcde" with "cd" selected and the caret after it.
EditModel Parse(std::string_view state) {
  // Decoding first makes every offset a count of characters, not of UTF-8 bytes, which is the unit
  // the model uses: in "a😀|b" the caret is 2, though five bytes precede it.
  std::u32string all = Utf8ToUtf32(state), text;
  // npos stands for "no '^' seen", because 0 is a real anchor, as in "^abc|".
  size_t caret = 0, anchor = std::u32string::npos;
  for (char32_t c : all) {
    // A marker adds nothing to the text, so its offset is the number of characters kept so far:
    // "a^bc|d" gives the text "abcd", anchor 1 and caret 3. The two marker characters themselves
    // can therefore not be part of a test text.
    if (c == U'|')
      caret = text.size();
    else if (c == U'^')
      anchor = text.size();
    else
      text += c;
  }
  EditModel m;
  m.SetText(Utf32ToUtf8(text));
  // This has to follow SetText, which leaves the caret at the end. The anchor is passed first and
  // the caret second; without a '^' both are the caret, which is an empty selection.
  m.SetSelection(anchor == std::u32string::npos ? caret : anchor, caret);
  return m;
}

// The inverse of Parse. With nothing selected only '|' is written, so an expected string must not
// put '^' directly beside '|': it could never match.
std::string Show(const EditModel& m) {
  std::u32string s = m.Text32().ToU32();
  size_t caret = m.CaretPos(), anchor = m.Anchor();
  if (anchor != caret) {
    // Insert the later marker first so the earlier index stays valid.
    if (anchor > caret) {
      // Anchor 3 and caret 1 in "abcd" give "abc^d" and then "a|bc^d". In the other order the '|'
      // would push the place for '^' one character to the right.
      s.insert(anchor, 1, U'^');
      s.insert(caret, 1, U'|');
    } else {
      // The same with the roles swapped: anchor 1 and caret 3 give "abc|d" and then "a^bc|d".
      s.insert(caret, 1, U'|');
      s.insert(anchor, 1, U'^');
    }
  } else {
    s.insert(caret, 1, U'|');
  }
  return Utf32ToUtf8(s);
}

// The flags a result must carry for a change from `before` to `after`.
void ExpectFlags(const EditResult& r, const EditModel& before, const EditModel& after) {
  // The comparison is strict both ways: a flag that is set although nothing changed fails just
  // like one that is missing. Only the end states count, so replacing a text by an equal one is no
  // change.
  EXPECT_EQ(r.TextChanged, before.Text32() != after.Text32());
  EXPECT_EQ(r.CaretChanged, before.CaretPos() != after.CaretPos());
  // Start and length are compared, not anchor and caret. A selection whose direction flips over
  // the same span is a change of the caret but not of the selection.
  EXPECT_EQ(r.SelectionChanged,
            before.SelStart() != after.SelStart() || before.SelLength() != after.SelLength());
}

// One key press: the state before, the key with a mask of ss bits, and the state expected after
// it.
struct KeyCase {
  const char* before;
  Key key;
  uint32_t shift;
  const char* after;
  // Independent of the effect: Left at the start of the text moves nothing and is still handled,
  // while Up is left for others to act on.
  bool handled;
};

// Labels a failing row, for example with "Ctrl+Shift+" before the key's name. The modifiers come
// in a fixed order, whatever the order in which the row combined them.
std::string KeyName(const KeyCase& c) {
  std::string s;
  if (c.shift & ssCtrl) s += "Ctrl+";
  if (c.shift & ssShift) s += "Shift+";
  if (c.shift & ssAlt) s += "Alt+";
  return s + std::string(platform::KeyName(c.key)) + " on \"" + c.before + "\"";
}

// Left and Right without Shift collapse a selection to its start or end, whichever side the caret
// is on. Ctrl+Right steps over one run of a character class and the spaces after it: from "f|oo,
// bar" it stops before the comma, since punctuation is a run of its own, and from there it passes
// ", " in one step. Ctrl+Left steps back over spaces first and then over one run. Ctrl+Backspace
// and Ctrl+Delete remove the span those moves would cross, but with a selection they remove just
// the selection.
const KeyCase kKeyCases[] = {
    // Caret movement and selection collapse.
    {"ab|c", Key::Left, 0, "a|bc", true},
    {"|abc", Key::Left, 0, "|abc", true},
    {"a^bc|d", Key::Left, 0, "a|bcd", true},
    {"a|bc^d", Key::Left, 0, "a|bcd", true},
    {"a^bc|d", Key::Right, 0, "abc|d", true},
    {"a|bc^d", Key::Right, 0, "abc|d", true},
    {"abc|", Key::Right, 0, "abc|", true},
    {"a^b|c", Key::Home, 0, "|abc", true},
    {"a^b|c", Key::End, 0, "abc|", true},
    {"a|b", Key::Home, ssCtrl, "|ab", true},
    // Shift extends from the anchor.
    {"ab|c", Key::Left, ssShift, "a|b^c", true},
    {"a^b|c", Key::Left, ssShift, "a|bc", true},
    {"a|b^c", Key::Right, ssShift, "ab|c", true},
    {"ab|c", Key::Home, ssShift, "|ab^c", true},
    {"a|bc", Key::End, ssShift, "a^bc|", true},
    // Words.
    {"|foo bar", Key::Right, ssCtrl, "foo |bar", true},
    {"foo |bar", Key::Right, ssCtrl, "foo bar|", true},
    {"f|oo, bar", Key::Right, ssCtrl, "foo|, bar", true},
    {"foo|, bar", Key::Right, ssCtrl, "foo, |bar", true},
    {"foo|   bar", Key::Right, ssCtrl, "foo   |bar", true},
    {"foo bar|", Key::Left, ssCtrl, "foo |bar", true},
    {"foo |bar", Key::Left, ssCtrl, "|foo bar", true},
    {"foo, |bar", Key::Left, ssCtrl, "foo|, bar", true},
    {"foo   |bar", Key::Left, ssCtrl, "|foo   bar", true},
    {"snake_case2 x|", Key::Left, ssCtrl, "snake_case2 |x", true},
    {"x snake_case2|", Key::Left, ssCtrl, "x |snake_case2", true},
    {"foo bar|", Key::Left, ssCtrl | ssShift, "foo |bar^", true},
    {"^foo| bar", Key::Right, ssCtrl | ssShift, "^foo |bar", true},
    {"foo ^bar|", Key::Left, ssCtrl, "foo |bar", true},
    {"é|tude été", Key::Right, ssCtrl, "étude |été", true},
    {"日本語 |x", Key::Left, ssCtrl, "|日本語 x", true},
    // Backspace and Delete.
    {"ab|c", Key::Backspace, 0, "a|c", true},
    {"|abc", Key::Backspace, 0, "|abc", true},
    {"a^bc|d", Key::Backspace, 0, "a|d", true},
    {"a|bc^d", Key::Backspace, 0, "a|d", true},
    {"ab|c", Key::Backspace, ssShift, "a|c", true},
    {"foo bar|", Key::Backspace, ssCtrl, "foo |", true},
    {"foo bar  |", Key::Backspace, ssCtrl, "foo |", true},
    {"foo ba|r", Key::Backspace, ssCtrl, "foo |r", true},
    {"a^bc|d", Key::Backspace, ssCtrl, "a|d", true},
    {"a|bc", Key::Delete, 0, "a|c", true},
    {"abc|", Key::Delete, 0, "abc|", true},
    {"a^bc|d", Key::Delete, 0, "a|d", true},
    {"|foo bar", Key::Delete, ssCtrl, "|bar", true},
    {"fo|o bar", Key::Delete, ssCtrl, "fo|bar", true},
    {"foo|, bar", Key::Delete, ssCtrl, "foo|bar", true},
    {"a^bc|d", Key::Delete, ssCtrl, "a|d", true},
    // A character outside the BMP is one character.
    {"a😀|b", Key::Left, 0, "a|😀b", true},
    {"a|😀b", Key::Right, 0, "a😀|b", true},
    {"a|😀b", Key::Right, ssShift, "a^😀|b", true},
    {"a😀|b", Key::Backspace, 0, "a|b", true},
    {"a|😀b", Key::Delete, 0, "a|b", true},
    {"x 𝐀𝐁|", Key::Backspace, ssCtrl, "x |", true},
    {"|😀😀 ab", Key::Right, ssCtrl, "😀😀 |ab", true},
    // Select all.
    {"ab|c", Key::A, ssCtrl, "^abc|", true},
    {"|", Key::A, ssCtrl, "|", true},
    {"ab|c", Key::A, ssCtrl | ssShift, "ab|c", false},
    // Keys that change nothing.
    {"a^b|c", Key::Z, ssCtrl, "a^b|c", true},
    {"a^b|c", Key::Z, ssCtrl | ssShift, "a^b|c", true},
    {"a^b|c", Key::Enter, 0, "a^b|c", true},
    {"a^b|c", Key::Up, 0, "a^b|c", false},
    {"a^b|c", Key::Down, ssShift, "a^b|c", false},
    {"a^b|c", Key::PageUp, 0, "a^b|c", false},
    {"a^b|c", Key::PageDown, 0, "a^b|c", false},
    {"a^b|c", Key::Escape, 0, "a^b|c", false},
    {"a^b|c", Key::Tab, 0, "a^b|c", false},
    {"a^b|c", Key::Insert, 0, "a^b|c", false},
    {"a^b|c", Key::A, 0, "a^b|c", false},
    {"ab|c", Key::Left, ssAlt, "ab|c", false},
    {"ab|c", Key::Backspace, ssAlt, "ab|c", false},
    {"ab|c", Key::F4, ssAlt, "ab|c", false},
};

// Each row gets a new model and a new clipboard, so no row depends on an earlier one and rows can
// be added or moved freely.
TEST(EditModelTest, KeysActAsTabled) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(KeyName(c));
    EditModel m = Parse(c.before);
    // KeyDown changes the model in place, so the state to compare with has to be copied first.
    const EditModel before = m;
    FakeClipboard clip;
    // With a text ready to paste, a key that pasted by mistake would show in the model; with an
    // empty clipboard it would go unnoticed.
    clip.Text = "clip";
    EditResult r = m.KeyDown(c.key, c.shift, clip);
    EXPECT_EQ(Show(m), c.after);
    EXPECT_EQ(r.Handled, c.handled);
    ExpectFlags(r, before, m);
    // No key of this table may write to the clipboard, not even those that remove a selection:
    // Backspace and Delete discard the text, they do not cut it.
    EXPECT_EQ(clip.Writes, 0);
    EXPECT_EQ(clip.Text, "clip");
  }
}

// Has no handled column, because the test expects each of these keys to be handled, even when
// there is nothing to copy or paste.
struct ClipCase {
  const char* before;
  std::optional<std::string> clipBefore;
  Key key;
  uint32_t shift;
  const char* after;
  std::optional<std::string> clipAfter;
};

// Copy and cut without a selection keep the old clipboard text, so Shift+Delete at "a|bc" neither
// deletes the next character nor empties the clipboard. A paste does not alter the clipboard:
// after "one\r\ntwo" only "one" is in the field, yet both lines can still be pasted elsewhere. The
// row with NUL gives its length, 3, because a string built from the bare literal would end at the
// NUL.
const ClipCase kClipCases[] = {
    {"a^bc|d", "old", Key::C, ssCtrl, "a^bc|d", "bc"},
    {"a|bc^d", "old", Key::Insert, ssCtrl, "a|bc^d", "bc"},
    {"a^😀é|d", std::nullopt, Key::C, ssCtrl, "a^😀é|d", "😀é"},
    {"ab|c", "old", Key::C, ssCtrl, "ab|c", "old"},
    {"a^bc|d", "old", Key::X, ssCtrl, "a|d", "bc"},
    {"a^bc|d", "old", Key::Delete, ssShift, "a|d", "bc"},
    {"a|bc", "old", Key::Delete, ssShift, "a|bc", "old"},
    {"ab|c", "old", Key::X, ssCtrl, "ab|c", "old"},
    {"a^bc|d", "XY", Key::V, ssCtrl, "aXY|d", "XY"},
    {"a|d", "XY", Key::Insert, ssShift, "aXY|d", "XY"},
    {"a^bc|d", std::nullopt, Key::V, ssCtrl, "a^bc|d", std::nullopt},
    {"|", "😀", Key::V, ssCtrl, "😀|", "😀"},
    // Only the text before the first CR LF is pasted; lone LF and CR are kept.
    {"|", "one\r\ntwo", Key::V, ssCtrl, "one|", "one\r\ntwo"},
    {"|", "one\ntwo", Key::V, ssCtrl, "one\ntwo|", "one\ntwo"},
    {"|", "one\rtwo\r\nthree\r\n", Key::V, ssCtrl, "one\rtwo|", "one\rtwo\r\nthree\r\n"},
    {"|", "one\n\r\ntwo", Key::V, ssCtrl, "one\n|", "one\n\r\ntwo"},
    // A clipboard text that yields nothing still replaces the selection.
    {"a^b|c", "\r\nx", Key::V, ssCtrl, "a|c", "\r\nx"},
    // An empty text is no text: nothing is pasted and the selection stays, as the menu's
    // Paste is disabled for it.
    {"a^b|c", "", Key::V, ssCtrl, "a^b|c", ""},
    {"a^b|c", "", Key::Insert, ssShift, "a^b|c", ""},
    // Invalid UTF-8 and NUL bytes become U+FFFD.
    {"|",
     "a\xFF"
     "b",
     Key::V, ssCtrl, "a\uFFFDb|",
     "a\xFF"
     "b"},
    {"|", std::string("a\0b", 3), Key::V, ssCtrl, "a\uFFFDb|", std::string("a\0b", 3)},
};

TEST(EditModelTest, ClipboardKeysActAsTabled) {
  for (const ClipCase& c : kClipCases) {
    // The KeyCase is built only for its label; the empty "after" and the true are fillers that
    // KeyName does not read.
    SCOPED_TRACE(KeyName({c.before, c.key, c.shift, "", true}));
    EditModel m = Parse(c.before);
    const EditModel before = m;
    FakeClipboard clip;
    clip.Text = c.clipBefore;
    EditResult r = m.KeyDown(c.key, c.shift, clip);
    EXPECT_TRUE(r.Handled);
    EXPECT_EQ(Show(m), c.after);
    // Comparing the optionals tells "no text" from an empty text, so a copy that stored "" where
    // nothing was stored before would fail.
    EXPECT_EQ(clip.Text, c.clipAfter);
    ExpectFlags(r, before, m);
  }
}

// Unlike a paste that yields nothing, an empty text leaves the selection alone: "a^b|c" stays as
// it is. The lone byte C3 begins a sequence that never ends, and so becomes one U+FFFD.
TEST(EditModelTest, InsertTextReplacesTheSelection) {
  struct Case {
    const char* before;
    // A std::string, not a char pointer, so that a row can carry a NUL byte with an explicit
    // length of 1.
    std::string text;
    const char* after;
  } cases[] = {
      {"ab|c", "X", "abX|c"}, {"a^bc|d", "XY", "aXY|d"}, {"a|bc^d", "😀", "a😀|d"},
      {"a^b|c", "", "a^b|c"}, {"|", "\xC3", "\uFFFD|"},  {"|", std::string("\0", 1), "\uFFFD|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    EditModel m = Parse(c.before);
    const EditModel before = m;
    EditResult r = m.InsertText(c.text);
    EXPECT_EQ(Show(m), c.after);
    ExpectFlags(r, before, m);
  }
}

TEST(EditModelTest, SetTextSanitisesAndPutsTheCaretAtTheEnd) {
  EditModel m;
  // The literal is split because a hex escape takes in every hex digit after it: written in one
  // piece, the 'b' would become part of \x82. E2 82 is the beginning of a three-byte sequence
  // whose last byte is missing.
  EditResult r = m.SetText("a\xE2\x82"
                           "b😀");
  EXPECT_TRUE(r.TextChanged);
  // Each byte of the broken sequence becomes one U+FFFD.
  EXPECT_EQ(m.Text(), "a\uFFFD\uFFFDb😀");
  // Counted in characters: a, two U+FFFD, b and the emoji make 5, where the UTF-8 text has 12
  // bytes.
  EXPECT_EQ(m.Length(), 5u);
  EXPECT_EQ(m.CaretPos(), 5u);
  EXPECT_EQ(m.SelLength(), 0u);
  // Setting the text the model already holds reports no change, which also shows that a cleaned
  // text passes through the cleaning unaltered.
  EXPECT_FALSE(m.SetText(m.Text()).TextChanged);
}

TEST(EditModelTest, SetCaretClampsAndExtends) {
  EditModel m = Parse("ab|cd");
  // A position past the end is brought back to the length, 4, and with false the anchor moves
  // along, so nothing is selected.
  m.SetCaret(100, false);
  EXPECT_EQ(Show(m), "abcd|");
  // With true the anchor stays at 4 while the caret goes to 1. The selection therefore starts at 1
  // and is 3 long, although it was made from right to left.
  m.SetCaret(1, true);
  EXPECT_EQ(Show(m), "a|bcd^");
  EXPECT_EQ(m.SelStart(), 1u);
  EXPECT_EQ(m.SelLength(), 3u);
  EXPECT_EQ(m.SelectedText(), "bcd");
  m.SetCaret(2, false);
  EXPECT_EQ(Show(m), "ab|cd");
  // The anchor goes to the start and the caret to the end, so a later Shift+arrow changes the
  // right end.
  m.SelectAll();
  EXPECT_EQ(Show(m), "^abcd|");
}

// The run is that of the character at the position, and spaces after a word are not part of it,
// unlike in the word moves. Position 3 in "foo bar" is the space, so the space alone is selected.
// At or past the end, as with 7 and 99, the last run is taken; an empty text has none.
TEST(EditModelTest, SelectWordAtTakesTheRunOfOneClass) {
  struct Case {
    const char* text;
    size_t pos;
    const char* after;
  } cases[] = {
      {"foo bar", 5, "foo ^bar|"},     {"foo bar", 4, "foo ^bar|"},
      {"foo bar", 0, "^foo| bar"},     {"foo bar", 3, "foo^ |bar"},
      {"foo bar", 7, "foo ^bar|"},     {"foo bar", 99, "foo ^bar|"},
      {"foo,, bar", 3, "foo^,,| bar"}, {"a_1b c", 2, "^a_1b| c"},
      {"x 😀😀 y", 3, "x ^😀😀| y"},       {"", 0, "|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.pos));
    EditModel m;
    m.SetText(c.text);
    m.SelectWordAt(c.pos);
    EXPECT_EQ(Show(m), c.after);
  }
}

// Only the character right after the caret decides. If it belongs to a word, the whole word is
// taken, also the part before the caret: "foo b|ar" selects from 4 to 7. An earlier selection has
// no influence. This differs from SelectWordAt, which also selects runs of spaces or punctuation
// and takes the last run at the end of the text.
TEST(EditModelTest, DoubleTapSelectsTheWordAfterTheCaretOrClears) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"foo |bar baz", "foo ^bar| baz"},
      {"foo b|ar", "foo ^bar|"},
      {"foo ^ba|r", "foo ^bar|"},
      {"x |日本語 y", "x ^日本語| y"},
      {"x |𝐀𝐁 y", "x ^𝐀𝐁| y"},
      // Space, punctuation or symbol after the caret: the selection is cleared, caret stays.
      {"foo| bar", "foo| bar"},
      {"^ab|  cd", "ab|  cd"},
      {"foo|, bar", "foo|, bar"},
      {"a|€b", "a|€b"},
      {"|😀 x", "|😀 x"},
      {"a|\u3000b", "a|\u3000b"},
      // Nothing after the caret: cleared as well.
      {"^foo|", "foo|"},
      {"|", "|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    EditModel m = Parse(c.before);
    m.SelectWordForDoubleTap();
    EXPECT_EQ(Show(m), c.after);
  }
}

// A password field hides where its words and spaces lie: every word rule takes the whole text,
// as the same keys in a normal field (the second column) show they would not.
TEST(EditModelTest, APasswordFieldIsOneWord) {
  struct Case {
    const char* before;
    Key key;
    uint32_t shift;
    const char* password;
    const char* normal;
  } cases[] = {
      {"ab cd| ef", Key::Left, ssCtrl, "|ab cd ef", "ab |cd ef"},
      {"ab |cd ef", Key::Right, ssCtrl, "ab cd ef|", "ab cd |ef"},
      {"ab |cd ef", Key::Right, ssCtrl | ssShift, "ab ^cd ef|", "ab ^cd |ef"},
      {"ab cd |ef", Key::Backspace, ssCtrl, "|ef", "ab |ef"},
      {"ab| cd ef", Key::Delete, ssCtrl, "ab|", "ab|cd ef"},
  };
  for (const Case& c : cases) {
    // Running each row in both modes shows that the password flag alone makes the difference.
    for (bool password : {true, false}) {
      SCOPED_TRACE(std::string(c.before) + (password ? " (password)" : " (normal)"));
      EditModel m = Parse(c.before);
      // The flag is set after Parse and must leave text, caret and selection as they were, since
      // the expected states start from them.
      m.SetPassword(password);
      FakeClipboard clip;
      m.KeyDown(c.key, c.shift, clip);
      EXPECT_EQ(Show(m), password ? c.password : c.normal);
    }
  }
  EditModel m;
  m.SetText("ab cd");
  m.SetPassword(true);
  // Position 4 lies in "cd", yet the selection begins at 0: the space no longer separates
  // anything.
  m.SelectWordAt(4);
  EXPECT_EQ(Show(m), "^ab cd|");
  // The assignment replaces the whole model, settings included, so the password flag has to be set
  // again.
  m = Parse(" a|b c");
  m.SetPassword(true);
  m.SelectWordForDoubleTap();
  EXPECT_EQ(Show(m), "^ ab c|");
}

// The three classes are what the word rules above are built on. Several rows sit on either side of
// a border, such as 0xAA and 0xAB. A combining accent (0x0301) and the zero width joiner (0x200D)
// count as Word, so neither splits the word it stands in.
TEST(EditModelTest, ClassifiesCharacters) {
  struct Case {
    char32_t c;
    CharClass cls;
  } cases[] = {
      {U'a', CharClass::Word},     {U'Z', CharClass::Word},    {U'_', CharClass::Word},
      {U'5', CharClass::Word},     {U' ', CharClass::Space},   {U'\t', CharClass::Space},
      {U',', CharClass::Other},    {U'$', CharClass::Other},   {0, CharClass::Other},
      {0x7F, CharClass::Other},    {0x85, CharClass::Space},   {0xA0, CharClass::Space},
      {0xAA, CharClass::Word},     {0xAB, CharClass::Other},   {0xB5, CharClass::Word},
      {0xD7, CharClass::Other},    {0xE9, CharClass::Word},    {0x0301, CharClass::Word},
      {0x0416, CharClass::Word},   {0x05D0, CharClass::Word},  {0x0627, CharClass::Word},
      {0x061F, CharClass::Other},  {0x0966, CharClass::Word},  {0x2003, CharClass::Space},
      {0x200D, CharClass::Word},   {0x2014, CharClass::Other}, {0x2028, CharClass::Space},
      {0x20AC, CharClass::Other},  {0x2192, CharClass::Other}, {0x3000, CharClass::Space},
      {0x3001, CharClass::Other},  {0x3005, CharClass::Word},  {0x4E2D, CharClass::Word},
      {0xAC00, CharClass::Word},   {0xE000, CharClass::Other}, {0xFF01, CharClass::Other},
      {0xFF21, CharClass::Word},   {0xFFFD, CharClass::Other}, {0x1D400, CharClass::Word},
      {0x1F600, CharClass::Other}, {0x20000, CharClass::Word}, {0x10FFFF, CharClass::Other},
  };
  for (const Case& c : cases) {
    // As an integer the code point appears in the trace as a number, which also works for control
    // characters.
    SCOPED_TRACE(static_cast<uint32_t>(c.c));
    EXPECT_EQ(ClassifyChar(c.c), c.cls);
  }
}

// Cut, Copy and Delete need a selection, and Paste needs a clipboard that has text. Select All
// needs some text that is not yet selected in full, and the direction of a full selection does not
// matter: "^abc|" and "|abc^" both disable it.
TEST(EditModelTest, ContextMenuEnablement) {
  struct Case {
    const char* state;
    const char* clip; // the clipboard text, nullptr: none
    bool cut, copy, paste, del, selectAll;
  } cases[] = {
      {"|", nullptr, false, false, false, false, false},
      {"|", "x", false, false, true, false, false},
      // An empty text is no text: Paste is disabled, as Ctrl+V pastes nothing.
      {"a^b|c", "", true, true, false, true, true},
      {"ab|c", nullptr, false, false, false, false, true},
      {"a^b|c", "x", true, true, true, true, true},
      {"^abc|", nullptr, true, true, false, true, false},
      {"|abc^", nullptr, true, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + (c.clip ? " clip \"" + std::string(c.clip) + "\"" : ""));
    EditModel m = Parse(c.state);
    FakeClipboard clip;
    if (c.clip) clip.Text = c.clip;
    EditMenu menu = m.ContextMenu(clip);
    // Both arrays are indexed by the position in the menu, so a new menu entry needs a place in
    // each of them. The separator is an entry too, and is never enabled.
    const char* captions[] = {"Cut", "Copy", "Paste", "Delete", "-", "Select All"};
    bool enabled[] = {c.cut, c.copy, c.paste, c.del, false, c.selectAll};
    for (size_t i = 0; i < menu.size(); ++i) {
      // The value of the enum is the position in the menu; reordering one without the other breaks
      // this.
      EXPECT_EQ(static_cast<size_t>(menu[i].Item), i);
      EXPECT_STREQ(menu[i].Caption, captions[i]);
      EXPECT_EQ(menu[i].Enabled, enabled[i]) << captions[i];
    }
  }
}

// One model and one clipboard go through the whole sequence, so each step starts from what the
// step before it left.
TEST(EditModelTest, ContextMenuActions) {
  FakeClipboard clip;
  clip.Text = "old";
  EditModel m = Parse("a^bc|d");
  m.ExecuteMenuItem(EditMenuItem::Delete, clip);
  EXPECT_EQ(Show(m), "a|d");
  EXPECT_EQ(clip.Text, "old");
  EXPECT_EQ(clip.Writes, 0);

  // After Delete the caret stands between "a" and "d", so "old" is pasted there and the caret ends
  // behind it.
  m.ExecuteMenuItem(EditMenuItem::Paste, clip);
  EXPECT_EQ(Show(m), "aold|d");
  m.ExecuteMenuItem(EditMenuItem::SelectAll, clip);
  EXPECT_EQ(Show(m), "^aoldd|");
  m.ExecuteMenuItem(EditMenuItem::Copy, clip);
  EXPECT_EQ(clip.Text, "aoldd");
  EXPECT_EQ(Show(m), "^aoldd|");
  m.ExecuteMenuItem(EditMenuItem::Separator, clip);
  EXPECT_EQ(Show(m), "^aoldd|");
  // Copy has already put "aoldd" on the clipboard, so the text cannot show that Cut wrote it
  // again. The count of 2 below does.
  m.ExecuteMenuItem(EditMenuItem::Cut, clip);
  EXPECT_EQ(Show(m), "|");
  EXPECT_EQ(clip.Text, "aoldd");
  EXPECT_EQ(clip.Writes, 2);
}

TEST(EditModelTest, LargePasteStopsAtTheFirstCrLf) {
  // 8 MB of text (with characters of every UTF-8 length and a bad byte) before the line break.
  const std::string unit = "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\n"; // 14 bytes, 7 chars
  const size_t units = 600000;
  std::string big;
  // The 64 extra bytes leave room for the line break and the second line, so the big buffer is not
  // reallocated while it is filled.
  big.reserve(unit.size() * units + 64);
  for (size_t i = 0; i < units; ++i)
    big += unit;
  // Each unit ends in a lone LF, so the data ends in LF CR LF: the first LF belongs to the pasted
  // part, and the paste stops at the CR.
  big += "\r\nsecond line";
  FakeClipboard clip;
  clip.Text = std::move(big);

  EditModel m = Parse("x^y|z");
  EditResult r = m.KeyDown(Key::V, ssCtrl, clip);
  EXPECT_TRUE(r.TextChanged);
  // The "y" is replaced, so "x" and "z" remain around the 7 characters of each unit; the caret
  // stands before the "z", one less than the length. An ASSERT is used because the substr calls
  // below count on a text of this length.
  ASSERT_EQ(m.Length(), 7 * units + 2);
  EXPECT_EQ(m.CaretPos(), 7 * units + 1);
  // A reference, as a copy would duplicate more than four million characters.
  const EditText& t = m.Text32();
  EXPECT_EQ(t.substr(0, 8), U"xab\u00E9\u20AC\U0001F600\uFFFD\n");
  EXPECT_EQ(t.substr(t.size() - 3), U"\uFFFD\nz");
}

TEST(EditModelTest, HugeInvalidClipboardLeavesValidText) {
  // Pseudo-random bytes, NULs and broken sequences included.
  std::string junk(1 << 20, '\0');
  // A fixed seed gives the same bytes in every run, so a failure can be repeated.
  uint32_t x = 12345;
  for (char& ch : junk) {
    // The unsigned product wraps around at 32 bits, which is well defined. The top byte is used
    // because the low bits of such a generator repeat after short periods.
    x = x * 1664525u + 1013904223u;
    ch = static_cast<char>(x >> 24);
  }
  FakeClipboard clip;
  clip.Text = junk;
  EditModel m;
  m.Paste(clip);
  EXPECT_EQ(m.Text32().find(U'\0'), std::u32string::npos);
  EXPECT_TRUE(IsValidUtf8(m.Text()));
  EXPECT_EQ(m.CaretPos(), m.Length());
  // Without this the checks above could pass on a text that is empty.
  EXPECT_GT(m.Length(), 0u);
  // A character comes from at least one byte, so there cannot be more characters than bytes taken.
  // The bound is the pasted portion and not the whole junk, as the junk may contain a CR LF by
  // chance.
  EXPECT_LE(m.Length(), PastePortion(junk).size());
}

TEST(EditModelTest, AMillionKeystrokesKeepMemoryFlat) {
  EditModel m;
  m.SetText("seed");
  FakeClipboard clip;
  size_t capacity = 0;
  // Each round ends where it began: "seedx|" after the insertion, "seed|x^" after Shift+Left and
  // "seed|" after Backspace.
  for (int i = 0; i < 1000000; ++i) {
    m.InsertText("x");
    m.KeyDown(Key::Left, ssShift, clip);
    m.KeyDown(Key::Backspace, 0, clip);
    // Sampled after the first thousand rounds, when the buffer has had time to reach its working
    // size; any growth after that would show in the last comparison.
    if (i == 1000) capacity = m.Text32().CapacityBytes();
  }
  EXPECT_EQ(m.Text(), "seed");
  EXPECT_EQ(m.Text32().CapacityBytes(), capacity);
}

TEST(EditModelTest, WordsAreSoughtNearThePositionInALongText) {
  // A text of a million characters: the breaker is only ever asked about a stretch around the
  // position, and the word moves find the same boundaries as in a short text.
  EditModel m;
  // Each repetition is 10 characters long, so words start at multiples of 10. The text is plain
  // ASCII, which makes its byte count usable as a caret position.
  std::string text;
  for (int i = 0; i < 100000; ++i)
    text += "word12345 ";
  m.SetText(text);
  size_t largest = 0;
  // The lambda notes the longest stretch it was given and leaves the breaking to
  // ClassRunBoundaries. It refers to a local variable, so that variable has to live as long as the
  // model uses the breaker.
  m.SetWordBreaker([&largest](const std::u32string& t) {
    largest = std::max(largest, t.size());
    return platform::ClassRunBoundaries(t);
  });
  FakeClipboard clip;
  m.KeyDown(Key::Left, ssCtrl, clip);
  // SetText left the caret at the end, behind a space; one step back passes that space and the
  // nine characters of the word.
  EXPECT_EQ(m.CaretPos(), text.size() - 10);
  // 500003 is inside the word that starts at 500000, so the next word starts at 500010.
  m.SetCaret(500003, false);
  m.KeyDown(Key::Right, ssCtrl, clip);
  EXPECT_EQ(m.CaretPos(), 500010u);
  m.SelectWordAt(250004);
  EXPECT_EQ(m.SelectedText(), "word12345");
  // The bound is a reach on either side of the position plus one character, however long the text
  // is.
  EXPECT_LE(largest, 2 * kWordReach + 1);
  // A word longer than the reach is cut where the stretch ends: a reach before the character
  // before the caret.
  m.SetText(std::string(3 * kWordReach, 'a'));
  m.KeyDown(Key::Left, ssCtrl, clip);
  // The caret was at 3 * kWordReach and the character before it at one less; a reach before that
  // character is 2 * kWordReach - 1.
  EXPECT_EQ(m.CaretPos(), 2 * kWordReach - 1);
}

// The text goes from "hello world!" to "bye world!", then to "by world!" and at last to "x". An
// edit holds the place, the text taken out and the text put in, so a replacement is one edit and
// not a deletion followed by an insertion.
TEST(EditModelTest, RecordedEditsSayWhatWasRemovedAndInserted) {
  EditModel m;
  m.SetText("hello world");
  FakeClipboard clip;
  m.InsertText("!"); // not recorded: recording is off
  m.RecordEdits(true);
  // Moving the selection changes no text and adds no edit, as the count of 3 below shows.
  m.SetSelection(0, 5);
  m.InsertText("bye");
  m.KeyDown(Key::Backspace, 0, clip);
  m.SetText("x");
  std::vector<TextEdit> edits = m.TakeEdits();
  ASSERT_EQ(edits.size(), 3u);
  EXPECT_EQ(edits[0].Start, 0u);
  EXPECT_EQ(edits[0].Removed, U"hello");
  EXPECT_EQ(edits[0].Inserted, U"bye");
  EXPECT_EQ(edits[1].Start, 2u);
  EXPECT_EQ(edits[1].Removed, U"e");
  EXPECT_EQ(edits[1].Inserted, U"");
  // SetText is recorded as one edit that removes the entire old text, not as the smallest
  // difference.
  EXPECT_EQ(edits[2].Removed, U"by world!");
  EXPECT_EQ(edits[2].Inserted, U"x");
  // TakeEdits hands the list over and empties it, so an edit is reported once.
  EXPECT_TRUE(m.TakeEdits().empty());
  m.RecordEdits(false);
  m.InsertText("y");
  EXPECT_TRUE(m.TakeEdits().empty());
}

} // namespace
