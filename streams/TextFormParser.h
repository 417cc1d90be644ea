// The compiler of the text form to a binary stream, shared by its two files: TextFormParser.cpp
// (objects, their properties, collection items and names) and TextFormValues.cpp (a value by
// its kind). Internal to the streams layer.
#pragma once

#include "streams/TextForm.h"
#include "streams/TextFormLexer.h"
#include "streams/ValueType.h"
#include "streams/Writer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tvx::textform {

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

Typed TypedKeyword(std::string_view s);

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
  std::string LiteralBytes(const Token& t) const;
  // A name: bare, or a string literal for names that are not identifiers.
  std::string Name(std::string_view what);

  // --- Objects ---
  void ParseObject(bool root, int depth);
  void ParseRecordOptions(uint8_t& flags, std::optional<uint8_t>& explicitFlags,
                          std::optional<std::pair<TValueType, int64_t>>& childPos);
  void ParseProperty(int depth);
  void ParseItem(int depth);

  // --- Values ---
  // An integer value: a plain integer (smallest tag) or int8/16/32(...) (or int64 when allowed).
  std::pair<TValueType, int64_t> IntegerValue(bool only32);
  std::pair<TValueType, int64_t> TypedInteger(Typed k);
  // The bits of a real written as 0x followed by `digits` hexadecimal digits ('_' ignored).
  uint64_t HexBits(const Token& t, int digits, uint64_t* high = nullptr);
  double DecimalArg(const Token& t);
  void Extended(double v);
  void ParseTyped(Typed k, const Token& at);
  void ParseTypedText(Typed k);
  int64_t CurrencyArg(const Token& t);
  void WString(const std::u16string& w);
  // A string literal without a type: written as our writer writes text.
  void PlainString(const Token& t);
  void ParseValue(int depth, bool inList);
  void ParseSet();
  void ParseList(const Token& t, int depth);
  void ParseCollection(const Token& t, int depth);
  void ParseBinary();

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

} // namespace tvx::textform
