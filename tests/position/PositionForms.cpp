#include "PositionForms.h"

#include "rtl/ClassRegistrar.h"

namespace positions {

TMainForm* MainForm = nullptr;
TOwnerForm* OwnerForm = nullptr;

TVX_BEGIN_CLASS(TMainForm, tvx::TForm);
TVX_END_CLASS;
TVX_REGISTER_CLASS(TMainForm);

TVX_BEGIN_CLASS(TOwnerForm, tvx::TForm);
TVX_END_CLASS;
TVX_REGISTER_CLASS(TOwnerForm);

TVX_BEGIN_CLASS(TProbeForm, tvx::TForm);
TVX_END_CLASS;
TVX_REGISTER_CLASS(TProbeForm);

} // namespace positions
