// The platform's keys: the letter, digit and function-key runs by their number, and the keys'
// names.
#include "platform/Keys.h"

#include <gtest/gtest.h>

namespace tvx::platform {
namespace {

TEST(KeysTest, LettersDigitsAndFunctionKeysByTheirNumber) {
  // LetterKey ignores case, since 'a' and 'A' give the same key. The checks take both ends of the
  // run and one letter from its middle, which would show a gap or a shift inside it.
  EXPECT_EQ(LetterKey(U'a'), Key::A);
  EXPECT_EQ(LetterKey(U'A'), Key::A);
  EXPECT_EQ(LetterKey(U'q'), Key::Q);
  EXPECT_EQ(LetterKey(U'Z'), Key::Z);
  EXPECT_EQ(DigitKey(0), Key::D0);
  EXPECT_EQ(DigitKey(9), Key::D9);
  EXPECT_EQ(FunctionKey(1), Key::F1);
  EXPECT_EQ(FunctionKey(10), Key::F10);
  EXPECT_EQ(FunctionKey(12), Key::F12);
  // Just outside each run, and far outside: no key.
  for (char32_t c : {U'@', U'[', U'`', U'{', U'0', U'\u00e4', U'\u0444', char32_t(0x110000)})
    EXPECT_EQ(LetterKey(c), Key::Unknown) << static_cast<uint32_t>(c);
  // Digits count from 0 and function keys from 1, so the nearest numbers outside are -1 and 10
  // here, but 0 and 13 for the function keys below.
  for (int n : {-1, 10, 1 << 30})
    EXPECT_EQ(DigitKey(n), Key::Unknown) << n;
  for (int n : {0, 13, -(1 << 30)})
    EXPECT_EQ(FunctionKey(n), Key::Unknown) << n;
}

TEST(KeysTest, OnlyTheLettersAreLetterKeys) {
  EXPECT_TRUE(IsLetterKey(Key::A));
  EXPECT_TRUE(IsLetterKey(Key::Z));
  // Key::Unknown is among the refused keys, so IsLetterKey also tells a failed LetterKey lookup
  // from a successful one.
  for (Key k : {Key::Unknown, Key::D0, Key::D9, Key::F1, Key::Apps, Key::Space})
    EXPECT_FALSE(IsLetterKey(k)) << KeyName(k);
}

TEST(KeysTest, KeysAreNamedAsTheirEnumerators) {
  const struct {
    Key key;
    const char* name;
  } cases[] = {{Key::Unknown, "Unknown"},
               {Key::Backspace, "Backspace"},
               {Key::Tab, "Tab"},
               {Key::PageDown, "PageDown"},
               {Key::Apps, "Apps"},
               {Key::D0, "D0"},
               {Key::D9, "D9"},
               {Key::A, "A"},
               {Key::Z, "Z"},
               {Key::F1, "F1"},
               {Key::F12, "F12"}};
  // The expected names are the enumerators' own spelling, so renaming an enumerator means changing
  // its name here too.
  for (const auto& c : cases)
    EXPECT_EQ(KeyName(c.key), c.name);
}

} // namespace
} // namespace tvx::platform
