// The keyed tree, the priority queue, user information and the registration of the system classes.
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

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class SystemContainers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QX_TString::ClassDescriptor()->Initialise();
    QX_TAny::ClassDescriptor()->Initialise();
    QX_TDict::ClassDescriptor()->Initialise();
    ASSERT_TRUE(QX_InitialiseSystemClasses());
  }
};

TEST_F(SystemContainers, SystemClassesAreRegistered) {
  const char* names[] = {"QX_TDataStream", "QX_TPackage", "QX_TFileInfo", "QX_TTree", "QX_TQueue", "QX_TSocket",
                         "QX_TProcess", "QX_TThread", "QX_TUnknown", "QX_TUserInfo", "QX_TVolumeInfo", "QX_TMutex",
                         "QX_THumanReadableStream", "QX_TMemoryStream", "QX_TFile"};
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

TEST_F(SystemContainers, TreePaths) {
  QX_TTree tree;
  tree.LookupCreate(QX_TString("a/b/c")) = QX_TAny(static_cast<QX_TInt32>(5));
  EXPECT_TRUE(tree.ContainsPath(QX_TString("//a//b/c/")));
  EXPECT_TRUE(tree.ContainsPath(QX_TString("")));
  EXPECT_FALSE(tree.ContainsPath(QX_TString("a/b/d")));
  EXPECT_THROW(tree.ContainsPath(QX_TString("a/x/c")), QX_ENoMatchingTreeKey);
  EXPECT_THROW(tree.ContainsPath(QX_TString("a/b/c/d")), QX_EEntryIsNotASubtree);
  EXPECT_THROW(tree.LookupCreate(QX_TString("a/b/c/d")), QX_EEntryIsNotASubtree);
  EXPECT_EQ(tree.LookupCreate(QX_TString("a/b/c")).GetInt32(), 5);
  QX_TAny& fresh = tree.LookupCreate(QX_TString("a/new"));
  EXPECT_EQ(fresh.GetKind(), QX_TAny::kNull);
  EXPECT_NE(QX_TTree::BranchOf(*tree.Find("a")), nullptr);

  // Packing keeps the whole tree, branches included.
  QX_TPackage p;
  p.PackObject(tree);
  ASSERT_EQ(p.GetData()[0], QX_kPackCodeTree);
  p.Rewind();
  std::unique_ptr<QX_IPackable> back(p.GetObject(false));
  QX_TTree* copy = QX_DynamicCast<QX_TTree>(back.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->ContainsPath(QX_TString("a/b/c")));
  EXPECT_EQ(copy->LookupCreate(QX_TString("a/b/c")).GetInt32(), 5);

  tree.RemovePath(QX_TString("a/b/c"));
  EXPECT_FALSE(tree.ContainsPath(QX_TString("a/b/c")));
  tree.RemovePath(QX_TString("q/r/s"));  // walks and creates the branches on the way
  EXPECT_TRUE(tree.ContainsPath(QX_TString("q/r")));
  QX_TTree assigned;
  assigned = tree;
  EXPECT_TRUE(assigned.ContainsPath(QX_TString("a/new")));
}

TEST_F(SystemContainers, QueueOrderAndIteration) {
  QX_TQueue q;
  EXPECT_THROW(q.Pop(), QX_EOutOfBoundsOfQueue);
  q.Push(QX_TAny(static_cast<QX_TInt32>(1)), 1).Push(QX_TAny(static_cast<QX_TInt32>(2)), 5);
  q.Push(QX_TAny(static_cast<QX_TInt32>(3)), 1).Push(QX_TAny(static_cast<QX_TInt32>(4)), 9);
  EXPECT_EQ(q[0].GetInt32(), 4);
  EXPECT_EQ(q[3].GetInt32(), 3);
  EXPECT_THROW(q[4], QX_EOutOfBoundsOfQueue);
  EXPECT_THROW(q.Remove(QX_TAny(static_cast<QX_TInt32>(7))), QX_EElementNotInQueue);

  // Walk and remove the odd ones through the iterator.
  std::vector<int> seen;
  for (QX_TIterator it(&q); !it.IsOutOfBounds(); it++) {
    seen.push_back(it.GetCurrent()->GetInt32());
    if (it.GetCurrent()->GetInt32() % 2) it.Remove();
  }
  EXPECT_EQ(seen, (std::vector<int>{4, 2, 1, 3}));
  ASSERT_EQ(q.GetCount(), 2u);
  EXPECT_EQ(q.Pop().GetInt32(), 4);
  EXPECT_EQ(q.Peek().GetInt32(), 2);

  std::unique_ptr<QX_IIterationInfo> pos(q.CreateIterationInfo());
  QX_TAny* key = QX_DynamicCast<QX_TAny>(static_cast<QX_IInterface*>(pos->GetKey()));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetKind(), QX_TAny::kPointer);
  pos->Next();
  EXPECT_TRUE(pos->IsAfterLast());
  EXPECT_THROW(pos->GetCurrent(), QX_EIteratorOutOfBounds);
  pos->Previous();
  EXPECT_EQ(pos->GetCurrent()->GetInt32(), 2);
  QX_TQueueIterationInfo unset;
  EXPECT_THROW(unset.First(), QX_EIteratorNotInitialized);
}

TEST_F(SystemContainers, UserInformation) {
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
