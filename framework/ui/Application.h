// The application object: it creates the requested forms, runs the event loop on the main
// thread, shows failures, and destroys the forms at shut-down. Also the program's entry.
#pragma once

#include "Forms.h"

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace tvx {

class TApplication : public TComponent {
  TVX_DECLARE_CLASS(TApplication)
public:
  explicit TApplication(TComponent* owner);
  ~TApplication() override;

  void Initialize();
  // The session ends (log-off or shut-down): the application agrees without asking, closes the
  // main form, destroys the forms (most recent first), finalises the units and ends the process
  // with exit code 0, all before it returns to the system. A failure on the way is reported
  // (platform::ReportFailure) and the rest of the steps still run.
  [[noreturn]] void EndSession();
  // Records a request for a form; `setVar` receives the instance (or nullptr when its
  // construction fails). After Run has begun creating forms the form is created at once.
  void CreateForm(TClass formClass, std::function<void(TComponent*)> setVar);
  template <class T> void CreateForm(T*& var) {
    CreateForm(T::StaticClass(), [&var](TComponent* c) { var = static_cast<T*>(c); });
  }
  void Run();
  // The part of Run before the loop: creates the requested forms and shows the main form.
  void BeginRun();
  // Marks the application as terminating: a quit message is queued after everything already
  // queued, and the loop ends when it is taken.
  void Terminate();
  bool Terminated() const { return terminated_; }
  bool Terminating() const { return terminating_; }

  // One turn of the loop: handles the next message, waiting for it (or for the next timer)
  // when the queue is empty.
  void HandleMessage();
  // Handles every queued message without waiting (tests and modal loops).
  void ProcessMessages();

  // Failures raised while a message is handled: shown in the "Error" box; when the box itself
  // fails, the failure and the box's own failure are reported (platform::ReportFailure).
  void HandleException(std::exception_ptr failure);
  void ShowException(const Exception& e);
  // The text ShowException shows for a failure.
  static std::string ExceptionMessageText(const Exception& e);

  TCommonCustomForm* MainForm() const { return mainForm_; }
  TCommonCustomForm* ActiveForm() const;
  const std::vector<TCommonCustomForm*>& Forms() const { return forms_; }

  // Timers.
  void AddTimer(TTimer* t);
  void RemoveTimer(TTimer* t);
  // Milliseconds until the next due timer, or -1 when none is running.
  int NextTimerTimeout();
  void FireDueTimers();

  // Shut-down steps: destroys the forms (most recent first).
  void DestroyForms();

  void Notification(TComponent* component, TOperation operation) override;

  // The program's node for assistive technology (the root of the tree), made on first use and
  // handed to the platform.
  platform::AccessibleNode& Accessible();

private:
  void CreatePendingForms();
  void Dispatch(const platform::Event& event);
  // The session's end up to the shut-down: the main form closed, the loop told to end; a
  // failure of either is reported, not raised.
  void CloseForSessionEnd() noexcept;
  TCommonCustomForm* FormOfWindow(platform::Window* w) const;

  struct Request {
    TClass cls;
    std::function<void(TComponent*)> setVar;
  };
  std::vector<Request> requests_;
  std::vector<TCommonCustomForm*> forms_;
  std::vector<TTimer*> timers_;
  std::unique_ptr<platform::AccessibleNode> accessible_;
  TCommonCustomForm* mainForm_ = nullptr;
  bool running_ = false;
  bool terminated_ = false;
  bool terminating_ = false;
};

// The application object. It exists before the program's first statement.
extern TApplication* Application;
// The process's exit code: 0 at start, 1 after a failure escapes the main program.
extern int ExitCode;

// Shut-down: destroys the forms, finalises and ends the process with ExitCode.
[[noreturn]] void Halt();

// The program's entry: sets up the runtime and the application object, runs `body` under the
// top-level handler (an "Application Error" box and exit code 1 for a failure that escapes it),
// then halts.
int RunProgram(void (*body)());
// The text of the "Application Error" box for a failure.
std::string ApplicationErrorText(const Exception& e);

} // namespace tvx

// Declares the main program: TVX_PROGRAM { Application->Initialize(); ... }
#define TVX_PROGRAM                                                                                \
  static void TvxProgramBody();                                                                    \
  int main() {                                                                                     \
    return ::tvx::RunProgram(&TvxProgramBody);                                                     \
  }                                                                                                \
  static void TvxProgramBody()
