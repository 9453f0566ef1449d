// QX_TList, its position object and the iterators.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_titerator.h>
#include <QXTypes/qx_tlist.h>

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

// Turns a list into a vector from front to back, so that one comparison checks values, order and
// count together. The iterator stands on the first element once constructed. Each element is read
// with GetInt32, so the helper is meant for lists of integers.
std::vector<int> Values(const QX_TList& list) {
  std::vector<int> out;
  for (QX_TConstIterator it(&list); !it.IsOutOfBounds(); it++) out.push_back(it.GetCurrent()->GetInt32());
  return out;
}

QX_TList Of(std::initializer_list<int> values) {
  QX_TList l;
  for (int v : values) l.Append(QX_TAny(QX_TInt32(v)));
  return l;
}

}  // namespace

TEST(List, EmptyListRaises) {
  QX_TList l;
  EXPECT_TRUE(l.IsEmpty());
  EXPECT_EQ(l.GetCount(), 0u);
  EXPECT_THROW(l.GetFirst(), QX_EOutOfBoundsOfList);
  EXPECT_THROW(l.GetLast(), QX_EOutOfBoundsOfList);
  EXPECT_THROW(l.GetFirstNode(), QX_EOutOfBoundsOfList);
  EXPECT_THROW(l.GetLastNode(), QX_EOutOfBoundsOfList);
  EXPECT_THROW(l.RemoveFirst(), QX_EOutOfBoundsOfList);
  EXPECT_THROW(l.RemoveLast(), QX_EOutOfBoundsOfList);
  EXPECT_THROW(l.GetAt(0), QX_EOutOfBoundsOfList);
  // A search that finds nothing answers null or false, while Remove of a missing value raises.
  EXPECT_EQ(l.Find(QX_TAny(QX_TInt32(1))), nullptr);
  EXPECT_FALSE(l.Contains(QX_TAny(QX_TInt32(1))));
  EXPECT_THROW(l.Remove(QX_TAny(QX_TInt32(1))), QX_EElementNotInList);
}

TEST(List, InsertMoveRemove) {
  QX_TList l = Of({1, 2, 3});
  l.Prepend(QX_TAny(QX_TInt32(0)));
  EXPECT_EQ(Values(l), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_THROW(l.GetAt(4), QX_EOutOfBoundsOfList);
  // The index is unsigned, so -1 arrives as 4294967295 and raises; it does not count from the end
  // as a QX_TString index does.
  EXPECT_THROW(l.GetAt(static_cast<QX_TUInt32>(-1)), QX_EOutOfBoundsOfList);
  // A null node stands for the far end: InsertBefore(nullptr) appends the 9, InsertAfter(nullptr)
  // puts the -1 in front.
  l.InsertBefore(nullptr, QX_TAny(QX_TInt32(9)));
  l.InsertAfter(nullptr, QX_TAny(QX_TInt32(-1)));
  EXPECT_EQ(Values(l), (std::vector<int>{-1, 0, 1, 2, 3, 9}));
  // The first argument is the anchor and the second the node that moves: the last node, 9, goes
  // before -1. MoveAfter below takes its arguments in the same order and brings 9 back to the end.
  l.MoveBefore(l.GetFirstNode(), l.GetLastNode());
  EXPECT_EQ(Values(l), (std::vector<int>{9, -1, 0, 1, 2, 3}));
  l.MoveAfter(l.GetLastNode(), l.GetFirstNode());
  EXPECT_EQ(Values(l), (std::vector<int>{-1, 0, 1, 2, 3, 9}));

  QX_TList dup = Of({5, 7, 5});
  // Only the first match goes: 5, 7, 5 becomes 7, 5.
  dup.Remove(QX_TAny(QX_TInt32(5)));
  EXPECT_EQ(Values(dup), (std::vector<int>{7, 5}));

  QX_TList other = Of({1});
  // Snapshot to show that the refused calls below leave the list as it was. A node of another list
  // raises, both as the node to remove and as the node to move, and so does null.
  QX_TList before = l;
  EXPECT_THROW(l.RemoveNode(other.GetFirstNode()), QX_EElementNotInList);
  EXPECT_THROW(l.MoveBefore(l.GetFirstNode(), other.GetFirstNode()), QX_EElementNotInList);
  EXPECT_THROW(l.RemoveNode(nullptr), QX_EElementNotInList);
  EXPECT_TRUE(l == before);
  EXPECT_EQ(other.GetCount(), 1u);
  // From -1, 0, 1, 2, 3, 9 this takes the 0 at index 1; the operator below then takes the node
  // holding -1.
  l.RemoveAt(1);
  l -= l.GetFirstNode();
  EXPECT_EQ(Values(l), (std::vector<int>{1, 2, 3, 9}));
}

TEST(List, EqualityCopyAssignment) {
  EXPECT_TRUE(QX_TList() == QX_TList());
  EXPECT_FALSE(Of({1, 2}) == Of({2, 1}));
  EXPECT_FALSE(Of({1, 2}) == Of({1}));
  EXPECT_FALSE(Of({1}).IsEqual(QX_TString("1")));
  QX_TList a = Of({1, 2});
  const QX_TList& alias = a;
  a = alias;  // self-assignment
  EXPECT_EQ(Values(a), (std::vector<int>{1, 2}));
  QX_TList b(a);
  // GetAt gives access to the stored element, so Assign changes b in place. That a keeps its 1
  // shows that copying a list copies its elements.
  b.GetAt(0).Assign(QX_TInt32(5));
  EXPECT_EQ(Values(a), (std::vector<int>{1, 2}));
  EXPECT_EQ(Values(b), (std::vector<int>{5, 2}));
}

TEST(List, PackRoundTripAndCorruptCounts) {
  QX_TList l;
  l.Append(QX_TAny(QX_TInt32(1)));
  l.Append(QX_TAny("two"));
  l.Append(QX_TAny(QX_TList(Of({3}))));
  QX_TPackage p;
  p.PackObject(l);
  p.Rewind();
  // The target starts with four elements, so Unpack has to replace the content; appending would
  // leave seven.
  QX_TList back = Of({8, 8, 8, 8});
  p.UnpackObject(back);
  EXPECT_TRUE(back == l);

  // A count far beyond the input.
  const QX_TUInt8 bytes[] = {0x07, 0x7F, 0xFF, 0xFF, 0xFF};
  QX_TPackage bad(bytes, sizeof bytes);
  EXPECT_THROW(back.Unpack(bad), QX_EException);
}

TEST(List, Print) {
  std::ostringstream out;
  QX_TList().Print(out);
  EXPECT_EQ(out.str(), "LIST\n{\n}");
  std::ostringstream out2;
  Of({1, 2}).Print(out2);
  EXPECT_EQ(out2.str(), "LIST\n{\n  1\n  2\n}");
}

TEST(Iterator, WithoutPositionRaises) {
  QX_TIterator it;
  EXPECT_THROW(it.First(), QX_EIteratorNotInitialized);
  EXPECT_THROW(it.Next(), QX_EIteratorNotInitialized);
  // Even the bounds test raises without a position, so a walk with an unset iterator fails at once
  // instead of looking like an empty list. GetContainer still answers, with null.
  EXPECT_THROW(it.IsOutOfBounds(), QX_EIteratorNotInitialized);
  EXPECT_THROW(it.GetCurrent(), QX_EIteratorNotInitialized);
  EXPECT_THROW(it.Remove(), QX_EIteratorNotInitialized);
  EXPECT_THROW(it++, QX_EIteratorNotInitialized);
  EXPECT_EQ(it.GetContainer(), nullptr);
  QX_TConstIterator c(static_cast<const QX_IIteratable*>(nullptr));
  EXPECT_THROW(c.GetKey(), QX_EIteratorNotInitialized);
}

TEST(Iterator, WalksAndStopsAtTheEnds) {
  QX_TList empty;
  QX_TIterator e(&empty);
  // On an empty list both end tests hold at once, and stepping either way neither raises nor
  // changes that. Only reading the current element raises.
  EXPECT_TRUE(e.IsBeforeFirst());
  EXPECT_TRUE(e.IsAfterLast());
  e.Next();
  e.Previous();
  EXPECT_TRUE(e.IsBeforeFirst() && e.IsAfterLast());
  EXPECT_THROW(e.GetCurrent(), QX_EIteratorOutOfBounds);

  QX_TList l = Of({1, 2, 3});
  QX_TIterator it(&l);
  EXPECT_EQ(it.GetCurrent()->GetInt32(), 1);
  it.Next().Next();
  EXPECT_EQ(it.GetCurrent()->GetInt32(), 3);
  // The postfix form returns the iterator itself, already advanced, and not a copy at the old
  // position.
  QX_TIterator& same = it++;
  EXPECT_EQ(&same, &it);
  EXPECT_TRUE(it.IsAfterLast());
  EXPECT_FALSE(it.IsBeforeFirst());
  // Steps beyond an end do not add up: after two moves past 3, a single Previous is back on it.
  // The front behaves the same way.
  it.Next();
  EXPECT_TRUE(it.IsAfterLast());
  it.Previous();
  EXPECT_EQ(it.GetCurrent()->GetInt32(), 3);
  it.First().Previous();
  EXPECT_TRUE(it.IsBeforeFirst());
  it.Previous();
  EXPECT_TRUE(it.IsBeforeFirst());
  it.Next();
  EXPECT_EQ(it.GetCurrent()->GetInt32(), 1);

  QX_TIterator copy(it);
  copy.Next();
  EXPECT_EQ(it.GetCurrent()->GetInt32(), 1);
  EXPECT_EQ(copy.GetCurrent()->GetInt32(), 2);
  QX_TIterator assigned;
  // Assignment does not take over the position as the copy constructor does: copy stands on 2, yet
  // assigned starts at 1.
  assigned = copy;
  EXPECT_EQ(assigned.GetCurrent()->GetInt32(), 1);
}

TEST(Iterator, RemoveDuringWalk) {
  QX_TList l = Of({1, 2, 3, 4});
  // Remove steps back to the element before the removed one, so the loop's it++ lands on the
  // successor: after 2 is removed the iterator is on 1 and advances to 3. An extra step after
  // Remove would skip an element.
  for (QX_TIterator it(&l); !it.IsOutOfBounds(); it++)
    if (it.GetCurrent()->GetInt32() % 2 == 0) it.Remove();
  EXPECT_EQ(Values(l), (std::vector<int>{1, 3}));

  QX_TIterator first(&l);
  first.Remove();
  EXPECT_TRUE(first.IsBeforeFirst());
  first.Next();
  EXPECT_EQ(first.GetCurrent()->GetInt32(), 3);
  first.Remove();
  EXPECT_TRUE(l.IsEmpty());
  first.Next();
  EXPECT_TRUE(first.IsBeforeFirst() && first.IsAfterLast());

  QX_TList all = Of({1, 2, 3});
  // Removing the first element leaves the iterator before the first, which counts as out of
  // bounds. The loop goes on because it++ runs before the condition is tested again.
  for (QX_TIterator it(&all); !it.IsOutOfBounds(); it++) it.Remove();
  EXPECT_TRUE(all.IsEmpty());
}

TEST(Iterator, KeysAndPositionsFromTheRegistry) {
  QX_TList a = Of({1}), b = Of({2});
  QX_TListIterationInfo pa(&a), pb(&b);
  QX_IPackable* k1 = pa.GetKey();
  QX_IPackable* k2 = pb.GetKey();
  // Both positions hand out the same key object, and the second call has filled it with b's node.
  // A key must therefore be used before the next GetKey.
  EXPECT_EQ(k1, k2);
  EXPECT_EQ(static_cast<QX_TAny*>(k2->CastTo("QX_TAny"))->GetPointer(), static_cast<void*>(b.GetFirstNode()));

  QX_TObject* o = QX_TListIterationInfo::ClassDescriptor()->CreateInstance();
  ASSERT_NE(o, nullptr);
  auto* info = static_cast<QX_IIterationInfo*>(o->CastTo("QX_IIterationInfo"));
  // An instance made by the registry has no list: the end tests both answer true, but moving
  // raises. The caller owns the object and deletes it.
  EXPECT_TRUE(info->IsBeforeFirst() && info->IsAfterLast());
  EXPECT_THROW(info->First(), QX_EIteratorNotInitialized);
  delete o;
}
