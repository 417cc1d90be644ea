/*
 * Turns form and style data between its text, binary and container shapes. Input bytes are first
 * classed by their signature or look, and that class picks the path: binary streams are walked by
 * a reader, text is compiled, and containers are split by their index. Building a container goes
 * the other way, from finished binary bodies to an index followed by those bodies. Failures leave
 * as exceptions, so a caller gets a whole result or none.
 */
#include "ResTool.h"
#include "SafeFile.h"

#include "rtl/Names.h"
#include "streams/Reader.h"
#include "streams/ValueType.h"
#include "streams/Writer.h"

#include <cstdio>
#include <cstring>
#include <system_error>

namespace tvx::restool {

namespace {

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A string shown in double quotes with the text form's escapes for anything unusual.
std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // Unsigned, so that bytes from 0x80 up pass through unchanged instead of counting as control
    // characters; byte 0x1F becomes \x1F.
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      static const char* const kHex = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

} // namespace

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  TInputFile in(path);
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  while (size_t n = in.Read(buf, sizeof buf)) {
    // Compared by subtraction, which cannot wrap: data never grows past kMaxInputSize, since each
    // block is checked before it is appended.
    if (n > kMaxInputSize - data.size())
      throw EFOpenError(Format("File \"%s\" is larger than 256 MiB", {path.string()}));
    data.insert(data.end(), buf, buf + n);
  }
  return data;
}

void WriteFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  ReplaceFileContents(path, bytes);
}

std::vector<uint8_t> StreamFromInput(std::span<const uint8_t> bytes,
                                     const std::filesystem::path& baseDir,
                                     const std::vector<std::filesystem::path>& includeDirs) {
  switch (RequiredStreamFormOf(bytes)) {
  case StreamForm::Binary: {
    TReader reader(bytes);
    reader.ReadSignature();
    // Nothing read here is kept; the walk makes a stream the reader rejects throw before its bytes
    // are handed back.
    reader.SkipComponent(true);
    return {bytes.begin(), bytes.end()};
  }
  case StreamForm::Text:
    return TextToBinary(AsText(bytes), MakeDirectoryLoader(baseDir, includeDirs));
  default:
    throw EReadError("A style container is no component stream");
  }
}

std::string StyleNameOf(std::span<const uint8_t> stream) {
  TReader reader(stream);
  reader.ReadSignature();
  TFilerFlags flags = 0;
  int childPos = 0;
  reader.ReadPrefix(flags, childPos);
  const std::string className = reader.ReadStr();
  // The object's own name is read only to move on to the property list.
  reader.ReadStr();
  while (!reader.EndOfList()) {
    const std::string name = reader.ReadStr();
    if (SameText(name, "StyleName")) return reader.ReadString();
    // The value must be passed over so that the next ReadStr starts at a property name.
    reader.SkipValue();
  }
  throw EReadError(Format("The root %s has no StyleName property", {className}));
}

std::vector<uint8_t> BuildContainer(const std::vector<std::vector<uint8_t>>& bodies) {
  std::vector<uint8_t> out(kStyleIndexedSignature, kStyleIndexedSignature + kStyleSignatureSize);
  TWriter writer(out);
  writer.WriteListBegin();
  for (const auto& body : bodies) {
    // Checked before the cast below, as the index holds sizes as int32_t.
    if (body.size() > static_cast<size_t>(INT32_MAX))
      throw EReadError("A style is larger than 2147483647 bytes");
    writer.WriteString(StyleNameOf(body));
    writer.WriteInteger(static_cast<int32_t>(body.size()));
  }
  writer.WriteListEnd();
  // The index stores sizes but no offsets, so bodies must follow in index order: after sizes 100
  // and 40, the second body starts 100 bytes past the first.
  for (const auto& body : bodies)
    writer.Write(body.data(), body.size());
  return out;
}

std::string Dump(std::span<const uint8_t> bytes, const TTextFileLoader& loader) {
  switch (RequiredStreamFormOf(bytes)) {
  case StreamForm::Binary:
    return BinaryToText(bytes);
  case StreamForm::Text:
    return BinaryToText(TextToBinary(AsText(bytes), loader));
  case StreamForm::SingleContainer:
    return "container " + Quoted(kStyleSingleSignature) + "\n\n" +
           BinaryToText(bytes.subspan(kStyleSignatureSize));
  case StreamForm::IndexedContainer:
    break;
  case StreamForm::None: // refused by RequiredStreamFormOf
    break;
  }
  const std::vector<StyleIndexEntry> entries = ReadStyleIndex(bytes);
  std::string out = "container " + Quoted(kStyleIndexedSignature) + "\n";
  // With a last entry at offset 300 of size 50, end is 350, and a 360-byte input reports 10 bytes
  // left over.
  size_t end = entries.empty() ? bytes.size() : entries.back().Offset + entries.back().Size;
  for (const StyleIndexEntry& e : entries) {
    out += "\nentry " + Quoted(e.Written) + "  # " + std::to_string(e.Size) + " bytes\n";
    out += BinaryToText(bytes.subspan(e.Offset, e.Size));
  }
  if (!entries.empty() && end < bytes.size())
    out += "\n# " + std::to_string(bytes.size() - end) + " bytes after the last entry\n";
  return out;
}

} // namespace tvx::restool
