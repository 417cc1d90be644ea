// TReader, the values: the primitives that read one value each, by tag, and the skipping of
// values, properties and components by their lengths (iteratively, whatever the nesting).
#include "streams/Reader.h"

#include "rtl/Utf.h"
#include "streams/Extended.h"
#include "streams/ReaderNesting.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace tvx {

using namespace reader;

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the five unassigned bytes map to the C1 controls of the same
// value, as the system conversion does. Bytes 0xA0 to 0xFF equal their code points.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Each input byte grows to one, two or three UTF-8 bytes, and the table holds no value that needs
// four. Byte 0xE9 keeps its code point and becomes C3 A9; byte 0x80 maps to 0x20AC and becomes E2
// 82 AC.
std::string AnsiToUtf8(const uint8_t* p, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    if (b < 0x80) {
      out += char(b);
      continue;
    }
    const char32_t cp = b < 0xA0 ? kCp1252High[b - 0x80] : char32_t(b);
    if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

} // namespace

// Must be called with the tag still unread, because SkipValue starts from it. Skipping first
// leaves the position after the refused value, so whoever catches the error can go on with the
// next record. It never returns normally, which is why callers have no return after it.
void TReader::RejectValue() {
  SkipValue();
  throw EReadError(msg::InvalidPropertyValue);
}

// ---------------------------------------------------------------------------------------------
// Value primitives

TValueType TReader::NextValue() {
  return TValueType(in_.PeekU8());
}

TValueType TReader::ReadValue() {
  return TValueType(*in_.Take(1));
}

// Only peeks: the terminator stays in the stream and the caller has to take it, as ReadProperties
// does after its loop.
bool TReader::EndOfList() {
  return in_.PeekU8() == vaNull;
}

// Narrow values are sign-extended, so the byte 0xFF after vaInt8 gives -1. A vaInt64 value is
// refused even when it would fit.
int32_t TReader::ReadInteger() {
  switch (in_.PeekU8()) {
  case vaInt8:
    in_.Take(1);
    return in_.ReadLE<int8_t>();
  case vaInt16:
    in_.Take(1);
    return in_.ReadLE<int16_t>();
  case vaInt32:
    in_.Take(1);
    return in_.ReadLE<int32_t>();
  default:
    RejectValue();
  }
}

// Falls back with the tag unread, so ReadInteger can examine it again. ReadDouble and ReadFloat
// chain on in the same way, which lets a real property accept a value stored as an integer.
int64_t TReader::ReadInt64() {
  if (in_.PeekU8() == vaInt64) {
    in_.Take(1);
    return in_.ReadLE<int64_t>();
  }
  return ReadInteger();
}

double TReader::ReadDouble() {
  if (in_.PeekU8() == vaDouble) {
    in_.Take(1);
    return std::bit_cast<double>(in_.ReadLE<uint64_t>());
  }
  return double(ReadInt64());
}

double TReader::ReadFloat() {
  if (in_.PeekU8() == vaExtended) {
    in_.Take(1);
    return ExtendedToDouble(in_.Take(10));
  }
  return ReadDouble();
}

float TReader::ReadSingle() {
  if (in_.PeekU8() == vaSingle) {
    in_.Take(1);
    return std::bit_cast<float>(in_.ReadLE<uint32_t>());
  }
  return float(ReadInt64());
}

// The result counts ten-thousandths. A vaCurrency value is stored that way already, while an
// integer is scaled here: 12 becomes 120000.
int64_t TReader::ReadCurrency() {
  if (in_.PeekU8() == vaCurrency) {
    in_.Take(1);
    return in_.ReadLE<int64_t>();
  }
  const int64_t v = ReadInt64();
  int64_t scaled = 0;
  // The integer has been consumed by now, so this throws directly; RejectValue would skip the
  // value after it as well.
  if (__builtin_mul_overflow(v, int64_t(10000), &scaled))
    throw EReadError(msg::InvalidPropertyValue);
  return scaled;
}

double TReader::ReadDate() {
  if (in_.PeekU8() == vaDate) {
    in_.Take(1);
    return std::bit_cast<double>(in_.ReadLE<uint64_t>());
  }
  return double(ReadInt64());
}

std::string TReader::ReadString() {
  switch (in_.PeekU8()) {
  case vaString: {
    in_.Take(1);
    // One length byte limits this form to 255 bytes; vaLString takes its length from ReadLength.
    const size_t n = *in_.Take(1);
    return AnsiToUtf8(in_.Take(n), n);
  }
  case vaLString: {
    in_.Take(1);
    const size_t n = size_t(in_.ReadLength());
    return AnsiToUtf8(in_.Take(n), n);
  }
  case vaWString: {
    in_.Take(1);
    const uint64_t n = uint64_t(in_.ReadLength());
    const uint8_t* p = in_.Take(2 * n); // checked before the text is allocated
    std::u16string units(size_t(n), u'\0');
    // Units are put together low byte first, whatever the host's byte order: 41 00 gives 0x0041.
    for (size_t i = 0; i < units.size(); ++i)
      units[i] = char16_t(p[2 * i] | (unsigned(p[2 * i + 1]) << 8));
    return Utf16ToUtf8(units);
  }
  case vaUTF8String: {
    in_.Take(1);
    const size_t n = size_t(in_.ReadLength());
    const uint8_t* p = in_.Take(n);
    return SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(p), n));
  }
  default:
    RejectValue();
  }
}

// An empty string gives the zero character. A character beyond the 16-bit range takes two UTF-16
// units and is refused like any longer text.
char16_t TReader::ReadChar() {
  const std::u16string units = Utf8ToUtf16(ReadString());
  if (units.size() > 1) throw EReadError(msg::InvalidPropertyValue);
  return units.empty() ? u'\0' : units[0];
}

// Tags that carry no text are returned as their spelled names, so an enumeration lookup by name
// also works for a value stored as vaTrue or vaFalse.
std::string TReader::ReadIdent() {
  switch (in_.PeekU8()) {
  case vaIdent:
    in_.Take(1);
    return ReadStr();
  case vaFalse:
    in_.Take(1);
    return "False";
  case vaTrue:
    in_.Take(1);
    return "True";
  case vaNil:
    in_.Take(1);
    return "nil";
  case vaNull:
    in_.Take(1);
    return "Null";
  default:
    RejectValue();
  }
}

bool TReader::ReadBoolean() {
  switch (in_.PeekU8()) {
  case vaFalse:
    in_.Take(1);
    return false;
  case vaTrue:
    in_.Take(1);
    return true;
  default:
    RejectValue();
  }
}

void TReader::ReadListBegin() {
  if (in_.PeekU8() != vaList) RejectValue();
  in_.Take(1);
}

void TReader::ReadListEnd() {
  if (in_.PeekU8() != vaNull) RejectValue();
  in_.Take(1);
}

// The view points into the stream's own bytes and no text is converted, so it must not outlive
// them; ReadStr makes a copy.
std::string_view TReader::ReadStrView() {
  const size_t n = *in_.Take(1);
  const uint8_t* p = in_.Take(n);
  return std::string_view(reinterpret_cast<const char*>(p), n);
}

std::string TReader::ReadStr() {
  return std::string(ReadStrView());
}

void TReader::ReadSignature() {
  if (std::memcmp(in_.Take(4), kStreamSignature, 4) != 0)
    throw EReadError(msg::InvalidStreamFormat);
}

// A byte below the marker is left in place, since it is already the length of the class name.
// childPos keeps the caller's value unless ffChildPos is set.
void TReader::ReadPrefix(TFilerFlags& flags, int& childPos) {
  flags = 0;
  if (in_.PeekU8() < kPrefixMarker) return;
  flags = TFilerFlags(*in_.Take(1) & 0x0F);
  if (flags & ffChildPos) childPos = ReadInteger();
}

std::vector<uint8_t> TReader::ReadBinary() {
  if (in_.PeekU8() != vaBinary) RejectValue();
  in_.Take(1);
  const size_t n = size_t(in_.ReadLength());
  const uint8_t* p = in_.Take(n); // checked before the copy is allocated
  return std::vector<uint8_t>(p, p + n);
}

// ---------------------------------------------------------------------------------------------
// Skipping

void TReader::SkipValue() {
  const uint8_t tag = in_.PeekU8();
  // An unknown tag has no known length, so it is refused before anything is taken.
  if (tag > kMaxValueType) throw EReadError(msg::InvalidPropertyValue);
  in_.Take(1);
  switch (tag) {
  case vaList:
    SkipNested(kListValues);
    return;
  case vaCollection:
    SkipNested(kCollectionItems);
    return;
  case vaNull:
  case vaFalse:
  case vaTrue:
  case vaNil:
    return;
  case vaInt8:
    in_.Take(1);
    return;
  case vaInt16:
    in_.Take(2);
    return;
  case vaInt32:
  case vaSingle:
    in_.Take(4);
    return;
  case vaExtended:
    in_.Take(10);
    return;
  case vaCurrency:
  case vaDate:
  case vaInt64:
  case vaDouble:
    in_.Take(8);
    return;
  case vaString:
  case vaIdent:
    in_.Take(*in_.Take(1));
    return;
  case vaBinary:
  case vaLString:
  case vaUTF8String:
    in_.Take(uint64_t(in_.ReadLength()));
    return;
  case vaWString:
    // The length counts 16-bit units, hence two bytes for each.
    in_.Take(2 * uint64_t(in_.ReadLength()));
    return;
  case vaSet:
    // The elements are length-prefixed names; the zero length that ends the set is consumed by the
    // loop condition itself.
    for (size_t n; (n = *in_.Take(1)) != 0;)
      in_.Take(n);
    return;
  }
}

// Skips nested content with an explicit stack instead of recursion, so a stream nested
// arbitrarily deep cannot exhaust the call stack. Scalar values inside are passed to SkipValue,
// which returns at once for them; lists and collections push a frame here instead.
void TReader::SkipNested(uint8_t outer, uint8_t inner) {
  // The top frame is worked off first, so inner content is expected before the rest of outer.
  std::vector<uint8_t> stack{outer};
  if (inner != kNoFrame) stack.push_back(inner);
  auto skipOne = [&] {
    const uint8_t tag = in_.PeekU8();
    if (tag == vaList || tag == vaCollection) {
      in_.Take(1);
      stack.push_back(tag == vaList ? kListValues : kCollectionItems);
    } else {
      SkipValue();
    }
  };
  while (!stack.empty()) {
    // One zero byte closes every kind of frame: it is vaNull among values and items, and the
    // length of an empty name among records.
    if (in_.PeekU8() == 0) {
      in_.Take(1);
      stack.pop_back();
      continue;
    }
    switch (stack.back()) {
    case kListValues:
      skipOne();
      break;
    case kCollectionItems:
      if (IsIntegerTag(in_.PeekU8())) SkipValue(); // the item's index
      if (in_.PeekU8() != vaList) throw EReadError(msg::InvalidPropertyValue);
      in_.Take(1);
      // This frame also consumes the zero that ends the item's list, so the collection frame
      // resumes at the next item.
      stack.push_back(kPropertyRecords);
      break;
    case kPropertyRecords:
      in_.Take(*in_.Take(1)); // the name
      skipOne();
      break;
    case kChildRecords: {
      TFilerFlags flags = 0;
      int childPos = 0;
      ReadPrefix(flags, childPos);
      in_.Take(*in_.Take(1)); // class name
      in_.Take(*in_.Take(1)); // component name
      // The frame already on the stack stays for the siblings. With C for children and P for
      // properties, {C} becomes {C, C, P}: a zero ends the properties, the next ends this
      // component's children, and the loop is back among the siblings.
      stack.push_back(kChildRecords);
      stack.push_back(kPropertyRecords);
      break;
    }
    }
  }
}

void TReader::SkipProperty() {
  in_.Take(*in_.Take(1));
  SkipValue();
}

// Pass false when the prefix and both names have been read already; the position must then be at
// the first property. The prefix is decoded even though its results are dropped, because its
// length varies.
void TReader::SkipComponent(bool skipHeader) {
  if (skipHeader) {
    TFilerFlags flags = 0;
    int childPos = 0;
    ReadPrefix(flags, childPos);
    in_.Take(*in_.Take(1));
    in_.Take(*in_.Take(1));
  }
  SkipNested(kChildRecords, kPropertyRecords); // properties first, then the children
}

} // namespace tvx
