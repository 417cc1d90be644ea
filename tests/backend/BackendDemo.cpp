// A small program on the platform interface alone, driven by the SDL backend's end-to-end test:
// one window at logical (690, 390) with a 502 x 306 client area and a grey rectangle in it. It
// reports what happens as one line per event on stdout, which the test reads. With
// TVX_DEMO_WATCH naming a file it follows that file's saves through the platform's file watch
// ("file changed" for each); F5 ends the watch.
#include "platform/Platform.h"
#include "rtl/Exceptions.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <spawn.h>
#include <string>
#include <unistd.h>

using namespace tvx;
using namespace tvx::platform;

namespace {

constexpr TAlphaColor Background = 0xFFFFFFFF;
constexpr TAlphaColor Grey = 0xFF808080;

void Say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string Number(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Starts `sleep 300` as a child process; returns its process id (-1 when it failed).
long StartHelper() {
  char sleepName[] = "sleep";
  char seconds[] = "300";
  char* argv[] = {sleepName, seconds, nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

} // namespace

int main() {
  try {
    Platform& platform = GetPlatform();
    auto window = platform.CreateWindow();
    window->SetCaption("Backend Demo");
    window->SetBounds({690, 390}, {502, 306});
    window->OnPaint = [](Canvas& canvas, const TRectF&) {
      canvas.Clear(Background);
      canvas.FillRect({100, 100, 300, 200}, Grey, 1.0f);
    };
    window->SetCursor(Cursor::IBeam);
    window->Show();
    Say("ready scale " + Number(platform.DisplayScale()));

    std::unique_ptr<FileWatch> watch;
    if (const char* file = std::getenv("TVX_DEMO_WATCH")) {
      watch = platform.WatchFiles([] { Say("file changed"); });
      watch->SetFiles({file});
      try {
        platform.WatchFiles([] {});
        Say("second watch started");
      } catch (const Exception& ex) {
        Say("second watch: " + ex.Message());
      }
      Say("watching");
    }

    std::string typed;
    Event e;
    for (;;) {
      if (!platform.WaitEvent(e, -1)) continue;
      switch (e.type) {
      case Event::Type::Text:
        typed += e.text;
        Say("text " + e.text);
        break;
      case Event::Type::KeyDown:
        if (e.shift == ssCtrl && e.key == Key::C) {
          platform.SetClipboardText(typed);
          Say("copied " + std::to_string(typed.size()));
        } else if (e.shift == (ssCtrl | ssShift) && e.key == Key::C) {
          // A text far beyond what one X request carries.
          platform.SetClipboardText(std::string(20'000'000, 'y'));
          Say("copied big");
        } else if (e.shift == (ssCtrl | ssShift) && e.key == Key::V) {
          // What enables Paste in a context menu; the answer comes as an event.
          platform.RequestClipboard(window.get(), ClipboardKind::Clipboard,
                                    ClipboardQuery::HasText);
        } else if (e.shift == ssCtrl && e.key == Key::V) {
          platform.RequestClipboard(window.get(), ClipboardKind::Clipboard, ClipboardQuery::Text);
        } else if (e.key == Key::F2) {
          platform.ShowErrorBox(window.get(), "Error", "Demo failure.");
          Say("box closed");
        } else if (e.key == Key::F3) {
          // A child process of the program's own beside the box, which the box's end leaves.
          Say("helper " + std::to_string(StartHelper()));
          platform.ShowErrorBox(window.get(), "Error", "Demo failure.");
          Say("box closed");
        } else if (e.key == Key::F5) {
          watch.reset();
          Say("watch ended");
        } else if (e.key == Key::Apps) {
          int chosen = platform.TrackPopupMenu(
              *window, {150, 150}, {{"Cut", false}, {"Copy", true}, {"-"}, {"Select All"}});
          Say("menu " + std::to_string(chosen));
        } else {
          Say("key " + std::string(KeyName(e.key)) + " " + std::to_string(e.shift));
        }
        break;
      case Event::Type::MouseDown:
        Say("down " + Number(e.pos.X) + " " + Number(e.pos.Y) + " " +
            std::to_string(static_cast<int>(e.button)) + " " + std::to_string(e.clicks));
        if (e.button == MouseButton::Right) {
          int chosen = platform.TrackPopupMenu(
              *window, e.pos, {{"Cut", false}, {"Copy", true}, {"-"}, {"Select All"}});
          Say("menu " + std::to_string(chosen));
        }
        break;
      case Event::Type::ClipboardAnswer:
        if (e.clipboardQuery == ClipboardQuery::HasText)
          Say(e.available ? "has text" : "has none");
        else
          Say(e.available && !e.text.empty()
                  ? "pasted " + std::to_string(e.text.size()) + " " + e.text.substr(0, 40)
                  : std::string("pasted none"));
        break;
      case Event::Type::Activated:
        Say("activated");
        break;
      case Event::Type::Deactivated:
        Say("deactivated");
        break;
      case Event::Type::Resized:
        Say("resized " + Number(window->ClientSize().Width) + " " +
            Number(window->ClientSize().Height));
        break;
      case Event::Type::CloseRequest:
        Say("close");
        return 0;
      case Event::Type::SessionEnd:
        Say("session end");
        return 0;
      default:
        break;
      }
    }
  } catch (const Exception& ex) {
    std::fprintf(stderr, "%s\n", ex.Message().c_str());
    return 1;
  }
}
