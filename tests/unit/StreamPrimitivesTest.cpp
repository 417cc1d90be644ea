// Byte level of component streams: value primitives and the tags they accept, skipping by
// length, truncated data, record prefixes, extended reals, colour identifiers, and the writer's
// primitives.
#include "rtl/Exceptions.h"
#include "rtl/Names.h"
#include "streams/Colors.h"
#include "streams/Extended.h"
#include "streams/Reader.h"
#include "streams/Writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace tvx;

namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in the order given, so a stream can be spelled out as a mix of raw bytes and
// length-prefixed names.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Builds a short string as names are stored: one length byte, then the text. "TEdit" becomes 5 and
// five letters. The text must not exceed 255 bytes, since the length is cut to one byte. An empty
// string gives a single 0, the same byte that ends a list.
Bytes Str(std::string_view s) {
  // Sized first and copied into, rather than a range insert after the length byte: GCC 12
  // reports the insert, once inlined for a literal, as reading out of bounds (a false positive).
  Bytes out(s.size() + 1);
  out[0] = uint8_t(s.size());
  if (!s.empty()) std::memcpy(out.data() + 1, s.data(), s.size());
  return out;
}

// One sample value of every tag, complete with its payload.
struct TagSample {
  TValueType Tag;
  // Starts with the tag itself and ends with the last byte that belongs to the value, so its size
  // is exactly what a skip must pass over.
  Bytes Value;
};

// Built once and shared by the tests. The order matters: the test that skips properties and
// components picks entries 1 (a list), 5 (an extended real) and 14 (a collection) by index, so a
// new sample belongs at the end. The collection holds two items, the first with index 5 and one
// property P = 1, the second empty; each item is closed by a 0 and the collection by one more.
const std::vector<TagSample>& Samples() {
  static const std::vector<TagSample> samples = {
      {vaNull, {vaNull}},
      {vaList, {vaList, vaInt8, 1, vaString, 1, 'a', vaNull}},
      {vaInt8, {vaInt8, 0xFF}},
      {vaInt16, {vaInt16, 0xB2, 0x02}},
      {vaInt32, {vaInt32, 0x00, 0x00, 0x01, 0x00}},
      {vaExtended, {vaExtended, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x06, 0x40}},
      {vaString, {vaString, 2, 'h', 'i'}},
      {vaIdent, {vaIdent, 3, 'a', 'b', 'c'}},
      {vaFalse, {vaFalse}},
      {vaTrue, {vaTrue}},
      {vaBinary, {vaBinary, 3, 0, 0, 0, 1, 2, 3}},
      {vaSet, {vaSet, 1, 'A', 2, 'B', 'C', 0}},
      {vaLString, {vaLString, 2, 0, 0, 0, 'l', 's'}},
      {vaNil, {vaNil}},
      {vaCollection,
       Cat({{vaCollection, vaInt8, 5, vaList}, Str("P"), {vaInt8, 1, 0}, {vaList, 0, 0}})},
      {vaSingle, {vaSingle, 0x00, 0x00, 0x40, 0x40}},
      {vaCurrency, {vaCurrency, 0x10, 0x27, 0, 0, 0, 0, 0, 0}},
      {vaDate, {vaDate, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {vaWString, {vaWString, 3, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0}},
      {vaInt64, {vaInt64, 0, 0, 0, 0, 1, 0, 0, 0}},
      {vaUTF8String, {vaUTF8String, 2, 0, 0, 0, 0xC3, 0xA9}},
      {vaDouble, {vaDouble, 0, 0, 0, 0, 0, 0, 0x08, 0x40}},
  };
  return samples;
}

// Turns the outcome into one string, class name and message together, so that one comparison
// checks both. A call that does not throw yields "no error", which then shows up as a plain
// mismatch. Exceptions of other types pass through and fail the test by themselves.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "no error";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Primitives and their tags

TEST(StreamPrimitives, EachPrimitiveAcceptsExactlyItsTags) {
  struct Primitive {
    const char* Name;
    std::function<void(TReader&)> Read;
    std::vector<TValueType> Accepted;
  };
  // ReadInteger stops at 32 bits, so it refuses vaInt64 even where the number would fit. The
  // 64-bit and the real readers take the three smaller integer tags and vaInt64 as well.
  const std::vector<TValueType> ints = {vaInt8, vaInt16, vaInt32};
  auto plus = [](std::vector<TValueType> a, std::initializer_list<TValueType> b) {
    a.insert(a.end(), b);
    return a;
  };
  const auto int64s = plus(ints, {vaInt64});
  const std::vector<TValueType> strings = {vaString, vaLString, vaWString, vaUTF8String};
  // Each real type takes integers and its own tag; only ReadFloat takes two real tags, vaExtended
  // and vaDouble. None of them converts from the others: ReadDouble refuses vaSingle, for
  // instance.
  const std::vector<Primitive> primitives = {
      {"ReadInteger", [](TReader& r) { r.ReadInteger(); }, ints},
      {"ReadInt64", [](TReader& r) { r.ReadInt64(); }, int64s},
      {"ReadFloat", [](TReader& r) { r.ReadFloat(); }, plus(int64s, {vaExtended, vaDouble})},
      {"ReadDouble", [](TReader& r) { r.ReadDouble(); }, plus(int64s, {vaDouble})},
      {"ReadSingle", [](TReader& r) { r.ReadSingle(); }, plus(int64s, {vaSingle})},
      {"ReadCurrency", [](TReader& r) { r.ReadCurrency(); }, plus(int64s, {vaCurrency})},
      {"ReadDate", [](TReader& r) { r.ReadDate(); }, plus(int64s, {vaDate})},
      {"ReadString", [](TReader& r) { r.ReadString(); }, strings},
      {"ReadIdent", [](TReader& r) { r.ReadIdent(); }, {vaIdent, vaFalse, vaTrue, vaNil, vaNull}},
      {"ReadBoolean", [](TReader& r) { r.ReadBoolean(); }, {vaFalse, vaTrue}},
      {"ReadListBegin", [](TReader& r) { r.ReadListBegin(); }, {vaList}},
      {"ReadListEnd", [](TReader& r) { r.ReadListEnd(); }, {vaNull}},
      {"ReadBinary", [](TReader& r) { r.ReadBinary(); }, {vaBinary}},
  };
  // Runs every primitive against every sample, so a tag that is missing from a primitive's
  // accepted list is checked to be refused, not just left untested.
  for (const Primitive& p : primitives)
    for (const TagSample& s : Samples()) {
      SCOPED_TRACE(std::string(p.Name) + " with tag " + std::to_string(int(s.Tag)));
      Bytes data = s.Value;
      // The extra byte lies after the value: a reader that goes one byte too far ends at
      // data.size() instead of data.size() - 1, and does not run into the end of the data first.
      data.push_back(0x77); // sentinel
      TReader r(data);
      const bool accepted =
          std::find(p.Accepted.begin(), p.Accepted.end(), s.Tag) != p.Accepted.end();
      // This is the one primitive that does not consume its whole value: it enters the list and
      // leaves the items to the caller. The position is therefore 1, just after the tag, and the
      // general check below would not hold.
      if (s.Tag == vaList && accepted) { // ReadListBegin takes the tag only
        r.ReadListBegin();
        EXPECT_EQ(r.Position(), 1u);
        continue;
      }
      if (accepted) {
        p.Read(r);
      } else {
        // A refusal still skips the value before it throws, so a caller that catches the error can
        // go on with the next property. The position check after this branch relies on that.
        EXPECT_EQ(ErrorOf([&] { p.Read(r); }), "EReadError: Invalid property value");
      }
      // Accepted or refused, the whole value has been passed over.
      EXPECT_EQ(r.Position(), data.size() - 1);
    }
}

TEST(StreamPrimitives, ValuesAreDecodedLittleEndianAndConverted) {
  auto read = [](Bytes b, auto f) {
    TReader r(b);
    return f(r);
  };
  EXPECT_EQ(read({vaInt8, 0xFF}, [](TReader& r) { return r.ReadInteger(); }), -1);
  // The low byte comes first: B2 02 is 0x02B2, which is 690. The next case, 00 80, is 0x8000 and
  // must be sign-extended to -32768.
  EXPECT_EQ(read({vaInt16, 0xB2, 0x02}, [](TReader& r) { return r.ReadInteger(); }), 690);
  EXPECT_EQ(read({vaInt16, 0x00, 0x80}, [](TReader& r) { return r.ReadInteger(); }), -32768);
  EXPECT_EQ(read({vaInt32, 0xFF, 0xFF, 0xFF, 0x7F}, [](TReader& r) { return r.ReadInteger(); }),
            std::numeric_limits<int32_t>::max());
  EXPECT_EQ(read({vaInt64, 0, 0, 0, 0, 0, 0, 0, 0x80}, [](TReader& r) { return r.ReadInt64(); }),
            std::numeric_limits<int64_t>::min());
  EXPECT_EQ(read({vaInt8, 3}, [](TReader& r) { return r.ReadFloat(); }), 3.0);
  EXPECT_EQ(
      read({vaDouble, 0, 0, 0, 0, 0, 0, 0x08, 0x40}, [](TReader& r) { return r.ReadFloat(); }),
      3.0);
  EXPECT_EQ(read({vaSingle, 0, 0, 0x40, 0x40}, [](TReader& r) { return r.ReadSingle(); }), 3.0f);
  // Currency is returned as a count of ten-thousandths. An integer is scaled on reading, so 7
  // becomes 70000, while a vaCurrency payload is already scaled: 10 27 is 0x2710 and comes back as
  // 10000, meaning 1.
  EXPECT_EQ(read({vaInt8, 7}, [](TReader& r) { return r.ReadCurrency(); }), 70000);
  EXPECT_EQ(
      read({vaCurrency, 0x10, 0x27, 0, 0, 0, 0, 0, 0}, [](TReader& r) { return r.ReadCurrency(); }),
      10000);
  EXPECT_EQ(read({vaDate, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, [](TReader& r) { return r.ReadDate(); }),
            1.0);
  // A currency that cannot be scaled is refused instead of overflowing.
  EXPECT_EQ(
      ErrorOf([&] {
        // The value is 2^62; multiplied by 10000 it would not fit in 64 bits.
        read({vaInt64, 0, 0, 0, 0, 0, 0, 0, 0x40}, [](TReader& r) { return r.ReadCurrency(); });
      }),
      "EReadError: Invalid property value");
}

TEST(StreamPrimitives, TextIsReturnedAsUtf8) {
  struct Case {
    Bytes Value;
    std::string Text;
  };
  // The count of a vaWString is in 16-bit units, not bytes. In the three-unit case the last unit,
  // 0xD83D, is a high surrogate with no partner and becomes U+FFFD; followed by 0xDE00, as in the
  // next case, it forms the single character U+1F600.
  const std::vector<Case> cases = {
      {{vaString, 5, 'F', 'o', 'r', 'm', '1'}, "Form1"},
      {{vaString, 0}, ""},
      // Windows-1252: 0x80 is the euro sign, 0xE9 is e acute, 0x81 is unassigned (U+0081).
      {{vaString, 3, 0x80, 0xE9, 0x81}, "\xE2\x82\xAC\xC3\xA9\xC2\x81"},
      {{vaLString, 2, 0, 0, 0, 0x9F, 'x'}, "\xC5\xB8x"},
      {{vaWString, 3, 0, 0, 0, 'a', 0, 0xE9, 0, 0x3D, 0xD8}, "a\xC3\xA9\xEF\xBF\xBD"},
      {{vaWString, 2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
      {{vaUTF8String, 3, 0, 0, 0, 'a', 0xC3, 0xA9}, "a\xC3\xA9"},
      // Invalid UTF-8 never leaves the reader.
      {{vaUTF8String, 2, 0, 0, 0, 0xFF, 'b'},
       "\xEF\xBF\xBD"
       "b"},
  };
  for (const Case& c : cases) {
    TReader r(c.Value);
    EXPECT_EQ(r.ReadString(), c.Text);
    EXPECT_EQ(r.Position(), c.Value.size());
  }
}

TEST(StreamPrimitives, CharIdentBooleanAndLists) {
  {
    // Three texts in a row: one letter, one UTF-16 unit 0x20AC (the euro sign), and a text of two
    // letters, which is too long for a single character and is refused.
    Bytes b = {vaString, 1, 'Q', vaWString, 1, 0, 0, 0, 0xAC, 0x20, vaString, 2, 'a', 'b'};
    TReader r(b);
    EXPECT_EQ(r.ReadChar(), u'Q');
    EXPECT_EQ(r.ReadChar(), u'\u20AC');
    EXPECT_EQ(ErrorOf([&] { r.ReadChar(); }), "EReadError: Invalid property value");
  }
  {
    // Four tags stand for a word without storing any text. ReadIdent spells them out with fixed
    // capitals, including the lower-case "nil".
    Bytes b = Cat({{vaIdent}, Str("Designed"), {vaFalse, vaTrue, vaNil, vaNull}});
    TReader r(b);
    EXPECT_EQ(r.ReadIdent(), "Designed");
    EXPECT_EQ(r.ReadIdent(), "False");
    EXPECT_EQ(r.ReadIdent(), "True");
    EXPECT_EQ(r.ReadIdent(), "nil");
    EXPECT_EQ(r.ReadIdent(), "Null");
  }
  {
    Bytes b = {vaTrue, vaFalse, vaList, vaInt8, 1, vaInt8, 2, vaNull, 0x33};
    TReader r(b);
    EXPECT_TRUE(r.ReadBoolean());
    EXPECT_FALSE(r.ReadBoolean());
    r.ReadListBegin();
    std::vector<int> items;
    // EndOfList only looks at the next tag, so the closing vaNull is still there after the loop
    // and ReadListEnd has to consume it. Without that call the next read would start on the
    // terminator.
    while (!r.EndOfList())
      items.push_back(r.ReadInteger());
    r.ReadListEnd();
    EXPECT_EQ(items, (std::vector<int>{1, 2}));
    EXPECT_EQ(r.NextValue(), TValueType(0x33));
    EXPECT_EQ(r.Position(), 8u); // NextValue looks without consuming
  }
}

TEST(StreamPrimitives, BinaryValueIsCopiedWithExactSize) {
  Bytes b = {vaBinary, 3, 0, 0, 0, 9, 8, 7, 0x55};
  TReader r(b);
  const std::vector<uint8_t> bytes = r.ReadBinary();
  EXPECT_EQ(bytes, (std::vector<uint8_t>{9, 8, 7}));
  // The buffer is allocated to fit, with no spare room from growth. The position checked next is 1
  // tag byte, 4 length bytes and 3 data bytes, 8 in all.
  EXPECT_EQ(bytes.capacity(), 3u);
  EXPECT_EQ(r.Position(), 8u);
}

TEST(StreamPrimitives, SignatureAndPrefix) {
  // The signature must match byte for byte: another final digit, lower-case letters and zeros are
  // all refused.
  for (const Bytes& bad :
       {Bytes{'T', 'P', 'F', '1'}, Bytes{'t', 'p', 'f', '0'}, Bytes{0, 0, 0, 0}}) {
    TReader r(bad);
    EXPECT_EQ(ErrorOf([&] { r.ReadSignature(); }), "EReadError: Invalid stream format");
  }
  struct Case {
    Bytes Data;
    TFilerFlags Flags;
    int ChildPos;
    size_t End;
  };
  // A prefix byte has 0xF in its high half and the flags in its low half. In the third case 0xF2
  // announces a child position, stored as an ordinary integer value: 2C 01 is 0x012C, which is
  // 300, and the reader stops at offset 4, before the class name's length byte. In the first case
  // the byte 5 is a length, so nothing is consumed.
  const std::vector<Case> cases = {
      {Str("TEdit"), 0, -1, 0},                             // no prefix: a class name follows
      {{0xF1, 5, 'T'}, ffInherited, -1, 1},                 // inherited
      {{0xF2, vaInt16, 0x2C, 0x01, 5}, ffChildPos, 300, 4}, // child position follows
      {{0xF7, vaInt8, 3}, ffInherited | ffChildPos | ffInline, 3, 3},
      {{0xF0, 5}, 0, -1, 1}, // a prefix without flags is still a prefix
  };
  for (const Case& c : cases) {
    TReader r(c.Data);
    // Starts with a value that no case expects, so the comparison fails if ReadPrefix leaves the
    // flags unset when there is no prefix.
    TFilerFlags flags = 0xEE;
    int pos = -1;
    r.ReadPrefix(flags, pos);
    EXPECT_EQ(flags, c.Flags);
    EXPECT_EQ(pos, c.ChildPos);
    EXPECT_EQ(r.Position(), c.End);
  }
  // A child position that is not an integer is refused.
  Bytes bad = {0xF2, vaString, 1, 'x'};
  TReader r(bad);
  TFilerFlags flags;
  int pos;
  EXPECT_EQ(ErrorOf([&] { r.ReadPrefix(flags, pos); }), "EReadError: Invalid property value");
}

// ---------------------------------------------------------------------------------------------
// Skipping and truncation

TEST(StreamPrimitives, SkipValuePassesOverEveryTagByItsLength) {
  for (const TagSample& s : Samples()) {
    SCOPED_TRACE(int(s.Tag));
    Bytes data = s.Value;
    data.push_back(0x42);
    TReader r(data);
    r.SkipValue();
    EXPECT_EQ(r.Position(), s.Value.size());
  }
  // A vaWString of count 3 is 4 + 6 bytes after its tag.
  Bytes w = {vaWString, 3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0x42};
  TReader r(w);
  r.SkipValue();
  // 1 tag byte, 4 count bytes and 3 units of 2 bytes. Taking the count as bytes would stop at 8.
  EXPECT_EQ(r.Position(), 11u);
  // The empty set is vaSet and one byte 0; the empty collection is vaCollection and vaNull.
  for (const Bytes& b : {Bytes{vaSet, 0}, Bytes{vaCollection, vaNull}}) {
    TReader e(b);
    e.SkipValue();
    EXPECT_EQ(e.Position(), 2u);
  }
}

TEST(StreamPrimitives, SkipsPropertiesAndWholeComponents) {
  // A component is its class name, its own name, its properties up to a 0, then its child
  // components up to another 0. The child here has a prefix with position 1 and an empty name, and
  // closes both of its own lists before the parent's list of children ends.
  const Bytes component = Cat({Str("TPanel"),
                               Str("Panel1"), // header
                               Str("Items"),
                               Samples()[14].Value, // a collection
                               Str("Tags"),
                               Samples()[1].Value,
                               {0}, // a list; end
                               {0xF2, vaInt8, 1},
                               Str("TEdit"),
                               Str(""), // child with prefix
                               Str("Text"),
                               {vaString, 1, 'x'},
                               {0},
                               {0},   // its body
                               {0}}); // end of children
  Bytes data = component;
  data.push_back(0x42);
  TReader r(data);
  r.SkipComponent(true);
  EXPECT_EQ(r.Position(), component.size());

  // A property is a name followed by one value. The dotted path is stored as a single string, so
  // the skipper needs no special case for it.
  Bytes prop = Cat({Str("Position.X"), Samples()[5].Value, {0x42}});
  TReader p(prop);
  p.SkipProperty();
  EXPECT_EQ(p.Position(), prop.size() - 1);
}

TEST(StreamPrimitives, SkippingIsIterativeForAnyDepth) {
  // Half a million nested lists would overflow the stack of a recursive skipper.
  const size_t depth = 500000;
  // The openers come first and then as many terminators, so the nesting reaches its full depth in
  // the middle of the data. Skipping must consume both halves, 1,000,000 bytes.
  Bytes data(depth, vaList);
  data.insert(data.end(), depth, vaNull);
  data.push_back(0x42);
  TReader r(data);
  r.SkipValue();
  EXPECT_EQ(r.Position(), 2 * depth);

  // The same for nested child components.
  Bytes comps;
  // Each round writes a class name, an empty name and the end of the properties, 4 bytes, but
  // leaves the list of children open. The next component therefore becomes a child of this one,
  // and the 100,000 zeros added after the loop close those lists from the inside out.
  for (size_t i = 0; i < 100000; ++i) {
    const Bytes head = Cat({Str("T"), Str(""), {0}});
    comps.insert(comps.end(), head.begin(), head.end());
  }
  comps.insert(comps.end(), 100000, 0);
  TReader c(comps);
  c.SkipComponent(true);
  EXPECT_EQ(c.Position(), comps.size());
}

TEST(StreamPrimitives, EveryTruncatedValueFailsWithReadError) {
  // Cuts run from 0 to one byte short of the full value, so the empty input is covered too. Lists,
  // sets and collections also fail when only their closing byte is gone.
  for (const TagSample& s : Samples())
    for (size_t cut = 0; cut < s.Value.size(); ++cut) {
      SCOPED_TRACE(std::to_string(int(s.Tag)) + " cut at " + std::to_string(cut));
      // Copied into a vector of exactly the cut length, so that the missing bytes are really
      // absent and not just beyond a logical end.
      const Bytes part(s.Value.begin(), s.Value.begin() + std::ptrdiff_t(cut));
      TReader r(part);
      EXPECT_EQ(ErrorOf([&] { r.SkipValue(); }), "EReadError: Stream read error");
    }
}

TEST(StreamPrimitives, LengthsBeyondTheDataFailBeforeAllocating) {
  // Lengths of 2 GiB and counts of 4 GiB of text, with no data behind them: refused at once.
  const std::vector<Bytes> cases = {
      {vaBinary, 0xFF, 0xFF, 0xFF, 0x7F},
      {vaLString, 0xFF, 0xFF, 0xFF, 0x7F},
      {vaUTF8String, 0xFF, 0xFF, 0xFF, 0x7F},
      {vaWString, 0xFF, 0xFF, 0xFF, 0x7F},
      {vaString, 0xFF, 'a'},
      {vaBinary, 0x00, 0x00, 0x00, 0x80}, // negative
  };
  // The length has to be compared with the bytes that remain before a buffer is sized from it. For
  // vaWString the count 0x7FFFFFFF is doubled to nearly 4 GiB, more than a signed 32-bit number
  // can hold, and 0x80000000 read as a signed length is negative.
  for (const Bytes& b : cases) {
    TReader r(b);
    if (b[0] == vaBinary)
      EXPECT_EQ(ErrorOf([&] { r.ReadBinary(); }), "EReadError: Stream read error");
    else
      EXPECT_EQ(ErrorOf([&] { r.ReadString(); }), "EReadError: Stream read error");
    // A second reader starts again from the tag, because the failed read may have moved the first
    // one.
    TReader s(b);
    EXPECT_EQ(ErrorOf([&] { s.SkipValue(); }), "EReadError: Stream read error");
  }
}

TEST(StreamPrimitives, UnknownTagsAndBrokenCollectionsAreRefused) {
  // Without a known tag there is no length to skip by, so this is reported as a bad value and not
  // as the end of the data.
  Bytes unknown = {22};
  TReader r(unknown);
  EXPECT_EQ(ErrorOf([&] { r.SkipValue(); }), "EReadError: Invalid property value");
  // A collection item must open with vaList (after its optional index).
  Bytes item = {vaCollection, vaInt8, 0, vaString, 0, 0, 0};
  // The index 0 is read first; the item should then open with vaList, but a vaString tag stands in
  // its place.
  TReader c(item);
  EXPECT_EQ(ErrorOf([&] { c.SkipValue(); }), "EReadError: Invalid property value");
}

// ---------------------------------------------------------------------------------------------
// Extended reals

TEST(StreamExtended, KnownEncodings) {
  struct Case {
    // Ten bytes, low byte first: a 64-bit significand whose top bit is the integer part, then 16
    // bits with the sign on top and an exponent biased by 16383. For 160 the last two bytes are
    // 0x4006 = 16390, so the exponent is 7, and the significand A0 is 1.25; 1.25 * 128 = 160.
    TExtendedBytes Bytes;
    double Value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {{0, 0, 0, 0, 0, 0, 0, 0xA0, 0x06, 0x40}, 160.0}, // 1.25 * 2^7
      {{0, 0, 0, 0, 0, 0, 0, 0xE0, 0x05, 0x40}, 112.0},
      {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}, 1.0},
      {{0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0xC0}, -3.0},
      {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}, inf},
      {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}, -inf},
      {{0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00}, 0.0},
      // The smallest double denormal, 2^-1074, is a normal extended real.
      {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xCD, 0x3B}, std::numeric_limits<double>::denorm_min()},
      {{0, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0x3C}, DBL_MIN},
      {{0, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x43}, DBL_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(ExtendedToDouble(c.Bytes), c.Value);
    EXPECT_EQ(DoubleToExtended(c.Value), c.Bytes);
  }
  // Negative zero keeps its sign both ways.
  const TExtendedBytes negZero = {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x80};
  // Looks at the sign bit because -0.0 == 0.0 holds, so an ordinary comparison would not notice a
  // lost sign.
  EXPECT_TRUE(std::signbit(ExtendedToDouble(negZero)));
  EXPECT_EQ(DoubleToExtended(-0.0), negZero);
  // NaN: all-ones exponent and a non-zero fraction.
  const TExtendedBytes nan = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F};
  EXPECT_TRUE(std::isnan(ExtendedToDouble(nan)));
  EXPECT_TRUE(std::isnan(ExtendedToDouble(DoubleToExtended(std::nan("")))));
  // Only the lowest fraction bit separates this pattern from infinity. A conversion that shortened
  // the significand to 53 bits before testing for NaN would drop that bit and return infinity.
  const TExtendedBytes signalling = {1, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F};
  EXPECT_TRUE(std::isnan(ExtendedToDouble(signalling)));
}

TEST(StreamExtended, OutOfRangeAndDenormalExtendedValuesRound) {
  struct Case {
    TExtendedBytes Bytes;
    double Value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // A double keeps 53 of the 64 significand bits, so 11 are rounded away, to the nearest value and
  // on a tie to the even one. The byte 0x04 in second place is bit 10, worth 2^-53 next to the
  // leading 1: exactly half a step. Setting bit 0 as well breaks the tie upwards.
  const std::vector<Case> cases = {
      // An extended denormal (exponent 0) is far below the double range.
      {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
      {{0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0x80}, -0.0},
      // 2^2000 is beyond the double range; 2^-1075 is exactly half the smallest denormal and
      // rounds to the even 0, while a little more rounds up to it.
      {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xCF, 0x47}, inf},
      {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xCC, 0x3B}, 0.0},
      {{1, 0, 0, 0, 0, 0, 0, 0x80, 0xCC, 0x3B}, std::numeric_limits<double>::denorm_min()},
      // 1 + 2^-53 is a tie between 1 and 1 + 2^-52 and goes to the even 1; 1 + 2^-53 + 2^-63
      // goes up.
      {{0, 0x04, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}, 1.0},
      {{1, 0x04, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}, 1.0 + DBL_EPSILON},
      // The largest extended significand below 2^1024 rounds up past DBL_MAX to infinity.
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x43}, inf},
  };
  for (const Case& c : cases) {
    const double got = ExtendedToDouble(c.Bytes);
    EXPECT_EQ(got, c.Value);
    // Needed for the case of -0.0, which the comparison above would also accept as 0.0.
    EXPECT_EQ(std::signbit(got), std::signbit(c.Value));
  }
}

TEST(StreamExtended, EveryDoubleRoundTrips) {
  // The seed is fixed, so a failure comes back on the next run with the same values.
  std::mt19937_64 rng(20240601);
  for (int i = 0; i < 200000; ++i) {
    // Random bit patterns, not random numbers, so that exponents of every size, both signs and
    // denormals turn up.
    const double d = std::bit_cast<double>(rng());
    // A NaN need not come back with the same bits, which the exact comparison below would demand.
    if (std::isnan(d)) continue;
    ASSERT_EQ(std::bit_cast<uint64_t>(ExtendedToDouble(DoubleToExtended(d))),
              std::bit_cast<uint64_t>(d));
  }
#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
  // Where the compiler's long double is the x87 format, compare with the hardware conversion.
  for (int i = 0; i < 200000; ++i) {
    uint8_t raw[16] = {};
    // The integer bit is forced on, because the x87 treats a pattern with a non-zero exponent and
    // that bit clear as an invalid operand, not as a number to compare with.
    const uint64_t m = rng() | (uint64_t(1) << 63);
    // Sign and exponent together. Only about 2,100 of the 32,768 exponents lie within the double
    // range, so roughly 13,000 of the 200,000 rounds test rounding and the others test the passage
    // to zero or infinity.
    const unsigned se = unsigned(rng() % 0x10000);
    if ((se & 0x7FFF) == 0x7FFF) continue;
    std::memcpy(raw, &m, 8);
    raw[8] = uint8_t(se);
    raw[9] = uint8_t(se >> 8);
    long double ld;
    // The size of a long double is 12 bytes on 32-bit x86 and 16 on x86-64, but only the first ten
    // carry the value; the rest is padding, zero here.
    std::memcpy(&ld, raw, sizeof ld < 16 ? sizeof ld : 16);
    const double want = double(ld);
    ASSERT_EQ(std::bit_cast<uint64_t>(ExtendedToDouble(raw)), std::bit_cast<uint64_t>(want));
  }
#endif
}

// ---------------------------------------------------------------------------------------------
// Colour identifiers

TEST(StreamColors, TableHasTheKeywordsInOrderThenNull) {
  const auto names = ColorNames();
  ASSERT_EQ(names.size(), 148u);
  EXPECT_STREQ(names[0].Name, "claAliceblue");
  EXPECT_STREQ(names[7].Name, "claBlack");
  EXPECT_EQ(names[7].Value, 0xFF000000u);
  EXPECT_STREQ(names[147].Name, "claNull");
  EXPECT_EQ(names[147].Value, 0u);
  // Stops before claNull, which stands last and outside the alphabetical order. Since each name
  // must be strictly less than the next without regard to case, this also rules out duplicates.
  for (size_t i = 0; i + 1 < 147; ++i)
    EXPECT_LT(LowerCase(names[i].Name), LowerCase(names[i + 1].Name));
  // Every keyword colour is opaque, with FF in its top byte; claNull, left out here, is the value
  // 0.
  for (size_t i = 0; i < 147; ++i)
    EXPECT_EQ(names[i].Value >> 24, 0xFFu) << names[i].Name;
}

TEST(StreamColors, IdentifierForms) {
  struct Case {
    const char* Ident;
    const char* Result; // colour in hex, or the error
  };
  // A lower-case x introduces hexadecimal digits; X does not. Fewer than eight digits fill up with
  // zeros on the left and a ninth is dropped from the top, but 17 digits exceed 64 bits and fail
  // as a number. Names are matched without regard to case, with either cla or cl in front. The
  // error class tells the two ways apart: EConvertError for bad digits, EReadError for an unknown
  // name.
  const std::vector<Case> cases = {
      {"x7F2A96FF", "7F2A96FF"},
      {"x7f2a96ff", "7F2A96FF"},
      {"xFF", "000000FF"},
      {"x1FF2A96FF", "FF2A96FF"}, // low 32 bits
      {"claBlack", "FF000000"},
      {"CLABLACK", "FF000000"},
      {"clBlack", "FF000000"},
      {"clablack", "FF000000"},
      {"claNull", "00000000"},
      {"clNull", "00000000"},
      {"claLightgoldenrodyellow", "FFFAFAD2"},
      {"claAqua", "FF00FFFF"},
      {"claCyan", "FF00FFFF"},
      {"claGray", "FF808080"},
      {"claGrey", "FF808080"},
      {"X7F2A96FF", "EReadError: Invalid property value"},
      {"claNoSuchColour", "EReadError: Invalid property value"},
      {"cla", "EReadError: Invalid property value"},
      {"Red", "EReadError: Invalid property value"}, // "Rear" is no colour
      {"", "EReadError: Invalid property value"},
      {"xGG", "EConvertError: '$GG' is not a valid integer value"},
      {"x", "EConvertError: '$' is not a valid integer value"},
      {"x12 34", "EConvertError: '$12 34' is not a valid integer value"},
      {"x11112222333344445", "EConvertError: '$11112222333344445' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    std::string result;
    try {
      char buf[16];
      // Printed with eight upper-case digits, so x7f2a96ff and x7F2A96FF give the same text. The
      // buffer has room for these and the final zero.
      std::snprintf(buf, sizeof buf, "%08X", unsigned(StringToAlphaColor(c.Ident)));
      result = buf;
    } catch (const Exception& e) {
      result = std::string(e.ClassName()) + ": " + e.Message();
    }
    EXPECT_EQ(result, c.Result) << c.Ident;
  }
}

TEST(StreamColors, ColourToIdentifierTakesTheFirstName) {
  EXPECT_EQ(AlphaColorToIdent(0xFF000000), "claBlack");
  EXPECT_EQ(AlphaColorToIdent(0xFF00FFFF), "claAqua");    // before claCyan
  EXPECT_EQ(AlphaColorToIdent(0xFFFF00FF), "claFuchsia"); // before claMagenta
  EXPECT_EQ(AlphaColorToIdent(0xFF808080), "claGray");    // before claGrey
  EXPECT_EQ(AlphaColorToIdent(0), "claNull");
  // A colour without a name is written as x and always eight digits, so 0x0000000A keeps its
  // leading zeros although the reader would accept xA.
  EXPECT_EQ(AlphaColorToIdent(0x7F2A96FF), "x7F2A96FF");
  EXPECT_EQ(AlphaColorToIdent(0x0000000A), "x0000000A");
}

TEST(StreamColors, RegisteredAsTheColourTypeMapping) {
  EnsureStreamingRegistered();
  EnsureStreamingRegistered(); // idempotent
  const TIdentToInt* toInt = FindIdentToInt(&types::AlphaColor);
  const TIntToIdent* toIdent = FindIntToIdent(&types::AlphaColor);
  // Asserted, not merely expected, because both pointers are dereferenced below.
  ASSERT_TRUE(toInt && toIdent);
  int64_t v = 0;
  EXPECT_TRUE((*toInt)("claWhite", v));
  // The colour must arrive as 4294967295. Had it passed through a signed 32-bit integer, the
  // 64-bit result would be -1.
  EXPECT_EQ(v, 0xFFFFFFFF);
  EXPECT_FALSE((*toInt)("claNothing", v));
  std::string ident;
  EXPECT_TRUE((*toIdent)(0xFFFF0000, ident));
  EXPECT_EQ(ident, "claRed");
}

// ---------------------------------------------------------------------------------------------
// Writer primitives

namespace {

// Gives each call a fresh buffer, so a comparison with the result covers everything written and
// nothing left from an earlier call.
Bytes Written(const std::function<void(TWriter&)>& f) {
  Bytes out;
  TWriter w(out);
  f(w);
  return out;
}

} // namespace

TEST(StreamWriterPrimitives, IntegersTakeTheSmallestTag) {
  struct Case {
    int64_t Value;
    Bytes Expected;
  };
  // The values sit at the edges of the ranges: 127 is the last for one byte and 128 needs two,
  // -32769 is one below the 16-bit range, and 2^32 and -2^31 - 1 lie outside 32 bits. Each must
  // also read back as the same number.
  const std::vector<Case> cases = {
      {0, {vaInt8, 0}},
      {-1, {vaInt8, 0xFF}},
      {127, {vaInt8, 0x7F}},
      {-128, {vaInt8, 0x80}},
      {128, {vaInt16, 0x80, 0}},
      {690, {vaInt16, 0xB2, 0x02}},
      {-32769, {vaInt32, 0xFF, 0x7F, 0xFF, 0xFF}},
      {65536, {vaInt32, 0, 0, 1, 0}},
      {int64_t(1) << 32, {vaInt64, 0, 0, 0, 0, 1, 0, 0, 0}},
      {-(int64_t(1) << 31) - 1, {vaInt64, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Written([&](TWriter& w) { w.WriteInt64(c.Value); }), c.Expected) << c.Value;
    TReader r(c.Expected);
    EXPECT_EQ(r.ReadInt64(), c.Value);
  }
}

TEST(StreamWriterPrimitives, StringTagChoice) {
  struct Case {
    std::string Text;
    TValueType Tag;
  };
  // Plain ASCII takes vaString up to 255 bytes, the most its length byte can hold, and vaLString
  // beyond. Other text takes UTF-8 only if that is strictly shorter than 2 bytes per UTF-16 unit:
  // "a" with e acute is 3 bytes against 4 and goes as UTF-8, e acute alone is 2 against 2 and goes
  // as vaWString.
  const std::vector<Case> cases = {
      {"Form1", vaString},
      {std::string(255, 'a'), vaString},
      {std::string(256, 'a'), vaLString},
      {"", vaWString},                         // empty text: vaWString with count 0
      {"\xC3\xA9", vaWString},                 // 2 bytes, 1 unit: not fewer than 2 per unit
      {"a\xC3\xA9", vaUTF8String},             // 3 bytes, 2 units
      {"\xE6\x97\xA5\xE6\x9C\xAC", vaWString}, // CJK: 3 bytes per unit
      {"abc\xE2\x82\xAC", vaUTF8String},       // 6 bytes, 4 units
  };
  for (const Case& c : cases) {
    const Bytes b = Written([&](TWriter& w) { w.WriteString(c.Text); });
    EXPECT_EQ(b[0], c.Tag) << c.Text;
    TReader r(b);
    EXPECT_EQ(r.ReadString(), c.Text);
    EXPECT_EQ(r.Position(), b.size());
  }
  EXPECT_EQ(Written([](TWriter& w) { w.WriteString(""); }), (Bytes{vaWString, 0, 0, 0, 0}));
}

TEST(StreamWriterPrimitives, IdentsSetsBinaryAndNames) {
  // The four words with tags of their own are written as that single byte, whatever their
  // capitals; other identifiers get vaIdent and their text.
  EXPECT_EQ(Written([](TWriter& w) {
              w.WriteIdent("False");
              w.WriteIdent("TRUE");
              w.WriteIdent("nil");
              w.WriteIdent("Null");
              w.WriteIdent("Designed");
              w.WriteBoolean(true);
            }),
            Cat({{vaFalse, vaTrue, vaNil, vaNull, vaIdent}, Str("Designed"), {vaTrue}}));
  const std::vector<std::string> names = {"LongTap", "DoubleTap"};
  // The set has no count: its names follow one another and an empty name, the byte 0, ends them.
  EXPECT_EQ(Written([&](TWriter& w) { w.WriteSet(names); }),
            Cat({{vaSet}, Str("LongTap"), Str("DoubleTap"), {0}}));
  EXPECT_EQ(Written([](TWriter& w) { w.WriteSet({}); }), (Bytes{vaSet, 0}));
  const Bytes blob = {1, 2, 3};
  EXPECT_EQ(Written([&](TWriter& w) { w.WriteBinary(blob); }),
            (Bytes{vaBinary, 3, 0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(Written([](TWriter& w) { w.WriteFloat(160.0); }),
            (Bytes{vaExtended, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x06, 0x40}));
  // Without flags no prefix is written at all, so 0xF2 follows the signature directly. The child
  // position comes right after its prefix as an integer value, and 0xF1 has none.
  EXPECT_EQ(Written([](TWriter& w) {
              w.WriteSignature();
              w.WritePrefix(0);
              w.WritePrefix(ffChildPos, 2);
              w.WritePrefix(ffInherited);
            }),
            (Bytes{'T', 'P', 'F', '0', 0xF2, vaInt8, 2, 0xF1}));

  // Names are cut to 255 bytes, never inside a character.
  const Bytes cut = Written([](TWriter& w) { w.WriteStr(std::string(300, 'n')); });
  EXPECT_EQ(cut.size(), 256u);
  EXPECT_EQ(cut[0], 255);
  // The text is 256 bytes and the accented letter takes the last two. A cut at 255 would keep half
  // of it, so the whole letter goes and 254 bytes remain.
  std::string accented = std::string(254, 'n') + "\xC3\xA9";
  const Bytes cut2 = Written([&](TWriter& w) { w.WriteStr(accented); });
  EXPECT_EQ(cut2[0], 254);
}

TEST(StreamWriterPrimitives, OtherNumbersReadBack) {
  // The values carry no names, so they must be read in the order in which they were written. The
  // reals chosen are exact in binary, which is why they can be compared for equality.
  const Bytes b = Written([](TWriter& w) {
    w.WriteSingle(2.5f);
    w.WriteDouble(-0.125);
    w.WriteCurrency(123456);
    w.WriteDate(45000.5);
    // These two calls fix the tag instead of choosing it by length: WriteString would store the
    // first text as UTF-8 and "ok" as a short vaString. The tags are therefore checked with
    // NextValue before each text is read.
    w.WriteWideString("h\xC3\xA9");
    w.WriteUTF8String("ok");
    w.WriteListBegin();
    w.WriteListEnd();
  });
  TReader r(b);
  EXPECT_EQ(r.ReadSingle(), 2.5f);
  EXPECT_EQ(r.ReadDouble(), -0.125);
  EXPECT_EQ(r.ReadCurrency(), 123456);
  EXPECT_EQ(r.ReadDate(), 45000.5);
  EXPECT_EQ(r.NextValue(), vaWString);
  EXPECT_EQ(r.ReadString(), "h\xC3\xA9");
  EXPECT_EQ(r.NextValue(), vaUTF8String);
  EXPECT_EQ(r.ReadString(), "ok");
  r.ReadListBegin();
  r.ReadListEnd();
  EXPECT_EQ(r.Position(), b.size());
}
