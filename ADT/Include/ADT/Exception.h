// Exceptions of the geometry library. Every failure of the library (exhausted memory, a broken
// precondition, a cancelled operation) is thrown by value as one of these classes.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <ostream>

namespace ADT {

// Failure kinds carried in TException::Code().
enum : std::int32_t {
  kOutOfMemory = 0,
  kAccessViolation = 1,
  kCancelled = 4,
  kGenericFailure = 5,
};

class TException : public std::exception {
 public:
  static constexpr std::size_t kTextCapacity = 1024;  // both texts, terminator included

  explicit TException(const char* message = nullptr, std::int32_t code = kGenericFailure,
                      const char* sourceFile = nullptr, std::int32_t line = -1);
  TException(const TException& other) = default;
  TException& operator=(const TException& other) = default;
  ~TException() override = default;

  // The standard text query answers the message, so a handler that catches std::exception
  // reports what went wrong and not the bare class text.
  const char* what() const noexcept override { return fMessage; }

  // Writes the exception's header (if any), the message and the location.
  virtual std::ostream& Print(std::ostream& os) const;

  std::int32_t Line() const { return fLine; }
  std::int32_t Code() const { return fCode; }
  const char* Message() const { return fMessage; }
  const char* SourceFile() const { return fSourceFile; }

 protected:
  // Message, then " in <file>[, line <n>]." and a line break when a source file is known.
  std::ostream& PrintBody(std::ostream& os) const;

 private:
  std::int32_t fLine;
  std::int32_t fCode;
  char fMessage[kTextCapacity];
  char fSourceFile[kTextCapacity];
};

class TMemoryException : public TException {
 public:
  explicit TMemoryException(const char* message = nullptr, std::int32_t code = kOutOfMemory,
                            const char* sourceFile = nullptr, std::int32_t line = -1)
      : TException(message, code, sourceFile, line) {}
  std::ostream& Print(std::ostream& os) const override;
};

class TAccessException : public TException {
 public:
  explicit TAccessException(const char* message = nullptr, std::int32_t code = kAccessViolation,
                            const char* sourceFile = nullptr, std::int32_t line = -1)
      : TException(message, code, sourceFile, line) {}
  std::ostream& Print(std::ostream& os) const override;
};

class TIOException : public TException {
 public:
  TIOException(const char* message = nullptr, std::int32_t code = kGenericFailure, const char* sourceFile = nullptr,
               std::int32_t line = -1, std::int32_t ioError = 0)
      : TException(message, code, sourceFile, line), fIOError(ioError) {}
  TIOException(const TIOException&) = default;
  TIOException& operator=(const TIOException&) = default;
  std::int32_t IOError() const { return fIOError; }
  std::ostream& Print(std::ostream& os) const override;

 private:
  std::int32_t fIOError;
};

class TCancelException : public TException {
 public:
  explicit TCancelException(const char* message = nullptr, std::int32_t code = kCancelled,
                            const char* sourceFile = nullptr, std::int32_t line = -1)
      : TException(message, code, sourceFile, line) {}
};

class TGenericException : public TException {
 public:
  explicit TGenericException(const char* message = nullptr, std::int32_t code = kGenericFailure,
                             const char* sourceFile = nullptr, std::int32_t line = -1)
      : TException(message, code, sourceFile, line) {}
};

inline std::ostream& operator<<(std::ostream& os, const TException& e) { return e.Print(os); }

// Raise helpers used by the containers: "out of memory" (code 0) and "access violation" (code 1)
// with the raising source file and line.
[[noreturn]] void ThrowOutOfMemory(const char* sourceFile, std::int32_t line);
[[noreturn]] void ThrowAccessViolation(const char* sourceFile, std::int32_t line);

// Runs f and gives back its result; a heap request refused inside it (std::bad_alloc from a
// standard container or new) leaves as TMemoryException "out of memory" with the given source,
// so a caller of the library meets every memory failure in the one form.
template <class F>
decltype(auto) OutOfMemoryAsException(const char* sourceFile, std::int32_t line, F&& f) {
  try {
    return static_cast<F&&>(f)();
  } catch (const std::bad_alloc&) {
    ThrowOutOfMemory(sourceFile, line);
  }
}

}  // namespace ADT
