// QX_TArray: variants over a signed index range [lower bound, upper bound]. Each end is fixed
// (an index beyond it is an error, QX_EOutOfBoundsOfArray) or growable (writing beyond it
// extends the range). Elements of kind ILLEGAL count as empty; iteration skips them.
#pragma once

#include <QXTypes/qx_tany.h>

class QX_TArray : public QX_TObject,
                  public virtual QX_IPackable,
                  public virtual QX_IIteratable,
                  public virtual QX_IPrintable,
                  public virtual QX_IHumanReadable {
  QX_DECLARE_CLASS(QX_TArray)

 public:
  // Widest range the typed text form may describe: text cannot make an array reserve more.
  static constexpr QX_TInt64 kMaxTextRange = 1 << 24;

  QX_TArray() = default;
  explicit QX_TArray(QX_TInt32 count);
  QX_TArray(QX_TInt32 first, QX_TInt32 last);
  QX_TArray(const QX_TArray& other);
  ~QX_TArray() override;

  virtual QX_TArray& Assign(const QX_TArray& other);
  QX_TArray& operator=(const QX_TArray& other) { return Assign(other); }
  virtual int GetCount() const { return static_cast<int>(static_cast<QX_TInt64>(m_upperEnd) - m_lower); }
  virtual int GetLowerBound() const { return m_lower; }
  virtual int GetUpperBound() const { return static_cast<int>(static_cast<QX_TInt64>(m_upperEnd) - 1); }
  virtual QX_TArray& SetCount(QX_TInt32 count);
  virtual QX_TArray& SetLowerBound(QX_TInt32 first, bool fixed);
  virtual QX_TArray& SetUpperBound(QX_TInt32 last, bool fixed);
  virtual bool IsLowerBoundFixed() const { return m_lowerFixed; }
  virtual bool IsUpperBoundFixed() const { return m_upperFixed; }
  virtual QX_TArray& SetLowerBoundFixed(bool fixed) {
    m_lowerFixed = fixed;
    return *this;
  }
  virtual QX_TArray& SetUpperBoundFixed(bool fixed) {
    m_upperFixed = fixed;
    return *this;
  }
  virtual const QX_TAny& operator[](QX_TInt32 index) const;
  virtual QX_TAny& operator[](QX_TInt32 index);
  virtual QX_TArray& Append(const QX_TAny& value);
  virtual bool operator==(const QX_TArray& other) const;
  virtual bool operator!=(const QX_TArray& other) const { return !(*this == other); }

  static bool RegisterPackingCode();

  // QX_IPackable
  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new QX_TArray(*this); }
  bool IsEqual(const QX_IPackable& other) const override;
  // QX_IIteratable
  QX_IIterationInfo* CreateIterationInfo() const override;
  // QX_IPrintable
  std::ostream& Print(std::ostream& out) const override;
  // QX_IHumanReadable
  bool WriteBody(QX_THumanReadableStream& stream) const override;
  bool ReadBody(QX_THumanReadableStream& stream) override;
  bool IsMultiLine() const override { return GetCount() != 0; }

 private:
  void MakeStorage(QX_TInt64 start, QX_TInt64 end);  // empty elements
  void FreeStorage();
  QX_TAny& At(QX_TInt64 index) const { return m_storage[index - m_storageStart]; }
  bool IsEmptyAt(QX_TInt64 index) const;
  friend class QX_TArrayIterationInfo;

  QX_TAny* m_storage = nullptr;
  QX_TInt32 m_storageStart = 0;
  QX_TInt32 m_storageEnd = 0;
  QX_TInt32 m_lower = 0;
  QX_TInt32 m_upperEnd = 0;
  bool m_lowerFixed = false;
  bool m_upperFixed = false;
};

class QX_TArrayIterationInfo : public QX_TObject, public virtual QX_IIterationInfo {
  QX_DECLARE_CLASS(QX_TArrayIterationInfo)

 public:
  QX_TArrayIterationInfo() = default;
  explicit QX_TArrayIterationInfo(const QX_TArray* array);
  QX_TArrayIterationInfo(const QX_TArrayIterationInfo& other) = default;

  QX_IIterationInfo* Clone() const override { return new QX_TArrayIterationInfo(*this); }
  QX_IIterationInfo& First() override;
  QX_IIterationInfo& Next() override;
  QX_IIterationInfo& Previous() override;
  QX_IIterationInfo& Last() override;
  bool IsBeforeFirst() const override;
  bool IsAfterLast() const override;
  QX_IPackable* GetKey() const override;
  QX_TAny* GetCurrent() const override;
  QX_IIterationInfo& Remove() override;

 private:
  void CheckArray() const;
  void CheckInside() const;
  QX_TArray* m_array = nullptr;
  QX_TInt64 m_index = 0;
};
