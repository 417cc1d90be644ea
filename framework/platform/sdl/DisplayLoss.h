// The end of the X connection: the program ends at once.
#pragma once

namespace tvx::platform::sdl {

// Replaces Xlib's default I/O error handler. Xlib calls it when the connection to the X
// server breaks (the server ended or was killed); the default one calls exit(), whose
// handlers and static destructors call into SDL and Xlib on the dead connection again (which
// loops or aborts). This one writes one line to standard error in the program's own process
// and ends the process with exit code 1 at once (_exit), without exit handlers. A process
// forked for a message box (SDL runs its box in a child) ends silently: its parent, the
// program, reports the loss. From then on every process forked ends at once (a message box
// that failed because the display went away is not tried again another way), and
// DisplayLost() is true in the program too. Idempotent.
void EndOnDisplayLoss();

// True once some process of the program found the display gone (the program itself or a
// process forked for a message box).
bool DisplayLost();

// The report and the end, for the program's process: called where the program learns of the
// loss other than through Xlib (a message box's process ended on it).
[[noreturn]] void ReportDisplayLoss();

} // namespace tvx::platform::sdl
