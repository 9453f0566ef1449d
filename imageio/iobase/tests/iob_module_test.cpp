// The module start: registration order, the version-check module and the version records.
#include "iob_test_helpers.h"

#include <iobase/iob_typedefs.h>
#include <iobase/iob_dynamic_loader.h>
#include <iobase/iob_statics.h>
#include <iobase/iob_version.h>
#include <unistd.h>

#include <QXTypes/qx_classinfo.h>

#include <cstring>
#include <dlfcn.h>

using iobtest::Started;

struct ModuleStart : Started {};

TEST_F(ModuleStart, RegistersEveryTypeInOrder) {
  // SetUp has already started the module, so this is a repeated call, which must succeed as well.
  EXPECT_TRUE(__QX_INITIALIZATION_FUNCTION_IOBASE__());
  int count = 0;
  const char* const* names = IOB_RegistrationOrder(&count);
  // The count and the names at positions 0 and 10 are fixed here; registering another type, or
  // moving these two, means changing them.
  ASSERT_EQ(count, 85);
  EXPECT_STREQ(names[0], "IOB_EIOBASE");
  EXPECT_STREQ(names[10], "IOB_TTag");
  for (int i = 0; i < count; ++i) {
    QX_TClassInfo* d = QX_TClassInfo::Find(names[i]);
    ASSERT_NE(d, nullptr) << names[i];
    EXPECT_TRUE(d->IsInitialised()) << names[i];
  }
  EXPECT_STREQ(QX_TClassInfo::Find("IOB_ESystemError")->GetParent()->GetName(), "IOB_EIOBASE");
  EXPECT_STREQ(QX_TClassInfo::Find("IOB_EImageMemoryAllocationError")->GetParent()->GetName(), "IOB_EImageTicket");
  // This exception hangs directly below QX_EException, so a handler for IOB_EIOBASE does not catch
  // it.
  EXPECT_STREQ(QX_TClassInfo::Find("IOB_ECfsWrap")->GetParent()->GetName(), "QX_EException");
  // Registered factories make default objects.
  for (const char* name : {"IOB_TReference", "IOB_TTag", "IOB_TInk", "IOB_TKnot", "IOB_TImageProxy",
                           "IOB_TImageTicket", "IOB_EImageTicketUnsupprotedFileFormat"}) {
    // The factory hands over ownership. Comparing the class name afterwards shows that the object
    // is of exactly the requested class and not of a parent.
    std::unique_ptr<QX_TObject> o(QX_TClassInfo::Find(name)->CreateInstance());
    ASSERT_NE(o, nullptr) << name;
    EXPECT_STREQ(o->GetClassName(), name);
  }
  // The reference factory's units are centimetres (2).
  std::unique_ptr<QX_TObject> ref(QX_TClassInfo::Find("IOB_TReference")->CreateInstance());
  EXPECT_EQ(static_cast<IOB_TReference*>(ref->CastTo("IOB_TReference"))->Units(), 2);
}

TEST_F(ModuleStart, VersionCheckClasses) {
  EXPECT_TRUE(__QX_INITIALIZATION_FUNCTION_IOB_VER__());
  IOB_TVersionCheck check;
  // The cast must give the address of the QX_TObject part, so it is compared with the compiler's
  // own conversion. For an unrelated class it gives null and raises nothing.
  EXPECT_EQ(check.CastByName("QX_TObject"), static_cast<QX_TObject*>(&check));
  EXPECT_EQ(check.CastByName("QX_EException"), nullptr);
  IOB_EVersionDontMatch e(QX_TString("m"));
  EXPECT_NE(e.CastByName("QX_EException"), nullptr);
  EXPECT_NE(e.CastByName("QX_IPackable"), nullptr);
  EXPECT_EQ(e.CastByName("IOB_TVersionCheck"), nullptr);
  e.SetRaisedAt(12, "here.cpp");
  try {
    // Throw raises a copy, as the differing address shows. The copy keeps the derived type, the
    // message and the place set just before.
    e.Throw();
  } catch (const IOB_EVersionDontMatch& thrown) {
    EXPECT_EQ(std::string(thrown.GetMessage().ToUTF8()), std::string("m"));
    EXPECT_EQ(thrown.GetRaisedAtLine(), 12u);
    EXPECT_NE(&thrown, &e);
  }
  std::unique_ptr<QX_TObject> made(QX_TClassInfo::Find("IOB_TVersionCheck")->CreateInstance());
  EXPECT_NE(made, nullptr);
}

TEST(VersionRecords, LinkLastDeclaredFirst) {
  IOB_VersionList list = {nullptr, nullptr, "TEST"};
  IOB_VersionRecord a = {"IOBASE", 2, 7034, __FILE__, IOB_VERSION_STAMP, nullptr};
  IOB_VersionRecord b = {"IOBASE", 2, -1, __FILE__, IOB_VERSION_STAMP, nullptr};
  // Each record is put in front of the list: after a and then b, the chain runs list, b, a, null.
  IOB_LinkVersionRecord(list, a);
  IOB_LinkVersionRecord(list, b);
  EXPECT_EQ(list.first, &b);
  EXPECT_EQ(b.next, &a);
  EXPECT_EQ(a.next, nullptr);
  // "Mmm dd yyyy/hh:mm:ss"
  EXPECT_EQ(std::strlen(a.stamp), 20u);
  // The date takes 11 characters (indexes 0 to 10), the slash sits at index 11 and the time adds
  // 8, which makes 20.
  EXPECT_EQ(a.stamp[11], '/');
}

TEST(VersionRecords, RegistryIsOnlyLookedUpByFullPath) {
  iobtest::TempDir dir;
  // No registry module in the folder: nothing is loaded, nothing is registered.
  IOB_VersionRegistration::SetRegistryFolderForTesting(dir.path.c_str());
  IOB_VersionList list = {nullptr, nullptr, "TEST"};
  {
    IOB_VersionRegistration none(&list);
    EXPECT_EQ(none.Handle(), nullptr);
  }
#ifdef IOB_TEST_REGISTRY_DIR
  IOB_VersionRegistration::SetRegistryFolderForTesting(IOB_TEST_REGISTRY_DIR);
  {
    IOB_VersionRegistration present(&list);
    ASSERT_NE(present.Handle(), nullptr);
    ASSERT_NE(present.RegisterEntry(), nullptr);
    // Asks the loaded registry itself which list it received last, so the check covers the
    // hand-over and not just the loading.
    auto registered = reinterpret_cast<IOB_VersionList* (*)()>(dlsym(present.Handle(), "IOB_TestLastRegistered"));
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered(), &list);
  }
#endif
  // The folder setting is shared by the process; left in place, it would direct later
  // registrations to a folder of this test.
  IOB_VersionRegistration::SetRegistryFolderForTesting(nullptr);
}

TEST_F(ModuleStart, StaticObjectsAfterLoading) {
  ASSERT_NE(IOB_ProcessProfile(), nullptr);
  EXPECT_EQ(IOB_ProcessProfile()->Process(), getpid());
  IOB_TStaticObjects& s = IOB_Statics();
  // These are start values of process-wide objects, so a test that leaves tickets or a last file
  // behind in the same process would break the checks.
  EXPECT_EQ(s.imageDB.proxy.Tickets().GetCount(), 0u);
  EXPECT_EQ(s.imageDB.field8, 1);
  EXPECT_EQ(s.imageDB.flag, 0);
  EXPECT_TRUE(s.imageDBLastFile.IsEmpty());
  EXPECT_EQ(s.ticketGlue.GetBucketCount(), 8u);
  EXPECT_TRUE(s.ftdMagic.IsEmpty());
  // After the start the loader and the store's lock exist.
  EXPECT_NE(IOB_DynamicLoaderInstance, nullptr);
}
