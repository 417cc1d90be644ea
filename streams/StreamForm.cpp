#include "streams/StreamForm.h"

#include "rtl/Exceptions.h"
#include "rtl/Names.h"
#include "streams/ByteCursor.h"
#include "streams/Reader.h"
#include "streams/ValueType.h"

#include <cstring>

namespace tvx {

namespace {

bool StartsWith(std::span<const uint8_t> data, const void* prefix, size_t n) {
  return data.size() >= n && std::memcmp(data.data(), prefix, n) == 0;
}

bool IsTextFormStart(std::span<const uint8_t> data) {
  if (StartsWith(data, "\xEF\xBB\xBF", 3)) return true;
  switch (data[0]) {
  case 0x09:
  case 0x0B:
  case 0x0D:
  case 0x20:
  case 'o':
  case 'O':
  case 'i':
  case 'I':
    return true;
  default:
    return false;
  }
}

} // namespace

StreamForm RequiredStreamFormOf(std::span<const uint8_t> data) {
  const StreamForm form = StreamFormOf(data);
  // Text only by the reader's own first-byte rule; other bytes are no stream at all, not text
  // with a syntax error. The headers taken for a binary stream are refused unless they are one.
  if (form == StreamForm::None || (form == StreamForm::Binary && !HasStreamSignature(data)))
    throw EReadError(msg::InvalidStreamFormat);
  return form;
}

bool HasStreamSignature(std::span<const uint8_t> data) {
  return StartsWith(data, kStreamSignature, sizeof kStreamSignature);
}

StreamForm StreamFormOf(std::span<const uint8_t> data) {
  if (data.empty()) return StreamForm::None;
  static constexpr uint8_t kZeros[4] = {0, 0, 0, 0};
  if (data[0] == 0xFF || HasStreamSignature(data) || StartsWith(data, kZeros, 4))
    return StreamForm::Binary;
  if (IsTextFormStart(data)) return StreamForm::Text;
  if (StartsWith(data, kStyleIndexedSignature, kStyleSignatureSize))
    return StreamForm::IndexedContainer;
  if (StartsWith(data, kStyleSingleSignature, kStyleSignatureSize))
    return StreamForm::SingleContainer;
  return StreamForm::None;
}

std::vector<StyleIndexEntry> ReadStyleIndex(std::span<const uint8_t> container) {
  if (!StartsWith(container, kStyleIndexedSignature, kStyleSignatureSize))
    throw EReadError(msg::InvalidStreamFormat);
  TReader reader(container.subspan(kStyleSignatureSize));
  if (reader.ReadValue() != vaList) throw EReadError(msg::InvalidPropertyValue);
  std::vector<StyleIndexEntry> entries;
  while (reader.NextValue() != vaNull) {
    StyleIndexEntry e;
    e.Written = reader.ReadString();
    e.Name = LowerCase(e.Written);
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
  ByteCursor bodies(container);
  bodies.Skip(kStyleSignatureSize + reader.Position());
  for (StyleIndexEntry& e : entries) {
    e.Offset = bodies.Position();
    bodies.Skip(e.Size);
  }
  return entries;
}

} // namespace tvx
