// The lexer of the text form: tokens with their line and column, string literals decoded, and
// the hexadecimal blocks of binary values. Internal to the streams layer.
#pragma once

#include "rtl/Exceptions.h"
#include "rtl/Names.h"
#include "streams/TextForm.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::textform {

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

  Token Next();

  // Reads the hexadecimal digits of a binary value up to its closing brace (consumed).
  void ReadHexBlock(std::vector<uint8_t>& bytes);

private:
  void SkipBlanks();
  void LexNumber(Token& t);
  void LexString(Token& t);

  std::string_view text_;
  LexState st_;
  bool first_ = true;
};

} // namespace tvx::textform
