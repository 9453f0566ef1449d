// The registration of the system classes.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_systemclasses.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_titerator.h>
#include <QXTypes/qx_tmutex.h>
#include <QXTypes/qx_tqueue.h>
#include <QXTypes/qx_tsocket.h>
#include <QXTypes/qx_ttree.h>
#include <QXTypes/qx_tuserinfo.h>

#include <gtest/gtest.h>

#include "system_support.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class SystemClassRegistry : public SystemClassesTest {};

TEST_F(SystemClassRegistry, SystemClassesAreRegistered) {
  const char* names[] = {"QX_TDataStream",
                         "QX_TPackage",
                         "QX_TFileInfo",
                         "QX_TTree",
                         "QX_TQueue",
                         "QX_TSocket",
                         "QX_TProcess",
                         "QX_TThread",
                         "QX_TUnknown",
                         "QX_TUserInfo",
                         "QX_TVolumeInfo",
                         "QX_TMutex",
                         "QX_THumanReadableStream",
                         "QX_TMemoryStream",
                         "QX_TFile"};
  for (const char* n : names) {
    QX_TClassInfo* d = QX_TClassInfo::Find(n);
    ASSERT_NE(d, nullptr) << n;
    std::unique_ptr<QX_TObject> made(d->CreateInstance());  // every one has a default factory
    ASSERT_NE(made, nullptr) << n;
    EXPECT_STREQ(made->GetClassName(), n);
  }
  EXPECT_EQ(QX_GetPackingClass(QX_kPackCodeFileInfo), QX_TClassInfo::Find("QX_TFileInfo"));
  EXPECT_EQ(QX_GetPackingClass(QX_kPackCodeUserInfo), QX_TClassInfo::Find("QX_TUserInfo"));
  EXPECT_EQ(QX_GetPackingClass(QX_kPackCodeTree), QX_TClassInfo::Find("QX_TTree"));
  EXPECT_TRUE(QX_TClassInfo::Find("QX_TMemoryStream")->Implements("QX_IStream"));
  // A mutex declares no interface: it cannot be viewed as QX_IInterface by name.
  QX_TMutex m;
  EXPECT_THROW(m.CastTo("QX_IInterface"), QX_EIllegalCast);
}

}  // namespace
