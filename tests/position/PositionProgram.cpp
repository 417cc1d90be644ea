// Shows the main form and the owner form, then, once the loop runs (the main form is known by
// then), one probe form for each Position value, owned by the owner form and captioned
// "Probe <value>". Each probe is placed by the framework on its first show; the tests read
// where the system put the windows. Ends when the main form is closed.
#include "PositionForms.h"
#include "ui/Application.h"

#include <utility>

TVX_PROGRAM {
  using namespace positions;
  using tvx::TFormPosition;
  tvx::Application->Initialize();
  tvx::Application->CreateForm(MainForm);
  tvx::Application->CreateForm(OwnerForm);
  static tvx::TTimer start;
  start.OnTimer = [] {
    start.Stop();
    const std::pair<const char*, TFormPosition> positions[] = {
        {"Designed", TFormPosition::Designed},
        {"ScreenCenter", TFormPosition::ScreenCenter},
        {"DesktopCenter", TFormPosition::DesktopCenter},
        {"MainFormCenter", TFormPosition::MainFormCenter},
        {"OwnerFormCenter", TFormPosition::OwnerFormCenter},
        {"Default", TFormPosition::Default},
        {"DefaultPosOnly", TFormPosition::DefaultPosOnly},
        {"DefaultSizeOnly", TFormPosition::DefaultSizeOnly},
    };
    for (const auto& [name, position] : positions) {
      auto* probe = new TProbeForm(OwnerForm);
      probe->InitializeNewForm();
      // Every probe is read as "ProbeForm": renamed, the owner's next one can take that name.
      probe->SetName(std::string("Probe") + name);
      probe->SetCaption(std::string("Probe ") + name);
      probe->SetPosition(position);
      probe->Show();
    }
  };
  start.Start(1);
  tvx::Application->Run();
  tvx::Halt();
}
