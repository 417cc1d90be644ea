// tolvanex-res check on a form of a known class: fields that no component fills and named
// components that fill no field are warned about on stderr, at their place in the text, as
// compile --check warns; --strict makes them failures. A component on a field of another class
// is an error, as it is for the build.
#include <gtest/gtest.h>

#ifdef TVX_RES_TOOL_PATH

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace {

std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CheckWarningsTest : public ::testing::Test {
protected:
  struct Result {
    int Code;
    std::string Out;
    std::string Err;
  };
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tvx-checkwarn-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Writes the form text and runs `check` on it with the extra arguments.
  Result Check(const std::string& text, const std::string& extra = "") {
    std::ofstream(dir_ / "Form.txt", std::ios::binary) << text;
    std::string out = (dir_ / "out.txt").string(), err = (dir_ / "err.txt").string();
    std::string cmd = std::string("\"") + TVX_RES_TOOL_PATH + "\" check \"" +
                      (dir_ / "Form.txt").string() + "\" " + extra + " >\"" + out + "\" 2>\"" +
                      err + "\"";
    int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
  }
  std::filesystem::path dir_;
};

// TForm1 publishes Edit1 (TEdit) and StyleBook1 (TStyleBook).
constexpr const char* kEdit1 = "  object TEdit Edit1\n  end\n";
constexpr const char* kStyleBook1 = "  object TStyleBook StyleBook1\n  end\n";

TEST_F(CheckWarningsTest, FormBindingsAreWarnedAboutAndStrictMakesThemFailures) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> warnings; // fragments, one per expected warning line
    bool error = false;                // the one line is an error: exit 1, nothing read
  };
  const Case cases[] = {
      {"every field filled", std::string(kEdit1) + kStyleBook1, {}},
      {"a field left empty", kEdit1, {"field TForm1.StyleBook1 stays empty"}},
      {"both fields left empty", "", {"TForm1.Edit1 stays empty", "TForm1.StyleBook1 stays empty"}},
      {"a component that fills no field",
       std::string(kEdit1) + kStyleBook1 + "  object TEdit Edit2\n  end\n",
       {"component Edit2 (TEdit) fills no field"}},
      {"a field's name on a component of another class",
       std::string("  object TRectangle Edit1\n  end\n") + kStyleBook1,
       {"Form.txt:2:3: error: field TForm1.Edit1 cannot hold Edit1: it is a TRectangle, not a "
        "TEdit"},
       true},
      {"names compared without case",
       "  object TEdit EDIT1\n  end\n  object TStyleBook stylebook1\n  end\n",
       {}},
      {"unnamed components fill nothing and are not warned about",
       std::string(kEdit1) + kStyleBook1 + "  object TEdit\n  end\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = "object TForm1 Form1\n" + c.body + "end\n";
    for (bool strict : {false, true}) {
      Result r = Check(text, strict ? "--strict" : "");
      const bool fails = c.error || (strict && !c.warnings.empty());
      EXPECT_EQ(r.Code, fails ? 1 : 0) << r.Err;
      // The description of the objects goes to stdout when the check passes; findings only to
      // stderr.
      EXPECT_EQ(r.Out.find("TForm1 Form1") != std::string::npos, !fails) << r.Out;
      EXPECT_EQ(r.Out.find("warning"), std::string::npos) << r.Out;
      size_t lines = 0;
      for (char ch : r.Err)
        lines += ch == '\n';
      EXPECT_EQ(lines, c.warnings.size()) << r.Err;
      for (const std::string& w : c.warnings)
        EXPECT_NE(r.Err.find(w), std::string::npos) << w << "\n" << r.Err;
      if (!c.warnings.empty() && !c.error) {
        EXPECT_NE(r.Err.find("Form.txt:"), std::string::npos);
        EXPECT_NE(r.Err.find(": warning: "), std::string::npos);
      }
    }
  }
}

TEST_F(CheckWarningsTest, OnlyFormsAreCheckedForBindings) {
  // A style root has named parts and no fields: nothing to warn about.
  Result r =
      Check("object TLayout Edit1Style1\n  object TRectangle content\n  end\nend\n", "--strict");
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
}

TEST_F(CheckWarningsTest, StrictBelongsToCheckOnly) {
  std::ofstream(dir_ / "x.txt") << "object TForm1 Form1\nend\n";
  std::string cmd = std::string("\"") + TVX_RES_TOOL_PATH + "\" dump \"" +
                    (dir_ / "x.txt").string() + "\" --strict >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
}

} // namespace

#endif // TVX_RES_TOOL_PATH
