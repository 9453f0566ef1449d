// Iterators over any container implementing QX_IIteratable. An iterator owns one position
// object made by the container and forwards every call to it. Usage:
//     for (QX_TConstIterator it(&list); !it.IsOutOfBounds(); it++) use(*it.GetCurrent());
// Iterators must not outlive their container. Operations needing a position raise
// QX_EIteratorNotInitialized when the iterator has none.
#pragma once

#include <QXTypes/qx_tobject.h>

class QX_TIterator;

class QX_TConstIterator : public QX_TObject {
  QX_DECLARE_CLASS(QX_TConstIterator)

 public:
  QX_TConstIterator() = default;
  explicit QX_TConstIterator(const QX_IIteratable* container);
  QX_TConstIterator(const QX_TConstIterator& other);
  QX_TConstIterator(const QX_TIterator& other);
  ~QX_TConstIterator() override;

  virtual QX_TConstIterator& operator=(const QX_TConstIterator& other);
  virtual QX_TConstIterator& SetContainer(const QX_IIteratable* container);
  virtual QX_TConstIterator& First();
  virtual QX_TConstIterator& Next();
  virtual QX_TConstIterator& Previous();
  virtual QX_TConstIterator& Last();
  virtual bool IsBeforeFirst() const;
  virtual bool IsAfterLast() const;
  virtual bool IsOutOfBounds() const { return IsBeforeFirst() || IsAfterLast(); }
  virtual const QX_IPackable* GetKey() const;
  virtual const QX_TAny* GetCurrent() const;
  virtual QX_TConstIterator& operator++(int) { return Next(); }
  virtual QX_TConstIterator& operator++() { return Next(); }
  virtual QX_TConstIterator& operator--(int) { return Previous(); }
  virtual QX_TConstIterator& operator--() { return Previous(); }
  virtual const QX_IIteratable* GetContainer() const { return m_container; }

 private:
  QX_IIterationInfo& Position() const;
  const QX_IIteratable* m_container = nullptr;
  QX_IIterationInfo* m_position = nullptr;
};

class QX_TIterator : public QX_TObject {
  QX_DECLARE_CLASS(QX_TIterator)

 public:
  QX_TIterator() = default;
  explicit QX_TIterator(QX_IIteratable* container);
  QX_TIterator(const QX_TIterator& other);
  ~QX_TIterator() override;

  virtual QX_TIterator& operator=(const QX_TIterator& other);
  virtual QX_TIterator& SetContainer(QX_IIteratable* container);
  virtual QX_TIterator& First();
  virtual QX_TIterator& Next();
  virtual QX_TIterator& Previous();
  virtual QX_TIterator& Last();
  virtual bool IsBeforeFirst() const;
  virtual bool IsAfterLast() const;
  virtual bool IsOutOfBounds() const { return IsBeforeFirst() || IsAfterLast(); }
  virtual QX_IPackable* GetKey() const;
  virtual QX_TAny* GetCurrent() const;
  virtual QX_TIterator& operator++(int) { return Next(); }
  virtual QX_TIterator& operator++() { return Next(); }
  virtual QX_TIterator& operator--(int) { return Previous(); }
  virtual QX_TIterator& operator--() { return Previous(); }
  // Removes the current element; the iterator moves to the preceding one.
  virtual QX_TIterator& Remove();
  virtual QX_IIteratable* GetContainer() const { return m_container; }

 private:
  friend class QX_TConstIterator;
  QX_IIterationInfo& Position() const;
  QX_IIteratable* m_container = nullptr;
  QX_IIterationInfo* m_position = nullptr;
};
