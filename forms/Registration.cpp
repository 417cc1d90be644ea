#include "Registration.h"

#include "Unit1.h"
#include "styles/StyleManager.h"
#include "ui/Shapes.h"

namespace tvx {

void RegisterAllClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterElementClasses();
  RegisterClasses({TEdit::StaticClass(), TForm::StaticClass(), TForm1::StaticClass()});
  styles::InitializeStyles();
}

} // namespace tvx
