// Where a form's text takes its files from, for `check`, `compile --check` and `preview`: the
// text's own folder, the -I folders, then the style containers the build makes from style texts
// (a tvx_add_form(... STYLES <container> <style text>...) line in the CMakeLists.txt beside the
// text, compiled here from those texts), then the build folder of the text's folder. Every file
// taken in is remembered, so that a preview can watch them all.
#pragma once

#include "streams/TextForm.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tvx::restool {

class TFormSources {
public:
  TFormSources(std::filesystem::path baseDir, std::vector<std::filesystem::path> includeDirs);

  // The loader of file("...") references. Failures raise EParserError (the parser adds the line).
  TTextFileLoader Loader();
  // Every file read by the loader since the last Reset, style texts and CMakeLists.txt included.
  const std::vector<std::filesystem::path>& FilesTaken() const { return *taken_; }
  void Reset() { taken_->clear(); }

private:
  std::vector<uint8_t> Load(std::string_view name);
  std::vector<uint8_t> ReadTaken(const std::filesystem::path& p);
  bool FromRecipe(std::string_view name, std::vector<uint8_t>& out);

  std::filesystem::path baseDir_;
  std::vector<std::filesystem::path> includeDirs_;
  std::shared_ptr<std::vector<std::filesystem::path>> taken_;
  int depth_ = 0;
};

// The build's output folder for a source folder, when this tool runs from the bin/ folder of a
// build tree (found by its CMakeCache.txt) configured from sources that hold it; empty otherwise.
std::filesystem::path BuildFolderOf(const std::filesystem::path& sourceDir);

} // namespace tvx::restool
