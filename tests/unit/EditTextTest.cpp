// The edit field's compact text: the width it stores code points at, widening in place as wider
// ones arrive, edits at the edges and in the middle, UTF-8 decoded as the rest of the model
// decodes it; and a large paste that fits in an address space of three times its size.
#include "ui/EditText.h"
#include "ui/EditModel.h"

#include "rtl/Utf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "AddressLimit.h"

using namespace tvx;

namespace {

// One edit applied to a text that starts as `Start`: Insert (pos, s), InsertUtf8 (pos, utf8),
// Erase (pos, to), Replace (pos, to, s), Set (pos, s[0]) or Erase (pos, to) and Narrow.
enum class Op { Insert, InsertUtf8, Erase, Replace, Set, EraseAndNarrow };
struct EditCase {
  const char* Name;
  std::u32string Start;
  Op Do;
  size_t Pos, To;
  std::u32string Code;
  std::string Utf8;
  std::u32string Want;
  unsigned WantWidth;
};

std::vector<EditCase> EditCases() {
  using O = Op;
  return {
      {"ascii stays a byte wide", U"abc", O::Insert, 3, 0, U"d", "", U"abcd", 1},
      {"latin-1 stays a byte wide", U"abc", O::Insert, 0, 0, U"\u00E9\u00FF", "",
       U"\u00E9\u00FFabc", 1},
      {"BMP widens to two at the front", U"abc", O::Insert, 0, 0, U"\u20AC", "", U"\u20ACabc", 2},
      {"BMP widens to two in the middle", U"abc", O::Insert, 1, 0, U"\u0100", "", U"a\u0100bc", 2},
      {"astral widens to four at the end", U"a\u20ACb", O::Insert, 3, 0, U"\U0001F600", "",
       U"a\u20ACb\U0001F600", 4},
      {"one byte-wide text widens straight to four", U"xyz", O::Insert, 2, 0, U"\U0010FFFF", "",
       U"xy\U0010FFFFz", 4},
      {"insert past the end appends", U"ab", O::Insert, 99, 0, U"c", "", U"abc", 1},
      {"insert into an empty text", U"", O::Insert, 0, 0, U"\u4E2D", "", U"\u4E2D", 2},
      {"utf-8 in the middle", U"ab", O::InsertUtf8, 1, 0, U"", "\xC3\xA9\xE2\x82\xAC",
       U"a\u00E9\u20ACb", 2},
      {"utf-8 astral at the front", U"ab", O::InsertUtf8, 0, 0, U"", "\xF0\x9F\x98\x80",
       U"\U0001F600ab", 4},
      {"erase the front", U"abcd", O::Erase, 0, 2, U"", "", U"cd", 1},
      {"erase the end", U"abcd", O::Erase, 2, 4, U"", "", U"ab", 1},
      {"erase past the end is clamped", U"abcd", O::Erase, 3, 99, U"", "", U"abc", 1},
      {"erase all narrows again", U"a\U0001F600", O::Erase, 0, 2, U"", "", U"", 1},
      {"erase keeps the width of the rest", U"a\U0001F600b", O::Erase, 1, 2, U"", "", U"ab", 4},
      {"replace by a shorter, wider text", U"abcd", O::Replace, 1, 3, U"\u20AC", "", U"a\u20ACd",
       2},
      {"replace by a longer text", U"abcd", O::Replace, 1, 2, U"xyz", "", U"axyzcd", 1},
      {"replace by a longer, wider text", U"abcd", O::Replace, 0, 1, U"\U0001F600\u00E9", "",
       U"\U0001F600\u00E9bcd", 4},
      {"replace the whole text by nothing", U"abcd", O::Replace, 0, 4, U"", "", U"", 1},
      {"set widens", U"abc", O::Set, 1, 0, U"\u0178", "", U"a\u0178c", 2},
      {"narrowed to one byte", U"a\U0001F600b\u00E9", O::EraseAndNarrow, 1, 2, U"", "", U"ab\u00E9",
       1},
      {"narrowed to two bytes", U"\U0001F600\u20ACb", O::EraseAndNarrow, 0, 1, U"", "", U"\u20ACb",
       2},
      {"narrowing keeps what needs four", U"\U0001F600ab", O::EraseAndNarrow, 1, 2, U"", "",
       U"\U0001F600b", 4},
  };
}

TEST(EditTextTest, EditsKeepEveryCodePointAndTheNarrowestWidth) {
  for (const EditCase& c : EditCases()) {
    SCOPED_TRACE(c.Name);
    EditText t(c.Start);
    switch (c.Do) {
    case Op::Insert:
      t.Insert(c.Pos, c.Code);
      break;
    case Op::InsertUtf8:
      t.InsertUtf8(c.Pos, c.Utf8);
      break;
    case Op::Erase:
      t.Erase(c.Pos, c.To);
      break;
    case Op::Replace:
      t.Replace(c.Pos, c.To, c.Code);
      break;
    case Op::Set:
      t.Set(c.Pos, c.Code[0]);
      break;
    case Op::EraseAndNarrow:
      t.Erase(c.Pos, c.To);
      t.Narrow();
      EXPECT_EQ(t.CapacityBytes(), t.size() * t.Width());
      break;
    }
    EXPECT_EQ(t.ToU32(), c.Want);
    EXPECT_TRUE(t == c.Want);
    EXPECT_EQ(t.size(), c.Want.size());
    EXPECT_EQ(t.Width(), c.WantWidth);
    EXPECT_EQ(t.Utf8(), Utf32ToUtf8(c.Want));
    for (size_t i = 0; i < c.Want.size(); ++i)
      EXPECT_EQ(t[i], c.Want[i]) << "at " << i;
  }
}

TEST(EditTextTest, Utf8IsDecodedAsTheModelDecodesIt) {
  // Invalid, cut, overlong and surrogate sequences, and NUL: U+FFFD for each bad byte, as
  // EditTextFromUtf8 gives them.
  const std::string inputs[] = {
      "plain",
      std::string("a\0b", 3),
      "\xC3",             // cut two-byte sequence
      "x\xE2\x82",        // cut three-byte sequence
      "\xC0\xAF",         // overlong
      "\xED\xA0\x80",     // a surrogate
      "\xF4\x90\x80\x80", // past U+10FFFF
      "\xFF\xFE",
      "\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9",
  };
  for (const std::string& in : inputs) {
    SCOPED_TRACE(testing::PrintToString(in));
    EditText t = EditText::FromUtf8(in);
    const std::u32string want = EditTextFromUtf8(in);
    EXPECT_EQ(t.ToU32(), want);
    EXPECT_EQ(t.size(), want.size());
    EXPECT_EQ(t.find(U'\0'), EditText::npos);
  }
}

TEST(EditTextTest, StretchesComeOutClampedAndCompared) {
  EditText t(U"ab\u20ACcd\U0001F600");
  EXPECT_EQ(t.substr(2, 3), U"\u20ACcd");
  EXPECT_EQ(t.substr(4), U"d\U0001F600");
  EXPECT_EQ(t.substr(9, 2), U"");
  EXPECT_EQ(t.Utf8(1, 2), "b\xE2\x82\xAC");
  EXPECT_EQ(t.Slice(3, 2).ToU32(), U"cd");
  EXPECT_EQ(t.find(U'c'), 3u);
  EXPECT_EQ(t.find(U'c', 4), EditText::npos);
  // Equal code points compare equal whatever width each text stores them at.
  EditText narrow(U"cd");
  EXPECT_EQ(narrow.Width(), 1u);
  EXPECT_TRUE(t.RangeEquals(3, narrow, 0, 2));
  EXPECT_TRUE(t.Slice(3, 2) == narrow);
  EXPECT_FALSE(t.RangeEquals(2, narrow, 0, 2));
  EditText copy = t;
  EXPECT_TRUE(copy == t);
  copy.Set(0, U'z');
  EXPECT_FALSE(copy == t);
}

TEST(EditTextTest, RandomEditsAgreeWithAPlainCodePointString) {
  // Mixed widths, so that the text widens (and, replaced whole, narrows) along the way.
  const char32_t pool[] = {U'a', U'z', 0xE9, 0xFF, 0x100, 0x20AC, 0xFFFD, 0x1F600, 0x10FFFF};
  uint32_t x = 2027;
  auto next = [&x](uint32_t bound) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % bound;
  };
  EditText t;
  std::u32string want;
  for (int step = 0; step < 3000; ++step) {
    const size_t pos = next(static_cast<uint32_t>(want.size() + 1));
    const size_t to = pos + next(static_cast<uint32_t>(want.size() - pos + 1));
    std::u32string s(next(6), U'a');
    for (char32_t& c : s)
      c = pool[next(std::size(pool))];
    switch (next(5)) {
    case 0:
      t.Insert(pos, s);
      want.insert(pos, s);
      break;
    case 1:
      t.InsertUtf8(pos, Utf32ToUtf8(s));
      want.insert(pos, s);
      break;
    case 2:
      t.Erase(pos, to);
      want.erase(pos, to - pos);
      break;
    case 3:
      t.Replace(pos, to, s);
      want.replace(pos, to - pos, s);
      break;
    default:
      if (pos < want.size() && !s.empty()) {
        t.Set(pos, s[0]);
        want[pos] = s[0];
      } else {
        t.Narrow();
      }
    }
    ASSERT_EQ(t.ToU32(), want) << "after step " << step;
  }
}

TEST(EditTextTest, ALargeTextIsStoredAtItsWidthAndGivesBackItsBuffer) {
  const size_t n = 1 << 20;
  EditText t = EditText::FromUtf8(std::string(n, 'a'));
  EXPECT_EQ(t.size(), n);
  EXPECT_LE(t.CapacityBytes(), n + n / 2);
  t.Erase(10, n);
  EXPECT_EQ(t.ToU32(), std::u32string(10, U'a'));
  EXPECT_LT(t.CapacityBytes(), size_t{64 * 1024});
}

TEST(EditModelTest, TheStoredWidthFollowsTheText) {
  // U+00FF's capital is U+0178: the byte-wide text becomes two bytes wide as it goes in.
  EditModel m;
  m.SetText("abc");
  m.SetCharCase(TEditCharCase::ecUpperCase);
  EditResult r = m.PasteText("\xC3\xBFx");
  EXPECT_TRUE(r.TextChanged);
  EXPECT_EQ(m.Text(), "abc\xC5\xB8X");
  EXPECT_EQ(m.Text32().Width(), 2u);
  EXPECT_EQ(m.CaretPos(), 5u);
  // A paste over the whole text stores the new text at its own width.
  m.SetCharCase(TEditCharCase::ecNormal);
  m.SelectAll();
  m.PasteText("plain");
  EXPECT_EQ(m.Text(), "plain");
  EXPECT_EQ(m.Text32().Width(), 1u);
}

#ifdef TVX_TEST_RLIMIT
// A paste of `text` into an empty field in a child process whose address space has room for
// twice the text beside what it already holds (the clipboard's text among it): the model
// decodes it once, into its place, at the narrowest width.
void PasteUnderLimit(const std::string& text, size_t wantLength, char32_t wantLast) {
  tvx_test::ExpectWithinAddressRoom(2 * text.size() + (size_t(32) << 20), [&] {
    EditModel m;
    m.SetText("x");
    m.SetCaret(0, false);
    m.PasteText(text);
    return m.Length() == wantLength + 1 && m.CaretPos() == wantLength &&
           m.Text32()[wantLength - 1] == wantLast && m.Text32()[wantLength] == U'x';
  });
}
#endif

TEST(EditModelTest, A64MbPasteFitsInThreeTimesItsSize) {
#ifdef TVX_TEST_RLIMIT
  const size_t mb = 64u << 20;
  {
    // Latin text with line feeds: a byte a character.
    std::string text(mb, 'q');
    for (size_t i = 80; i < mb; i += 81)
      text[i] = '\n';
    text.back() = 'z';
    PasteUnderLimit(text, mb, U'z');
  }
  {
    // Three bytes of UTF-8 a character, stored at two.
    std::string text;
    text.reserve(mb);
    while (text.size() + 3 <= mb)
      text += "\xE4\xB8\xAD";
    PasteUnderLimit(text, text.size() / 3, U'\u4E2D');
  }
#else
  GTEST_SKIP() << "no address-space limit here";
#endif
}

} // namespace
