// The end of the session (SIGTERM, SIGINT) while a modal message box is shown.
#pragma once

namespace tvx::platform::sdl {

// Held while SDL shows a message box. SDL's X11 box runs in a child process that the program
// waits for, and SDL's own handler only marks the signal for the program's loop, which does not
// run meanwhile: a signal would go unanswered until someone dismissed the box. While a guard is
// held, SIGTERM and SIGINT end the box instead (in the box's process, or from the program by
// ending the processes forked for the box, and no other child of the program). When the guard
// goes, SDL's handlers come back and a signal that arrived is raised again, so the program's
// loop handles it after the box as it handles any end of the session.
class BoxSignalGuard {
public:
  BoxSignalGuard();
  ~BoxSignalGuard();
  BoxSignalGuard(const BoxSignalGuard&) = delete;
  BoxSignalGuard& operator=(const BoxSignalGuard&) = delete;

  // Whether a signal has arrived since the guard was taken (the box is then not to be shown,
  // or was ended by it).
  static bool SignalArrived();
};

} // namespace tvx::platform::sdl
