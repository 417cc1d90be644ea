/*
 * Fills a table of usp10.dll entry points on the first call; later calls, from any thread, get the
 * same one.
 */
#include "Uniscribe.h"

#include "SystemLibrary.h"

#include <type_traits>

namespace tvx::platform::win32 {

const UniscribeFunctions& Uniscribe() noexcept {
  static const UniscribeFunctions functions = [] {
    UniscribeFunctions f;
    // Never freed, since the pointers outlive this block; without the library they all stay null.
    if (HMODULE m = LoadSystemLibrary(L"usp10.dll")) {
      auto get = [m](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
            reinterpret_cast<void*>(GetProcAddress(m, name)));
      };
      get(f.ScriptItemize, "ScriptItemize");
      get(f.ScriptBreak, "ScriptBreak");
      get(f.ScriptLayout, "ScriptLayout");
    }
    return f;
  }();
  return functions;
}

} // namespace tvx::platform::win32
