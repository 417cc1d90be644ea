// The record of a test program's steps through its shut-down, shared by the session-end and
// failure-report programs: the test names a file in TVX_SHUTDOWN_RECORD, and each step is one
// line, written and flushed at once, so the record shows how far the process got before the
// system ended it.
#pragma once

#include "rtl/Components.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tvx::winetest {

inline FILE*& RecordFile() {
  static FILE* file = nullptr;
  return file;
}

// Opens the file the test named (none named: nothing is recorded).
inline void OpenRecord() {
  if (const char* path = std::getenv("TVX_SHUTDOWN_RECORD")) RecordFile() = std::fopen(path, "w");
}

inline void Record(const std::string& line) {
  if (FILE* f = RecordFile()) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fflush(f);
  }
}

// Records a form's destruction ("destroyed Form1") through the component's free notification.
class TWatcher : public TComponent {
public:
  using TComponent::TComponent;
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation == TOperation::Remove && component != this)
      Record("destroyed " + component->Name());
  }
};

} // namespace tvx::winetest
