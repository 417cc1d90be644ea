// Runs the framework's start-up before the main program: the class registry is filled and the
// style engine installed. Linked as an object so it is always part of the program.
#include "Registration.h"

namespace {
const bool registered = (tvx::RegisterAllClasses(), true);
} // namespace
