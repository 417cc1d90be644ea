// Unit finalisation: each unit that needs clean-up at shut-down registers it once, during its
// initialisation. FinalizeUnits runs them in the reverse order of registration, each once; a
// failure of one is handed to `onFailure` (when given) and the others still run.
#pragma once

#include <exception>

namespace tvx {

void AddFinalization(void (*finalize)());

void FinalizeUnits(void (*onFailure)(std::exception_ptr) = nullptr);

} // namespace tvx
