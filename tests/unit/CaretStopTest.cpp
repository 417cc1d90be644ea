// The caret-stop table (tests/wordbreak/CaretStopCases.h) through the Pango layout the Linux
// backend uses and through the headless backend's cluster table, and the layouts' carets and
// character boxes where the direction changes and where marks join a letter.
#include "../wordbreak/CaretStopCases.h"
#include "platform/cairo/PangoTextLayout.h"
#include "platform/headless/HeadlessPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tvx::testing {
namespace {

using platform::cairo::PangoTextLayout;

std::unique_ptr<platform::TextLayout> HeadlessLayout() {
  return platform::headless::GetHeadlessPlatform().CreateTextLayout();
}

TEST(CaretStopTest, TheEditFollowsPangosClustersAndVisualOrder) {
  PangoTextLayout layout;
  for (const auto& c : caretcases::kCaretCases)
    EXPECT_EQ(caretcases::RunCaretCase(c, CaretServices::FromLayout(layout)), c.pango) << c.name;
}

TEST(CaretStopTest, TheHeadlessTableGivesPangosAnswers) {
  auto layout = HeadlessLayout();
  for (const auto& c : caretcases::kCaretCases)
    EXPECT_EQ(caretcases::RunCaretCase(c, CaretServices::FromLayout(*layout)), c.pango) << c.name;
  // Stop for stop, Backspace's convention too, over the texts above and a few more.
  PangoTextLayout pango;
  for (const char* text : {"a\r\nb", "a\u200Fb", "\U0001F1E9\U0001F1EA\U0001F1EB",
                           "ab \u05E9\u05B8", "\u0E19\u0E33", "k\u0301\u0302x", ""}) {
    pango.SetText(text);
    layout->SetText(text);
    auto expected = pango.CursorPositions(), got = layout->CursorPositions();
    ASSERT_EQ(got.size(), expected.size()) << text;
    for (size_t i = 1; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Stop, expected[i].Stop) << text << " at " << i;
      if (got[i].Stop && expected[i].Stop) {
        EXPECT_EQ(got[i].BackspaceDeletesCharacter, expected[i].BackspaceDeletesCharacter)
            << text << " at " << i;
      }
    }
  }
}

TEST(CaretStopTest, WithoutServicesEveryCodePointIsAStop) {
  EditModel m;
  m.SetText("xe\u0301y");
  m.SetCaret(1, false);
  EXPECT_EQ(m.NextStop(1), 2u);
  EXPECT_EQ(m.PrevStop(2), 1u);
  EXPECT_EQ(m.NextStop(4), 4u);
  EXPECT_EQ(m.PrevStop(0), 0u);
}

// In a long text the arrows are asked about a stretch around the caret (a layout's on-screen
// moves cost more than linear time): they still move on screen, the line's direction kept.
TEST(CaretStopTest, ArrowsMoveOnScreenInALongText) {
  PangoTextLayout layout;
  EditModel m;
  m.SetCaretServices(CaretServices::FromLayout(layout));
  EmptyClipboard clipboard;
  const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD";
  // As in "ab שלום": from before the word, Right goes to its left end, one letter before its
  // logical end; Left comes back.
  m.SetText(std::string(1200, 'a') + " " + hebrew + " " + std::string(1200, 'b'));
  m.SetCaret(1201, false);
  m.KeyDown(platform::Key::Right, 0, clipboard);
  EXPECT_EQ(m.CaretPos(), 1204u);
  m.KeyDown(platform::Key::Left, 0, clipboard);
  EXPECT_EQ(m.CaretPos(), 1201u);
  // A right-to-left line (it starts in Hebrew) whose stretch around the caret starts in a
  // Latin run: the moves are the whole line's, as Pango gives them for it, where the whole
  // line's move stays within the stretch (a step across a change of direction to the far end
  // of a run longer than that lands elsewhere in the stretch).
  std::string rtl;
  for (int i = 0; i < 3; ++i)
    rtl += hebrew;
  rtl += std::string(1200, 'a') + " ";
  for (int i = 0; i < 25; ++i)
    rtl += hebrew;
  rtl += std::string(1000, 'b');
  m.SetText(rtl);
  PangoTextLayout whole;
  whole.SetText(rtl);
  for (size_t at : {5u, 600u, 1211u, 1212u, 1213u, 1250u, 1312u, 1313u, 1400u}) {
    for (int direction : {-1, 1}) {
      m.SetCaret(at, false);
      m.KeyDown(direction > 0 ? platform::Key::Right : platform::Key::Left, 0, clipboard);
      const size_t expected =
          static_cast<size_t>(whole.MoveVisually(static_cast<int>(at), direction));
      const size_t distance = expected > at ? expected - at : at - expected;
      if (distance < kVisualReach) {
        EXPECT_EQ(m.CaretPos(), expected) << at << " " << direction;
      } else {
        EXPECT_NE(m.CaretPos(), at) << at << " " << direction;
      }
    }
  }
}

// A limit cuts what is inserted at a caret stop: never half a flag, nor a letter without its
// mark.
TEST(CaretStopTest, TheLimitCutsInsertedTextBetweenClusters) {
  PangoTextLayout layout;
  const struct {
    const char* inserted;
    const char* kept;
  } cases[] = {
      {"ab🇩🇪", "ab"},
      {"axé", "ax"},
      {"abcที่", "abc"},
      {"a🇩🇪b", "a🇩🇪"},
  };
  for (const auto& c : cases) {
    EditModel m;
    m.SetCaretServices(CaretServices::FromLayout(layout));
    m.SetMaxLength(3);
    m.InsertText(c.inserted);
    EXPECT_EQ(m.Text(), c.kept) << c.inserted;
  }
}

// The strong caret stands where the next typed character of the line's direction appears:
// after "ab " in "ab שלום" that is the space's right edge, not the Hebrew word's far end.
TEST(CaretStopTest, TheStrongCaretIsWhereTheNextLetterAppears) {
  PangoTextLayout layout;
  layout.SetText("ab \u05E9\u05DC\u05D5\u05DD");
  platform::CaretPlaces at3 = layout.Carets(3);
  PangoTextLayout typed;
  typed.SetText("ab x\u05E9\u05DC\u05D5\u05DD");
  EXPECT_NEAR(at3.Strong, typed.CharacterExtent(3).first, 0.5f);
  EXPECT_GT(at3.Weak, at3.Strong + 10); // the weak one: the Hebrew word's far (right) end
  EXPECT_NEAR(at3.Weak, layout.Width(), 0.5f);
  // Inside a run of one direction both places are one.
  platform::CaretPlaces at1 = layout.Carets(1);
  EXPECT_FLOAT_EQ(at1.Strong, at1.Weak);
}

// One box a character, from the glyphs: none empty for a visible character, none overlapping
// another, also where the direction changes and where marks ride on a consonant.
TEST(CaretStopTest, CharacterBoxesNeitherOverlapNorVanish) {
  for (const char* text :
       {"ab \u05E9\u05DC\u05D5\u05DD cd", "\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48",
        "\u0928\u092E\u0938\u094D\u0924\u0947", "xe\u0301y", "\u0645\u0631\u062D\u0628\u0627 12"}) {
    std::unique_ptr<platform::TextLayout> layouts[] = {std::make_unique<PangoTextLayout>(),
                                                       HeadlessLayout()};
    for (auto& layout : layouts) {
      layout->SetText(text);
      const int n = static_cast<int>(Utf8ToUtf32(text).size());
      std::vector<std::pair<float, float>> boxes;
      for (int i = 0; i < n; ++i) {
        auto box = layout->CharacterExtent(i);
        EXPECT_GT(box.second - box.first, 0.1f) << text << " character " << i;
        boxes.push_back(box);
      }
      std::sort(boxes.begin(), boxes.end());
      for (size_t i = 1; i < boxes.size(); ++i)
        EXPECT_LE(boxes[i - 1].second, boxes[i].first + 0.01f) << text << " box " << i;
      // Together they cover the line.
      EXPECT_NEAR(boxes.front().first, 0, 0.5f) << text;
      EXPECT_NEAR(boxes.back().second, layout->Width(), 0.5f) << text;
    }
  }
}

} // namespace
} // namespace tvx::testing
