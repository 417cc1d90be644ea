// The built form definition TFORM1 and its style container, byte for byte where their layout is
// fixed; the texts they are compiled from; and the resource tool's command line.
#include "rtl/Exceptions.h"
#include "rtl/Names.h"
#include "streams/Reader.h"
#include "streams/TextForm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#ifdef TVX_RES_TOOL_PATH
#include <sys/wait.h>
#endif

using namespace tvx;
using namespace std::literals;

namespace {

// A file that cannot be opened gives an empty vector, not an exception, so callers notice it by a
// size check or a failed comparison.
std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two digits and a space per byte, so 01 AB becomes "01 AB " with a trailing space. Comparing
// these strings makes a failed test print readable bytes.
std::string Hex(std::span<const uint8_t> b) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string s;
  for (uint8_t c : b)
    s += {kHex[c >> 4], kHex[c & 15], ' '};
  return s;
}
// Views the characters as unsigned bytes; a signed char above 0x7F would give a negative index
// after the shift.
std::string Hex(std::string_view s) {
  return Hex(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// Bytes must come from a literal with the sv suffix, because many entries contain zero bytes that
// would end a plain C string.
struct Expect {
  size_t Offset;
  std::string_view Bytes;
};

// Checks just the listed ranges; bytes between them are not looked at here.
void CheckLayout(const std::vector<uint8_t>& data, std::span<const Expect> table) {
  for (const Expect& e : table) {
    SCOPED_TRACE("offset " + std::to_string(e.Offset));
    // Guards the subspan below, which has no bounds check of its own. A failure leaves this
    // function but not the calling test.
    ASSERT_LE(e.Offset + e.Bytes.size(), data.size());
    EXPECT_EQ(Hex(std::span(data).subspan(e.Offset, e.Bytes.size())), Hex(e.Bytes));
  }
}

#ifdef TVX_BUILT_TFORM1

// The worked layout of TFORM1. Extended reals: 160 = 1.25 * 2^7, 112 = 1.75 * 2^6,
// 153 = 1.1953125 * 2^7, 41 = 1.28125 * 2^5.
const Expect kForm[] = {
    {0, "TPF0"sv},
    {4, "\x06TForm1"sv},
    {11, "\x05"
         "Form1"sv},
    {17, "\x04Left\x03\xB2\x02"sv},
    {25, "\x03Top\x03\x86\x01"sv},
    {32, "\x07"
         "Caption\x06\x05"
         "Form1"sv},
    {47, "\x0C"
         "ClientHeight\x03\x32\x01"sv},
    {63, "\x0B"
         "ClientWidth\x03\xF6\x01"sv},
    {78, "\x08Position\x07\x08"
         "Designed"sv},
    {97, "\x09StyleBook\x07\x0AStyleBook1"sv},
    {119, "\x10"
          "FormFactor.Width\x03\x40\x01"sv},
    {139, "\x11"
          "FormFactor.Height\x03\xE0\x01"sv},
    {160, "\x12"
          "FormFactor.Devices\x0B\x07"
          "Desktop\x00"sv},
    {189, "\x04Left\x03\xB2\x02"sv},
    {197, "\x03Top\x03\x86\x01"sv},
    {204, "\x13"
          "DesignerMasterStyle\x02\x00"sv},
    {226, "\x00"sv},
    {227, "\x05TEdit\x05"
          "Edit1"sv},
    {239, "\x19Touch.InteractiveGestures\x0B\x07LongTap\x09"
          "DoubleTap\x00"sv},
    {285, "\x0BStyleLookup\x06\x0B"
          "Edit1Style1"sv},
    {310, "\x08TabOrder\x02\x00"sv},
    {321, "\x0APosition.X\x05\x00\x00\x00\x00\x00\x00\x00\xA0\x06\x40"sv},
    {343, "\x0APosition.Y\x05\x00\x00\x00\x00\x00\x00\x00\xE0\x05\x40"sv},
    {365, "\x0ASize.Width\x05\x00\x00\x00\x00\x00\x00\x00\x99\x06\x40"sv},
    {387, "\x0BSize.Height\x05\x00\x00\x00\x00\x00\x00\x00\xA4\x04\x40"sv},
    {410, "\x14Size.PlatformDefault\x08"sv},
    {432, "\x00\x00"sv},
    {434, "\x0ATStyleBook\x0AStyleBook1"sv},
    {456, "\x06Styles\x0E"sv},
    {464, "\x01"sv},
    {465, "\x0CResourcesBin\x0A\x87\x0B\x00\x00"sv},
    {3434, "\x00"sv},
    {3435, "\x01"sv},
    {3436, "\x08Platform\x06\x12Windows 10 Desktop"sv},
    {3465, "\x0CResourcesBin\x0A\x87\x0B\x00\x00"sv},
    {6434, "\x00\x00\x00\x00\x00"sv},
};

// The style container inside it: two named, sized entries, then the bodies.
const Expect kContainer[] = {
    {0, "FMX_STYLE 2.5"sv},
    {13, "\x01"sv},
    {14, "\x06\x0B"
         "Edit1Style1"sv},
    {27, "\x03\x3A\x0A"sv},
    {30, "\x06\x16"
         "Edit1Style1LabelStyle1"sv},
    {54, "\x03\x13\x01"sv},
    {57, "\x00"sv},
    {58, "TPF0\x07TLayout\x00"sv},
    {2676, "TPF0\x07TLayout\x00"sv},
};

// The value of the root's StyleName record, found by skipping the others.
std::string RootStyleName(std::span<const uint8_t> stream) {
  // Works on a root record without a prefix byte: signature, class name, object name, then
  // properties up to a zero byte.
  TReader r(stream);
  r.ReadSignature();
  r.ReadStr();
  r.ReadStr();
  while (!r.EndOfList()) {
    // The name is consumed by the comparison, so on a mismatch the value has to be skipped before
    // the next name can be read. A root without the property gives an empty string.
    if (SameText(r.ReadStr(), "StyleName")) return r.ReadString();
    r.SkipValue();
  }
  return {};
}

TEST(TextFormResourcesTest, Tform1HasTheWorkedLayout) {
  std::vector<uint8_t> form = ReadAll(TVX_BUILT_TFORM1);
  // The last listed entry is five zeros at 6434, which makes 6439. The check is fatal because the
  // iterator ranges below rely on this size.
  ASSERT_EQ(form.size(), 6439u);
  CheckLayout(form, kForm);
  // Both items hold the same container, which is the one built beside the form.
  std::vector<uint8_t> first(form.begin() + 483, form.begin() + 3434);
  // The property record at 3465 takes 13 bytes for its name, one for the tag and four for the
  // length, so the data starts at 3483. The length 87 0B is 0x0B87 = 2951, which ends it at 6434.
  // The first copy follows the same sum from 465: 483 to 3434.
  std::vector<uint8_t> second(form.begin() + 3483, form.begin() + 6434);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, ReadAll(TVX_BUILT_STYLE_CONTAINER));
  // The whole stream is one well-formed record.
  TReader r(form);
  r.ReadSignature();
  r.SkipComponent(true);
  // Skipping must stop exactly at the end: a shorter stop means stray bytes or a list closed too
  // early.
  EXPECT_EQ(r.Position(), form.size());
}

TEST(TextFormResourcesTest, StyleContainerHasTheIndexedLayout) {
  std::vector<uint8_t> c = ReadAll(TVX_BUILT_STYLE_CONTAINER);
  // The index ends at 58, and 58 + 2618 + 275 = 2951. The fixed offsets below are valid only for
  // this size.
  ASSERT_EQ(c.size(), 2951u);
  CheckLayout(c, kContainer);
  // The sizes are those in the index: 3A 0A is 0x0A3A = 2618 and 13 01 is 0x0113 = 275, so the
  // second body starts at 58 + 2618 = 2676.
  std::span<const uint8_t> body1 = std::span(c).subspan(58, 2618);
  std::span<const uint8_t> body2 = std::span(c).subspan(2676, 275);
  // The names inside the bodies have to match the index names that kContainer checks at offsets 14
  // and 30.
  EXPECT_EQ(RootStyleName(body1), "Edit1Style1");
  EXPECT_EQ(RootStyleName(body2), "Edit1Style1LabelStyle1");
  for (std::span<const uint8_t> body : {body1, body2}) {
    TReader r(body);
    r.ReadSignature();
    r.SkipComponent(true);
    EXPECT_EQ(r.Position(), body.size()); // each body ends exactly at its size
  }
}

TEST(TextFormResourcesTest, TextsAndBinaryConvertBothWays) {
  const std::filesystem::path src = TVX_FORM_SOURCE_DIR;
  // The folder of the built form serves as a search folder, so a file reference in the text that
  // is not found beside it is looked for among the build's results.
  const std::filesystem::path built = std::filesystem::path(TVX_BUILT_TFORM1).parent_path();
  std::vector<uint8_t> form = ReadAll(TVX_BUILT_TFORM1);
  std::vector<uint8_t> text = ReadAll(src / "Form1.txt");
  EXPECT_EQ(TextToBinary(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                         MakeDirectoryLoader(src, {built})),
            form);
  // No loader is needed here, since the dump holds binary data inline and not as file references.
  EXPECT_EQ(TextToBinary(BinaryToText(form)), form);
  std::vector<uint8_t> c = ReadAll(TVX_BUILT_STYLE_CONTAINER);
  // Each source text alone must give its body in the container, at the offset and size that the
  // layout test establishes.
  for (auto [name, offset, size] : {std::tuple{"Edit1Style1.txt", 58, 2618},
                                    std::tuple{"Edit1Style1LabelStyle1.txt", 2676, 275}}) {
    std::vector<uint8_t> t = ReadAll(src / name);
    std::vector<uint8_t> body(c.begin() + offset, c.begin() + offset + size);
    EXPECT_EQ(TextToBinary(std::string_view(reinterpret_cast<const char*>(t.data()), t.size())),
              body)
        << name;
  }
}

#endif // TVX_BUILT_TFORM1

#ifdef TVX_RES_TOOL_PATH

// Runs the tool with the arguments; returns the exit code, stdout and stderr.
struct RunResult {
  // The tool's exit code, or -1 when it did not exit normally, for example when a signal ended it.
  int Code;
  std::string Out;
  std::string Err;
};

class TextFormToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The fixture's address keeps the folder apart from that of any other fixture alive in the
    // process. TearDown removes it with everything the tool wrote.
    dir_ = std::filesystem::temp_directory_path() /
           ("tvx-restool-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The arguments go to a shell as they are, so callers must quote paths themselves. Each run
  // overwrites out.txt and err.txt, which makes those two names unusable for a test's own files.
  RunResult Run(const std::string& args) {
    std::string out = (dir_ / "out.txt").string(), err = (dir_ / "err.txt").string();
    std::string cmd = std::string("\"") + TVX_RES_TOOL_PATH + "\" " + args + " >\"" + out +
                      "\" 2>\"" + err + "\"";
    int status = std::system(cmd.c_str());
    // `std::system` returns a wait status here, not the exit code, so it has to be unpacked before
    // it can be compared with 1 or 2.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto o = ReadAll(out), e = ReadAll(err);
    return {code, std::string(o.begin(), o.end()), std::string(e.begin(), e.end())};
  }
  // Returns the path already in quotes, ready to be joined into the arguments of Run.
  std::string Write(const std::string& name, std::string_view content) {
    // The temporary stream is destroyed at the end of this statement, so the file is complete and
    // closed before the tool opens it. A string_view carries zero bytes through.
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return "\"" + (dir_ / name).string() + "\"";
  }
  std::filesystem::path dir_;
};

TEST_F(TextFormToolTest, UsageErrorsExitWithTwo) {
  // No command, an unknown one, missing output or input, one argument too many, and an unknown
  // option. Code 2 keeps these apart from failures on the input, which exit with 1.
  for (const char* args : {"", "frobnicate x", "compile", "compile a.txt", "dump a b",
                           "container -o x", "dump -q x"}) {
    RunResult r = Run(args);
    EXPECT_EQ(r.Code, 2) << args;
    EXPECT_NE(r.Err.find("usage:"), std::string::npos) << args;
  }
}

TEST_F(TextFormToolTest, FailuresAreOneLineWithTheClassName) {
  struct Case {
    const char* Command;
    std::string_view Input;
    const char* Err;
  };
  // Two of the dump inputs are containers with a bad index. In one the size has tag 0x13, a 64-bit
  // integer, and is refused even though its value is 0. In the other the size is 0x7F = 127 while
  // only the four bytes TPF0 follow.
  const Case cases[] = {
      {"dump", "TPF0\x02TX"sv, "EReadError: Stream read error\n"},
      // Bytes that the reader would not take for text are no stream, not a text with a fault.
      {"dump", "TPF1\x06TForm1\x00\x00"sv, "EReadError: Invalid stream format\n"},
      {"dump", "XPF0\x06TForm1\x00\x00"sv, "EReadError: Invalid stream format\n"},
      {"dump", "\x8F\x03"sv, "EReadError: Invalid stream format\n"},
      {"check", "TPF1\x06TForm1\x00\x00"sv, "EReadError: Invalid stream format\n"},
      {"check", "\x8F\x03"sv, "EReadError: Invalid stream format\n"},
      {"container", "XPF0"sv, "EReadError: Invalid stream format\n"},
      {"dump",
       "FMX_STYLE 2.5\x01\x06\x01"
       "a\x13\x00\x00\x00\x00\x00\x00\x00\x00\x00"sv,
       "EReadError: Invalid property value\n"},
      {"dump",
       "FMX_STYLE 2.5\x01\x06\x01"
       "a\x02\x7F\x00TPF0"sv,
       "EReadError: Stream read error\n"},
      {"dump", "object TX\n  P = \n"sv, "EParserError: Line 3, column 1: value expected\n"},
      {"compile", "\x00\x01\x02"sv, "EParserError: Line 1, column 1: unexpected byte 0x00\n"},
      {"container", "object TX\nend\n"sv, "EReadError: The root TX has no StyleName property\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    std::string in = Write("in", c.Input);
    std::string args = std::string(c.Command) + " " + in;
    // Dump and check print to standard output and are run without an output option; the other
    // commands need a target file.
    if (std::string_view(c.Command) != "dump" && std::string_view(c.Command) != "check")
      args += " -o \"" + (dir_ / "o.bin").string() + "\"";
    RunResult r = Run(args);
    EXPECT_EQ(r.Code, 1);
    // The whole error output is compared, so a second line or a missing newline fails too.
    EXPECT_EQ(r.Err, c.Err);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "o.bin")); // no partial output
  }
  RunResult missing = Run("dump \"" + (dir_ / "missing").string() + "\"");
  EXPECT_EQ(missing.Code, 1);
  // `rfind` with position 0 is a test for a prefix; the rest of the message is left open.
  EXPECT_EQ(missing.Err.rfind("EFOpenError: Cannot open file", 0), 0u) << missing.Err;
}

#ifdef TVX_BUILT_TFORM1
TEST_F(TextFormToolTest, DumpShowsStreamsAndContainersAndCompilesBack) {
  RunResult form = Run(std::string("dump \"") + TVX_BUILT_TFORM1 + "\"");
  ASSERT_EQ(form.Code, 0) << form.Err;
  // Left is stored as B2 02, low byte first: 0x02B2 = 690.
  EXPECT_EQ(form.Out.rfind("object TForm1 Form1\n  Left = 690\n", 0), 0u);
  RunResult back = Run("compile " + Write("form.txt", form.Out) + " -o \"" +
                       (dir_ / "form.bin").string() + "\"");
  ASSERT_EQ(back.Code, 0) << back.Err;
  // The dump must therefore hold everything, including the style data of both items, as the
  // compile gets nothing but the text.
  EXPECT_EQ(ReadAll(dir_ / "form.bin"), ReadAll(TVX_BUILT_TFORM1));

  RunResult c = Run(std::string("dump \"") + TVX_BUILT_STYLE_CONTAINER + "\"");
  ASSERT_EQ(c.Code, 0) << c.Err;
  EXPECT_EQ(c.Out.rfind("container \"FMX_STYLE 2.5\"\n\nentry \"Edit1Style1\"  # 2618 bytes\n"
                        "object TLayout\n  StyleName = \"Edit1Style1\"\n",
                        0),
            0u);
  EXPECT_NE(c.Out.find("\nentry \"Edit1Style1LabelStyle1\"  # 275 bytes\nobject TLayout\n"),
            std::string::npos);
}

TEST_F(TextFormToolTest, ContainerTakesBinaryAndTextInputsInTheOrderGiven) {
  std::vector<uint8_t> c = ReadAll(TVX_BUILT_STYLE_CONTAINER);
  // The second body is cut out of the finished container, which gives a binary input to go with
  // the text one.
  Write("label.bin", std::string_view(reinterpret_cast<const char*>(c.data()) + 2676, 275));
  const std::string src = TVX_FORM_SOURCE_DIR;
  RunResult r = Run("container -o \"" + (dir_ / "c.bin").string() + "\" \"" + src +
                    "/Edit1Style1.txt\" \"" + (dir_ / "label.bin").string() + "\"");
  ASSERT_EQ(r.Code, 0) << r.Err;
  // Mixing the two kinds of input must not show in the result: it equals the built container byte
  // for byte.
  EXPECT_EQ(ReadAll(dir_ / "c.bin"), c);
  // The other order names and places the entries the other way round.
  r = Run("container -o \"" + (dir_ / "d.bin").string() + "\" \"" + (dir_ / "label.bin").string() +
          "\" \"" + src + "/Edit1Style1.txt\"");
  ASSERT_EQ(r.Code, 0) << r.Err;
  std::vector<uint8_t> d = ReadAll(dir_ / "d.bin");
  ASSERT_EQ(d.size(), c.size());
  // The 25 bytes are the string tag, the length 0x16 = 22, the 22 letters of the name and the tag
  // of the 16-bit size. The label's entry now starts at 14, where the other one stood.
  EXPECT_EQ(Hex(std::span(d).subspan(14, 25)), Hex("\x06\x16"
                                                   "Edit1Style1LabelStyle1\x03"sv));
}
TEST_F(TextFormToolTest, CheckReadsTheFormAndEveryStyleIntoLiveObjects) {
  RunResult r = Run(std::string("check \"") + TVX_BUILT_TFORM1 + "\"");
  ASSERT_EQ(r.Code, 0) << r.Err;
  // Compares the summary up to and including the first blank line. If there is none, npos + 2
  // wraps round to 1 and a single character is compared, so the test still fails.
  EXPECT_EQ(r.Out.substr(0, r.Out.find("\n\n") + 2),
            "TForm1 Form1\n"
            "  TEdit Edit1\n"
            "  TStyleBook StyleBook1\n"
            "    item 0: 2 styles\n"
            "      TLayout \"Edit1Style1\" (9 objects)\n"
            "      TLayout \"Edit1Style1LabelStyle1\" (2 objects)\n"
            "    item 1 \"Windows 10 Desktop\": 2 styles\n"
            "      TLayout \"Edit1Style1\" (9 objects)\n"
            "      TLayout \"Edit1Style1LabelStyle1\" (2 objects)\n\n");
  // The whole output is kept as a document; it is written again here on every run and has to
  // equal the committed copy (copy the new one over it when a change is meant).
  const std::filesystem::path fresh =
      std::filesystem::path(TVX_BUILT_TFORM1).parent_path() / "Form1.check.txt";
  // Written before the comparison, so the new output is on disk when the check below fails.
  std::ofstream(fresh, std::ios::binary) << r.Out;
  const std::filesystem::path kept =
      std::filesystem::path(TVX_FORM_SOURCE_DIR) / ".." / ".." / "docs" / "Form1.check.txt";
  const std::vector<uint8_t> keptBytes = ReadAll(kept);
  // A kept copy that is missing reads as empty and fails here as well.
  EXPECT_EQ(std::string(keptBytes.begin(), keptBytes.end()), r.Out)
      << "tolvanex-res check of TFORM1 differs from docs/Form1.check.txt; the new output is "
      << fresh.string();
  // A text is checked as the build checks it: the failure at its place in the text.
  RunResult bad = Run("check " + Write("bad.txt", "object TNoSuchClass X\nend\n"));
  EXPECT_EQ(bad.Code, 1);
  // Searched for rather than matched from the start, because the temporary folder's path stands
  // before the file name.
  EXPECT_NE(bad.Err.find("bad.txt:1:1: error: EClassNotFound: Class TNoSuchClass not found\n"),
            std::string::npos)
      << bad.Err;
}

TEST_F(TextFormToolTest, CheckPrintsTheDeepestStreamTheReaderTakes) {
  // A TLayout root with `levels` levels of TLayout children below it.
  auto nested = [](int levels) {
    std::string b = "TPF0";
    // One round per object: class name, empty object name, and the end of its properties. The next
    // object then stands as its child, and the zeros added below close the child lists. One level
    // gives two such headers and two zeros.
    for (int i = 0; i <= levels; ++i)
      b += "\x07TLayout\x00\x00"sv;
    return b + std::string(static_cast<size_t>(levels) + 1, '\0');
  };
  // The last two depths that are accepted and the first that is refused, so a limit shifted by one
  // in either direction is noticed.
  for (int levels : {TReader::kMaxDepth - 1, TReader::kMaxDepth, TReader::kMaxDepth + 1}) {
    SCOPED_TRACE(levels);
    RunResult r = Run("check " + Write("nested.bin", nested(levels)));
    if (levels <= TReader::kMaxDepth) {
      EXPECT_EQ(r.Code, 0) << r.Err;
      // Two spaces of indent per level: finding 2 * levels of them before the object shows that
      // the deepest one was printed and not cut off.
      EXPECT_NE(r.Out.find(std::string(2 * size_t(levels), ' ') + "object TLayout\n"),
                std::string::npos);
    } else {
      EXPECT_EQ(r.Code, 1);
      EXPECT_NE(r.Err.find("Stream nested too deeply"), std::string::npos) << r.Err;
    }
  }
}

TEST_F(TextFormToolTest, CheckShowsTheValuesAsTheObjectsHoldThem) {
  RunResult r = Run("check " + Write("shapes.txt", "object TLayout Root\n"
                                                   "  object TRectangle A\n"
                                                   "    Position.X = 690\n"
                                                   "    Fill.Color = xFFFF0000\n"
                                                   "    Cursor = CRIBEAM\n"
                                                   "  end\n"
                                                   "  object TRectangle B [pos 0]\n"
                                                   "    Position.Y = 1\n"
                                                   "  end\n"
                                                   "end\n"));
  ASSERT_EQ(r.Code, 0) << r.Err;
  // Converted to the property's type, colours by name, identifiers in their declared spelling,
  // and the children in their order after the child position.
  for (const char* line :
       {"    Position.X = 690.0\n", "    Fill.Color = claRed\n", "    Cursor = crIBeam\n",
        "object TRectangle B\n", "object TRectangle A\n"})
    EXPECT_NE(r.Out.find(line), std::string::npos) << line << "\n" << r.Out;
  // B comes second in the text but has child position 0, so it must be printed before A.
  EXPECT_LT(r.Out.find("object TRectangle B\n"), r.Out.find("object TRectangle A\n")) << r.Out;
}
#endif // TVX_BUILT_TFORM1

#endif // TVX_RES_TOOL_PATH

} // namespace
