#include "BoxSignals.h"

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tvx::platform::sdl {

namespace {

// The process that holds the guard (0: none), the signal that arrived, and the handlers found.
volatile sig_atomic_t gOwner = 0;
volatile sig_atomic_t gArrived = 0;
struct sigaction gPreviousTerm;
struct sigaction gPreviousInt;

// The next unsigned decimal number in [p, end), or -1 when none starts at p.
long ParseNumber(const char*& p, const char* end) {
  if (p >= end || *p < '0' || *p > '9') return -1;
  long n = 0;
  while (p < end && *p >= '0' && *p <= '9' && n < 100000000)
    n = n * 10 + (*p++ - '0');
  return n;
}

// The parent of process `pid`, from /proc/<pid>/stat ("pid (name) state ppid ..."), or -1.
// Uses only calls that are safe in a signal handler.
long ParentOf(long pid) {
  char path[40] = "/proc/";
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + pid % 10);
    pid /= 10;
  } while (pid > 0 && n < 19);
  int at = 6;
  while (n > 0)
    path[at++] = digits[--n];
  const char* tail = "/stat";
  for (int i = 0; tail[i]; ++i)
    path[at++] = tail[i];
  path[at] = '\0';
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[512];
  ssize_t got = read(fd, buf, sizeof buf);
  close(fd);
  if (got <= 0) return -1;
  // The name may hold spaces and parentheses: the state follows the last ')'.
  const char* end = buf + got;
  const char* close = nullptr;
  for (const char* p = buf; p < end; ++p)
    if (*p == ')') close = p;
  if (!close || end - close < 5) return -1;
  const char* p = close + 4; // ") S "
  return ParseNumber(p, end);
}

// Ends every child process of this process with SIGTERM. Signal-safe: walks /proc with
// getdents64 and reads each entry's stat file.
void EndChildren() {
  const long self = getpid();
  int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(8) char buf[4096];
  for (;;) {
    long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      // struct linux_dirent64: inode (8 bytes), offset (8), record length (2), type (1), name.
      unsigned short length = 0;
      __builtin_memcpy(&length, buf + off + 16, sizeof length);
      if (length == 0) break;
      const char* name = buf + off + 19;
      const char* nameEnd = buf + off + length;
      off += length;
      const char* p = name;
      long pid = ParseNumber(p, nameEnd);
      if (pid <= 0 || pid == self || (p < nameEnd && *p != '\0')) continue;
      if (ParentOf(pid) == self) kill(static_cast<pid_t>(pid), SIGTERM);
    }
  }
  close(dir);
}

void OnSignal(int sig) {
  if (getpid() != gOwner) {
    // The box's own process, which inherited this handler: the box ends here.
    _exit(1);
  }
  gArrived = sig;
  EndChildren();
}

// A process forked while the guard is held after a signal arrived ends at once. When the box
// that was ended fails, SDL tries its next way of showing one (the desktop's zenity, then its
// own X11 box, each in a new child): those must not bring the box back.
void ChildAfterFork() {
  if (gOwner != 0 && gArrived != 0) _exit(1);
}

} // namespace

BoxSignalGuard::BoxSignalGuard() {
  static const bool atForkInstalled = (pthread_atfork(nullptr, nullptr, &ChildAfterFork), true);
  (void)atForkInstalled;
  gArrived = 0;
  gOwner = getpid();
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGINT);
  action.sa_flags = 0;
  sigaction(SIGTERM, &action, &gPreviousTerm);
  sigaction(SIGINT, &action, &gPreviousInt);
}

BoxSignalGuard::~BoxSignalGuard() {
  sigaction(SIGTERM, &gPreviousTerm, nullptr);
  sigaction(SIGINT, &gPreviousInt, nullptr);
  gOwner = 0;
  if (int sig = gArrived) {
    gArrived = 0;
    raise(sig);
  }
}

bool BoxSignalGuard::SignalArrived() {
  return gArrived != 0;
}

} // namespace tvx::platform::sdl
