// The failure report of the backends that run on POSIX systems (the SDL backend and the
// headless one): standard error. Each of those backends builds this file.
#include "platform/Platform.h"

#include <cstdio>

namespace tvx::platform {

void ReportFailure(std::string_view text) noexcept {
  // One formatted write (the C library formats an unbuffered stream's output in one piece),
  // so that the reports of processes sharing the stream stay whole.
  const bool newline = text.empty() || text.back() != '\n';
  std::fprintf(stderr, "%.*s%s", static_cast<int>(text.size()), text.data(), newline ? "\n" : "");
  std::fflush(stderr);
}

} // namespace tvx::platform
