/*
 * Gathers text, exception and shut-down helpers: template filling, traversal of inner exceptions,
 * ASCII case folding, identifier checks and a stack of clean-up functions. AddFinalization pushes
 * onto that stack and FinalizeUnits drains it from the top; the other functions keep no state
 * between calls.
 */
#include "SysUtils.h"

#include <cctype>
#include <vector>

namespace tvx {

#if defined(__GNUC__)
__attribute__((noinline)) const void* CallerAddress() {
  return __builtin_return_address(0);
}
#else
const void* CallerAddress() {
  return nullptr;
}
#endif

std::string Format(std::string_view fmt, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(fmt.size() + 32);
  auto arg = args.begin();
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    // A percent sign that ends the template or precedes some other letter is ordinary text: "5%"
    // and "%x" come out unchanged.
    if (c == '%' && i + 1 < fmt.size()) {
      char k = fmt[i + 1];
      if (k == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (k == 's' || k == 'p' || k == 'd') {
        // "%s of %d" with the single argument "3" gives "3 of ", as a placeholder without an
        // argument adds nothing.
        if (arg != args.end()) out.append(*arg++);
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

const Exception& Exception::BaseException() const {
  const Exception* e = this;
  while (e->InnerException())
    e = e->InnerException();
  return *e;
}

std::string Exception::FullText() const {
  std::string text = message_;
  for (const Exception* e = InnerException(); e; e = e->InnerException()) {
    text += "\r\n";
    text += e->Message();
  }
  return text;
}

void Abort() {
  throw EAbort(msg::OperationAborted);
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return r;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool EndsWithText(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

bool IsValidIdent(std::string_view s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  // The first character is tested apart from the loop, which also admits digits: "_1" passes, "1a"
  // does not.
  if (!alpha(s[0])) return false;
  for (char c : s)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

namespace {

std::vector<void (*)()>& Finalizations() {
  // Allocated once and never deleted, so the list stays usable even while static objects are being
  // destroyed.
  static auto* list = new std::vector<void (*)()>;
  return *list;
}

} // namespace

void AddFinalization(void (*finalize)()) {
  Finalizations().push_back(finalize);
}

void FinalizeUnits() {
  auto& list = Finalizations();
  while (!list.empty()) {
    void (*finalize)() = list.back();
    // Taken off before the call, so each entry runs once even if it throws, and the loop also
    // reaches entries added meanwhile.
    list.pop_back();
    try {
      // Swallowed so that the remaining clean-ups still run.
      finalize();
    } catch (...) {
    }
  }
}

} // namespace tvx
