// Exceptions of the geometry library.
#include "ADT/Exception.h"

#include <cstring>

namespace ADT {

namespace {
// Copies text into a fixed buffer, cut to capacity - 1 characters; null gives an empty text.
void CopyText(char* target, std::size_t capacity, const char* text) {
  if (text == nullptr) {
    target[0] = '\0';
    return;
  }
  // The length scan stops at capacity - 1, which leaves room for the terminator: with a capacity
  // of 8, "exception" is kept as "excepti". The capacity must be at least 1, or the unsigned
  // subtraction wraps.
  std::size_t n = ::strnlen(text, capacity - 1);
  std::memcpy(target, text, n);
  target[n] = '\0';
}
}  // namespace

TException::TException(const char* message, std::int32_t code, const char* sourceFile,
                       std::int32_t line)
    : fLine(line), fCode(code) {
  // Both texts are copied into the object, so the caller's strings need not outlive the throw.
  CopyText(fMessage, kTextCapacity, message);
  CopyText(fSourceFile, kTextCapacity, sourceFile);
}

// Shared tail of the Print overrides, which write their own heading first. The location, the
// period and the line end appear only when a source name was given.
std::ostream& TException::PrintBody(std::ostream& os) const {
  os << fMessage;
  if (fSourceFile[0] != '\0') {
    os << " in " << fSourceFile;
    // A negative line number means the line is unknown, so only the source name is printed.
    if (fLine >= 0) os << ", line " << fLine;
    os << ".\n";
  }
  return os;
}

std::ostream& TException::Print(std::ostream& os) const { return PrintBody(os); }

std::ostream& TMemoryException::Print(std::ostream& os) const {
  os << "ADT memory exception: \n";
  return PrintBody(os);
}

std::ostream& TAccessException::Print(std::ostream& os) const {
  os << "ADT access exception: \n";
  return PrintBody(os);
}

std::ostream& TIOException::Print(std::ostream& os) const {
  os << "ADT IO exception: " << fIOError << "\n";
  return PrintBody(os);
}

void ThrowOutOfMemory(const char* sourceFile, std::int32_t line) {
  throw TMemoryException("out of memory", kOutOfMemory, sourceFile, line);
}

void ThrowAccessViolation(const char* sourceFile, std::int32_t line) {
  throw TAccessException("access violation", kAccessViolation, sourceFile, line);
}

}  // namespace ADT
