// The headless backend: event queue, virtual clock, painting, window geometry and the records
// that stand in for modal boxes and menus.
#include "platform/headless/HeadlessPlatform.h"

#include "rtl/Exceptions.h"
#include "rtl/Resources.h"

#include <gtest/gtest.h>

using namespace tvx;
using namespace tvx::platform;
using namespace tvx::platform::headless;

namespace {

// Drives the in-memory platform the way a program and its user would: input is queued by calls,
// and events are taken with PeekEvent or WaitEvent. Painting happens inside those calls, once no
// queued event is left, and file watch functions run from the wait. Time moves when a wait runs
// out or the clock is advanced, so the results do not depend on the machine's speed. Most tests
// build a platform of their own; the last one works on the global platform and replaces it.
constexpr TAlphaColor Grey = 0xFF808080;

// Takes events until none is left and returns their types in order. Pending paints run on the way,
// so tests also call it just to settle a window before the step they examine.
std::vector<Event::Type> Drain(HeadlessPlatform& p) {
  std::vector<Event::Type> types;
  Event e;
  while (p.PeekEvent(e))
    types.push_back(e.type);
  return types;
}

TEST(HeadlessPlatform, QueueKeepsOrderAndQuitComesAfterWhatIsQueued) {
  HeadlessPlatform p;
  auto w = p.CreateWindow();
  // One call queues two events, KeyDown and KeyUp; Click below likewise queues MouseDown and
  // MouseUp.
  p.PressKey(*w, Key::A, ssShift);
  p.TypeText(*w, "A");
  // The quit request keeps its place in the queue: it follows the text typed before it, and the
  // click made after it is still delivered.
  p.PostQuit();
  p.Click(*w, {5, 6}, MouseButton::Right);

  Event e;
  ASSERT_TRUE(p.PeekEvent(e));
  EXPECT_EQ(e.type, Event::Type::KeyDown);
  EXPECT_EQ(e.key, Key::A);
  EXPECT_EQ(e.shift, ssShift);
  EXPECT_EQ(e.window, w.get());
  EXPECT_EQ(Drain(p),
            (std::vector<Event::Type>{Event::Type::KeyUp, Event::Type::Text, Event::Type::AppQuit,
                                      Event::Type::MouseDown, Event::Type::MouseUp}));
}

TEST(HeadlessPlatform, WaitNeverBlocksAndTheClockJumpsToTheDeadline) {
  HeadlessPlatform p;
  Event e;
  EXPECT_EQ(p.NowMs(), 0u);
  EXPECT_FALSE(p.WaitEvent(e, -1)); // an empty queue answers at once
  EXPECT_FALSE(p.WaitEvent(e, 0));
  EXPECT_EQ(p.NowMs(), 0u);
  // With nothing queued, a limited wait moves the clock by its full timeout, from 0 to 500, and
  // returns at once. The unlimited wait above has no deadline to jump to and leaves the clock
  // alone.
  EXPECT_FALSE(p.WaitEvent(e, 500));
  EXPECT_EQ(p.NowMs(), 500u);
  p.Wake();
  EXPECT_TRUE(p.WaitEvent(e, 300)); // an event is there: no time passes
  EXPECT_EQ(e.type, Event::Type::Wake);
  EXPECT_EQ(p.NowMs(), 500u);
  p.AdvanceClock(25);
  EXPECT_EQ(p.NowMs(), 525u);
}

TEST(HeadlessPlatform, InvalidatedAreasArePaintedOnceWhenTheQueueIsEmpty) {
  HeadlessPlatform p;
  // Set before the window is made, because a new window takes over the display scale.
  p.SetDisplayScale(1.5f);
  auto w = p.CreateWindow();
  // The image and the paint count belong to the headless window, not to the general Window
  // interface.
  auto& hw = static_cast<HeadlessWindow&>(*w);
  std::vector<TRectF> paints;
  w->OnPaint = [&](Canvas& canvas, const TRectF& dirty) {
    paints.push_back(dirty);
    EXPECT_EQ(canvas.Scale(), 1.5f);
    canvas.Clear(0xFFFFFFFF);
    canvas.FillRect({10, 10, 20, 20}, Grey, 1.0f);
  };
  w->SetBounds({690, 390}, {502, 306});
  // The image is in device pixels: 502 x 1.5 = 753 by 306 x 1.5 = 459.
  EXPECT_EQ(hw.ImageWidth(), 753);
  EXPECT_EQ(hw.ImageHeight(), 459);
  Drain(p);
  EXPECT_TRUE(paints.empty()) << "hidden windows are not painted";

  w->Show();
  // Typed after Show on purpose: the window already needs painting, yet the text has to be
  // delivered first.
  p.TypeText(*w, "x");
  Event e;
  ASSERT_TRUE(p.PeekEvent(e));
  EXPECT_EQ(e.type, Event::Type::Activated);
  ASSERT_TRUE(p.PeekEvent(e));
  EXPECT_EQ(e.type, Event::Type::Text) << "input goes before painting";
  ASSERT_TRUE(p.PeekEvent(e));
  EXPECT_EQ(e.type, Event::Type::Paint);
  EXPECT_EQ(e.window, w.get());
  ASSERT_EQ(paints.size(), 1u);
  // The first paint after Show covers the whole client area, in logical units.
  EXPECT_EQ(paints[0], (TRectF{0, 0, 502, 306}));
  EXPECT_EQ(hw.PixelAtLogical({15, 15}), Grey);
  EXPECT_EQ(hw.PixelAt(14, 14), 0xFFFFFFFFu); // logical 9.33
  EXPECT_EQ(hw.PixelAt(15, 15), Grey);        // logical 10
  EXPECT_FALSE(p.PeekEvent(e));

  // Two invalidations make one paint of the area that covers both.
  w->Invalidate({1, 1, 2, 2});
  w->Invalidate({10, 20, 11, 21});
  // The area covering both runs from (1, 1) to (11, 21). Scaled by 1.5 and rounded outwards, right
  // goes from 16.5 to 17 and bottom from 31.5 to 32; the paint handler gets these divided by 1.5
  // again.
  EXPECT_EQ(Drain(p), std::vector<Event::Type>{Event::Type::Paint});
  ASSERT_EQ(paints.size(), 2u);
  EXPECT_NEAR(paints[1].Left, 1 / 1.5, 1e-4); // whole device pixels: 1.5 -> 1
  EXPECT_NEAR(paints[1].Right, 17 / 1.5, 1e-4);
  EXPECT_NEAR(paints[1].Bottom, 32 / 1.5, 1e-4);
  EXPECT_EQ(hw.PaintCount(), 2);
}

TEST(HeadlessPlatform, AFailingPaintIsNotRepeatedByItself) {
  HeadlessPlatform p;
  auto w = p.CreateWindow();
  w->OnPaint = [](Canvas&, const TRectF&) { throw EConvertError("bad paint"); };
  w->Show();
  Event e;
  ASSERT_TRUE(p.PeekEvent(e));
  EXPECT_EQ(e.type, Event::Type::Activated);
  // The handler's exception passes through PeekEvent to the caller with its type intact.
  EXPECT_THROW(p.PeekEvent(e), EConvertError);
  // The area counts as painted although the handler failed. Otherwise each later call would throw
  // again and the event loop could not go on.
  EXPECT_FALSE(p.PeekEvent(e));
}

TEST(HeadlessPlatform, ActivationFollowsShowHideAndMinimise) {
  HeadlessPlatform p;
  auto a = p.CreateWindow();
  auto b = p.CreateWindow();
  a->Show();
  EXPECT_TRUE(a->IsActive());
  // Showing a second window takes activation from the first, and the queue reports the loss before
  // the gain.
  b->Show();
  EXPECT_FALSE(a->IsActive());
  EXPECT_TRUE(b->IsActive());
  std::vector<std::pair<Event::Type, Window*>> seen;
  Event e;
  while (p.PeekEvent(e))
    if (e.type != Event::Type::Paint) seen.emplace_back(e.type, e.window);
  EXPECT_EQ(seen,
            (std::vector<std::pair<Event::Type, Window*>>{{Event::Type::Activated, a.get()},
                                                          {Event::Type::Deactivated, a.get()},
                                                          {Event::Type::Activated, b.get()}}));
  b->SetWindowState(WindowState::Minimized);
  EXPECT_FALSE(b->IsActive());
  b->SetWindowState(WindowState::Normal);
  EXPECT_TRUE(b->IsActive());
  // No other window is activated in its place, although the first is still visible: afterwards
  // there is no active window.
  b->Hide();
  EXPECT_EQ(p.ActiveWindow(), nullptr);
  EXPECT_FALSE(b->IsVisible());
}

TEST(HeadlessPlatform, MaximiseFillsTheDesktopAndRestoreGoesBack) {
  HeadlessPlatform p;
  p.SetDisplayScale(2.0f);
  // The desktop size is in device pixels, so at scale 2 a maximised window has 800 x 500 logical
  // units.
  p.SetDesktopSize(1600, 1000);
  auto w = p.CreateWindow();
  w->SetBounds({10, 20}, {300, 200});
  // Clears what SetBounds queued, so that the Resized event found below comes from maximising
  // alone. The window is never shown here, so no paint or activation joins it.
  Drain(p);
  w->SetWindowState(WindowState::Maximized);
  EXPECT_EQ(w->GetWindowState(), WindowState::Maximized);
  EXPECT_EQ(w->ClientSize(), (TSizeF{800, 500}));
  EXPECT_EQ(Drain(p), std::vector<Event::Type>{Event::Type::Resized});
  w->SetWindowState(WindowState::Normal);
  EXPECT_EQ(w->OuterTopLeft(), (TPointF{10, 20}));
  EXPECT_EQ(w->ClientSize(), (TSizeF{300, 200}));
}

TEST(HeadlessPlatform, UserResizeAndScaleChangeResizeTheImage) {
  HeadlessPlatform p;
  auto w = p.CreateWindow();
  auto& hw = static_cast<HeadlessWindow&>(*w);
  w->SetBounds({0, 0}, {100, 50});
  w->Show();
  Drain(p);
  hw.UserResize({120.5f, 40});
  // A part of a pixel still needs a whole one: 120.5 is rounded up to 121.
  EXPECT_EQ(hw.ImageWidth(), 121);
  EXPECT_TRUE(hw.IsDirty());
  hw.SetScale(1.25f);
  EXPECT_EQ(w->Scale(), 1.25f);
  EXPECT_EQ(hw.ImageWidth(), 151); // 150.625 rounded up
  EXPECT_EQ(hw.ImageHeight(), 50);
  // Each change of size reports its own Resized event, while the repainting for both is joined in
  // one Paint.
  EXPECT_EQ(Drain(p), (std::vector<Event::Type>{Event::Type::Resized, Event::Type::Resized,
                                                Event::Type::Paint}));
}

TEST(HeadlessPlatform, DestroyedWindowsLeaveNoEventsBehind) {
  HeadlessPlatform p;
  auto keep = p.CreateWindow();
  auto gone = p.CreateWindow();
  p.TypeText(*gone, "lost");
  p.TypeText(*keep, "kept");
  // Destroying a window takes its queued events with it; otherwise an event would carry a pointer
  // to a window that no longer exists.
  gone.reset();
  EXPECT_EQ(p.Windows().size(), 1u);
  Event e;
  ASSERT_TRUE(p.PeekEvent(e));
  EXPECT_EQ(e.text, "kept");
  EXPECT_FALSE(p.PeekEvent(e));
}

TEST(HeadlessPlatform, ClipboardErrorBoxesAndPopupMenusAreInMemory) {
  HeadlessPlatform p;
  auto w = p.CreateWindow();
  EXPECT_FALSE(p.HasClipboardText());
  EXPECT_EQ(p.GetClipboardText(), std::nullopt);
  p.SetClipboardText("line1\r\nline2");
  EXPECT_TRUE(p.HasClipboardText());
  EXPECT_EQ(p.GetClipboardText(), "line1\r\nline2");
  // No value stands for a clipboard without text.
  p.SetClipboard(std::nullopt);
  EXPECT_FALSE(p.HasClipboardText());
  p.SetClipboardText(""); // an empty text offers nothing to paste
  EXPECT_FALSE(p.HasClipboardText());

  int boxesSeen = 0;
  // The function runs for each box as it is recorded. Adding the comparison counts the boxes
  // titled exactly "Error", so the second one is recorded but not counted.
  p.OnErrorBox = [&](const ErrorBoxRecord& r) { boxesSeen += r.Title == "Error"; };
  p.ShowErrorBox(w.get(), "Error", "Bad thing.");
  p.ShowErrorBox(nullptr, "Application Error", "Worse.");
  ASSERT_EQ(p.ErrorBoxes().size(), 2u);
  EXPECT_EQ(p.ErrorBoxes()[0].Owner, w.get());
  EXPECT_EQ(p.ErrorBoxes()[0].Text, "Bad thing.");
  EXPECT_EQ(p.ErrorBoxes()[1].Owner, nullptr);
  EXPECT_EQ(boxesSeen, 1);

  std::vector<MenuItem> items{{"Cut", false}, {"Copy", true}, {"-", true}, {"Select All", true}};
  EXPECT_EQ(p.TrackPopupMenu(*w, {3, 4}, items), -1); // no answer set: dismissed
  struct Case {
    int answer, expected;
  };
  // An answer is an index into the items and counts if that item can be chosen: 1 and 3 can. Item
  // 0 is disabled, 2 is the separator, and 7 and -1 are outside the list, so these all come back
  // as -1, the same as a dismissed menu.
  for (Case c : {Case{1, 1}, Case{3, 3}, Case{0, -1}, Case{2, -1}, Case{7, -1}, Case{-1, -1}}) {
    p.PopupMenuAnswer = [&](const PopupMenuRecord& r) {
      EXPECT_EQ(r.Items.size(), 4u);
      return c.answer;
    };
    EXPECT_EQ(p.TrackPopupMenu(*w, {3, 4}, items), c.expected) << c.answer;
  }
  // One call without an answer and six from the loop: a dismissed menu is recorded too.
  ASSERT_EQ(p.PopupMenus().size(), 7u);
  EXPECT_EQ(p.PopupMenus()[0].Pos, (TPointF{3, 4}));
  EXPECT_EQ(p.PopupMenus()[0].Items[0].Caption, "Cut");
}

TEST(HeadlessPlatform, SettingsAndServices) {
  HeadlessPlatform p;
  EXPECT_EQ(p.PlatformName(), "Linux");
  EXPECT_EQ(p.GetOsVersion().Major, 10);
  EXPECT_EQ(p.DisplayScale(), 1.0f);
  EXPECT_EQ(p.DefaultFont().Family, "sans-serif");
  EXPECT_EQ(p.DefaultFont().Size, 12.0f);
  EXPECT_FALSE(p.ModuleFileName().empty());
  EXPECT_EQ(p.StartupWindowState(), WindowState::Normal);
  // The platform name, version and scale are plain settings, which lets a test on any machine act
  // as if it ran elsewhere.
  p.SetPlatformName("Windows");
  p.SetOsVersion({6, 1});
  p.SetDisplayScale(1.25f);
  p.SetStartupWindowState(WindowState::Maximized);
  EXPECT_EQ(p.PlatformName(), "Windows");
  EXPECT_EQ(p.GetOsVersion().Minor, 1);
  EXPECT_EQ(p.DisplayScale(), 1.25f);
  EXPECT_EQ(p.CreateWindow()->Scale(), 1.25f);
  EXPECT_EQ(p.StartupWindowState(), WindowState::Maximized);
  // A resource that does not exist gives empty data, and bytes that are no image give no bitmap;
  // neither throws.
  EXPECT_TRUE(FindResourceData(10, "NO_SUCH_RESOURCE").empty());
  EXPECT_FALSE(p.DecodeImage(std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(p.CreateTextLayout());
}

// The scripted file watch: what a save reaches, when the function runs, and the watch's life.
TEST(HeadlessPlatform, AFileWatchRunsFromTheWaitForTheSavesItFollows) {
  const std::filesystem::path form = "/src/Form1.txt", inc = "/inc/Styles.txt",
                              other = "/src/Other.txt";
  struct Case {
    const char* what;
    std::vector<std::filesystem::path> watched; // the set before the save
    std::vector<std::filesystem::path> saved;
    std::vector<std::filesystem::path> after; // the set given after the save, before the wait
    bool eventQueued;                         // an event waits when the save is made
    int calls;                                // the function's runs over two waits
  };
  // What counts is the set at the time of the save and again at the wait: a file dropped in
  // between is not reported, while one kept in a changed set still is.
  const Case cases[] = {
      {"a watched file", {form, inc}, {inc}, {form, inc}, false, 1},
      {"a file not watched", {form}, {other}, {form}, false, 0},
      {"two saves before one wait", {form, inc}, {form, inc}, {form, inc}, false, 1},
      {"after the queued event", {form}, {form}, {form}, true, 1},
      {"still watched after the set changed", {form}, {form}, {form, inc}, false, 1},
      {"no longer watched by the wait", {form, inc}, {inc}, {form}, false, 0},
      {"nothing watched yet", {}, {form}, {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessPlatform p;
    auto w = p.CreateWindow();
    int calls = 0;
    std::unique_ptr<FileWatch> watch = p.WatchFiles([&] { ++calls; });
    watch->SetFiles(c.watched);
    EXPECT_EQ(p.WatchedFiles(), c.watched);
    if (c.eventQueued) p.Wake();
    // Saving just marks the watch; the function runs later, from a wait, which is why two saves
    // before one wait give a single call.
    for (const auto& f : c.saved)
      p.SaveFile(f);
    watch->SetFiles(c.after);
    Event e;
    if (c.eventQueued) {
      ASSERT_TRUE(p.WaitEvent(e, -1));
      EXPECT_EQ(e.type, Event::Type::Wake);
      EXPECT_EQ(calls, 0); // the event comes first
    }
    // Running the function is not an event, so the wait still returns false. The second wait shows
    // that the same save is not reported twice.
    EXPECT_FALSE(p.WaitEvent(e, -1));
    EXPECT_FALSE(p.WaitEvent(e, -1));
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(HeadlessPlatform, OneFileWatchAtATimeAndItsEndIsFinal) {
  HeadlessPlatform p;
  int calls = 0;
  std::unique_ptr<FileWatch> watch = p.WatchFiles([&] { ++calls; });
  EXPECT_TRUE(p.FileWatchLive());
  try {
    // The first watch is still alive, so this must throw, and the first has to go on working
    // afterwards.
    p.WatchFiles([] {});
    ADD_FAILURE() << "a second watch started";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "A file watch is already active");
  }
  watch->SetFiles({"/src/Form1.txt"});
  p.SaveFile("/src/Form1.txt");
  watch.reset(); // a save still pending dies with the watch
  EXPECT_FALSE(p.FileWatchLive());
  EXPECT_TRUE(p.WatchedFiles().empty());
  // With no watch alive the save leaves no trace that a later watch or wait could pick up.
  p.SaveFile("/src/Form1.txt");
  Event e;
  EXPECT_FALSE(p.WaitEvent(e, -1));
  EXPECT_EQ(calls, 0);
  // A new watch starts from nothing, and may end itself from its own function.
  std::unique_ptr<FileWatch> next;
  // The variable is declared beforehand so that the function can reach the watch that calls it.
  // Resetting it destroys the watch while its own function is still running, and the platform has
  // to cope with that.
  next = p.WatchFiles([&] {
    ++calls;
    next.reset();
  });
  next->SetFiles({"/src/Form1.txt"});
  p.SaveFile("/src/Form1.txt");
  EXPECT_FALSE(p.WaitEvent(e, -1));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(p.FileWatchLive());
  // A platform without a watch of its own says so.
  try {
    // The qualified name bypasses the headless override and calls the base class version.
    p.Platform::WatchFiles([] {});
    ADD_FAILURE() << "the neutral default started a watch";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "This platform cannot watch files");
  }
}

TEST(HeadlessPlatform, IsReachableThroughTheGlobalPlatform) {
  HeadlessPlatform& p = ResetHeadlessPlatform();
  EXPECT_EQ(&GetHeadlessPlatform(), &p);
  auto w = GetPlatform().CreateWindow();
  w->SetCaption("Form1");
  // The window was made through the general interface, so finding it here shows that both routes
  // lead to the same platform.
  EXPECT_EQ(p.FindWindow("Form1"), w.get());
  // Replacing the platform leaves the old windows usable (detached).
  HeadlessPlatform& fresh = ResetHeadlessPlatform();
  // Compares addresses alone; p must not be used for anything else once it has been replaced.
  EXPECT_NE(&fresh, &p);
  w->InvalidateAll();
  w->Show();
  w.reset();
  // The new platform starts without windows: the old one was not moved over, and using or
  // destroying it left no entry here.
  EXPECT_TRUE(fresh.Windows().empty());
}

} // namespace
