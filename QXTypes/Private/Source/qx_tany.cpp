// QX_TAny: kinds, construction, copying, equality, value access, hash, packing and printing.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_packingcodes.h>
#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tstring.h>

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

namespace {

// Implements a variant whose state sits in one heap cell: a kind tag and an 8-byte slot for a
// number, a raw pointer or an owned object. Constructors take the cell from a per-thread free list
// and the destructor gives it back, while moving and swapping just exchange cell pointers.
// Assignment passes through Release, which deletes an owned object and resets the kind to illegal
// before new contents go in. Accessors, equality, hashing, packing and printing choose their path
// by the kind. Class initialisation has to run before the shared null variant carries the null
// kind.
const char kSource[] = "QXTypes/Private/Source/qx_tany";

// The kind records of kinds 0 to 15, registered under the type names of the basic values.
QX_TClassInfo g_kindRecords[16] = {
    {QX_TClassInfo::kInterface, "ILLEGAL", 0}, {QX_TClassInfo::kInterface, "NULL", 0},
    {QX_TClassInfo::kClass, "QX_TInt8", 1},    {QX_TClassInfo::kClass, "QX_TInt16", 2},
    {QX_TClassInfo::kClass, "QX_TInt32", 4},   {QX_TClassInfo::kClass, "QX_TInt64", 8},
    {QX_TClassInfo::kClass, "QX_TUInt8", 1},   {QX_TClassInfo::kClass, "QX_TUInt16", 2},
    {QX_TClassInfo::kClass, "QX_TUInt32", 4},  {QX_TClassInfo::kClass, "QX_TUInt64", 8},
    {QX_TClassInfo::kClass, "QX_TBool", 1},    {QX_TClassInfo::kClass, "QX_TChar", 1},
    {QX_TClassInfo::kClass, "QX_TFloat", 4},   {QX_TClassInfo::kClass, "QX_TDouble", 8},
    {QX_TClassInfo::kClass, "QX_TPointer", 8}, {QX_TClassInfo::kClass, "QX_TCPointer", 8},
};

// Appends the kind records to the registry when the program is loaded.
struct KindRecordRegistration {
  // The records are defined above this object in the same file, so they are already constructed
  // when this constructor links them into the registry.
  KindRecordRegistration() {
    for (QX_TClassInfo& r : g_kindRecords) QX_TClassInfo::AppendStatic(&r);
  }
} g_kindRecordRegistration;

// Built on the first call, so it can be used from other static initialisers whatever order the
// program's files are initialised in.
QX_TAny& SharedIllegal() {
  static QX_TAny illegal;
  return illegal;
}
QX_TAny& SharedNull() {
  static QX_TAny null;
  return null;
}

// Value cells are small and made and freed constantly (every variant owns one), so each thread
// keeps a bounded list of freed cells to hand out again. The list head is plain thread-local
// data that is never destroyed; a guard object drains the list when the thread ends and marks
// it closed, after which cells go straight back to the heap.
struct FreeCell {
  // The link is written over the freed cell's own memory, so caching a cell needs no extra
  // allocation.
  FreeCell* next;
};
struct CellCache {
  FreeCell* head;
  QX_TUInt32 count;
  bool closed;
};
// Bounds the memory a thread can hold back: with 4096 cells on its list, the next freed cell goes
// to the heap.
constexpr QX_TUInt32 kMaxCachedCells = 4096;
thread_local CellCache t_cells = {nullptr, 0, false};

struct CellCacheGuard {
  ~CellCacheGuard() {
    // Closed before draining, so that variants destroyed later do not refill the list. On the main
    // thread this matters for static variants such as the shared illegal one, which are destroyed
    // after the thread-local guard.
    t_cells.closed = true;
    while (FreeCell* c = t_cells.head) {
      t_cells.head = c->next;
      ::operator delete(c);
    }
    t_cells.count = 0;
  }
};

// Returns a cell with undefined contents: a reused one still has the old list link in its bytes.
// The caller must set both the kind and the slot before anything reads them or Release runs.
QX_TAny::ValueCell* NewCell() {
  static_assert(sizeof(QX_TAny::ValueCell) >= sizeof(FreeCell), "a cell must hold a list link");
  if (FreeCell* c = t_cells.head) {
    t_cells.head = c->next;
    --t_cells.count;
    return reinterpret_cast<QX_TAny::ValueCell*>(c);
  }
  return static_cast<QX_TAny::ValueCell*>(::operator new(sizeof(QX_TAny::ValueCell)));
}

// The cell joins the list of the thread that frees it, which need not be the one that allocated
// it. That works because the cells come from the global operator new, which lets any thread delete
// them.
void DeleteCell(QX_TAny::ValueCell* cell) {
  // Testing the closed flag first also keeps control away from the guard once its destructor has
  // run on this thread.
  if (!t_cells.closed && t_cells.count < kMaxCachedCells) {
    thread_local CellCacheGuard guard;  // registered on the thread's first cached cell
    (void)guard;
    if (!t_cells.closed) {
      FreeCell* c = reinterpret_cast<FreeCell*>(cell);
      c->next = t_cells.head;
      t_cells.head = c;
      ++t_cells.count;
      return;
    }
  }
  ::operator delete(cell);
}

// Being marked noreturn, it lets the accessors end in a failing branch without a return value.
[[noreturn]] void RaiseIllegalCastFromAny(QX_TUInt32 line) {
  QX_Raise(QX_EIllegalCastFromAny(), kSource, line);
}
// A macro, so that __LINE__ is the line of the failing accessor and not one shared line inside the
// helper.
#define QX_ANY_FAIL() RaiseIllegalCastFromAny(__LINE__)

}  // namespace

QX_IMPLEMENT_CLASS(QX_TAny, QX_TObject, &QX_TAny::InitialiseClass, QX_IHashable, QX_IPrintable, QX_IHumanReadable)

QX_TClassInfo* QX_TAny::GetKindRecord(int kind) { return kind >= 0 && kind < 16 ? &g_kindRecords[kind] : nullptr; }

const QX_TAny& QX_TAny::GetIllegal() { return SharedIllegal(); }
const QX_TAny& QX_TAny::GetNull() { return SharedNull(); }

// Until this has run, GetNull returns a variant of the illegal kind, since SharedNull is built
// with the default constructor.
bool QX_TAny::InitialiseClass() {
  SharedNull().m_cell->kind = kNull;
  QX_RegisterPackingCode(64, ClassDescriptor());
  return true;
}

// ---- Construction ----------------------------------------------------------------------------

#define QX_ANY_CTOR(T, K, F)     \
  QX_TAny::QX_TAny(T v) : m_cell(NewCell()) { \
    m_cell->kind = K;            \
    m_cell->v.u64 = 0;           \
    m_cell->v.F = v;             \
  }
// The slot is cleared before the value goes in, so a narrow value leaves no stale bytes beside it.
// Hash depends on this, as it reads 32-bit values through the 64-bit member. The pointer forms
// store the address alone and take no ownership.
QX_ANY_CTOR(QX_TInt8, kInt8, i8)
QX_ANY_CTOR(QX_TInt16, kInt16, i16)
QX_ANY_CTOR(QX_TInt32, kInt32, i32)
QX_ANY_CTOR(QX_TInt64, kInt64, i64)
QX_ANY_CTOR(QX_TUInt8, kUInt8, u8)
QX_ANY_CTOR(QX_TUInt16, kUInt16, u16)
QX_ANY_CTOR(QX_TUInt32, kUInt32, u32)
QX_ANY_CTOR(QX_TUInt64, kUInt64, u64)
QX_ANY_CTOR(QX_TBool, kBool, b)
QX_ANY_CTOR(QX_TChar, kChar, c)
QX_ANY_CTOR(QX_TFloat, kFloat, f)
QX_ANY_CTOR(QX_TDouble, kDouble, d)
QX_ANY_CTOR(QX_TPointer, kPointer, p)
QX_ANY_CTOR(QX_TCPointer, kCPointer, cp)
QX_ANY_CTOR(QX_IInterface*, kObjectPointer, obj)
QX_ANY_CTOR(const QX_IInterface*, kConstObjectPointer, cobj)
#undef QX_ANY_CTOR

QX_TAny::QX_TAny() : m_cell(NewCell()) {
  m_cell->kind = kIllegal;
  m_cell->v.u64 = 0;
}

// The delegating constructors below have a complete object once QX_TAny() returns, so the
// destructor releases the cell if building the string raises.
QX_TAny::QX_TAny(const char* utf8) : QX_TAny() {
  // The kind changes only after the string exists. If building it raises, the variant is still
  // illegal and the destructor finds no object to delete.
  m_cell->v.owned = new QX_TString(utf8);
  m_cell->kind = kOwnedObject;
}

QX_TAny::QX_TAny(const char16_t* utf16) : QX_TAny() {
  m_cell->v.owned = new QX_TString(utf16);
  m_cell->kind = kOwnedObject;
}

QX_TAny::QX_TAny(const QX_TString& text) : QX_TAny() {
  m_cell->v.owned = new QX_TString(text);
  m_cell->kind = kOwnedObject;
}

QX_TAny::QX_TAny(const QX_IPackable& object) : QX_TAny() {
  // The variant owns a clone, so later changes to the caller's object do not reach it.
  m_cell->v.owned = object.Clone();
  m_cell->kind = kOwnedObject;
}

QX_TAny::QX_TAny(const QX_TAny& other)
    : QX_IInterface(other),
      QX_IPackable(other),
      QX_IHashable(other),
      QX_IPrintable(other),
      QX_IHumanReadable(other),
      QX_TObject(other),
      m_cell(NewCell()) {
  m_cell->kind = kIllegal;
  m_cell->v.u64 = 0;
  // This constructor does not delegate, so the destructor would not run if Clone raised, and the
  // cell must be given back by hand. CopyFrom writes to the cell only after cloning, so there is
  // never a half-copied object to delete here.
  try {
    CopyFrom(*other.m_cell);
  } catch (...) {
    DeleteCell(m_cell);
    throw;
  }
}

// The source receives the fresh illegal cell, so it still has a cell of its own and can be
// assigned to or destroyed as usual.
QX_TAny::QX_TAny(QX_TAny&& other) noexcept : QX_TAny() { std::swap(m_cell, other.m_cell); }

QX_TAny::~QX_TAny() {
  // Must come before DeleteCell, since it reads the kind and the owned pointer from the cell.
  Release();
  DeleteCell(m_cell);
}

// Leaves the cell in the same state as the default constructor: illegal kind and a zeroed slot.
// Calling it again is therefore harmless, and the assignments can write a narrow value without
// clearing the slot themselves.
void QX_TAny::Release() {
  if (m_cell->kind == kOwnedObject && m_cell->v.owned) delete m_cell->v.owned;
  m_cell->kind = kIllegal;
  m_cell->v.u64 = 0;
}

// Overwrites the cell without releasing it, so the caller must have made it illegal first, or an
// owned object would leak. An owned null is copied as an owned null.
void QX_TAny::CopyFrom(const ValueCell& other) {
  if (other.kind == kOwnedObject) {
    QX_IPackable* copy = other.v.owned ? other.v.owned->Clone() : nullptr;
    m_cell->kind = kOwnedObject;
    m_cell->v.owned = copy;
  } else {
    // Basic values and pointers are copied with the whole 8-byte slot.
    m_cell->kind = other.kind;
    m_cell->v = other.v;
  }
}

// ---- Assignment ------------------------------------------------------------------------------

QX_TAny& QX_TAny::Assign(const QX_TAny& other) {
  // Without this test, self-assignment of a basic value would release the value and then copy the
  // emptied cell.
  if (&other == this || other.m_cell == m_cell) return *this;
  // Clone first, so that a failing clone leaves this variant as it was.
  if (other.m_cell->kind == kOwnedObject) {
    QX_IPackable* copy = other.m_cell->v.owned ? other.m_cell->v.owned->Clone() : nullptr;
    Release();
    m_cell->kind = kOwnedObject;
    m_cell->v.owned = copy;
  } else {
    Release();
    // The source owns no object on this path, so nothing is cloned and nothing can raise after the
    // release.
    CopyFrom(*other.m_cell);
  }
  return *this;
}

QX_TAny& QX_TAny::Assign(const QX_IPackable& object) {
  // Cloned before the release because the argument may be the very object this variant owns, as in
  // a.Assign(*a.GetPackable()). A clone that raises also leaves the old value in place.
  QX_IPackable* copy = object.Clone();
  Release();
  m_cell->kind = kOwnedObject;
  m_cell->v.owned = copy;
  return *this;
}

// The string is complete before AdoptPackable releases the old value, so the source text may
// belong to the string held now, and a failure changes nothing.
QX_TAny& QX_TAny::Assign(const char16_t* utf16) { return AdoptPackable(new QX_TString(utf16)); }
QX_TAny& QX_TAny::Assign(const char* utf8) { return AdoptPackable(new QX_TString(utf8)); }
QX_TAny& QX_TAny::Assign(const QX_TString& text) { return AdoptPackable(new QX_TString(text)); }

// Relies on Release having zeroed the slot: assigning an Int8 over an Int64 leaves none of the old
// upper bytes behind.
#define QX_ANY_ASSIGN(T, K, F)          \
  QX_TAny& QX_TAny::Assign(T v) {       \
    Release();                          \
    m_cell->kind = K;                   \
    m_cell->v.F = v;                    \
    return *this;                       \
  }
QX_ANY_ASSIGN(const QX_IInterface*, kConstObjectPointer, cobj)
QX_ANY_ASSIGN(QX_IInterface*, kObjectPointer, obj)
QX_ANY_ASSIGN(QX_TCPointer, kCPointer, cp)
QX_ANY_ASSIGN(QX_TPointer, kPointer, p)
QX_ANY_ASSIGN(QX_TDouble, kDouble, d)
QX_ANY_ASSIGN(QX_TFloat, kFloat, f)
QX_ANY_ASSIGN(QX_TChar, kChar, c)
QX_ANY_ASSIGN(QX_TBool, kBool, b)
QX_ANY_ASSIGN(QX_TUInt64, kUInt64, u64)
QX_ANY_ASSIGN(QX_TUInt32, kUInt32, u32)
QX_ANY_ASSIGN(QX_TUInt16, kUInt16, u16)
QX_ANY_ASSIGN(QX_TUInt8, kUInt8, u8)
QX_ANY_ASSIGN(QX_TInt64, kInt64, i64)
QX_ANY_ASSIGN(QX_TInt32, kInt32, i32)
QX_ANY_ASSIGN(QX_TInt16, kInt16, i16)
QX_ANY_ASSIGN(QX_TInt8, kInt8, i8)
#undef QX_ANY_ASSIGN

QX_TAny& QX_TAny::AdoptPackable(QX_IPackable* object) {
  // Adopting the object already held must do nothing, since Release would delete it and leave the
  // slot dangling. Otherwise the variant takes ownership and deletes the object later, so the
  // caller must not. Null is accepted and gives an owned kind without an object.
  if (m_cell->kind == kOwnedObject && m_cell->v.owned == object) return *this;
  Release();
  m_cell->kind = kOwnedObject;
  m_cell->v.owned = object;
  return *this;
}

// No value is copied or cloned. An address obtained earlier from GetValueAs that points into a
// cell follows that cell to the other variant.
QX_TAny& QX_TAny::Swap(QX_TAny& other) noexcept {
  std::swap(m_cell, other.m_cell);
  return *this;
}

bool QX_TAny::Equals(const QX_TAny& other) const {
  const ValueCell& a = *m_cell;
  const ValueCell& b = *other.m_cell;
  // Kinds must match exactly, with no numeric conversion: an Int32 of 5 is not equal to an Int64
  // of 5.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case kIllegal:
    case kNull:
      return true;
    case kInt8:
    case kUInt8:
    case kBool:
    case kChar:
      return a.v.u8 == b.v.u8;
    case kInt16:
    case kUInt16:
      return a.v.u16 == b.v.u16;
    case kInt32:
    case kUInt32:
      return a.v.u32 == b.v.u32;
    case kInt64:
    case kUInt64:
    case kPointer:
    case kCPointer:
    case kObjectPointer:
    case kConstObjectPointer:
      return a.v.u64 == b.v.u64;
    // Reals are compared as numbers and not as bits, so 0.0 equals -0.0 and a NaN is unequal even
    // to itself.
    case kFloat:
      return a.v.f == b.v.f;
    case kDouble:
      return a.v.d == b.v.d;
    case kOwnedObject:
      // With a null on either side, the two are equal only if both are null, and IsEqual is never
      // called through a null pointer.
      if (!a.v.owned || !b.v.owned) return a.v.owned == b.v.owned;
      return a.v.owned->IsEqual(*b.v.owned);
    default:
      return false;
  }
}

// ---- Class questions -------------------------------------------------------------------------

QX_TClassInfo* QX_TAny::GetClassDescriptor() const {
  // Answers for the contents, not for the variant: a basic value gives its kind record and an
  // object gives its own class. A null object pointer reports the NULL record, whereas an owned
  // kind without an object reports ILLEGAL.
  const int k = m_cell->kind;
  if (k >= 0 && k <= 15) return &g_kindRecords[k];
  if (k == kObjectPointer || k == kConstObjectPointer) {
    const QX_IInterface* o = k == kObjectPointer ? m_cell->v.obj : m_cell->v.cobj;
    return o ? o->GetClassDescriptor() : &g_kindRecords[kNull];
  }
  if (k == kOwnedObject && m_cell->v.owned) return m_cell->v.owned->GetClassDescriptor();
  return &g_kindRecords[kIllegal];
}

void* QX_TAny::DynamicCast(const char* name) const {
  if (!name) return nullptr;
  // The variant's own classes win over the contents. Asking for QX_IHashable gives the variant's
  // interface even if the held object has one too.
  if (void* r = CastByName(name)) return r;
  return GetValueAs(name);
}

void* QX_TAny::GetValueAs(const char* name) const {
  if (!name) return CastByName(nullptr);
  // A pointer-type name ends in an asterisk (blanks after it allowed).
  size_t len = std::strlen(name);
  size_t last = len;
  while (last > 0 && name[last - 1] == ' ') --last;
  const bool pointerName = last > 0 && name[last - 1] == '*';
  const int k = m_cell->kind;
  // Any pointer-type name matches a raw pointer, because the type it points to is not recorded.
  // The caller gets the address of the slot, not the pointer itself.
  if ((k == kPointer || k == kCPointer) && pointerName) return &m_cell->v.p;
  if (k >= 0 && k <= 15) {
    // Basic values need the exact type name: an Int32 answers to QX_TInt32 and not to QX_TInt64.
    // The illegal and null kinds have no value, so even their own names give null.
    if (std::strcmp(name, g_kindRecords[k].GetName()) != 0 || k <= kNull) return nullptr;
    return &m_cell->v;
  }
  if (k == kObjectPointer || k == kConstObjectPointer) {
    const QX_IInterface* o = k == kObjectPointer ? m_cell->v.obj : m_cell->v.cobj;
    if (!pointerName) {
      // The object pointed to is asked first, and the variant's own classes serve as the fallback,
      // also when the pointer is null.
      if (o)
        if (void* r = o->DynamicCast(name)) return r;
      return CastByName(name);
    }
    // Pointer-type name: "Class*", "Class *", "const Class *".
    const char* star = std::strchr(name, '*');
    if (star == name) QX_ANY_FAIL();
    const char* begin = name;
    const char* end = star;
    while (end > begin && end[-1] == ' ') --end;
    bool isConst = false;
    // For "const QX_TString *" the end has already moved back over the blank before the star;
    // skipping the six characters of the prefix then leaves "QX_TString".
    if (end - begin >= 6 && std::strncmp(begin, "const ", 6) == 0) {
      isConst = true;
      begin += 6;
      while (begin < end && *begin == ' ') ++begin;
      if (begin == end) QX_ANY_FAIL();
    }
    // A read-only pointer is given out only under a const name, while a writable one may be asked
    // for either way.
    if (!isConst && k == kConstObjectPointer) QX_ANY_FAIL();
    const std::string className(begin, end);
    // One result variable per kind and thread: the caller reads it at once.
    thread_local void* resultObject = nullptr;
    thread_local void* resultConstObject = nullptr;
    // The caller receives the address of a pointer, so the cast result needs storage that outlives
    // this call. The next such request for the same kind on this thread overwrites it. A failed
    // cast still returns a valid address, with null stored there.
    void*& result = k == kObjectPointer ? resultObject : resultConstObject;
    result = o ? o->DynamicCast(className.c_str()) : nullptr;
    return &result;
  }
  if (k == kOwnedObject && m_cell->v.owned) return m_cell->v.owned->DynamicCast(name);
  return nullptr;
}

// ---- Typed accessors -------------------------------------------------------------------------

QX_TInt8 QX_TAny::GetInt8() const {
  if (m_cell->kind == kInt8) return m_cell->v.i8;
  QX_ANY_FAIL();
}
// Integers widen within their own signedness and are never narrowed: an Int8 can be read here, but
// an Int32 or a UInt8 raises even if its value would fit. The other integer accessors follow the
// same rule.
QX_TInt16 QX_TAny::GetInt16() const {
  switch (m_cell->kind) {
    case kInt8: return m_cell->v.i8;
    case kInt16: return m_cell->v.i16;
    default: QX_ANY_FAIL();
  }
}
QX_TInt32 QX_TAny::GetInt32() const {
  switch (m_cell->kind) {
    case kInt8: return m_cell->v.i8;
    case kInt16: return m_cell->v.i16;
    case kInt32: return m_cell->v.i32;
    default: QX_ANY_FAIL();
  }
}
QX_TInt64 QX_TAny::GetInt64() const {
  switch (m_cell->kind) {
    case kInt8: return m_cell->v.i8;
    case kInt16: return m_cell->v.i16;
    case kInt32: return m_cell->v.i32;
    case kInt64: return m_cell->v.i64;
    default: QX_ANY_FAIL();
  }
}
QX_TUInt8 QX_TAny::GetUInt8() const {
  if (m_cell->kind == kUInt8) return m_cell->v.u8;
  QX_ANY_FAIL();
}
QX_TUInt16 QX_TAny::GetUInt16() const {
  switch (m_cell->kind) {
    case kUInt8: return m_cell->v.u8;
    case kUInt16: return m_cell->v.u16;
    default: QX_ANY_FAIL();
  }
}
QX_TUInt32 QX_TAny::GetUInt32() const {
  switch (m_cell->kind) {
    case kUInt8: return m_cell->v.u8;
    case kUInt16: return m_cell->v.u16;
    case kUInt32: return m_cell->v.u32;
    default: QX_ANY_FAIL();
  }
}
QX_TUInt64 QX_TAny::GetUInt64() const {
  switch (m_cell->kind) {
    case kUInt8: return m_cell->v.u8;
    case kUInt16: return m_cell->v.u16;
    case kUInt32: return m_cell->v.u32;
    case kUInt64: return m_cell->v.u64;
    default: QX_ANY_FAIL();
  }
}
QX_TBool QX_TAny::GetBool() const {
  if (m_cell->kind == kBool) return m_cell->v.u8 != 0;
  QX_ANY_FAIL();
}
QX_TChar QX_TAny::GetChar() const {
  if (m_cell->kind == kChar) return m_cell->v.c;
  QX_ANY_FAIL();
}

// Converts any integer or real kind to the real type asked for, which may round large 64-bit
// integers. Booleans, characters, pointers and objects give false and leave the output unset, so
// callers must test the result before reading it.
template <class R>
static bool NumberAs(const QX_TAny::ValueCell& c, R* out) {
  switch (c.kind) {
    case QX_TAny::kInt8: *out = static_cast<R>(c.v.i8); return true;
    case QX_TAny::kInt16: *out = static_cast<R>(c.v.i16); return true;
    case QX_TAny::kInt32: *out = static_cast<R>(c.v.i32); return true;
    case QX_TAny::kInt64: *out = static_cast<R>(c.v.i64); return true;
    case QX_TAny::kUInt8: *out = static_cast<R>(c.v.u8); return true;
    case QX_TAny::kUInt16: *out = static_cast<R>(c.v.u16); return true;
    case QX_TAny::kUInt32: *out = static_cast<R>(c.v.u32); return true;
    case QX_TAny::kUInt64: *out = static_cast<R>(c.v.u64); return true;
    case QX_TAny::kFloat: *out = static_cast<R>(c.v.f); return true;
    case QX_TAny::kDouble: *out = static_cast<R>(c.v.d); return true;
    default: return false;
  }
}
QX_TFloat QX_TAny::GetFloat() const {
  QX_TFloat r;
  if (!NumberAs(*m_cell, &r)) QX_ANY_FAIL();
  return r;
}
QX_TDouble QX_TAny::GetDouble() const {
  QX_TDouble r;
  if (!NumberAs(*m_cell, &r)) QX_ANY_FAIL();
  return r;
}

QX_TPointer QX_TAny::GetPointer() const {
  if (m_cell->kind == kPointer) return m_cell->v.p;
  QX_ANY_FAIL();
}
QX_TCPointer QX_TAny::GetCPointer() const {
  // A writable pointer may be read as a read-only one, but GetPointer refuses the reverse.
  if (m_cell->kind == kPointer || m_cell->kind == kCPointer) return m_cell->v.cp;
  QX_ANY_FAIL();
}
QX_IInterface* QX_TAny::GetObjectPointer() const {
  if (m_cell->kind == kObjectPointer) return m_cell->v.obj;
  QX_ANY_FAIL();
}
const QX_IInterface* QX_TAny::GetConstObjectPointer() const {
  if (m_cell->kind == kObjectPointer || m_cell->kind == kConstObjectPointer) return m_cell->v.cobj;
  QX_ANY_FAIL();
}

const unsigned char* QX_TAny::GetUTF8Text() const {
  // Both the kind and the pointer are tested, since an owned kind can hold null after an unpack
  // that raised.
  if (m_cell->kind != kOwnedObject || !m_cell->v.owned) QX_ANY_FAIL();
  const QX_TString* s = static_cast<const QX_TString*>(
      static_cast<const QX_IInterface*>(m_cell->v.owned)->CastToConst("QX_TString", kSource, __LINE__));
  return s->ToUTF8Bytes();
}
const wchar_t* QX_TAny::GetWideText() const {
  if (m_cell->kind != kOwnedObject || !m_cell->v.owned) QX_ANY_FAIL();
  const QX_TString* s = static_cast<const QX_TString*>(
      static_cast<const QX_IInterface*>(m_cell->v.owned)->CastToConst("QX_TString", kSource, __LINE__));
  return s->ToWide();
}

// The variant keeps ownership, so the pointer is good only until the variant is next assigned,
// unpacked or destroyed. It can be null even though the kind matches.
QX_IPackable* QX_TAny::GetPackable() {
  if (m_cell->kind == kOwnedObject) return m_cell->v.owned;
  QX_ANY_FAIL();
}
const QX_IPackable* QX_TAny::GetPackable() const {
  if (m_cell->kind == kOwnedObject) return m_cell->v.owned;
  QX_ANY_FAIL();
}
QX_IPackable* QX_TAny::GetHeldObject() { return GetPackable(); }
const QX_IPackable* QX_TAny::GetHeldObject() const { return GetPackable(); }

// ---- Hash, packing, equality, printing -------------------------------------------------------

static QX_TUInt32 HashReal(double x) {
  // Scaling keeps part of the fraction in the hash: 0.5 becomes 32760.5 and hashes to 32760, while
  // 1.0 becomes 65521 and hashes to 65521 - 62191 = 3330.
  const double p = x * 65521.0;
  QX_TInt64 i = 0;
  // Converting a NaN or an out-of-range double to an integer is undefined in C++, so such values
  // keep 0.
  if (!std::isnan(p) && p > -9223372036854775808.0 && p < 9223372036854775808.0) i = static_cast<QX_TInt64>(p);
  return static_cast<QX_TUInt32>(static_cast<QX_TUInt64>(i)) % 62191u;
}

QX_TUInt32 QX_TAny::Hash(int shift) const {
  const QX_TUInt32 n = static_cast<QX_TUInt32>(shift);
  const ValueCell& c = *m_cell;
  switch (c.kind) {
    case kIllegal: return n;
    case kNull: return n + 1;
    case kInt8: return n + 2 + static_cast<QX_TUInt32>(static_cast<QX_TInt32>(c.v.i8));
    case kInt16: return n + 3 + static_cast<QX_TUInt32>(static_cast<QX_TInt32>(c.v.i16));
    case kInt32:
    // Both widths share one offset: 5 with shift 0 hashes to 9 as an Int32 and as an Int64,
    // although Equals tells them apart.
    case kInt64: return n + 4 + static_cast<QX_TUInt32>(c.v.u64 & 0xFFFFFFFFu);
    case kUInt8: return n + 5 + c.v.u8;
    case kUInt16: return n + 6 + c.v.u16;
    case kUInt32:
    case kUInt64: return n + 7 + static_cast<QX_TUInt32>(c.v.u64 & 0xFFFFFFFFu);
    case kBool: return n + (c.v.u8 ? 9 : 8);
    case kChar: return n + 9 + static_cast<QX_TUInt32>(static_cast<QX_TInt32>(c.v.c));
    case kFloat: return n + 10 + HashReal(c.v.f);
    case kDouble: return n + 11 + HashReal(c.v.d);
    case kPointer: return n + 12 + static_cast<QX_TUInt32>(c.v.u64 & 0xFFFFFFFFu);
    case kCPointer: return n + 13 + static_cast<QX_TUInt32>(c.v.u64 & 0xFFFFFFFFu);
    case kObjectPointer: return n + 14 + static_cast<QX_TUInt32>(c.v.u64 & 0xFFFFFFFFu);
    case kConstObjectPointer: return n + 15 + static_cast<QX_TUInt32>(c.v.u64 & 0xFFFFFFFFu);
    case kOwnedObject:
      if (c.v.owned)
        if (auto* h = static_cast<const QX_IHashable*>(c.v.owned->CastByName("QX_IHashable"))) return h->Hash(shift);
      break;
    default:
      break;
  }
  QX_RAISE_AT(QX_EAnyContainsUnhashableType(), kSource);
}

QX_IPacking& QX_TAny::Pack(QX_IPacking& stream) const {
  const ValueCell& c = *m_cell;
  // The kind byte goes first, because Unpack reads it to choose how to read the rest. Illegal and
  // null variants consist of this byte alone.
  stream.PackUInt8(static_cast<QX_TUInt8>(c.kind & 0xFF));
  switch (c.kind) {
    case kInt8: return stream.PackInt8(c.v.i8);
    case kInt16: return stream.PackInt16(c.v.i16);
    case kInt32: return stream.PackInt32(c.v.i32);
    case kInt64: return stream.PackInt64(c.v.i64);
    case kUInt8: return stream.PackUInt8(c.v.u8);
    case kUInt16: return stream.PackUInt16(c.v.u16);
    case kUInt32: return stream.PackUInt32(c.v.u32);
    case kUInt64: return stream.PackUInt64(c.v.u64);
    case kBool: return stream.PackBool(c.v.u8 != 0);
    case kChar: return stream.PackChar(c.v.c);
    case kFloat: return stream.PackFloat(c.v.f);
    case kDouble: return stream.PackDouble(c.v.d);
    case kPointer:
    case kCPointer:
    case kObjectPointer:
    case kConstObjectPointer: QX_RAISE_AT(QX_EAnyContainsUnpackableType(), kSource);
    case kOwnedObject:
      if (!c.v.owned) QX_RAISE_AT(QX_EAnyContainsUnpackableType(), kSource);
      return stream.PackObject(*c.v.owned);
    default: return stream;
  }
}

QX_IUnpacking& QX_TAny::Unpack(QX_IUnpacking& stream) {
  // Clears the slot as well as the old object, which is why pointer kinds come out null and narrow
  // numbers have zero upper bytes. If reading the kind raises, the variant stays illegal.
  Release();
  QX_TUInt8 kind = 0;
  stream.UnpackUInt8(kind);
  ValueCell& c = *m_cell;
  c.kind = kind;
  switch (kind) {
    case kInt8: return stream.UnpackInt8(c.v.i8);
    case kInt16: return stream.UnpackInt16(c.v.i16);
    case kInt32: return stream.UnpackInt32(c.v.i32);
    case kInt64: return stream.UnpackInt64(c.v.i64);
    case kUInt8: return stream.UnpackUInt8(c.v.u8);
    case kUInt16: return stream.UnpackUInt16(c.v.u16);
    case kUInt32: return stream.UnpackUInt32(c.v.u32);
    case kUInt64: return stream.UnpackUInt64(c.v.u64);
    case kBool: {
      QX_TBool b = false;
      stream.UnpackBool(b);
      // Stored through the byte member as exactly 0 or 1, since Equals compares booleans by that
      // byte.
      c.v.u8 = b ? 1 : 0;
      return stream;
    }
    case kChar: return stream.UnpackChar(c.v.c);
    case kFloat: return stream.UnpackFloat(c.v.f);
    case kDouble: return stream.UnpackDouble(c.v.d);
    case kOwnedObject:
      // The kind stays as read with no object until the stream has delivered one; a stream that
      // raises leaves it so (a variant owning nothing: it packs by raising, prints "NULL").
      c.v.owned = stream.GetObject(true);
      return stream;
    default: return stream;  // pointers unpack as null; no value for the others
  }
}

bool QX_TAny::IsEqual(const QX_IPackable& other) const {
  // A variant owning an object lets that object decide, so it can equal a plain packable. Other
  // kinds can only equal another variant.
  if (m_cell->kind == kOwnedObject && m_cell->v.owned) return m_cell->v.owned->IsEqual(other);
  const QX_TAny* v = QX_DynamicCast<QX_TAny>(&other);
  return v && v->Equals(*this);
}

// GetClassDescriptor describes the contents, so the inherited default would pack a variant under
// the type of its value. This names the variant class instead.
QX_TClassInfo* QX_TAny::GetPackDescriptor() const { return ClassDescriptor(); }

std::ostream& QX_TAny::Print(std::ostream& out) const {
  const ValueCell& c = *m_cell;
  auto printObject = [&out](const QX_IInterface* o) -> std::ostream& {
    // Asks the object at run time, because the pointer kinds may hold objects that cannot print.
    if (const auto* p = static_cast<const QX_IPrintable*>(o->DynamicCast("QX_IPrintable"))) return p->Print(out);
    return out << "<NON-PRINTABLE>";
  };
  char buffer[32];
  switch (c.kind) {
    case kIllegal: return out << "[QX_TANY::ILLEGAL]";
    case kNull: return out << "[QX_TANY::NULL]";
    case kInt8:
    case kUInt8:
    // One-byte integers are written as characters: an Int8 of 65 prints "A".
    case kChar: return out << static_cast<char>(c.v.u8);
    case kInt16: return out << c.v.i16;
    case kInt32: return out << c.v.i32;
    case kInt64:
      // The longest 64-bit decimal text has 20 characters, as in -9223372036854775808, so it fits
      // the 32-byte buffer with its terminator.
      std::snprintf(buffer, sizeof buffer, "%" PRId64, c.v.i64);
      return out << buffer;
    case kUInt16: return out << c.v.u16;
    case kUInt32: return out << c.v.u32;
    case kUInt64:
      std::snprintf(buffer, sizeof buffer, "%" PRIu64, c.v.u64);
      return out << buffer;
    case kBool: return out << (c.v.u8 ? "TRUE" : "FALSE");
    case kFloat: return out << c.v.f;
    case kDouble: return out << c.v.d;
    case kPointer:
    case kCPointer: return out << c.v.cp;
    case kObjectPointer:
      if (!c.v.obj) return out << "NULL";
      return printObject(c.v.obj);
    case kConstObjectPointer:
      // A null read-only pointer prints nothing.
      if (!c.v.cobj) return out;
      return printObject(c.v.cobj);
    case kOwnedObject:
      if (!c.v.owned) return out << "NULL";
      return printObject(c.v.owned);
    default: return out;
  }
}
