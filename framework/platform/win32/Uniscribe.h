// Uniscribe (usp10.dll), looked up at run time. usp10 is no KnownDLL on Windows 8 and later, so
// an import of it would be searched for in the program's folder first; loaded here, it comes
// from the system folder. Internal to the Win32 backend.
#pragma once

#include <windows.h>

#include <usp10.h>

namespace tvx::platform::win32 {

struct UniscribeFunctions {
  decltype(&::ScriptItemize) ScriptItemize = nullptr;
  decltype(&::ScriptBreak) ScriptBreak = nullptr;
  decltype(&::ScriptLayout) ScriptLayout = nullptr;
};

// The functions, loaded once; a member is nullptr where the system lacks it.
const UniscribeFunctions& Uniscribe() noexcept;

} // namespace tvx::platform::win32
