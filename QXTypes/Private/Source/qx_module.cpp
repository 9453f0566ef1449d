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

namespace {

// The module's types in their fixed order of initialisation.
const char* const kRegistrationList[] = {
    "QX_IInterface", "QX_TObject", "QX_IThrowable", "QX_IPackable", "QX_IPacking", "QX_IUnpacking", "QX_IPrintable",
    "QX_IHashable", "QX_IScanable", "QX_IHumanReadable", "QX_TString", "QX_TAny", "QX_IIterationInfo",
    "QX_IIteratable", "QX_TList", "QX_TStackEntry", "QX_EException", "QX_EOutOfMemory", "QX_EPackingException",
    "QX_EWrongPackedType", "QX_EWrongPacketSize", "QX_IRunnable", "QX_EStreamException", "QX_EStreamIsNotBound",
    "QX_EStreamIsNotReadable", "QX_EStreamIsNotWritable", "QX_EStreamIsNotMarkable", "QX_EStreamIsNotSeekable",
    "QX_EStreamIOError", "QX_EStreamEndReached", "QX_EIllegalStreamMark", "QX_IStream", "QX_EIllegalCast",
    "QX_EStringException", "QX_EIllegalUnicodeMapping", "QX_EStringFormatException", "QX_EIllegalUTF8Character",
    "QX_EAnyException", "QX_EIllegalCastFromAny", "QX_EAnyContainsUnpackableType", "QX_EAnyContainsUnhashableType",
    "QX_EIteratorException", "QX_EIteratorNotInitialized", "QX_EIteratorOutOfBounds", "QX_EDictException",
    "QX_ENoMatchingDictKey", "QX_ENoMatchingDictValue", "QX_TDict", "QX_EListException", "QX_EOutOfBoundsOfList",
    "QX_EElementNotInList", "QX_EUserInfoException", "QX_ENoSuchUser", "QX_ENoSuchDomain", "QX_ENotLoggedOn",
    "QX_TUserInfo", "QX_EThreadException", "QX_ECouldNotCreateThread", "QX_ECouldNotStartThread",
    "QX_EThreadAlreadyStarted", "QX_EThreadAccountDisabled", "QX_EThreadAccountLockedOut",
    "QX_EThreadAccountExpired", "QX_EThreadLogonTypeNotGranted", "QX_EThreadPasswordMustChange",
    "QX_EThreadIllegalUserOrPassword", "QX_EThreadNotPrivileged", "QX_TThread", "QX_EArrayException",
    "QX_EOutOfBoundsOfArray", "QX_TArray", "QX_EProcessException", "QX_EProcessNotBound", "QX_EProcessAlreadyBound",
    "QX_ECouldNotCreateProcess", "QX_ECouldNotFindProcess", "QX_ECouldNotKillProcess", "QX_TProcess",
    "QX_ESemaphoreException", "QX_ECouldNotCreateSemaphore", "QX_ECouldNotLockSemaphore",
    "QX_ECouldNotUnlockSemaphore", "QX_TSemaphore", "QX_EMutexException", "QX_ECouldNotCreateMutex",
    "QX_ECouldNotLockMutex", "QX_ECouldNotUnlockMutex", "QX_TMutex", "QX_EEventException", "QX_ECouldNotCreateEvent",
    "QX_ECouldNotWaitOnEvent", "QX_ECouldNotSignalEvent", "QX_ECouldNotLockEvent", "QX_ECouldNotUnlockEvent",
    "QX_TEvent", "QX_TDataStream", "QX_TMemoryStream", "QX_EPackageException", "QX_EEndOfPackageReached",
    "QX_EWrongTypeInPackage", "QX_TPackage", "QX_ESocketException", "QX_ECouldNotCreateSocket",
    "QX_ENoConnectionForAccept", "QX_ECouldNotReadFromSocket", "QX_ECouldNotWriteToSocket", "QX_ECouldNotBindSocket",
    "QX_ECouldNotListenOnSocket", "QX_ESocketTimeOutException", "QX_TSocket", "QX_TSocketPair", "QX_TSocketSet",
    "QX_TTextStream", "QX_TCxxStream", "QX_EHRException", "QX_EHRSyntaxError", "QX_THumanReadableStream",
    "QX_TBufferedStream", "QX_ETreeException", "QX_ENoMatchingTreeKey", "QX_EEntryIsNotASubtree",
    "QX_ENoMatchingTreeValue", "QX_TTree", "QX_EQueueException", "QX_EOutOfBoundsOfQueue", "QX_EElementNotInQueue",
    "QX_TQueue", "QX_ETimeException", "QX_ECouldNotGetTime", "QX_EIllegalTime", "QX_TTime", "QX_TInterval",
    "QX_TConstIterator", "QX_TIterator", "QX_EURLException", "QX_EIllegalURLName", "QX_EIllegalURLParams",
    "QX_EIllegalURLFileName", "QX_EIllegalURLExtension", "QX_EIllegalURLEncoding", "QX_EURLIsNoRelative",
    "QX_EURLTopReached", "QX_ENotALocalURL", "QX_EURLParameterNotSet", "QX_ERemovableMediumChanged", "QX_TURL",
    "QX_EFileException", "QX_ECouldNotOpenFile", "QX_ECouldNotRemoveFile", "QX_ECouldNotRenameFile", "QX_TFile",
    "QX_TDataBlock", "QX_TUnknown", "QX_EFileInfoException", "QX_ECouldNotGetFileInfo", "QX_ECouldNotCreateDirectory",
    "QX_ECouldNotCheckFileExistence", "QX_ENotADirectory", "QX_TFileInfo", "QX_EVolumeInfoException",
    "QX_ENoSuchDevice", "QX_TVolumeInfo", "QX_TBlockStream", "QX_EDynamicObjectException",
    "QX_ECouldNotLoadDynamicObject", "QX_ECouldNotCopyDynamicObject", "QX_ECouldNotUnloadDynamicObject",
    "QX_EDynamicObjectIsNotLoaded", "QX_EDynamicObjectSymbolNotFound", "QX_TDynamicObject", "QX_TDictIterationInfo",
    "QX_TListIterationInfo", "QX_TArrayIterationInfo",
};
static_assert(sizeof kRegistrationList / sizeof kRegistrationList[0] == 173, "the module holds 173 types");

bool g_initialised = false;

// Registers every type of this module with the registry (nothing is initialised yet).
void RegisterAll() {
  QX_IInterface::ClassDescriptor();
  QX_TObject::ClassDescriptor();
  for (auto describe : {&QX_IThrowable::ClassDescriptor, &QX_IPackable::ClassDescriptor, &QX_IPacking::ClassDescriptor,
                        &QX_IUnpacking::ClassDescriptor, &QX_IPrintable::ClassDescriptor, &QX_IHashable::ClassDescriptor,
                        &QX_IScanable::ClassDescriptor, &QX_IHumanReadable::ClassDescriptor,
                        &QX_IIterationInfo::ClassDescriptor, &QX_IIteratable::ClassDescriptor,
                        &QX_IRunnable::ClassDescriptor, &QX_IStream::ClassDescriptor, &QX_TString::ClassDescriptor,
                        &QX_TAny::ClassDescriptor, &QX_TList::ClassDescriptor, &QX_TDict::ClassDescriptor,
                        &QX_TArray::ClassDescriptor, &QX_TConstIterator::ClassDescriptor,
                        &QX_TIterator::ClassDescriptor, &QX_TDictIterationInfo::ClassDescriptor,
                        &QX_TListIterationInfo::ClassDescriptor, &QX_TArrayIterationInfo::ClassDescriptor})
    describe();
  QX_RegisterExceptionFamily();
  QX_RegisterSystemClasses();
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

bool QX_RegisterBaseTypes() {
  RegisterAll();
  return QX_InitialiseRegisteredTypes(kRegistrationList, sizeof kRegistrationList / sizeof kRegistrationList[0]);
}

extern "C" __attribute__((visibility("default"))) bool __QX_INITIALIZATION_FUNCTION_qxtypes__() {
  if (g_initialised) return true;
  g_initialised = QX_RegisterBaseTypes();
  return g_initialised;
}
