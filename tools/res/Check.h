// tolvanex-res check: reads a stream or a style container into live objects of the program's own
// classes and describes what came out. Needs the framework's class registration.
#pragma once

#include "streams/TextForm.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tvx::restool {

// Reads `data` (binary or text stream, or style container) into objects and returns a short
// description of the objects; the read's exception is passed on when it fails. A style book's
// items are all loaded, not only the one the running system would choose. When `warnings` is
// given, it receives the binding warnings of a form (CheckWarnings.h).
std::string CheckInput(std::span<const uint8_t> data, const TTextFileLoader& loader,
                       std::vector<std::string>* warnings = nullptr);

} // namespace tvx::restool
