// Exceptions of the foundation library. Thrown by value, caught by reference to
// GException. The code is also the string identifier of the message; the context
// is the innermost exception context alive when the exception was made.
#pragma once

#include "foundation/GLocalizedString.h"

#include <new>

class GPathName;

// Message codes used by the library.
enum : int32_t {
    kGErrGeneral = 2450,
    kGErrOutOfMemory = 2451,
    kGErrInvalidData = 2452,
    kGErrUnexpectedEnd = 2453,
    kGErrReadFile = 2454,
    kGErrCanceled = 2459,
    kGErrWriteFile = 2464,
    kGErrNotFound = 40010,
    kGErrDifferentVolumes = 40033,
    kGErrNotRelative = 40066,
    kGErrNotRooted = 40067,
    kGErrNotAbsolute = 40068,
    kGErrShell = 40072,
    kGErrSystem = 40073,
    kGErrMoving = 40075,
    kGErrCopying = 40076,
    kGErrURLPath = 40090,
};

class GException {
public:
    // Enters the library's built-in English messages (GRegisterBuiltinStrings).
    static void RegisterBuiltInMessages();
    GException();
    explicit GException(int32_t code);
    GException(const GException& o);
    GException& operator=(const GException& o);
    virtual ~GException() = default;

    virtual void GetMessage(GLocalizedString& out) const;
    virtual void GetFullMessage(GLocalizedString& out) const;
    virtual int32_t GetCode() const { return code_; }

    GString GetMessageText() const;
    GString GetFullMessageText() const;
    const GLocalizedString& GetContext() const { return context_; }

protected:
    int32_t code_;
    GLocalizedString context_;
};

enum : int32_t {
    kGErrDestinationExists = 40015,
    kGErrHResult = 40071,
    kGErrCopyingPermissions = 40077,
    kGErrCreatingAlias = 40078,
    kGErrCouldNotLock = 40092,
    kGErrLockInUse = 40093,
};

class GSimpleException : public GException {
public:
    GSimpleException() = default;
    explicit GSimpleException(int32_t code) : GException(code) {}
    // Raises 40072 ("A Win32 Shell Error has occurred") when failed is set.
    static void ThrowShellErrorIf(bool failed);
    // Shell results of 32 or less are failures (40072).
    static void CheckShellResult(intptr_t result);
};

class GMemoryException : public GException, public std::bad_alloc {
public:
    GMemoryException() : GException(kGErrOutOfMemory) {}
    const char* what() const noexcept override { return "bad allocation"; }
};

class GAbortException : public GException {
public:
    GAbortException() : GException(kGErrCanceled) {}
};

class GCustomException : public GException {
public:
    GCustomException(int32_t code, const GString& text) : GException(code), text_(new GString(text)) {}
    explicit GCustomException(int32_t code) : GException(code) {}
    GCustomException(const GCustomException& o);
    GCustomException& operator=(const GCustomException& o);
    ~GCustomException() override { delete text_; }
    void GetMessage(GLocalizedString& out) const override;

private:
    GString* text_ = nullptr;
};

// A failure of an operating-system call, with the system's error number.
class PWin32SystemException : public GException {
public:
    explicit PWin32SystemException(int systemError) : GException(kGErrSystem), systemError_(systemError) {}
    void GetMessage(GLocalizedString& out) const override;
    int GetSystemError() const { return systemError_; }

    // A false result raises with errno, unless errno is 0.
    static void CheckResult(bool ok);
    // A failed descriptor (-1) is a false result.
    static void CheckHandle(int fd);
    // A non-zero error code raises.
    static void ThrowIfError(int error);
    // A result code of the COM kind: a failure of the system facility (7) raises
    // this exception with the whole code, any other non-zero code 40071.
    static void CheckHResult(int32_t result);

private:
    int systemError_;
};

// Throws PWin32SystemException with errno when ok is false and errno is not 0.
void GThrowLastErrorIfFalse(bool ok);
// Throws PWin32SystemException with errno when the handle is not valid and errno is not 0:
// a descriptor below 0, or a pointer handle that is null or all bits set (the invalid value
// system calls hand back).
void GThrowLastErrorIfInvalidHandle(int descriptor);
void GThrowLastErrorIfInvalidHandle(const void* handle);
void GThrowErrno(int err);

// Exception contexts: pushed while an operation runs, popped at its end.
class GExceptionContextScope {
public:
    explicit GExceptionContextScope(const GPathName& path);
    explicit GExceptionContextScope(const GString& text);
    explicit GExceptionContextScope(int32_t id);
    GExceptionContextScope(int32_t id, const GPathName& first, const GPathName& second);
    ~GExceptionContextScope();
    GExceptionContextScope(const GExceptionContextScope&) = delete;
    GExceptionContextScope& operator=(const GExceptionContextScope&) = delete;
};

void GGetCurrentExceptionContext(GLocalizedString& out);
int32_t GGetExceptionContextDepth();
// Registers the built-in English messages ("enUS", "WinAnsiEncoding").
void GRegisterBuiltinStrings();
inline void GRegisterBuiltInStrings() { GRegisterBuiltinStrings(); }
