#include "BoxSignals.h"

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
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

// The processes forked for the box: the thread that holds the guard forks them while SDL shows
// the box (its own X11 box, or the desktop's zenity). Each such child writes its process id into
// a pipe before it runs anything else; the signal handler reads them from there. Other threads
// may fork meanwhile (or the program may have children of its own): those are left alone.
int gBoxPipe[2] = {-1, -1};
volatile sig_atomic_t gOwnerThread = 0;
volatile sig_atomic_t gForkingBox = 0;
constexpr int kMaxBoxProcesses = 16;
pid_t gBoxProcesses[kMaxBoxProcesses];
volatile sig_atomic_t gBoxProcessCount = 0;

long ThreadId() {
  return syscall(SYS_gettid);
}

// Takes the process ids waiting in the pipe; waits up to waitMs for the first when none is
// known yet (a box forked just before the signal may not have written its id). Signal-safe.
void CollectBoxProcesses(int waitMs) {
  if (gBoxPipe[0] < 0) return;
  if (gBoxProcessCount == 0 && waitMs > 0) {
    pollfd p{gBoxPipe[0], POLLIN, 0};
    poll(&p, 1, waitMs);
  }
  pid_t pid;
  while (gBoxProcessCount < kMaxBoxProcesses &&
         read(gBoxPipe[0], &pid, sizeof pid) == static_cast<ssize_t>(sizeof pid)) {
    gBoxProcesses[gBoxProcessCount] = pid;
    gBoxProcessCount = gBoxProcessCount + 1;
  }
}

// Ends the box's processes with SIGTERM: those still children of this process (a process id
// that was reused since is someone else's). Signal-safe.
void EndBoxProcesses() {
  CollectBoxProcesses(200);
  const long self = getpid();
  for (int i = 0; i < gBoxProcessCount; ++i)
    if (ParentOf(gBoxProcesses[i]) == self) kill(gBoxProcesses[i], SIGTERM);
}

void OnSignal(int sig) {
  if (getpid() != gOwner) {
    // The box's own process, which inherited this handler: the box ends here.
    _exit(1);
  }
  gArrived = sig;
  EndBoxProcesses();
}

// Around every fork: a fork by the thread that holds the guard is one of the box's.
void BeforeFork() {
  if (gOwner != 0 && gOwner == getpid() && gOwnerThread == ThreadId()) gForkingBox = 1;
}
void ParentAfterFork() {
  gForkingBox = 0;
}
// A process forked while the guard is held after a signal arrived ends at once. When the box
// that was ended fails, SDL tries its next way of showing one (the desktop's zenity, then its
// own X11 box, each in a new child): those must not bring the box back. A box's process
// announces itself to the program.
void ChildAfterFork() {
  if (gOwner != 0 && gArrived != 0) _exit(1);
  if (gForkingBox) {
    gForkingBox = 0;
    pid_t self = getpid();
    ssize_t ignored = write(gBoxPipe[1], &self, sizeof self);
    (void)ignored;
  }
}

} // namespace

BoxSignalGuard::BoxSignalGuard() {
  static const bool atForkInstalled =
      (pthread_atfork(&BeforeFork, &ParentAfterFork, &ChildAfterFork), true);
  (void)atForkInstalled;
  gArrived = 0;
  gBoxProcessCount = 0;
  if (pipe2(gBoxPipe, O_CLOEXEC | O_NONBLOCK) != 0) gBoxPipe[0] = gBoxPipe[1] = -1;
  gOwnerThread = static_cast<sig_atomic_t>(ThreadId());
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
  gOwnerThread = 0;
  for (int& fd : gBoxPipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (int sig = gArrived) {
    gArrived = 0;
    raise(sig);
  }
}

bool BoxSignalGuard::SignalArrived() {
  return gArrived != 0;
}

} // namespace tvx::platform::sdl
