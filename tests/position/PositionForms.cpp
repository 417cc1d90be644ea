/*
 * Registers the three form classes and lets the owner form build its probes. Each probe is read
 * from its definition, renamed, given its position and only then shown, because the position takes
 * effect on the first show.
 */
#include "PositionForms.h"

#include "rtl/ClassRegistrar.h"

#include <string>
#include <utility>

namespace positions {

TMainForm* MainForm = nullptr;
TOwnerForm* OwnerForm = nullptr;

TVX_BEGIN_CLASS(TMainForm, tvx::TForm);
TVX_END_CLASS;
TVX_REGISTER_CLASS(TMainForm);

TVX_BEGIN_CLASS(TOwnerForm, tvx::TForm);
TVX_END_CLASS;
TVX_REGISTER_CLASS(TOwnerForm);

void TOwnerForm::InitializeNewForm() {
  // Comes first so that the owner form has its own place and size before a probe is centred on it.
  tvx::TForm::InitializeNewForm();
  using tvx::TFormPosition;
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
    // Passing this makes the owner form the owner of each probe, which OwnerFormCenter relies on.
    auto* probe = new TProbeForm(this);
    probe->InitializeNewForm();
    // Every probe is read as "ProbeForm": renamed, the owner's next one can take that name.
    probe->SetName(std::string("Probe") + name);
    probe->SetCaption(std::string("Probe ") + name);
    probe->SetPosition(position);
    probe->Show();
  }
}

TVX_BEGIN_CLASS(TProbeForm, tvx::TForm);
TVX_END_CLASS;
TVX_REGISTER_CLASS(TProbeForm);

} // namespace positions
