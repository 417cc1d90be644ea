// Value tags of the component stream and the flags of a component record's prefix.
#pragma once

#include <cstdint>

namespace tvx {

// The tag byte in front of every value of a component stream.
enum TValueType : uint8_t {
  vaNull = 0,        // end marker of lists, property lists, child lists and collections
  vaList = 1,        // values, then vaNull
  vaInt8 = 2,        // 1 byte, signed
  vaInt16 = 3,       // 2 bytes, signed
  vaInt32 = 4,       // 4 bytes, signed
  vaExtended = 5,    // 10 bytes, x87 80-bit extended real
  vaString = 6,      // length byte, bytes (Windows-1252 text)
  vaIdent = 7,       // length byte, bytes (UTF-8 identifier)
  vaFalse = 8,       // no payload
  vaTrue = 9,        // no payload
  vaBinary = 10,     // 4-byte signed length, bytes
  vaSet = 11,        // short strings ended by an empty one
  vaLString = 12,    // 4-byte signed length, bytes (Windows-1252 text)
  vaNil = 13,        // no payload
  vaCollection = 14, // items, then vaNull
  vaSingle = 15,     // 4 bytes, IEEE 754 single
  vaCurrency = 16,   // 8 bytes, signed, value times 10000
  vaDate = 17,       // 8 bytes, IEEE 754 double (OLE Automation date)
  vaWString = 18,    // 4-byte signed count of UTF-16 code units, 2 * count bytes
  vaInt64 = 19,      // 8 bytes, signed
  vaUTF8String = 20, // 4-byte signed length, bytes (UTF-8 text)
  vaDouble = 21,     // 8 bytes, IEEE 754 double
};

inline constexpr uint8_t kMaxValueType = vaDouble;

// Flags in the low four bits of a component record's prefix byte (0xF0 | flags).
enum TFilerFlag : uint8_t {
  ffInherited = 1, // the component exists in an ancestor definition: look it up, don't create it
  ffChildPos = 2,  // a child position (one integer value) follows the prefix
  ffInline = 4,    // the component is an inline frame
};
using TFilerFlags = uint8_t;

inline constexpr uint8_t kPrefixMarker = 0xF0;

// The four bytes every binary component stream starts with.
inline constexpr uint8_t kStreamSignature[4] = {'T', 'P', 'F', '0'};

} // namespace tvx
