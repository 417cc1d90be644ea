#include "AppFixture.h"

#include "rtl/Exceptions.h"
#include "rtl/Finalization.h"
#include "rtl/Resources.h"

#include <cstdio>
#include <regex>

namespace tvx::testing {

namespace {

TForm1* seenDuringConstruction = nullptr;
TForm1* constructing = nullptr;

// A form that records what the form variable holds while its definition is read.
class TProbeForm : public TForm1 {
  TVX_DECLARE_CLASS(TProbeForm)
public:
  using TForm1::TForm1;
  void InitializeNewForm() override {
    seenDuringConstruction = Form1;
    constructing = this;
    TForm1::InitializeNewForm();
  }
};
TVX_BEGIN_CLASS(TProbeForm, TForm1);
TVX_END_CLASS;

// A form class for which the program holds no definition.
class TNoDefinitionForm : public TForm {
  TVX_DECLARE_CLASS(TNoDefinitionForm)
public:
  using TForm::TForm;
};
TVX_BEGIN_CLASS(TNoDefinitionForm, TForm);
TVX_END_CLASS;

// A form whose construction throws what `formFailure` throws.
std::function<void()> formFailure;
class TFailingForm : public TForm {
  TVX_DECLARE_CLASS(TFailingForm)
public:
  using TForm::TForm;
  void InitializeNewForm() override { formFailure(); }
};
TVX_BEGIN_CLASS(TFailingForm, TForm);
TVX_END_CLASS;

// The four-step main program with TFailingForm as its main form.
void RunFailingFormProgram() {
  RunProgram([] {
    Application->Initialize();
    TFailingForm* form = nullptr;
    Application->CreateForm(form);
    Application->Run();
    Halt();
  });
}

// A form without a definition to read, which reports its destruction on stderr.
int bareFormsMade = 0;
class TBareForm : public TForm {
  TVX_DECLARE_CLASS(TBareForm)
public:
  explicit TBareForm(TComponent* owner) : TForm(owner), number_(++bareFormsMade) {}
  ~TBareForm() override { std::fprintf(stderr, "form %d destroyed\n", number_); }
  void InitializeNewForm() override {}

private:
  int number_;
};
TVX_BEGIN_CLASS(TBareForm, TForm);
TVX_END_CLASS;

// A bare form whose close query fails.
class TFailingCloseForm : public TBareForm {
  TVX_DECLARE_CLASS(TFailingCloseForm)
public:
  using TBareForm::TBareForm;
  bool CloseQuery() override { throw EComponentError("The close query failed"); }
};
TVX_BEGIN_CLASS(TFailingCloseForm, TBareForm);
TVX_END_CLASS;

// A bare form that counts the times its close query is asked.
int closeQueries = 0;
class TCountingCloseForm : public TBareForm {
  TVX_DECLARE_CLASS(TCountingCloseForm)
public:
  using TBareForm::TBareForm;
  bool CloseQuery() override {
    ++closeQueries;
    return true;
  }
};
TVX_BEGIN_CLASS(TCountingCloseForm, TBareForm);
TVX_END_CLASS;

class LifecycleTest : public AppFixture {
protected:
  void SetUp() override {
    hp = &platform::headless::ResetHeadlessPlatform();
    Application = new TApplication(nullptr);
    Application->Initialize();
  }
};

TEST_F(LifecycleTest, TheFormVariableIsNoneUntilRunAndSetWhileTheFormIsBuilt) {
  EXPECT_EQ(hp->InitializeCalls(), 1);
  Application->CreateForm(TProbeForm::StaticClass(),
                          [](TComponent* c) { Form1 = static_cast<TForm1*>(c); });
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(Application->MainForm(), nullptr);
  Application->BeginRun();
  EXPECT_EQ(seenDuringConstruction, constructing);
  EXPECT_NE(Form1, nullptr);
  EXPECT_EQ(Application->MainForm(), Form1);
}

TEST_F(LifecycleTest, AFailingConstructionSetsTheVariableBackAndPassesTheFailureOn) {
  TNoDefinitionForm* form = nullptr;
  Application->CreateForm(form);
  try {
    Application->BeginRun();
    FAIL() << "construction should fail";
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(), "Resource TNoDefinitionForm not found");
  }
  EXPECT_EQ(form, nullptr);
  EXPECT_EQ(Application->MainForm(), nullptr);
  EXPECT_TRUE(Application->Forms().empty());
}

TEST_F(LifecycleTest, TheStartUpStateMaximisesOrMinimisesAfterTheFirstShow) {
  for (platform::WindowState state :
       {platform::WindowState::Normal, platform::WindowState::Maximized,
        platform::WindowState::Minimized}) {
    delete Application;
    hp = &platform::headless::ResetHeadlessPlatform();
    hp->SetStartupWindowState(state);
    Application = new TApplication(nullptr);
    Application->CreateForm(Form1);
    Application->BeginRun();
    auto* w = static_cast<HeadlessWindow*>(Form1->Handle());
    EXPECT_EQ(w->GetWindowState(), state) << static_cast<int>(state);
    EXPECT_TRUE(w->IsVisible());
  }
}

TEST_F(LifecycleTest, FormsAreDestroyedMostRecentFirst) {
  std::vector<std::string> order;
  TNoDefinitionForm* a = nullptr;
  a = new TNoDefinitionForm(Application);
  a->SetName("A");
  auto* b = new TNoDefinitionForm(Application);
  b->SetName("B");
  struct Watch : TComponent {
    std::vector<std::string>* order;
    Watch(std::vector<std::string>* o) : TComponent(nullptr), order(o) {}
    void Notification(TComponent* c, TOperation op) override {
      if (op == TOperation::Remove) order->push_back(c->Name());
    }
  } watch(&order);
  watch.FreeNotification(a);
  watch.FreeNotification(b);
  delete Application;
  Application = nullptr;
  EXPECT_EQ(order, (std::vector<std::string>{"B", "A"}));
}

TEST_F(LifecycleTest, ACreateFormAfterRunCreatesTheFormAtOnce) {
  TBareForm* first = nullptr;
  TBareForm* second = nullptr;
  Application->CreateForm(first);
  Application->BeginRun();
  ASSERT_NE(first, nullptr);
  Application->CreateForm(second);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Application->MainForm(), first);
  EXPECT_EQ(Application->Forms(), (std::vector<TCommonCustomForm*>{first, second}));
}

TEST_F(LifecycleTest, TheStartUpStateActsAfterAFirstShowInTheDesignedState) {
  for (platform::WindowState state :
       {platform::WindowState::Maximized, platform::WindowState::Minimized}) {
    SCOPED_TRACE(static_cast<int>(state));
    delete Application;
    hp = &platform::headless::ResetHeadlessPlatform();
    hp->SetStartupWindowState(state);
    Application = new TApplication(nullptr);
    Application->CreateForm(Form1);
    Application->BeginRun();
    auto* w = static_cast<HeadlessWindow*>(Form1->Handle());
    EXPECT_NE(w->GetWindowState(), platform::WindowState::Normal);
    // Restored, the window returns to where the first show put it: the designed place and size.
    w->SetWindowState(platform::WindowState::Normal);
    EXPECT_EQ(w->OuterTopLeft(), (TPointF{690, 390}));
    EXPECT_EQ(w->ClientSize(), (TSizeF{502, 306}));
  }
}

TEST(ShutDownTest, HaltDestroysTheRequestedFormsMostRecentFirstAndExitsWithZero) {
  EXPECT_EXIT(
      {
        platform::headless::ResetHeadlessPlatform();
        bareFormsMade = 0;
        RunProgram([] {
          Application->Initialize();
          TBareForm* first = nullptr;
          TBareForm* second = nullptr;
          Application->CreateForm(first);
          Application->CreateForm(second);
          Application->Terminate(); // the loop ends at its first message
          Application->Run();
          std::fprintf(stderr, "run returned\n");
          Halt();
        });
      },
      ::testing::ExitedWithCode(0), "run returned\nform 2 destroyed\nform 1 destroyed\n");
}

// Failures that no box shows reach the platform's report (standard error on Linux), and what
// was under way goes on.
TEST_F(LifecycleTest, AFailureOfTheErrorBoxIsReportedWithTheFailureAndTheLoopGoesOn) {
  hp->OnErrorBox = [](const platform::headless::ErrorBoxRecord&) {
    throw EOutOfResources("No box today");
  };
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(
      Application->HandleException(std::make_exception_ptr(EConvertError("Bad value"))));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "EConvertError: Bad value\nWhile the error box was shown: EOutOfResources: No box "
            "today\n");
}

TEST_F(LifecycleTest, ACloseRequestWhileTheFormIsClosingDoesNotAskTheCloseQueryAgain) {
  TCountingCloseForm* form = nullptr;
  Application->CreateForm(form);
  Application->BeginRun();
  Application->ProcessMessages();
  closeQueries = 0;
  auto* w = static_cast<HeadlessWindow*>(form->Handle());
  hp->RequestClose(*w);
  hp->RequestClose(*w); // arrives while the first close is under way
  for (int i = 0; i < 10 && !Application->Terminated(); ++i)
    Application->HandleMessage();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(closeQueries, 1);
}

TEST_F(LifecycleTest, AFailingCloseAtTheSessionsEndIsReportedAndTheLoopStillEnds) {
  TFailingCloseForm* form = nullptr;
  Application->CreateForm(form);
  Application->BeginRun();
  Application->ProcessMessages();
  hp->EndSession();
  ::testing::internal::CaptureStderr();
  Application->HandleMessage();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "While the session ended: EComponentError: The close query failed\n");
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(hp->ErrorBoxes().empty());
}

// The session ends inside a system notice (WM_ENDSESSION): the close query and a unit's
// finalisation fail; both are reported, the form is still destroyed, the other units
// finalised, and the process ends with exit code 0.
TEST(ShutDownTest, FailuresInsideTheSessionsEndAreReportedAndTheShutDownGoesOn) {
  EXPECT_EXIT(
      {
        platform::headless::ResetHeadlessPlatform();
        bareFormsMade = 0;
        AddFinalization([] { throw Exception("The finalisation failed"); });
        AddFinalization([] { std::fprintf(stderr, "unit finalised\n"); });
        RunProgram([] {
          Application->Initialize();
          TFailingCloseForm* form = nullptr;
          Application->CreateForm(form);
          Application->BeginRun();
          platform::GetPlatform().OnSessionEnd();
          std::fprintf(stderr, "not reached\n");
        });
      },
      ::testing::ExitedWithCode(0),
      "While the session ended: EComponentError: The close query failed\nform 1 destroyed\n"
      "unit finalised\nWhile a unit was finalised: Exception: The finalisation failed\n");
}

// Without a box (no display), the top-level failure is reported with why the box failed, and
// the process still ends with exit code 1.
TEST(TopLevelFailureTest, WithoutABoxTheFailureIsReportedAndTheExitCodeIsOne) {
  EXPECT_EXIT(
      {
        auto& hp = platform::headless::ResetHeadlessPlatform();
        hp.OnErrorBox = [](const platform::headless::ErrorBoxRecord&) {
          throw EOutOfResources("No display");
        };
        formFailure = [] { throw EResNotFound("Resource TFailingForm not found"); };
        RunFailingFormProgram();
      },
      ::testing::ExitedWithCode(1),
      "EResNotFound: Resource TFailingForm not found\nWhile the error box was shown: "
      "EOutOfResources: No display\n");
}

// The whole program with a main form whose construction fails: the failure reaches the
// top-level handler, which shows the "Application Error" box and ends the process with exit
// code 1. The child process checks the box's whole text and reports on stderr.
struct TopLevelCase {
  std::string name;
  std::function<void()> raise;
  std::string className, message;
};

TEST(TopLevelFailureTest, AnyFailureWhileTheMainFormIsCreatedGivesTheBoxAndExitCodeOne) {
  std::vector<TopLevelCase> cases = {
      {"framework", [] { throw EResNotFound("Resource TFailingForm not found"); }, "EResNotFound",
       "Resource TFailingForm not found."},
      {"standard", [] { throw std::runtime_error("broken!"); }, "Exception", "broken!."},
      {"int", [] { throw 42; }, "Exception", "Unknown exception."},
      {"string", [] { throw std::string("text"); }, "Exception", "Unknown exception."},
      {"struct",
       [] {
         throw TPointF{1, 2};
       },
       "Exception", "Unknown exception."},
  };
  // The real main form with no definition in the program.
  cases.push_back({"missing definition", nullptr, "EResNotFound", "Resource TForm1 not found."});
  for (const auto& c : cases) {
    formFailure = c.raise;
    std::string expected = "Exception " + c.className + " in module Tolvanex at 0001F3C0\\.\n" +
                           std::regex_replace(c.message, std::regex("[.()!]"), "\\$&") + "\n";
    EXPECT_EXIT(
        {
          auto& hp = platform::headless::ResetHeadlessPlatform();
          hp.SetModuleFileName("Tolvanex");
          hp.SetModuleOffset(0x0001F3C0); // leading zeros must show
          hp.OnErrorBox = [&](const platform::headless::ErrorBoxRecord& box) {
            bool whole = box.Title == "Application Error" &&
                         std::regex_match(box.Text, std::regex(expected));
            std::fprintf(stderr, whole ? "whole text matches\n" : "box: %s\n", box.Text.c_str());
          };
          if (!formFailure) {
            SetResourceFinder([](int, std::string_view) { return std::span<const uint8_t>(); });
            RunProgram([] {
              Application->Initialize();
              Application->CreateForm(Form1);
              Application->Run();
              Halt();
            });
          }
          RunFailingFormProgram();
        },
        ::testing::ExitedWithCode(1), "whole text matches")
        << c.name;
  }
}

// Where a form's first show puts it, by its Position, on a 1920 x 1200 desktop whose system
// places new windows at (26, 26) with a client area of 800 x 600 (when `system` is set).
class PositionTest : public AppFixture {};

TEST_F(PositionTest, TheFirstShowPlacesTheFormAsItsPositionSays) {
  struct Case {
    TFormPosition position;
    bool system;   // whether the system has a placement rule of its own
    bool ownedByA; // owned by a shown form at (100, 100), 200 x 100
    TPointF topLeft;
    TSizeF client;
  };
  const TSizeF designedSize{400, 300};
  std::vector<Case> cases = {
      {TFormPosition::Designed, true, false, {50, 60}, designedSize},
      {TFormPosition::ScreenCenter, true, false, {760, 450}, designedSize},
      {TFormPosition::DesktopCenter, true, false, {760, 450}, designedSize},
      // Over the main form Form1: (690, 390), 502 x 306.
      {TFormPosition::MainFormCenter, true, false, {741, 393}, designedSize},
      {TFormPosition::OwnerFormCenter, true, true, {0, 0}, designedSize},
      {TFormPosition::OwnerFormCenter, true, false, {741, 393}, designedSize},
      {TFormPosition::Default, true, false, {26, 26}, {800, 600}},
      {TFormPosition::DefaultPosOnly, true, false, {26, 26}, designedSize},
      {TFormPosition::DefaultSizeOnly, true, false, {50, 60}, {800, 600}},
      // Without a rule of the system's the designed bounds hold.
      {TFormPosition::Default, false, false, {50, 60}, designedSize},
  };
  for (const Case& c : cases) {
    const int i = static_cast<int>(&c - cases.data());
    Start();
    if (c.system) hp->SetSystemWindowPlacement(TPointF{26, 26}, TSizeF{800, 600});
    TBareForm* a = nullptr;
    if (c.ownedByA) {
      a = new TBareForm(Application);
      a->SetPosition(TFormPosition::Designed);
      a->SetLeft(100);
      a->SetTop(100);
      a->SetClientWidth(200);
      a->SetClientHeight(100);
      a->SetVisible(true);
    }
    auto* f = new TBareForm(a ? static_cast<TComponent*>(a) : Application);
    f->SetPosition(c.position);
    f->SetLeft(50);
    f->SetTop(60);
    f->SetClientWidth(400);
    f->SetClientHeight(300);
    f->SetVisible(true);
    EXPECT_EQ(f->Handle()->OuterTopLeft(), c.topLeft) << "case " << i;
    EXPECT_EQ(f->Handle()->ClientSize(), c.client) << "case " << i;
    // Later shows keep the window where it is.
    f->SetVisible(false);
    f->SetLeft(5);
    f->SetVisible(true);
    EXPECT_EQ(f->Handle()->OuterTopLeft().X, 5) << "case " << i;
    delete Application;
    Application = nullptr;
  }
}

TEST_F(PositionTest, AnEditWithPlatformDefaultTakesThePlatformsSizeOr100By22) {
  struct Case {
    std::optional<TSizeF> metrics;
    bool platformDefault;
    TSizeF size;
  };
  std::vector<Case> cases = {
      {std::nullopt, true, {100, 22}},
      {TSizeF{121, 23}, true, {121, 23}},
      {TSizeF{121, 23}, false, {153, 41}},
  };
  for (const Case& c : cases) {
    Start();
    hp->SetDefaultEditSize(c.metrics);
    auto* edit = new TEdit(Form1);
    edit->SetBounds(0, 0, 153, 41);
    edit->Size()->SetPlatformDefault(c.platformDefault);
    EXPECT_EQ(edit->Width(), c.size.Width) << c.platformDefault;
    EXPECT_EQ(edit->Height(), c.size.Height) << c.platformDefault;
    delete Application;
    Application = nullptr;
  }
}

} // namespace
} // namespace tvx::testing
