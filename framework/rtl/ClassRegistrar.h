// Registers a class under its name when the program starts, from the .cpp that defines its
// class table. A form's unit names its own class this way, so that no central list has to know
// it:
//   TVX_BEGIN_CLASS(TForm2, TForm) ...;
//   TVX_END_CLASS;
//   TVX_REGISTER_CLASS(TForm2);
// The registration runs only when the object file is linked; form units are linked as objects.
#pragma once

#include "TypeInfo.h"

#define TVX_REGISTER_CLASS(T)                                                                      \
  namespace {                                                                                      \
  [[maybe_unused]] const bool tvxRegistered##T = (::tvx::RegisterClass(T::StaticClass()), true);   \
  }                                                                                                \
  static_assert(true, "TVX_REGISTER_CLASS is followed by a semicolon")
