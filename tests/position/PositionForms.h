// The three form classes of tvx_position; their definitions are MainForm.txt, OwnerForm.txt
// and ProbeForm.txt (the resources TMAINFORM, TOWNERFORM and TPROBEFORM).
#pragma once

#include "ui/Forms.h"

namespace positions {

class TMainForm : public tvx::TForm {
  TVX_DECLARE_CLASS(TMainForm)
public:
  using tvx::TForm::TForm;
};

class TOwnerForm : public tvx::TForm {
  TVX_DECLARE_CLASS(TOwnerForm)
public:
  using tvx::TForm::TForm;
  // Reads the definition (the form is shown, as stored visible), then shows the probes.
  void InitializeNewForm() override;
};

class TProbeForm : public tvx::TForm {
  TVX_DECLARE_CLASS(TProbeForm)
public:
  using tvx::TForm::TForm;
};

extern TMainForm* MainForm;
extern TOwnerForm* OwnerForm;

} // namespace positions
