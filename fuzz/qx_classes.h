// The packable classes of the class library, registered once per fuzz process so that packed
// data and typed text can name any of them.
#pragma once

#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tfileinfo.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_tstring.h>
#include <QXTypes/qx_ttime.h>
#include <QXTypes/qx_turl.h>

namespace qxfuzz {

inline void InitialiseQxClasses() {
  static const bool done = [] {
    QX_TString::ClassDescriptor()->Initialise();
    QX_TAny::ClassDescriptor()->Initialise();
    QX_TList::ClassDescriptor()->Initialise();
    QX_TDict::ClassDescriptor()->Initialise();
    QX_TArray::ClassDescriptor()->Initialise();
    QX_TURL::ClassDescriptor()->Initialise();
    QX_TTime::ClassDescriptor()->Initialise();
    QX_TInterval::ClassDescriptor()->Initialise();
    QX_TFileInfo::ClassDescriptor()->Initialise();
    QX_EException::ClassDescriptor();
    QX_EWrongPackedType::ClassDescriptor();
    QX_TUnknown::ClassDescriptor();
    return true;
  }();
  (void)done;
}

}  // namespace qxfuzz
