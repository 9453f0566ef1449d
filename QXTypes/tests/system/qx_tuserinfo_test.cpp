// User information.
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

class SystemUserInfo : public SystemClassesTest {};

TEST_F(SystemUserInfo, UserInformation) {
  QX_TUserInfo me = QX_TUserInfo::GetCurrent();
  EXPECT_FALSE(me.GetName().IsEmpty());
  EXPECT_EQ(me.GetId(), static_cast<QX_TUInt32>(geteuid()));
  QX_TUserInfo byName(me.GetName());
  EXPECT_TRUE(byName.IsEqual(me));
  QX_TUserInfo qualified(QX_HostName(true) + "\\" + me.GetName());
  EXPECT_TRUE(qualified.IsEqual(me));
  EXPECT_THROW(QX_TUserInfo(QX_TString("no-such-user-qx")), QX_ENoSuchUser);
  EXPECT_THROW(QX_TUserInfo(QX_TString("OTHERDOMAIN-QX\\") + me.GetName()), QX_ENoSuchDomain);

  QX_TPackage p;
  p.PackObject(me);
  ASSERT_EQ(p.GetData()[0], QX_kPackCodeUserInfo);
  p.Rewind();
  std::unique_ptr<QX_IPackable> back(p.GetObject(false));
  EXPECT_TRUE(back->IsEqual(me));
}

}  // namespace
