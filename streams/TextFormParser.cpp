// The text form of component streams, text -> binary: the lexer, the parser that compiles the
// text to a binary stream, and the loader of file("...") values. docs/text-form.md describes the
// grammar; the printer (TextFormPrinter.cpp) is kept in step with it so that a stream written by
// our writer survives binary -> text -> binary unchanged.
#include "streams/TextForm.h"

#include "streams/TextFormCommon.h"

#include "rtl/Names.h"
#include "rtl/Utf.h"
#include "streams/Extended.h"
#include "streams/ValueType.h"
#include "streams/Writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

namespace tvx {

namespace {

using namespace textform;

// ---------------------------------------------------------------------------------------------
// Text -> binary

enum class Tok { End, Name, Int, Real, Hex, Str, Punct };

struct Token {
  Tok Kind = Tok::End;
  std::string_view Text; // source text of the token (a string literal's decoded form is aside)
  int Line = 1;
  int Column = 1;
  bool Glued = false;   // nothing between the previous token and this one
  bool NewLine = true;  // a line break (or the start of the text) before this token
  std::u32string Units; // string literal: code points, raw bytes as kRawByte | value
};

constexpr char32_t kRawByte = 0x80000000u;

struct LexState {
  size_t Pos = 0;
  int Line = 1;
  size_t LineStart = 0;
};

class Lexer {
public:
  explicit Lexer(std::string_view text) : text_(text) {
    if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF") st_.Pos = st_.LineStart = 3;
  }

  [[noreturn]] void Fail(int line, int column, std::string_view what) const {
    throw EParserError(
        Format("Line %d, column %d: %s", {std::to_string(line), std::to_string(column), what}));
  }
  [[noreturn]] void FailHere(std::string_view what) const { Fail(st_.Line, Column(st_.Pos), what); }

  int Column(size_t pos) const { return static_cast<int>(pos - st_.LineStart) + 1; }
  // Where a token starts in the text, and the byte at a place (0 past the end).
  size_t Offset(const Token& t) const { return static_cast<size_t>(t.Text.data() - text_.data()); }
  char At(size_t pos) const { return pos < text_.size() ? text_[pos] : '\0'; }

  LexState State() const { return st_; }
  void SetState(const LexState& s) { st_ = s; }

  Token Next() {
    Token t;
    size_t before = st_.Pos;
    int lineBefore = st_.Line;
    SkipBlanks();
    t.Glued = st_.Pos == before;
    t.NewLine = st_.Line != lineBefore || first_;
    first_ = false;
    t.Line = st_.Line;
    t.Column = Column(st_.Pos);
    if (st_.Pos >= text_.size()) {
      t.Kind = Tok::End;
      return t;
    }
    size_t start = st_.Pos;
    char c = text_[start];
    if (IsIdentStart(c)) {
      size_t i = start;
      for (;;) {
        while (i < text_.size() && IsIdentChar(text_[i]))
          ++i;
        if (i + 1 < text_.size() && text_[i] == '.' && IsIdentStart(text_[i + 1])) {
          ++i;
          continue;
        }
        break;
      }
      t.Kind = Tok::Name;
      t.Text = text_.substr(start, i - start);
      st_.Pos = i;
      return t;
    }
    if ((c >= '0' && c <= '9') || (c == '-' && start + 1 < text_.size() &&
                                   text_[start + 1] >= '0' && text_[start + 1] <= '9')) {
      LexNumber(t);
      return t;
    }
    if (c == '"') {
      LexString(t);
      return t;
    }
    if (std::string_view("=()[]<>{},").find(c) != std::string_view::npos) {
      t.Kind = Tok::Punct;
      t.Text = text_.substr(start, 1);
      ++st_.Pos;
      return t;
    }
    auto uc = static_cast<unsigned char>(c);
    if (uc >= 0x21 && uc < 0x7F)
      FailHere(Format("unexpected character '%s'", {std::string_view(&c, 1)}));
    FailHere(Format("unexpected byte 0x%s", {HexDigits(uc, 2)}));
  }

  // Reads the hexadecimal digits of a binary value up to its closing brace (consumed).
  void ReadHexBlock(std::vector<uint8_t>& bytes) {
    int high = -1;
    for (;;) {
      SkipBlanks();
      if (st_.Pos >= text_.size()) FailHere("'}' expected at the end of the binary value");
      char c = text_[st_.Pos];
      if (c == '}') {
        if (high >= 0) FailHere("odd number of hexadecimal digits in the binary value");
        ++st_.Pos;
        return;
      }
      if (!IsHexDigit(c)) FailHere("hexadecimal digit or '}' expected in the binary value");
      if (high < 0) {
        high = HexValue(c);
      } else {
        if (bytes.size() >= static_cast<size_t>(INT32_MAX))
          FailHere("binary value longer than 2147483647 bytes");
        bytes.push_back(static_cast<uint8_t>(high << 4 | HexValue(c)));
        high = -1;
      }
      ++st_.Pos;
    }
  }

private:
  void SkipBlanks() {
    while (st_.Pos < text_.size()) {
      char c = text_[st_.Pos];
      if (c == '\n') {
        ++st_.Pos;
        ++st_.Line;
        st_.LineStart = st_.Pos;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
        ++st_.Pos;
      } else if (c == '#') {
        while (st_.Pos < text_.size() && text_[st_.Pos] != '\n')
          ++st_.Pos;
      } else {
        break;
      }
    }
  }

  void LexNumber(Token& t) {
    size_t start = st_.Pos, i = start;
    if (text_[i] == '-') ++i;
    if (text_[i] == '0' && i + 1 < text_.size() && (text_[i + 1] == 'x' || text_[i + 1] == 'X') &&
        text_[start] != '-') {
      i += 2;
      while (i < text_.size() && (IsHexDigit(text_[i]) || text_[i] == '_'))
        ++i;
      t.Kind = Tok::Hex;
    } else {
      t.Kind = Tok::Int;
      while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9')
        ++i;
      if (i < text_.size() && text_[i] == '.') {
        t.Kind = Tok::Real;
        ++i;
        while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9')
          ++i;
      }
      if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
        t.Kind = Tok::Real;
        ++i;
        if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
        size_t digits = i;
        while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9')
          ++i;
        if (i == digits) {
          st_.Pos = i;
          FailHere("digits expected in the exponent");
        }
      }
    }
    if (i < text_.size() && (IsIdentChar(text_[i]) || text_[i] == '.')) {
      st_.Pos = i;
      FailHere("malformed number");
    }
    t.Text = text_.substr(start, i - start);
    st_.Pos = i;
  }

  void LexString(Token& t) {
    size_t start = st_.Pos;
    size_t i = start + 1;
    for (;;) {
      if (i >= text_.size() || text_[i] == '\n' || text_[i] == '\r') {
        st_.Pos = start;
        FailHere("unterminated string");
      }
      char c = text_[i];
      if (c == '"') {
        ++i;
        break;
      }
      if (c == '\\') {
        if (i + 1 >= text_.size()) {
          st_.Pos = i;
          FailHere("unterminated string");
        }
        char e = text_[i + 1];
        size_t escStart = i;
        i += 2;
        switch (e) {
        case '\\':
          t.Units += U'\\';
          break;
        case '"':
          t.Units += U'"';
          break;
        case 'n':
          t.Units += U'\n';
          break;
        case 'r':
          t.Units += U'\r';
          break;
        case 't':
          t.Units += U'\t';
          break;
        case '0':
          t.Units += U'\0';
          break;
        case 'x': {
          if (i + 2 > text_.size() || !IsHexDigit(text_[i]) || !IsHexDigit(text_[i + 1])) {
            st_.Pos = escStart;
            FailHere("\\x must be followed by two hexadecimal digits");
          }
          int v = HexValue(text_[i]) << 4 | HexValue(text_[i + 1]);
          i += 2;
          t.Units += v < 0x80 ? static_cast<char32_t>(v) : (kRawByte | static_cast<char32_t>(v));
          break;
        }
        case 'u': {
          if (i >= text_.size() || text_[i] != '{') {
            st_.Pos = escStart;
            FailHere("\\u must be followed by {hex digits}");
          }
          ++i;
          char32_t cp = 0;
          int n = 0;
          while (i < text_.size() && IsHexDigit(text_[i]) && n < 6) {
            cp = cp << 4 | static_cast<char32_t>(HexValue(text_[i]));
            ++i;
            ++n;
          }
          if (n == 0 || i >= text_.size() || text_[i] != '}' || cp > 0x10FFFF) {
            st_.Pos = escStart;
            FailHere("\\u{...} must hold a code point of 1 to 6 hexadecimal digits up to 10FFFF");
          }
          ++i;
          t.Units += cp;
          break;
        }
        default:
          st_.Pos = escStart;
          FailHere("unknown escape sequence in string");
        }
        continue;
      }
      auto uc = static_cast<unsigned char>(c);
      if (uc < 0x20 || uc == 0x7F) {
        st_.Pos = i;
        FailHere("control character in string (write it as an escape)");
      }
      char32_t cp;
      size_t j = i;
      if (!DecodeUtf8(text_, j, cp)) {
        st_.Pos = i;
        FailHere("invalid UTF-8 in string");
      }
      t.Units += cp;
      i = j;
    }
    t.Kind = Tok::Str;
    t.Text = text_.substr(start, i - start);
    st_.Pos = i;
  }

  std::string_view text_;
  LexState st_;
  bool first_ = true;
};

// The typed forms: a keyword written directly before an opening parenthesis.
enum class Typed {
  None,
  Int8,
  Int16,
  Int32,
  Int64,
  Extended,
  Single,
  Double,
  Currency,
  Date,
  String,
  LString,
  WString,
  Utf8,
  Ident,
  File
};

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

class Parser {
public:
  Parser(std::string_view text, const TTextFileLoader& loader) : lex_(text), loader_(loader) {}

  std::vector<uint8_t> Run() {
    Advance();
    if (!IsHeaderKeyword(tok_))
      Fail(tok_, "the text must begin with 'object', 'inherited' or 'inline'");
    Bytes(kStreamSignature, 4);
    ParseObject(true, 0);
    if (tok_.Kind != Tok::End) Fail(tok_, "text after the end of the root object");
    return std::move(out_);
  }

private:
  // --- Tokens ---
  void Advance() { tok_ = lex_.Next(); }
  Token PeekNext() {
    LexState saved = lex_.State();
    Token t = lex_.Next();
    lex_.SetState(saved);
    return t;
  }
  [[noreturn]] void Fail(const Token& t, std::string_view what) const {
    lex_.Fail(t.Line, t.Column, what);
  }
  bool IsPunct(const Token& t, char c) const { return t.Kind == Tok::Punct && t.Text[0] == c; }
  void Expect(char c, std::string_view what) {
    if (!IsPunct(tok_, c)) Fail(tok_, what);
    Advance();
  }
  bool IsKeyword(const Token& t, std::string_view word) const {
    return t.Kind == Tok::Name && SameText(t.Text, word);
  }
  // A line that opens an object (and not a property that happens to be named "object").
  bool IsHeaderKeyword(const Token& t) {
    if (!(IsKeyword(t, "object") || IsKeyword(t, "inherited") || IsKeyword(t, "inline")))
      return false;
    return !IsPunct(PeekNext(), '=');
  }
  bool IsEndKeyword(const Token& t) { return IsKeyword(t, "end") && !IsPunct(PeekNext(), '='); }

  void Enter(const Token& at, int& depth) {
    if (++depth > kMaxTextFormDepth)
      Fail(at, Format("nesting deeper than %s levels", {std::to_string(kMaxTextFormDepth)}));
  }

  // --- Output ---
  void Room(size_t n) {
    if (n > kMaxTextFormOutput - out_.size()) Fail(tok_, "the stream would be larger than 1 GiB");
  }
  void Byte(uint8_t b) {
    Room(1);
    out_.push_back(b);
  }
  void Bytes(const void* p, size_t n) {
    Room(n);
    auto b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  template <class T> void LE(T v) {
    uint8_t b[sizeof(T)];
    using U = std::make_unsigned_t<T>;
    auto u = static_cast<U>(v);
    for (size_t i = 0; i < sizeof(T); ++i)
      b[i] = static_cast<uint8_t>(u >> (8 * i));
    Bytes(b, sizeof b);
  }
  void ShortString(const Token& at, std::string_view s, std::string_view what) {
    if (s.size() > 255) Fail(at, Format("%s longer than 255 bytes", {what}));
    Byte(static_cast<uint8_t>(s.size()));
    Bytes(s.data(), s.size());
  }
  void Integer(TValueType tag, int64_t v) {
    Byte(tag);
    switch (tag) {
    case vaInt8:
      LE(static_cast<int8_t>(v));
      break;
    case vaInt16:
      LE(static_cast<int16_t>(v));
      break;
    case vaInt32:
      LE(static_cast<int32_t>(v));
      break;
    default:
      LE(v);
      break;
    }
  }

  // --- Names and strings ---
  // A string literal as bytes: code points in UTF-8, \xHH as the raw byte.
  std::string LiteralBytes(const Token& t) const {
    std::string s;
    for (char32_t u : t.Units) {
      if (u & kRawByte) {
        s += static_cast<char>(u & 0xFF);
      } else {
        if (u >= 0xD800 && u <= 0xDFFF)
          Fail(t, "a surrogate code point can only stand in a wstring(...) value");
        AppendUtf8(s, u);
      }
    }
    return s;
  }
  // A name: bare, or a string literal for names that are not identifiers.
  std::string Name(std::string_view what) {
    std::string s;
    if (tok_.Kind == Tok::Name)
      s = std::string(tok_.Text);
    else if (tok_.Kind == Tok::Str)
      s = LiteralBytes(tok_);
    else
      Fail(tok_, Format("%s expected", {what}));
    if (s.size() > 255) Fail(tok_, Format("%s longer than 255 bytes", {what}));
    Advance();
    return s;
  }

  // --- Objects ---
  void ParseObject(bool root, int depth) {
    Token head = tok_;
    Enter(head, depth);
    uint8_t flags = 0;
    if (IsKeyword(head, "inherited")) flags |= ffInherited;
    if (IsKeyword(head, "inline")) flags |= ffInline;
    Advance();
    if (tok_.NewLine || (tok_.Kind != Tok::Name && tok_.Kind != Tok::Str))
      Fail(tok_, "class name expected after '" + std::string(head.Text) + "'");
    Token classTok = tok_;
    std::string className = Name("class name");
    std::string compName;
    if (!tok_.NewLine && (tok_.Kind == Tok::Name || tok_.Kind == Tok::Str))
      compName = Name("component name");

    bool forcePrefix = false;
    std::optional<uint8_t> explicitFlags;
    std::optional<std::pair<TValueType, int64_t>> childPos;
    if (!tok_.NewLine && IsPunct(tok_, '[')) {
      Advance();
      for (;;) {
        Token a = tok_;
        if (IsKeyword(a, "inherited")) {
          flags |= ffInherited;
          Advance();
        } else if (IsKeyword(a, "inline")) {
          flags |= ffInline;
          Advance();
        } else if (IsKeyword(a, "pos")) {
          Advance();
          childPos = IntegerValue(true);
        } else if (IsKeyword(a, "flags")) {
          Advance();
          if (tok_.Kind != Tok::Int) Fail(tok_, "a number from 0 to 15 expected after 'flags'");
          auto v = ParseDecimal<int>(tok_.Text);
          if (!v || *v < 0 || *v > 15) Fail(tok_, "a number from 0 to 15 expected after 'flags'");
          explicitFlags = static_cast<uint8_t>(*v);
          Advance();
        } else {
          Fail(a, "'inherited', 'inline', 'pos' or 'flags' expected");
        }
        if (IsPunct(tok_, ',')) {
          Advance();
          continue;
        }
        Expect(']', "',' or ']' expected");
        break;
      }
    }
    if (childPos) flags |= ffChildPos;
    if (explicitFlags) {
      if ((*explicitFlags & flags) != flags || ((*explicitFlags & ffChildPos) != 0) != !!childPos)
        Fail(head, "'flags' disagrees with the keyword, 'inherited', 'inline' or 'pos'");
      flags = *explicitFlags;
      forcePrefix = true;
    }
    if (!tok_.NewLine && tok_.Kind != Tok::End) Fail(tok_, "end of line expected");

    // Without a prefix, the class name's length byte is the record's first byte: 0 would end
    // the list of children and 0xF0 or more would read as a prefix.
    const bool prefix = flags != 0 || forcePrefix;
    if (!prefix && className.empty() && !root)
      Fail(classTok, "a child's class name cannot be empty (it would end the list)");
    if (!prefix && className.size() >= kPrefixMarker)
      Fail(classTok, "class name longer than 239 bytes (its length byte would read as a prefix)");
    if (prefix) Byte(static_cast<uint8_t>(kPrefixMarker | flags));
    if (childPos) Integer(childPos->first, childPos->second);
    ShortString(classTok, className, "class name");
    ShortString(classTok, compName, "component name");

    // Properties, then children, then 'end'.
    bool children = false;
    for (;;) {
      if (tok_.Kind == Tok::End) {
        // The object left open: the first one whose 'end' was taken from an object further
        // out (its column is not the header's), else this one.
        const OpenObject open =
            misplacedEnd_ ? *misplacedEnd_ : OpenObject{head.Line, className, compName};
        Fail(tok_,
             Format("'end' expected before the end of the text: object %s%s%s, opened at "
                    "line %s, is not closed",
                    {open.Name.empty() ? open.Class : open.Name, open.Name.empty() ? "" : " (",
                     open.Name.empty() ? "" : open.Class + ")", std::to_string(open.Line)}));
      }
      if (IsEndKeyword(tok_)) {
        if (!misplacedEnd_ && tok_.NewLine && head.NewLine && tok_.Column != head.Column)
          misplacedEnd_ = OpenObject{head.Line, className, compName};
        Advance();
        break;
      }
      if (IsHeaderKeyword(tok_)) {
        if (!children) Byte(0);
        children = true;
        ParseObject(false, depth);
        continue;
      }
      if (children) Fail(tok_, "a property cannot follow the object's children");
      ParseProperty(depth);
    }
    if (!children) Byte(0);
    Byte(0);
  }

  void ParseProperty(int depth) {
    Token at = tok_;
    if (tok_.Kind != Tok::Name && tok_.Kind != Tok::Str)
      Fail(tok_, "property name, 'object' or 'end' expected");
    std::string name = Name("property name");
    if (name.empty()) Fail(at, "the property name cannot be empty");
    Byte(static_cast<uint8_t>(name.size()));
    Bytes(name.data(), name.size());
    const Token equals = tok_;
    Expect('=', "'=' expected after the property name");
    // "Color = #2060C0": the value is a comment to the lexer, so the next line would be read
    // as the value; the fault is named where it is.
    if (tok_.NewLine || tok_.Kind == Tok::End) {
      size_t pos = lex_.Offset(equals) + 1;
      while (lex_.At(pos) == ' ' || lex_.At(pos) == '\t')
        ++pos;
      const int column = equals.Column + static_cast<int>(pos - lex_.Offset(equals));
      if (lex_.At(pos) == '#')
        lex_.Fail(
            equals.Line, column,
            "a value expected after '=', not '#' (it starts a comment); a colour is written "
            "as a name such as claBlue or as x and eight hexadecimal digits, such as xFF2060C0");
    }
    ParseValue(depth, false);
  }

  // --- Values ---
  // An integer value: a plain integer (smallest tag) or int8/16/32(...) (or int64 when allowed).
  std::pair<TValueType, int64_t> IntegerValue(bool only32) {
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

  std::pair<TValueType, int64_t> TypedInteger(Typed k) {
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

  // The bits of a real written as 0x followed by `digits` hexadecimal digits ('_' ignored).
  uint64_t HexBits(const Token& t, int digits, uint64_t* high = nullptr) {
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

  double DecimalArg(const Token& t) {
    if (t.Kind != Tok::Int && t.Kind != Tok::Real) Fail(t, "a number expected");
    auto v = ParseDecimal<double>(t.Text);
    if (!v) Fail(t, "number out of the range of a double");
    return *v;
  }

  void Extended(double v) {
    Room(11);
    writer_.WriteFloat(v);
  }

  void ParseTyped(Typed k, const Token& at) {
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
    case Typed::None:
      Fail(at, "unknown typed value");
    }
  }

  int64_t CurrencyArg(const Token& t) {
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
      if (mag > (limit - d) / 10) Fail(t, "currency value out of range");
      mag = mag * 10 + d;
    }
    return neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
  }

  void WString(const std::u16string& w) {
    if (w.size() > static_cast<size_t>(INT32_MAX / 2)) Fail(tok_, "text too long");
    Byte(vaWString);
    LE(static_cast<int32_t>(w.size()));
    for (char16_t u : w)
      LE(static_cast<uint16_t>(u));
  }

  // A string literal without a type: written as our writer writes text.
  void PlainString(const Token& t) {
    for (char32_t u : t.Units)
      if ((u & kRawByte) || (u >= 0xD800 && u <= 0xDFFF))
        Fail(t, "raw bytes and surrogates need a typed string (string, lstring, utf8, wstring)");
    std::string s = LiteralBytes(t);
    if (s.size() > static_cast<size_t>(INT32_MAX / 2)) Fail(t, "text too long");
    Room(5 + 2 * s.size());
    writer_.WriteString(s);
  }

  void ParseValue(int depth, bool inList) {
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
    case '[': {
      Advance();
      Byte(vaSet);
      if (!IsPunct(tok_, ']')) {
        for (;;) {
          Token e = tok_;
          if (e.Kind != Tok::Name && e.Kind != Tok::Str) Fail(e, "set element expected");
          std::string s = Name("set element");
          if (s.empty()) Fail(e, "a set element cannot be empty");
          ShortString(e, s, "set element");
          if (IsPunct(tok_, ',')) {
            Advance();
            continue;
          }
          if (!IsPunct(tok_, ']')) Fail(tok_, "',' or ']' expected in the set");
          break;
        }
      }
      Advance();
      Byte(0);
      return;
    }
    case '(': {
      Enter(t, depth);
      Advance();
      Byte(vaList);
      while (!IsPunct(tok_, ')')) {
        if (tok_.Kind == Tok::End) Fail(t, "the list is not closed by ')'");
        ParseValue(depth, true);
      }
      Advance();
      Byte(vaNull);
      return;
    }
    case '<': {
      Enter(t, depth);
      Advance();
      Byte(vaCollection);
      while (!IsPunct(tok_, '>')) {
        if (!IsKeyword(tok_, "item")) Fail(tok_, "'item' or '>' expected in the collection");
        ParseItem(depth);
      }
      Advance();
      Byte(vaNull);
      return;
    }
    case '{': {
      std::vector<uint8_t> bytes;
      lex_.ReadHexBlock(bytes);
      Byte(vaBinary);
      LE(static_cast<int32_t>(bytes.size()));
      Bytes(bytes.data(), bytes.size());
      Advance();
      return;
    }
    default:
      Fail(t, "value expected");
    }
  }

  void ParseItem(int depth) {
    Token at = tok_;
    Advance();
    if (!tok_.NewLine && tok_.Kind != Tok::End) {
      auto [tag, v] = IntegerValue(true);
      Integer(tag, v);
      if (!tok_.NewLine && tok_.Kind != Tok::End) Fail(tok_, "end of line expected");
    }
    Byte(vaList);
    for (;;) {
      if (tok_.Kind == Tok::End) Fail(at, "the item is not closed by 'end'");
      if (IsEndKeyword(tok_)) {
        Advance();
        break;
      }
      ParseProperty(depth);
    }
    Byte(vaNull);
  }

  Lexer lex_;
  // An object whose 'end' stood at another column than its header: the likely object whose own
  // 'end' is missing, named when the text ends before every object is closed.
  struct OpenObject {
    int Line = 1;
    std::string Class, Name;
  };
  std::optional<OpenObject> misplacedEnd_;
  const TTextFileLoader& loader_;
  Token tok_;
  std::vector<uint8_t> out_;
  TWriter writer_{out_};
};

} // namespace

std::vector<uint8_t> TextToBinary(std::string_view text, const TTextFileLoader& loadFile) {
  if (text.size() > kMaxTextFormSize)
    throw EParserError("Line 1, column 1: the text is larger than 256 MiB");
  return Parser(text, loadFile).Run();
}

TTextFileLoader MakeDirectoryLoader(std::filesystem::path baseDir,
                                    std::vector<std::filesystem::path> searchDirs, size_t maxSize) {
  searchDirs.insert(searchDirs.begin(), std::move(baseDir));
  return [dirs = std::move(searchDirs), maxSize](std::string_view name) {
    std::filesystem::path rel{std::string(name)};
    if (name.empty() || rel.is_absolute() || rel.has_root_name())
      throw EParserError(Format("File name '%s' must be a relative path", {name}));
    for (const auto& dir : dirs) {
      std::filesystem::path p = dir / rel;
      std::error_code ec;
      if (!std::filesystem::is_regular_file(p, ec)) continue;
      auto size = std::filesystem::file_size(p, ec);
      if (ec) continue;
      if (size > maxSize) throw EParserError(Format("File '%s' is too large", {name}));
      std::ifstream in(p, std::ios::binary);
      std::vector<uint8_t> data(static_cast<size_t>(size));
      if (size &&
          !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size)))
        throw EParserError(Format("File '%s' cannot be read", {name}));
      return data;
    }
    throw EParserError(Format("File '%s' not found", {name}));
  };
}

} // namespace tvx
