// The text form of component streams: binary -> text -> binary keeps every byte, the text says
// each value's tag, hand-written text compiles to the writer's bytes, and faults in either form
// give clear errors (never a crash, however deep or broken the input).
#include "streams/TextForm.h"
#include "rtl/Exceptions.h"
#include "streams/Reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

using namespace tvx;
using namespace std::literals;

namespace {

// Copies every character of the view, including zeros, so inputs are given with the sv suffix.
std::vector<uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

// A stream whose root TX has the one property P with the given value (tag and payload).
std::vector<uint8_t> OneValue(std::string_view value) {
  // The signature, class TX, an empty object name and the property name P; the value comes next.
  // The s suffix keeps the zero after TX, where a plain C string would end.
  std::string s = "TPF0\x02TX\x00\x01P"s;
  s += value;
  // The first zero ends the properties and the second ends the children; without both, the root
  // record is incomplete.
  s += "\x00\x00"sv;
  return Bytes(s);
}

// Spaced hex text, so that a failed comparison shows which byte differs instead of unreadable
// characters.
std::string Hex(std::span<const uint8_t> b) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string s;
  for (uint8_t c : b)
    s += {kHex[c >> 4], kHex[c & 15], ' '};
  return s;
}

// Text is written as it stands after "P = " at the root's property level, so values over several
// lines include that indent.
struct ValueCase {
  const char* Name;
  std::string_view Binary; // tag and payload
  const char* Text;        // the value as BinaryToText writes it
};

// Every tag, in the form our writer gives it and in forms only a foreign writer would produce.
const ValueCase kValues[] = {
    {"int8", "\x02\x05"sv, "5"},
    {"int8 negative", "\x02\xFF"sv, "-1"},
    {"int16", "\x03\xB2\x02"sv, "690"},
    {"int16 holding a small value", "\x03\x05\x00"sv, "int16(5)"},
    {"int32", "\x04\x00\x00\x01\x00"sv, "65536"},
    {"int32 holding a small value", "\x04\xFF\xFF\xFF\xFF"sv, "int32(-1)"},
    {"int64", "\x13\x00\x00\x00\x00\x01\x00\x00\x00"sv, "4294967296"},
    {"int64 holding a small value", "\x13\x07\x00\x00\x00\x00\x00\x00\x00"sv, "int64(7)"},
    {"extended 160", "\x05\x00\x00\x00\x00\x00\x00\x00\xA0\x06\x40"sv, "160.0"},
    {"extended 0.5", "\x05\x00\x00\x00\x00\x00\x00\x00\x80\xFE\x3F"sv, "0.5"},
    {"extended 0", "\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"sv, "0.0"},
    {"extended -0", "\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80"sv, "-0.0"},
    {"extended with more precision than a double", "\x05\x01\x00\x00\x00\x00\x00\x00\x80\xFF\x3F"sv,
     "extended(0x3FFF_8000000000000001)"},
    {"extended infinity", "\x05\x00\x00\x00\x00\x00\x00\x00\x80\xFF\x7F"sv,
     "extended(0x7FFF_8000000000000000)"},
    {"extended NaN", "\x05\x00\x00\x00\x00\x00\x00\x00\xC0\xFF\xFF"sv,
     "extended(0xFFFF_C000000000000000)"},
    {"extended unnormal", "\x05\x00\x00\x00\x00\x00\x00\x00\x40\xFF\x3F"sv,
     "extended(0x3FFF_4000000000000000)"},
    {"single", "\x0F\x00\x00\xC0\x3F"sv, "single(1.5)"},
    {"single NaN", "\x0F\x01\x00\xC0\x7F"sv, "single(0x7FC00001)"},
    {"double", "\x15\x9A\x99\x99\x99\x99\x99\xB9\x3F"sv, "double(0.1)"},
    {"date", "\x11\x00\x00\x00\x00\x00\x00\xF8\x3F"sv, "date(1.5)"},
    {"currency", "\x10\x6F\xCF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "currency(-1.2433)"},
    {"currency minimum", "\x10\x00\x00\x00\x00\x00\x00\x00\x80"sv,
     "currency(-922337203685477.5808)"},
    {"string",
     "\x06\x05"
     "Form1"sv,
     "\"Form1\""},
    {"string with escapes",
     "\x06\x06"
     "a\"b\\\n\t"sv,
     "\"a\\\"b\\\\\\n\\t\""},
    {"string with a byte of the ANSI code page",
     "\x06\x04"
     "caf\xE9"sv,
     "string(\"caf\\xE9\")"},
    {"string of UTF-8 bytes",
     "\x06\x03"
     "a\xC3\xA9"sv,
     "string(\"a\xC3\xA9\")"},
    {"long string",
     "\x0C\x03\x00\x00\x00"
     "abc"sv,
     "lstring(\"abc\")"},
    {"UTF-8 string",
     "\x14\x03\x00\x00\x00"
     "a\xC3\xA9"sv,
     "\"a\xC3\xA9\""},
    {"UTF-8 string the writer would give UTF-16", "\x14\x02\x00\x00\x00\xC3\xA9"sv,
     "utf8(\"\xC3\xA9\")"},
    {"wide string", "\x12\x01\x00\x00\x00\xAC\x20"sv, "\"\xE2\x82\xAC\""},
    {"empty wide string", "\x12\x00\x00\x00\x00"sv, "\"\""},
    {"wide string of ASCII",
     "\x12\x02\x00\x00\x00"
     "a\x00"
     "b\x00"sv,
     "wstring(\"ab\")"},
    {"wide string with a lone surrogate", "\x12\x01\x00\x00\x00\x00\xD8"sv,
     "wstring(\"\\u{D800}\")"},
    {"wide string outside the BMP", "\x12\x02\x00\x00\x00\x3D\xD8\x00\xDE"sv,
     "\"\xF0\x9F\x98\x80\""},
    {"identifier",
     "\x07\x08"
     "Designed"sv,
     "Designed"},
    {"colour identifier",
     "\x07\x09"
     "x7F2A96FF"sv,
     "x7F2A96FF"},
    {"reference path",
     "\x07\x0B"
     "Form1.Edit1"sv,
     "Form1.Edit1"},
    {"identifier spelled like a Boolean",
     "\x07\x04"
     "True"sv,
     "ident(\"True\")"},
    {"identifier that is no name",
     "\x07\x03"
     "a b"sv,
     "ident(\"a b\")"},
    {"False", "\x08"sv, "False"},
    {"True", "\x09"sv, "True"},
    {"nil", "\x0D"sv, "nil"},
    {"Null", "\x00"sv, "Null"},
    {"empty set", "\x0B\x00"sv, "[]"},
    {"set",
     "\x0B\x07LongTap\x09"
     "DoubleTap\x00"sv,
     "[LongTap, DoubleTap]"},
    {"set with an odd name",
     "\x0B\x03"
     "a-b\x00"sv,
     "[\"a-b\"]"},
    {"empty list", "\x01\x00"sv, "()"},
    {"list", "\x01\x02\x01\x01\x02\x02\x00\x00"sv, "(\n    1\n    (\n      2\n    )\n  )"},
    {"empty collection", "\x0E\x00"sv, "<>"},
    {"collection", "\x0E\x01\x01X\x02\x01\x00\x03\x05\x00\x01\x00\x00"sv,
     "<\n    item\n      X = 1\n    end\n    item int16(5)\n    end\n  >"},
    {"empty binary", "\x0A\x00\x00\x00\x00"sv, "{}"},
    {"binary", "\x0A\x03\x00\x00\x00\x01\xAB\xFF"sv, "{ 01ABFF }"},
};

TEST(TextFormTest, EveryValueTagSurvivesTheRoundTrip) {
  // A value in the form the writer would choose is shown bare; other forms name their tag, so that
  // the way back can restore it. 03 B2 02 is plain 690, but 5 in 16 bits, 03 05 00, is int16(5),
  // because the writer would use 02 05.
  for (const ValueCase& c : kValues) {
    SCOPED_TRACE(c.Name);
    // Two worked values. The extended 160 has exponent 0x4006, which is 7 above the bias 0x3FFF,
    // and mantissa A0..., which is 1.25, so 1.25 * 2^7. The currency 6F CF FF... is -12433 in
    // units of 1/10000, so -1.2433.
    std::vector<uint8_t> binary = OneValue(c.Binary);
    std::string text = BinaryToText(binary);
    // The text is checked as well as the bytes: a round trip alone would also pass if both
    // directions shared a wrong spelling.
    EXPECT_EQ(text, std::string("object TX\n  P = ") + c.Text + "\nend\n");
    EXPECT_EQ(Hex(TextToBinary(text)), Hex(binary));
  }
}

TEST(TextFormTest, LongValuesRoundTrip) {
  // 300 ASCII bytes are a vaLString by the writer's rule; 70 bytes of binary span lines.
  std::string payload(300, 'x');
  // The length is four bytes, low byte first: 2C 01 is 0x012C = 300. The count 4 is passed because
  // the constructor would otherwise stop at the first zero.
  std::string lstr = "\x0C"s + std::string("\x2C\x01\x00\x00", 4) + payload;
  std::string bin = "\x0A"s + std::string("\x46\x00\x00\x00", 4) + std::string(70, '\x5A');
  for (const std::string& v : {lstr, bin}) {
    std::vector<uint8_t> binary = OneValue(v);
    std::string text = BinaryToText(binary);
    // 300 characters do not fit a one-byte length, so the long tag is the writer's own choice here
    // and needs no marking. The short "abc" with the same tag in kValues does get it.
    EXPECT_EQ(text.find("lstring("), std::string::npos);
    EXPECT_EQ(Hex(TextToBinary(text)), Hex(binary));
  }
}

TEST(TextFormTest, ComponentHeadersRoundTrip) {
  struct Case {
    const char* Name;
    std::string_view Binary;
    const char* Header;
  };
  // The byte before the class name is 0xF0 plus flags: 1 inherited, 2 child position, 4 inline. So
  // 0xF5 is inherited and inline, and 0xF2 is followed by an integer such as 03 2C 01 = 300. A
  // prefix that the words cannot express keeps its value in the text: 0xF9 has the unnamed bit 8
  // and becomes [flags 9], and 0xF0 without any flag becomes [flags 0].
  const Case cases[] = {
      {"plain", "TPF0\x02TX\x02N1\x00\x00"sv, "object TX N1"},
      {"empty name", "TPF0\x02TX\x00\x00\x00"sv, "object TX"},
      {"inherited", "TPF0\xF1\x02TX\x02N1\x00\x00"sv, "inherited TX N1"},
      {"inline", "TPF0\xF4\x02TX\x02N1\x00\x00"sv, "inline TX N1"},
      {"inherited and inline", "TPF0\xF5\x02TX\x02N1\x00\x00"sv, "inherited TX N1 [inline]"},
      {"child position", "TPF0\xF2\x03\x2C\x01\x02TX\x00\x00\x00"sv, "object TX [pos 300]"},
      {"child position with a wide tag", "TPF0\xF2\x04\x01\x00\x00\x00\x02TX\x00\x00\x00"sv,
       "object TX [pos int32(1)]"},
      {"prefix without flags", "TPF0\xF0\x02TX\x00\x00\x00"sv, "object TX [flags 0]"},
      {"unnamed flag", "TPF0\xF9\x02TX\x00\x00\x00"sv, "inherited TX [flags 9]"},
      {"names that are no identifiers",
       "TPF0\x03T X\x03"
       "1ab\x00\x00"sv,
       "object \"T X\" \"1ab\""},
      {"empty class name", "TPF0\x00\x00\x00\x00"sv, "object \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> binary = Bytes(c.Binary);
    std::string text = BinaryToText(binary);
    // The header is compared up to the line end, so an unneeded bracket or quote fails the case.
    EXPECT_EQ(text, std::string(c.Header) + "\nend\n");
    EXPECT_EQ(Hex(TextToBinary(text)), Hex(binary));
  }
}

TEST(TextFormTest, NestedObjectsAndDottedNamesRoundTrip) {
  // The literal is split after length bytes such as \x05 because a hex escape takes in following
  // hex digits: the E of Edit1 or the F of Form1 would become part of the number.
  std::string_view tree = "TPF0\x06TForm1\x05"
                          "Form1"
                          "\x0APosition.X\x02\x01"
                          "\x00"
                          "\x05TEdit\x05"
                          "Edit1"
                          "\x03"
                          "end\x02\x01"
                          "\x00\x00"
                          "\x07TLayout\x00"
                          "\x00"
                          "\x06TLabel\x00\x00\x00"
                          "\x00"
                          "\x00"sv;
  std::vector<uint8_t> binary = Bytes(tree);
  std::string text = BinaryToText(binary);
  // A dotted name is one string in the stream and stays on one line. The property called `end` is
  // told from the closing word by the equals sign after it.
  EXPECT_EQ(text, "object TForm1 Form1\n"
                  "  Position.X = 1\n"
                  "  object TEdit Edit1\n"
                  "    end = 1\n"
                  "  end\n"
                  "  object TLayout\n"
                  "    object TLabel\n"
                  "    end\n"
                  "  end\n"
                  "end\n");
  EXPECT_EQ(Hex(TextToBinary(text)), Hex(binary));
}

TEST(TextFormTest, TextStartsAsTheReadersRecogniseIt) {
  // One stream for each word a text can start with: object, inherited and inline. A word that
  // detection did not know would make a dumped form unreadable as text.
  for (std::string_view s : {"TPF0\x02TX\x00\x00\x00"sv, "TPF0\xF1\x02TX\x00\x00\x00"sv,
                             "TPF0\xF4\x02TX\x00\x00\x00"sv}) {
    std::string text = BinaryToText(Bytes(s));
    EXPECT_EQ(StreamFormOf(Bytes(text)), StreamForm::Text) << text;
  }
}

TEST(TextFormTest, HandWrittenTextGivesTheWritersBytes) {
  struct Case {
    const char* Text;
    std::string_view Value;
  };
  // Several values sit just past a limit. -129 is below the 8-bit range and becomes 16 bits, 7F
  // FF; 2147483648 is one above the 32-bit range and takes tag 0x13. An empty string becomes a
  // wide string of length 0. currency(2) is stored as 20000 = 0x4E20, so 20 4E first.
  const Case cases[] = {
      {"690", "\x03\xB2\x02"sv},
      {"-129", "\x03\x7F\xFF"sv},
      {"2147483648", "\x13\x00\x00\x00\x80\x00\x00\x00\x00"sv},
      {"160.0", "\x05\x00\x00\x00\x00\x00\x00\x00\xA0\x06\x40"sv},
      {"1.6e2", "\x05\x00\x00\x00\x00\x00\x00\x00\xA0\x06\x40"sv},
      {"\"Form1\"", "\x06\x05"
                    "Form1"sv},
      {"\"\"", "\x12\x00\x00\x00\x00"sv},
      {"\"\\u{E9}\"", "\x12\x01\x00\x00\x00\xE9\x00"sv},
      {"false", "\x08"sv},
      {"NIL", "\x0D"sv},
      {"claBlack", "\x07\x08"
                   "claBlack"sv},
      {"[ Desktop ]", "\x0B\x07"
                      "Desktop\x00"sv},
      {"( 1\n  2 )", "\x01\x02\x01\x02\x02\x00"sv},
      {"{ 01 ab\n  CD }", "\x0A\x03\x00\x00\x00\x01\xAB\xCD"sv},
      {"currency(2)", "\x10\x20\x4E\x00\x00\x00\x00\x00\x00"sv},
      {"<\n item 3\n end\n>", "\x0E\x02\x03\x01\x00\x00"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string text = std::string("object TX\n  P = ") + c.Text + "\nend\n";
    // Just this direction is compared, since BinaryToText would not give back spellings such as
    // NIL or 1.6e2.
    EXPECT_EQ(Hex(TextToBinary(text)), Hex(OneValue(c.Value)));
  }
}

TEST(TextFormTest, LayoutFreedomsOfTheText) {
  // A byte-order mark, CR LF line ends, comments, keywords in any case, a property named like
  // a keyword, and a value on the next line of a list.
  std::string text = "\xEF\xBB\xBF"
                     "OBJECT TX # the root\r\n"
                     "  # a comment line\r\n"
                     "  object = \"#1\" # not part of the string\r\n"
                     "END\r\n"
                     "# trailing comment\r\n";
  // The first `object` is the keyword, the second a property name because an equals sign follows.
  // The # inside the quotes is kept as part of the two-character string "#1".
  EXPECT_EQ(Hex(TextToBinary(text)), Hex(Bytes("TPF0\x02TX\x00\x06object\x06\x02#1\x00\x00"sv)));
}

TEST(TextFormTest, FaultsInTheTextNameTheirLine) {
  struct Case {
    const char* Text;
    const char* Expected; // start of the message
  };
  const Case cases[] = {
      {"", "Line 1, column 1: the text must begin with"},
      {"  \n\n", "Line 3, column 1: the text must begin with"},
      {"object\nend\n", "Line 2, column 1: class name expected"},
      {"object TX\n  P 5\nend\n", "Line 2, column 5: '=' expected"},
      {"object TX\n  P =\n", "Line 3, column 1: value expected"},
      {"object TX\n  P = int8(300)\nend\n", "Line 2, column 12: integer out of range"},
      {"object TX\n  P = 99999999999999999999\nend\n", "Line 2, column 7: integer out of"},
      {"object TX\nend\nobject TY\nend\n", "Line 3, column 1: text after the end"},
      {"object TX\n  P = \"abc\nend\n", "Line 2, column 7: unterminated string"},
      {"object TX\n  P = \"a\\q\"\nend\n", "Line 2, column 9: unknown escape"},
      {"object TX\n  P = 1\n", "Line 3, column 1: 'end' expected"},
      {"object TX\n  object TY\n  end\n  P = 1\nend\n", "Line 4, column 3: a property cannot"},
      {"object TX\n  P = (Null)\nend\n", "Line 2, column 8: Null cannot stand"},
      {"object TX\n  P = <\n    item x\n    end\n  >\nend\n", "Line 3, column 10: an integer"},
      {"object TX\n  P = { 0 }\nend\n", "Line 2, column 11: odd number"},
      {"object TX\n  P = file(\"a.bin\")\nend\n", "Line 2, column 12: file references"},
      {"object TX\n  P = \"\\u{D800}\"\nend\n", "Line 2, column 7: raw bytes and surrogates"},
      {"object TX\n  P = 1.5.2\nend\n", "Line 2, column 10: malformed number"},
      {"object TX\n  P = @\nend\n", "Line 2, column 7: unexpected character '@'"},
      {"object TX\n  P = []]\nend\n", "Line 2, column 9: property name"},
      {"object TX\n  P = [a b]\nend\n", "Line 2, column 10: ',' or ']' expected"},
      {"object TX [pos 1, flags 0]\nend\n", "Line 1, column 1: 'flags' disagrees"},
      {"object TX N extra\nend\n", "Line 1, column 13: end of line expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // Caught by hand because the message has to be examined. Without the ADD_FAILURE, a text that
    // compiled would pass unnoticed; an exception of another type leaves the test and fails it.
    try {
      TextToBinary(c.Text);
      ADD_FAILURE() << "no error";
    } catch (const EParserError& e) {
      // A prefix test, so that the end of a message can be reworded without touching the table,
      // while its position stays fixed.
      EXPECT_EQ(e.Message().rfind(c.Expected, 0), 0u) << e.Message();
      // The resource tool's error lines begin with this class name, so it is part of the behaviour
      // to keep.
      EXPECT_STREQ(e.ClassName(), "EParserError");
    }
  }
}

TEST(TextFormTest, NamesAndTextsLongerThanTheirLengthByteAreRefused) {
  // One more than the 255 a length byte can hold. It is tried as a class name, a property name, a
  // string forced to the short tag and a set element. A bare quoted text of this length would
  // simply get a longer tag.
  std::string longName(256, 'a');
  for (std::string text :
       {"object " + longName + "\nend\n", "object TX\n  " + longName + " = 1\nend\n",
        "object TX\n  P = string(\"" + longName + "\")\nend\n",
        "object TX\n  P = [" + longName + "]\nend\n"}) {
    EXPECT_THROW(TextToBinary(text), EParserError);
  }
  // 240 bytes of class name would make its length byte read as a record prefix; after a prefix
  // byte it is fine.
  EXPECT_THROW(TextToBinary("object " + std::string(240, 'a') + "\nend\n"), EParserError);
  // The word inline forces a prefix byte, 0xF4, and the next byte is then read as a length: 253 =
  // 0xFD is accepted there.
  std::string prefixed = "inline " + std::string(253, 'a') + "\nend\n";
  EXPECT_EQ(BinaryToText(TextToBinary(prefixed)), prefixed);
}

TEST(TextFormTest, DeepNestingIsAnErrorInBothDirections) {
  // Clearly above the limit, so this test does not depend on where exactly it lies; the next one
  // checks the boundary for objects.
  const int depth = kMaxTextFormDepth + 10;
  std::string text = "object TX\n  P = ";
  text += std::string(static_cast<size_t>(depth), '(');
  text += std::string(static_cast<size_t>(depth), ')');
  text += "\nend\n";
  EXPECT_THROW(TextToBinary(text), EParserError);

  // Nested objects are tried apart from nested lists, because a limit on just one of them would
  // leave the other free to use up the stack.
  std::string objects;
  for (int i = 0; i < depth; ++i)
    objects += "object TX\n";
  for (int i = 0; i < depth; ++i)
    objects += "end\n";
  EXPECT_THROW(TextToBinary(objects), EParserError);

  // One byte opens a list and one closes it, so the stream is complete and its depth is the sole
  // reason for refusing it.
  std::string lists(static_cast<size_t>(depth), '\x01');
  lists += std::string(static_cast<size_t>(depth), '\x00');
  try {
    BinaryToText(OneValue(lists));
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), msg::StreamTooDeep);
  }

  // Nesting within the limit works.
  std::string fine = "object TX\n  P = ((((()))))\nend\n";
  // P stands at index 12: ten characters for the first line with its newline, then two spaces.
  EXPECT_EQ(BinaryToText(TextToBinary(fine)).find("P = (\n"), 12u);
}

// A root with `levels` levels of children below it, each holding the next.
std::vector<uint8_t> NestedObjects(int levels) {
  std::vector<uint8_t> b = {'T', 'P', 'F', '0'};
  // Writes levels + 1 objects, the root included. One level gives TPF0, two headers of 5 bytes and
  // two closing zeros, 16 bytes in all.
  for (int i = 0; i <= levels; ++i)
    b.insert(b.end(), {2, 'T', 'X', 0, 0}); // class, empty name, end of properties
  // The objects are still open after the loop, each being the child of the one before. These zeros
  // end their child lists from the innermost outwards.
  b.insert(b.end(), static_cast<size_t>(levels) + 1, 0);
  return b;
}

TEST(TextFormTest, TheTextFormTakesTheNestingTheReaderTakes) {
  // The reader takes the root and kMaxDepth levels below it; such a stream is shown as text and
  // compiled back, one level more is refused both ways.
  for (int levels : {TReader::kMaxDepth - 1, TReader::kMaxDepth}) {
    SCOPED_TRACE(levels);
    const std::vector<uint8_t> binary = NestedObjects(levels);
    const std::string text = BinaryToText(binary);
    EXPECT_EQ(TextToBinary(text), binary);
  }
  // The message is checked here because a miscounted stream would raise the same exception type
  // for running out of data.
  const std::vector<uint8_t> deeper = NestedObjects(TReader::kMaxDepth + 1);
  try {
    BinaryToText(deeper);
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), msg::StreamTooDeep);
  }
  std::string text;
  // Counting from 0 up to and including kMaxDepth + 1 gives the root and kMaxDepth + 1 levels
  // below it, the same depth as `deeper`.
  for (int i = 0; i <= TReader::kMaxDepth + 1; ++i)
    text += "object TX\n";
  for (int i = 0; i <= TReader::kMaxDepth + 1; ++i)
    text += "end\n";
  EXPECT_THROW(TextToBinary(text), EParserError);
}

TEST(TextFormTest, BrokenBinaryStreamsGiveReadErrors) {
  struct Case {
    const char* Name;
    std::string_view Binary;
    const char* Message;
  };
  // The lengths are the delicate part. 0A FF FF FF 7F claims 2147483647 bytes with one left; 14 FF
  // FF FF FF is -1 and must not pass as a huge or an empty size; the wide string counts 16-bit
  // units, so its byte size is twice the number given. In the collection, tag 06 stands where an
  // item may have only an integer or its list tag 01.
  const Case cases[] = {
      {"no signature", "TPF1\x02TX\x00\x00\x00"sv, "Invalid stream format"},
      {"too short for a signature", "TP"sv, "Stream read error"},
      {"unknown tag", "TPF0\x02TX\x00\x01P\x16\x00\x00"sv, "Invalid property value"},
      {"binary longer than the data", "TPF0\x02TX\x00\x01P\x0A\xFF\xFF\xFF\x7F\x00"sv,
       "Stream read error"},
      {"negative length", "TPF0\x02TX\x00\x01P\x14\xFF\xFF\xFF\xFF\x00\x00"sv, "Stream read error"},
      {"wide string longer than the data", "TPF0\x02TX\x00\x01P\x12\xFF\xFF\xFF\x3F"sv,
       "Stream read error"},
      {"collection item without list tag", "TPF0\x02TX\x00\x01P\x0E\x06\x00\x00\x00\x00"sv,
       "Invalid property value"},
      {"child position that is no integer",
       "TPF0\xF2\x06\x01"
       "a\x02TX\x00\x00\x00"sv,
       "Invalid property value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      BinaryToText(Bytes(c.Binary));
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      // The full text is compared, which separates data that runs out from data with a wrong tag;
      // both raise EReadError.
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

TEST(TextFormTest, EveryCutOfAStreamIsAReadError) {
  // Mixes many kinds of value, a nested object and a collection, so the cuts fall inside names,
  // lengths, payloads and between list ends.
  std::string text = "object TForm1 Form1\n"
                     "  Caption = \"Form1\"\n"
                     "  Position.X = 160.0\n"
                     "  Devices = [Desktop]\n"
                     "  Items = (1 wstring(\"ab\") { 0102 })\n"
                     "  object TStyleBook StyleBook1 [pos 2]\n"
                     "    Styles = <\n"
                     "      item\n"
                     "        Platform = \"Windows 10 Desktop\"\n"
                     "      end\n"
                     "    >\n"
                     "  end\n"
                     "end\n";
  std::vector<uint8_t> full = TextToBinary(text);
  // Shows that the uncut stream is accepted; otherwise the failures below would prove nothing
  // about the cuts.
  EXPECT_EQ(Hex(TextToBinary(BinaryToText(full))), Hex(full));
  // Starts with the empty stream and stops one byte short of the whole. Even the longest cut lacks
  // the zero that ends the root's children, so none of them is a complete record.
  for (size_t n = 0; n < full.size(); ++n) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(BinaryToText(cut), EReadError) << "cut at " << n;
  }
}

TEST(TextFormTest, BytesAfterTheRootAreCountedNotShown) {
  std::vector<uint8_t> b = Bytes("TPF0\x02TX\x00\x00\x00\xDE\xAD"sv);
  // The note is a comment line, so the text still compiles, but the result no longer has the bytes
  // DE AD.
  EXPECT_EQ(BinaryToText(b), "object TX\nend\n# 2 bytes after the root record are not shown\n");
}

class TextFormFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The fixture's address tells this folder apart from those of other fixtures alive in the
    // process.
    dir_ = std::filesystem::temp_directory_path() /
           ("tvx-textform-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(dir_ / "sub");
    // The stream is closed at the end of the statement, before any test reads the file. The length
    // 3 is given explicitly for the binary content.
    std::ofstream(dir_ / "sub" / "data.bin", std::ios::binary) << std::string("\x01\x02\x03", 3);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(TextFormFileTest, FileReferencesAreLoadedRelativeToTheTextThenFromSearchFolders) {
  // A file reference compiles to the same bytes as inline binary: tag 0A, a four-byte length of 3,
  // then the content.
  const std::vector<uint8_t> expected = OneValue("\x0A\x03\x00\x00\x00\x01\x02\x03"sv);
  EXPECT_EQ(Hex(TextToBinary("object TX\n  P = file(\"sub/data.bin\")\nend\n",
                             MakeDirectoryLoader(dir_))),
            Hex(expected));
  // There is no data.bin directly in dir_, so this one can come from the search folder alone.
  EXPECT_EQ(Hex(TextToBinary("object TX\n  P = file(\"data.bin\")\nend\n",
                             MakeDirectoryLoader(dir_, {dir_ / "sub"}))),
            Hex(expected));
  // The dump writes the bytes inline.
  EXPECT_NE(BinaryToText(expected).find("P = { 010203 }"), std::string::npos);
}

TEST_F(TextFormFileTest, MissingOrAbsoluteFilesAreErrorsOnTheirLine) {
  // The second name is the absolute path of a file that does exist, so its refusal is due to the
  // kind of path and not to a failed open.
  for (std::string name : {std::string("missing.bin"), (dir_ / "sub" / "data.bin").string()}) {
    try {
      TextToBinary("object TX\n\n  P = file(\"" + name + "\")\nend\n", MakeDirectoryLoader(dir_));
      ADD_FAILURE() << "no error for " << name;
    } catch (const EParserError& e) {
      EXPECT_EQ(e.Message().rfind("Line 3, column 12: File ", 0), 0u) << e.Message();
    }
  }
}

} // namespace
