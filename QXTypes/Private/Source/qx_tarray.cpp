// QX_TArray and its iteration record QX_TArrayIterationInfo.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_memory.h>
#include <QXTypes/qx_packingcodes.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_thumanreadablestream.h>

#include <cstdint>
#include <deque>
#include <limits>
#include <new>
#include <ostream>

namespace {

// Implements an array over a 32-bit index range, together with the record that walks it. The
// elements in use run from m_lower up to but not including m_upperEnd, inside a storage window
// that may have spare slots at an end that is not fixed. The non-const index operator widens the
// range through SetLowerBound and SetUpperBound, which get new slots from MakeStorage; Append and
// ReadBody grow the array by the same path. The iteration record keeps an index rather than a
// pointer to an element, so replacing the storage does not disturb it, and it steps over empty
// elements.
const char kSource[] = "QXTypes/Private/Source/qx_tarray";
constexpr QX_TInt64 kMinIndex = std::numeric_limits<QX_TInt32>::min();
constexpr QX_TInt64 kMaxIndex = std::numeric_limits<QX_TInt32>::max();

// Ranges up to this many elements are reserved at once when read from a stream that cannot
// tell its size; longer ones are collected as their elements arrive.
constexpr QX_TInt64 kElementsAtOnce = 4096;

// Plain division would round negative values toward zero: here -1 gives -((1 + 7) / 8 * 8) = -8,
// while 5 gives 0.
QX_TInt64 RoundDown8(QX_TInt64 x) { return x >= 0 ? x / 8 * 8 : -((-x + 7) / 8 * 8); }
// For example 5 gives 8, 8 stays 8 and -5 gives 0.
QX_TInt64 RoundUp8(QX_TInt64 x) { return -RoundDown8(-x); }

// Every index and storage edge must stay within 32 bits.
void CheckEdge(QX_TInt64 edge) {
  // Exclusive ends are tested here too, so the largest usable index is one below the 32-bit
  // maximum.
  if (edge < kMinIndex || edge > kMaxIndex) QX_RAISE_AT(QX_EOutOfBoundsOfArray(), kSource);
}

}  // namespace

QX_IMPLEMENT_CLASS(QX_TArray, QX_TObject, &QX_TArray::RegisterPackingCode, QX_IPackable, QX_IIteratable,
                   QX_IPrintable, QX_IHumanReadable)
QX_IMPLEMENT_CLASS(QX_TArrayIterationInfo, QX_TObject, nullptr, QX_IIterationInfo)

bool QX_TArray::RegisterPackingCode() {
  QX_RegisterPackingCode(QX_kPackCodeArray, ClassDescriptor());
  return true;
}

// ---- Storage ---------------------------------------------------------------------------------

void QX_TArray::MakeStorage(QX_TInt64 start, QX_TInt64 end) {
  // The new block is allocated before the old one is deleted, so a failed allocation leaves the
  // array as it was. Old elements are not carried over, which is why the bound setters build in a
  // second array.
  CheckEdge(start);
  CheckEdge(end);
  QX_TAny* fresh = nullptr;
  if (start < end) {
    try {
      fresh = new QX_TAny[static_cast<size_t>(end - start)];
    } catch (const std::bad_alloc&) {
      QX_RAISE_AT(QX_EOutOfMemory(), kSource);
    }
  }
  delete[] m_storage;
  m_storage = fresh;
  m_storageStart = static_cast<QX_TInt32>(start);
  // An empty request gives a null block and a window of zero width at start.
  m_storageEnd = static_cast<QX_TInt32>(start < end ? end : start);
}

void QX_TArray::FreeStorage() {
  // The window edges keep their old values, so a caller that goes on using the array must set
  // them.
  delete[] m_storage;
  m_storage = nullptr;
}

bool QX_TArray::IsEmptyAt(QX_TInt64 index) const { return !At(index).Differs(QX_TAny::GetIllegal()); }

// ---- Construction ----------------------------------------------------------------------------

QX_TArray::QX_TArray(QX_TInt32 count) : m_upperEnd(count), m_lowerFixed(true), m_upperFixed(true) {
  if (count > 0) MakeStorage(0, count);
}

QX_TArray::QX_TArray(QX_TInt32 first, QX_TInt32 last) : m_lowerFixed(true), m_upperFixed(true) {
  // The ends may come in either order: (5, 2) gives the indices 2 to 5, with m_upperEnd at 6.
  if (last < first) std::swap(first, last);
  CheckEdge(static_cast<QX_TInt64>(last) + 1);
  MakeStorage(first, static_cast<QX_TInt64>(last) + 1);
  m_lower = first;
  m_upperEnd = last + 1;
}

QX_TArray::QX_TArray(const QX_TArray& other)
    : QX_IInterface(other),
      QX_IPackable(other),
      QX_IIteratable(other),
      QX_IPrintable(other),
      QX_IHumanReadable(other),
      QX_TObject(other) {
  Assign(other);
}

QX_TArray::~QX_TArray() { FreeStorage(); }

QX_TArray& QX_TArray::Assign(const QX_TArray& other) {
  // Without this test FreeStorage would destroy the source.
  if (this == &other) return *this;
  // A fixed end is copied without spare slots, a free end with them. For the range 0 to 5 in a
  // window ending at 9, the copy gets 6 slots if the upper end is fixed and 9 if it is free.
  const QX_TInt64 start = other.m_lowerFixed ? other.m_lower : other.m_storageStart;
  const QX_TInt64 end = other.m_upperFixed ? other.m_upperEnd : other.m_storageEnd;
  FreeStorage();
  MakeStorage(start, end);
  m_lower = other.m_lower;
  m_upperEnd = other.m_upperEnd;
  m_lowerFixed = other.m_lowerFixed;
  m_upperFixed = other.m_upperFixed;
  for (QX_TInt64 i = m_lower; i < m_upperEnd; ++i) At(i).Assign(other.At(i));
  return *this;
}

// ---- Bounds ----------------------------------------------------------------------------------

QX_TArray& QX_TArray::SetUpperBound(QX_TInt32 last, bool fixed) {
  // A free end gets room ahead: last = 5 gives a window end of 9, and last = 9 gives 17.
  const QX_TInt64 newEnd = fixed ? static_cast<QX_TInt64>(last) + 1 : RoundUp8(last) + 1;
  CheckEdge(static_cast<QX_TInt64>(last) + 1);
  CheckEdge(newEnd);
  if (last < m_lower) {
    // A bound below the range drags the lower bound along, which a fixed lower end forbids.
    if (m_lowerFixed) QX_RAISE_AT(QX_EOutOfBoundsOfArray(), kSource);
    for (QX_TInt64 i = m_lower; i < m_upperEnd; ++i) At(i).Assign(QX_TAny::GetIllegal());
    // The range becomes empty exactly at the new bound. The storage is dropped, so that the
    // window can never lie beside the range; the next growth makes new storage.
    FreeStorage();
    m_storageStart = m_storageEnd = last + 1;
    m_lower = last + 1;
  } else if (last >= m_storageEnd || !m_storage) {
    const QX_TInt64 start = m_storage ? m_storageStart : m_lower;
    // The larger block is built in a temporary array, so a failed allocation changes nothing here.
    // After the swap the temporary's destructor frees the old block.
    QX_TArray grown;
    grown.MakeStorage(start, newEnd);
    for (QX_TInt64 i = m_lower; i < m_upperEnd; ++i) grown.At(i).Swap(At(i));
    std::swap(m_storage, grown.m_storage);
    m_storageStart = grown.m_storageStart;
    m_storageEnd = grown.m_storageEnd;
  } else {
    // Lowering the bound leaves old values in the slots above it. They are cleared when the range
    // takes them in again: after moving the bound from 9 to 4 and back, 5 to 9 are empty.
    for (QX_TInt64 i = m_upperEnd; i <= last; ++i) At(i).Assign(QX_TAny::GetIllegal());
  }
  m_upperEnd = last + 1;
  m_upperFixed = fixed;
  return *this;
}

QX_TArray& QX_TArray::SetLowerBound(QX_TInt32 first, bool fixed) {
  // A free lower end is rounded down, so first = -5 starts the window at -8.
  const QX_TInt64 newStart = fixed ? first : RoundDown8(first);
  if (first >= m_upperEnd) {
    if (m_upperFixed) QX_RAISE_AT(QX_EOutOfBoundsOfArray(), kSource);
    for (QX_TInt64 i = m_lower; i < m_upperEnd; ++i) At(i).Assign(QX_TAny::GetIllegal());
    FreeStorage();
    m_storageStart = m_storageEnd = first;
    m_upperEnd = first;
  } else if (first < m_storageStart || !m_storage) {
    // The upper edge of the window stays, so spare slots above the range are kept.
    const QX_TInt64 end = m_storage ? m_storageEnd : m_upperEnd;
    QX_TArray grown;
    grown.MakeStorage(newStart, end);
    for (QX_TInt64 i = m_lower; i < m_upperEnd; ++i) grown.At(i).Swap(At(i));
    std::swap(m_storage, grown.m_storage);
    m_storageStart = grown.m_storageStart;
    m_storageEnd = grown.m_storageEnd;
  } else {
    // These slots may hold values from before the lower bound was raised.
    for (QX_TInt64 i = first; i < m_lower; ++i) At(i).Assign(QX_TAny::GetIllegal());
  }
  m_lower = first;
  m_lowerFixed = fixed;
  return *this;
}

QX_TArray& QX_TArray::SetCount(QX_TInt32 count) {
  // With the lower bound at 2, a count of 3 gives last = 4.
  const QX_TInt64 last = static_cast<QX_TInt64>(m_lower) + count - 1;
  CheckEdge(last);
  SetUpperBound(static_cast<QX_TInt32>(last), true);
  // Set only after SetUpperBound, which refuses a bound below a fixed lower end; a count of 0 asks
  // for just that.
  m_lowerFixed = true;
  return *this;
}

// ---- Elements --------------------------------------------------------------------------------

const QX_TAny& QX_TArray::operator[](QX_TInt32 index) const {
  if (index < m_lower || index >= m_upperEnd) QX_RAISE_AT(QX_EOutOfBoundsOfArray(), kSource);
  return At(index);
}

QX_TAny& QX_TArray::operator[](QX_TInt32 index) {
  // Access past a free end widens the range, even if the caller only reads. In an empty array with
  // free ends at 0, index 5 gives the range 0 to 5 and a window ending at 9; index 8 then fits in
  // place, and 9 moves the elements to a new block. References taken before such a move are
  // invalid.
  if (index < m_lower) {
    if (m_lowerFixed) QX_RAISE_AT(QX_EOutOfBoundsOfArray(), kSource);
    SetLowerBound(index, false);
  }
  if (index >= m_upperEnd) {
    if (m_upperFixed) QX_RAISE_AT(QX_EOutOfBoundsOfArray(), kSource);
    SetUpperBound(index, false);
  }
  return At(index);
}

QX_TArray& QX_TArray::Append(const QX_TAny& value) {
  // The index operator creates the slot just past the range, and raises if the upper end is fixed.
  const QX_TInt64 next = static_cast<QX_TInt64>(m_upperEnd);
  CheckEdge(next);
  (*this)[static_cast<QX_TInt32>(next)].Assign(value);
  return *this;
}

bool QX_TArray::operator==(const QX_TArray& other) const {
  // The bounds take part in equality; the fixed flags and spare slots do not.
  if (m_lower != other.m_lower || m_upperEnd != other.m_upperEnd) return false;
  for (QX_TInt64 i = m_lower; i < m_upperEnd; ++i)
    if (At(i).Differs(other.At(i))) return false;
  return true;
}

bool QX_TArray::IsEqual(const QX_IPackable& other) const {
  const QX_TArray* o = QX_DynamicCast<QX_TArray>(&other);
  return o && *o == *this;
}

// ---- Packing ---------------------------------------------------------------------------------

QX_IPacking& QX_TArray::Pack(QX_IPacking& stream) const {
  // Unpack reads in this same order. No count is written, since the bounds give it, and empty
  // elements are packed too.
  stream.PackInt32(m_lower);
  stream.PackInt32(m_upperEnd);
  stream.PackBool(m_lowerFixed);
  stream.PackBool(m_upperFixed);
  for (QX_TInt64 i = m_lower; i < m_upperEnd; ++i) stream.PackObject(At(i));
  return stream;
}

QX_IUnpacking& QX_TArray::Unpack(QX_IUnpacking& stream) {
  FreeStorage();
  m_storageStart = m_storageEnd = m_lower = m_upperEnd = 0;
  QX_TInt32 lower = 0, upperEnd = 0;
  QX_TBool lowerFixed = false, upperFixed = false;
  stream.UnpackInt32(lower);
  stream.UnpackInt32(upperEnd);
  stream.UnpackBool(lowerFixed);
  stream.UnpackBool(upperFixed);
  m_lowerFixed = lowerFixed;
  m_upperFixed = upperFixed;
  // The range stays empty at lower until storage exists, so a failure before that leaves bounds
  // that match the storage.
  m_storageStart = m_storageEnd = m_lower = m_upperEnd = lower;
  if (lower < upperEnd) {
    // Every element takes at least one byte of the input.
    const QX_TInt64 count = static_cast<QX_TInt64>(upperEnd) - lower;
    // A count beyond the input is refused before anything is reserved: 5000 elements cannot come
    // from 100 bytes.
    const QX_TUInt64 bound = stream.RemainingBound();
    if (static_cast<QX_TUInt64>(count) > bound) QX_RAISE_AT(QX_EWrongPacketSize(), kSource);
    // Free ends get spare room: lower = 3 and upperEnd = 10 give a window from 0 to 16.
    const QX_TInt64 start = lowerFixed ? lower : RoundDown8(lower);
    const QX_TInt64 end = upperFixed ? upperEnd : RoundUp8(upperEnd);
    if (bound != ~QX_TUInt64(0) || count <= kElementsAtOnce) {
      MakeStorage(start, end);
      // Set before the loop, so if an element fails to unpack, the range has its full length and
      // the elements not reached are as constructed.
      m_upperEnd = upperEnd;
      for (QX_TInt64 i = lower; i < upperEnd; ++i) stream.UnpackObject(At(i));
    } else {
      // The input cannot tell its size (a pipe, a socket): the elements are collected as they
      // arrive, so that a damaged range costs no more than the elements really sent.
      std::deque<QX_TAny> arrived;
      for (QX_TInt64 i = lower; i < upperEnd; ++i) stream.UnpackObject(arrived.emplace_back());
      MakeStorage(start, end);
      QX_TInt64 i = lower;
      for (QX_TAny& value : arrived) At(i++).Swap(value);
    }
  }
  m_upperEnd = upperEnd;
  return stream;
}

// ---- Printed and typed text forms ------------------------------------------------------------

std::ostream& QX_TArray::Print(std::ostream& out) const {
  out << "ARRAY\n" << QX_IPrintable::GetIndentationString() << "{\n";
  // The indentation level is shared by all printed objects, so each increase needs its decrease.
  QX_IPrintable::IncreaseIndentation();
  for (QX_TInt64 i = m_lower; i < m_upperEnd; ++i) {
    out << QX_IPrintable::GetIndentationString() << "[" << i << "] = ";
    QX_IPrintable::IncreaseIndentation();
    At(i).Print(out);
    out << "\n";
    QX_IPrintable::DecreaseIndentation();
  }
  QX_IPrintable::DecreaseIndentation();
  return out << QX_IPrintable::GetIndentationString() << "}";
}

bool QX_TArray::WriteBody(QX_THumanReadableStream& s) const {
  const QX_TInt64 last = static_cast<QX_TInt64>(m_upperEnd) - 1;
  for (QX_TInt64 i = m_lower; i <= last; ++i) {
    // Empty elements are left out except at the two ends, which carry the bounds: a range 0 to 9
    // with only 4 set is written as [0], [4] and [9].
    if (IsEmptyAt(i) && i != m_lower && i != last) continue;
    if (i != m_lower) s.Apply(&QX_THumanReadableStream::NewLine);
    s.WriteText(QX_TString::Format("[%d] = ", static_cast<int>(i)).ToUTF8());
    s.IncreaseIndentation();
    s.WriteHumanReadable(At(i));
    s.DecreaseIndentation();
  }
  return false;
}

bool QX_TArray::ReadBody(QX_THumanReadableStream& s) {
  FreeStorage();
  m_storageStart = m_storageEnd = m_lower = m_upperEnd = 0;
  // The text carries no fixed flags. Both ends must be free, because the index operator below
  // grows the array in either direction.
  m_lowerFixed = m_upperFixed = false;
  auto next = [&s]() {
    s.ReadWhileIn(QX_TString::WhiteSpace);
    return s.ReadChar();
  };
  bool first = true;
  QX_TAny t;
  for (char c = next();; c = next()) {
    if (c == '}') return true;
    if (c != '[') s.RaiseSyntaxError();
    QX_TInt32 index = 0;
    s.ReadInt32(index);
    if (next() != ']') s.RaiseSyntaxError();
    if (next() != '=') s.RaiseSyntaxError();
    s.ReadHumanReadable(t);
    if (first) {
      // The first index anchors the range, so a text starting with [100] makes one element, not
      // 101. A later [98] moves the lower bound down.
      m_storageStart = m_storageEnd = m_lower = m_upperEnd = index;
      first = false;
    }
    // Text cannot make the array reserve an unbounded range.
    const QX_TInt64 low = index < m_lower ? index : m_lower;
    const QX_TInt64 high = index >= m_upperEnd ? static_cast<QX_TInt64>(index) + 1 : m_upperEnd;
    // high is exclusive: index 50 added to the range 0 to 9 gives 51 - 0. The test must come
    // before the index operator, which allocates. A repeated index keeps its last value.
    if (high - low > kMaxTextRange) s.RaiseSyntaxError();
    (*this)[index].Swap(t);
  }
}

// ---- Iteration -------------------------------------------------------------------------------

QX_IIterationInfo* QX_TArray::CreateIterationInfo() const { return new QX_TArrayIterationInfo(this); }

// The const is cast away because GetCurrent and Remove give write access. A null array raises in
// First.
QX_TArrayIterationInfo::QX_TArrayIterationInfo(const QX_TArray* array) : m_array(const_cast<QX_TArray*>(array)) {
  First();
}

void QX_TArrayIterationInfo::CheckArray() const {
  if (!m_array) QX_RAISE_AT(QX_EIteratorNotInitialized(), kSource);
}

void QX_TArrayIterationInfo::CheckInside() const {
  // Only the bounds are tested, so a position on an empty element passes.
  CheckArray();
  if (m_index < m_array->GetLowerBound() || m_index > m_array->GetUpperBound())
    QX_RAISE_AT(QX_EIteratorOutOfBounds(), kSource);
}

QX_IIterationInfo& QX_TArrayIterationInfo::First() {
  CheckArray();
  const QX_TInt64 upper = m_array->GetUpperBound();
  // If every element is empty, the position ends at upper + 1, past the range.
  m_index = m_array->GetLowerBound();
  while (m_index <= upper && m_array->IsEmptyAt(m_index)) ++m_index;
  return *this;
}

QX_IIterationInfo& QX_TArrayIterationInfo::Last() {
  CheckArray();
  const QX_TInt64 lower = m_array->GetLowerBound();
  m_index = m_array->GetUpperBound();
  while (m_index >= lower && m_array->IsEmptyAt(m_index)) --m_index;
  return *this;
}

QX_IIterationInfo& QX_TArrayIterationInfo::Next() {
  CheckArray();
  // The bounds are read anew at each step, so the array may have been resized since the last one.
  const QX_TInt64 lower = m_array->GetLowerBound();
  const QX_TInt64 upper = m_array->GetUpperBound();
  if (m_index < upper) {
    if (m_index < lower) return First();
    ++m_index;
    while (m_index <= upper && m_array->IsEmptyAt(m_index)) ++m_index;
  } else {
    // Repeated calls rest one past the end instead of running on.
    m_index = upper + 1;
  }
  return *this;
}

QX_IIterationInfo& QX_TArrayIterationInfo::Previous() {
  CheckArray();
  const QX_TInt64 lower = m_array->GetLowerBound();
  const QX_TInt64 upper = m_array->GetUpperBound();
  if (m_index > lower) {
    // From beyond the end the step goes to the last filled element, however far away the position
    // was.
    if (m_index > upper) return Last();
    --m_index;
    while (m_index >= lower && m_array->IsEmptyAt(m_index)) --m_index;
  } else {
    m_index = lower - 1;
  }
  return *this;
}

bool QX_TArrayIterationInfo::IsBeforeFirst() const {
  if (!m_array) return true;
  const QX_TInt64 lower = m_array->GetLowerBound();
  // Looks for a filled element at or below the position, not just at the bound. Once Remove has
  // emptied the only filled element, both this test and IsAfterLast are true.
  QX_TInt64 i = m_index > m_array->GetUpperBound() ? m_array->GetUpperBound() : m_index;
  for (; i >= lower; --i)
    if (!m_array->IsEmptyAt(i)) return false;
  return true;
}

bool QX_TArrayIterationInfo::IsAfterLast() const {
  if (!m_array) return true;
  const QX_TInt64 upper = m_array->GetUpperBound();
  QX_TInt64 i = m_index < m_array->GetLowerBound() ? m_array->GetLowerBound() : m_index;
  for (; i <= upper; ++i)
    if (!m_array->IsEmptyAt(i)) return false;
  return true;
}

QX_IPackable* QX_TArrayIterationInfo::GetKey() const {
  CheckInside();
  // The array stores no key objects, so each call makes a new one.
  QX_TAny* key = new QX_TAny(static_cast<QX_TInt32>(m_index));
  QX_TempObject(key);
  return key;
}

QX_TAny* QX_TArrayIterationInfo::GetCurrent() const {
  CheckInside();
  // Points into the storage, so it is invalid once growth replaces the block.
  return &m_array->At(m_index);
}

QX_IIterationInfo& QX_TArrayIterationInfo::Remove() {
  CheckInside();
  // No element shifts and the position stays on the emptied slot, so Next carries on from there.
  m_array->At(m_index).Assign(QX_TAny::GetIllegal());
  return *this;
}
