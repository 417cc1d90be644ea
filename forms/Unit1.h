// Unit1: the main form. Everything about it is data: its definition is the resource TFORM1.
#pragma once

#include "styles/StyleBook.h"
#include "ui/Edit.h"
#include "ui/Forms.h"

namespace tvx {

class TForm1 : public TForm {
  TVX_DECLARE_CLASS(TForm1)
public:
  using TForm::TForm;
  TEdit* Edit1 = nullptr;
  TStyleBook* StyleBook1 = nullptr;
};

extern TForm1* Form1;

} // namespace tvx
