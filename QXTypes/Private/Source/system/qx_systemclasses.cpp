// The list of the system layer's classes for the module initialiser.
#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatablock.h>
#include <QXTypes/qx_systemclasses.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tdynamicobject.h>
#include <QXTypes/qx_tevent.h>
#include <QXTypes/qx_tfileinfo.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_tmutex.h>
#include <QXTypes/qx_tprocess.h>
#include <QXTypes/qx_tqueue.h>
#include <QXTypes/qx_trwlock.h>
#include <QXTypes/qx_tsemaphore.h>
#include <QXTypes/qx_tsocket.h>
#include <QXTypes/qx_tthread.h>
#include <QXTypes/qx_ttime.h>
#include <QXTypes/qx_turl.h>
#include <QXTypes/qx_ttree.h>
#include <QXTypes/qx_tuserinfo.h>
#include <QXTypes/qx_tvolumeinfo.h>

#include <cstring>

namespace {

// Holds a table of class-descriptor functions and three ways to use such functions. Registration
// calls each one in the table and drops the result, while initialisation calls them again and runs
// Initialise on those that describe real classes. The describer works from a name table of its own
// and returns the function uncalled, so a lookup by name does not touch the class. Since the
// tables hold functions rather than descriptors, nothing is described until someone makes the
// call.
QX_TClassInfo* (*const kDescriptors[])() = {
    &QX_IPacking::ClassDescriptor,
    &QX_IRunnable::ClassDescriptor,
    &QX_IStream::ClassDescriptor,
    &QX_IUnpacking::ClassDescriptor,
    &QX_TBlockStream::ClassDescriptor,
    &QX_TBufferedStream::ClassDescriptor,
    &QX_TCxxStream::ClassDescriptor,
    &QX_TDataStream::ClassDescriptor,
    &QX_TDynamicObject::ClassDescriptor,
    &QX_TEvent::ClassDescriptor,
    &QX_TFile::ClassDescriptor,
    &QX_TFileInfo::ClassDescriptor,
    &QX_THumanReadableStream::ClassDescriptor,
    &QX_TMemoryStream::ClassDescriptor,
    &QX_TMutex::ClassDescriptor,
    &QX_TPackage::ClassDescriptor,
    &QX_TProcess::ClassDescriptor,
    &QX_TQueue::ClassDescriptor,
    &QX_TQueueIterationInfo::ClassDescriptor,
    &QX_TRWLock::ClassDescriptor,
    &QX_TSemaphore::ClassDescriptor,
    &QX_TSocket::ClassDescriptor,
    &QX_TSocketPair::ClassDescriptor,
    &QX_TSocketSet::ClassDescriptor,
    &QX_TTextStream::ClassDescriptor,
    &QX_TThread::ClassDescriptor,
    &QX_TTree::ClassDescriptor,
    &QX_TUnknown::ClassDescriptor,
    &QX_TDataBlock::ClassDescriptor,
    &QX_TUserInfo::ClassDescriptor,
    &QX_TVolumeInfo::ClassDescriptor,
    // Base-type classes written beside the system layer (time, URL).
    &QX_TTime::ClassDescriptor,
    &QX_TInterval::ClassDescriptor,
    &QX_TURL::ClassDescriptor,
};

}  // namespace

// Returns a pointer to the descriptor function whose class name equals the argument exactly, case
// included, or null when no entry matches. The name goes straight to strcmp, so it must not be
// null. For "QX_TMutex" the result is &QX_TMutex::ClassDescriptor, which the caller still has to
// call.
QX_TClassInfo* (*QX_SystemClassDescriber(const char* name))() {
  struct Entry {
    const char* name;
    QX_TClassInfo* (*describe)();
  };
// Makes the text and the function from the same token, so an entry's name cannot drift from its
// class.
#define QX_ENTRY(C) \
  { #C, &C::ClassDescriptor }
  static const Entry kEntries[] = {
      QX_ENTRY(QX_IPacking),
      QX_ENTRY(QX_IRunnable),
      QX_ENTRY(QX_IStream),
      QX_ENTRY(QX_IUnpacking),
      QX_ENTRY(QX_TBlockStream),
      QX_ENTRY(QX_TBufferedStream),
      QX_ENTRY(QX_TCxxStream),
      QX_ENTRY(QX_TDataStream),
      QX_ENTRY(QX_TDynamicObject),
      QX_ENTRY(QX_TEvent),
      QX_ENTRY(QX_TFile),
      QX_ENTRY(QX_TFileInfo),
      QX_ENTRY(QX_THumanReadableStream),
      QX_ENTRY(QX_TMemoryStream),
      QX_ENTRY(QX_TMutex),
      QX_ENTRY(QX_TPackage),
      QX_ENTRY(QX_TProcess),
      QX_ENTRY(QX_TQueue),
      QX_ENTRY(QX_TSemaphore),
      QX_ENTRY(QX_TSocket),
      QX_ENTRY(QX_TSocketPair),
      QX_ENTRY(QX_TSocketSet),
      QX_ENTRY(QX_TTextStream),
      QX_ENTRY(QX_TThread),
      QX_ENTRY(QX_TTree),
      QX_ENTRY(QX_TUnknown),
      QX_ENTRY(QX_TDataBlock),
      QX_ENTRY(QX_TUserInfo),
      QX_ENTRY(QX_TVolumeInfo),
      QX_ENTRY(QX_TTime),
      QX_ENTRY(QX_TInterval),
      QX_ENTRY(QX_TURL),
  };
#undef QX_ENTRY
  for (const Entry& e : kEntries)
    if (std::strcmp(e.name, name) == 0) return e.describe;
  return nullptr;
}

void QX_RegisterSystemClasses() {
  // The returned pointers are not needed here; the loop is run for the effect of the calls alone.
  for (auto descriptor : kDescriptors) descriptor();
}

bool QX_InitialiseSystemClasses() {
  bool ok = true;
  for (auto descriptor : kDescriptors) {
    QX_TClassInfo* d = descriptor();
    // The kind is tested first, so Initialise is not called on descriptors of another kind, such
    // as interfaces. A failure is only noted and the loop goes on, so one bad class does not keep
    // the later ones from being initialised.
    if (d->GetKind() == QX_TClassInfo::kClass && !d->Initialise()) ok = false;
  }
  return ok;
}
