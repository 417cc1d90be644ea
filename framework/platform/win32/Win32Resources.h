// The executable's own resource section, for code beside the Win32 backend (the preview's
// default styles) as for the backend itself. Free of <windows.h>, whose FindResource macro
// would otherwise rename functions of that name in the includer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tvx::platform::win32 {

// The resource of that type and name in the executable (names are stored in upper case; the
// lookup ignores case); empty when there is none.
std::span<const uint8_t> FindModuleResource(int type, std::string_view name);

} // namespace tvx::platform::win32
