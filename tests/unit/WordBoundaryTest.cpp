// The word-boundary table (tests/wordbreak/WordBreakCases.h) with Pango's boundaries, through the
// Pango layout the Linux backends use, and the layout's own guarantees.
#include "../wordbreak/WordBreakCases.h"
#include "platform/cairo/PangoTextLayout.h"

#include <gtest/gtest.h>

namespace tvx::testing {
namespace {

using platform::cairo::PangoTextLayout;

WordBreaker PangoBreaker(PangoTextLayout& layout) {
  return [&layout](const std::u32string& text) {
    layout.SetText(Utf32ToUtf8(text));
    return layout.WordBoundaries();
  };
}

TEST(WordBoundaryTest, TheEditFollowsPangosWordBoundaries) {
  PangoTextLayout layout;
  for (const auto& c : wordcases::kWordCases)
    EXPECT_EQ(wordcases::RunWordCase(c, PangoBreaker(layout)), c.pango) << c.name;
}

TEST(WordBoundaryTest, PangoBoundariesHaveBothEndsAndOneFlagPerIndex) {
  PangoTextLayout layout;
  for (const char* text : {"", "a", "hello world", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xFF x"}) {
    layout.SetText(text);
    std::vector<bool> b = layout.WordBoundaries();
    ASSERT_EQ(b.size(), static_cast<size_t>(layout.Length()) + 1) << text;
    EXPECT_TRUE(b.front()) << text;
    EXPECT_TRUE(b.back()) << text;
  }
}

} // namespace
} // namespace tvx::testing
