// The text form compiled to a binary stream: a value by its kind (numbers, typed values,
// strings, sets, lists, collections and binary values).
#include "streams/TextFormParser.h"

#include "streams/TextFormCommon.h"

#include "rtl/Names.h"
#include "streams/Extended.h"

#include <cstring>
#include <limits>

namespace tvx::textform {

// Typed::None is an ordinary answer here: ParseValue then goes on to treat the word as an
// identifier, while IntegerValue reports a missing integer.
Typed TypedKeyword(std::string_view s) {
  static const std::pair<const char*, Typed> kWords[] = {
      {"int8", Typed::Int8},     {"int16", Typed::Int16},       {"int32", Typed::Int32},
      {"int64", Typed::Int64},   {"extended", Typed::Extended}, {"single", Typed::Single},
      {"double", Typed::Double}, {"currency", Typed::Currency}, {"date", Typed::Date},
      {"string", Typed::String}, {"lstring", Typed::LString},   {"wstring", Typed::WString},
      {"utf8", Typed::Utf8},     {"ident", Typed::Ident},       {"file", Typed::File}};
  for (auto& [w, k] : kWords)
    if (SameText(s, w)) return k;
  return Typed::None;
}

// Returns tag and value without writing them. A bare number gets the tag SmallestIntTag picks, a
// typed one keeps its keyword's. With only32, a bare number fails if it needs vaInt64, and
// int64(...) fails whatever its value.
std::pair<TValueType, int64_t> Parser::IntegerValue(bool only32) {
  Token at = tok_;
  if (tok_.Kind == Tok::Int) {
    auto v = ParseDecimal<int64_t>(tok_.Text);
    if (!v) Fail(at, "integer out of range");
    TValueType tag = SmallestIntTag(*v);
    if (only32 && tag == vaInt64) Fail(at, "integer out of the 32-bit range");
    Advance();
    return {tag, *v};
  }
  if (tok_.Kind == Tok::Name && IsPunct(PeekNext(), '(') && PeekNext().Glued) {
    Typed k = TypedKeyword(tok_.Text);
    if (k == Typed::Int8 || k == Typed::Int16 || k == Typed::Int32 ||
        (k == Typed::Int64 && !only32)) {
      Advance();
      Advance();
      auto r = TypedInteger(k);
      Expect(')', "')' expected");
      return r;
    }
  }
  Fail(at, only32 ? "an integer of at most 32 bits expected" : "an integer expected");
}

// The keyword fixes the tag even where a smaller one would hold the number: int32(5) returns
// vaInt32, and int8(128) fails because hi is 127.
std::pair<TValueType, int64_t> Parser::TypedInteger(Typed k) {
  if (tok_.Kind != Tok::Int) Fail(tok_, "an integer expected");
  auto v = ParseDecimal<int64_t>(tok_.Text);
  int64_t lo = INT64_MIN, hi = INT64_MAX;
  TValueType tag = vaInt64;
  if (k == Typed::Int8) lo = INT8_MIN, hi = INT8_MAX, tag = vaInt8;
  if (k == Typed::Int16) lo = INT16_MIN, hi = INT16_MAX, tag = vaInt16;
  if (k == Typed::Int32) lo = INT32_MIN, hi = INT32_MAX, tag = vaInt32;
  if (!v || *v < lo || *v > hi) Fail(tok_, "integer out of range for its type");
  Advance();
  return {tag, *v};
}

// The digits spell out raw bits, so their count must be exact, underscores aside. Of 20 digits the
// first four go to high and sixteen are returned: 0x3FFF_8000000000000000 gives 0x3FFF and
// 0x8000000000000000, the 80-bit form of 1.0.
uint64_t Parser::HexBits(const Token& t, int digits, uint64_t* high) {
  std::string d;
  for (char c : t.Text.substr(2))
    if (c != '_') d += c;
  if (static_cast<int>(d.size()) != digits)
    Fail(t, Format("exactly %s hexadecimal digits expected after 0x", {std::to_string(digits)}));
  uint64_t v = 0, h = 0;
  for (size_t i = 0; i < d.size(); ++i) {
    if (digits == 20 && i < 4)
      h = h << 4 | static_cast<uint64_t>(HexValue(d[i]));
    else
      v = v << 4 | static_cast<uint64_t>(HexValue(d[i]));
  }
  if (high) *high = h;
  return v;
}

double Parser::DecimalArg(const Token& t) {
  if (t.Kind != Tok::Int && t.Kind != Tok::Real) Fail(t, "a number expected");
  auto v = ParseDecimal<double>(t.Text);
  if (!v) Fail(t, "number out of the range of a double");
  return *v;
}

void Parser::Extended(double v) {
  // WriteFloat appends through writer_, one tag byte and ten value bytes, so the 11 is announced
  // to Room first.
  Room(11);
  writer_.WriteFloat(v);
}

// ParseValue has passed the keyword and '(' and checks for ')' afterwards, so each branch must
// consume exactly its one argument token.
void Parser::ParseTyped(Typed k, const Token& at) {
  // tok_ is the first token inside the parentheses.
  switch (k) {
  case Typed::Int8:
  case Typed::Int16:
  case Typed::Int32:
  case Typed::Int64: {
    auto [tag, v] = TypedInteger(k);
    Integer(tag, v);
    break;
  }
  case Typed::Extended:
    if (tok_.Kind == Tok::Hex) {
      uint64_t high = 0;
      uint64_t sig = HexBits(tok_, 20, &high);
      Byte(vaExtended);
      // The 80-bit layout has the significand first, then the word with sign and exponent.
      LE(sig);
      LE(static_cast<uint16_t>(high));
    } else {
      Extended(DecimalArg(tok_));
    }
    Advance();
    break;
  case Typed::Single: {
    Byte(vaSingle);
    if (tok_.Kind == Tok::Hex) {
      LE(static_cast<uint32_t>(HexBits(tok_, 8)));
    } else {
      if (tok_.Kind != Tok::Int && tok_.Kind != Tok::Real) Fail(tok_, "a number expected");
      // Parsed straight to float, since a detour through double would round twice and could give a
      // neighbouring value.
      auto v = ParseDecimal<float>(tok_.Text);
      if (!v) Fail(tok_, "number out of the range of a single");
      uint32_t bits;
      std::memcpy(&bits, &*v, 4);
      LE(bits);
    }
    Advance();
    break;
  }
  case Typed::Double:
  case Typed::Date: {
    Byte(k == Typed::Double ? vaDouble : vaDate);
    uint64_t bits;
    if (tok_.Kind == Tok::Hex) {
      bits = HexBits(tok_, 16);
    } else {
      double v = DecimalArg(tok_);
      std::memcpy(&bits, &v, 8);
    }
    LE(bits);
    Advance();
    break;
  }
  case Typed::Currency: {
    Byte(vaCurrency);
    LE(CurrencyArg(tok_));
    Advance();
    break;
  }
  case Typed::String:
  case Typed::LString:
  case Typed::Utf8:
  case Typed::Ident:
  case Typed::WString:
  case Typed::File:
    ParseTypedText(k);
    break;
  case Typed::None:
    Fail(at, "unknown typed value");
  }
}

// The typed texts: string(...), lstring(...), utf8(...), ident(...), wstring(...), file(...).
void Parser::ParseTypedText(Typed k) {
  switch (k) {
  case Typed::String:
  case Typed::LString:
  case Typed::Utf8:
  case Typed::Ident: {
    if (tok_.Kind != Tok::Str) Fail(tok_, "a string literal expected");
    std::string s = LiteralBytes(tok_);
    if (k == Typed::String || k == Typed::Ident) {
      if (s.size() > 255) Fail(tok_, "text longer than 255 bytes");
      Byte(k == Typed::String ? vaString : vaIdent);
      Byte(static_cast<uint8_t>(s.size()));
    } else {
      if (s.size() > static_cast<size_t>(INT32_MAX)) Fail(tok_, "text too long");
      Byte(k == Typed::LString ? vaLString : vaUTF8String);
      LE(static_cast<int32_t>(s.size()));
    }
    Bytes(s.data(), s.size());
    Advance();
    break;
  }
  case Typed::WString: {
    if (tok_.Kind != Tok::Str) Fail(tok_, "a string literal expected");
    std::u16string w;
    for (char32_t u : tok_.Units) {
      if (u & kRawByte) {
        w += static_cast<char16_t>(u & 0xFF);
      } else if (u >= 0x10000) {
        // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, whose upper part
        // 0x3D gives 0xD83D and whose lower ten bits 0x200 give 0xDE00.
        u -= 0x10000;
        w += static_cast<char16_t>(0xD800 + (u >> 10));
        w += static_cast<char16_t>(0xDC00 + (u & 0x3FF));
      } else {
        w += static_cast<char16_t>(u);
      }
    }
    WString(w);
    Advance();
    break;
  }
  case Typed::File: {
    if (tok_.Kind != Tok::Str) Fail(tok_, "a file name in quotes expected");
    std::string name = LiteralBytes(tok_);
    if (!loader_) Fail(tok_, "file references are not available here");
    std::vector<uint8_t> data;
    try {
      data = loader_(name);
    } catch (const Exception& e) {
      Fail(tok_, e.Message());
    }
    if (data.size() > static_cast<size_t>(INT32_MAX))
      Fail(tok_, "file larger than 2147483647 bytes");
    Byte(vaBinary);
    LE(static_cast<int32_t>(data.size()));
    Bytes(data.data(), data.size());
    Advance();
    break;
  }
  default:
    break;
  }
}

// Works on the digits instead of a double, so the result is exact: -12.5 is joined and padded to
// 125000 and returns -125000. An exponent or a fifth decimal is refused, not rounded.
int64_t Parser::CurrencyArg(const Token& t) {
  if (t.Kind != Tok::Int && t.Kind != Tok::Real)
    Fail(t, "a decimal number with at most 4 decimals expected");
  std::string_view s = t.Text;
  bool neg = !s.empty() && s[0] == '-';
  if (neg) s.remove_prefix(1);
  size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? "" : s.substr(dot + 1);
  if (s.find_first_of("eE") != std::string_view::npos || frac.size() > 4)
    Fail(t, "a decimal number with at most 4 decimals expected");
  // The magnitude in units of 1/10000; the limit leaves room for the most negative value.
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX) + (neg ? 1 : 0);
  std::string digits(whole);
  digits += frac;
  digits.append(4 - frac.size(), '0');
  uint64_t mag = 0;
  for (char c : digits) {
    auto d = static_cast<uint64_t>(c - '0');
    // Equivalent to mag * 10 + d > limit, but without a product that could overflow.
    if (mag > (limit - d) / 10) Fail(t, "currency value out of range");
    mag = mag * 10 + d;
  }
  // Unsigned negation also covers a magnitude of 2^63, which becomes INT64_MIN.
  return neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
}

// The count is in code units; halving the limit keeps the byte size within 31 bits too. Errors
// point at tok_, so call this before advancing.
void Parser::WString(const std::u16string& w) {
  if (w.size() > static_cast<size_t>(INT32_MAX / 2)) Fail(tok_, "text too long");
  Byte(vaWString);
  LE(static_cast<int32_t>(w.size()));
  for (char16_t u : w)
    LE(static_cast<uint16_t>(u));
}

void Parser::PlainString(const Token& t) {
  // WriteString takes UTF-8 text and chooses the tag itself, so units that are no characters must
  // be refused here.
  for (char32_t u : t.Units)
    if ((u & kRawByte) || (u >= 0xD800 && u <= 0xDFFF))
      Fail(t, "raw bytes and surrogates need a typed string (string, lstring, utf8, wstring)");
  std::string s = LiteralBytes(t);
  if (s.size() > static_cast<size_t>(INT32_MAX / 2)) Fail(t, "text too long");
  // Upper bound for each form WriteString may choose: tag, four length bytes and two bytes per
  // UTF-16 unit, of which there are never more than UTF-8 bytes.
  Room(5 + 2 * s.size());
  writer_.WriteString(s);
}

// Consumes one whole value and leaves tok_ behind it. The copy t stays valid across Advance for
// error messages and for the nested parsers. inList matters here for Null alone.
void Parser::ParseValue(int depth, bool inList) {
  Token t = tok_;
  switch (t.Kind) {
  case Tok::End:
    Fail(t, "value expected");
  case Tok::Int: {
    auto v = ParseDecimal<int64_t>(t.Text);
    if (!v) Fail(t, "integer out of the 64-bit range");
    Room(9);
    writer_.WriteInt64(*v);
    Advance();
    return;
  }
  case Tok::Real:
    Extended(DecimalArg(t));
    Advance();
    return;
  case Tok::Hex:
    Fail(t, "a 0x number stands only inside extended(...), single(...), double(...)");
  case Tok::Str:
    PlainString(t);
    Advance();
    return;
  case Tok::Name: {
    Token next = PeekNext();
    // A '(' that is not Glued starts a value of its own: in a list, int8 (1) is an identifier
    // followed by a nested list.
    if (IsPunct(next, '(') && next.Glued) {
      Typed k = TypedKeyword(t.Text);
      if (k != Typed::None) {
        Advance();
        Advance();
        ParseTyped(k, t);
        Expect(')', "')' expected");
        return;
      }
    }
    if (auto special = SpecialIdentTag(t.Text)) {
      // vaNull would be taken for the list's end marker and cut the list short.
      if (*special == vaNull && inList) Fail(t, "Null cannot stand inside a list");
      Byte(*special);
      Advance();
      return;
    }
    if (t.Text.size() > 255) Fail(t, "identifier longer than 255 bytes");
    Byte(vaIdent);
    Byte(static_cast<uint8_t>(t.Text.size()));
    Bytes(t.Text.data(), t.Text.size());
    Advance();
    return;
  }
  case Tok::Punct:
    break;
  }
  switch (t.Text[0]) {
  case '[':
    ParseSet();
    return;
  case '(':
    ParseList(t, depth);
    return;
  case '<':
    ParseCollection(t, depth);
    return;
  case '{':
    ParseBinary();
    return;
  default:
    Fail(t, "value expected");
  }
}

// An empty short string ends the set, so [] becomes vaSet and one zero byte.
void Parser::ParseSet() {
  Advance();
  Byte(vaSet);
  if (!IsPunct(tok_, ']')) {
    for (;;) {
      Token e = tok_;
      if (e.Kind != Tok::Name && e.Kind != Tok::Str) Fail(e, "set element expected");
      std::string s = Name("set element");
      // An empty element would write that same zero byte and end the set early.
      if (s.empty()) Fail(e, "a set element cannot be empty");
      ShortString(e, s, "set element");
      if (IsPunct(tok_, ',')) {
        // Another element must follow, so a trailing comma as in [a,] fails.
        Advance();
        continue;
      }
      if (!IsPunct(tok_, ']')) Fail(tok_, "',' or ']' expected in the set");
      break;
    }
  }
  Advance();
  Byte(0);
}

// Values are written one after another with no count, closed by vaNull: (1 2) gives the bytes 1, 2
// 1, 2 2, 0.
void Parser::ParseList(const Token& t, int depth) {
  Enter(t, depth);
  Advance();
  Byte(vaList);
  while (!IsPunct(tok_, ')')) {
    if (tok_.Kind == Tok::End) Fail(t, "the list is not closed by ')'");
    ParseValue(depth, true);
  }
  Advance();
  Byte(vaNull);
}

void Parser::ParseCollection(const Token& t, int depth) {
  Enter(t, depth);
  Advance();
  Byte(vaCollection);
  while (!IsPunct(tok_, '>')) {
    // The end of the text lands here too, so an unclosed collection fails instead of looping.
    if (!IsKeyword(tok_, "item")) Fail(tok_, "'item' or '>' expected in the collection");
    ParseItem(depth);
  }
  Advance();
  Byte(vaNull);
}

void Parser::ParseBinary() {
  std::vector<uint8_t> bytes;
  // The lexer reads the hex digits directly, not as tokens, so Advance may come only after the
  // block has been read.
  lex_.ReadHexBlock(bytes);
  Byte(vaBinary);
  LE(static_cast<int32_t>(bytes.size()));
  Bytes(bytes.data(), bytes.size());
  Advance();
}

} // namespace tvx::textform
