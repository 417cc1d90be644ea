/*
 * Fills message templates, walks chains of inner exceptions and turns a failure of any type into
 * one line of text. BaseException and FullText follow the InnerException links until null, so a
 * chain must not lead back to itself.
 */
#include "Exceptions.h"

#include <new>

namespace tvx {

#if defined(__GNUC__)
// Must stay out of line: inlined, the builtin would answer for the enclosing function instead.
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
    if (c == '%' && i + 1 < fmt.size()) {
      char k = fmt[i + 1];
      if (k == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (k == 's' || k == 'p' || k == 'd') {
        // Once the arguments run out, the placeholder vanishes from the output; surplus arguments
        // are ignored. Inserted text is not scanned again, so a "%s" inside an argument stays as
        // it is.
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

std::string FailureText(std::exception_ptr failure) noexcept {
  try {
    if (!failure) return "Exception: Unknown exception";
    try {
      std::rethrow_exception(failure);
    } catch (const Exception& e) {
      return std::string(e.ClassName()) + ": " + e.Message();
    } catch (const std::bad_alloc&) {
      return "EOutOfResources: Out of memory";
    } catch (const std::exception& e) {
      return std::string("Exception: ") + e.what();
    } catch (...) {
      return "Exception: Unknown exception";
    }
  } catch (...) { // no memory for the text
    return {};
  }
}

void Abort() {
  throw EAbort(msg::OperationAborted);
}

} // namespace tvx
