// The executable's own resource section: the finder the Win32 backend installs as the program's
// resource lookup (rtl/Resources.h). Free of <windows.h>, so that an includer need not take it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tvx::platform::win32 {

// The resource of that type and name in the executable (names are stored in upper case; the
// lookup ignores case); empty when there is none.
std::span<const uint8_t> FindModuleResource(int type, std::string_view name);

} // namespace tvx::platform::win32
