// Registration of the interfaces of the object model and their shared default bodies.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_iinterface.h>

#include <string>

namespace {
// Registers the interfaces with their parents and holds the default bodies they share. A packable
// hands itself to the stream and takes its packed name from its pack descriptor, while the mark
// and position methods of a stream raise. Printing code shares an indentation depth kept per
// thread, changed in steps of two.
const char kSource[] = "QXTypes/Private/Source/qx_iinterface";
}

QX_IMPLEMENT_INTERFACE(QX_IThrowable, QX_IInterface)
QX_IMPLEMENT_INTERFACE(QX_IPackable, QX_IInterface)
QX_IMPLEMENT_INTERFACE(QX_IPrintable, QX_IInterface)
QX_IMPLEMENT_INTERFACE(QX_IHumanReadable, QX_IInterface)
QX_IMPLEMENT_INTERFACE(QX_IIteratable, QX_IInterface)
QX_IMPLEMENT_INTERFACE(QX_IIterationInfo, QX_IInterface)
QX_IMPLEMENT_INTERFACE(QX_IHashable, QX_IPackable)
QX_IMPLEMENT_INTERFACE(QX_IScanable, QX_IInterface)
QX_IMPLEMENT_INTERFACE(QX_IRunnable, QX_IInterface)
QX_IMPLEMENT_INTERFACE(QX_IStream, QX_IInterface)
QX_IMPLEMENT_INTERFACE(QX_IPacking, QX_IInterface)
QX_IMPLEMENT_INTERFACE(QX_IUnpacking, QX_IInterface)

// ---- QX_IPackable defaults ---------------------------------------------------------------------

QX_IPackable& QX_IPackable::Transfer(QX_IPacking& stream) {
  stream.PackObject(*this);
  return *this;
}

// QX_TAny overrides this, because its class descriptor names the held value's type and not the
// variant.
QX_TClassInfo* QX_IPackable::GetPackDescriptor() const { return GetClassDescriptor(); }

const char* QX_IPackable::GetPackClassName() const {
  QX_TClassInfo* d = GetPackDescriptor();
  return d ? d->GetName() : "";
}

// ---- QX_IPrintable: per-thread print indentation ---------------------------------------------

namespace {
thread_local int t_printIndentation = 0;
thread_local std::string t_longIndentation;
const char kBlanks[] = "                                        ";  // 40 blanks
}  // namespace

void QX_IPrintable::IncreaseIndentation() { t_printIndentation += 2; }
// Stops at 0, so an unmatched decrease cannot make the depth negative, which GetIndentationString
// relies on.
void QX_IPrintable::DecreaseIndentation() { t_printIndentation = t_printIndentation > 2 ? t_printIndentation - 2 : 0; }
int QX_IPrintable::GetIndentation() { return t_printIndentation; }

const char* QX_IPrintable::GetIndentationString() {
  const int n = t_printIndentation;
  // Points into the tail of the constant, so no text is built: depth 4 gives kBlanks + 36, which
  // is four blanks and the terminator.
  if (n <= 40) return kBlanks + (40 - n);
  // Deeper text lives in the thread's own string, so the pointer holds only until this thread next
  // asks at a depth above 40.
  t_longIndentation.assign(static_cast<size_t>(n), ' ');
  return t_longIndentation.c_str();
}

// ---- QX_IStream defaults ---------------------------------------------------------------------

QX_IStream& QX_IStream::SetMark(QX_TUInt8) { QX_RAISE_AT(QX_EStreamIsNotMarkable(), kSource); }
QX_IStream& QX_IStream::ClearMark(QX_TUInt8) { QX_RAISE_AT(QX_EStreamIsNotMarkable(), kSource); }
QX_IStream& QX_IStream::GotoMark(QX_TUInt8) { QX_RAISE_AT(QX_EStreamIsNotMarkable(), kSource); }
QX_TUInt64 QX_IStream::Tell() { QX_RAISE_AT(QX_EStreamIsNotSeekable(), kSource); }
QX_TUInt64 QX_IStream::Seek(QX_TUInt64) { QX_RAISE_AT(QX_EStreamIsNotSeekable(), kSource); }

// ---- QX_IHumanReadable -----------------------------------------------------------------------

bool QX_IHumanReadable::IsMultiLine() const { return true; }
