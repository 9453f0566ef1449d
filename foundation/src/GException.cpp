#include "foundation/GException.h"

#include "foundation/GLanguage.h"
#include "foundation/GPathName.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {
class GExceptionContext : public GFastAllocatable, public GNonCopyable {
public:
    virtual ~GExceptionContext() = default;
    virtual void Describe(GLocalizedString& out) const = 0;
};

class GExceptionContextPathName : public GExceptionContext {
public:
    explicit GExceptionContextPathName(const GPathName* p) : path_(p) {}
    void Describe(GLocalizedString& out) const override { out = GLocalizedString(path_->GetNativePath()); }

private:
    const GPathName* path_;
};

class GExceptionContextString : public GExceptionContext {
public:
    // A copy: a context text must not dangle when the caller passed a temporary.
    explicit GExceptionContextString(const GString* s) : text_(*s) {}
    void Describe(GLocalizedString& out) const override { out = GLocalizedString(text_); }

private:
    GString text_;
};

class GExceptionContextStringID : public GExceptionContext {
public:
    explicit GExceptionContextStringID(int32_t id) : id_(id) {}
    void Describe(GLocalizedString& out) const override { out = GLocalizedString(id_); }

private:
    int32_t id_;
};

class GExceptionContextStringID2PathNames : public GExceptionContext {
public:
    GExceptionContextStringID2PathNames(int32_t id, const GPathName* a, const GPathName* b) : id_(id), a_(a), b_(b) {}
    void Describe(GLocalizedString& out) const override
    {
        out = GLocalizedString(id_);
        out.AddString(a_->GetNativePath());
        out.AddString(b_->GetNativePath());
    }

private:
    int32_t id_;
    const GPathName* a_;
    const GPathName* b_;
};

GDynamicArray<GExceptionContext*>& Stack()
{
    static auto* s = new GDynamicArray<GExceptionContext*>();
    return *s;
}

struct PrivateException {};
void PrivateNewHandler() { throw PrivateException(); }
}  // namespace

void GGetCurrentExceptionContext(GLocalizedString& out)
{
    out = GLocalizedString();
    auto& s = Stack();
    if (s.GetCount() > 0)
        s[s.GetCount() - 1]->Describe(out);
}

int32_t GGetExceptionContextDepth() { return Stack().GetCount(); }

GExceptionContextScope::GExceptionContextScope(const GPathName& path)
{
    Stack().Append(new GExceptionContextPathName(&path));
}
GExceptionContextScope::GExceptionContextScope(const GString& text)
{
    Stack().Append(new GExceptionContextString(&text));
}
GExceptionContextScope::GExceptionContextScope(int32_t id) { Stack().Append(new GExceptionContextStringID(id)); }
GExceptionContextScope::GExceptionContextScope(int32_t id, const GPathName& a, const GPathName& b)
{
    Stack().Append(new GExceptionContextStringID2PathNames(id, &a, &b));
}
GExceptionContextScope::~GExceptionContextScope()
{
    auto& s = Stack();
    if (s.GetCount() == 0)
        return;
    delete s[s.GetCount() - 1];
    s.RemoveAt(s.GetCount() - 1);
}

GException::GException() : code_(kGErrGeneral) { GGetCurrentExceptionContext(context_); }

GException::GException(int32_t code) : code_(code)
{
    if (code == kGErrOutOfMemory)
        return;
    std::new_handler previous = std::set_new_handler(&PrivateNewHandler);
    try {
        GGetCurrentExceptionContext(context_);
    } catch (const PrivateException&) {
        context_ = GLocalizedString();
    }
    std::set_new_handler(previous);
}

GException::GException(const GException& o) : code_(o.code_) { GGetCurrentExceptionContext(context_); }

GException& GException::operator=(const GException& o)
{
    code_ = o.code_;
    context_ = o.context_;
    return *this;
}

void GException::GetMessage(GLocalizedString& out) const { out = GLocalizedString(code_); }

void GException::GetFullMessage(GLocalizedString& out) const
{
    if (context_.IsEmpty()) {
        GetMessage(out);
        return;
    }
    out = context_;
    out.Append(GLocalizedString(GString(": ")));
    GLocalizedString m;
    GetMessage(m);
    out.Append(m);
}

GString GException::GetMessageText() const
{
    GLocalizedString m;
    GetMessage(m);
    return m.GetText();
}

GString GException::GetFullMessageText() const
{
    GLocalizedString m;
    GetFullMessage(m);
    return m.GetText();
}

GCustomException::GCustomException(const GCustomException& o)
    : GException(o), text_(o.text_ ? new GString(*o.text_) : nullptr)
{
}

GCustomException& GCustomException::operator=(const GCustomException& o)
{
    if (this != &o) {
        GException::operator=(o);
        GString* t = o.text_ ? new GString(*o.text_) : nullptr;
        delete text_;
        text_ = t;
    }
    return *this;
}

void GCustomException::GetMessage(GLocalizedString& out) const
{
    if (text_)
        out = GLocalizedString(*text_);
    else
        GException::GetMessage(out);
}

void PWin32SystemException::GetMessage(GLocalizedString& out) const
{
    // The system's text only for a code the system knows: for any other code the C library
    // makes up "Unknown error N", which is no description, so the fixed text names the code
    // and the error of the failed look-up (EINVAL, an unsigned number) instead.
    char buf[256];
    const char* text = strerrorname_np(systemError_) ? strerror_r(systemError_, buf, sizeof buf) : nullptr;
    if (text && *text) {
        out = GLocalizedString(GString::FromUTF8(text));
        return;
    }
    GLocalizedString m(GString("Get system error string for error code %1 failed with error code %2"));
    m.AddInt(systemError_);
    m.AddInt(EINVAL);
    out = m;
}

void PWin32SystemException::CheckResult(bool ok)
{
    if (!ok && errno != 0)
        throw PWin32SystemException(errno);
}
void PWin32SystemException::CheckHandle(int fd) { CheckResult(fd >= 0); }
void PWin32SystemException::ThrowIfError(int error)
{
    if (error != 0)
        throw PWin32SystemException(error);
}
void PWin32SystemException::CheckHResult(int32_t result)
{
    if (result == 0)
        return;
    if (((uint32_t(result) >> 16) & 0x1FFF) == 7)
        throw PWin32SystemException(result);
    throw GSimpleException(kGErrHResult);
}
void GSimpleException::ThrowShellErrorIf(bool failed)
{
    if (failed)
        throw GSimpleException(kGErrShell);
}
void GSimpleException::CheckShellResult(intptr_t result) { ThrowShellErrorIf(result <= 32); }

void GThrowErrno(int err)
{
    if (err != 0)
        throw PWin32SystemException(err);
}

void GThrowLastErrorIfFalse(bool ok)
{
    if (!ok)
        GThrowErrno(errno);
}

void GThrowLastErrorIfInvalidHandle(int descriptor)
{
    if (descriptor < 0)
        GThrowErrno(errno);
}

void GThrowLastErrorIfInvalidHandle(const void* handle)
{
    if (handle == nullptr || handle == reinterpret_cast<const void*>(~uintptr_t(0)))
        GThrowErrno(errno);
}

// --- built-in messages -----------------------------------------------------------

namespace {
const GStringTableEntry kBuiltinStrings[] = {
    {2450, "General Exception"},
    {-1, "Out of memory"},
    {-1, "Invalid data to decode"},
    {-1, "Unexpected end of data"},
    {-1, "Could not read data from file"},
    {-1, "Problem using the ZLib compression library"},
    {-1, "A critical failure occurred in the JPEG library"},
    {-1, "Wrong or unknown PNG filter tag during decoding of an image"},
    {-1, "A critical failure occurred in the TIFF library"},
    {-1, "Action has been canceled"},
    {-1, "Could not open file to stream to"},
    {-1, "A critical failure occurred in the Jasper library"},
    {-1, "Invalid data to encode"},
    {-1, "Incorrect key length for AES encryption or decryption"},
    {-1, "Could not write data to file"},
    {40000, "File directory full"},
    {-1, "Disk or volume full"},
    {-1, "Volume not found"},
    {-1, "I/O error"},
    {-1, "Bad file name or volume name"},
    {-1, "File not open"},
    {-1, "Logical end-of-file reached"},
    {-1, "Attempt to position mark before the start of the file"},
    {-1, "Memory full (open) or file won't fit (load)"},
    {-1, "Too many files open"},
    {-1, "File or directory not found or incomplete path name"},
    {-1, "Volume is locked through hardware"},
    {-1, "File is locked"},
    {-1, "Volume is locked through software"},
    {-1, "Directory is not empty (or: One or more files are open or File is busy )"},
    {-1, "Duplicate file name and version / Destination file already exists / File found instead of folder"},
    {-1, "File already open for writing"},
    {-1, "Invalid value passed a parameter"},
    {-1, "Invalid reference number"},
    {-1, "Volume is offline"},
    {-1, "Attempt to open locked file for writing, permissions error"},
    {-1, "No such drive"},
    {-1, "Not a Macintosh disk"},
    {-1, "Problem during rename"},
    {-1, "read/write permission doesn't allow writing"},
    {-1, "Directory not found or incomplete pathname"},
    {-1, "Attempt to move"},
    {-1, "Volume does not support Desktop manager. Not an HFS volume."},
    {-1, "non-hardware internal file system error"},
    {-1, "disk driver's hardware was disconnected"},
    {-1, "File ID not Found"},
    {-1, "File ID already exists"},
    {-1, "Specified file is a directory"},
    {-1, "Files on different volumes"},
    {-1, "Catalog has changed and catalog position may be invalid"},
    {-1, "can't exchange file with itself"},
    {-1, "File's EOF, offset, mark or size is too large"},
    {-1, "File or volume is too large for system"},
    {-1, "An FSRef parameter was invalid"},
    {-1, "A supplied fork name was invalid (i.e., was syntactically illegal for the given volume)"},
    {-1, "A non-optional buffer pointer was NULL"},
    {-1, "A file reference number does not correspond to a fork opened with the FSOpenFork, PBOpenForkSync , or "
         "PBOpenForkAsync functions"},
    {-1, "A FSCatalogInfoBitmap or FSVolumeInfoBitmap has one or more reserved or undefined bits set"},
    {-1, "A FSCatalogInfo pointer is NULL"},
    {-1, "A parameter was expected to identify a folder, but it identified some other kind of object (e.g. a file) "
         "instead."},
    {-1, "An attempt to specify a fork of a given file or directory, but that particular fork does not exist"},
    {-1, "A file or fork name was too long"},
    {-1, "A required file or fork name parameter was a NULL pointer, or the length of a filename was zero"},
    {-1, "An attempt to create a fork, but that fork already exists"},
    {-1, "The flags passed to FSOpenIterator are invalid"},
    {-1, "The value of an FSIterator parameter does not correspond to any currently open iterator"},
    {-1, "The iterator flags or container of an FSIterator are not supported by that call"},
    {-1, "An unknown error has occurred"},
    {-1, "The item to be registered is not an application"},
    {-1, "Data of the desired type is not available"},
    {-1, "No application in the Launch Services database matches the input criteria"},
    {-1, "Data is structured improperly"},
    {-1, "A launch of the application is already in progress"},
    {-1, "There is a problem communicating with the server process that maintains the Launch Services database"},
    {-1, "The filename extension to be hidden cannot be hidden"},
    {-1, "Application version not found"},
    {-1, "Package root not found"},
    {-1, "Framework root not found"},
    {-1, "Unique file or folder can't be created"},
    {-1, "User does not have the correct access to the file"},
    {-1, "Destination file already exists"},
    {-1, "Path is not relative"},
    {-1, "Path is not absolute"},
    {-1, "Invalid path"},
    {-1, "Application root not found"},
    {-1, "Bundle reference not found"},
    {-1, "A Win32 Hresult Error has occurred"},
    {-1, "A Win32 Shell Error has occurred"},
    {-1, "A Win32 System Error has occurred"},
    {-1, "A UNIX System Error has occurred"},
    {-1, "Moving %1 to %2"},
    {-1, "Copying %1 to %2"},
    {-1, "Copying permissions from %1 to %2"},
    {-1, "Creating Alias %1 to %2"},
    {-1, "Opening %1 in the application %2"},
    {40090, "URLs are not supported as path names"},
    {-1, "Internal error. Files are not locked. Please contact Lentiva Support (support@lentiva.example)."},
    {-1, "Internal error. Could not lock."},
    {-1, "Internal error. The lock file is still in use."},
    {-1, "The application could not open %1 because the file was created by another user. Please ask your "
         "Administrator to change the permissions for this file."},
    {40100, "Application %1 is not opened"},
    {-1, "Could not determine process number for %1"},
    {-1, "Could not build AppleEvent, error code: %1"},
    {-1, "Could not send AppleEvent, error code: %1"},
    {-1, "Could not launch %1, error code: %2"},
    {-1, "Application returned error code: %1"},
    {-1, "Application failed to execute the command"},
    {40150, "Target application was not listening"},
    {-1, "Not all listening applications have received the broadcast"},
    {-1, "Target application was not running"},
    {-1, "The message you tried to send was too large"},
    {-1, "Unknown IPC version"},
    {-1, "The message does not contain any data"},
    {40160, "Not enough space left for the specified write operation"},
    {-1, "Not enough data left to read an object of the specified type"},
    {-1, "The specified shared memory identifier contains invalid characters"},
    {-1, "Unknown error while reading from the shared memory"},
    {-1, "Unknown error while writing to the shared memory"},
    {-1, "Could not open the specified shared memory"},
    {-1, "Could not create the specified shared memory"},
    {-1, "Could not map the specified shared memory"},
    {-1, "The specified shared memory was already created with another file size"},
    {-1, "Could not initialize the shared memory layer"},
    {-1, "Could not resize the shared memory"},
    {-1, "Too many instances to the same shared memory object opened"},
    {40200, "The specified mutex could not be created"},
    {-1, "The specified mutex identifier contains invalid characters"},
    {-1, "Could not lock the mutex"},
    {-1, "Could not unlock the mutex"},
    {-1, "Could not create the mutex (common resources lock)"},
    {-1, "Could not create event"},
    {-1, "Could not set event"},
    {-1, "Could not release event"},
    {40250, "Could not load the specified framework bundle"},
    {-1, "Could not load the specified method"},
    {-1, "Could not load the specified variable"},
    {-1,
     "System error, contact your System Administrator: \"The system lacked the necessary resources to create another "
     "thread, or the system-imposed limit on the total number of threads in a process would be exceeded.\""},
    {-1, "System error, contact your System Administrator: \"Error creating thread: the value specified by attr is "
         "invalid.\""},
    {-1, "System error, contact your System Administrator: \"Error creating thread: permission denied\""},
    {-1, "System error, contact your System Administrator: \"Error creating thread.\""},
    {40270, "Random generator already initialised"},
};
}  // namespace

void GRegisterBuiltinStrings()
{
    GRegisterStringTable(GBuffer("enUS"), "WinAnsiEncoding", kBuiltinStrings,
                         int32_t(sizeof kBuiltinStrings / sizeof kBuiltinStrings[0]), false);
}

void GException::RegisterBuiltInMessages() { GRegisterBuiltinStrings(); }
