// The text form of component streams, binary -> text: the printer that writes a binary stream
// as text. It is kept in step with the parser (TextFormParser.cpp) so that a stream written by
// our writer survives binary -> text -> binary unchanged.
#include "streams/TextForm.h"

#include "rtl/Names.h"
#include "rtl/Utf.h"
#include "streams/ByteCursor.h"
#include "streams/Extended.h"
#include "streams/TextFormCommon.h"
#include "streams/ValueType.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace tvx {

namespace {

using namespace textform;

// Walks a binary stream once from front to back and writes it as text. Run checks the signature
// and starts Record, which prints an object's properties and then calls itself for the children;
// Property hands each value's tag to Value, which picks a method by kind and can come back to
// Property through collection items. The methods share the cursor in_ and the text out_, and each
// must consume exactly the bytes of its part, or what follows is misread. A value gets its plain
// form only when the parser would choose the same tag for it, and a typed form such as int16(5)
// otherwise.
class Dumper {
public:
  explicit Dumper(std::span<const uint8_t> data) : in_(data) {}

  std::string Run() {
    if (std::memcmp(in_.Need(4), kStreamSignature, 4) != 0)
      throw EReadError(msg::InvalidStreamFormat);
    in_.Skip(4);
    Record(0, 0);
    // Written as a comment, which the lexer skips, so the text still compiles, though without
    // these bytes.
    if (!in_.AtEnd())
      out_ += Format("# %s bytes after the root record are not shown\n",
                     {std::to_string(in_.Remaining())});
    return std::move(out_);
  }

private:
  // Raises the caller's own copy of depth, so siblings start from the same level and nothing has
  // to lower it on the way out.
  void Enter(int& depth) {
    if (++depth > kMaxTextFormDepth) throw EReadError(msg::StreamTooDeep);
  }
  void Indent(int n) { out_.append(static_cast<size_t>(n) * 2, ' '); }

  void Name(std::string_view s) {
    if (IsBareName(s))
      out_ += s;
    else
      QuoteBytes(s);
  }

  void Record(int indent, int depth) {
    Enter(depth);
    uint8_t flags = 0;
    bool prefix = false;
    std::string pos;
    // Only peeked at: below the marker this byte is already the length of the class name and must
    // stay for ReadShortString. In a prefix the low four bits are the flags, so 0xF0 means a
    // prefix with none set.
    if (in_.PeekU8() >= kPrefixMarker) {
      prefix = true;
      flags = in_.ReadU8() & 0x0F;
      // The position stands before the names in the stream but after them in the text, so it is
      // kept as a string until then. A 64-bit tag is refused.
      if (flags & ffChildPos) {
        uint8_t tag = in_.ReadU8();
        if (tag != vaInt8 && tag != vaInt16 && tag != vaInt32)
          throw EReadError(msg::InvalidPropertyValue);
        pos = IntegerText(tag);
      }
    }
    std::string_view cls = in_.ReadShortString();
    std::string_view name = in_.ReadShortString();
    Indent(indent);
    // The line has room for one keyword, and inherited wins. The flag it expresses is remembered
    // so that inline, when also set, goes into the brackets.
    uint8_t implied = 0;
    if (flags & ffInherited) {
      out_ += "inherited ";
      implied = ffInherited;
    } else if (flags & ffInline) {
      out_ += "inline ";
      implied = ffInline;
    } else {
      out_ += "object ";
    }
    Name(cls);
    if (!name.empty()) {
      out_ += ' ';
      Name(name);
    }
    if (prefix) {
      std::vector<std::string> attrs;
      if ((flags & ffInline) && implied != ffInline) attrs.push_back("inline");
      if (flags & ffChildPos) attrs.push_back("pos " + pos);
      // Bit 8 has no word of its own, and a prefix with no flags would vanish on the way back,
      // since the parser writes one only for nonzero flags or an explicit 'flags'. So 0xF0 prints
      // [flags 0].
      if ((flags & 8) || flags == 0) attrs.push_back("flags " + std::to_string(flags));
      if (!attrs.empty()) {
        out_ += " [";
        for (size_t i = 0; i < attrs.size(); ++i)
          out_ += (i ? ", " : "") + attrs[i];
        out_ += ']';
      }
    }
    out_ += '\n';
    // Two lists follow, properties and then children, each ended by a zero byte standing where the
    // next name length or prefix would be.
    while (in_.PeekU8() != 0)
      Property(indent + 1, depth);
    in_.Skip(1);
    while (in_.PeekU8() != 0)
      Record(indent + 1, depth);
    in_.Skip(1);
    Indent(indent);
    out_ += "end\n";
  }

  void Property(int indent, int depth) {
    std::string_view name = in_.ReadShortString();
    Indent(indent);
    Name(name);
    out_ += " = ";
    // The value gets the property's own indent, so a closing bracket on its own line stands under
    // the name.
    Value(in_.ReadU8(), indent, depth);
    out_ += '\n';
  }

  // Reads the number after its tag and names the type only when a smaller tag would have held it:
  // 5 under vaInt8 prints 5, under vaInt16 int16(5). Other tags are read as eight bytes, so
  // callers must pass integer tags only.
  std::string IntegerText(uint8_t tag) {
    int64_t v = 0;
    const char* type = "";
    switch (tag) {
    case vaInt8:
      v = in_.ReadLE<int8_t>(), type = "int8";
      break;
    case vaInt16:
      v = in_.ReadLE<int16_t>(), type = "int16";
      break;
    case vaInt32:
      v = in_.ReadLE<int32_t>(), type = "int32";
      break;
    default:
      v = in_.ReadLE<int64_t>(), type = "int64";
      break;
    }
    if (SmallestIntTag(v) == tag) return std::to_string(v);
    return std::string(type) + "(" + std::to_string(v) + ")";
  }

  // One value after its tag, by kind.
  void Value(uint8_t tag, int indent, int depth) {
    // The tag is already consumed. An unknown one has to throw, because the length of its value is
    // unknown and nothing after it could be found.
    switch (tag) {
    case vaNull:
      out_ += "Null";
      return;
    case vaFalse:
      out_ += "False";
      return;
    case vaTrue:
      out_ += "True";
      return;
    case vaNil:
      out_ += "nil";
      return;
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64:
      out_ += IntegerText(tag);
      return;
    case vaExtended:
      return ExtendedValue();
    case vaSingle:
      return SingleValue();
    case vaDouble:
    case vaDate:
      return DoubleValue(tag);
    case vaCurrency:
      return CurrencyValue();
    case vaString:
    case vaLString:
    case vaUTF8String:
      return StringValue(tag);
    case vaWString:
      return WideStringValue();
    case vaIdent:
      return IdentValue();
    case vaSet:
      return SetValue();
    case vaBinary:
      return BinaryValue(indent);
    case vaList:
      return ListValue(indent, depth);
    case vaCollection:
      return CollectionValue(indent, depth);
    default:
      throw EReadError(msg::InvalidPropertyValue);
    }
  }

  // A real shown as a number when that reads back to the same ten bytes, else as its bits.
  void ExtendedValue() {
    const uint8_t* p = in_.Take(10);
    TExtendedBytes b;
    std::memcpy(b.data(), p, 10);
    double d = ExtendedToDouble(b);
    std::string s;
    // A double has fewer significand bits than the ten-byte form, so it is converted back and
    // compared. 0.5 survives; 0.1 at full extended precision does not and is shown as bits.
    if (DoubleToExtended(d) == b) s = FormatReal(d);
    if (!s.empty()) {
      out_ += s;
    } else {
      uint64_t sig = 0;
      // The significand is stored low byte first in bytes 0 to 7, with sign and exponent in 8 and
      // 9. The bits of 1.0 would read 3FFF_8000000000000000.
      for (int i = 7; i >= 0; --i)
        sig = sig << 8 | p[i];
      // Appended piece by piece: GCC 12 for i686 reports the chained operator+ here, once
      // inlined, as an overlapping memcpy (-Wrestrict, a false positive).
      out_ += "extended(0x";
      out_ += HexDigits(static_cast<uint64_t>(p[9]) << 8 | p[8], 4);
      out_ += '_';
      out_ += HexDigits(sig, 16);
      out_ += ')';
    }
  }

  // The type is always written, since a bare real stands for vaExtended. An empty result from
  // FormatReal selects the bits instead.
  void SingleValue() {
    uint32_t bits = in_.ReadLE<uint32_t>();
    float f;
    std::memcpy(&f, &bits, 4);
    std::string s = FormatReal(f);
    out_ += "single(" + (s.empty() ? "0x" + HexDigits(bits, 8) : s) + ")";
  }

  // Both tags hold the same eight bytes, so the word before the parenthesis alone tells them
  // apart.
  void DoubleValue(uint8_t tag) {
    uint64_t bits = in_.ReadLE<uint64_t>();
    double d;
    std::memcpy(&d, &bits, 8);
    std::string s = FormatReal(d);
    out_ += tag == vaDouble ? "double(" : "date(";
    out_ += (s.empty() ? "0x" + HexDigits(bits, 16) : s) + ")";
  }

  void CurrencyValue() {
    int64_t v = in_.ReadLE<int64_t>();
    // Negated as unsigned, because the lowest int64_t has no positive counterpart.
    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    std::string frac = std::to_string(mag % 10000);
    // The amount is in ten-thousandths. Padding keeps leading zeros: 10500 leaves "500", becomes
    // "0500", is trimmed to "05" and prints 1.05. One digit always stays, so 20000 prints 2.0.
    frac.insert(0, 4 - frac.size(), '0');
    while (frac.size() > 1 && frac.back() == '0')
      frac.pop_back();
    out_ += "currency(" + std::string(v < 0 ? "-" : "") + std::to_string(mag / 10000) + "." + frac +
            ")";
  }

  // vaString, vaLString, vaUTF8String: plain when our writer would choose the same tag.
  void StringValue(uint8_t tag) {
    std::string_view s =
        tag == vaString ? in_.ReadShortString() : in_.TakeChars(uint64_t(in_.ReadLength()));
    // For a plain literal the parser picks the tag from the text, so the type may be left out only
    // if that choice gives this tag.
    bool plain = IsValidUtf8(s) && WriterStringTag(s) == tag;
    if (!plain) out_ += tag == vaString ? "string(" : tag == vaLString ? "lstring(" : "utf8(";
    QuoteBytes(s);
    if (!plain) out_ += ')';
  }

  void WideStringValue() {
    uint64_t n = uint64_t(in_.ReadLength());
    // The length counts 16-bit units, hence twice as many bytes. They are joined low byte first on
    // any machine: 41 04 gives 0x0441.
    std::string_view raw = in_.TakeChars(n * 2);
    std::u16string w(static_cast<size_t>(n), u'\0');
    for (size_t i = 0; i < w.size(); ++i)
      w[i] = static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) |
                                   static_cast<uint8_t>(raw[2 * i + 1]) << 8);
    QuoteWide(w);
  }

  void IdentValue() {
    std::string_view s = in_.ReadShortString();
    // A name that SpecialIdentTag recognises would read back as that tag if written bare, so it
    // goes inside ident(...).
    if (IsBareName(s) && !SpecialIdentTag(s)) {
      out_ += s;
    } else {
      out_ += "ident(";
      QuoteBytes(s);
      out_ += ')';
    }
  }

  void SetValue() {
    out_ += '[';
    bool first = true;
    for (;;) {
      std::string_view e = in_.ReadShortString();
      // The empty name is the terminator, so it is never a member.
      if (e.empty()) break;
      if (!first) out_ += ", ";
      first = false;
      Name(e);
    }
    out_ += ']';
  }

  void BinaryValue(int indent) {
    uint64_t n = uint64_t(in_.ReadLength());
    const uint8_t* p = in_.Take(n);
    Hex(p, static_cast<size_t>(n), indent);
  }

  void ListValue(int indent, int depth) {
    Enter(depth);
    if (in_.PeekU8() == vaNull) {
      in_.Skip(1);
      out_ += "()";
      return;
    }
    out_ += "(\n";
    // vaNull closes the list, so it cannot occur as an element. Elements are separated by line
    // breaks alone.
    while (in_.PeekU8() != vaNull) {
      Indent(indent + 1);
      Value(in_.ReadU8(), indent + 1, depth);
      out_ += '\n';
    }
    in_.Skip(1);
    Indent(indent);
    out_ += ')';
  }

  void CollectionValue(int indent, int depth) {
    Enter(depth);
    if (in_.PeekU8() == vaNull) {
      in_.Skip(1);
      out_ += "<>";
      return;
    }
    out_ += "<\n";
    while (in_.PeekU8() != vaNull)
      Item(indent + 1, depth);
    in_.Skip(1);
    Indent(indent);
    out_ += '>';
  }

  void Item(int indent, int depth) {
    Indent(indent);
    out_ += "item";
    uint8_t tag = in_.ReadU8();
    // An item may carry an integer before its vaList tag. A 64-bit one is not accepted and falls
    // to the throw below.
    if (tag == vaInt8 || tag == vaInt16 || tag == vaInt32) {
      out_ += ' ' + IntegerText(tag);
      tag = in_.ReadU8();
    }
    if (tag != vaList) throw EReadError(msg::InvalidPropertyValue);
    out_ += '\n';
    while (in_.PeekU8() != 0)
      Property(indent + 1, depth);
    in_.Skip(1);
    Indent(indent);
    out_ += "end\n";
  }

  // Up to 32 bytes go on one line, more are broken up: 40 bytes give lines of 32 and 8. The layout
  // carries no meaning, as ReadHexBlock skips blanks.
  void Hex(const uint8_t* p, size_t n, int indent) {
    static const char* const kHex = "0123456789ABCDEF";
    constexpr size_t kPerLine = 32;
    if (n == 0) {
      out_ += "{}";
      return;
    }
    if (n <= kPerLine) {
      out_ += "{ ";
      for (size_t i = 0; i < n; ++i)
        out_ += {kHex[p[i] >> 4], kHex[p[i] & 15]};
      out_ += " }";
      return;
    }
    out_ += "{\n";
    for (size_t i = 0; i < n; i += kPerLine) {
      Indent(indent + 1);
      for (size_t j = i; j < n && j < i + kPerLine; ++j)
        out_ += {kHex[p[j] >> 4], kHex[p[j] & 15]};
      out_ += '\n';
    }
    Indent(indent);
    out_ += '}';
  }

  // Characters that are shown as escapes: controls, and the invisible or direction-changing
  // characters that would make the text misleading.
  static bool NeedsEscape(char32_t cp) {
    // The last test catches the final two code points of every plane: 0x1FFFE & 0xFFFE is 0xFFFE.
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
           (cp >= 0xFFF0 && cp <= 0xFFFF) || (cp & 0xFFFE) == 0xFFFE;
  }

  void Char(char32_t cp) {
    switch (cp) {
    case '"':
      out_ += "\\\"";
      return;
    case '\\':
      out_ += "\\\\";
      return;
    case '\n':
      out_ += "\\n";
      return;
    case '\r':
      out_ += "\\r";
      return;
    case '\t':
      out_ += "\\t";
      return;
    default:
      break;
    }
    if (cp < 0x20 || cp == 0x7F) {
      out_ += "\\x" + HexDigits(cp, 2);
    } else if (NeedsEscape(cp) || (cp >= 0xD800 && cp <= 0xDFFF)) {
      char buf[16];
      // to_chars adds no terminator and writes lower case, hence the length from p and the
      // UpperCase call.
      auto [p, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(cp), 16);
      out_ += "\\u{" + UpperCase(std::string_view(buf, static_cast<size_t>(p - buf))) + "}";
    } else {
      AppendUtf8(out_, cp);
    }
  }

  void QuoteBytes(std::string_view s) {
    out_ += '"';
    for (size_t i = 0; i < s.size();) {
      char32_t cp;
      if (DecodeUtf8(s, i, cp)) {
        Char(cp);
      } else {
        // One undecodable byte is written and decoding resumes at the next. The lexer takes
        // exactly two digits, so E9 followed by the letter a can stand as \xE9a.
        out_ += "\\x" + HexDigits(static_cast<uint8_t>(s[i]), 2);
        ++i;
      }
    }
    out_ += '"';
  }

  void QuoteWide(const std::u16string& w) {
    // Plain when the text is proper UTF-16 and our writer would have chosen vaWString for it.
    bool valid = true;
    std::u32string cps;
    for (size_t i = 0; i < w.size(); ++i) {
      char32_t u = w[i];
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 &&
          w[i + 1] <= 0xDFFF) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone
        // surrogate is kept as it is and forces the wstring(...) form, where the parser allows it.
        u = 0x10000 + ((u - 0xD800) << 10) + (w[i + 1] - 0xDC00);
        ++i;
      } else if (u >= 0xD800 && u <= 0xDFFF) {
        valid = false;
      }
      cps += u;
    }
    bool plain = valid && WriterStringTag(Utf32ToUtf8(cps)) == vaWString;
    if (!plain) out_ += "wstring(";
    out_ += '"';
    for (char32_t cp : cps)
      Char(cp);
    out_ += '"';
    if (!plain) out_ += ')';
  }

  ByteCursor in_;
  std::string out_;
};

} // namespace

// A Dumper serves one call, since Run moves its text out.
std::string BinaryToText(std::span<const uint8_t> bytes) {
  return Dumper(bytes).Run();
}

} // namespace tvx
