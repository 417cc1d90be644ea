// Unit1: the main form. Its look and content are data: the definition Form1.txt, compiled into
// the resource TFORM1. The class only declares a field for each named component that the
// program wants to reach by name.
#pragma once

#include "ui/Edit.h"
#include "ui/Forms.h"

namespace twoforms {

class TForm1 : public tvx::TForm {
  TVX_DECLARE_CLASS(TForm1)
public:
  using tvx::TForm::TForm;
  tvx::TEdit* Edit1 = nullptr; // bound to the component named Edit1 when the definition is read
};

// The form's variable: set by Application->CreateForm when the form is created.
extern TForm1* Form1;

} // namespace twoforms
