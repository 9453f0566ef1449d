// QX_TDict: a hash table mapping hashable keys (strings, variants, URLs, ...) to variants.
// The dictionary keeps its own clone of every key and its own variant for every value. Text
// given as a key becomes a QX_TString key.
//
// Storage order (used by packing, printing, comparisons and reverse lookup) runs over the
// buckets from the last to the first, each chain from its head; iteration runs over the buckets
// from the first to the last. Neither order is meaningful to callers.
#pragma once

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tstring.h>

class QX_TDict : public QX_TObject,
                 public virtual QX_IPackable,
                 public virtual QX_IIteratable,
                 public virtual QX_IPrintable,
                 public virtual QX_IHumanReadable {
  QX_DECLARE_CLASS(QX_TDict)

 public:
  struct Entry {
    Entry* next;
    QX_IHashable* key;
    QX_TUInt32 hash;  // the key's hash, kept so that growth and look-up need not ask again
    QX_TAny value;
    // A string key (the common case) is kept inside the entry instead of in a block of its own.
    alignas(QX_TString) unsigned char inlineKey[sizeof(QX_TString)];
  };

  QX_TDict();
  explicit QX_TDict(QX_TInt32 bucketCount);
  QX_TDict(const QX_TDict& other, QX_TInt32 bucketCount = 0);
  ~QX_TDict() override;

  virtual QX_TDict& Assign(const QX_TDict& other);
  QX_TDict& operator=(const QX_TDict& other) { return Assign(other); }
  virtual bool IsEmpty() const { return m_count == 0; }
  virtual QX_TUInt32 GetCount() const { return m_count; }
  virtual bool HasKey(const char16_t* key) const;
  virtual bool HasKey(const char* key) const;
  virtual bool HasKey(const QX_IHashable& key) const;
  virtual bool HasValue(const QX_TAny& value) const;
  // The key of the first entry in storage order holding the value; none: QX_ENoMatchingDictValue.
  virtual const QX_IHashable& GetKey(const QX_TAny& value) const;
  // Const forms: the value, or a shared ILLEGAL variant when the key is absent.
  // Non-const forms insert an ILLEGAL value for an absent key.
  virtual const QX_TAny& operator[](const char16_t* key) const;
  virtual QX_TAny& operator[](const char16_t* key);
  virtual const QX_TAny& operator[](const char* key) const;
  virtual QX_TAny& operator[](const char* key);
  virtual const QX_TAny& operator[](const QX_IHashable& key) const;
  virtual QX_TAny& operator[](const QX_IHashable& key);
  virtual QX_TAny* Find(const char16_t* key);
  virtual const QX_TAny* Find(const char16_t* key) const;
  virtual QX_TAny* Find(const char* key);
  virtual const QX_TAny* Find(const char* key) const;
  virtual QX_TAny* Find(const QX_IHashable& key);
  virtual const QX_TAny* Find(const QX_IHashable& key) const;
  virtual QX_TDict& Set(const char16_t* key, const QX_TAny& value);
  virtual QX_TDict& Set(const char* key, const QX_TAny& value);
  virtual QX_TDict& Set(const QX_IHashable& key, const QX_TAny& value);
  virtual QX_TDict& Remove(const char16_t* key);
  virtual QX_TDict& Remove(const char* key);
  virtual QX_TDict& Remove(const QX_IHashable& key);
  virtual bool operator==(const QX_TDict& other) const;
  virtual bool operator!=(const QX_TDict& other) const { return !(*this == other); }
  virtual bool operator<=(const QX_TDict& other) const;
  virtual bool operator>=(const QX_TDict& other) const { return other <= *this; }
  virtual QX_TDict& operator+=(const QX_TDict& other);

  void Clear();
  QX_TUInt32 GetBucketCount() const { return m_bucketCount; }
  static bool RegisterPackingCode();

  // QX_IPackable
  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new QX_TDict(*this, 0); }
  bool IsEqual(const QX_IPackable& other) const override;
  // QX_IIteratable
  QX_IIterationInfo* CreateIterationInfo() const override;
  // QX_IPrintable
  std::ostream& Print(std::ostream& out) const override;
  // QX_IHumanReadable
  bool WriteBody(QX_THumanReadableStream& stream) const override;
  bool ReadBody(QX_THumanReadableStream& stream) override;
  bool IsMultiLine() const override { return m_count != 0; }

 private:
  friend class QX_TDictIterationInfo;
  Entry* Lookup(const QX_IHashable& key, QX_TUInt32 hash) const;
  QX_TAny& Insert(const QX_IHashable& key);
  void Grow();
  void Reset(QX_TUInt32 bucketCount);
  Entry* NewEntry(const QX_IHashable& key, QX_TUInt32 hash);
  void DeleteEntry(Entry* e);
  void FreeChunks();
  template <class F>
  void ForEachStored(F f) const;

  QX_TUInt32 m_bucketCount = 0;
  QX_TUInt32 m_count = 0;
  Entry** m_buckets = nullptr;
  // Entries are carved from chunks owned by the dictionary; freed entries are kept for reuse.
  void* m_chunks = nullptr;
  Entry* m_freeEntries = nullptr;
};

class QX_TDictIterationInfo : public QX_TObject, public virtual QX_IIterationInfo {
  QX_DECLARE_CLASS(QX_TDictIterationInfo)

 public:
  QX_TDictIterationInfo() = default;
  explicit QX_TDictIterationInfo(const QX_TDict* dict);
  QX_TDictIterationInfo(const QX_TDictIterationInfo& other) = default;

  QX_IIterationInfo* Clone() const override { return new QX_TDictIterationInfo(*this); }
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
  void CheckDict() const;
  void CheckInside() const;
  bool m_beforeFirst = true;
  bool m_afterLast = true;
  QX_TDict* m_dict = nullptr;
  QX_TUInt32 m_bucket = 0;
  QX_TDict::Entry* m_entry = nullptr;
};
