// Links between the units of the image I/O base that are not part of its interface.
#pragma once

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tstring.h>

// Reads a value of the process-wide configuration store by its path; false when the store has
// no such value or cannot be read (never raises).
bool IOB_ReadStoreValue(const QX_TString& path, QX_TAny& value);

class QX_THumanReadableStream;

// Typed-text reading helpers: a bare word (blanks before it skipped; it ends at a blank, a
// brace or a comma), and one expected character (blanks before it skipped when asked); a
// different character is a syntax error of the stream.
QX_TString IOB_ReadWord(QX_THumanReadableStream& stream);
// Reads an object's framed typed text into it, blanks and line ends before it skipped.
void IOB_ReadInto(QX_THumanReadableStream& stream, QX_IHumanReadable& object);
void IOB_ExpectChar(QX_THumanReadableStream& stream, char expected, bool skipBlanks = true);
// A new object read from the typed text, viewed as `className` (else QX_EIllegalCast); owned
// by the caller through that view.
void* IOB_ReadObjectOf(QX_THumanReadableStream& stream, const char* className);

#include <iobase/iob_exceptions.h>

// An IOB_ESystemError for an operating-system error code: "System error nr. %d %s on %s" with
// the code, its text and the file name (without the name: "System error nr. %d %s").
IOB_ESystemError IOB_MakeSystemError(int code, const QX_TString* fileName);

// Raises the buffer exception E (its class name as message) carrying the system error.
template <class E>
[[noreturn]] void IOB_RaiseSystemError(int code, const QX_TString* fileName, const char* file, QX_TUInt32 line) {
  const IOB_ESystemError error = IOB_MakeSystemError(code, fileName);
  IOB_Raise(E(QX_TString(E::StaticClassName()), QX_TAny(static_cast<const QX_IPackable&>(error))), file, line);
}
#define IOB_RAISE_SYSTEM(E, code, fileName) IOB_RaiseSystemError<E>((code), (fileName), __FILE__, __LINE__)

#include <memory>

class IOB_IBuffer;

// How many bytes from a buffer's Data() are addressable: its Size(), except for a file buffer
// (also behind handles) whose mapped window is shorter than the file.
QX_TUInt64 IOB_AddressableBytes(const IOB_IBuffer& buffer);

// The buffer's Size() bytes at one address: its own Data() when they are all addressable,
// otherwise a copy read from the file, kept alive by `holder`. Null for an empty buffer.
const QX_TUInt8* IOB_WholeBytes(const IOB_IBuffer& buffer, std::unique_ptr<IOB_IBuffer>& holder);
