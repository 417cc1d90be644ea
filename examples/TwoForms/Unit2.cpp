/*
 * Publishes the second form's components and handlers by name and implements the two handlers.
 */
#include "Unit2.h"

#include "rtl/ClassRegistrar.h"

namespace twoforms {

TForm2* Form2 = nullptr;

// These strings are the names the definition uses, so renaming a component or handler there means
// changing it here too.
TVX_BEGIN_CLASS(TForm2, tvx::TForm)
    .Field("Edit2", &TForm2::Edit2, tvx::TEdit::StaticClass())
    .Field("Rectangle1", &TForm2::Rectangle1, tvx::TRectangle::StaticClass())
    .Field("Label1", &TForm2::Label1, tvx::TLabel::StaticClass())
    .Method("Edit2Change", &TForm2::Edit2Change)
    .Method("Rectangle1Click", &TForm2::Rectangle1Click);
TVX_END_CLASS;
TVX_REGISTER_CLASS(TForm2);

void TForm2::Edit2Change(tvx::TComponent* Sender) {
  Label1->SetText(Edit2->Text());
}

void TForm2::Rectangle1Click(tvx::TComponent* Sender) {
  Close();
}

} // namespace twoforms
