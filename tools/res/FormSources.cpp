#include "FormSources.h"

#include "ResTool.h"
#include "rtl/Names.h"

#include <cctype>
#include <iterator>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
#include <system_error>

namespace fs = std::filesystem;

namespace tvx::restool {

namespace {

// A style text may name a container made from other style texts; deeper than this is a loop.
constexpr int kMaxRecipeDepth = 8;

// The error_code overload makes a missing or unreachable path answer false instead of throwing, so
// the search can go on to the next place.
bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The words of a CMakeLists.txt with its comments taken out.
std::vector<std::string> CMakeWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  auto flush = [&] {
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
        flush();
      } else {
        word += c;
      }
    } else if (c == '"') {
      flush();
      quoted = true;
    } else if (c == '#') {
      // The loop stops on the newline and the outer ++i then steps over it, so the word before the
      // comment must be flushed here. Otherwise "a#x" followed by a line "b" would become "ab".
      while (i < text.size() && text[i] != '\n')
        ++i;
      flush();
    } else if (c == '(' || c == ')') {
      flush();
      words.emplace_back(1, c);
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      flush();
    } else {
      word += c;
    }
  }
  flush();
  return words;
}

// The style texts of the container `name` as a tvx_add_form line of `cmakeText` declares it
// (STYLES <container> <style text>...); false when no line does.
bool FindRecipe(std::string_view cmakeText, std::string_view name,
                std::vector<std::string>& texts) {
  const std::vector<std::string> w = CMakeWords(cmakeText);
  for (size_t i = 0; i + 1 < w.size(); ++i) {
    // CMake ignores case in command names but not in keywords, hence SameText here and plain
    // comparison for STYLES below.
    if (!SameText(w[i], "tvx_add_form") || w[i + 1] != "(") continue;
    size_t j = i + 2;
    for (; j < w.size() && w[j] != ")"; ++j) {
      if (w[j] != "STYLES" || j + 1 >= w.size() || w[j + 1] != name) continue;
      texts.clear();
      // Texts run up to the next keyword or the closing parenthesis. With "STYLES s.style one.txt
      // two.txt UNIT u" and the name s.style, texts becomes one.txt and two.txt.
      for (size_t k = j + 2; k < w.size(); ++k) {
        const std::string& s = w[k];
        if (s == ")" || s == "TEXT" || s == "UNIT" || s == "PROGRAM" || s == "STYLES") break;
        texts.push_back(s);
      }
      return !texts.empty();
    }
    // Resumes at this call's closing parenthesis, as its words have been searched already.
    i = j;
  }
  return false;
}

} // namespace

namespace {

// The folder of the running tool's own executable; empty when the system does not say.
fs::path OwnFolder() {
  std::error_code ec;
#ifdef _WIN32
  wchar_t self[32768];
  DWORD n = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  if (n == 0 || n >= std::size(self)) return {};
  return fs::path(std::wstring(self, n)).parent_path();
#else
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
#endif
}

// The source folder a CMake build folder was configured from (its cache's
// CMAKE_HOME_DIRECTORY); empty when `buildDir` holds no cache.
fs::path SourceOfBuild(const fs::path& buildDir) {
  const fs::path cache = buildDir / "CMakeCache.txt";
  if (!IsFile(cache)) return {};
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadFileBytes(cache);
  } catch (const Exception&) {
    return {};
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  constexpr std::string_view key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, key.size()) == key) return fs::path(std::string(line.substr(key.size())));
    at = end + 1;
  }
  return {};
}

} // namespace

// The tool finds its build tree from where it runs (bin/ of a build folder), not from paths
// written into it when it was built: the same sources give the same tool in every checkout, and
// an installed tool has no build tree.
fs::path BuildFolderOf(const fs::path& sourceDir) {
  const fs::path own = OwnFolder();
  if (own.empty() || own.filename() != "bin") return {};
  const fs::path buildRoot = own.parent_path();
  const fs::path sourceRoot = SourceOfBuild(buildRoot);
  if (sourceRoot.empty()) return {};
  std::error_code ec;
  const fs::path src = fs::weakly_canonical(sourceDir, ec);
  if (ec) return {};
  const fs::path root = fs::weakly_canonical(sourceRoot, ec);
  if (ec) return {};
  const fs::path rel = src.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return {};
  return buildRoot / rel;
}

TFormSources::TFormSources(fs::path baseDir, std::vector<fs::path> includeDirs)
    : baseDir_(std::move(baseDir)), includeDirs_(std::move(includeDirs)),
      taken_(std::make_shared<std::vector<fs::path>>()) {}

TTextFileLoader TFormSources::Loader() {
  // The callback keeps a bare pointer to this object, so it must not be used after the object is
  // gone.
  return [this](std::string_view name) { return Load(name); };
}

std::vector<uint8_t> TFormSources::ReadTaken(const fs::path& p) {
  // Recorded before the read, so a file that fails to read is still in FilesTaken.
  taken_->push_back(p);
  try {
    return ReadFileBytes(p);
  } catch (const Exception& e) {
    throw EParserError(e.Message());
  }
}

bool TFormSources::FromRecipe(std::string_view name, std::vector<uint8_t>& out) {
  const fs::path cmakeLists = baseDir_ / "CMakeLists.txt";
  if (!IsFile(cmakeLists)) return false;
  std::vector<uint8_t> cmake = ReadFileBytes(cmakeLists);
  std::vector<std::string> texts;
  if (!FindRecipe(std::string_view(reinterpret_cast<const char*>(cmake.data()), cmake.size()), name,
                  texts))
    return false;
  if (depth_ >= kMaxRecipeDepth)
    throw EParserError(Format("File '%s' is made from style texts that name it again", {name}));
  taken_->push_back(cmakeLists);
  std::vector<std::vector<uint8_t>> bodies;
  for (const std::string& t : texts) {
    const fs::path path = baseDir_ / t;
    std::vector<uint8_t> bytes = ReadTaken(path);
    TFormSources inner(path.parent_path().empty() ? fs::path(".") : path.parent_path(),
                       includeDirs_);
    inner.depth_ = depth_ + 1;
    inner.taken_ = taken_;
    try {
      if (StreamFormOf(bytes) == StreamForm::Text)
        bodies.push_back(TextToBinary(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            inner.Loader()));
      else
        bodies.push_back(StreamFromInput(bytes, inner.baseDir_, includeDirs_));
    } catch (const Exception& e) {
      // The style text's own fault, named by its file: the form's line only says who asked.
      throw EParserError(Format("%s: %s", {path.string(), e.Message()}));
    }
  }
  out = BuildContainer(bodies);
  return true;
}

std::vector<uint8_t> TFormSources::Load(std::string_view name) {
  const fs::path rel{std::string(name)};
  // The root name test also catches a Windows path such as "C:a.txt", which has a drive yet counts
  // as relative.
  if (name.empty() || rel.is_absolute() || rel.has_root_name())
    throw EParserError(Format("File name '%s' must be a relative path", {name}));
  if (IsFile(baseDir_ / rel)) return ReadTaken(baseDir_ / rel);
  for (const fs::path& dir : includeDirs_)
    if (IsFile(dir / rel)) return ReadTaken(dir / rel);
  std::vector<uint8_t> made;
  if (FromRecipe(name, made)) return made;
  const fs::path built = BuildFolderOf(baseDir_);
  if (!built.empty() && IsFile(built / rel)) return ReadTaken(built / rel);
  throw EParserError(Format("File '%s' not found", {name}));
}

} // namespace tvx::restool
