// The class registry, QX_TObject and the bodies of the QX_IInterface operations.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_memory.h>
#include <QXTypes/qx_tobject.h>

#include <cstring>

namespace {

const char kObjectSource[] = "QXTypes/Private/Source/qx_tobject";
const char kInterfaceSource[] = "QXTypes/Private/Source/qx_iinterface";

// Zero-filled at load (constant initialisation), so registration works before any
// constructor of the program has run.
struct Bucket {
  QX_TUInt32 count;
  QX_TClassInfo** entries;
};
constinit Bucket g_buckets[QX_TClassInfo::kBucketCount] = {};
// Set by the first Initialise call that does any work, even if that call fails.
constinit bool g_anyInitialised = false;

void AppendToBucket(QX_TClassInfo* d) {
  // Masking with kBucketCount - 1 picks a valid bucket evenly only if kBucketCount is a power of
  // two. Find has to use the same expression.
  Bucket& b = g_buckets[QX_TClassInfo::HashName(d->GetName()) & (QX_TClassInfo::kBucketCount - 1)];
  // Grows by exactly one entry; a failed reallocation raises and keeps the old entries.
  void* grown = QX_MemRealloc(b.entries, (b.count + 1) * sizeof(QX_TClassInfo*));
  b.entries = static_cast<QX_TClassInfo**>(grown);
  // The count goes up only once the array has room, so it never covers a missing entry.
  b.entries[b.count++] = d;
}

// Common end of the failed checked casts. It records the location given by the caller, not its
// own, and replaces null names by empty ones because they go into a %s format.
[[noreturn]] void RaiseIllegalCast(const char* from, const char* to, const char* file, QX_TUInt32 line) {
  QX_EIllegalCast e(QX_TString::Format("Illegal cast from \"%s\" to \"%s\"", from ? from : "", to ? to : ""));
  e.SetRaisedAt(line, file);
  e.Throw();
}

}  // namespace

// ---- QX_TClassInfo ---------------------------------------------------------------------------

QX_TUInt32 QX_TClassInfo::HashName(const char* name) {
  QX_TUInt32 h = 0;
  // Multiplies and adds modulo 2^32: for "AB", 65 * 65521 + 66 = 4258931. The cast through signed
  // char makes bytes from 0x80 up count as negative whether plain char is signed or not, so hashes
  // agree across platforms.
  for (const char* p = name; *p; ++p) h = h * 0xFFF1u + static_cast<QX_TUInt32>(static_cast<QX_TInt32>(static_cast<signed char>(*p)));
  return h;
}

QX_TClassInfo* QX_TClassInfo::Find(const char* name) {
  if (!name) return nullptr;
  const Bucket& b = g_buckets[HashName(name) & (kBucketCount - 1)];
  // Scans from the newest entry to the oldest, so of two records with the same name the one
  // registered later is found.
  for (QX_TUInt32 i = b.count; i-- > 0;)
    if (std::strcmp(b.entries[i]->m_name, name) == 0) return b.entries[i];
  return nullptr;
}

// Returns the existing record if the name is already registered, in which case the other arguments
// are ignored. This lets ClassDescriptor be called repeatedly without creating duplicates.
QX_TClassInfo* QX_TClassInfo::Get(Kind kind, const char* name, QX_TInt32 size, QX_TClassInfo* parent, Factory factory,
                                  Initialiser initialiser) {
  if (QX_TClassInfo* found = Find(name)) return found;
  return new QX_TClassInfo(kind, name, size, parent, factory, initialiser);
}

QX_TClassInfo::QX_TClassInfo(Kind kind, const char* name, QX_TInt32 size, QX_TClassInfo* parent, Factory factory,
                             Initialiser initialiser)
    : m_kind(kind), m_name(name), m_size(size), m_factory(factory), m_initialiser(initialiser), m_parent(parent) {
  // Registers the record as its last step, when all members are set. The name is stored as a
  // pointer, so its text must live as long as the record.
  AppendToBucket(this);
}

void QX_TClassInfo::AppendStatic(QX_TClassInfo* record) { AppendToBucket(record); }

bool QX_TClassInfo::AnyInitialised() { return g_anyInitialised; }

// Adds without looking for duplicates and returns this record, so calls can be chained. The member
// is replaced only after the reallocation has succeeded.
QX_TClassInfo* QX_TClassInfo::AddInterface(QX_TClassInfo* iface) {
  void* grown = QX_MemRealloc(m_interfaces, (m_interfaceCount + 1) * sizeof(QX_TClassInfo*));
  m_interfaces = static_cast<QX_TClassInfo**>(grown);
  m_interfaces[m_interfaceCount++] = iface;
  return this;
}

// Compares names along the parent chain, starting with the class itself. Interfaces aren't
// considered; Implements covers those.
bool QX_TClassInfo::IsA(const char* name) const {
  if (!name) return false;
  for (const QX_TClassInfo* d = this; d; d = d->m_parent)
    if (std::strcmp(d->m_name, name) == 0) return true;
  return false;
}

// Searches this record's interfaces and, recursively, the interfaces those list. The record's own
// name and its m_parent chain aren't looked at.
bool QX_TClassInfo::Implements(const char* name) const {
  if (!name) return false;
  for (QX_TUInt32 i = m_interfaceCount; i-- > 0;) {
    if (std::strcmp(m_interfaces[i]->m_name, name) == 0) return true;
    if (m_interfaces[i]->Implements(name)) return true;
  }
  return false;
}

// A record without a factory, such as the ones for QX_IInterface and QX_TObject, yields null.
QX_TObject* QX_TClassInfo::CreateInstance() const { return m_factory ? m_factory(this) : nullptr; }

// Runs initialisers in dependency order: parent, then interfaces from last to first, then this
// class. The first failure stops the rest.
bool QX_TClassInfo::Initialise() {
  if (m_state) return true;
  bool ok = true;
  if (m_parent) ok = m_parent->Initialise();
  for (QX_TUInt32 i = m_interfaceCount; ok && i-- > 0;) ok = m_interfaces[i]->Initialise();
  if (ok && m_initialiser) ok = m_initialiser();
  // Set only on success, so a later call tries again after a failure; parents and interfaces that
  // had succeeded return at once.
  m_state = ok;
  g_anyInitialised = true;
  return ok;
}

// ---- QX_IInterface ---------------------------------------------------------------------------

QX_TClassInfo* QX_IInterface::ClassDescriptor() {
  QX_TClassInfo* d = QX_TClassInfo::Get(QX_TClassInfo::kInterface, "QX_IInterface", 0, nullptr, nullptr, nullptr);
  d->m_initialisedFlag = true;
  return d;
}

QX_IInterface::~QX_IInterface() = default;

// The dynamic_cast gives null for an implementation that doesn't derive from QX_TObject.
QX_TObject* QX_IInterface::GetObject() const { return dynamic_cast<QX_TObject*>(const_cast<QX_IInterface*>(this)); }

// Serves two purposes: a null name asks for the class descriptor, any other name for the address
// of the matching subobject. Since the result is a void pointer, the caller must cast it to
// exactly the type it asked for; an override has to keep both conventions.
void* QX_IInterface::CastByName(const char* name) const {
  if (!name) return ClassDescriptor();
  if (std::strcmp(name, "QX_IInterface") == 0) return const_cast<QX_IInterface*>(this);
  return nullptr;
}

// Uses the null-name convention of CastByName, which is why the result can be cast to a
// descriptor.
QX_TClassInfo* QX_IInterface::GetClassDescriptor() const { return static_cast<QX_TClassInfo*>(CastByName(nullptr)); }

const char* QX_IInterface::GetClassName() const {
  QX_TClassInfo* d = GetClassDescriptor();
  return d ? d->GetName() : "";
}

bool QX_IInterface::IsA(const char* name) const {
  QX_TClassInfo* d = GetClassDescriptor();
  return d && d->IsA(name);
}

bool QX_IInterface::Implements(const char* name) const {
  QX_TClassInfo* d = GetClassDescriptor();
  return d && d->Implements(name);
}

// Null is filtered out here, because CastByName would answer it with a descriptor that the caller
// would take for an object.
void* QX_IInterface::DynamicCast(const char* name) const { return name ? CastByName(name) : nullptr; }

// The checked form of DynamicCast: it raises QX_EIllegalCast with the caller's file and line
// instead of returning null.
void* QX_IInterface::CastTo(const char* name, const char* file, QX_TUInt32 line) {
  void* r = DynamicCast(name);
  if (!r) RaiseIllegalCast(GetClassName(), name, file, line);
  return r;
}

const void* QX_IInterface::CastToConst(const char* name, const char* file, QX_TUInt32 line) const {
  void* r = DynamicCast(name);
  if (!r) RaiseIllegalCast(GetClassName(), name, file, line);
  return r;
}

// Without a location from the caller, the exception carries this source and line; use the longer
// overload to report the place of the cast.
void* QX_IInterface::CastTo(const char* name) { return CastTo(name, kInterfaceSource, __LINE__); }
const void* QX_IInterface::CastToConst(const char* name) const { return CastToConst(name, kInterfaceSource, __LINE__); }

// ---- QX_TObject ------------------------------------------------------------------------------

QX_TClassInfo* QX_TObject::ClassDescriptor() {
  QX_TClassInfo* d = QX_TClassInfo::Get(QX_TClassInfo::kClass, "QX_TObject", static_cast<QX_TInt32>(sizeof(QX_TObject)),
                                        nullptr, nullptr, nullptr);
  d->m_initialisedFlag = true;
  return d;
}

bool QX_TObject::Implements(const char* name) const {
  QX_TClassInfo* d = GetClassDescriptor();
  return d && d->Implements(name);
}

// The object is known to be a QX_TObject here, so no dynamic_cast is needed.
QX_TObject* QX_TObject::GetObject() const { return const_cast<QX_TObject*>(this); }

// Follows the conventions of QX_IInterface::CastByName, but returns the address of the QX_TObject
// part, which may differ from that of an interface part.
void* QX_TObject::CastByName(const char* name) const {
  if (!name) return ClassDescriptor();
  if (std::strcmp(name, "QX_TObject") == 0) return const_cast<QX_TObject*>(this);
  return nullptr;
}

void* QX_TObject::CastTo(const char* name, const char* file, QX_TUInt32 line) {
  return QX_IInterface::CastTo(name, file, line);
}
const void* QX_TObject::CastToConst(const char* name, const char* file, QX_TUInt32 line) const {
  return QX_IInterface::CastToConst(name, file, line);
}
// Differs from the interface's version in the source name it reports.
void* QX_TObject::CastTo(const char* name) { return QX_IInterface::CastTo(name, kObjectSource, __LINE__); }
const void* QX_TObject::CastToConst(const char* name) const {
  return QX_IInterface::CastToConst(name, kObjectSource, __LINE__);
}
