/*
 * Publishes two component fields by name and class, then registers the form's class for lookup.
 */
#include "Unit2.h"

#include "rtl/ClassRegistrar.h"

namespace twoforms {

// Null until CreateForm sets it.
TForm2* Form2 = nullptr;

TVX_BEGIN_CLASS(TForm2, tvx::TForm)
    .Field("Edit2", &TForm2::Edit2, tvx::TEdit::StaticClass())
    .Field("Rectangle1", &TForm2::Rectangle1, tvx::TRectangle::StaticClass());
TVX_END_CLASS;
TVX_REGISTER_CLASS(TForm2);

} // namespace twoforms
