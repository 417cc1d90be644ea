#include "Registration.h"

#include "styles/StyleManager.h"
#include "ui/Edit.h"
#include "ui/Forms.h"
#include "ui/Shapes.h"

namespace tvx {

// The framework's own classes. A form's class is registered by its unit (TVX_REGISTER_CLASS next
// to its class table), so adding a form touches no list here.
void RegisterAllClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterElementClasses();
  RegisterClasses({TEdit::StaticClass(), TForm::StaticClass()});
  styles::InitializeStyles();
}

} // namespace tvx
