#include "Unit1.h"

#include "rtl/ClassRegistrar.h"

namespace twoforms {

TForm1* Form1 = nullptr;

// The class table: the class's name, its base, and its published fields (name, member, class).
TVX_BEGIN_CLASS(TForm1, tvx::TForm).Field("Edit1", &TForm1::Edit1, tvx::TEdit::StaticClass());
TVX_END_CLASS;
// Registers TForm1 under its name when the program starts.
TVX_REGISTER_CLASS(TForm1);

} // namespace twoforms
