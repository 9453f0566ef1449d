// QX_TQueue: a priority queue of variants. Elements of higher priority come first; among equal
// priorities, the earlier added comes first. Walking the queue (QX_IIteratable) visits the
// elements in that order; the position's key is a variant holding the address of its current
// record, shared by all positions of the calling thread (valid until the next GetKey there).
//
// Packed as the element count followed by each element's priority (int32) and value, first to
// last; printed and written in typed text as the dictionary does, the priority in place of the key:
//   QX_TQueue {
//     [ 5 ] = QX_TString { "urgent" }
//     [ 0 ] = ... }
#pragma once

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tobject.h>

#include <list>

class QX_TQueue : public QX_TObject,
                  public virtual QX_IPackable,
                  public virtual QX_IIteratable,
                  public virtual QX_IPrintable,
                  public virtual QX_IHumanReadable {
  QX_DECLARE_CLASS(QX_TQueue)

 public:
  struct Record {
    QX_TAny value;
    QX_TInt32 priority;
  };

  QX_TQueue() = default;
  QX_TQueue(const QX_TQueue&) = default;
  QX_TQueue& operator=(const QX_TQueue&) = default;

  virtual QX_TQueue& Push(const QX_TAny& value, QX_TInt32 priority = 0);
  // Removes and returns the first element; an empty queue raises QX_EOutOfBoundsOfQueue.
  virtual QX_TAny Pop();
  // The first element; an empty queue raises QX_EOutOfBoundsOfQueue.
  virtual const QX_TAny& Peek() const;
  // The element at the index (0 is the first); outside raises QX_EOutOfBoundsOfQueue.
  virtual const QX_TAny& operator[](QX_TUInt32 index) const;
  virtual bool Contains(const QX_TAny& value) const;
  // Removes the first element equal to the value; none raises QX_EElementNotInQueue.
  virtual QX_TQueue& Remove(const QX_TAny& value);
  virtual void Clear() { m_records.clear(); }
  QX_TUInt32 GetCount() const { return static_cast<QX_TUInt32>(m_records.size()); }
  bool IsEmpty() const { return m_records.empty(); }

  QX_IIterationInfo* CreateIterationInfo() const override;

  // QX_IPackable
  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new QX_TQueue(*this); }
  bool IsEqual(const QX_IPackable& other) const override;

  // QX_IPrintable, QX_IHumanReadable
  std::ostream& Print(std::ostream& out) const override;
  bool WriteBody(QX_THumanReadableStream& stream) const override;
  bool ReadBody(QX_THumanReadableStream& stream) override;
  bool IsMultiLine() const override { return !m_records.empty(); }

 private:
  friend class QX_TQueueIterationInfo;
  std::list<Record> m_records;
};

class QX_TQueueIterationInfo : public QX_TObject, public virtual QX_IIterationInfo {
  QX_DECLARE_CLASS(QX_TQueueIterationInfo)

 public:
  QX_TQueueIterationInfo() = default;
  explicit QX_TQueueIterationInfo(const QX_TQueue* queue);
  QX_TQueueIterationInfo(const QX_TQueueIterationInfo&) = default;

  QX_IIterationInfo* Clone() const override { return new QX_TQueueIterationInfo(*this); }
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
  void CheckQueue() const;
  void CheckInside() const;
  QX_TQueue* m_queue = nullptr;
  std::list<QX_TQueue::Record>::iterator m_current;
  bool m_beforeFirst = true;
  bool m_afterLast = true;
};
