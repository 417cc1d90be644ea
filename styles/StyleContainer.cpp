#include "styles/StyleContainer.h"

#include "platform/Platform.h"
#include "rtl/Exceptions.h"
#include "rtl/Names.h"
#include "streams/Reader.h"

#include <cstring>

namespace tvx {

// clang-format off
TVX_BEGIN_CLASS(TStyleContainer, TTreeObject);
TVX_END_CLASS;
// clang-format on

TStyleContainer::TStyleContainer(TComponent* owner) : TTreeObject(owner) {}
TStyleContainer::~TStyleContainer() = default;

TTreeObject* TStyleContainer::FindStyleRoot(std::string_view name) const {
  for (TTreeObject* child : Children())
    if (SameText(child->StyleName(), name)) return child;
  return nullptr;
}

namespace styles {

namespace {

TTreeObject* gStyleBeingLoaded = nullptr;
// Containers being loaded inside one another (a style book stored in a container loads its own
// container while it is read); bounded so that nested data cannot exhaust the stack.
int gLoadDepth = 0;
constexpr int kMaxLoadDepth = 8;

bool StartsWith(std::span<const uint8_t> data, const char* text, size_t n) {
  return data.size() >= n && std::memcmp(data.data(), text, n) == 0;
}

// A component stream whose root is the style object itself.
std::unique_ptr<TTreeObject> ReadStyleStream(std::span<const uint8_t> data) {
  if (!StartsWith(data, "TPF0", 4)) throw EReadError(msg::InvalidStreamFormat);
  TReader reader(data);
  std::unique_ptr<TComponent> root(reader.ReadRootComponent(nullptr));
  auto* style = dynamic_cast<TTreeObject*>(root.get());
  if (!style) throw EReadError(msg::InvalidStreamFormat);
  root.release();
  return std::unique_ptr<TTreeObject>(style);
}

// The text form of such a stream, converted by the streams layer.
std::unique_ptr<TTreeObject> ReadStyleText(std::span<const uint8_t> data) {
  std::unique_ptr<TComponent> root(ReadComponentFromBytes(data, nullptr));
  auto* style = dynamic_cast<TTreeObject*>(root.get());
  if (!style) throw EReadError(msg::InvalidStreamFormat);
  root.release();
  return std::unique_ptr<TTreeObject>(style);
}

// One entry of an indexed container: a read operation of its own over exactly its bytes. Its
// components have received Loaded when its root is appended.
void ReadEntry(TStyleContainer& style, std::span<const uint8_t> body) {
  TReader reader(body);
  std::unique_ptr<TComponent> root(reader.ReadRootComponent(nullptr));
  auto* object = dynamic_cast<TTreeObject*>(root.get());
  if (!object) throw EReadError(msg::InvalidStreamFormat);
  root.release();
  style.AddObject(object);
}

std::unique_ptr<TTreeObject> LoadIndexed(std::span<const uint8_t> data,
                                         const std::vector<std::string>& imageExtensions) {
  const std::vector<StyleIndexEntry> entries = ReadStyleIndex(data);
  auto style = std::make_unique<TStyleContainer>(nullptr);
  StyleLoadingScope scope(style.get());
  // Images first, so that elements referring to them by name find them among the children
  // already loaded; then everything else. Both passes keep the index order.
  for (bool images : {true, false})
    for (const StyleIndexEntry& e : entries)
      if (HasImageExtension(e.Name, imageExtensions) == images)
        ReadEntry(*style, data.subspan(e.Offset, e.Size));
  return style;
}

} // namespace

std::vector<StyleIndexEntry> ReadStyleIndex(std::span<const uint8_t> container) {
  if (!StartsWith(container, kIndexedSignature, kSignatureSize))
    throw EReadError(msg::InvalidStreamFormat);
  TReader reader(container.subspan(kSignatureSize));
  if (reader.ReadValue() != vaList) throw EReadError(msg::InvalidPropertyValue);
  std::vector<StyleIndexEntry> entries;
  while (reader.NextValue() != vaNull) {
    StyleIndexEntry e;
    e.Name = LowerCase(reader.ReadString());
    const TValueType sizeTag = reader.NextValue();
    if (sizeTag != vaInt8 && sizeTag != vaInt16 && sizeTag != vaInt32)
      throw EReadError(msg::InvalidPropertyValue);
    const int32_t size = reader.ReadInteger();
    if (size < 0) throw EReadError(msg::InvalidPropertyValue);
    // A size of 0 would make the whole container the body, and that starts with the signature.
    if (size == 0) throw EReadError(msg::InvalidStreamFormat);
    e.Size = static_cast<uint32_t>(size);
    entries.push_back(std::move(e));
  }
  reader.ReadValue(); // vaNull
  // The bodies follow the index back to back; all of them must lie inside the data, which is
  // checked before any is read.
  uint64_t offset = kSignatureSize + reader.Position();
  for (StyleIndexEntry& e : entries) {
    e.Offset = static_cast<size_t>(offset);
    offset += e.Size;
    if (offset > container.size()) throw EReadError(msg::ReadError);
  }
  return entries;
}

std::unique_ptr<TTreeObject> LoadStyleContainer(std::span<const uint8_t> data,
                                                const std::vector<std::string>& imageExtensions) {
  if (data.empty()) return nullptr;
  if (gLoadDepth >= kMaxLoadDepth) throw EReadError(msg::StreamTooDeep);
  struct Depth {
    Depth() { ++gLoadDepth; }
    ~Depth() { --gLoadDepth; }
  } depth;
  const uint8_t first = data[0];
  static constexpr char kZeros[4] = {0, 0, 0, 0};
  if (first == 0xFF || StartsWith(data, "TPF0", 4) || StartsWith(data, kZeros, 4))
    return ReadStyleStream(data);
  if (first == 0x09 || first == 0x0B || first == 0x0D || first == 0x20 || first == 'I' ||
      first == 'O' || first == 'i' || first == 'o' || StartsWith(data, "\xEF\xBB\xBF", 3))
    return ReadStyleText(data);
  if (StartsWith(data, kIndexedSignature, kSignatureSize))
    return LoadIndexed(data, imageExtensions);
  if (StartsWith(data, kSingleSignature, kSignatureSize))
    return ReadStyleStream(data.subspan(kSignatureSize));
  return nullptr;
}

std::unique_ptr<TTreeObject> LoadStyleContainer(std::span<const uint8_t> data) {
  return LoadStyleContainer(data, PlatformImageExtensions());
}

bool HasImageExtension(std::string_view name, const std::vector<std::string>& imageExtensions) {
  for (const std::string& ext : imageExtensions)
    if (!ext.empty() && EndsWithText(name, ext)) return true;
  return false;
}

std::vector<std::string> PlatformImageExtensions() {
  std::vector<std::string> exts;
  for (const std::string& e : platform::GetPlatform().ImageExtensions())
    if (!e.empty()) exts.push_back(LowerCase(e));
  if (exts.empty()) exts.push_back(".png");
  return exts;
}

TTreeObject* StyleBeingLoaded() {
  return gStyleBeingLoaded;
}

StyleLoadingScope::StyleLoadingScope(TTreeObject* style) : previous_(gStyleBeingLoaded) {
  gStyleBeingLoaded = style;
}

StyleLoadingScope::~StyleLoadingScope() {
  gStyleBeingLoaded = previous_;
}

} // namespace styles
} // namespace tvx
