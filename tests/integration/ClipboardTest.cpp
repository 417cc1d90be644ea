// The clipboard as a request and its answer: owners that are slow, never answer, send their
// text in pieces or die part way, and what the field does meanwhile and after.
#include "AppFixture.h"
#include "platform/ClipboardTransfer.h"

namespace tvx::testing {

using platform::ClipboardKind;
using platform::Key;
using platform::MouseButton;
using platform::ssCtrl;
using platform::ssShift;
using platform::headless::ScriptedClipboardOwner;

// An owner of the clipboard with the given text and ways.
ScriptedClipboardOwner Owner(std::string text, uint64_t delayMs = 0, bool answers = true,
                             size_t pieceBytes = 0, size_t diesAfter = SIZE_MAX) {
  ScriptedClipboardOwner o;
  o.Text = std::move(text);
  o.DelayMs = delayMs;
  o.Answers = answers;
  o.PieceBytes = pieceBytes;
  o.PieceIntervalMs = 20;
  o.DiesAfterPieces = diesAfter;
  return o;
}

class ClipboardTest : public AppFixture {
protected:
  // Runs the loop as the program does (waits included) for `ms` of virtual time.
  void RunFor(uint64_t ms) {
    const uint64_t end = hp->NowMs() + ms;
    while (hp->NowMs() < end) {
      const uint64_t before = hp->NowMs();
      Application->HandleMessage();
      // Nothing to wait for (no timer, no clipboard step): time goes on by itself.
      if (hp->NowMs() == before && hp->QueuedEventCount() == 0) hp->AdvanceClock(10);
    }
    Pump();
  }
  void Focus() {
    hp->PressKey(*window, Key::Tab);
    Pump();
  }
  void Paste() { hp->PressKey(*window, Key::V, ssCtrl); }
  std::string Text() const { return Form1->Edit1->Text(); }
};

TEST_F(ClipboardTest, ThePastedTextAndTheKeysTypedAfterItLandInOrderWhateverTheOwner) {
  const std::string big(300 * 1024, 'g');
  const uint64_t patience = platform::ClipboardTransfers::kPatienceMs;
  const struct {
    const char* name;
    ScriptedClipboardOwner owner;
    std::string pasted; // what lands before the typed "ab"
    uint64_t within;    // virtual time the paste may take
  } cases[] = {
      {"answers at once", Owner("now"), "now", 0},
      {"answers after 1.5 s", Owner("late", 1500), "late", 1600},
      {"never answers", Owner("lost", 0, false), "", patience + 100},
      {"300 kB in pieces", Owner(big, 0, true, 64 * 1024), big, 1000},
      {"dies after two pieces", Owner(big, 0, true, 64 * 1024, 2), "", patience + 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    Focus();
    hp->SetClipboardOwner(ClipboardKind::Clipboard, c.owner);
    Paste();
    hp->TypeText(*window, "a");
    hp->TypeText(*window, "b");
    Pump();
    if (c.within > 0) {
      // The owner has not answered yet: the typed keys wait behind the paste, and the window
      // goes on painting.
      EXPECT_EQ(Text(), "");
      window->InvalidateAll();
      Pump();
      EXPECT_FALSE(window->IsDirty());
    }
    RunFor(c.within + 10);
    EXPECT_EQ(Text(), c.pasted + "ab");
    EXPECT_FALSE(hp->ClipboardRequestsPending());
    // The program never took the clipboard: the owner's text is still the clipboard's.
    EXPECT_EQ(hp->GetClipboardText(), c.owner.Text);
    TearDown();
  }
}

TEST_F(ClipboardTest, KeysBetweenTwoSlowPastesKeepTheirPlace) {
  Start();
  Focus();
  hp->SetClipboardOwner(ClipboardKind::Clipboard, Owner("P", 500));
  Paste();
  hp->TypeText(*window, "x");
  Paste();
  hp->TypeText(*window, "y");
  hp->PressKey(*window, Key::Home);
  hp->TypeText(*window, "<");
  RunFor(1200);
  EXPECT_EQ(Text(), "<PxPy");
}

TEST_F(ClipboardTest, TheMenuOpensAtOnceAndLeavesTheClipboardAsItWas) {
  // A stopped owner: the menu is shown without waiting for it, with Paste disabled.
  Start();
  hp->SetClipboardOwner(ClipboardKind::Clipboard, Owner("kept", 0, false));
  const uint64_t before = hp->NowMs();
  hp->Click(*window, InField(151, 20), MouseButton::Right);
  Pump();
  ASSERT_EQ(hp->PopupMenus().size(), 1u);
  EXPECT_EQ(hp->NowMs(), before);
  const platform::MenuItem& paste = hp->PopupMenus()[0].Items[2];
  EXPECT_EQ(paste.Caption, "Paste");
  EXPECT_TRUE(paste.NeedsClipboardText);
  EXPECT_FALSE(paste.Enabled);
  EXPECT_EQ(hp->GetClipboardText(), "kept");

  // An owner that answers: Paste is enabled, and choosing it pastes its text.
  hp->ClearPopupMenus();
  hp->SetClipboardOwner(ClipboardKind::Clipboard, Owner("menu"));
  hp->PopupMenuAnswer = [](const platform::headless::PopupMenuRecord&) { return 2; };
  hp->Click(*window, InField(151, 20), MouseButton::Right);
  Pump();
  ASSERT_EQ(hp->PopupMenus().size(), 1u);
  EXPECT_TRUE(hp->PopupMenus()[0].Items[2].Enabled);
  RunFor(10);
  EXPECT_EQ(Text(), "menu");
}

TEST_F(ClipboardTest, AMiddlePressOnTheRimPastesTheSelectionAtThePressedPlace) {
  Start();
  Form1->Edit1->SetText("abc");
  hp->SetClipboardOwner(ClipboardKind::Selection, Owner("XY"));
  hp->SetClipboardOwner(ClipboardKind::Clipboard, Owner("clip"));
  // Inside the rectangle the press is the rectangle's: nothing is pasted.
  hp->Click(*window, InField(80, 20), MouseButton::Middle);
  RunFor(10);
  EXPECT_EQ(Text(), "abc");
  // On the rim left of the text: the selection goes in at the start.
  hp->Click(*window, InField(2, 20), MouseButton::Middle);
  RunFor(10);
  EXPECT_EQ(Text(), "XYabc");
  EXPECT_EQ(hp->GetClipboardText(), "clip");
}

TEST_F(ClipboardTest, TheSelectionIsOfferedWhileItIsNotEmpty) {
  Start();
  Focus();
  hp->TypeText(*window, "hello");
  Pump();
  EXPECT_FALSE(hp->SelectionOffer());
  hp->PressKey(*window, Key::Left, ssShift);
  hp->PressKey(*window, Key::Left, ssShift);
  Pump();
  ASSERT_TRUE(hp->SelectionOffer());
  EXPECT_EQ(hp->SelectionOffer()(), "lo");
  // The offer follows the selection as it changes, and goes when it empties.
  hp->PressKey(*window, Key::Left, ssShift);
  Pump();
  EXPECT_EQ(hp->SelectionOffer()(), "llo");
  hp->PressKey(*window, Key::End);
  Pump();
  EXPECT_FALSE(hp->SelectionOffer());
}

TEST_F(ClipboardTest, ACopyIsServedWholeAndAnOversizedOfferIsRefused) {
  Start();
  Focus();
  // A copy makes the program the owner: its own paste is answered from it at once.
  const std::string text(20 << 20, 'c');
  Form1->Edit1->SetText(text);
  Form1->Edit1->SelectAll();
  hp->PressKey(*window, Key::C, ssCtrl);
  Pump();
  EXPECT_EQ(hp->GetClipboardText()->size(), text.size());
  // Announced larger than a paste takes: refused without keeping its pieces.
  platform::ClipboardTransfers t;
  std::vector<platform::Event> answers;
  t.OnAnswer = [&](platform::Event e) { answers.push_back(std::move(e)); };
  uint32_t id = t.Begin(nullptr, ClipboardKind::Clipboard, platform::ClipboardQuery::Text, 0);
  t.BeginPieces(id, platform::ClipboardTransfers::kMaxTextBytes + 1, 0);
  t.Piece(id, "abc", 1);
  t.Piece(id, "", 2);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].available);
  EXPECT_EQ(answers[0].request, id);
}

} // namespace tvx::testing
