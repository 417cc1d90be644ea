#include "DisplayLoss.h"

#include <X11/Xlib.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace tvx::platform::sdl {

namespace {

// Shared by the program and every process it forks, so that the program learns of a loss that
// a message box's process met first. One page, mapped once, before any such fork.
struct Shared {
  volatile sig_atomic_t lost;
  char display[128]; // the display's name, as the first process that found it gone knew it
};
Shared* gShared = nullptr;
pid_t gProgram = 0; // the program's process (the one that installed the handler)

void WriteAll(const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = write(STDERR_FILENO, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

// Signal-safe: one write of one line.
[[noreturn]] void ReportAndEnd() {
  char line[256];
  const char* head = "The display went away: the connection to the X server";
  const char* tail = " was lost.\n";
  size_t at = 0;
  auto append = [&](const char* s) {
    for (; *s && at + 1 < sizeof line; ++s)
      line[at++] = *s;
  };
  append(head);
  if (gShared && gShared->display[0]) {
    append(" ");
    append(const_cast<const char*>(gShared->display));
  }
  append(tail);
  WriteAll(line, at);
  _exit(1);
}

int OnIoError(Display* display) {
  if (gShared) {
    if (!gShared->lost && display) {
      const char* name = DisplayString(display);
      if (name) {
        std::strncpy(gShared->display, name, sizeof gShared->display - 1);
        gShared->display[sizeof gShared->display - 1] = '\0';
      }
    }
    gShared->lost = 1;
  }
  if (getpid() == gProgram) ReportAndEnd();
  _exit(1);
}

// A process forked after the loss (the next way SDL tries to show a box) ends at once.
void ChildAfterFork() {
  if (gShared && gShared->lost) _exit(1);
}

} // namespace

void EndOnDisplayLoss() {
  if (!gShared) {
    void* page =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) {
      gShared = static_cast<Shared*>(page);
      std::memset(page, 0, sizeof(Shared));
      pthread_atfork(nullptr, nullptr, &ChildAfterFork);
    }
    gProgram = getpid();
  }
  XSetIOErrorHandler(&OnIoError);
}

bool DisplayLost() {
  return gShared && gShared->lost;
}

void ReportDisplayLoss() {
  ReportAndEnd();
}

} // namespace tvx::platform::sdl
