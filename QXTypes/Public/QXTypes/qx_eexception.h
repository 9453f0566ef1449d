// QX_EException, the root of every exception of the class libraries, its stack entries, the
// raise idiom and the family of exception classes of the base types and the system layer.
//
// Raise idiom: build the exception as a local object, stamp it with SetRaisedAt (line, file)
// and throw it through QX_IThrowable::Throw, which throws a copy typed as the most-derived
// class. Handlers catch by reference. With an empty message, SetRaisedAt fills in the class
// name and the text of a pending C run-time error (errno, which it then resets).
//
//     QX_RAISE(QX_ECouldNotOpenFile());                      // records __FILE__ and __LINE__
//     QX_RAISE_AT(QX_EIllegalUTF8Character(), kSourceFile);  // records the given file path
#pragma once

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_tstring.h>

#include <exception>
#include <string>

class QX_TStackEntry : public QX_TObject, public virtual QX_IPackable, public virtual QX_IPrintable {
  QX_DECLARE_CLASS(QX_TStackEntry)

 public:
  QX_TStackEntry() = default;
  QX_TStackEntry(const QX_TStackEntry&) = default;
  QX_TStackEntry(const char* name, const char* file, QX_TUInt32 line);
  QX_TStackEntry(const QX_TString& name, const QX_TString& file, QX_TUInt32 line);

  virtual QX_TStackEntry& Assign(const QX_TStackEntry& other);
  virtual const QX_TString& GetFile() const { return m_file; }
  virtual QX_TUInt32 GetLine() const { return m_line; }
  virtual bool operator==(const QX_TStackEntry& other) const;
  virtual bool operator!=(const QX_TStackEntry& other) const { return !(*this == other); }

  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new QX_TStackEntry(*this); }
  bool IsEqual(const QX_IPackable& other) const override;
  std::ostream& Print(std::ostream& out) const override;

 private:
  QX_TString m_name;
  QX_TString m_file;
  QX_TUInt32 m_line = 0;
};

class QX_EException : public QX_TObject,
                      public virtual QX_IThrowable,
                      public virtual QX_IPackable,
                      public virtual QX_IPrintable,
                      public std::exception {
  QX_DECLARE_CLASS(QX_EException)

 public:
  QX_EException();
  QX_EException(const QX_EException& other);
  explicit QX_EException(const QX_TString& message);
  QX_EException(const QX_TString& message, const QX_TAny& data);
  QX_EException& operator=(const QX_EException& other);
  ~QX_EException() override;

  virtual QX_TUInt32 GetRaisedAtLine() const;
  virtual const QX_TString& GetRaisedAtFile() const;
  virtual QX_TList& GetStackTrace() { return m_stackTrace; }
  virtual const QX_TString& GetMessage() const { return m_message; }
  virtual QX_TString& GetMessage() { return m_message; }
  virtual const QX_TAny& GetData() const { return m_data; }
  virtual QX_TAny& GetData() { return m_data; }
  const QX_TList& GetStackTrace() const { return m_stackTrace; }

  // Records the raise point as the single stack entry; completes an empty message.
  QX_EException& SetRaisedAt(QX_TUInt32 line, const char* file);

  [[noreturn]] void Throw() const override;
  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new QX_EException(*this); }
  bool IsEqual(const QX_IPackable& other) const override;
  // The packing every direct subclass shares: these fields inside a section named
  // "QX_EException".
  QX_IPacking& PackSubclass(QX_IPacking& stream) const;
  QX_IUnpacking& UnpackSubclass(QX_IUnpacking& stream);
  std::ostream& Print(std::ostream& out) const override;

  // std::exception: the class name and message, for handlers outside the class libraries.
  const char* what() const noexcept override;

 private:
  QX_TList m_stackTrace;
  QX_TString m_message;
  QX_TAny m_data;
  mutable std::string m_what;
};

template <class E>
[[noreturn]] void QX_Raise(E&& exception, const char* file, QX_TUInt32 line) {
  exception.SetRaisedAt(line, file);
  exception.Throw();
  __builtin_unreachable();
}
#define QX_RAISE(exception) QX_Raise((exception), __FILE__, __LINE__)
#define QX_RAISE_AT(exception, file) QX_Raise((exception), (file), __LINE__)

// Every class of the family: a name and a parent, nothing more.
#define QX_DECLARE_EXCEPTION(C, P)                                          \
  class C : public P {                                                      \
    QX_DECLARE_CLASS(C)                                                     \
   public:                                                                  \
    C() = default;                                                          \
    C(const C&) = default;                                                  \
    explicit C(const QX_TString& message) : P(message) {}                   \
    C(const QX_TString& message, const QX_TAny& data) : P(message, data) {} \
    [[noreturn]] void Throw() const override;                               \
    QX_IPacking& Pack(QX_IPacking& stream) const override;                  \
    QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;                  \
    QX_IPackable* Clone() const override;                                   \
    /* The packing every direct subclass shares: this class's part inside   \
       a section named after this class. */                                 \
    QX_IPacking& PackSubclass(QX_IPacking& stream) const {                  \
      ClassDescriptor();                                                    \
      stream.BeginBase(StaticClassName());                                  \
      C::Pack(stream);                                                      \
      return stream.EndBase(StaticClassName());                             \
    }                                                                       \
    QX_IUnpacking& UnpackSubclass(QX_IUnpacking& stream) {                  \
      ClassDescriptor();                                                    \
      stream.BeginBase(StaticClassName());                                  \
      C::Unpack(stream);                                                    \
      return stream.EndBase(StaticClassName());                             \
    }                                                                       \
  };

// The generated operations of one exception class C with parent P, in one source file of its
// library: the class glue, throwing a copy, packing the parent's part inside a base section
// named after P, and a copy made by the allocation expression NEW ("new", or "new
// (std::nothrow)" for a family whose copy answers null when no memory is left). Every family of
// exceptions implements its classes with this one body.
#define QX_IMPLEMENT_EXCEPTION_WITH(C, P, NEW)                                          \
  QX_IMPLEMENT_CLASS(C, P, nullptr)                                                     \
  void C::Throw() const { throw C(*this); }                                             \
  QX_IPacking& C::Pack(QX_IPacking& stream) const { return P::PackSubclass(stream); }   \
  QX_IUnpacking& C::Unpack(QX_IUnpacking& stream) { return P::UnpackSubclass(stream); } \
  QX_IPackable* C::Clone() const { return NEW C(*this); }

// The base types' families: an allocation failure of a copy is reported as the allocator does.
#define QX_IMPLEMENT_EXCEPTION(C, P) QX_IMPLEMENT_EXCEPTION_WITH(C, P, new)

// The family, parents before children: X(class, parent).
#define QX_EXCEPTION_FAMILY(X)                                   \
  X(QX_EAnyException, QX_EException)                             \
  X(QX_EAnyContainsUnhashableType, QX_EAnyException)             \
  X(QX_EAnyContainsUnpackableType, QX_EAnyException)             \
  X(QX_EIllegalCastFromAny, QX_EAnyException)                    \
  X(QX_EArrayException, QX_EException)                           \
  X(QX_EOutOfBoundsOfArray, QX_EArrayException)                  \
  X(QX_EDictException, QX_EException)                            \
  X(QX_ENoMatchingDictKey, QX_EDictException)                    \
  X(QX_ENoMatchingDictValue, QX_EDictException)                  \
  X(QX_EDynamicObjectException, QX_EException)                   \
  X(QX_ECouldNotCopyDynamicObject, QX_EDynamicObjectException)   \
  X(QX_ECouldNotLoadDynamicObject, QX_EDynamicObjectException)   \
  X(QX_ECouldNotUnloadDynamicObject, QX_EDynamicObjectException) \
  X(QX_EDynamicObjectIsNotLoaded, QX_EDynamicObjectException)    \
  X(QX_EDynamicObjectSymbolNotFound, QX_EDynamicObjectException) \
  X(QX_EEventException, QX_EException)                           \
  X(QX_ECouldNotCreateEvent, QX_EEventException)                 \
  X(QX_ECouldNotLockEvent, QX_EEventException)                   \
  X(QX_ECouldNotUnlockEvent, QX_EEventException)                 \
  X(QX_ECouldNotSignalEvent, QX_EEventException)                 \
  X(QX_ECouldNotWaitOnEvent, QX_EEventException)                 \
  X(QX_EFileException, QX_EException)                            \
  X(QX_ECouldNotOpenFile, QX_EFileException)                     \
  X(QX_ECouldNotRemoveFile, QX_EFileException)                   \
  X(QX_ECouldNotRenameFile, QX_EFileException)                   \
  X(QX_EFileInfoException, QX_EException)                        \
  X(QX_ECouldNotCheckFileExistence, QX_EFileInfoException)       \
  X(QX_ECouldNotCreateDirectory, QX_EFileInfoException)          \
  X(QX_ECouldNotGetFileInfo, QX_EFileInfoException)              \
  X(QX_ENotADirectory, QX_EFileInfoException)                    \
  X(QX_EHRException, QX_EException)                              \
  X(QX_EHRSyntaxError, QX_EHRException)                          \
  X(QX_EIllegalCast, QX_EException)                              \
  X(QX_EIteratorException, QX_EException)                        \
  X(QX_EIteratorNotInitialized, QX_EIteratorException)           \
  X(QX_EIteratorOutOfBounds, QX_EIteratorException)              \
  X(QX_EListException, QX_EException)                            \
  X(QX_EElementNotInList, QX_EListException)                     \
  X(QX_EOutOfBoundsOfList, QX_EListException)                    \
  X(QX_EMutexException, QX_EException)                           \
  X(QX_ECouldNotCreateMutex, QX_EMutexException)                 \
  X(QX_ECouldNotLockMutex, QX_EMutexException)                   \
  X(QX_ECouldNotUnlockMutex, QX_EMutexException)                 \
  X(QX_EOutOfMemory, QX_EException)                              \
  X(QX_EPackageException, QX_EException)                         \
  X(QX_EEndOfPackageReached, QX_EPackageException)               \
  X(QX_EWrongTypeInPackage, QX_EPackageException)                \
  X(QX_EPackingException, QX_EException)                         \
  X(QX_EWrongPackedType, QX_EPackingException)                   \
  X(QX_EWrongPacketSize, QX_EPackingException)                   \
  X(QX_EProcessException, QX_EException)                         \
  X(QX_ECouldNotCreateProcess, QX_EProcessException)             \
  X(QX_ECouldNotFindProcess, QX_EProcessException)               \
  X(QX_ECouldNotKillProcess, QX_EProcessException)               \
  X(QX_EProcessAlreadyBound, QX_EProcessException)               \
  X(QX_EProcessNotBound, QX_EProcessException)                   \
  X(QX_EQueueException, QX_EException)                           \
  X(QX_EElementNotInQueue, QX_EQueueException)                   \
  X(QX_EOutOfBoundsOfQueue, QX_EQueueException)                  \
  X(QX_ERWLockException, QX_EException)                          \
  X(QX_ESemaphoreException, QX_EException)                       \
  X(QX_ECouldNotCreateSemaphore, QX_ESemaphoreException)         \
  X(QX_ECouldNotLockSemaphore, QX_ESemaphoreException)           \
  X(QX_ECouldNotUnlockSemaphore, QX_ESemaphoreException)         \
  X(QX_ESocketException, QX_EException)                          \
  X(QX_ECouldNotCreateSocket, QX_ESocketException)               \
  X(QX_ECouldNotBindSocket, QX_ESocketException)                 \
  X(QX_ECouldNotListenOnSocket, QX_ESocketException)             \
  X(QX_ENoConnectionForAccept, QX_ESocketException)              \
  X(QX_ECouldNotReadFromSocket, QX_ESocketException)             \
  X(QX_ESocketTimeOutException, QX_ECouldNotReadFromSocket)      \
  X(QX_ECouldNotWriteToSocket, QX_ESocketException)              \
  X(QX_EStreamException, QX_EException)                          \
  X(QX_EStreamIsNotBound, QX_EStreamException)                   \
  X(QX_EStreamIsNotReadable, QX_EStreamException)                \
  X(QX_EStreamIsNotWritable, QX_EStreamException)                \
  X(QX_EStreamIsNotSeekable, QX_EStreamException)                \
  X(QX_EStreamIsNotMarkable, QX_EStreamException)                \
  X(QX_EIllegalStreamMark, QX_EStreamException)                  \
  X(QX_EStreamEndReached, QX_EStreamException)                   \
  X(QX_EStreamIOError, QX_EStreamException)                      \
  X(QX_EStringException, QX_EException)                          \
  X(QX_EIllegalUTF8Character, QX_EStringException)               \
  X(QX_EIllegalUnicodeMapping, QX_EStringException)              \
  X(QX_EStringFormatException, QX_EStringException)              \
  X(QX_EThreadException, QX_EException)                          \
  X(QX_ECouldNotCreateThread, QX_EThreadException)               \
  X(QX_ECouldNotStartThread, QX_EThreadException)                \
  X(QX_EThreadAlreadyStarted, QX_EThreadException)               \
  X(QX_EThreadIllegalUserOrPassword, QX_EThreadException)        \
  X(QX_EThreadLogonTypeNotGranted, QX_EThreadException)          \
  X(QX_EThreadPasswordMustChange, QX_EThreadException)           \
  X(QX_EThreadAccountDisabled, QX_EThreadException)              \
  X(QX_EThreadAccountExpired, QX_EThreadException)               \
  X(QX_EThreadAccountLockedOut, QX_EThreadException)             \
  X(QX_EThreadNotPrivileged, QX_EThreadException)                \
  X(QX_ETimeException, QX_EException)                            \
  X(QX_ECouldNotGetTime, QX_ETimeException)                      \
  X(QX_EIllegalTime, QX_ETimeException)                          \
  X(QX_ETreeException, QX_EException)                            \
  X(QX_ENoMatchingTreeKey, QX_ETreeException)                    \
  X(QX_ENoMatchingTreeValue, QX_ETreeException)                  \
  X(QX_EEntryIsNotASubtree, QX_ETreeException)                   \
  X(QX_EURLException, QX_EException)                             \
  X(QX_EIllegalURLName, QX_EURLException)                        \
  X(QX_EIllegalURLEncoding, QX_EURLException)                    \
  X(QX_EIllegalURLParams, QX_EURLException)                      \
  X(QX_EIllegalURLFileName, QX_EURLException)                    \
  X(QX_EIllegalURLExtension, QX_EURLException)                   \
  X(QX_EURLTopReached, QX_EURLException)                         \
  X(QX_EURLIsNoRelative, QX_EURLException)                       \
  X(QX_EURLParameterNotSet, QX_EURLException)                    \
  X(QX_ENotALocalURL, QX_EURLException)                          \
  X(QX_ERemovableMediumChanged, QX_EURLException)                \
  X(QX_EUserInfoException, QX_EException)                        \
  X(QX_ENoSuchDomain, QX_EUserInfoException)                     \
  X(QX_ENoSuchUser, QX_EUserInfoException)                       \
  X(QX_ENotLoggedOn, QX_EUserInfoException)                      \
  X(QX_EVolumeInfoException, QX_EException)                      \
  X(QX_ENoSuchDevice, QX_EVolumeInfoException)

QX_EXCEPTION_FAMILY(QX_DECLARE_EXCEPTION)

// Registers every class of the family (called by the module initialiser).
void QX_RegisterExceptionFamily();
// The descriptor function of the family's class of that name (QX_EException and the stack
// entry included); null for any other name. Nothing is registered by the lookup.
QX_TClassInfo* (*QX_ExceptionDescriber(const char* name))();
