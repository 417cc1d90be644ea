// The one recogniser of what a block of stream bytes holds, from its first bytes, and the index
// of an indexed container keeping each name as it is stored.
#include "streams/StreamForm.h"
#include "rtl/Exceptions.h"
#include "streams/Writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace tvx;
using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// Gives the enumerator's name so that a failed EXPECT_STREQ prints "Text" or "Binary" and not a
// bare number. A value outside the enumeration falls through the switch to "?".
const char* FormName(StreamForm form) {
  switch (form) {
  case StreamForm::None:
    return "None";
  case StreamForm::Binary:
    return "Binary";
  case StreamForm::Text:
    return "Text";
  case StreamForm::IndexedContainer:
    return "IndexedContainer";
  case StreamForm::SingleContainer:
    return "SingleContainer";
  }
  return "?";
}

// The span views the string's own storage without copying, so the string must outlive it. The
// length comes from the view, which keeps zero bytes inside the data.
std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

} // namespace

TEST(StreamForm, FirstBytesToForms) {
  struct Case {
    std::string_view Bytes;
    StreamForm Form;
  };
  // The sv suffix matters for the rows with zero bytes: it takes the literal's full length, so
  // "\x00\x00\x00\x00"sv has four bytes, where a view made from a plain const char* would stop at
  // the first zero and be empty.
  const Case cases[] = {
      {""sv, StreamForm::None},
      {"TPF0"sv, StreamForm::Binary},
      {"TPF0\x02TX\x00\x00\x00"sv, StreamForm::Binary},
      {"TPF"sv, StreamForm::None},
      {"TPF1"sv, StreamForm::None},
      {"\xFF"sv, StreamForm::Binary},
      {"\xFF\x0A\x00"sv, StreamForm::Binary},
      {"\x00\x00\x00\x00"sv, StreamForm::Binary},
      {"\x00\x00\x00"sv, StreamForm::None},
      {"\x00\x00\x00\x01"sv, StreamForm::None},
      {" "sv, StreamForm::Text},
      {"\t"sv, StreamForm::Text},
      {"\x0B"sv, StreamForm::Text},
      {"\r"sv, StreamForm::Text},
      {"\n"sv, StreamForm::None},
      {"object TX\nend\n"sv, StreamForm::Text},
      {"Object"sv, StreamForm::Text},
      {"inherited"sv, StreamForm::Text},
      {"Inline"sv, StreamForm::Text},
      {"\xEF\xBB\xBF"sv, StreamForm::Text},
      {"\xEF\xBB\xBFobject"sv, StreamForm::Text},
      {"\xEF\xBB"sv, StreamForm::None},
      {"x"sv, StreamForm::None},
      {"FMX_STYLE 2.5"sv, StreamForm::IndexedContainer},
      {"FMX_STYLE 2.5\x01\x00"sv, StreamForm::IndexedContainer},
      {"FMX_STYLE 2.0TPF0"sv, StreamForm::SingleContainer},
      {"FMX_STYLE 2.1"sv, StreamForm::None},
      {"FMX_STYLE 2."sv, StreamForm::None},
      {"fmx_style 2.5"sv, StreamForm::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.Bytes)));
    EXPECT_STREQ(FormName(StreamFormOf(AsBytes(c.Bytes))), FormName(c.Form));
    // The signature test is narrower than the Binary form: a block starting with 0xFF is Binary
    // and yet has no signature.
    EXPECT_EQ(HasStreamSignature(AsBytes(c.Bytes)), c.Bytes.starts_with("TPF0"));
    // A file that must be a stream or a container: no stream, and a binary header without the
    // signature, are refused at once.
    const bool refused = c.Form == StreamForm::None ||
                         (c.Form == StreamForm::Binary && !c.Bytes.starts_with("TPF0"));
    // Stays empty when nothing is thrown, so the single comparison after the try block checks both
    // that the refused forms throw and that the accepted ones do not.
    std::string refusal;
    try {
      EXPECT_STREQ(FormName(RequiredStreamFormOf(AsBytes(c.Bytes))), FormName(c.Form));
    } catch (const EReadError& e) {
      refusal = e.Message();
    }
    EXPECT_EQ(refusal, refused ? "Invalid stream format" : "");
  }
}

TEST(StreamForm, TheIndexKeepsEachNameAsStoredBesideItsLowerCase) {
  // The block is put together in the order the index reader expects: the container's signature, a
  // list of name and size pairs, then the bodies one after another.
  std::vector<uint8_t> data(kStyleIndexedSignature, kStyleIndexedSignature + kStyleSignatureSize);
  const std::string body = "TPF0\x02TX\x00\x00\x00"s;
  TWriter w(data);
  w.WriteListBegin();
  for (const char* name : {"Edit1Style1", "Windows 10 Desktopstyle.PNG"}) {
    w.WriteString(name);
    // An entry carries the body's size but no offset. ReadStyleIndex has to derive the offsets by
    // adding sizes up from the end of the list, in the order of the entries.
    w.WriteInteger(int32_t(body.size()));
  }
  w.WriteListEnd();
  for (int i = 0; i < 2; ++i)
    data.insert(data.end(), body.begin(), body.end());

  const std::vector<StyleIndexEntry> index = ReadStyleIndex(data);
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].Written, "Edit1Style1");
  EXPECT_EQ(index[0].Name, "edit1style1");
  EXPECT_EQ(index[1].Written, "Windows 10 Desktopstyle.PNG");
  EXPECT_EQ(index[1].Name, "windows 10 desktopstyle.png");
  // Both bodies are 10 bytes long, so the second must start 10 bytes after the first. Its end
  // meets the end of the data only if the offsets start right behind the list's end marker.
  EXPECT_EQ(index[1].Offset + index[1].Size, data.size());
}
