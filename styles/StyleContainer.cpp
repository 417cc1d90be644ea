#include "styles/StyleContainer.h"

#include "platform/Platform.h"
#include "rtl/Exceptions.h"
#include "rtl/Names.h"
#include "streams/Reader.h"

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

// A component stream whose root is the style object itself.
std::unique_ptr<TTreeObject> ReadStyleStream(std::span<const uint8_t> data) {
  if (!HasStreamSignature(data)) throw EReadError(msg::InvalidStreamFormat);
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

std::unique_ptr<TTreeObject> LoadStyleContainer(std::span<const uint8_t> data,
                                                const std::vector<std::string>& imageExtensions) {
  if (data.empty()) return nullptr;
  if (gLoadDepth >= kMaxLoadDepth) throw EReadError(msg::StreamTooDeep);
  struct Depth {
    Depth() { ++gLoadDepth; }
    ~Depth() { --gLoadDepth; }
  } depth;
  switch (StreamFormOf(data)) {
  case StreamForm::Binary:
    return ReadStyleStream(data);
  case StreamForm::Text:
    return ReadStyleText(data);
  case StreamForm::IndexedContainer:
    return LoadIndexed(data, imageExtensions);
  case StreamForm::SingleContainer:
    return ReadStyleStream(data.subspan(kStyleSignatureSize));
  case StreamForm::None:
    break;
  }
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
