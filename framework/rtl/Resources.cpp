#include "Resources.h"

#include "Exceptions.h"
#include "Names.h"

namespace tvx {

namespace {
const TResourceEntry* gTable = nullptr;
size_t gCount = 0;
TResourceFinder gFinder = nullptr;
} // namespace

void RegisterResourceTable(const TResourceEntry* entries, size_t count) {
  gTable = entries;
  gCount = count;
}

std::span<const uint8_t> FindEmbeddedResource(int type, std::string_view name) {
  for (size_t i = 0; i < gCount; ++i)
    if (gTable[i].Type == type && SameText(gTable[i].Name, name))
      return {gTable[i].Data, gTable[i].Size};
  return {};
}

TResourceFinder SetResourceFinder(TResourceFinder finder) {
  TResourceFinder previous = gFinder;
  gFinder = finder;
  return previous;
}

std::span<const uint8_t> FindResourceData(int type, std::string_view name) {
  // An installed finder replaces the table entirely: its misses are not retried there. Setting the
  // finder to nullptr brings the table back.
  return gFinder ? gFinder(type, name) : FindEmbeddedResource(type, name);
}

} // namespace tvx
