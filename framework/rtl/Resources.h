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
  int Type;          // RT_RCDATA_ID for RCDATA
  const char* Name;  // upper-case as stored
  const uint8_t* Data;
  size_t Size;
};

// Installs the program's embedded table (called once, by the generated table's initialiser).
void RegisterResourceTable(const TResourceEntry* entries, size_t count);
// Looks a resource up in the installed table; empty span (data() == nullptr) when missing.
std::span<const uint8_t> FindEmbeddedResource(int type, std::string_view name);

// The program's resource lookup: the embedded table unless a backend installs another finder
// (the Win32 backend answers from the executable's resource section).
using TResourceFinder = std::span<const uint8_t> (*)(int type, std::string_view name);
void SetResourceFinder(TResourceFinder finder);
std::span<const uint8_t> FindResourceData(int type, std::string_view name);

} // namespace tvx
