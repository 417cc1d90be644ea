// The word-boundary and caret-stop tables (tests/wordbreak/WordBreakCases.h, CaretStopCases.h)
// with the Win32 backend's text layout (Uniscribe's ScriptBreak, DirectWrite's hit testing).
// Prints one PASS/FAIL line a case; the exit code is the number of failures. Run by
// run_wine_tests.py (group "words").
#include "../wordbreak/CaretStopCases.h"
#include "../wordbreak/WordBreakCases.h"
#include "platform/Platform.h"

#include <cstdio>
#include <cstring>

int main() {
  using namespace tvx;
  std::unique_ptr<platform::TextLayout> layout = platform::GetPlatform().CreateTextLayout();
  WordBreaker breaker = [&layout](const std::u32string& text) {
    layout->SetText(Utf32ToUtf8(text));
    return layout->WordBoundaries();
  };
  int failures = 0;
  for (const auto& c : wordcases::kWordCases) {
    const char* expected = c.uniscribe ? c.uniscribe : c.pango;
    std::string got = wordcases::RunWordCase(c, breaker);
    bool ok = got == expected;
    failures += ok ? 0 : 1;
    std::printf("%s  words: %s%s%s%s\n", ok ? "PASS" : "FAIL", c.name, ok ? "" : ": got \"",
                ok ? "" : got.c_str(), ok ? "" : "\"");
  }
  std::unique_ptr<platform::TextLayout> caretLayout = platform::GetPlatform().CreateTextLayout();
  for (const auto& c : caretcases::kCaretCases) {
    const char* expected = c.uniscribe ? c.uniscribe : c.pango;
    std::string got = caretcases::RunCaretCase(c, CaretServices::FromLayout(*caretLayout));
    bool ok = got == expected;
    failures += ok ? 0 : 1;
    std::printf("%s  carets: %s%s%s%s\n", ok ? "PASS" : "FAIL", c.name, ok ? "" : ": got \"",
                ok ? "" : got.c_str(), ok ? "" : "\"");
  }
  std::fflush(stdout);
  return failures;
}
