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

namespace {

QX_TClassInfo* (*const kDescriptors[])() = {
    &QX_IPacking::ClassDescriptor,      &QX_IRunnable::ClassDescriptor,     &QX_IStream::ClassDescriptor,
    &QX_IUnpacking::ClassDescriptor,    &QX_TBlockStream::ClassDescriptor,  &QX_TBufferedStream::ClassDescriptor,
    &QX_TCxxStream::ClassDescriptor,    &QX_TDataStream::ClassDescriptor,   &QX_TDynamicObject::ClassDescriptor,
    &QX_TEvent::ClassDescriptor,        &QX_TFile::ClassDescriptor,         &QX_TFileInfo::ClassDescriptor,
    &QX_THumanReadableStream::ClassDescriptor, &QX_TMemoryStream::ClassDescriptor, &QX_TMutex::ClassDescriptor,
    &QX_TPackage::ClassDescriptor,      &QX_TProcess::ClassDescriptor,      &QX_TQueue::ClassDescriptor,
    &QX_TQueueIterationInfo::ClassDescriptor, &QX_TRWLock::ClassDescriptor, &QX_TSemaphore::ClassDescriptor,
    &QX_TSocket::ClassDescriptor,       &QX_TSocketPair::ClassDescriptor,   &QX_TSocketSet::ClassDescriptor,
    &QX_TTextStream::ClassDescriptor,   &QX_TThread::ClassDescriptor,       &QX_TTree::ClassDescriptor,
    &QX_TUnknown::ClassDescriptor,      &QX_TDataBlock::ClassDescriptor,      &QX_TUserInfo::ClassDescriptor,     &QX_TVolumeInfo::ClassDescriptor,
    // Base-type classes written beside the system layer (time, URL).
    &QX_TTime::ClassDescriptor,         &QX_TInterval::ClassDescriptor,     &QX_TURL::ClassDescriptor,
};

}  // namespace

void QX_RegisterSystemClasses() {
  for (auto descriptor : kDescriptors) descriptor();
}

bool QX_InitialiseSystemClasses() {
  bool ok = true;
  for (auto descriptor : kDescriptors) {
    QX_TClassInfo* d = descriptor();
    if (d->GetKind() == QX_TClassInfo::kClass && !d->Initialise()) ok = false;
  }
  return ok;
}
