// Requests the main form and the owner form. The main form is shown by Run; the owner form,
// stored visible, is shown as soon as it is built, after the main form is shown (the framework
// shows the main form first), and then shows one probe form for each Position value, owned by
// it and captioned "Probe <value>" (TOwnerForm::InitializeNewForm). Each probe is placed by the
// framework on its first show; the tests read where the system put the windows. Ends when the
// main form is closed.
#include "PositionForms.h"
#include "ui/Application.h"

TVX_PROGRAM {
  using namespace positions;
  tvx::Application->Initialize();
  tvx::Application->CreateForm(MainForm);
  tvx::Application->CreateForm(OwnerForm);
  tvx::Application->Run();
  tvx::Halt();
}
