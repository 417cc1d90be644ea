#include "AppFixture.h"

#include "rtl/SysUtils.h"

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

TEST_F(LifecycleTest, StartUpShowCommandsMaximiseOrMinimiseAfterTheFirstShow) {
  struct Case {
    int command;
    platform::WindowState expected;
  };
  for (Case c :
       {Case{1, platform::WindowState::Normal}, Case{10, platform::WindowState::Normal},
        Case{3, platform::WindowState::Maximized}, Case{7, platform::WindowState::Minimized}}) {
    delete Application;
    hp = &platform::headless::ResetHeadlessPlatform();
    hp->SetStartupShowCommand(c.command);
    Application = new TApplication(nullptr);
    Application->CreateForm(Form1);
    Application->BeginRun();
    auto* w = static_cast<HeadlessWindow*>(Form1->Handle());
    EXPECT_EQ(w->GetWindowState(), c.expected) << c.command;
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

} // namespace
} // namespace tvx::testing
