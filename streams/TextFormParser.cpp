// The text form of component streams, text -> binary: objects, their properties and collection
// items, and the loader of file("...") values. Values are compiled in TextFormValues.cpp, the
// tokens come from TextFormLexer.cpp. docs/text-form.md describes the grammar; the printer
// (TextFormPrinter.cpp) is kept in step with it so that a stream written by our writer survives
// binary -> text -> binary unchanged.
#include "streams/TextFormParser.h"

#include "streams/TextFormCommon.h"

#include "rtl/Names.h"
#include "rtl/Utf.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace tvx {
namespace textform {

std::string Parser::LiteralBytes(const Token& t) const {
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

std::string Parser::Name(std::string_view what) {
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

void Parser::ParseObject(bool root, int depth) {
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
    ParseRecordOptions(flags, explicitFlags, childPos);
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
      Fail(tok_, Format("'end' expected before the end of the text: object %s%s%s, opened at "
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

// The options of an object's header inside '[' ... ']' (the '[' taken): 'inherited', 'inline',
// 'pos' with the child position, 'flags' with the prefix's flags as written.
void Parser::ParseRecordOptions(uint8_t& flags, std::optional<uint8_t>& explicitFlags,
                                std::optional<std::pair<TValueType, int64_t>>& childPos) {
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

void Parser::ParseProperty(int depth) {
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

void Parser::ParseItem(int depth) {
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

} // namespace textform

std::vector<uint8_t> TextToBinary(std::string_view text, const TTextFileLoader& loadFile) {
  if (text.size() > kMaxTextFormSize)
    throw EParserError("Line 1, column 1: the text is larger than 256 MiB");
  return textform::Parser(text, loadFile).Run();
}

TTextFileLoader MakeDirectoryLoader(std::filesystem::path baseDir,
                                    std::vector<std::filesystem::path> searchDirs, size_t maxSize) {
  // The base directory becomes the first entry, so that one loop covers the whole search order.
  searchDirs.insert(searchDirs.begin(), std::move(baseDir));
  // The directories and the limit are captured by value, so the loader can outlive this call.
  return [dirs = std::move(searchDirs), maxSize](std::string_view name) {
    std::filesystem::path rel{std::string(name)};
    // The root name is tested separately because on Windows a path like C:name has a drive and yet
    // is not absolute.
    if (name.empty() || rel.is_absolute() || rel.has_root_name())
      throw EParserError(Format("File name '%s' must be a relative path", {name}));
    for (const auto& dir : dirs) {
      std::filesystem::path p = dir / rel;
      std::error_code ec;
      // With an error code, a missing or unreadable entry counts as absent and the search goes on
      // to the next directory.
      if (!std::filesystem::is_regular_file(p, ec)) continue;
      auto size = std::filesystem::file_size(p, ec);
      if (ec) continue;
      // The first match decides: a file that is too large ends the search, even if a later
      // directory holds a smaller one of the same name.
      if (size > maxSize) throw EParserError(Format("File '%s' is too large", {name}));
      std::ifstream in(p, std::ios::binary);
      std::vector<uint8_t> data(static_cast<size_t>(size));
      // An empty file skips the read and gives an empty value. A read that comes up short of the
      // measured size is an error, so no partly filled buffer is returned.
      if (size &&
          !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size)))
        throw EParserError(Format("File '%s' cannot be read", {name}));
      return data;
    }
    throw EParserError(Format("File '%s' not found", {name}));
  };
}

} // namespace tvx
