// QX_TList: a doubly linked list of variants. Each element is a copy of the value given, kept
// in a record (QX_TListNode) that callers may hold as a position: inserting next to it, moving
// or removing it needs no search. Records of one list are never moved to another.
#pragma once

#include <QXTypes/qx_tany.h>

// Keeps variants in a chain of records linked both ways and reachable from either end, and walks
// that chain through a separate position object. Calls that take a value or an index must first
// find their record, while calls that take a record start right at it. A generic iterator gets its
// position from CreateIterationInfo and steps it. That position holds plain pointers to the list
// and to one record, so neither may go away while the position is in use.
class QX_TList;

struct QX_TListNode {
  // Ties the record to one list, so a record handed in by a caller can be told from a foreign one
  // without walking a chain.
  QX_TList* owner;
  QX_TAny value;
  QX_TListNode* next;
  QX_TListNode* previous;
};

class QX_TList : public QX_TObject,
                 public virtual QX_IPackable,
                 public virtual QX_IIteratable,
                 public virtual QX_IPrintable,
                 public virtual QX_IHumanReadable {
  QX_DECLARE_CLASS(QX_TList)

 public:
  QX_TList() = default;
  QX_TList(const QX_TList& other);
  ~QX_TList() override;

  virtual QX_TList& operator=(const QX_TList& other);
  virtual bool IsEmpty() const { return m_count == 0; }
  virtual QX_TUInt32 GetCount() const { return m_count; }
  virtual bool Contains(const QX_TAny& value) const;
  virtual const QX_TListNode* GetNodeAt(QX_TUInt32 index) const;
  virtual QX_TListNode* GetNodeAt(QX_TUInt32 index);
  virtual const QX_TListNode* Find(const QX_TAny& value) const;
  virtual QX_TListNode* Find(const QX_TAny& value);
  virtual const QX_TAny& GetAt(QX_TUInt32 index) const;
  virtual QX_TAny& GetAt(QX_TUInt32 index);
  virtual const QX_TAny& operator[](QX_TUInt32 index) const { return GetAt(index); }
  virtual QX_TAny& operator[](QX_TUInt32 index) { return GetAt(index); }
  virtual const QX_TListNode* GetFirstNode() const;
  virtual QX_TListNode* GetFirstNode();
  virtual const QX_TListNode* GetLastNode() const;
  virtual QX_TListNode* GetLastNode();
  virtual const QX_TAny& GetFirst() const;
  virtual QX_TAny& GetFirst();
  virtual const QX_TAny& GetLast() const;
  virtual QX_TAny& GetLast();
  // Goes through the virtual Append, so overriding Append also changes Add and +=.
  virtual QX_TListNode* Add(const QX_TAny& value) { return Append(value); }
  virtual QX_TListNode* Prepend(const QX_TAny& value);
  virtual QX_TListNode* Append(const QX_TAny& value);
  virtual QX_TListNode* InsertBefore(QX_TListNode* position, const QX_TAny& value);
  virtual QX_TListNode* InsertAfter(QX_TListNode* position, const QX_TAny& value);
  virtual QX_TListNode* MoveBefore(QX_TListNode* position, QX_TListNode* node);
  virtual QX_TListNode* MoveAfter(QX_TListNode* position, QX_TListNode* node);
  virtual QX_TList& operator+=(const QX_TAny& value) {
    Add(value);
    return *this;
  }
  virtual QX_TList& Remove(const QX_TAny& value);
  virtual QX_TList& RemoveNode(QX_TListNode* node);
  virtual QX_TList& RemoveAt(QX_TUInt32 index);
  virtual QX_TList& RemoveFirst();
  virtual QX_TList& RemoveLast();
  // A QX_TListNode* argument selects this overload and drops exactly that record; a variant
  // argument selects the one below, which goes by value.
  virtual QX_TList& operator-=(QX_TListNode* node) { return RemoveNode(node); }
  virtual QX_TList& operator-=(const QX_TAny& value) { return Remove(value); }
  virtual bool operator==(const QX_TList& other) const;
  virtual bool operator!=(const QX_TList& other) const { return !(*this == other); }

  void Clear();
  static bool RegisterPackingCode();

  // QX_IPackable
  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  // The caller owns the copy. A derived class must override this, or its clones come out as plain
  // QX_TList objects.
  QX_IPackable* Clone() const override { return new QX_TList(*this); }
  bool IsEqual(const QX_IPackable& other) const override;
  // QX_IIteratable
  QX_IIterationInfo* CreateIterationInfo() const override;
  // QX_IPrintable
  std::ostream& Print(std::ostream& out) const override;
  // QX_IHumanReadable
  bool WriteBody(QX_THumanReadableStream& stream) const override;
  bool ReadBody(QX_THumanReadableStream& stream) override;
  // An empty list gives false, one element is enough for true.
  bool IsMultiLine() const override { return m_count != 0; }

 private:
  QX_TListNode* NewNode(const QX_TAny& value);
  // Appends a record that takes over the variant's value (the variant is left ILLEGAL).
  QX_TListNode* AppendTaking(QX_TAny& value);
  QX_TListNode* LinkLast(QX_TListNode* node);
  void Unlink(QX_TListNode* node);
  void CheckOwned(const QX_TListNode* node) const;
  // Both ends are null while the list is empty, in step with a count of 0.
  QX_TListNode* m_head = nullptr;
  QX_TListNode* m_tail = nullptr;
  // Must change with every link and unlink: IsEmpty, GetCount and IsMultiLine read it and never
  // look at the chain.
  QX_TUInt32 m_count = 0;
};

class QX_TListIterationInfo : public QX_TObject, public virtual QX_IIterationInfo {
  QX_DECLARE_CLASS(QX_TListIterationInfo)

 public:
  QX_TListIterationInfo() = default;
  explicit QX_TListIterationInfo(const QX_TList* list);
  QX_TListIterationInfo(const QX_TListIterationInfo& other) = default;

  // Copies the pointers, not the list, so both positions stand on the same record; removing it
  // through one does not update the other.
  QX_IIterationInfo* Clone() const override { return new QX_TListIterationInfo(*this); }
  QX_IIterationInfo& First() override;
  QX_IIterationInfo& Next() override;
  QX_IIterationInfo& Previous() override;
  QX_IIterationInfo& Last() override;
  bool IsBeforeFirst() const override { return m_beforeFirst; }
  bool IsAfterLast() const override { return m_afterLast; }
  QX_IPackable* GetKey() const override;
  QX_TAny* GetCurrent() const override;
  QX_IIterationInfo& Remove() override;

 private:
  void CheckList() const;
  // Both flags start true, so a position without a list is out of bounds at either end and a loop
  // testing IsOutOfBounds ends before its first pass.
  bool m_beforeFirst = true;
  bool m_afterLast = true;
  // Not const although the constructor takes a const list, since GetCurrent hands out a changeable
  // element; QX_TConstIterator puts the const back.
  QX_TList* m_list = nullptr;
  QX_TListNode* m_current = nullptr;
};
