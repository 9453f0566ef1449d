// The module initialiser of the base types: registers every class and interface of the module
// with the class registry and initialises their descriptors (which runs the class initialisers:
// packing codes, the thread-local slot, the socket library).
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_module.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_titerator.h>
#include <QXTypes/qx_tlist.h>

#include <QXTypes/qx_systemclasses.h>

#include <cstring>

namespace {

// The module's types in their fixed order of initialisation.
const char* const kRegistrationList[] = {
    "QX_IInterface",
    "QX_TObject",
    "QX_IThrowable",
    "QX_IPackable",
    "QX_IPacking",
    "QX_IUnpacking",
    "QX_IPrintable",
    "QX_IHashable",
    "QX_IScanable",
    "QX_IHumanReadable",
    "QX_TString",
    "QX_TAny",
    "QX_IIterationInfo",
    "QX_IIteratable",
    "QX_TList",
    "QX_TStackEntry",
    "QX_EException",
    "QX_EOutOfMemory",
    "QX_EPackingException",
    "QX_EWrongPackedType",
    "QX_EWrongPacketSize",
    "QX_IRunnable",
    "QX_EStreamException",
    "QX_EStreamIsNotBound",
    "QX_EStreamIsNotReadable",
    "QX_EStreamIsNotWritable",
    "QX_EStreamIsNotMarkable",
    "QX_EStreamIsNotSeekable",
    "QX_EStreamIOError",
    "QX_EStreamEndReached",
    "QX_EIllegalStreamMark",
    "QX_IStream",
    "QX_EIllegalCast",
    "QX_EStringException",
    "QX_EIllegalUnicodeMapping",
    "QX_EStringFormatException",
    "QX_EIllegalUTF8Character",
    "QX_EAnyException",
    "QX_EIllegalCastFromAny",
    "QX_EAnyContainsUnpackableType",
    "QX_EAnyContainsUnhashableType",
    "QX_EIteratorException",
    "QX_EIteratorNotInitialized",
    "QX_EIteratorOutOfBounds",
    "QX_EDictException",
    "QX_ENoMatchingDictKey",
    "QX_ENoMatchingDictValue",
    "QX_TDict",
    "QX_EListException",
    "QX_EOutOfBoundsOfList",
    "QX_EElementNotInList",
    "QX_EUserInfoException",
    "QX_ENoSuchUser",
    "QX_ENoSuchDomain",
    "QX_ENotLoggedOn",
    "QX_TUserInfo",
    "QX_EThreadException",
    "QX_ECouldNotCreateThread",
    "QX_ECouldNotStartThread",
    "QX_EThreadAlreadyStarted",
    "QX_EThreadAccountDisabled",
    "QX_EThreadAccountLockedOut",
    "QX_EThreadAccountExpired",
    "QX_EThreadLogonTypeNotGranted",
    "QX_EThreadPasswordMustChange",
    "QX_EThreadIllegalUserOrPassword",
    "QX_EThreadNotPrivileged",
    "QX_TThread",
    "QX_EArrayException",
    "QX_EOutOfBoundsOfArray",
    "QX_TArray",
    "QX_EProcessException",
    "QX_EProcessNotBound",
    "QX_EProcessAlreadyBound",
    "QX_ECouldNotCreateProcess",
    "QX_ECouldNotFindProcess",
    "QX_ECouldNotKillProcess",
    "QX_TProcess",
    "QX_ESemaphoreException",
    "QX_ECouldNotCreateSemaphore",
    "QX_ECouldNotLockSemaphore",
    "QX_ECouldNotUnlockSemaphore",
    "QX_TSemaphore",
    "QX_EMutexException",
    "QX_ECouldNotCreateMutex",
    "QX_ECouldNotLockMutex",
    "QX_ECouldNotUnlockMutex",
    "QX_TMutex",
    "QX_EEventException",
    "QX_ECouldNotCreateEvent",
    "QX_ECouldNotWaitOnEvent",
    "QX_ECouldNotSignalEvent",
    "QX_ECouldNotLockEvent",
    "QX_ECouldNotUnlockEvent",
    "QX_TEvent",
    "QX_TDataStream",
    "QX_TMemoryStream",
    "QX_EPackageException",
    "QX_EEndOfPackageReached",
    "QX_EWrongTypeInPackage",
    "QX_TPackage",
    "QX_ESocketException",
    "QX_ECouldNotCreateSocket",
    "QX_ENoConnectionForAccept",
    "QX_ECouldNotReadFromSocket",
    "QX_ECouldNotWriteToSocket",
    "QX_ECouldNotBindSocket",
    "QX_ECouldNotListenOnSocket",
    "QX_ESocketTimeOutException",
    "QX_TSocket",
    "QX_TSocketPair",
    "QX_TSocketSet",
    "QX_TTextStream",
    "QX_TCxxStream",
    "QX_EHRException",
    "QX_EHRSyntaxError",
    "QX_THumanReadableStream",
    "QX_TBufferedStream",
    "QX_ETreeException",
    "QX_ENoMatchingTreeKey",
    "QX_EEntryIsNotASubtree",
    "QX_ENoMatchingTreeValue",
    "QX_TTree",
    "QX_EQueueException",
    "QX_EOutOfBoundsOfQueue",
    "QX_EElementNotInQueue",
    "QX_TQueue",
    "QX_ETimeException",
    "QX_ECouldNotGetTime",
    "QX_EIllegalTime",
    "QX_TTime",
    "QX_TInterval",
    "QX_TConstIterator",
    "QX_TIterator",
    "QX_EURLException",
    "QX_EIllegalURLName",
    "QX_EIllegalURLParams",
    "QX_EIllegalURLFileName",
    "QX_EIllegalURLExtension",
    "QX_EIllegalURLEncoding",
    "QX_EURLIsNoRelative",
    "QX_EURLTopReached",
    "QX_ENotALocalURL",
    "QX_EURLParameterNotSet",
    "QX_ERemovableMediumChanged",
    "QX_TURL",
    "QX_EFileException",
    "QX_ECouldNotOpenFile",
    "QX_ECouldNotRemoveFile",
    "QX_ECouldNotRenameFile",
    "QX_TFile",
    "QX_TDataBlock",
    "QX_TUnknown",
    "QX_EFileInfoException",
    "QX_ECouldNotGetFileInfo",
    "QX_ECouldNotCreateDirectory",
    "QX_ECouldNotCheckFileExistence",
    "QX_ENotADirectory",
    "QX_TFileInfo",
    "QX_EVolumeInfoException",
    "QX_ENoSuchDevice",
    "QX_TVolumeInfo",
    "QX_TBlockStream",
    "QX_EDynamicObjectException",
    "QX_ECouldNotLoadDynamicObject",
    "QX_ECouldNotCopyDynamicObject",
    "QX_ECouldNotUnloadDynamicObject",
    "QX_EDynamicObjectIsNotLoaded",
    "QX_EDynamicObjectSymbolNotFound",
    "QX_TDynamicObject",
    "QX_TDictIterationInfo",
    "QX_TListIterationInfo",
    "QX_TArrayIterationInfo",
};
static_assert(sizeof kRegistrationList / sizeof kRegistrationList[0] == 173, "the module holds 173 types");

bool g_initialised = false;

// The descriptor function of a type of the module; null for a name it does not hold. Nothing
// is registered by the lookup: a type is registered when its function is called.
QX_TClassInfo* (*Describer(const char* name))() {
  struct Entry {
    const char* name;
    QX_TClassInfo* (*describe)();
  };
#define QX_ENTRY(C) \
  { #C, &C::ClassDescriptor }
  static const Entry kEntries[] = {
      QX_ENTRY(QX_IInterface),
      QX_ENTRY(QX_TObject),
      QX_ENTRY(QX_IThrowable),
      QX_ENTRY(QX_IPackable),
      QX_ENTRY(QX_IPrintable),
      QX_ENTRY(QX_IHashable),
      QX_ENTRY(QX_IScanable),
      QX_ENTRY(QX_IHumanReadable),
      QX_ENTRY(QX_IIterationInfo),
      QX_ENTRY(QX_IIteratable),
      QX_ENTRY(QX_TString),
      QX_ENTRY(QX_TAny),
      QX_ENTRY(QX_TList),
      QX_ENTRY(QX_TDict),
      QX_ENTRY(QX_TArray),
      QX_ENTRY(QX_TConstIterator),
      QX_ENTRY(QX_TIterator),
      QX_ENTRY(QX_TDictIterationInfo),
      QX_ENTRY(QX_TListIterationInfo),
      QX_ENTRY(QX_TArrayIterationInfo),
  };
#undef QX_ENTRY
  for (const Entry& e : kEntries)
    if (std::strcmp(e.name, name) == 0) return e.describe;
  if (auto f = QX_ExceptionDescriber(name)) return f;
  return QX_SystemClassDescriber(name);
}

}  // namespace

bool QX_InitialiseRegisteredTypes(const char* const* names, std::size_t count) {
  // Initialise in the given order; the first failure stops the run, and the next call
  // retries what failed (initialised descriptors answer at once). Every listed type must be
  // registered by then: a name the registry does not hold means the build lost a type, and
  // the module is not usable.
  for (std::size_t i = 0; i < count; ++i) {
    QX_TClassInfo* d = QX_TClassInfo::Find(names[i]);
    if (!d || !d->Initialise()) return false;
  }
  return true;
}

bool QX_RegisterAndInitialiseTypes(const char* const* names, std::size_t count) {
  // Type by type: registered (with its parents and interfaces) and initialised before the
  // next is touched, so that a failure leaves the rest of the list unregistered.
  for (std::size_t i = 0; i < count; ++i) {
    auto describe = Describer(names[i]);
    if (!describe) return false;
    QX_TClassInfo* d = describe();
    if (!d || !d->Initialise()) return false;
  }
  return true;
}

bool QX_RegisterBaseTypes() {
  return QX_RegisterAndInitialiseTypes(kRegistrationList, sizeof kRegistrationList / sizeof kRegistrationList[0]);
}

extern "C" __attribute__((visibility("default"))) bool __QX_INITIALIZATION_FUNCTION_qxtypes__() {
  if (g_initialised) return true;
  g_initialised = QX_RegisterBaseTypes();
  return g_initialised;
}
