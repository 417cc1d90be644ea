// tolvanex-res: compiles the text form of component streams, builds style containers, shows any
// stream or container as text, and checks that a stream reads into live objects.
//
//   tolvanex-res compile IN -o OUT [-I DIR]... [--check [--strict]]
//   tolvanex-res container -o OUT [-I DIR]... IN...
//   tolvanex-res dump IN [-I DIR]...
//   tolvanex-res check IN [-I DIR]... [--strict]
//
// A failure prints one line "ClassName: message" on stderr and exits with 1; a usage error
// exits with 2. check's warnings go to stderr, one line each; --strict makes them failures.
#include "ResTool.h"

#include <cstdio>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first
#include <iterator>
#include <shellapi.h>
#else
#include <unistd.h>
#endif
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "FormSources.h"

#ifdef TVX_RES_CHECK
#include "Check.h"
#include "FormCheck.h"
#endif

namespace fs = std::filesystem;
using namespace tvx;
using namespace tvx::restool;

namespace {

constexpr const char* kUsage =
    "usage: tolvanex-res compile IN -o OUT [-I DIR]... [--check [--strict]]\n"
    "       tolvanex-res container -o OUT [-I DIR]... IN...\n"
    "       tolvanex-res dump IN [-I DIR]...\n"
    "       tolvanex-res check IN [-I DIR]... [--strict]\n"
    "       tolvanex-res preview FORM.txt [-I DIR]...\n"
    "\n"
    "  compile    text form of a component stream -> binary stream; with --check the text is\n"
    "             a form, read with the program's classes: unknown classes, properties and\n"
    "             identifiers and mistaken field bindings are errors, printed as\n"
    "             FILE:LINE:COLUMN: error: message, and nothing is written\n"
    "  container  streams (text or binary) -> indexed style container, entries named by the\n"
    "             StyleName of each root, in the order given\n"
    "  dump       binary stream, text stream or style container -> text on stdout\n"
    "  check      read the stream (or each entry of a container) into live objects and\n"
    "             print them as read: a summary, then the objects in the text form; a text\n"
    "             is first checked as compile --check checks it (the same findings and exit\n"
    "             codes); for a binary form, warn on stderr of published fields no component\n"
    "             fills and of named components that fill no field\n"
    "\n"
    "  preview    show the form in a window as the program would and reload it whenever the\n"
    "             text or a file it takes in is saved; a failing text keeps the last good\n"
    "             form and shows the failure in a bar; closing the window ends it (exit 0)\n"
    "\n"
    "  -o OUT     output file\n"
    "  -I DIR     folder searched for file(\"...\") references after the input's own folder;\n"
    "             then a style container the CMakeLists.txt beside the input makes\n"
    "             (tvx_add_form ... STYLES) is compiled from its style texts, and last the\n"
    "             build folder of the input's folder is searched\n"
    "  --check    compile: check the form against the class tables (see above)\n"
    "  --strict   check, compile --check: a warning fails (exit code 1)\n";

// A type apart from the exceptions of the library, so that main can tell a wrong command line
// (exit code 2) from a failed job (exit code 1).
struct UsageError {
  std::string What;
};

struct Args {
  std::string Command;
  std::vector<fs::path> Inputs;
  fs::path Output;
  std::vector<fs::path> IncludeDirs;
  bool Strict = false;
  bool CheckForm = false;
};

// Collects all words first and checks them against the command afterwards, so options and inputs
// may come in any order after the command. What it returns fits the command, and Run relies on
// that without checking again.
Args ParseArgs(int argc, char** argv) {
  if (argc < 2) throw UsageError{"no command given"};
  Args a;
  a.Command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-o" || arg == "-I") {
      if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
      if (arg == "-o") {
        if (!a.Output.empty()) throw UsageError{"-o given twice"};
        a.Output = argv[++i];
      } else {
        a.IncludeDirs.emplace_back(argv[++i]);
      }
    } else if (arg == "--strict") {
      a.Strict = true;
    } else if (arg == "--check") {
      // A lone "-" is too short to count as an option and is taken as an input name.
      a.CheckForm = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError{"unknown option " + arg};
    } else {
      a.Inputs.emplace_back(arg);
    }
  }
  // preview is absent from these checks because main sends it off before this function is called.
  bool wantsOutput = a.Command == "compile" || a.Command == "container";
  if (a.Command != "compile" && a.Command != "container" && a.Command != "dump" &&
      a.Command != "check")
    throw UsageError{"unknown command " + a.Command};
  if (wantsOutput && a.Output.empty()) throw UsageError{a.Command + " needs -o OUT"};
  if (!wantsOutput && !a.Output.empty()) throw UsageError{a.Command + " takes no -o"};
  if (a.CheckForm && a.Command != "compile") throw UsageError{"--check belongs to compile"};
  if (a.Strict && a.Command != "check" && !a.CheckForm)
    throw UsageError{"--strict belongs to check and compile --check"};
  // container takes one input or more, the other commands exactly one. This is what lets Run use
  // Inputs[0] freely.
  if (a.Command == "container" ? a.Inputs.empty() : a.Inputs.size() != 1)
    throw UsageError{a.Command == "container" ? "container needs at least one input"
                                              : a.Command + " takes exactly one input"};
  return a;
}

fs::path BaseDir(const fs::path& input) {
  fs::path dir = input.parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

#ifdef TVX_RES_CHECK
// The check of a form's text that compile --check and check share: each finding on stderr as
// FILE:LINE:COLUMN: error|warning: message; 1 on an error (or a warning with --strict).
int ReportFormCheck(const Args& a, const std::vector<uint8_t>& text, TFormSources& sources,
                    std::vector<uint8_t>* binary = nullptr) {
  TFormCheck check = CheckFormText(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), sources.Loader());
  bool warned = false;
  for (const TFormFinding& f : check.Findings) {
    std::fprintf(stderr, "%s\n", FormatFinding(a.Inputs[0].string(), f).c_str());
    warned = warned || !f.Error;
  }
  if (check.HasError() || (a.Strict && warned)) return 1;
  if (binary) *binary = std::move(check.Binary);
  return 0;
}
#endif

int Run(const Args& a) {
  if (a.Command == "compile") {
    std::vector<uint8_t> text = ReadFileBytes(a.Inputs[0]);
    std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    TFormSources sources(BaseDir(a.Inputs[0]), a.IncludeDirs);
    if (a.CheckForm) {
#ifdef TVX_RES_CHECK
      std::vector<uint8_t> binary;
      if (int code = ReportFormCheck(a, text, sources, &binary); code != 0) return code;
      WriteFileBytes(a.Output, binary);
      return 0;
#else
      throw Exception("compile --check is not available: this build has no class registration");
#endif
    }
    WriteFileBytes(a.Output, TextToBinary(view, sources.Loader()));
    return 0;
  }
  if (a.Command == "container") {
    std::vector<std::vector<uint8_t>> bodies;
    for (const fs::path& in : a.Inputs)
      bodies.push_back(StreamFromInput(ReadFileBytes(in), BaseDir(in), a.IncludeDirs));
    WriteFileBytes(a.Output, BuildContainer(bodies));
    return 0;
  }
  if (a.Command == "dump") {
    std::string text = Dump(ReadFileBytes(a.Inputs[0]),
                            TFormSources(BaseDir(a.Inputs[0]), a.IncludeDirs).Loader());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
#ifdef TVX_RES_CHECK
  std::vector<uint8_t> data = ReadFileBytes(a.Inputs[0]);
  std::vector<std::string> warnings;
  TFormSources sources(BaseDir(a.Inputs[0]), a.IncludeDirs);
  if (StreamFormOf(data) == StreamForm::Text) {
    // A text is checked as the build checks it (compile --check), with the same findings, the
    // same places and the same exit code; what it reads is then described.
    if (int code = ReportFormCheck(a, data, sources); code != 0) return code;
    std::string report = CheckInput(data, sources.Loader());
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  std::string report = CheckInput(data, sources.Loader(), &warnings);
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  for (const std::string& w : warnings)
    std::fprintf(stderr, "%s: warning: %s\n", a.Inputs[0].string().c_str(), w.c_str());
  return a.Strict && !warnings.empty() ? 1 : 0;
#else
  throw Exception("check is not available: this build has no class registration");
#endif
}

// One line: newlines in a message would split it.
std::string OneLine(std::string s) {
  // Replaced one for one, so a "\r\n" pair becomes two spaces.
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

} // namespace

#ifdef _WIN32
// One argument as the C runtime's parser reads it back: quoted when it holds a space, a tab or a
// quote, backslashes doubled where they precede a quote.
std::wstring QuoteArgument(const std::wstring& arg) {
  // An empty argument needs its quotes too, or it would vanish from the command line and shift the
  // ones after it.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  // Backslashes are held back and counted, because how they must be written depends on the
  // character after the run.
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
    } else if (c == L'"') {
      // Doubled for the run itself, plus one to escape the quote: one backslash before a quote is
      // written as three, then the quote.
      out.append(slashes * 2 + 1, L'\\');
      slashes = 0;
    } else {
      // Before any other character backslashes stand for themselves, so the run goes out
      // unchanged.
      out.append(slashes, L'\\');
      slashes = 0;
    }
    if (c != L'\\') out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}
#endif

// `preview` is a program of its own (it needs the window system's backend, this tool runs on the
// headless one): started from beside this one with the same arguments.
int Preview(int argc, char** argv) {
#ifdef _WIN32
  // The wide command line, each argument after "preview" quoted again for the new process.
  (void)argc;
  (void)argv;
  int count = 0;
  // Taken from the system rather than from argv, whose narrow strings may have lost characters
  // that the code page cannot hold.
  LPWSTR* wargs = CommandLineToArgvW(GetCommandLineW(), &count);
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  // A path that does not fit is cut off and the call returns the full buffer size, so n equal to
  // the size means failure as well.
  if (!wargs || n == 0 || n >= std::size(self)) {
    std::cerr << "tolvanex-res: cannot find the preview program\n";
    return 1;
  }
  std::wstring program = (fs::path(self).parent_path() / L"tolvanex-preview.exe").wstring();
  // By convention the first word of a command line is the program itself. The arguments start at
  // index 2, past this tool's name and "preview".
  std::wstring line = QuoteArgument(program);
  for (int i = 2; i < count; ++i)
    line += L" " + QuoteArgument(wargs[i]);
  LocalFree(wargs);
  // The preview's findings go where this program's would: its standard handles, handed down.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // Without this flag the three handles below are ignored.
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // A handle reaches the new process only if it is marked inheritable and CreateProcessW is told
  // to inherit, so this loop and the TRUE below belong together. A standard handle may be null or
  // invalid, for instance without a console, and is then left alone.
  for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError})
    if (h && h != INVALID_HANDLE_VALUE)
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line buffer, so it gets the string's own mutable
  // data.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &si, &pi)) {
    std::cerr << "tolvanex-res: cannot start " << fs::path(program).string() << "\n";
    return 1;
  }
  // Waiting lets the preview's exit code become this program's, as if it had run in place.
  WaitForSingleObject(pi.hProcess, INFINITE);
  // Stays 1, a failure, if the exit code cannot be fetched.
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
#else
  std::error_code ec;
  // On Linux this link names the running executable even when it was found through PATH. Where it
  // cannot be read, the folder part of argv[0] has to do.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  fs::path program = (ec ? fs::path(argv[0]) : self).parent_path() / "tolvanex-preview";
  std::string path = program.string();
  // The array only borrows its pointers, from path and from argv, so path must stay alive and
  // unchanged until execv.
  std::vector<char*> args{path.data()};
  for (int i = 2; i < argc; ++i)
    args.push_back(argv[i]);
  // execv finds the end of the arguments by this null pointer.
  args.push_back(nullptr);
  // On success this process becomes the preview and the call does not return, so the lines after
  // it run only when the start failed.
  execv(path.c_str(), args.data());
  std::cerr << "tolvanex-res: cannot start " << path << "\n";
  return 1;
#endif
}

int main(int argc, char** argv) {
  // Handled ahead of ParseArgs, which would reject preview as an unknown command.
  if (argc >= 2 && std::string(argv[1]) == "preview") return Preview(argc, argv);
  try {
    Args a = ParseArgs(argc, argv);
    return Run(a);
  } catch (const UsageError& e) {
    // Help has no branch in ParseArgs: "--help" is taken for the command, rejected as unknown and
    // recognised here. With further arguments it remains a usage error with exit code 2.
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
      std::cout << kUsage;
      return 0;
    }
    std::cerr << "tolvanex-res: " << e.What << "\n" << kUsage;
    return 2;
  } catch (const Exception& e) {
    std::cerr << e.ClassName() << ": " << OneLine(e.Message()) << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    // Caught before std::exception, its base class, which would otherwise take it. The fixed text
    // avoids building a message while memory is short.
    std::cerr << "EOutOfMemory: Out of memory\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "Exception: " << OneLine(e.what()) << "\n";
    return 1;
  }
}
