// The byte cursor every stream reader reads through: each typed read ending exactly at the end
// of the data, one byte short of it, and asked for a huge length; and the readers built on it
// failing on a huge length before they allocate anything.
#include "streams/ByteCursor.h"
#include "rtl/Exceptions.h"
#include "streams/Reader.h"
#include "streams/StreamForm.h"
#include "streams/TextForm.h"
#include "streams/ValueType.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "AddressLimit.h"

using namespace tvx;
using namespace std::string_literals;

namespace {

using Bytes = std::vector<uint8_t>;

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "no error";
}

// One typed read, the bytes it consumes, and what it gives for them.
struct TypedRead {
  const char* Name;
  Bytes Payload;
  std::function<std::string(ByteCursor&)> Read;
  std::string Value;
};

const std::vector<TypedRead>& TypedReads() {
  static const std::vector<TypedRead> reads = {
      {"ReadU8", {0x9C}, [](ByteCursor& c) { return std::to_string(c.ReadU8()); }, "156"},
      {"ReadLE<int8_t>",
       {0xFF},
       [](ByteCursor& c) { return std::to_string(c.ReadLE<int8_t>()); },
       "-1"},
      {"ReadLE<int16_t>",
       {0xB2, 0x02},
       [](ByteCursor& c) { return std::to_string(c.ReadLE<int16_t>()); },
       "690"},
      {"ReadLE<uint16_t>",
       {0xFE, 0xFF},
       [](ByteCursor& c) { return std::to_string(c.ReadLE<uint16_t>()); },
       "65534"},
      {"ReadLE<int32_t>",
       {0x00, 0x00, 0x00, 0x80},
       [](ByteCursor& c) { return std::to_string(c.ReadLE<int32_t>()); },
       "-2147483648"},
      {"ReadLE<uint32_t>",
       {0x78, 0x56, 0x34, 0x12},
       [](ByteCursor& c) { return std::to_string(c.ReadLE<uint32_t>()); },
       "305419896"},
      {"ReadLE<int64_t>",
       {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       [](ByteCursor& c) { return std::to_string(c.ReadLE<int64_t>()); },
       "-2"},
      {"ReadLE<uint64_t>",
       {0x01, 0, 0, 0, 0, 0, 0, 0x80},
       [](ByteCursor& c) { return std::to_string(c.ReadLE<uint64_t>()); },
       "9223372036854775809"},
      {"ReadLength",
       {0x05, 0x01, 0x00, 0x00},
       [](ByteCursor& c) { return std::to_string(c.ReadLength()); },
       "261"},
      {"ReadShortString",
       {0x03, 'a', 'b', 'c'},
       [](ByteCursor& c) { return std::string(c.ReadShortString()); },
       "abc"},
      {"TakeChars", {'x', 'y'}, [](ByteCursor& c) { return std::string(c.TakeChars(2)); }, "xy"},
      {"TakeSpan", {7, 8, 9}, [](ByteCursor& c) { return std::to_string(c.TakeSpan(3)[2]); }, "9"},
      {"Take", {4, 5}, [](ByteCursor& c) { return std::to_string(c.Take(2)[1]); }, "5"},
      {"Read",
       {1, 2, 3},
       [](ByteCursor& c) {
         uint8_t b[3] = {};
         c.Read(b, 3);
         return std::to_string(b[0] + b[1] + b[2]);
       },
       "6"},
      {"Skip",
       {0, 0, 0, 0},
       [](ByteCursor& c) {
         c.Skip(4);
         return std::string("skipped");
       },
       "skipped"},
      // Peeking needs the byte but leaves it; the case below checks the position after it.
      {"PeekU8", {0x42}, [](ByteCursor& c) { return std::to_string(c.PeekU8()); }, "66"},
  };
  return reads;
}

} // namespace

TEST(ByteCursor, EachTypedReadAtTheEndAndOneByteShort) {
  for (const TypedRead& r : TypedReads()) {
    SCOPED_TRACE(r.Name);
    // One byte before the payload, so that the read starts inside the data, not at its start.
    Bytes data = {0xAA};
    data.insert(data.end(), r.Payload.begin(), r.Payload.end());

    ByteCursor exact(data);
    exact.Skip(1);
    EXPECT_EQ(r.Read(exact), r.Value);
    const bool peek = std::string(r.Name) == "PeekU8";
    EXPECT_EQ(exact.AtEnd(), !peek);
    EXPECT_EQ(exact.Remaining(), peek ? 1u : 0u);

    const Bytes cut(data.begin(), data.end() - 1);
    ByteCursor shortOne(cut);
    shortOne.Skip(1);
    EXPECT_EQ(ErrorOf([&] { r.Read(shortOne); }), "EReadError: Stream read error");
  }
}

namespace {

// Reads whose count comes from far beyond the data, at the cursor and in the readers built on
// it. Each must fail with "Stream read error" before anything of that size is made.
struct HugeRead {
  const char* Name;
  std::function<void()> Read;
};

const std::vector<HugeRead>& HugeReads() {
  static const Bytes small = {1, 2, 3, 4, 5, 6, 7, 8};
  static const Bytes maxLength = {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'};
  static const Bytes negativeLength = {0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'};
  static const std::string lstring = "TPF0\x02TX\x00\x01P\x0C\xFF\xFF\xFF\x7F"
                                     "ab"s;
  static const std::string wstring = "TPF0\x02TX\x00\x01P\x12\xFF\xFF\xFF\x7F"
                                     "ab"s;
  static const std::string binary = "TPF0\x02TX\x00\x01P\x0A\xFF\xFF\xFF\x7F"
                                    "ab"s;
  static const std::string index = kStyleIndexedSignature + "\x01\x06\x01x\x04\xFF\xFF\xFF\x7F\x00"
                                                            "TPF0"s;
  auto bytes = [](const std::string& s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  static const std::vector<HugeRead> reads = {
      {"Take of the largest count", [] { ByteCursor(small).Take(UINT64_MAX); }},
      {"Skip of the largest size", [] { ByteCursor(small).Skip(SIZE_MAX); }},
      {"TakeChars of 2 GiB", [] { ByteCursor(small).TakeChars(0x7FFFFFFF); }},
      {"TakeSpan of 1 TiB", [] { ByteCursor(small).TakeSpan(uint64_t(1) << 40); }},
      {"a length of 2 GiB - 1, then its bytes",
       [] {
         ByteCursor c(maxLength);
         c.TakeChars(uint64_t(c.ReadLength()));
       }},
      {"a negative length", [] { ByteCursor(negativeLength).ReadLength(); }},
      {"a short string longer than the data",
       [] {
         const Bytes s = {0xFF, 'a'};
         ByteCursor(s).ReadShortString();
       }},
      {"the reader's ReadString of a vaLString of 2 GiB",
       [] {
         const Bytes v = {vaLString, 0xFF, 0xFF, 0xFF, 0x7F, 'a'};
         TReader(v).ReadString();
       }},
      {"the reader's ReadString of a vaWString of 2 GiB units",
       [] {
         const Bytes v = {vaWString, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0};
         TReader(v).ReadString();
       }},
      {"the reader's ReadBinary of 2 GiB",
       [] {
         const Bytes v = {vaBinary, 0xFF, 0xFF, 0xFF, 0x7F, 1};
         TReader(v).ReadBinary();
       }},
      {"the text form of a vaLString of 2 GiB", [=] { BinaryToText(bytes(lstring)); }},
      {"the text form of a vaWString of 2 GiB units", [=] { BinaryToText(bytes(wstring)); }},
      {"the text form of a vaBinary of 2 GiB", [=] { BinaryToText(bytes(binary)); }},
      {"a style index entry of 2 GiB", [=] { ReadStyleIndex(bytes(index)); }},
  };
  return reads;
}

[[maybe_unused]] bool AllHugeReadsFail() { // used where the address space can be limited
  for (const HugeRead& r : HugeReads())
    if (ErrorOf(r.Read) != "EReadError: Stream read error") return false;
  return true;
}

} // namespace

TEST(ByteCursor, AHugeCountFailsWithoutAllocating) {
  for (const HugeRead& r : HugeReads()) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(ErrorOf(r.Read), "EReadError: Stream read error");
  }
#ifdef TVX_TEST_RLIMIT
  // Again in a child process whose address space cannot hold a buffer of any of those sizes: a
  // reader that allocated what the data announces would fail there with std::bad_alloc instead.
  tvx_test::ExpectWithinAddressRoom(size_t(256) << 20, [] { return AllHugeReadsFail(); });
#endif
}
