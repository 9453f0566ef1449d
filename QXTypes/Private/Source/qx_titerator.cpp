// QX_TConstIterator and QX_TIterator: thin owners of one position object.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_titerator.h>

namespace {
// Passed to QX_RAISE_AT as the source name when either iterator is used without a position object.
const char kSource[] = "QXTypes/Private/Source/qx_titerator";
}

// Both iterators work alike: the container creates a position object, the iterator owns it, and
// movement and access are forwarded to it through Position. The two classes differ in constness:
// this one hands out const keys and values.
QX_IMPLEMENT_CLASS(QX_TConstIterator, QX_TObject, nullptr)
QX_IMPLEMENT_CLASS(QX_TIterator, QX_TObject, nullptr)

// ---- QX_TConstIterator -----------------------------------------------------------------------

QX_TConstIterator::QX_TConstIterator(const QX_IIteratable* container)
    : m_container(container), m_position(container ? container->CreateIterationInfo() : nullptr) {}

// The position is cloned, not shared, because each destructor deletes its own m_position. A source
// without a position gives a copy without one.
QX_TConstIterator::QX_TConstIterator(const QX_TConstIterator& other)
    : QX_IInterface(other),
      QX_TObject(other),
      m_container(other.m_container),
      m_position(other.m_position ? other.m_position->Clone() : nullptr) {}

// Turns a mutable iterator into a const one with a cloned position, so the source keeps its own
// and the two move independently.
QX_TConstIterator::QX_TConstIterator(const QX_TIterator& other)
    : m_container(other.m_container), m_position(other.m_position ? other.m_position->Clone() : nullptr) {}

// Deletes the position but not the container, which is merely referenced and has to exist for as
// long as the iterator is used.
QX_TConstIterator::~QX_TConstIterator() {
  delete m_position;
  m_position = nullptr;
  m_container = nullptr;
}

// Takes over the container but not the place in it: SetContainer creates a new position, whereas
// the copy constructor clones the old one. Self-assignment is skipped and so leaves the position
// where it is.
QX_TConstIterator& QX_TConstIterator::operator=(const QX_TConstIterator& other) {
  if (this != &other) SetContainer(other.m_container);
  return *this;
}

// A null container is accepted and leaves the iterator without a position, so the next movement or
// access raises.
QX_TConstIterator& QX_TConstIterator::SetContainer(const QX_IIteratable* container) {
  // Created before the old position is deleted: if this throws, the iterator still has its former
  // container and position.
  QX_IIterationInfo* fresh = container ? container->CreateIterationInfo() : nullptr;
  delete m_position;
  m_position = fresh;
  m_container = container;
  return *this;
}

// The single gate to m_position: the methods below go through it, so a missing position raises
// QX_EIteratorNotInitialized instead of dereferencing null.
QX_IIterationInfo& QX_TConstIterator::Position() const {
  if (!m_position) QX_RAISE_AT(QX_EIteratorNotInitialized(), kSource);
  return *m_position;
}

QX_TConstIterator& QX_TConstIterator::First() {
  Position().First();
  return *this;
}
QX_TConstIterator& QX_TConstIterator::Next() {
  Position().Next();
  return *this;
}
QX_TConstIterator& QX_TConstIterator::Previous() {
  Position().Previous();
  return *this;
}
QX_TConstIterator& QX_TConstIterator::Last() {
  Position().Last();
  return *this;
}
// Even this test raises when there is no container, so it can't be used to find out whether one is
// set.
bool QX_TConstIterator::IsBeforeFirst() const { return Position().IsBeforeFirst(); }
bool QX_TConstIterator::IsAfterLast() const { return Position().IsAfterLast(); }
const QX_IPackable* QX_TConstIterator::GetKey() const { return Position().GetKey(); }
const QX_TAny* QX_TConstIterator::GetCurrent() const { return Position().GetCurrent(); }

// ---- QX_TIterator ----------------------------------------------------------------------------

QX_TIterator::QX_TIterator(QX_IIteratable* container)
    : m_container(container), m_position(container ? container->CreateIterationInfo() : nullptr) {}

QX_TIterator::QX_TIterator(const QX_TIterator& other)
    : QX_IInterface(other),
      QX_TObject(other),
      m_container(other.m_container),
      m_position(other.m_position ? other.m_position->Clone() : nullptr) {}

QX_TIterator::~QX_TIterator() {
  delete m_position;
  m_position = nullptr;
  m_container = nullptr;
}

// As for the const iterator, assignment starts a new position on the same container.
QX_TIterator& QX_TIterator::operator=(const QX_TIterator& other) {
  if (this != &other) SetContainer(other.m_container);
  return *this;
}

// The same order as in QX_TConstIterator::SetContainer: create, delete, then store, so a throw
// changes nothing.
QX_TIterator& QX_TIterator::SetContainer(QX_IIteratable* container) {
  QX_IIterationInfo* fresh = container ? container->CreateIterationInfo() : nullptr;
  delete m_position;
  m_position = fresh;
  m_container = container;
  return *this;
}

QX_IIterationInfo& QX_TIterator::Position() const {
  if (!m_position) QX_RAISE_AT(QX_EIteratorNotInitialized(), kSource);
  return *m_position;
}

QX_TIterator& QX_TIterator::First() {
  Position().First();
  return *this;
}
QX_TIterator& QX_TIterator::Next() {
  Position().Next();
  return *this;
}
QX_TIterator& QX_TIterator::Previous() {
  Position().Previous();
  return *this;
}
QX_TIterator& QX_TIterator::Last() {
  Position().Last();
  return *this;
}
bool QX_TIterator::IsBeforeFirst() const { return Position().IsBeforeFirst(); }
bool QX_TIterator::IsAfterLast() const { return Position().IsAfterLast(); }
QX_IPackable* QX_TIterator::GetKey() const { return Position().GetKey(); }
QX_TAny* QX_TIterator::GetCurrent() const { return Position().GetCurrent(); }
// Where the iterator stands afterwards is up to the position. A QX_TList position steps back
// first, so a following Next reaches the element after the removed one.
QX_TIterator& QX_TIterator::Remove() {
  Position().Remove();
  return *this;
}
