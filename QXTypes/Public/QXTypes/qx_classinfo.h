// Class descriptors, the process-wide class registry and the glue that every class and
// interface of the class libraries uses to register itself and to answer casts by name.
//
// Registering a plain class (in its header, inside the class body):
//     QX_DECLARE_CLASS(QX_TFoo)
// and in one source file:
//     QX_IMPLEMENT_CLASS(QX_TFoo, QX_TObject, nullptr /*class initialiser*/, QX_IPackable, QX_IPrintable)
// The interface list is the interfaces the class declares itself, in declaration order.
// A creatable class (default-constructible, not abstract) gets `Create` as its factory.
//
// Registering an interface:
//     QX_DECLARE_INTERFACE(QX_IFoo)             (in the interface body)
//     QX_IMPLEMENT_INTERFACE(QX_IFoo, QX_IInterface)   (in one source file; base interfaces)
#pragma once

#include <QXTypes/qx_types.h>

#include <cstring>
#include <new>
#include <type_traits>

class QX_TObject;
class QX_IInterface;

// One descriptor per registered class or interface name. Descriptors are never freed; a
// pointer to one stays valid for the life of the process.
class QX_TClassInfo {
 public:
  enum Kind : QX_TUInt8 { kClass = 0, kInterface = 1 };
  // The factory is called with the descriptor it is registered in.
  typedef QX_TObject* (*Factory)(const QX_TClassInfo* descriptor);
  typedef bool (*Initialiser)();

  // The descriptor registered under exactly `name` (case included), or null.
  static QX_TClassInfo* Find(const char* name);
  // Get-or-create: an existing descriptor is returned unchanged whatever the other arguments.
  // `name` is kept, not copied: it must live as long as the process (a string literal).
  static QX_TClassInfo* Get(Kind kind, const char* name, QX_TInt32 size, QX_TClassInfo* parent, Factory factory,
                            Initialiser initialiser);
  // True once any descriptor's initialisation has been computed.
  static bool AnyInitialised();
  // The registry's name hash and bucket (low 12 bits of the hash).
  static QX_TUInt32 HashName(const char* name);
  static constexpr QX_TUInt32 kBucketCount = 4096;

  // Appends an interface descriptor to the interface list (no duplicate check). Returns this.
  QX_TClassInfo* AddInterface(QX_TClassInfo* iface);
  bool IsA(const char* name) const;
  bool Implements(const char* name) const;
  QX_TObject* CreateInstance() const;
  bool Initialise();

  const char* GetName() const { return m_name; }
  Kind GetKind() const { return static_cast<Kind>(m_kind); }
  QX_TInt32 GetInstanceSize() const { return m_size; }
  QX_TClassInfo* GetParent() const { return m_parent; }
  QX_TUInt32 GetInterfaceCount() const { return m_interfaceCount; }
  QX_TClassInfo* GetInterface(QX_TUInt32 i) const { return i < m_interfaceCount ? m_interfaces[i] : nullptr; }
  Factory GetFactory() const { return m_factory; }
  Initialiser GetInitialiser() const { return m_initialiser; }
  bool IsInitialised() const { return m_state; }

  // Set by the generated glue once the interface list has been filled.
  bool m_initialisedFlag = false;

  // A descriptor kept in static storage (the variant's kind records) is appended to the
  // registry at load without the get-or-create path.
  constexpr QX_TClassInfo(Kind kind, const char* name, QX_TInt32 size) : m_kind(kind), m_name(name), m_size(size) {}
  static void AppendStatic(QX_TClassInfo* record);

 private:
  QX_TClassInfo(Kind kind, const char* name, QX_TInt32 size, QX_TClassInfo* parent, Factory factory,
                Initialiser initialiser);
  friend QX_TUInt8 QX_RegisterPackingCode(QX_TUInt8 code, QX_TClassInfo* descriptor);
  friend int QX_GetPackingCode(const QX_TClassInfo* descriptor);
  QX_TUInt8 m_kind = kClass;
  bool m_state = false;
  // The packing code this descriptor packs under (-1: none), kept by the code registration so
  // that packing an object needs no search of the code table. Read and written atomically.
  QX_TInt16 m_packingCode = -1;
  const char* m_name = nullptr;
  QX_TInt32 m_size = 0;
  Factory m_factory = nullptr;
  Initialiser m_initialiser = nullptr;
  QX_TClassInfo* m_parent = nullptr;
  QX_TUInt32 m_interfaceCount = 0;
  QX_TClassInfo** m_interfaces = nullptr;
};

// ---- Generated glue ------------------------------------------------------------------------

// A new default-constructed T, or null when no memory is left for it; an exception of the
// constructor passes out unchanged.
template <class T>
QX_TObject* QX_NewInstanceOf() {
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
    return new (std::nothrow) T();
  else
    return nullptr;
}
template <class T>
constexpr QX_TClassInfo::Factory QX_FactoryOf() {
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
    return [](const QX_TClassInfo*) { return T::Create(); };
  else
    return nullptr;
}

template <class... Is>
struct QX_InterfaceList {
  static void AddTo(QX_TClassInfo* d) { (d->AddInterface(Is::ClassDescriptor()), ...); }
  // Asks each interface's own cast by name, in order, on the object's view as that interface.
  template <class C>
  static void* Cast(const C* self, const char* name) {
    void* r = nullptr;
    (void)self;
    (void)name;
    (void)((((r = static_cast<const Is*>(self)->Is::CastByName(name)) != nullptr) || ...));
    return r;
  }
};

template <class C, class P, class IL>
struct QX_ClassGlue {
  // Descriptors are never removed and get-or-create always answers the same one for a name, so
  // the answer is kept after the first registration: casts by name then cost no registry look-up.
  static QX_TClassInfo* Lookup(QX_TClassInfo::Initialiser init) {
    static QX_TClassInfo* const descriptor = [init] {
      QX_TClassInfo* p = P::ClassDescriptor();
      return QX_TClassInfo::Get(QX_TClassInfo::kClass, C::StaticClassName(), static_cast<QX_TInt32>(sizeof(C)), p,
                                QX_FactoryOf<C>(), init);
    }();
    return descriptor;
  }
  static QX_TClassInfo* Describe(QX_TClassInfo::Initialiser init) {
    QX_TClassInfo* d = Lookup(init);
    if (!d->m_initialisedFlag) {
      IL::AddTo(d);
      d->m_initialisedFlag = true;
    }
    return d;
  }
  static void* CastByName(const C* self, const char* name, QX_TClassInfo::Initialiser init) {
    if (!name) return Describe(init);
    Lookup(init);
    if (std::strcmp(name, C::StaticClassName()) == 0) return const_cast<C*>(self);
    if (void* r = self->P::CastByName(name)) return r;
    return IL::Cast(self, name);
  }
};

template <class I, class IL>
struct QX_InterfaceGlue {
  static QX_TClassInfo* Describe() {
    static QX_TClassInfo* const d =
        QX_TClassInfo::Get(QX_TClassInfo::kInterface, I::StaticClassName(), 0, nullptr, nullptr, nullptr);
    if (!d->m_initialisedFlag) {
      IL::AddTo(d);
      d->m_initialisedFlag = true;
    }
    return d;
  }
  static void* CastByName(const I* self, const char* name) {
    if (!name) return Describe();
    if (std::strcmp(name, I::StaticClassName()) == 0) return const_cast<I*>(self);
    return IL::Cast(self, name);
  }
};

#define QX_DECLARE_CLASS(C)                                              \
 public:                                                                 \
  static constexpr const char* StaticClassName() noexcept { return #C; } \
  static QX_TClassInfo* ClassDescriptor();                               \
  static QX_TObject* Create();                                           \
  /* The factory under the name the image I/O classes give it. */        \
  static QX_TObject* NewInstance() { return Create(); }                  \
  void* CastByName(const char* name) const override;

#define QX_IMPLEMENT_CLASS(C, P, INIT, ...)                                                                         \
  QX_TObject* C::Create() { return QX_NewInstanceOf<C>(); }                                                         \
  QX_TClassInfo* C::ClassDescriptor() { return QX_ClassGlue<C, P, QX_InterfaceList<__VA_ARGS__>>::Describe(INIT); } \
  void* C::CastByName(const char* name) const {                                                                     \
    return QX_ClassGlue<C, P, QX_InterfaceList<__VA_ARGS__>>::CastByName(this, name, INIT);                         \
  }

#define QX_DECLARE_INTERFACE(I)                                          \
 public:                                                                 \
  static constexpr const char* StaticClassName() noexcept { return #I; } \
  static QX_TClassInfo* ClassDescriptor();                               \
  void* CastByName(const char* name) const override;

#define QX_IMPLEMENT_INTERFACE(I, ...)                                                                           \
  QX_TClassInfo* I::ClassDescriptor() { return QX_InterfaceGlue<I, QX_InterfaceList<__VA_ARGS__>>::Describe(); } \
  void* I::CastByName(const char* name) const {                                                                  \
    return QX_InterfaceGlue<I, QX_InterfaceList<__VA_ARGS__>>::CastByName(this, name);                           \
  }
