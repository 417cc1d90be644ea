// Events bound by name from a form's definition to the handlers its class declares: the edit's
// OnChange, OnEnter, OnExit and OnKeyDown, a control's OnClick, and the form's OnCreate, OnShow,
// OnCloseQuery and OnClose; a name the class does not declare fails the form's creation.
#include "AppFixture.h"

#include "rtl/Names.h"
#include "rtl/Resources.h"
#include "streams/TextForm.h"
#include "ui/Edit.h"
#include "ui/Shapes.h"

#include <span>
#include <string>
#include <vector>

namespace tvx::testing {

namespace {

std::vector<std::string> events;

class TEventForm : public TForm {
  TVX_DECLARE_CLASS(TEventForm)
public:
  using TForm::TForm;
  TEdit* Edit1 = nullptr;
  TRectangle* Rectangle1 = nullptr;
  bool refuseClose = false;
  TCloseAction closeAction = TCloseAction::caHide;

  void FormCreate(TComponent* sender) { events.push_back("create " + sender->Name()); }
  void FormShow(TComponent* sender) { events.push_back("show"); }
  void FormCloseQuery(TComponent* sender, bool& canClose) {
    events.push_back("closequery");
    canClose = !refuseClose;
  }
  void FormClose(TComponent* sender, TCloseAction& action) {
    events.push_back("close");
    action = closeAction;
  }
  void Edit1Change(TComponent* sender) { events.push_back("change " + Edit1->Text()); }
  void Edit1Enter(TComponent* sender) { events.push_back("enter"); }
  void Edit1Exit(TComponent* sender) { events.push_back("exit"); }
  void Edit1KeyDown(TComponent* sender, platform::Key& key, uint32_t shift) {
    events.push_back("key");
    if (key == platform::Key::Delete) key = platform::Key::Unknown; // taken: no deletion
  }
  void Rectangle1Click(TComponent* sender) { events.push_back("click " + sender->Name()); }
};
TVX_BEGIN_CLASS(TEventForm, TForm)
    .Field("Edit1", &TEventForm::Edit1, TEdit::StaticClass())
    .Field("Rectangle1", &TEventForm::Rectangle1, TRectangle::StaticClass())
    .Method("FormCreate", &TEventForm::FormCreate)
    .Method("FormShow", &TEventForm::FormShow)
    .Method("FormCloseQuery", &TEventForm::FormCloseQuery)
    .Method("FormClose", &TEventForm::FormClose)
    .Method("Edit1Change", &TEventForm::Edit1Change)
    .Method("Edit1Enter", &TEventForm::Edit1Enter)
    .Method("Edit1Exit", &TEventForm::Edit1Exit)
    .Method("Edit1KeyDown", &TEventForm::Edit1KeyDown)
    .Method("Rectangle1Click", &TEventForm::Rectangle1Click);
TVX_END_CLASS;

std::vector<uint8_t> definition;

std::span<const uint8_t> FindEventForm(int type, std::string_view name) {
  if (type == RT_RCDATA_ID && SameText(name, "TEventForm")) return definition;
  return FindEmbeddedResource(type, name);
}

const char* kForm = "object TEventForm EventForm\n"
                    "  Caption = \"Events\"\n"
                    "  ClientHeight = 200\n"
                    "  ClientWidth = 300\n"
                    "  Position = Designed\n"
                    "  OnClose = FormClose\n"
                    "  OnCloseQuery = FormCloseQuery\n"
                    "  OnCreate = FormCreate\n"
                    "  OnShow = FormShow\n"
                    "  object TEdit Edit1\n"
                    "    Text = \"ab\"\n"
                    "    Position.X = 10.0\n    Position.Y = 10.0\n"
                    "    Size.Width = 150.0\n    Size.Height = 30.0\n"
                    "    OnChange = Edit1Change\n"
                    "    OnEnter = Edit1Enter\n"
                    "    OnExit = Edit1Exit\n"
                    "    OnKeyDown = Edit1KeyDown\n"
                    "  end\n"
                    "  object TRectangle Rectangle1\n"
                    "    Position.X = 10.0\n    Position.Y = 100.0\n"
                    "    Size.Width = 80.0\n    Size.Height = 50.0\n"
                    "    OnClick = Rectangle1Click\n"
                    "  end\n"
                    "end\n";

class EventsTest : public AppFixture {
protected:
  void TearDown() override {
    AppFixture::TearDown();
    SetResourceFinder(nullptr);
  }
  // A fresh application whose main form is read from `text`.
  TEventForm* Open(const std::string& text) {
    definition = TextToBinary(text);
    SetResourceFinder(&FindEventForm);
    hp = &platform::headless::ResetHeadlessPlatform();
    Application = new TApplication(nullptr);
    Application->Initialize();
    events.clear();
    TEventForm* form = nullptr;
    Application->CreateForm(form);
    Application->BeginRun();
    window = static_cast<HeadlessWindow*>(form->Handle());
    Pump();
    return form;
  }
};

TEST_F(EventsTest, TheFormsAndItsControlsEventsCallTheBoundHandlers) {
  TEventForm* form = Open(kForm);
  // Created once its definition was read (the stored text changed nothing yet), then shown.
  EXPECT_EQ(events, (std::vector<std::string>{"create EventForm", "show"}));
  events.clear();
  hp->PressKey(*window, platform::Key::Tab);
  hp->TypeText(*window, "c");
  hp->PressKey(*window, platform::Key::Backspace);
  Pump();
  // Tab reaches the form (the field has no focus yet), typed text is no key, Backspace is.
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "change c", "key", "change "}));
  events.clear();
  // A key the handler takes does nothing in the field.
  hp->TypeText(*window, "xy");
  hp->PressKey(*window, platform::Key::Home);
  hp->PressKey(*window, platform::Key::Delete);
  Pump();
  EXPECT_EQ(form->Edit1->Text(), "xy");
  // A press and release on the rectangle clicks it; a release outside it does not.
  events.clear();
  hp->Click(*window, {40, 120});
  hp->MouseDown(*window, {40, 120});
  hp->MouseUp(*window, {200, 20});
  Pump();
  EXPECT_EQ(events, (std::vector<std::string>{"click Rectangle1"}));
  // The focus leaves the field: OnExit.
  events.clear();
  form->SetFocused(nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"exit"}));
}

TEST_F(EventsTest, CloseAsksTheHandlersFirst) {
  TEventForm* form = Open(kForm);
  // CanClose false keeps the form and the application.
  form->refuseClose = true;
  events.clear();
  hp->RequestClose(*window);
  Pump();
  EXPECT_EQ(events, (std::vector<std::string>{"closequery"}));
  EXPECT_FALSE(Application->Terminated());
  // caNone keeps it too, after OnClose.
  form->refuseClose = false;
  form->closeAction = TCloseAction::caNone;
  events.clear();
  hp->RequestClose(*window);
  Pump();
  EXPECT_EQ(events, (std::vector<std::string>{"closequery", "close"}));
  EXPECT_FALSE(Application->Terminated());
  // Otherwise the main form ends the application.
  form->closeAction = TCloseAction::caHide;
  hp->RequestClose(*window);
  Pump();
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(EventsTest, AHandlerTheClassDoesNotDeclareFailsTheRead) {
  struct Case {
    std::string from, to, error;
  };
  const Case cases[] = {
      {"OnChange = Edit1Change", "OnChange = Edit1Chnge",
       "Error reading Edit1.OnChange: Invalid property value"},
      {"OnKeyDown = Edit1KeyDown", "OnKeyDown = Edit1Change",
       "Error reading Edit1.OnKeyDown: Invalid property value"},
      {"OnCreate = FormCreate", "OnCreate = FormClose",
       "Error reading EventForm.OnCreate: Invalid property value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = kForm;
    text.replace(text.find(c.from), c.from.size(), c.to);
    try {
      Open(text);
      ADD_FAILURE() << "no failure";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), c.error);
    }
    delete Application;
    Application = nullptr;
  }
}

} // namespace

} // namespace tvx::testing
