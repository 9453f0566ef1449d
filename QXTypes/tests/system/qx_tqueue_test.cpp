// The priority queue.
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

class SystemQueue : public SystemClassesTest {};

TEST_F(SystemQueue, QueueOrderAndIteration) {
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

}  // namespace
