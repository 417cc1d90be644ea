// The check of a form's text against the program's class tables, with the place of each finding
// in the text: what `tolvanex-res compile --check` runs for every form the build compiles, and
// what the preview shows in its error bar. Needs the framework's class registration.
#pragma once

#include "rtl/Components.h"
#include "streams/TextForm.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::restool {

struct TFormFinding {
  bool Error = true;
  int Line = 1; // 1-based place in the text
  int Column = 1;
  std::string Message; // "ClassName: message" for failures of reading
};

struct TFormCheck {
  std::vector<TFormFinding> Findings; // errors and warnings in the order found
  std::vector<uint8_t> Binary;        // the compiled stream, when the text compiled
  std::unique_ptr<TComponent> Root;   // the objects read, when there was no error
  bool HasError() const;
};

struct TFormCheckOptions {
  // A root of a class that is not registered is read into a plain TForm (with a warning)
  // instead of being an error.
  bool PlainFormForUnknownClass = false;
  // Keep the objects read (TFormCheck::Root); otherwise they are destroyed after the check.
  bool KeepObjects = false;
};

// Compiles `text` and reads it into live objects: a fault of the text, an unknown class,
// property or enumeration identifier, a failing property value and a component whose name is a
// field of another class are errors; a field no component fills and a named component that fills
// no field are warnings. Each finding names the line and column of the record it concerns.
TFormCheck CheckFormText(std::string_view text, const TTextFileLoader& loader,
                         const TFormCheckOptions& options = {});

// "FILE:LINE:COLUMN: error: message" (or "warning"), the form compilers and editors read.
std::string FormatFinding(const std::string& file, const TFormFinding& f);

// The line and column of each record (an object's header, a property) of the text form, in the
// order the compiled stream holds them.
struct TTextPlace {
  int Line = 1;
  int Column = 1;
};
std::vector<TTextPlace> RecordPlaces(std::string_view text);

} // namespace tvx::restool
