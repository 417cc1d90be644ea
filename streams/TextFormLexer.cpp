// The lexer of the text form (TextFormLexer.h).
#include "streams/TextFormLexer.h"

#include "streams/TextFormCommon.h"

#include "rtl/Utf.h"

namespace tvx::textform {

// Turns the text into tokens, one per call: it skips blanks and # comments, then chooses by the
// first byte between a name, a number, a string and a punctuation mark, and throws on anything
// else. All scanning shares st_, which holds the position, the line and the offset where that line
// starts, and each helper leaves Pos just past what it took because the next call resumes there.
// Glued and NewLine are measured across the skipped blanks, so a comment breaks glue too.
// ReadHexBlock reads outside the token stream and must be called with Pos just after the opening
// brace.
Token Lexer::Next() {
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
    // A dot joins the name only when an identifier can start after it, so a.b is one token.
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
  // A minus belongs to a number only with a digit directly after it; LexNumber relies on that
  // digit being there.
  if ((c >= '0' && c <= '9') || (c == '-' && start + 1 < text_.size() && text_[start + 1] >= '0' &&
                                 text_[start + 1] <= '9')) {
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
  // Made unsigned first, since a plain char may be negative for bytes from 0x80 up.
  auto uc = static_cast<unsigned char>(c);
  if (uc >= 0x21 && uc < 0x7F)
    FailHere(Format("unexpected character '%s'", {std::string_view(&c, 1)}));
  FailHere(Format("unexpected byte 0x%s", {HexDigits(uc, 2)}));
}

// Reads the hexadecimal digits of a binary value up to its closing brace (consumed).
void Lexer::ReadHexBlock(std::vector<uint8_t>& bytes) {
  // The first digit of a pair, or -1 when none is pending. Blanks may split a pair: "4 1" still
  // gives 4 << 4 | 1 = 0x41.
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
      // Checked before the push, so a value of exactly 2147483647 bytes still passes.
      if (bytes.size() >= static_cast<size_t>(INT32_MAX))
        FailHere("binary value longer than 2147483647 bytes");
      bytes.push_back(static_cast<uint8_t>(high << 4 | HexValue(c)));
      high = -1;
    }
    ++st_.Pos;
  }
}

void Lexer::SkipBlanks() {
  while (st_.Pos < text_.size()) {
    char c = text_[st_.Pos];
    if (c == '\n') {
      ++st_.Pos;
      ++st_.Line;
      st_.LineStart = st_.Pos;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
      ++st_.Pos;
    } else if (c == '#') {
      // Stops before the line break, so the branch above counts the line.
      while (st_.Pos < text_.size() && text_[st_.Pos] != '\n')
        ++st_.Pos;
    } else {
      break;
    }
  }
}

// Scans with i and moves Pos only on success or just before failing, so the error names the column
// of the offending character. The value is not computed here; the token carries its kind and
// source text.
void Lexer::LexNumber(Token& t) {
  size_t start = st_.Pos, i = start;
  if (text_[i] == '-') ++i;
  // Hexadecimal takes no sign: "-0x10" goes the decimal way and stops at the x. Underscores let
  // extended(0x3FFF_...) from the printer be a single token.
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
  // A number may not run into a name or a second dot: "1.2.3" fails here instead of splitting into
  // two tokens.
  if (i < text_.size() && (IsIdentChar(text_[i]) || text_[i] == '.')) {
    st_.Pos = i;
    FailHere("malformed number");
  }
  t.Text = text_.substr(start, i - start);
  st_.Pos = i;
}

void Lexer::LexString(Token& t) {
  size_t start = st_.Pos;
  size_t i = start + 1;
  for (;;) {
    if (i >= text_.size() || text_[i] == '\n' || text_[i] == '\r') {
      // Reported at the opening quote, where the string began.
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
      // Kept because i moves on; a bad escape is reported at its backslash.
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
        // Six digits at most keep cp from overflowing; a seventh fails below because '}' is not
        // there. Surrogates pass here and are refused by LiteralBytes.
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
    // Decoding advances a copy, so i still marks the start of a faulty sequence.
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

} // namespace tvx::textform
