// The application object and its event loop, the loop's timers, and the program's entry and
// shut-down.
#include "Application.h"

#include "Accessible.h"

#include "rtl/Exceptions.h"
#include "rtl/Finalization.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tvx {

TApplication* Application = nullptr;
int ExitCode = 0;

namespace {

platform::Platform& P() {
  return platform::GetPlatform();
}

// The message of a failure whose thrown value is not an exception of the framework or of the
// standard library.
constexpr const char* UnknownExceptionText = "Unknown exception";

// Reports a failure that no box shows, with what the program was doing, through the platform's
// report (standard error on Linux; the debugger's output and the event log on Windows).
void Report(const char* context, std::exception_ptr failure) noexcept {
  try {
    platform::ReportFailure(std::string(context) + FailureText(failure));
  } catch (...) { // no memory for the text
    platform::ReportFailure(context);
  }
}

constexpr const char* WhileSessionEnded = "While the session ended: ";
constexpr const char* WhileBoxShown = "While the error box was shown: ";
constexpr const char* WhileFinalised = "While a unit was finalised: ";

} // namespace

// ---------------------------------------------------------------------------------------------
// TTimer

TTimer::TTimer() = default;
TTimer::~TTimer() {
  Stop();
}

void TTimer::Start(uint32_t intervalMs) {
  interval_ = intervalMs ? intervalMs : 1;
  due_ = platform::GetPlatform().NowMs() + interval_;
  if (!enabled_ && Application) Application->AddTimer(this);
  enabled_ = true;
}

void TTimer::Stop() {
  if (enabled_ && Application) Application->RemoveTimer(this);
  enabled_ = false;
}

// ---------------------------------------------------------------------------------------------
// TApplication

TVX_BEGIN_CLASS(TApplication, TComponent);
TVX_END_CLASS;

TApplication::TApplication(TComponent* owner) : TComponent(owner) {}

TApplication::~TApplication() {
  DestroyForms();
  if (accessible_) {
    AccessibleDestroyed(*accessible_);
    if (platform::Platform* p = platform::PlatformIfAny();
        p && p->AccessibleRoot == accessible_.get())
      p->AccessibleRoot = nullptr;
    accessible_.reset();
  }
  if (Application == this) Application = nullptr;
}

platform::AccessibleNode& TApplication::Accessible() {
  if (!accessible_) accessible_ = std::make_unique<TApplicationAccessible>(*this);
  return *accessible_;
}

void TApplication::Initialize() {
  P().Initialize();
  P().AccessibleRoot = &Accessible();
  // A backend that learns of the session's end inside a system notice after which the process
  // is ended (WM_ENDSESSION) ends the session right there.
  P().OnSessionEnd = [] {
    if (Application) Application->EndSession();
    Halt();
  };
}

void TApplication::EndSession() {
  // Agree without asking: the main form is closed, the forms are destroyed (most recent first)
  // and the process ends with the exit code it has (0, or 1 during a failure at start-up).
  CloseForSessionEnd();
  Halt();
}

void TApplication::CloseForSessionEnd() noexcept {
  // A failure of the close is reported, and the shut-down goes on: the system ends the process
  // soon after anyway, and the forms and units still get their clean-up.
  try {
    if (mainForm_ && !mainForm_->IsClosing()) mainForm_->Close();
  } catch (...) {
    Report(WhileSessionEnded, std::current_exception());
  }
  try {
    Terminate();
  } catch (...) {
    Report(WhileSessionEnded, std::current_exception());
  }
  terminated_ = true;
}

void TApplication::CreateForm(TClass formClass, std::function<void(TComponent*)> setVar) {
  requests_.push_back({formClass, std::move(setVar)});
  if (running_) CreatePendingForms();
}

void TApplication::CreatePendingForms() {
  while (!requests_.empty()) {
    Request r = std::move(requests_.front());
    requests_.erase(requests_.begin());
    if (!r.cls->Create) throw EClassNotFound(Format(msg::ClassNotFound, {r.cls->Name}));
    TPersistent* obj = r.cls->Create(this);
    auto* form = dynamic_cast<TCommonCustomForm*>(obj);
    if (!form) {
      delete obj;
      throw EClassNotFound(Format(msg::ClassNotFound, {r.cls->Name}));
    }
    // The variable refers to the instance while its definition is read.
    r.setVar(form);
    forms_.push_back(form);
    // The first form created is the main form, known from now on: a later form that is shown
    // while it is built (stored visible) is placed and stacked relative to it.
    if (!mainForm_) mainForm_ = form;
    try {
      form->InitializeNewForm();
    } catch (...) {
      r.setVar(nullptr);
      if (mainForm_ == form) mainForm_ = nullptr;
      delete form;
      throw;
    }
  }
}

void TApplication::Run() {
  BeginRun();
  while (!terminated_)
    HandleMessage();
}

void TApplication::BeginRun() {
  running_ = true;
  P().AccessibleRoot = &Accessible();
  CreatePendingForms();
  if (!mainForm_ && !forms_.empty()) mainForm_ = forms_.front();
  if (mainForm_) {
    mainForm_->SetVisible(true);
    // The state the process was started in, after the first show in the designed state.
    switch (P().StartupWindowState()) {
    case platform::WindowState::Maximized:
      mainForm_->SetWindowState(TWindowState::wsMaximized);
      break;
    case platform::WindowState::Minimized:
      mainForm_->SetWindowState(TWindowState::wsMinimized);
      break;
    case platform::WindowState::Normal:
      break; // the designed state stays
    }
  }
}

void TApplication::Terminate() {
  if (terminating_) return;
  terminating_ = true;
  P().PostQuit();
}

TCommonCustomForm* TApplication::FormOfWindow(platform::Window* w) const {
  if (!w) return mainForm_;
  for (TCommonCustomForm* f : forms_)
    if (f->Handle() == w) return f;
  return nullptr;
}

TCommonCustomForm* TApplication::ActiveForm() const {
  for (TCommonCustomForm* f : forms_)
    if (f->Active()) return f;
  return mainForm_;
}

void TApplication::Dispatch(const platform::Event& e) {
  using T = platform::Event::Type;
  switch (e.type) {
  case T::AppQuit:
    terminated_ = true;
    break;
  case T::SessionEnd:
    // The session ends: agree without asking, close the main form and end at once.
    CloseForSessionEnd();
    break;
  case T::SettingsChanged:
    for (TCommonCustomForm* f : std::vector<TCommonCustomForm*>(forms_))
      f->DesktopSettingsChanged();
    break;
  case T::CloseRequest:
    if (TCommonCustomForm* f = FormOfWindow(e.window)) f->Close();
    break;
  default:
    if (TCommonCustomForm* f = FormOfWindow(e.window)) f->HandleEvent(e);
    break;
  }
}

void TApplication::HandleMessage() {
  try {
    FireDueTimers();
    platform::Event e;
    if (P().PeekEvent(e)) {
      Dispatch(e);
      return;
    }
    // The queue is empty: wait for the next message or the next due timer.
    if (P().WaitEvent(e, NextTimerTimeout()))
      Dispatch(e);
    else
      FireDueTimers();
  } catch (...) {
    HandleException(std::current_exception());
  }
}

void TApplication::ProcessMessages() {
  platform::Event e;
  for (;;) {
    try {
      FireDueTimers();
      if (!P().PeekEvent(e)) break;
      Dispatch(e);
    } catch (...) {
      HandleException(std::current_exception());
    }
  }
}

std::string TApplication::ExceptionMessageText(const Exception& e) {
  std::string text = e.BaseException().Message();
  if (text.empty()) text = e.FullText();
  // A message whose last character's code is above the full stop's gains a full stop.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

void TApplication::ShowException(const Exception& e) {
  TCommonCustomForm* owner = ActiveForm();
  P().ShowErrorBox(owner ? owner->Handle() : nullptr, msg::ErrorTitle, ExceptionMessageText(e));
}

void TApplication::HandleException(std::exception_ptr failure) {
  // Showing a failure must never end the loop: when the box itself fails, the failure and the
  // box's own failure go to the platform's report instead.
  try {
    try {
      std::rethrow_exception(failure);
    } catch (const EAbort&) {
      // silent
    } catch (const Exception& e) {
      ShowException(e);
    } catch (const std::bad_alloc&) {
      ShowException(EOutOfResources("Out of memory"));
    } catch (const std::exception& e) {
      ShowException(Exception(e.what()));
    } catch (...) {
      // A thrown value of any other type carries no text of its own.
      ShowException(Exception(UnknownExceptionText));
    }
  } catch (...) {
    std::exception_ptr boxFailure = std::current_exception();
    try {
      platform::ReportFailure(FailureText(failure) + "\n" + WhileBoxShown +
                              FailureText(boxFailure));
    } catch (...) {
      Report(WhileBoxShown, boxFailure);
    }
  }
}

void TApplication::AddTimer(TTimer* t) {
  if (std::find(timers_.begin(), timers_.end(), t) == timers_.end()) timers_.push_back(t);
}

void TApplication::RemoveTimer(TTimer* t) {
  timers_.erase(std::remove(timers_.begin(), timers_.end(), t), timers_.end());
}

int TApplication::NextTimerTimeout() {
  if (timers_.empty()) return -1;
  uint64_t now = P().NowMs();
  uint64_t next = UINT64_MAX;
  for (TTimer* t : timers_)
    next = std::min(next, t->due_);
  return next <= now ? 0 : static_cast<int>(std::min<uint64_t>(next - now, 24u * 3600 * 1000));
}

void TApplication::FireDueTimers() {
  if (timers_.empty()) return;
  uint64_t now = P().NowMs();
  std::vector<TTimer*> due;
  for (TTimer* t : timers_)
    if (t->due_ <= now) due.push_back(t);
  for (TTimer* t : due) {
    if (std::find(timers_.begin(), timers_.end(), t) == timers_.end()) continue;
    t->due_ = now + t->interval_;
    if (t->OnTimer) t->OnTimer();
  }
}

void TApplication::DestroyForms() {
  // The most recently created first.
  while (!forms_.empty()) {
    TCommonCustomForm* f = forms_.back();
    forms_.pop_back();
    if (f == mainForm_) mainForm_ = nullptr;
    delete f;
  }
  mainForm_ = nullptr;
}

void TApplication::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != TOperation::Remove) return;
  forms_.erase(std::remove(forms_.begin(), forms_.end(), component), forms_.end());
  if (component == mainForm_) mainForm_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Program entry and shut-down

std::string ApplicationErrorText(const Exception& e) {
#ifdef _WIN32
  const char* lineBreak = "\r\n";
#else
  const char* lineBreak = "\n";
#endif
  std::string module = "Tolvanex";
  uintptr_t offset = reinterpret_cast<uintptr_t>(e.Address());
  try {
    module = P().ModuleFileName();
    offset = P().ModuleOffset(e.Address());
  } catch (...) {
  }
  char addr[32];
  std::snprintf(addr, sizeof addr, "%08lX", static_cast<unsigned long>(offset & 0xFFFFFFFFu));
  std::string text = Format(msg::ExceptionInModule, {e.ClassName(), module, addr});
  text += lineBreak;
  text += e.Message();
  if (e.Message().empty() || e.Message().back() != '.') text += '.';
  text += lineBreak;
  return text;
}

namespace {

void ShutDown() {
  // Step 1: the forms, the most recently created first. Step 2: the units, in the reverse
  // order of their initialisation.
  if (Application) {
    Application->DestroyForms();
  }
  FinalizeUnits([](std::exception_ptr failure) { Report(WhileFinalised, failure); });
}

void TopLevelFailure(const Exception& e) {
  ExitCode = 1;
  try {
    std::string text = ApplicationErrorText(e);
    // The session may end while the box is up: the process then ends as after the box.
    P().OnSessionEnd = [] { Halt(); };
    P().ShowErrorBox(nullptr, msg::ApplicationErrorTitle, text);
  } catch (...) {
    // No box (no display, no window system): the failure goes to the platform's report, with
    // why the box could not be shown where that is something else (without a display the box
    // fails for the very reason the program did, and the report stays one line).
    std::exception_ptr boxFailure = std::current_exception();
    try {
      std::string text = std::string(e.ClassName()) + ": " + e.Message();
      std::string why = FailureText(boxFailure);
      if (why != text) text += "\n" + std::string(WhileBoxShown) + why;
      platform::ReportFailure(text);
    } catch (...) {
      Report(WhileBoxShown, boxFailure);
    }
  }
}

} // namespace

[[noreturn]] void Halt() {
  ShutDown();
  std::fflush(nullptr);
  std::exit(ExitCode);
}

int RunProgram(void (*body)()) {
  Application = new TApplication(nullptr);
  try {
    body();
  } catch (const Exception& e) {
    TopLevelFailure(e);
  } catch (const std::bad_alloc&) {
    TopLevelFailure(EOutOfResources("Out of memory"));
  } catch (const std::exception& e) {
    TopLevelFailure(Exception(e.what()));
  } catch (...) {
    TopLevelFailure(Exception(UnknownExceptionText));
  }
  Halt();
}

} // namespace tvx
