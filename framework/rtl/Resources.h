// Resources linked into the program: a table of (type, name) -> bytes, names compared without
// regard to case. On Linux the build generates the table; on Windows the executable's own
// resource section answers the same questions through the Win32 backend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tvx {

inline constexpr int RT_RCDATA_ID = 10;

struct TResourceEntry {
  int Type;         // RT_RCDATA_ID for RCDATA
  const char* Name; // upper-case as stored
  const uint8_t* Data;
  size_t Size;
};

// Installs the program's embedded table (called once, by the generated table's initialiser).
void RegisterResourceTable(const TResourceEntry* entries, size_t count);
// Looks a resource up in the installed table; empty span (data() == nullptr) when missing.
std::span<const uint8_t> FindEmbeddedResource(int type, std::string_view name);

// The program's one resource lookup, for every layer (the streams read forms through it, the
// forms their icon): the embedded table unless another finder is installed. The Win32 backend
// installs the executable's resource section; a program or a test may put a finder of its own
// in front and hand what it does not hold to the one it replaced.
using TResourceFinder = std::span<const uint8_t> (*)(int type, std::string_view name);
// Installs `finder` (null: the embedded table) and returns the one it replaces.
TResourceFinder SetResourceFinder(TResourceFinder finder);
std::span<const uint8_t> FindResourceData(int type, std::string_view name);

} // namespace tvx
