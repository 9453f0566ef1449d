// QX_TStackEntry, QX_EException and the generated members of the exception family.
#include <QXTypes/qx_eexception.h>
#include <platform/os/os.h>

#include <cerrno>
#include <cstring>
#include <ostream>

namespace {
// Names this source as the place of failure when the casts of a stack entry below go wrong.
const char kSource[] = "QXTypes/Private/Source/qx_eexception";
}

// ---- QX_TStackEntry --------------------------------------------------------------------------

QX_IMPLEMENT_CLASS(QX_TStackEntry, QX_TObject, nullptr, QX_IPackable, QX_IPrintable)

QX_TStackEntry::QX_TStackEntry(const char* name, const char* file, QX_TUInt32 line)
    : m_name(name ? name : ""), m_file(file ? file : ""), m_line(line) {}

QX_TStackEntry::QX_TStackEntry(const QX_TString& name, const QX_TString& file, QX_TUInt32 line)
    : m_name(name), m_file(file), m_line(line) {}

QX_TStackEntry& QX_TStackEntry::Assign(const QX_TStackEntry& other) {
  m_name = other.m_name;
  m_file = other.m_file;
  m_line = other.m_line;
  return *this;
}

// The line number counts as well, so two places in the same function and file are different
// entries.
bool QX_TStackEntry::operator==(const QX_TStackEntry& other) const {
  return m_name == other.m_name && m_file == other.m_file && m_line == other.m_line;
}

// Name, file and line are written without tags. Unpack depends on this order, and the two must be
// changed together.
QX_IPacking& QX_TStackEntry::Pack(QX_IPacking& stream) const {
  stream.PackObject(m_name);
  stream.PackObject(m_file);
  return stream.PackUInt32(m_line);
}

QX_IUnpacking& QX_TStackEntry::Unpack(QX_IUnpacking& stream) {
  stream.UnpackObject(m_name);
  stream.UnpackObject(m_file);
  return stream.UnpackUInt32(m_line);
}

// An object of another class fails the cast and is unequal.
bool QX_TStackEntry::IsEqual(const QX_IPackable& other) const {
  const QX_TStackEntry* o = QX_DynamicCast<QX_TStackEntry>(&other);
  return o && *this == *o;
}

std::ostream& QX_TStackEntry::Print(std::ostream& out) const {
  if (m_name.IsEmpty())
    out << "<unnamed>";
  else
    out << m_name.GetUTF8();
  if (!m_file.IsEmpty()) out << " in " << m_file.GetUTF8();
  if (m_line != 0) out << " at line " << m_line;
  return out;
}

// ---- QX_EException ---------------------------------------------------------------------------

QX_IMPLEMENT_CLASS(QX_EException, QX_TObject, nullptr, QX_IThrowable, QX_IPackable, QX_IPrintable)

QX_EException::QX_EException() { m_stackTrace.Append(QX_TAny(QX_TStackEntry())); }

// The text buffer behind what() is not copied here or in the assignment, because what() rebuilds
// it on each call.
QX_EException::QX_EException(const QX_EException& other)
    : QX_IInterface(other),
      QX_IThrowable(other),
      QX_IPackable(other),
      QX_IPrintable(other),
      QX_TObject(other),
      std::exception(other) {
  m_stackTrace = other.m_stackTrace;
  m_message = other.m_message;
  m_data = other.m_data;
}

// Delegating to the default constructor puts one blank entry into the stack trace, which stands
// for the raising place until SetRaisedAt replaces it.
QX_EException::QX_EException(const QX_TString& message) : QX_EException() { m_message = message; }

QX_EException::QX_EException(const QX_TString& message, const QX_TAny& data) : QX_EException() {
  m_message = message;
  m_data = data;
}

QX_EException& QX_EException::operator=(const QX_EException& other) {
  if (this != &other) {
    m_stackTrace = other.m_stackTrace;
    m_message = other.m_message;
    m_data = other.m_data;
  }
  return *this;
}

QX_EException::~QX_EException() = default;

QX_TUInt32 QX_EException::GetRaisedAtLine() const {
  // Entry 0 is the place where the exception was raised. The list can be empty, for instance after
  // unpacking an empty one, and the line is then 0.
  if (m_stackTrace.IsEmpty()) return 0;
  const QX_TAny& first = m_stackTrace.GetAt(0);
  return static_cast<const QX_TStackEntry*>(first.CastToConst("QX_TStackEntry", kSource, __LINE__))->GetLine();
}

const QX_TString& QX_EException::GetRaisedAtFile() const {
  if (m_stackTrace.IsEmpty()) {
    // The function returns a reference, so the empty answer needs an object that outlives the
    // call.
    static const QX_TString empty;
    return empty;
  }
  const QX_TAny& first = m_stackTrace.GetAt(0);
  // The reference leads into the stored entry and ends with it. SetRaisedAt clears the list, so a
  // caller who needs the name for longer has to copy it.
  return static_cast<const QX_TStackEntry*>(first.CastToConst("QX_TStackEntry", kSource, __LINE__))->GetFile();
}

// Records the raising place and, if the exception has no message yet, makes one from the class
// name. With a pending system error the result reads like "QX_EException: No such file or
// directory". A message given by the thrower is kept, and the pending error code is then neither
// read nor reset.
QX_EException& QX_EException::SetRaisedAt(QX_TUInt32 line, const char* file) {
  if (m_message.IsEmpty()) {
    m_message = GetClassName();
    // The calling thread's pending system error (on this platform the C run-time's error
    // number is that code): its text is appended and the code is reset.
    const int code = qxos::LastError();
    if (code != 0) {
      const std::string text = qxos::ErrorText(code);
      if (!text.empty()) {
        try {
          // The conversion comes before the first append, so a text that cannot be decoded leaves
          // the class name without a trailing colon.
          const QX_TString decoded(text.c_str());  // a text in another encoding is left out
          m_message += ": ";
          m_message += decoded;
        } catch (const QX_EIllegalUTF8Character&) {
        }
      }
      // The code is reset even if its text was empty or undecodable, so that a later exception
      // does not report the same error again.
      qxos::SetLastError(0);
    }
  }
  // Clearing drops the blank entry from construction, which makes the new place entry 0, where the
  // two getters look for it.
  m_stackTrace.Clear();
  m_stackTrace.Append(QX_TAny(QX_TStackEntry(nullptr, file, line)));
  return *this;
}

// The copy that is thrown has exactly this type. A derived class needs a Throw of its own if
// handlers are to catch it as that class.
void QX_EException::Throw() const { throw QX_EException(*this); }

// Unpack reads the three parts in the same order.
QX_IPacking& QX_EException::Pack(QX_IPacking& stream) const {
  stream.PackObject(m_stackTrace);
  stream.PackObject(m_message);
  return stream.PackObject(m_data);
}

QX_IUnpacking& QX_EException::Unpack(QX_IUnpacking& stream) {
  stream.UnpackObject(m_stackTrace);
  stream.UnpackObject(m_message);
  return stream.UnpackObject(m_data);
}

QX_IPacking& QX_EException::PackSubclass(QX_IPacking& stream) const {
  ClassDescriptor();
  stream.BeginBase(StaticClassName());
  // The qualified call picks the Pack of this class. An unqualified one would go to the override
  // of the derived object, which is in the middle of packing its parent's part.
  QX_EException::Pack(stream);
  return stream.EndBase(StaticClassName());
}

QX_IUnpacking& QX_EException::UnpackSubclass(QX_IUnpacking& stream) {
  ClassDescriptor();
  // The section name has to match the one PackSubclass wrote, so both take it from StaticClassName
  // and not from the class of the object.
  stream.BeginBase(StaticClassName());
  QX_EException::Unpack(stream);
  return stream.EndBase(StaticClassName());
}

// Stack trace and message decide. The attached data takes no part in the comparison.
bool QX_EException::IsEqual(const QX_IPackable& other) const {
  const QX_EException* o = QX_DynamicCast<QX_EException>(&other);
  return o && m_stackTrace == o->m_stackTrace && m_message == o->m_message;
}

// The indentation is kept outside the exception and is shared with the objects printed in between,
// so each increase is paired with a decrease before the next section begins.
std::ostream& QX_EException::Print(std::ostream& out) const {
  out << "Exception of class " << GetClassName() << '\n';
  out << QX_IPrintable::GetIndentationString() << "raised at line " << GetRaisedAtLine() << " of file \"";
  GetRaisedAtFile().Print(out);
  out << "\"\n";
  out << QX_IPrintable::GetIndentationString() << "Additional message:" << std::endl;
  QX_IPrintable::IncreaseIndentation();
  out << QX_IPrintable::GetIndentationString();
  m_message.Print(out);
  out << std::endl;
  QX_IPrintable::DecreaseIndentation();
  // An illegal value stands for no data, and the section is then left out.
  if (m_data.Differs(QX_TAny::GetIllegal())) {
    out << QX_IPrintable::GetIndentationString() << "Additional data:" << std::endl;
    QX_IPrintable::IncreaseIndentation();
    out << QX_IPrintable::GetIndentationString();
    m_data.Print(out);
    out << std::endl;
    QX_IPrintable::DecreaseIndentation();
  }
  if (!m_stackTrace.IsEmpty()) {
    out << QX_IPrintable::GetIndentationString() << "Stack trace:" << std::endl;
    QX_IPrintable::IncreaseIndentation();
    // The printed numbers start at 1, so [1] is entry 0, the raising place.
    QX_TUInt32 n = 1;
    for (const QX_TListNode* node = m_stackTrace.GetFirstNode(); node; node = node->next, ++n) {
      out << QX_IPrintable::GetIndentationString() << '[' << n << "] ";
      node->value.Print(out);
      out << std::endl;
    }
    QX_IPrintable::DecreaseIndentation();
  }
  return out;
}

// The text is kept in the exception so that the returned pointer stays valid after the call. A
// later call of what() on the same object rebuilds it and can invalidate the earlier pointer.
const char* QX_EException::what() const noexcept {
  try {
    m_what = GetClassName();
    if (!m_message.IsEmpty()) {
      m_what += ": ";
      m_what += m_message.ToUTF8();
    }
    return m_what.c_str();
  } catch (...) {
    // Building the text can throw, and an exception leaving a noexcept function would end the
    // program. A literal needs no memory to be allocated.
    return "QX_EException";
  }
}

// ---- The family ------------------------------------------------------------------------------

// A derived exception packs its parent's part inside a base section named after the parent.
QX_EXCEPTION_FAMILY(QX_IMPLEMENT_EXCEPTION)

QX_TClassInfo* (*QX_ExceptionDescriber(const char* name))() {
  struct Entry {
    const char* name;
    QX_TClassInfo* (*describe)();
  };
  // The family macro expands to one row per class, with the class name turned into a string, so a
  // class added to the family list gets its row here too. The two classes outside the list are
  // entered by hand.
  static const Entry kEntries[] = {{"QX_EException", &QX_EException::ClassDescriptor},
                                   {"QX_TStackEntry", &QX_TStackEntry::ClassDescriptor},
#define QX_DESCRIBE_EXCEPTION(C, P) {#C, &C::ClassDescriptor},
                                   QX_EXCEPTION_FAMILY(QX_DESCRIBE_EXCEPTION)
#undef QX_DESCRIBE_EXCEPTION
  };
  // The name must match exactly, including upper and lower case, and must not be null. An unknown
  // name gives a null function pointer.
  for (const Entry& e : kEntries)
    if (std::strcmp(e.name, name) == 0) return e.describe;
  return nullptr;
}

void QX_RegisterExceptionFamily() {
  QX_EException::ClassDescriptor();
  QX_TStackEntry::ClassDescriptor();
// The expansion sets one call after another without separators, so the semicolon belongs to the
// macro.
#define QX_REGISTER_EXCEPTION(C, P) C::ClassDescriptor();
  QX_EXCEPTION_FAMILY(QX_REGISTER_EXCEPTION)
#undef QX_REGISTER_EXCEPTION
}
