// Unit finalisation: each unit that needs clean-up at shut-down registers it once, during its
// initialisation. FinalizeUnits runs them in the reverse order of registration, each once; a
// failure of one is dropped so that the others still run.
#pragma once

namespace tvx {

void AddFinalization(void (*finalize)());
void FinalizeUnits();

} // namespace tvx
