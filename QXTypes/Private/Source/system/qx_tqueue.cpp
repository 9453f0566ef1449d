// The priority queue and its position objects.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_tqueue.h>

#include <ostream>

namespace {
// Keeps values ordered by falling priority, and by age within one priority, so that the front
// record is the next to leave. Push alone decides the position; Unpack and ReadBody rebuild a
// queue through it and swap the result in when all input has been read. The iteration object
// points into the records of a queue and uses two flags for the places before the first and after
// the last element. On an empty queue both flags are set.
const char kSourceFile[] = "QXTypes/Private/Source/qx_tqueue";
}

QX_IMPLEMENT_CLASS(QX_TQueue, QX_TObject, nullptr, QX_IPackable, QX_IIteratable, QX_IPrintable, QX_IHumanReadable)
QX_IMPLEMENT_CLASS(QX_TQueueIterationInfo, QX_TObject, nullptr, QX_IIterationInfo)

QX_TQueue& QX_TQueue::Push(const QX_TAny& value, QX_TInt32 priority) {
  // The search runs from the back. With priorities 5, 3, 3, 1 a new 3 passes the 1, stops at the
  // second 3 and goes in between them, so equal priorities leave in order of arrival.
  auto it = m_records.end();
  // After every element of the same or higher priority.
  while (it != m_records.begin()) {
    auto before = std::prev(it);
    if (before->priority >= priority) break;
    it = before;
  }
  m_records.insert(it, Record{value, priority});
  return *this;
}

QX_TAny QX_TQueue::Pop() {
  if (m_records.empty()) QX_RAISE_AT(QX_EOutOfBoundsOfQueue(), kSourceFile);
  QX_TAny value;
  // The value is exchanged with an empty variant before its record is dropped.
  value.Swap(m_records.front().value);
  m_records.pop_front();
  return value;
}

// The reference points into the front record, so it must not be used after that record has been
// popped or removed.
const QX_TAny& QX_TQueue::Peek() const {
  if (m_records.empty()) QX_RAISE_AT(QX_EOutOfBoundsOfQueue(), kSourceFile);
  return m_records.front().value;
}

// Index 0 is the element Pop would take next; higher indexes follow in the order of leaving.
const QX_TAny& QX_TQueue::operator[](QX_TUInt32 index) const {
  if (index >= m_records.size()) QX_RAISE_AT(QX_EOutOfBoundsOfQueue(), kSourceFile);
  return std::next(m_records.begin(), index)->value;
}

bool QX_TQueue::Contains(const QX_TAny& value) const {
  for (const Record& r : m_records)
    if (r.value == value) return true;
  return false;
}

// Takes out just the match nearest the front; further equal values stay. A value that is not found
// raises.
QX_TQueue& QX_TQueue::Remove(const QX_TAny& value) {
  for (auto it = m_records.begin(); it != m_records.end(); ++it) {
    if (it->value == value) {
      m_records.erase(it);
      return *this;
    }
  }
  QX_RAISE_AT(QX_EElementNotInQueue(), kSourceFile);
}

QX_IIterationInfo* QX_TQueue::CreateIterationInfo() const { return new QX_TQueueIterationInfo(this); }


// ---- Packed and typed text forms ---------------------------------------------------------

QX_IPacking& QX_TQueue::Pack(QX_IPacking& stream) const {
  stream.PackUInt32(GetCount());
  for (const Record& r : m_records) stream.PackInt32(r.priority).PackObject(r.value);
  return stream;
}

QX_IUnpacking& QX_TQueue::Unpack(QX_IUnpacking& stream) {
  QX_TUInt32 count = 0;
  stream.UnpackUInt32(count);
  // Every record takes several bytes: a count beyond the input is corrupt.
  if (count > stream.RemainingBound()) QX_RAISE_AT(QX_EWrongPacketSize(), kSourceFile);
  // Reading goes into a separate queue, so an exception halfway leaves this one unchanged.
  QX_TQueue read;
  for (QX_TUInt32 i = 0; i < count; ++i) {
    Record r{QX_TAny(), 0};
    stream.UnpackInt32(r.priority).UnpackObject(r.value);
    // Pack writes the records in queue order, so Push finds each place at the back at once. Input
    // in another order is sorted here.
    read.Push(r.value, r.priority);
  }
  m_records.swap(read.m_records);
  return stream;
}

bool QX_TQueue::IsEqual(const QX_IPackable& other) const {
  const QX_TQueue* o = QX_DynamicCast<QX_TQueue>(&other);
  // The sizes must match before the loop, which tests only the end of a and would otherwise run b
  // past its own end.
  if (!o || o->m_records.size() != m_records.size()) return false;
  for (auto a = m_records.begin(), b = o->m_records.begin(); a != m_records.end(); ++a, ++b)
    if (a->priority != b->priority || !(a->value == b->value)) return false;
  return true;
}

std::ostream& QX_TQueue::Print(std::ostream& out) const {
  out << "QUEUE\n" << QX_IPrintable::GetIndentationString() << "{\n";
  QX_IPrintable::IncreaseIndentation();
  for (const Record& r : m_records) {
    out << QX_IPrintable::GetIndentationString() << "[" << r.priority << "] = ";
    // Two levels set the lines of a nested value apart from the record line. Each increase needs
    // its decrease, because the level is not kept in this queue and would shift later output.
    QX_IPrintable::IncreaseIndentation();
    QX_IPrintable::IncreaseIndentation();
    r.value.Print(out);
    out << "\n";
    QX_IPrintable::DecreaseIndentation();
    QX_IPrintable::DecreaseIndentation();
  }
  QX_IPrintable::DecreaseIndentation();
  return out << QX_IPrintable::GetIndentationString() << "}";
}

bool QX_TQueue::WriteBody(QX_THumanReadableStream& s) const {
  bool first = true;
  for (const Record& r : m_records) {
    // The line break goes between records, so none follows the last one.
    if (!first) s.Apply(&QX_THumanReadableStream::NewLine);
    first = false;
    s.WriteText("[ ").WriteInt32(r.priority).WriteText(" ] = ");
    s.IncreaseIndentation();
    s.IncreaseIndentation();
    s.WriteHumanReadable(r.value);
    s.DecreaseIndentation();
    s.DecreaseIndentation();
  }
  return false;
}

bool QX_TQueue::ReadBody(QX_THumanReadableStream& s) {
  // Skips white space and returns the next character, so the spacing written by WriteBody is
  // optional on reading.
  auto next = [&s]() {
    s.ReadWhileIn(QX_TString::WhiteSpace);
    return s.ReadChar();
  };
  // Read into a fresh queue so that a syntax error leaves this one unchanged.
  QX_TQueue read;
  for (;;) {
    // The opening brace must already have been read: a record or the closing brace is expected
    // here, and the closing brace is consumed.
    const char c = next();
    if (c == '}') break;
    if (c != '[') s.RaiseSyntaxError();
    QX_TInt32 priority = 0;
    s.ReadInt32(priority);
    if (next() != ']') s.RaiseSyntaxError();
    if (next() != '=') s.RaiseSyntaxError();
    QX_TAny value;
    s.ReadHumanReadable(value);
    read.Push(value, priority);
  }
  m_records.swap(read.m_records);
  return true;
}

// The const is cast away because Remove changes the queue through this pointer. A null queue is
// accepted here, but the moving and reading methods then raise.
QX_TQueueIterationInfo::QX_TQueueIterationInfo(const QX_TQueue* queue) : m_queue(const_cast<QX_TQueue*>(queue)) {
  if (m_queue) First();
}

void QX_TQueueIterationInfo::CheckQueue() const {
  if (!m_queue) QX_RAISE_AT(QX_EIteratorNotInitialized(), kSourceFile);
}

void QX_TQueueIterationInfo::CheckInside() const {
  CheckQueue();
  if (m_beforeFirst || m_afterLast) QX_RAISE_AT(QX_EIteratorOutOfBounds(), kSourceFile);
}

QX_IIterationInfo& QX_TQueueIterationInfo::First() {
  CheckQueue();
  m_current = m_queue->m_records.begin();
  // With no element both flags are set, so CheckInside refuses access and m_current is not
  // dereferenced.
  m_beforeFirst = m_afterLast = m_queue->m_records.empty();
  return *this;
}

QX_IIterationInfo& QX_TQueueIterationInfo::Last() {
  CheckQueue();
  bool empty = m_queue->m_records.empty();
  m_current = empty ? m_queue->m_records.end() : std::prev(m_queue->m_records.end());
  m_beforeFirst = m_afterLast = empty;
  return *this;
}

// From before the first element this moves to the first; after the last it stays put. On an empty
// queue First sets both flags again.
QX_IIterationInfo& QX_TQueueIterationInfo::Next() {
  CheckQueue();
  if (m_beforeFirst) return First();
  if (m_afterLast) return *this;
  ++m_current;
  if (m_current == m_queue->m_records.end()) m_afterLast = true;
  return *this;
}

// Mirrors Next: from after the last element it returns to the last, and before the first it stays.
QX_IIterationInfo& QX_TQueueIterationInfo::Previous() {
  CheckQueue();
  if (m_afterLast) return Last();
  if (m_beforeFirst) return *this;
  if (m_current == m_queue->m_records.begin()) {
    m_beforeFirst = true;
  } else {
    --m_current;
  }
  return *this;
}

QX_IPackable* QX_TQueueIterationInfo::GetKey() const {
  CheckInside();
  // One shared variant per thread, overwritten by every call.
  thread_local QX_TAny key;
  // The key is the address of the record, so two equal values in the queue still have different
  // keys.
  key = QX_TAny(static_cast<QX_TPointer>(&*m_current));
  return &key;
}

QX_TAny* QX_TQueueIterationInfo::GetCurrent() const {
  CheckInside();
  return &m_current->value;
}

QX_IIterationInfo& QX_TQueueIterationInfo::Remove() {
  CheckInside();
  // Stepping back comes before erasing, while the iterator is still valid. With A, B, C and the
  // position on B, it moves to A, B goes, and Next reaches C. This needs a container whose other
  // iterators survive an erase.
  auto removed = m_current;
  Previous();
  // Before-first keeps no record; after a removal of the first element Next starts again at the front.
  m_queue->m_records.erase(removed);
  // Previous does not move m_current at the front, so it would still refer to the erased record.
  if (m_beforeFirst) m_current = m_queue->m_records.end();
  return *this;
}
