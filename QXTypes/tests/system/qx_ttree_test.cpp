// The keyed tree.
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

class SystemTree : public SystemClassesTest {};

TEST_F(SystemTree, TreePaths) {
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

}  // namespace
