// Unit2: the second form, defined by Form2.txt (the resource TFORM2). Its definition stores
// Visible = True, so it is shown as soon as it has been created.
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
};

extern TForm2* Form2;

} // namespace twoforms
