// Exception classes of the framework and their message texts.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace tvx {

// Message texts. They are the system's own wording and are shown to users as they stand.
namespace msg {
inline constexpr const char* InvalidStreamFormat = "Invalid stream format";
inline constexpr const char* ReadError = "Stream read error";
inline constexpr const char* InvalidPropertyValue = "Invalid property value";
inline constexpr const char* UnknownProperty = "Property %s does not exist";
inline constexpr const char* InvalidPropertyPath = "Invalid property path";
inline constexpr const char* ReadOnlyProperty = "Property is read-only";
inline constexpr const char* PropertyException = "Error reading %s%s%s: %s";
inline constexpr const char* ClassNotFound = "Class %s not found";
inline constexpr const char* AncestorNotFound = "Ancestor for '%s' not found";
inline constexpr const char* InvalidName = "''%s'' is not a valid component name";
inline constexpr const char* DuplicateName = "A component named %s already exists";
inline constexpr const char* ResNotFound = "Resource %s not found";
inline constexpr const char* InvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* OperationAborted = "Operation aborted";
inline constexpr const char* ErrorTitle = "Error";
inline constexpr const char* ApplicationErrorTitle = "Application Error";
inline constexpr const char* ExceptionInModule = "Exception %s in module %s at %p.";
inline constexpr const char* StreamTooDeep = "Stream nested too deeply";
} // namespace msg

// Replaces each %s (and %p, %d) in fmt by the next argument, in order. "%%" stands for "%".
std::string Format(std::string_view fmt, std::initializer_list<std::string_view> args);

// Base of every failure the framework raises. An exception may carry an inner exception
// (the failure that caused it); the chain is what Application.ShowException reports.
// The code address from which the caller of this function was entered; used to record where an
// exception was raised.
const void* CallerAddress();

class Exception : public std::exception {
public:
  explicit Exception(std::string message)
      : message_(std::move(message)), address_(CallerAddress()) {}
  Exception(std::string message, std::shared_ptr<const Exception> inner)
      : message_(std::move(message)), inner_(std::move(inner)), address_(CallerAddress()) {}
  ~Exception() override = default;

  virtual const char* ClassName() const { return "Exception"; }
  const std::string& Message() const { return message_; }
  void SetMessage(std::string m) { message_ = std::move(m); }
  const char* what() const noexcept override { return message_.c_str(); }

  const Exception* InnerException() const { return inner_.get(); }
  std::shared_ptr<const Exception> InnerShared() const { return inner_; }
  void SetInner(std::shared_ptr<const Exception> inner) { inner_ = std::move(inner); }
  // Where the exception was raised (an address in the program's code).
  const void* Address() const { return address_; }
  // The innermost exception of the chain (this one when there is no inner exception).
  const Exception& BaseException() const;
  // The message followed by the messages of the inner exceptions, one per line (CR LF).
  std::string FullText() const;

  // A heap copy of the dynamic type, for keeping a failure as another's inner exception.
  virtual std::shared_ptr<const Exception> Clone() const {
    return std::make_shared<Exception>(*this);
  }
  [[noreturn]] virtual void Rethrow() const { throw *this; }

private:
  std::string message_;
  std::shared_ptr<const Exception> inner_;
  const void* address_ = nullptr;
};

#define TVX_EXCEPTION_CLASS(Name, Base)                                                            \
  class Name : public Base {                                                                       \
  public:                                                                                          \
    using Base::Base;                                                                              \
    const char* ClassName() const override { return #Name; }                                       \
    std::shared_ptr<const Exception> Clone() const override {                                      \
      return std::make_shared<Name>(*this);                                                        \
    }                                                                                              \
    [[noreturn]] void Rethrow() const override { throw *this; }                                    \
  };

TVX_EXCEPTION_CLASS(EAbort, Exception)
TVX_EXCEPTION_CLASS(EStreamError, Exception)
TVX_EXCEPTION_CLASS(EFilerError, EStreamError)
TVX_EXCEPTION_CLASS(EReadError, EFilerError)
TVX_EXCEPTION_CLASS(EWriteError, EFilerError)
TVX_EXCEPTION_CLASS(EClassNotFound, EFilerError)
TVX_EXCEPTION_CLASS(EComponentError, Exception)
TVX_EXCEPTION_CLASS(EResNotFound, Exception)
TVX_EXCEPTION_CLASS(EConvertError, Exception)
TVX_EXCEPTION_CLASS(EOutOfResources, Exception)

// Raises EAbort, the silent exception.
[[noreturn]] void Abort();

// One line for a report of a failure that no box shows: "ClassName: message" for the
// framework's exceptions, "Exception: text" for a standard one, "Exception: Unknown exception"
// for any other thrown value (and for none). Empty only when no memory is left for the text.
std::string FailureText(std::exception_ptr failure) noexcept;

} // namespace tvx
