// Warnings of `tolvanex-res check` about a form's bindings: a published field of the form's
// class that no component of the definition fills, and a named component that fills no field.
// Both read without a failure, and both leave a program with a field that stays empty.
#pragma once

#include "rtl/Components.h"

#include <string>
#include <vector>

namespace tvx::restool {

// One line per finding, in the order of the class's fields (base classes first) and then of
// the form's components; none when `root` is not a form.
std::vector<std::string> FormBindingWarnings(const TComponent& root);

} // namespace tvx::restool
