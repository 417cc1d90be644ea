/*
 * Builds TForm1's class table, tying two field names to typed member pointers, and registers the
 * class.
 */
#include "Unit1.h"

#include "rtl/ClassRegistrar.h"

namespace tvx {

TForm1* Form1 = nullptr;

TVX_BEGIN_CLASS(TForm1, TForm)
    .Field("Edit1", &TForm1::Edit1, TEdit::StaticClass())
    .Field("StyleBook1", &TForm1::StyleBook1, TStyleBook::StaticClass());
TVX_END_CLASS;
TVX_REGISTER_CLASS(TForm1);

} // namespace tvx
