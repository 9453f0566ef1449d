// QX_TAny: the variant. It holds nothing (ILLEGAL, NULL), a basic value, an untyped pointer,
// a pointer to an object it does not own, or an object it owns (text is held as an owned
// QX_TString). A variant presents itself as the value it holds: its class descriptor, class
// name, is-a and implements tests answer for the held value, and its checked casts accept
// every name under which the held value can be viewed ("QX_TUInt32" gives the address of a
// held 32-bit unsigned value).
#pragma once

#include <QXTypes/qx_tobject.h>

class QX_TString;

class QX_TAny : public QX_TObject,
                public virtual QX_IHashable,
                public virtual QX_IPrintable,
                public virtual QX_IHumanReadable {
  QX_DECLARE_CLASS(QX_TAny)

 public:
  enum Kind : QX_TInt32 {
    kIllegal = 0,
    kNull = 1,
    kInt8 = 2,
    kInt16 = 3,
    kInt32 = 4,
    kInt64 = 5,
    kUInt8 = 6,
    kUInt16 = 7,
    kUInt32 = 8,
    kUInt64 = 9,
    kBool = 10,
    kChar = 11,
    kFloat = 12,
    kDouble = 13,
    kPointer = 14,
    kCPointer = 15,
    kObjectPointer = 16,
    kConstObjectPointer = 17,
    kOwnedObject = 18,
  };

  QX_TAny();
  QX_TAny(QX_TInt8 v);
  QX_TAny(QX_TInt16 v);
  QX_TAny(QX_TInt32 v);
  QX_TAny(QX_TInt64 v);
  QX_TAny(QX_TUInt8 v);
  QX_TAny(QX_TUInt16 v);
  QX_TAny(QX_TUInt32 v);
  QX_TAny(QX_TUInt64 v);
  QX_TAny(QX_TBool v);
  QX_TAny(QX_TChar v);
  QX_TAny(QX_TFloat v);
  QX_TAny(QX_TDouble v);
  QX_TAny(QX_TPointer v);
  QX_TAny(QX_TCPointer v);
  QX_TAny(QX_IInterface* object);
  QX_TAny(const QX_IInterface* object);
  QX_TAny(const char* utf8);
  QX_TAny(const char16_t* utf16);
  // An owned clone of the object.
  QX_TAny(const QX_IPackable& object);
  QX_TAny(const QX_TString& text);
  QX_TAny(const QX_TAny& other);
  QX_TAny(QX_TAny&& other) noexcept;
  ~QX_TAny() override;

  QX_TAny& operator=(const QX_TAny& other) { return Assign(other); }
  QX_TAny& operator=(QX_TAny&& other) noexcept { return Swap(other); }

  virtual void* GetValueAs(const char* name) const;

  virtual QX_TAny& Assign(const QX_TAny& other);
  virtual QX_TAny& Assign(const QX_IPackable& object);
  virtual QX_TAny& Assign(const char16_t* utf16);
  virtual QX_TAny& Assign(const char* utf8);
  virtual QX_TAny& Assign(const QX_IInterface* object);
  virtual QX_TAny& Assign(QX_IInterface* object);
  virtual QX_TAny& Assign(QX_TCPointer v);
  virtual QX_TAny& Assign(QX_TPointer v);
  virtual QX_TAny& Assign(QX_TDouble v);
  virtual QX_TAny& Assign(QX_TFloat v);
  virtual QX_TAny& Assign(QX_TChar v);
  virtual QX_TAny& Assign(QX_TBool v);
  virtual QX_TAny& Assign(QX_TUInt64 v);
  virtual QX_TAny& Assign(QX_TUInt32 v);
  virtual QX_TAny& Assign(QX_TUInt16 v);
  virtual QX_TAny& Assign(QX_TUInt8 v);
  virtual QX_TAny& Assign(QX_TInt64 v);
  virtual QX_TAny& Assign(QX_TInt32 v);
  virtual QX_TAny& Assign(QX_TInt16 v);
  virtual QX_TAny& Assign(QX_TInt8 v);
  QX_TAny& Assign(const QX_TString& text);

  // Typed accessors: only kinds that convert without loss of range; others raise
  // QX_EIllegalCastFromAny.
  virtual QX_TInt8 GetInt8() const;
  virtual QX_TInt16 GetInt16() const;
  virtual QX_TInt32 GetInt32() const;
  virtual QX_TInt64 GetInt64() const;
  virtual QX_TUInt8 GetUInt8() const;
  virtual QX_TUInt16 GetUInt16() const;
  virtual QX_TUInt32 GetUInt32() const;
  virtual QX_TUInt64 GetUInt64() const;
  virtual QX_TBool GetBool() const;
  virtual QX_TChar GetChar() const;
  virtual QX_TFloat GetFloat() const;
  virtual QX_TDouble GetDouble() const;
  virtual QX_TPointer GetPointer() const;
  virtual QX_TCPointer GetCPointer() const;
  virtual QX_IInterface* GetObjectPointer() const;
  virtual const QX_IInterface* GetConstObjectPointer() const;
  // Temporaries from the ring; the held value must be a QX_TString.
  virtual const unsigned char* GetUTF8Text() const;
  virtual const wchar_t* GetWideText() const;
  // The owned object (kind 18); ownership stays with the variant.
  virtual QX_IPackable* GetPackable();
  virtual const QX_IPackable* GetPackable() const;
  virtual QX_IPackable* GetHeldObject();
  virtual const QX_IPackable* GetHeldObject() const;

  // Takes over the object without cloning it.
  virtual QX_TAny& AdoptPackable(QX_IPackable* object);
  // Exchanges the two variants' cells.
  virtual QX_TAny& Swap(QX_TAny& other) noexcept;
  virtual bool Equals(const QX_TAny& other) const;
  virtual bool Differs(const QX_TAny& other) const { return !Equals(other); }
  bool operator==(const QX_TAny& other) const { return Equals(other); }
  bool operator!=(const QX_TAny& other) const { return !Equals(other); }

  Kind GetKind() const { return static_cast<Kind>(m_cell->kind); }

  static const QX_TAny& GetNull();
  static const QX_TAny& GetIllegal();
  static bool InitialiseClass();
  // The kind record of kinds 0 to 15 (null otherwise).
  static QX_TClassInfo* GetKindRecord(int kind);

  // QX_IInterface
  QX_TClassInfo* GetClassDescriptor() const override;
  void* DynamicCast(const char* name) const override;
  // QX_IHashable / QX_IPackable
  QX_TUInt32 Hash(int shift) const override;
  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new QX_TAny(*this); }
  bool IsEqual(const QX_IPackable& other) const override;
  QX_TClassInfo* GetPackDescriptor() const override;
  // QX_IPrintable
  std::ostream& Print(std::ostream& out) const override;
  // QX_IHumanReadable
  bool WriteBody(QX_THumanReadableStream& stream) const override;
  bool ReadBody(QX_THumanReadableStream& stream) override;
  void WriteHumanReadable(QX_THumanReadableStream& stream) const override;
  void ReadHumanReadable(QX_THumanReadableStream& stream) override;

  // Raw access for the containers of this library.
  struct ValueCell {
    QX_TInt32 kind;
    union {
      QX_TInt8 i8;
      QX_TInt16 i16;
      QX_TInt32 i32;
      QX_TInt64 i64;
      QX_TUInt8 u8;
      QX_TUInt16 u16;
      QX_TUInt32 u32;
      QX_TUInt64 u64;
      QX_TBool b;
      QX_TChar c;
      QX_TFloat f;
      QX_TDouble d;
      QX_TPointer p;
      QX_TCPointer cp;
      QX_IInterface* obj;
      const QX_IInterface* cobj;
      QX_IPackable* owned;
    } v;
  };

 private:
  void Release();
  void CopyFrom(const ValueCell& other);
  ValueCell* m_cell;
};
