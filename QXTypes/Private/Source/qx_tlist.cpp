// QX_TList and its position object QX_TListIterationInfo.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_packingcodes.h>
#include <QXTypes/qx_tlist.h>

#include <ostream>

namespace {
const char kSource[] = "QXTypes/Private/Source/qx_tlist";

// The key handed out by every list position: a variant holding the current record's address.
QX_TAny& SharedKey() {
  static QX_TAny key;
  return key;
}
}  // namespace

// A doubly linked list of variants. Each record points back to its list through owner, which
// CheckOwned uses to reject foreign records. m_head and m_tail are both null exactly when the list
// is empty, and m_count has to change with every record linked in or deleted.
QX_IMPLEMENT_CLASS(QX_TList, QX_TObject, &QX_TList::RegisterPackingCode, QX_IPackable, QX_IIteratable, QX_IPrintable,
                   QX_IHumanReadable)
QX_IMPLEMENT_CLASS(QX_TListIterationInfo, QX_TObject, nullptr, QX_IIterationInfo)

bool QX_TList::RegisterPackingCode() {
  QX_RegisterPackingCode(QX_kPackCodeList, ClassDescriptor());
  return true;
}

QX_TList::QX_TList(const QX_TList& other)
    : QX_IInterface(other),
      QX_IPackable(other),
      QX_IIteratable(other),
      QX_IPrintable(other),
      QX_IHumanReadable(other),
      QX_TObject(other) {
  // An exception from a constructor body means the destructor won't run, so the records appended
  // so far have to be freed here before rethrowing.
  try {
    for (const QX_TListNode* n = other.m_head; n; n = n->next) Append(n->value);
  } catch (...) {
    Clear();
    throw;
  }
}

QX_TList::~QX_TList() { Clear(); }

void QX_TList::Clear() {
  QX_TListNode* n = m_head;
  while (n) {
    // The successor is read before the delete, since the record is gone afterwards.
    QX_TListNode* next = n->next;
    delete n;
    n = next;
  }
  // Resets the links and the count so that the list can be filled again, as operator= and Unpack
  // do right after clearing.
  m_head = m_tail = nullptr;
  m_count = 0;
}

QX_TList& QX_TList::operator=(const QX_TList& other) {
  // Without this test, self-assignment would clear the very records it is about to copy.
  if (this == &other) return *this;
  // The old contents go first, so if an Append throws, the list is left with the elements copied
  // up to then.
  Clear();
  for (const QX_TListNode* n = other.m_head; n; n = n->next) Append(n->value);
  return *this;
}

bool QX_TList::Contains(const QX_TAny& value) const { return Find(value) != nullptr; }

// Linear search from the head; of several equal values the first is returned, and null means not
// found.
const QX_TListNode* QX_TList::Find(const QX_TAny& value) const {
  for (const QX_TListNode* n = m_head; n; n = n->next)
    if (n->value.Equals(value)) return n;
  return nullptr;
}
QX_TListNode* QX_TList::Find(const QX_TAny& value) {
  // Reuses the const search. Casting the constness away is legitimate because this overload is
  // called on a non-const list.
  return const_cast<QX_TListNode*>(static_cast<const QX_TList*>(this)->Find(value));
}

const QX_TListNode* QX_TList::GetNodeAt(QX_TUInt32 index) const {
  // The check covers the empty list too: with m_count 0 even index 0 raises. It also guarantees
  // that the walk below can't run past the tail.
  if (index >= m_count) QX_RAISE_AT(QX_EOutOfBoundsOfList(), kSource);
  const QX_TListNode* n = m_head;
  while (index-- > 0) n = n->next;
  return n;
}
QX_TListNode* QX_TList::GetNodeAt(QX_TUInt32 index) {
  return const_cast<QX_TListNode*>(static_cast<const QX_TList*>(this)->GetNodeAt(index));
}

const QX_TAny& QX_TList::GetAt(QX_TUInt32 index) const { return GetNodeAt(index)->value; }
QX_TAny& QX_TList::GetAt(QX_TUInt32 index) { return GetNodeAt(index)->value; }

// Raises on an empty list instead of returning null, so GetFirst and RemoveFirst can use the
// result unchecked.
const QX_TListNode* QX_TList::GetFirstNode() const {
  if (!m_head) QX_RAISE_AT(QX_EOutOfBoundsOfList(), kSource);
  return m_head;
}
QX_TListNode* QX_TList::GetFirstNode() {
  if (!m_head) QX_RAISE_AT(QX_EOutOfBoundsOfList(), kSource);
  return m_head;
}
const QX_TListNode* QX_TList::GetLastNode() const {
  if (!m_tail) QX_RAISE_AT(QX_EOutOfBoundsOfList(), kSource);
  return m_tail;
}
QX_TListNode* QX_TList::GetLastNode() {
  if (!m_tail) QX_RAISE_AT(QX_EOutOfBoundsOfList(), kSource);
  return m_tail;
}
const QX_TAny& QX_TList::GetFirst() const { return GetFirstNode()->value; }
QX_TAny& QX_TList::GetFirst() { return GetFirstNode()->value; }
const QX_TAny& QX_TList::GetLast() const { return GetLastNode()->value; }
QX_TAny& QX_TList::GetLast() { return GetLastNode()->value; }

// Makes a record that belongs to this list but isn't linked or counted yet. Callers link it only
// after this returns, so a failed copy leaves the list unchanged.
QX_TListNode* QX_TList::NewNode(const QX_TAny& value) {
  QX_TListNode* node = new QX_TListNode{this, QX_TAny(), nullptr, nullptr};
  try {
    // The copy may throw while the record is still reachable only through the local pointer; the
    // handler frees it.
    node->value.Assign(value);
  } catch (...) {
    delete node;
    throw;
  }
  return node;
}

QX_TListNode* QX_TList::Prepend(const QX_TAny& value) {
  QX_TListNode* r = NewNode(value);
  r->previous = nullptr;
  r->next = m_head;
  // In an empty list there is no old head to link back to, and the new record becomes the tail as
  // well.
  if (m_head)
    m_head->previous = r;
  else
    m_tail = r;
  m_head = r;
  ++m_count;
  return r;
}

QX_TListNode* QX_TList::Append(const QX_TAny& value) { return LinkLast(NewNode(value)); }

// Moves the value in by swapping it with the record's empty variant, so the caller's variant ends
// up holding that empty one.
QX_TListNode* QX_TList::AppendTaking(QX_TAny& value) {
  QX_TListNode* r = new QX_TListNode{this, QX_TAny(), nullptr, nullptr};
  r->value.Swap(value);
  return LinkLast(r);
}

// Shared tail end of Append and AppendTaking. The record must be new and unlinked, because its own
// links are overwritten and m_count goes up.
QX_TListNode* QX_TList::LinkLast(QX_TListNode* r) {
  r->next = nullptr;
  r->previous = m_tail;
  if (m_tail)
    m_tail->next = r;
  else
    m_head = r;
  m_tail = r;
  ++m_count;
  return r;
}

// A position must be a record of this list: anything else would corrupt the links.
void QX_TList::CheckOwned(const QX_TListNode* node) const {
  if (!node || node->owner != this) QX_RAISE_AT(QX_EElementNotInList(), kSource);
}

// A null position means the end of the list here, and the beginning in InsertAfter. Ownership is
// checked before the record is created, so a raise leaks nothing.
QX_TListNode* QX_TList::InsertBefore(QX_TListNode* position, const QX_TAny& value) {
  if (!position) return Append(value);
  CheckOwned(position);
  QX_TListNode* r = NewNode(value);
  r->next = position;
  // The new record copies the position's old predecessor before position->previous is overwritten
  // below; otherwise the link to the preceding part would be lost.
  r->previous = position->previous;
  if (r->previous)
    r->previous->next = r;
  else
    m_head = r;
  position->previous = r;
  ++m_count;
  return r;
}

QX_TListNode* QX_TList::InsertAfter(QX_TListNode* position, const QX_TAny& value) {
  if (!position) return Prepend(value);
  CheckOwned(position);
  QX_TListNode* r = NewNode(value);
  r->previous = position;
  r->next = position->next;
  if (r->next)
    r->next->previous = r;
  else
    m_tail = r;
  position->next = r;
  ++m_count;
  return r;
}

// Takes a record out of the chain without deleting it or touching m_count, so that the Move
// methods can link it in again and RemoveNode can do the rest. The record's own links stay stale.
void QX_TList::Unlink(QX_TListNode* node) {
  if (node->previous)
    node->previous->next = node->next;
  else
    m_head = node->next;
  if (node->next)
    node->next->previous = node->previous;
  else
    m_tail = node->previous;
}

QX_TListNode* QX_TList::MoveBefore(QX_TListNode* position, QX_TListNode* node) {
  CheckOwned(node);
  CheckOwned(position);
  // Moving a record next to itself has to stop here: after Unlink, its links would be set to point
  // at itself.
  if (position == node) return node;
  // Unlinking comes before position->previous is read, since it may change it. In A B C, moving B
  // before C first makes A the predecessor of C, and B then goes between the two.
  Unlink(node);
  node->next = position;
  node->previous = position->previous;
  if (node->previous)
    node->previous->next = node;
  else
    m_head = node;
  position->previous = node;
  return node;
}

QX_TListNode* QX_TList::MoveAfter(QX_TListNode* position, QX_TListNode* node) {
  CheckOwned(node);
  CheckOwned(position);
  if (position == node) return node;
  Unlink(node);
  node->previous = position;
  node->next = position->next;
  if (node->next)
    node->next->previous = node;
  else
    m_tail = node;
  position->next = node;
  return node;
}

// CheckOwned also rejects null, so Remove raises QX_EElementNotInList when Find returns nothing.
QX_TList& QX_TList::RemoveNode(QX_TListNode* node) {
  CheckOwned(node);
  Unlink(node);
  --m_count;
  delete node;
  return *this;
}

QX_TList& QX_TList::Remove(const QX_TAny& value) { return RemoveNode(Find(value)); }
QX_TList& QX_TList::RemoveAt(QX_TUInt32 index) { return RemoveNode(GetNodeAt(index)); }
QX_TList& QX_TList::RemoveFirst() { return RemoveNode(GetFirstNode()); }
QX_TList& QX_TList::RemoveLast() { return RemoveNode(GetLastNode()); }

bool QX_TList::operator==(const QX_TList& other) const {
  // With equal counts both chains end together, so the loop needs no check for leftover elements.
  if (m_count != other.m_count) return false;
  for (const QX_TListNode *a = m_head, *b = other.m_head; a && b; a = a->next, b = b->next)
    if (!a->value.Equals(b->value)) return false;
  return true;
}

bool QX_TList::IsEqual(const QX_IPackable& other) const {
  // An object that isn't a QX_TList gives null here and compares as unequal.
  const QX_TList* o = QX_DynamicCast<QX_TList>(&other);
  return o && *o == *this;
}

// Writes the count and then the elements from head to tail, which is the order Unpack reads them
// in.
QX_IPacking& QX_TList::Pack(QX_IPacking& stream) const {
  stream.PackUInt32(m_count);
  for (const QX_TListNode* n = m_head; n; n = n->next) stream.PackObject(n->value);
  return stream;
}

QX_IUnpacking& QX_TList::Unpack(QX_IUnpacking& stream) {
  // The old contents are dropped before reading, so input that fails midway leaves the elements
  // read so far.
  Clear();
  QX_TUInt32 count = 0;
  stream.UnpackUInt32(count);
  // Every element takes at least one byte: a count beyond the input is corrupt.
  if (count > stream.RemainingBound()) QX_RAISE_AT(QX_EWrongPacketSize(), kSource);
  // Each element is read into a variant of its own and handed to its record as it is, without
  // the deep copy that Append makes.
  QX_TAny element;
  for (QX_TUInt32 i = 0; i < count; ++i) {
    stream.UnpackObject(element);
    // The swap leaves an empty variant in element, ready for the next round.
    AppendTaking(element);
  }
  return stream;
}

QX_IIterationInfo* QX_TList::CreateIterationInfo() const { return new QX_TListIterationInfo(this); }

std::ostream& QX_TList::Print(std::ostream& out) const {
  out << "LIST\n" << QX_IPrintable::GetIndentationString() << "{\n";
  QX_IPrintable::IncreaseIndentation();
  for (const QX_TListNode* n = m_head; n; n = n->next) {
    // Each element starts at the list's inner indentation; the extra level set after this applies
    // to whatever a nested value prints on further lines. Every increase is matched by a decrease.
    out << QX_IPrintable::GetIndentationString();
    QX_IPrintable::IncreaseIndentation();
    n->value.Print(out);
    out << '\n';
    QX_IPrintable::DecreaseIndentation();
  }
  QX_IPrintable::DecreaseIndentation();
  return out << QX_IPrintable::GetIndentationString() << "}";
}

// ---- QX_TListIterationInfo -------------------------------------------------------------------

QX_TListIterationInfo::QX_TListIterationInfo(const QX_TList* list) : m_list(const_cast<QX_TList*>(list)) { First(); }

void QX_TListIterationInfo::CheckList() const {
  if (!m_list) QX_RAISE_AT(QX_EIteratorNotInitialized(), kSource);
}

QX_IIterationInfo& QX_TListIterationInfo::First() {
  CheckList();
  m_current = m_list->IsEmpty() ? nullptr : m_list->GetFirstNode();
  // On an empty list both flags are set at once, so forward and backward loops both end
  // immediately. Otherwise both are cleared, whatever end the position was at.
  m_beforeFirst = m_afterLast = (m_current == nullptr);
  return *this;
}

QX_IIterationInfo& QX_TListIterationInfo::Last() {
  CheckList();
  m_current = m_list->IsEmpty() ? nullptr : m_list->GetLastNode();
  m_beforeFirst = m_afterLast = (m_current == nullptr);
  return *this;
}

QX_IIterationInfo& QX_TListIterationInfo::Next() {
  CheckList();
  // Stepping forward from before the first element enters the list at its head. On an empty list
  // this looks again, so an element added meanwhile is found.
  if (m_beforeFirst) return First();
  if (m_current) m_current = m_current->next;
  // Once past the last element, further calls change nothing: m_current stays null and the flag
  // stays set.
  m_afterLast = (m_current == nullptr);
  return *this;
}

QX_IIterationInfo& QX_TListIterationInfo::Previous() {
  CheckList();
  // The mirror of Next: from past the end, the step back lands on the last element.
  if (m_afterLast) return Last();
  if (m_current) m_current = m_current->previous;
  m_beforeFirst = (m_current == nullptr);
  return *this;
}

QX_TAny* QX_TListIterationInfo::GetCurrent() const {
  if (!m_current) QX_RAISE_AT(QX_EIteratorOutOfBounds(), kSource);
  return &m_current->value;
}

QX_IPackable* QX_TListIterationInfo::GetKey() const {
  if (!m_current) QX_RAISE_AT(QX_EIteratorOutOfBounds(), kSource);
  QX_TAny& key = SharedKey();
  // The key is the record's address, not an index, and it overwrites the key returned earlier.
  key.Assign(static_cast<QX_TPointer>(m_current));
  return &key;
}

QX_IIterationInfo& QX_TListIterationInfo::Remove() {
  CheckList();
  if (!m_current) QX_RAISE_AT(QX_EIteratorOutOfBounds(), kSource);
  QX_TListNode* victim = m_current;
  // Steps off the record before it is deleted, since m_current would otherwise dangle. In A B C,
  // removing B leaves the position on A and Next gives C; removing A leaves it before the first
  // element, and Next gives B.
  Previous();
  m_list->RemoveNode(victim);
  return *this;
}
