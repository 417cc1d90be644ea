/*
 * Keeps a last-in, first-out list of clean-up functions and runs it until it is empty.
 */
#include "Finalization.h"

#include <vector>

namespace tvx {

namespace {

std::vector<void (*)()>& Finalizations() {
  static auto* list = new std::vector<void (*)()>;
  return *list;
}

} // namespace

void AddFinalization(void (*finalize)()) {
  Finalizations().push_back(finalize);
}

void FinalizeUnits(void (*onFailure)(std::exception_ptr)) {
  auto& list = Finalizations();
  while (!list.empty()) {
    void (*finalize)() = list.back();
    // Removed before the call, so a routine that throws is not run twice and one registered during
    // the call runs next.
    list.pop_back();
    try {
      finalize();
    } catch (...) {
      if (onFailure) onFailure(std::current_exception());
    }
  }
}

} // namespace tvx
