// The forms a block of stream bytes can have, told apart by their first bytes, and the index of
// an indexed style container. Every caller that must know what it holds (the reader's entry
// points, the style container loader, the resource tool) asks StreamFormOf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tvx {

inline constexpr char kStyleIndexedSignature[] = "FMX_STYLE 2.5";
inline constexpr char kStyleSingleSignature[] = "FMX_STYLE 2.0";
inline constexpr size_t kStyleSignatureSize = 13;

enum class StreamForm {
  None,             // none of the forms below: empty, or unknown first bytes
  Binary,           // a binary component stream: "TPF0", or first byte 0xFF, or four zero bytes
  Text,             // the text form of a component stream (converted before reading)
  IndexedContainer, // "FMX_STYLE 2.5", an index and the bodies
  SingleContainer,  // "FMX_STYLE 2.0" followed by one component stream
};

// The form of `data`, from its first bytes only. Binary includes the two headers that are taken
// for a binary stream without being one (first byte 0xFF, four zero bytes): reading them then
// fails with "Invalid stream format" rather than passing them over as no stream at all.
StreamForm StreamFormOf(std::span<const uint8_t> data);

// The form of bytes that must hold a stream or a container (a file given to the resource tool):
// StreamFormOf, with what is none refused by EReadError "Invalid stream format": None, and the
// headers taken for a binary stream that lack "TPF0".
StreamForm RequiredStreamFormOf(std::span<const uint8_t> data);

// True when the bytes start with the binary stream signature "TPF0".
bool HasStreamSignature(std::span<const uint8_t> data);

// One entry of an indexed container's index.
struct StyleIndexEntry {
  std::string Name;    // lower-cased, as style lookups compare it
  std::string Written; // as stored in the index
  uint32_t Size = 0;
  size_t Offset = 0; // of the body, from the container's first byte
};

// Reads the index of an indexed container (the bytes start with the signature). Raises
// EReadError: "Invalid property value" for a missing list tag, a name that is no string value or
// a size that is no 8-, 16- or 32-bit integer or is negative; "Stream read error" when the data
// ends inside the index or the bodies reach beyond the end of the data; "Invalid stream format"
// for a size of 0 (a body would have to be the whole container, which starts with the signature).
std::vector<StyleIndexEntry> ReadStyleIndex(std::span<const uint8_t> container);

} // namespace tvx
