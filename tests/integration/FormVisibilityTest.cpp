// A second form next to the real main form: a form whose definition stores Visible = True is
// shown when its definition has been read; the main form keeps its own rule (shown by Run, then
// the start-up show command).
#include "AppFixture.h"

#include "rtl/Names.h"
#include "rtl/Resources.h"
#include "streams/TextForm.h"

#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace tvx::testing {

namespace {

// A form whose definition the test supplies as the resource TSECONDFORM.
class TSecondForm : public TForm {
  TVX_DECLARE_CLASS(TSecondForm)
public:
  using TForm::TForm;
};
TVX_BEGIN_CLASS(TSecondForm, TForm);
TVX_END_CLASS;

std::vector<uint8_t> secondDefinition;

std::span<const uint8_t> FindWithSecondForm(int type, std::string_view name) {
  if (type == RT_RCDATA_ID && SameText(name, "TSecondForm")) return secondDefinition;
  return FindEmbeddedResource(type, name);
}

// The second form's definition with `stored` as its last property lines.
void DefineSecondForm(const std::string& stored) {
  secondDefinition = TextToBinary("object TSecondForm Second\n"
                                  "  Caption = \"Second\"\n"
                                  "  ClientHeight = 200\n"
                                  "  ClientWidth = 300\n"
                                  "  Position = Designed\n" +
                                  stored + "end\n");
  SetResourceFinder(&FindWithSecondForm);
}

class FormVisibilityTest : public AppFixture {
protected:
  void TearDown() override {
    AppFixture::TearDown();
    SetResourceFinder(nullptr);
  }
  // A fresh application on a fresh headless platform.
  void Restart(platform::WindowState startupState = platform::WindowState::Normal) {
    delete Application;
    Form1 = nullptr;
    hp = &platform::headless::ResetHeadlessPlatform();
    hp->SetStartupWindowState(startupState);
    Application = new TApplication(nullptr);
    Application->Initialize();
  }
  static HeadlessWindow* WindowOf(TCommonCustomForm* form) {
    return static_cast<HeadlessWindow*>(form->Handle());
  }
};

TEST_F(FormVisibilityTest, ASecondFormIsShownAtTheEndOfItsLoadingOnlyWhenStoredVisible) {
  struct Case {
    const char* stored;
    bool shown;
  };
  for (Case c :
       {Case{"  Visible = True\n", true}, Case{"  Visible = False\n", false}, Case{"", false}}) {
    SCOPED_TRACE(c.stored);
    DefineSecondForm(c.stored);
    Restart();
    TSecondForm* second = nullptr;
    Application->CreateForm(Form1);
    Application->CreateForm(second);
    Application->BeginRun();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_TRUE(WindowOf(Form1)->IsVisible());
    EXPECT_EQ(second->Visible(), c.shown);
    EXPECT_EQ(WindowOf(second)->IsVisible(), c.shown);
    EXPECT_EQ(WindowOf(second)->ClientSize(), (TSizeF{300, 200}));
    EXPECT_EQ(WindowOf(second)->Caption(), "Second");
  }
}

// A 320 x 180 form stored visible with MainFormCenter, requested after the main form (which
// Run shows): it opens centred over the main form at (690, 390), 502 x 306, and stays in front
// of it, active, once Run has shown the main form.
TEST_F(FormVisibilityTest, ASecondFormStoredVisibleOverTheMainFormIsPlacedOverItAndStaysInFront) {
  DefineSecondForm("  Caption = \"Details\"\n"
                   "  ClientWidth = 320\n"
                   "  ClientHeight = 180\n"
                   "  Position = MainFormCenter\n"
                   "  Visible = True\n");
  Restart();
  TSecondForm* details = nullptr;
  Application->CreateForm(Form1);
  Application->CreateForm(details);
  Application->BeginRun();
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(Application->MainForm(), Form1);
  EXPECT_TRUE(WindowOf(Form1)->IsVisible());
  EXPECT_EQ(WindowOf(Form1)->OuterTopLeft(), (TPointF{690, 390}));
  EXPECT_TRUE(WindowOf(details)->IsVisible());
  EXPECT_EQ(WindowOf(details)->OuterTopLeft(),
            (TPointF{690 + (502 - 320) / 2, 390 + (306 - 180) / 2}));
  EXPECT_EQ(hp->ActiveWindow(), WindowOf(details));
  // The loop's first round changes neither.
  Application->ProcessMessages();
  EXPECT_EQ(hp->ActiveWindow(), WindowOf(details));
}

// The stored BorderStyle and BorderIcons reach the window: its border, caption bar, buttons,
// and whether the user can resize it.
TEST_F(FormVisibilityTest, TheStoredBorderStyleAndIconsGiveTheWindowItsFrame) {
  using platform::WindowBorder;
  struct Case {
    const char* stored;
    WindowBorder border;
    bool caption, resizable, menu, minimize, maximize;
  };
  const Case cases[] = {
      {"", WindowBorder::Sizeable, true, true, true, true, true},
      {"  BorderStyle = Sizeable\n", WindowBorder::Sizeable, true, true, true, true, true},
      {"  BorderStyle = Single\n", WindowBorder::Single, true, false, true, true, true},
      {"  BorderStyle = None\n", WindowBorder::None, false, false, false, false, false},
      {"  BorderStyle = ToolWindow\n", WindowBorder::ToolWindow, true, false, true, false, false},
      {"  BorderStyle = SizeToolWin\n", WindowBorder::SizeToolWindow, true, true, true, false,
       false},
      {"  BorderIcons = [biSystemMenu, biMinimize]\n", WindowBorder::Sizeable, true, true, true,
       true, false},
      {"  BorderIcons = [biSystemMenu, biMaximize]\n", WindowBorder::Sizeable, true, true, true,
       false, true},
      // Without the window menu there is no button at all (no close button either).
      {"  BorderIcons = [biMinimize, biMaximize]\n", WindowBorder::Sizeable, true, true, false,
       false, false},
      {"  BorderStyle = Single\n  BorderIcons = [biSystemMenu]\n", WindowBorder::Single, true,
       false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    DefineSecondForm(std::string(c.stored) + "  Visible = True\n");
    Restart();
    TSecondForm* second = nullptr;
    Application->CreateForm(Form1);
    Application->CreateForm(second);
    Application->BeginRun();
    ASSERT_NE(second, nullptr);
    const platform::WindowFrame& f = WindowOf(second)->Frame();
    EXPECT_EQ(f.Border, c.border);
    EXPECT_EQ(f.HasCaption(), c.caption);
    EXPECT_EQ(f.Resizable(), c.resizable);
    EXPECT_EQ(f.HasSystemMenu(), c.menu);
    EXPECT_EQ(f.HasMinimize(), c.minimize);
    EXPECT_EQ(f.HasMaximize(), c.maximize);
    // The user's drag on the frame resizes only a resizable window.
    EXPECT_EQ(WindowOf(second)->UserResize({400, 300}), c.resizable);
    Application->ProcessMessages();
    EXPECT_EQ(WindowOf(second)->ClientSize(), (c.resizable ? TSizeF{400, 300} : TSizeF{300, 200}));
    // The main form keeps the default frame.
    EXPECT_EQ(WindowOf(Form1)->Frame(), (platform::WindowFrame{}));
  }
}

TEST_F(FormVisibilityTest, ABorderStyleSetWhileRunningChangesTheFrameAndKeepsTheClientArea) {
  Restart();
  Application->CreateForm(Form1);
  Application->BeginRun();
  Form1->SetBorderStyle(TWindowBorderStyle::Single);
  Form1->SetBorderIcons(biSystemMenu);
  EXPECT_EQ(WindowOf(Form1)->Frame(),
            (platform::WindowFrame{platform::WindowBorder::Single, true, false, false}));
  EXPECT_EQ(WindowOf(Form1)->ClientSize(), (TSizeF{502, 306}));
  EXPECT_EQ(WindowOf(Form1)->OuterTopLeft(), (TPointF{690, 390}));
}

TEST_F(FormVisibilityTest, AFormRequestedWhileRunningIsShownAtOnceWhenStoredVisible) {
  DefineSecondForm("  Visible = True\n");
  Restart();
  Application->CreateForm(Form1);
  Application->BeginRun();
  TSecondForm* second = nullptr;
  Application->CreateForm(second);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(WindowOf(second)->IsVisible());
}

TEST_F(FormVisibilityTest, ClosingTheSecondFormHidesItAndTheProgramGoesOn) {
  DefineSecondForm("  Visible = True\n");
  Restart();
  TSecondForm* second = nullptr;
  Application->CreateForm(Form1);
  Application->CreateForm(second);
  Application->BeginRun();
  hp->RequestClose(*second->Handle());
  Application->ProcessMessages();
  EXPECT_FALSE(WindowOf(second)->IsVisible());
  EXPECT_FALSE(Application->Terminating());
  hp->RequestClose(*Form1->Handle());
  Application->ProcessMessages();
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(FormVisibilityTest, AMainFormKeepsItsRuleWhateverItStores) {
  // Stored visible or not, the main form is shown by Run and then takes the state the process
  // was started in.
  struct Case {
    const char* stored;
    platform::WindowState state;
  };
  for (Case c : {Case{"  Visible = True\n", platform::WindowState::Normal},
                 Case{"  Visible = True\n", platform::WindowState::Maximized},
                 Case{"  Visible = False\n", platform::WindowState::Minimized},
                 Case{"", platform::WindowState::Normal}}) {
    SCOPED_TRACE(std::string(c.stored) + " start-up state " +
                 std::to_string(static_cast<int>(c.state)));
    DefineSecondForm(c.stored);
    Restart(c.state);
    TSecondForm* main = nullptr;
    Application->CreateForm(main);
    Application->BeginRun();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(Application->MainForm(), main);
    EXPECT_TRUE(WindowOf(main)->IsVisible());
    EXPECT_EQ(WindowOf(main)->GetWindowState(), c.state);
  }
}

TEST_F(FormVisibilityTest, TheSessionEndNoticeClosesDestroysTheFormsMostRecentFirstAndExits) {
  // What a backend calls inside a notice after which the system ends the process
  // (WM_ENDSESSION): the whole shut-down happens there, with the exit code the process has (1
  // while the start-up failure's box is up).
  struct Watch : TComponent {
    Watch() : TComponent(nullptr) {}
    void Notification(TComponent* c, TOperation op) override {
      if (op == TOperation::Remove) std::fprintf(stderr, "destroyed %s\n", c->Name().c_str());
    }
  };
  for (int code : {0, 1}) {
    SCOPED_TRACE(code);
    DefineSecondForm("  Visible = True\n");
    Restart();
    TSecondForm* second = nullptr;
    Application->CreateForm(Form1);
    Application->CreateForm(second);
    Application->BeginRun();
    ASSERT_TRUE(platform::GetPlatform().OnSessionEnd);
    EXPECT_EXIT(
        {
          ExitCode = code;
          static Watch watch; // reachable until the exit, which the leak checker runs at
          watch.FreeNotification(second);
          watch.FreeNotification(Form1);
          platform::GetPlatform().OnSessionEnd();
        },
        ::testing::ExitedWithCode(code), "destroyed Second.*destroyed Form1");
  }
}

} // namespace
} // namespace tvx::testing
