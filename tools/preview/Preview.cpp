// tolvanex-preview FORM.txt [-I DIR]...: shows a form's text in a window as the program shows it
// (the framework's default styles, the style containers its style book names compiled from
// their texts) and follows every save of the text and of the files it takes in. The watching is
// part of the loop's own wait (the platform's FileWatch): no thread, no timer, no wake-up while
// idle.
// A text that fails keeps the last good form and shows the failure in a bar across the window.
// `tolvanex-res preview` starts this program.
#include "FormCheck.h"
#include "FormSources.h"
#include "ResTool.h"
#include "platform/Platform.h"
#include "rtl/Names.h"
#include "rtl/Resources.h"
#include "rtl/Utf.h"
#include "streams/Reader.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui/Shapes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tvx;
using namespace tvx::restool;

namespace {

struct Preview {
  fs::path Text;
  std::vector<fs::path> IncludeDirs;
  // The definition the form reads, answered as the resource named after its class.
  std::vector<uint8_t> Stream;
  std::string ResourceName;
  TClass FormClass = nullptr;
  TCommonCustomForm* Form = nullptr;
  TRectangle* Bar = nullptr;
  platform::FileWatch* Watch = nullptr;
  bool Changed = false;
  // The finder the preview's own stands in front of (the program's resources).
  TResourceFinder ProgramResources = nullptr;
};

Preview g;

std::span<const uint8_t> FindPreviewResource(int type, std::string_view name) {
  if (type == RT_RCDATA_ID && SameText(name, g.ResourceName)) return g.Stream;
  return g.ProgramResources ? g.ProgramResources(type, name) : FindEmbeddedResource(type, name);
}

std::string Upper(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

fs::path Absolute(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p : a.lexically_normal();
}

// Follows saves of `files` (the text and what it takes in) from now on.
void WatchFiles(const std::vector<fs::path>& files) {
  std::vector<fs::path> absolute;
  for (const fs::path& f : files)
    absolute.push_back(Absolute(f));
  g.Watch->SetFiles(absolute);
}

void HideBar() {
  if (!g.Bar) return;
  delete g.Bar;
  g.Bar = nullptr;
}

// The byte offset of character `chars` (code points) of `s`, or its size.
size_t Utf8Offset(const std::string& s, int chars) {
  size_t i = 0;
  for (int n = 0; n < chars && i < s.size(); ++n) {
    char32_t cp = 0;
    if (!DecodeUtf8(s, i, cp)) ++i;
  }
  return i;
}

// `message` broken into lines no wider than `width` with the font of `probe`: at spaces, and
// inside a word only where the word alone is wider than the line.
std::vector<std::string> WrapLines(const std::string& message, float width, TText& probe) {
  std::unique_ptr<platform::TextLayout> layout = platform::GetPlatform().CreateTextLayout();
  layout->SetFont(probe.TextSettings()->Font()->Desc());
  auto fits = [&](const std::string& s) {
    layout->SetText(s);
    return layout->Width() <= width;
  };
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < message.size()) {
    size_t end = message.find(' ', at);
    if (end == std::string::npos) end = message.size();
    std::string word = message.substr(at, end - at);
    at = end + 1;
    std::string joined = line.empty() ? word : line + " " + word;
    if (fits(joined)) {
      line = std::move(joined);
      continue;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
    // A word wider than the line on its own: as many characters as fit on each line (one at
    // least), cut at a character boundary of the layout.
    while (!fits(word)) {
      layout->SetText(word);
      const int chars = std::max(1, layout->HitTest(width) - 1);
      const size_t cut = Utf8Offset(word, chars);
      if (cut == 0 || cut >= word.size()) break;
      lines.push_back(word.substr(0, cut));
      word = word.substr(cut);
    }
    line = std::move(word);
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

// The failure across the top of the window, over the last good form, wrapped to the window's
// width.
void ShowBar(const std::string& message) {
  std::fprintf(stderr, "preview: %s\n", message.c_str());
  std::fflush(stderr);
  HideBar();
  if (!g.Form) return;
  const float width = g.Form->ClientSize().Width;
  constexpr float kLineHeight = 20, kPad = 4;
  auto* bar = new TRectangle(g.Form);
  bar->Fill()->SetColor(0xFFB00020);
  bar->Stroke()->SetColor(0xFFB00020);
  auto* probe = new TText(g.Form);
  const std::vector<std::string> lines = WrapLines(message, std::max(20.0f, width - 12), *probe);
  delete probe;
  const float height = 2 * kPad + kLineHeight * static_cast<float>(lines.size());
  bar->Position()->SetX(0);
  bar->Position()->SetY(0);
  bar->Size()->SetWidth(width);
  bar->Size()->SetHeight(height);
  for (size_t i = 0; i < lines.size(); ++i) {
    auto* text = new TText(g.Form);
    text->SetText(lines[i]);
    text->TextSettings()->SetFontColor(0xFFFFFFFF);
    text->Position()->SetX(6);
    text->Position()->SetY(kPad + kLineHeight * static_cast<float>(i));
    text->Size()->SetWidth(width - 12);
    text->Size()->SetHeight(kLineHeight);
    text->SetParent(bar);
  }
  bar->SetParent(g.Form);
  bar->Repaint();
  g.Bar = bar;
  std::fprintf(stderr, "preview: the bar shows %zu lines\n", lines.size());
  std::fflush(stderr);
}

// Checks the text as the build does; the findings go to stderr. False (with the first error in
// `error`) when it cannot be shown.
bool Load(std::string& error) {
  TFormSources sources(g.Text.parent_path().empty() ? fs::path(".") : g.Text.parent_path(),
                       g.IncludeDirs);
  std::vector<fs::path> files{g.Text};
  std::vector<uint8_t> text;
  try {
    text = restool::ReadFileBytes(g.Text);
  } catch (const Exception& e) {
    error = std::string(e.ClassName()) + ": " + e.Message();
    WatchFiles(files);
    return false;
  }
  TFormCheckOptions options;
  options.PlainFormForUnknownClass = true;
  TFormCheck check =
      CheckFormText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                    sources.Loader(), options);
  for (const fs::path& f : sources.FilesTaken())
    files.push_back(f);
  WatchFiles(files);
  for (const TFormFinding& f : check.Findings) {
    if (f.Error && error.empty()) error = FormatFinding(g.Text.string(), f);
    if (!f.Error) std::fprintf(stderr, "%s\n", FormatFinding(g.Text.string(), f).c_str());
  }
  if (!error.empty()) return false;
  // The root's class, as the check found it (a plain form for a class not known here).
  TClass cls = nullptr;
  for (const TFormFinding& f : check.Findings)
    if (!f.Error && f.Message.find("shown as a plain form") != std::string::npos)
      cls = TForm::StaticClass();
  if (!cls) {
    TReader reader(check.Binary);
    reader.ReadSignature();
    TFilerFlags flags = 0;
    int pos = 0;
    reader.ReadPrefix(flags, pos);
    cls = FindClass(reader.ReadStr());
  }
  if (!cls || !cls->InheritsFrom(TCommonCustomForm::StaticClass())) {
    error = g.Text.string() + ":1:1: error: the text is no form";
    return false;
  }
  g.Stream = std::move(check.Binary);
  g.FormClass = cls;
  g.ResourceName = Upper(cls->Name);
  return true;
}

void CreateTheForm() {
  Application->CreateForm(g.FormClass,
                          [](TComponent* c) { g.Form = static_cast<TCommonCustomForm*>(c); });
}

// A save: the new form replaces the old one at the old one's place and size, with the focus on
// the control of the same name; a failure shows the bar over the old one.
void Reload() {
  std::string error;
  if (!Load(error)) {
    ShowBar(error);
    return;
  }
  TCommonCustomForm* old = g.Form;
  // Where the window is now and how large, as the user left it: the form's Left, Top and client
  // size are what was stored or last set, not where the window was moved or resized to since.
  int left = old->Left(), top = old->Top();
  int width = old->ClientWidth(), height = old->ClientHeight();
  if (platform::Window* w = old->Handle()) {
    const TPointF at = w->OuterTopLeft();
    const TSizeF size = w->ClientSize();
    left = static_cast<int>(std::lround(at.X));
    top = static_cast<int>(std::lround(at.Y));
    width = static_cast<int>(std::lround(size.Width));
    height = static_cast<int>(std::lround(size.Height));
  }
  const std::string focused = old->Focused() ? old->Focused()->Name() : std::string();
  const std::string name = old->Name();
  // The new form takes the name among the application's components while the old one still
  // shows; the old one gives it up first.
  old->SetName("");
  try {
    CreateTheForm();
  } catch (...) {
    g.Form = old;
    old->SetName(name);
    throw;
  }
  g.Bar = nullptr; // owned by the old form
  g.Form->SetPosition(TFormPosition::Designed);
  g.Form->SetLeft(left);
  g.Form->SetTop(top);
  g.Form->SetClientWidth(width);
  g.Form->SetClientHeight(height);
  g.Form->Show();
  delete old;
  if (!focused.empty())
    if (auto* c = dynamic_cast<TControl*>(g.Form->FindComponent(focused))) g.Form->SetFocused(c);
  std::fprintf(stderr, "preview: reloaded %s\n", g.Text.string().c_str());
  std::fflush(stderr);
}

void Body() {
  Application->Initialize();
  g.ProgramResources = SetResourceFinder(&FindPreviewResource);
  // Ends with Body, before the platform (also when Halt leaves Body early).
  std::unique_ptr<platform::FileWatch> watch =
      platform::GetPlatform().WatchFiles([] { g.Changed = true; });
  g.Watch = watch.get();
  std::string error;
  if (!Load(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    ExitCode = 1;
    Halt();
  }
  CreateTheForm();
  Application->BeginRun();
  if (g.Form && !g.Form->Visible()) g.Form->Show();
  while (!Application->Terminated()) {
    Application->HandleMessage();
    if (g.Changed) {
      g.Changed = false;
      try {
        Reload();
      } catch (const Exception& e) {
        ShowBar(std::string(e.ClassName()) + ": " + e.Message());
      }
    }
    if (!g.Form || !g.Form->Visible()) break; // closed
  }
  g.Watch = nullptr;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-I" && i + 1 < args.size()) {
      g.IncludeDirs.emplace_back(args[++i]);
    } else if (!args[i].empty() && args[i][0] != '-' && g.Text.empty()) {
      g.Text = args[i];
    } else {
      std::fprintf(stderr, "usage: tolvanex-res preview FORM.txt [-I DIR]...\n");
      return 2;
    }
  }
  if (g.Text.empty()) {
    std::fprintf(stderr, "usage: tolvanex-res preview FORM.txt [-I DIR]...\n");
    return 2;
  }
  return RunProgram(&Body);
}
