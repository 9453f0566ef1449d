// QX_TObject, the root class of the class libraries, and typed helpers around the
// name-based casts.
#pragma once

#include <QXTypes/qx_iinterface.h>

class QX_TObject : public virtual QX_IInterface {
 public:
  static constexpr const char* StaticClassName() noexcept { return "QX_TObject"; }
  static QX_TClassInfo* ClassDescriptor();
  // The default class initialiser: does nothing, succeeds.
  static bool InitialiseClass() { return true; }

  QX_TObject() = default;
  QX_TObject(const QX_TObject&) = default;
  QX_TObject& operator=(const QX_TObject&) = default;
  ~QX_TObject() override = default;

  // The object's own first operation: the same answer as QX_IInterface::Implements.
  virtual bool Implements(const char* name) const override;
  // Whether the complete object is of the named class or one derived from it (its IsA).
  bool IsKindOf(const char* name) const { return GetObject()->IsA(name); }

  QX_TObject* GetObject() const override;
  void* CastByName(const char* name) const override;

  void* CastTo(const char* name, const char* file, QX_TUInt32 line);
  const void* CastToConst(const char* name, const char* file, QX_TUInt32 line) const;
  void* CastTo(const char* name);
  const void* CastToConst(const char* name) const;
};

// Typed forms of the casts. The target type names itself through StaticClassName(); value
// types held by a variant are reached with the name-taking forms (QX_CastValue).
template <class T>
T* QX_CastTo(QX_IInterface* object, const char* file, QX_TUInt32 line) {
  return static_cast<T*>(object->CastTo(T::StaticClassName(), file, line));
}
template <class T>
const T* QX_CastTo(const QX_IInterface* object, const char* file, QX_TUInt32 line) {
  return static_cast<const T*>(object->CastToConst(T::StaticClassName(), file, line));
}
template <class T>
T* QX_DynamicCast(QX_IInterface* object) {
  return object ? static_cast<T*>(object->DynamicCast(T::StaticClassName())) : nullptr;
}
template <class T>
const T* QX_DynamicCast(const QX_IInterface* object) {
  return object ? static_cast<const T*>(object->DynamicCast(T::StaticClassName())) : nullptr;
}
template <class T>
T* QX_CastValue(QX_IInterface* object, const char* typeName, const char* file, QX_TUInt32 line) {
  return static_cast<T*>(object->CastTo(typeName, file, line));
}

// Checked cast stamped with the calling statement's place.
#define QX_CAST(T, object) QX_CastTo<T>((object), __FILE__, __LINE__)
