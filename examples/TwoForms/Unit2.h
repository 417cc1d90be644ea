// Unit2: the second form, defined by Form2.txt (the resource TFORM2). Its definition stores
// Visible = True, so it is shown as soon as it has been created. Two handlers, bound by name in
// the definition: what is typed in the field is shown in the label, and a press on the
// rectangle closes the form.
#pragma once

#include "ui/Edit.h"
#include "ui/Forms.h"
#include "ui/Shapes.h"

namespace twoforms {

class TForm2 : public tvx::TForm {
  TVX_DECLARE_CLASS(TForm2)
public:
  using tvx::TForm::TForm;
  tvx::TEdit* Edit2 = nullptr;
  tvx::TRectangle* Rectangle1 = nullptr;
  tvx::TLabel* Label1 = nullptr;

  // Handlers: Edit2's OnChange and Rectangle1's OnClick (a TNotifyEvent takes the sender).
  void Edit2Change(tvx::TComponent* Sender);
  void Rectangle1Click(tvx::TComponent* Sender);
};

extern TForm2* Form2;

} // namespace twoforms
