// QX_TDict and its iteration record QX_TDictIterationInfo.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_packingcodes.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_tstring.h>

#include <memory>
#include <ostream>
#include <typeinfo>

namespace {

// Implements a hash dictionary with chained buckets, and the record that walks it. Insert finds or
// creates the entry for a key and enlarges a full bucket table first; copying, merging, unpacking
// and reading text all go through it. Entries are carved from chunks and return to a free list
// when deleted, so a live entry keeps its address and only its link changes. Clear must run before
// FreeChunks or Reset, since neither destroys entries. ForEachStored visits the buckets from last
// to first, while the iteration record steps from first to last.
const char kSource[] = "QXTypes/Private/Source/qx_tdict";
constexpr QX_TUInt32 kDefaultBuckets = 8;
// Growth stops here: beyond it the chains lengthen, and a table made larger never grows.
constexpr QX_TUInt32 kMaxGrownBuckets = 256;

// Key equality: the stored key is asked (IsEqual). Strings, the common key, are compared
// directly, which gives the same answer without the lookups of a cast by name.
inline bool KeysEqual(const QX_IHashable& stored, const QX_IHashable& key) {
  // Both types must be exactly QX_TString; a derived string type goes to IsEqual.
  if (typeid(stored) == typeid(QX_TString) && typeid(key) == typeid(QX_TString))
    return *static_cast<const QX_TString*>(stored.CastByName("QX_TString")) ==
           *static_cast<const QX_TString*>(key.CastByName("QX_TString"));
  return stored.IsEqual(key);
}

// The chunks from which entries are carved: the first holds a few entries, each next one as
// many as the dictionary holds already, up to a limit, so that the many small dictionaries of
// packed records do not each take room for 64 entries.
constexpr QX_TUInt32 kFirstChunkEntries = 4;
// Without removals the chunks hold 4, 4, 8, 16, 32 and then 64 entries each.
constexpr QX_TUInt32 kMaxChunkEntries = 64;
// Stands at the front of each chunk and links it to the one allocated before, so that FreeChunks
// can find them all.
struct ChunkHeader {
  void* next;
};

const QX_TAny& MissingValue() {
  // One object, built on first use, serves every dictionary.
  static const QX_TAny missing;
  return missing;
}

}  // namespace

QX_IMPLEMENT_CLASS(QX_TDict, QX_TObject, &QX_TDict::RegisterPackingCode, QX_IPackable, QX_IIteratable, QX_IPrintable,
                   QX_IHumanReadable)
QX_IMPLEMENT_CLASS(QX_TDictIterationInfo, QX_TObject, nullptr, QX_IIterationInfo)

bool QX_TDict::RegisterPackingCode() {
  QX_RegisterPackingCode(QX_kPackCodeDict, ClassDescriptor());
  return true;
}

// ---- Construction ----------------------------------------------------------------------------

void QX_TDict::Reset(QX_TUInt32 bucketCount) {
  // Allocated before the old table goes, with all heads set to null by the (). Entries are not
  // deleted here, so the dictionary must be empty already. bucketCount must not be 0, because the
  // bucket is found by a remainder.
  Entry** fresh = new Entry*[bucketCount]();
  delete[] m_buckets;
  m_buckets = fresh;
  m_bucketCount = bucketCount;
  m_count = 0;
}

QX_TDict::Entry* QX_TDict::NewEntry(const QX_IHashable& key, QX_TUInt32 hash) {
  if (!m_freeEntries) {
    // Rounds the header size up to the alignment of Entry: a header of 8 bytes with an alignment
    // of 16 gives (8 + 15) / 16 * 16 = 16.
    const size_t offset = (sizeof(ChunkHeader) + alignof(Entry) - 1) / alignof(Entry) * alignof(Entry);
    const QX_TUInt32 entries =
        m_count < kFirstChunkEntries ? kFirstChunkEntries : (m_count < kMaxChunkEntries ? m_count : kMaxChunkEntries);
    char* chunk = static_cast<char*>(::operator new(offset + entries * sizeof(Entry)));
    reinterpret_cast<ChunkHeader*>(chunk)->next = m_chunks;
    m_chunks = chunk;
    // Pushed from last to first, so that the free list hands the slots out in address order. Only
    // next is set; the rest of a slot stays raw memory until it is used.
    for (QX_TUInt32 i = entries; i-- > 0;) {
      Entry* slot = reinterpret_cast<Entry*>(chunk + offset + i * sizeof(Entry));
      slot->next = m_freeEntries;
      m_freeEntries = slot;
    }
  }
  Entry* slot = m_freeEntries;
  Entry* const nextFree = slot->next;
  // The key is cloned first, so that a key that cannot be cloned leaves the slot free.
  QX_IHashable* stored;
  // A plain string key is built inside the entry and needs no heap object of its own. DeleteEntry
  // tells the two cases apart by address.
  if (typeid(key) == typeid(QX_TString)) {
    stored = new (slot->inlineKey) QX_TString(*static_cast<const QX_TString*>(key.CastByName("QX_TString")));
  } else {
    // Holds the clone until the cast has succeeded; after the release the entry owns it.
    std::unique_ptr<QX_IPackable> clone(key.Clone());
    stored = static_cast<QX_IHashable*>(clone->CastTo("QX_IHashable", kSource, __LINE__));
    clone.release();
  }
  m_freeEntries = nextFree;
  Entry* e = slot;
  e->next = nullptr;
  e->key = stored;
  e->hash = hash;
  // The slot is raw memory or holds a destroyed value, so the value must be constructed, not
  // assigned.
  new (&e->value) QX_TAny();
  return e;
}

void QX_TDict::DeleteEntry(Entry* e) {
  // key points to the QX_IHashable part of the string, which need not lie at the start of the
  // buffer, hence a range test. A string inside the entry is destroyed in place; deleting it would
  // free memory that belongs to the chunk.
  const unsigned char* keyAddress = reinterpret_cast<const unsigned char*>(e->key);
  if (keyAddress >= e->inlineKey && keyAddress < e->inlineKey + sizeof e->inlineKey)
    std::destroy_at(static_cast<QX_TString*>(e->key->CastByName("QX_TString")));
  else
    delete e->key;
  e->value.~QX_TAny();
  // This overwrites the chain link, so the caller must have unlinked the entry or read its next
  // beforehand.
  e->next = m_freeEntries;
  m_freeEntries = e;
}

void QX_TDict::FreeChunks() {
  while (m_chunks) {
    // Read first, as the header lies in the memory about to be freed.
    void* next = static_cast<ChunkHeader*>(m_chunks)->next;
    ::operator delete(m_chunks);
    m_chunks = next;
  }
  m_freeEntries = nullptr;
}

QX_TDict::QX_TDict() { Reset(kDefaultBuckets); }

QX_TDict::QX_TDict(QX_TInt32 bucketCount) {
  Reset(bucketCount > 0 ? static_cast<QX_TUInt32>(bucketCount) : kDefaultBuckets);
}

QX_TDict::QX_TDict(const QX_TDict& other, QX_TInt32 bucketCount)
    : QX_IInterface(other),
      QX_IPackable(other),
      QX_IIteratable(other),
      QX_IPrintable(other),
      QX_IHumanReadable(other),
      QX_TObject(other) {
  // The bucket count is not taken from other, as Assign does; a table that starts too small grows
  // while the entries arrive.
  Reset(bucketCount > 0 ? static_cast<QX_TUInt32>(bucketCount) : kDefaultBuckets);
  try {
    other.ForEachStored([this](const Entry* e) { Insert(*e->key).Assign(e->value); });
  } catch (...) {
    // The destructor does not run when a constructor throws, so its steps are repeated here.
    Clear();
    FreeChunks();
    delete[] m_buckets;
    throw;
  }
}

QX_TDict::~QX_TDict() {
  // Clear walks the bucket table and puts the entries on the free list inside the chunks, so both
  // must still exist.
  Clear();
  FreeChunks();
  delete[] m_buckets;
}

// Each chain is visited from its head. The link is read after f returns, so f must not delete the
// entry. Because Insert pushes at the head, a copy into a table of the same size has each chain
// reversed.
template <class F>
void QX_TDict::ForEachStored(F f) const {
  for (QX_TUInt32 b = m_bucketCount; b-- > 0;)
    for (const Entry* e = m_buckets[b]; e; e = e->next) f(e);
}

void QX_TDict::Clear() {
  // The bucket table and the chunks are kept, so later insertions reuse the slots.
  for (QX_TUInt32 b = m_bucketCount; b-- > 0;) {
    Entry* e = m_buckets[b];
    while (e) {
      Entry* next = e->next;
      DeleteEntry(e);
      e = next;
    }
    m_buckets[b] = nullptr;
  }
  m_count = 0;
}

QX_TDict& QX_TDict::Assign(const QX_TDict& other) {
  // Clear would otherwise empty the source before it is read.
  if (this == &other) return *this;
  Clear();
  Reset(other.m_bucketCount);
  other.ForEachStored([this](const Entry* e) { Insert(*e->key).Assign(e->value); });
  return *this;
}

// ---- Look-up and insertion -------------------------------------------------------------------

QX_TDict::Entry* QX_TDict::Lookup(const QX_IHashable& key, QX_TUInt32 hash) const {
  // The hashes are compared first, so KeysEqual runs only for entries whose full hash matches, not
  // for all that share the bucket.
  for (Entry* e = m_buckets[hash % m_bucketCount]; e; e = e->next)
    if (e->hash == hash && KeysEqual(*e->key, key)) return e;
  return nullptr;
}

// The table doubles, up to 256 buckets, whenever it holds as many entries as buckets; the
// entries are pushed on their new chains from the last old bucket to the first.
void QX_TDict::Grow() {
  // A table made with 200 buckets goes to 256, not 400.
  const QX_TUInt32 count = m_bucketCount * 2 < kMaxGrownBuckets ? m_bucketCount * 2 : kMaxGrownBuckets;
  Entry** fresh = new Entry*[count]();
  for (QX_TUInt32 b = m_bucketCount; b-- > 0;) {
    Entry* e = m_buckets[b];
    while (e) {
      Entry* next = e->next;
      // The stored hash spares hashing the key again. From 8 to 16 buckets, hash 8 moves from
      // bucket 0 to 8 while hash 16 stays in 0. The entries stay where they are in memory, so
      // pointers from Find remain valid.
      Entry*& head = fresh[e->hash % count];
      e->next = head;
      head = e;
      e = next;
    }
  }
  delete[] m_buckets;
  m_buckets = fresh;
  m_bucketCount = count;
}

QX_TAny& QX_TDict::Insert(const QX_IHashable& key) {
  const QX_TUInt32 hash = key.Hash(0);
  // A known key gives back its present value untouched; overwriting it is up to the caller.
  if (Entry* found = Lookup(key, hash)) return found->value;
  // The ninth entry of a table with 8 buckets leads here. This must come before head is taken,
  // because growing replaces the table and changes the key's bucket.
  if (m_count >= m_bucketCount && m_bucketCount < kMaxGrownBuckets) Grow();
  Entry* e = NewEntry(key, hash);
  Entry*& head = m_buckets[hash % m_bucketCount];
  e->next = head;
  head = e;
  // Counted only once the entry is linked, so a key that fails to clone adds nothing.
  ++m_count;
  return e->value;
}

bool QX_TDict::HasKey(const char16_t* key) const { return HasKey(QX_TString(key)); }
bool QX_TDict::HasKey(const char* key) const { return HasKey(QX_TString(key)); }
// An empty dictionary answers without hashing the key.
bool QX_TDict::HasKey(const QX_IHashable& key) const { return m_count != 0 && Lookup(key, key.Hash(0)) != nullptr; }

bool QX_TDict::HasValue(const QX_TAny& value) const {
  bool found = false;
  // ForEachStored cannot stop early; after a hit the flag spares the remaining comparisons.
  ForEachStored([&](const Entry* e) { found = found || e->value.Equals(value); });
  return found;
}

const QX_IHashable& QX_TDict::GetKey(const QX_TAny& value) const {
  // A linear search with its own loops, so that it can stop at the first match. If keys in buckets
  // 2 and 5 both have the value, the one in 5 is returned.
  for (QX_TUInt32 b = m_bucketCount; b-- > 0;)
    for (const Entry* e = m_buckets[b]; e; e = e->next)
      if (e->value.Equals(value)) return *e->key;
  QX_RAISE_AT(QX_ENoMatchingDictValue(), kSource);
}

const QX_TAny& QX_TDict::operator[](const char16_t* key) const { return (*this)[QX_TString(key)]; }
// Asking a non-const dictionary for a missing key adds that key. Find and HasKey test for it
// without adding.
QX_TAny& QX_TDict::operator[](const char16_t* key) { return Insert(QX_TString(key)); }
const QX_TAny& QX_TDict::operator[](const char* key) const { return (*this)[QX_TString(key)]; }
QX_TAny& QX_TDict::operator[](const char* key) { return Insert(QX_TString(key)); }
const QX_TAny& QX_TDict::operator[](const QX_IHashable& key) const {
  const QX_TAny* v = Find(key);
  // A missing key gives the shared empty object and is not inserted, so only Find or HasKey can
  // tell it from a key stored with such a value.
  return v ? *v : MissingValue();
}
QX_TAny& QX_TDict::operator[](const QX_IHashable& key) { return Insert(key); }

QX_TAny* QX_TDict::Find(const char16_t* key) { return Find(QX_TString(key)); }
const QX_TAny* QX_TDict::Find(const char16_t* key) const { return Find(QX_TString(key)); }
QX_TAny* QX_TDict::Find(const char* key) { return Find(QX_TString(key)); }
const QX_TAny* QX_TDict::Find(const char* key) const { return Find(QX_TString(key)); }
QX_TAny* QX_TDict::Find(const QX_IHashable& key) {
  if (m_count == 0) return nullptr;
  Entry* e = Lookup(key, key.Hash(0));
  // The pointer leads into the entry and holds until that entry is removed or the dictionary is
  // cleared.
  return e ? &e->value : nullptr;
}
// The non-const Find changes nothing, so the cast merely shares its code.
const QX_TAny* QX_TDict::Find(const QX_IHashable& key) const { return const_cast<QX_TDict*>(this)->Find(key); }

QX_TDict& QX_TDict::Set(const char16_t* key, const QX_TAny& value) { return Set(QX_TString(key), value); }
QX_TDict& QX_TDict::Set(const char* key, const QX_TAny& value) { return Set(QX_TString(key), value); }
QX_TDict& QX_TDict::Set(const QX_IHashable& key, const QX_TAny& value) {
  // Insert does not move existing entries, so value may itself belong to this dictionary.
  Insert(key).Assign(value);
  return *this;
}

QX_TDict& QX_TDict::Remove(const char16_t* key) { return Remove(QX_TString(key)); }
QX_TDict& QX_TDict::Remove(const char* key) { return Remove(QX_TString(key)); }
QX_TDict& QX_TDict::Remove(const QX_IHashable& key) {
  if (m_count == 0) return *this;
  const QX_TUInt32 hash = key.Hash(0);
  // link is the pointer that leads to the current entry, either the bucket head or a next field,
  // so the first entry of a chain is unlinked like any other.
  for (Entry** link = &m_buckets[hash % m_bucketCount]; *link; link = &(*link)->next) {
    Entry* e = *link;
    if (e->hash == hash && KeysEqual(*e->key, key)) {
      *link = e->next;
      DeleteEntry(e);  // the key may be `key` itself (removal through an iteration record): not used after
      --m_count;
      break;
    }
  }
  return *this;
}

// ---- Comparison, merging ---------------------------------------------------------------------

bool QX_TDict::operator<=(const QX_TDict& other) const {
  // Tests whether every pair here also occurs in other: {a: 1} is contained in {a: 1, b: 2}, but
  // {a: 2} is not. Keys are unique, so a larger count rules it out at once.
  if (m_count > other.m_count) return false;
  for (QX_TUInt32 b = m_bucketCount; b-- > 0;)
    for (const Entry* e = m_buckets[b]; e; e = e->next) {
      const QX_TAny* v = const_cast<QX_TDict&>(other).Find(*e->key);
      if (!v || !e->value.IsEqual(*v)) return false;
    }
  return true;
}

// With equal counts, containment one way is equality. Bucket counts and chain order play no part.
bool QX_TDict::operator==(const QX_TDict& other) const { return m_count == other.m_count && *this <= other; }

QX_TDict& QX_TDict::operator+=(const QX_TDict& other) {
  if (this == &other) return *this;
  // For a key in both, the value from other wins: {a: 1} += {a: 2, b: 3} gives {a: 2, b: 3}.
  other.ForEachStored([this](const Entry* e) { Insert(*e->key).Assign(e->value); });
  return *this;
}

bool QX_TDict::IsEqual(const QX_IPackable& other) const {
  const QX_TDict* o = QX_DynamicCast<QX_TDict>(&other);
  return o && *o == *this;
}

// ---- Packing ---------------------------------------------------------------------------------

QX_IPacking& QX_TDict::Pack(QX_IPacking& stream) const {
  // Unpack needs the count to know where to stop. The order of the pairs follows buckets and
  // chains, so equal dictionaries may pack differently.
  stream.PackUInt32(m_count);
  ForEachStored([&stream](const Entry* e) {
    stream.PackObject(*e->key);
    stream.PackObject(e->value);
  });
  return stream;
}

QX_IUnpacking& QX_TDict::Unpack(QX_IUnpacking& stream) {
  Clear();
  QX_TUInt32 n = 0;
  stream.UnpackUInt32(n);
  // Every entry takes at least two bytes: a count beyond the input is corrupt.
  if (static_cast<QX_TUInt64>(n) * 2 > stream.RemainingBound()) QX_RAISE_AT(QX_EWrongPacketSize(), kSource);
  for (QX_TUInt32 i = 0; i < n; ++i) {
    // Insert stores its own copy of the key, so the unpacked object is freed at the end of each
    // round.
    std::unique_ptr<QX_IPackable> key(stream.GetObject(true));
    if (!key) QX_RAISE_AT(QX_EWrongPackedType(), kSource);
    const auto* hashable = static_cast<const QX_IHashable*>(key->CastToConst("QX_IHashable", kSource, __LINE__));
    // Read in full before Insert, so a value that fails to unpack adds no entry. A repeated key
    // keeps its last value.
    QX_TAny value;
    stream.UnpackObject(value);
    Insert(*hashable).Swap(value);
  }
  return stream;
}

// ---- Printed and typed text forms ------------------------------------------------------------

std::ostream& QX_TDict::Print(std::ostream& out) const {
  out << "DICT\n" << QX_IPrintable::GetIndentationString() << "{\n";
  QX_IPrintable::IncreaseIndentation();
  ForEachStored([&out](const Entry* e) {
    // A key need not be printable; the null result then selects the placeholder text.
    const auto* p = static_cast<const QX_IPrintable*>(e->key->DynamicCast("QX_IPrintable"));
    out << QX_IPrintable::GetIndentationString() << "[";
    QX_IPrintable::IncreaseIndentation();
    if (p)
      p->Print(out);
    else
      out << "<NON-PRINTABLE>";
    out << "] = ";
    // The level opened for the key is still open, so two decreases follow the value.
    QX_IPrintable::IncreaseIndentation();
    e->value.Print(out);
    out << "\n";
    QX_IPrintable::DecreaseIndentation();
    QX_IPrintable::DecreaseIndentation();
  });
  QX_IPrintable::DecreaseIndentation();
  return out << QX_IPrintable::GetIndentationString() << "}";
}

bool QX_TDict::WriteBody(QX_THumanReadableStream& s) const {
  bool first = true;
  ForEachStored([&](const Entry* e) {
    // Line breaks go between entries only, so none precedes the first.
    if (!first) s.Apply(&QX_THumanReadableStream::NewLine);
    first = false;
    s.WriteText("[ ");
    s.IncreaseIndentation();
    const auto* h = static_cast<const QX_IHumanReadable*>(e->key->CastToConst("QX_IHumanReadable", kSource, __LINE__));
    s.WriteHumanReadable(*h);
    s.WriteText(" ] = ");
    s.IncreaseIndentation();
    s.WriteHumanReadable(e->value);
    s.DecreaseIndentation();
    s.DecreaseIndentation();
  });
  return false;
}

bool QX_TDict::ReadBody(QX_THumanReadableStream& s) {
  Clear();
  auto next = [&s]() {
    s.ReadWhileIn(QX_TString::WhiteSpace);
    return s.ReadChar();
  };
  for (;;) {
    const char c = next();
    if (c == '}') return true;
    if (c != '[') s.RaiseSyntaxError();
    // A key may be of any hashable type, so the object is built from the text first and then
    // tested. Insert keeps a copy, and this one is freed each round.
    std::unique_ptr<QX_IInterface> key(s.ReadAny());
    const auto* hashable = key ? static_cast<const QX_IHashable*>(key->DynamicCast("QX_IHashable")) : nullptr;
    if (!hashable) s.RaiseSyntaxError();
    if (next() != ']') s.RaiseSyntaxError();
    if (next() != '=') s.RaiseSyntaxError();
    QX_TAny value;
    s.ReadHumanReadable(value);
    Insert(*hashable).Swap(value);
  }
}

// ---- Iteration -------------------------------------------------------------------------------

QX_IIterationInfo* QX_TDict::CreateIterationInfo() const { return new QX_TDictIterationInfo(this); }

// A null dictionary raises in First, so this constructor does not complete with one.
QX_TDictIterationInfo::QX_TDictIterationInfo(const QX_TDict* dict) : m_dict(const_cast<QX_TDict*>(dict)) { First(); }

void QX_TDictIterationInfo::CheckDict() const {
  if (!m_dict) QX_RAISE_AT(QX_EIteratorNotInitialized(), kSource);
}

void QX_TDictIterationInfo::CheckInside() const {
  CheckDict();
  // After a step past either end m_entry may still point to an entry, so the flags must be tested
  // too.
  if (m_beforeFirst || m_afterLast || !m_entry) QX_RAISE_AT(QX_EIteratorOutOfBounds(), kSource);
}

QX_IIterationInfo& QX_TDictIterationInfo::First() {
  CheckDict();
  for (QX_TUInt32 b = 0; b < m_dict->m_bucketCount; ++b)
    if (m_dict->m_buckets[b]) {
      m_bucket = b;
      m_entry = m_dict->m_buckets[b];
      m_beforeFirst = m_afterLast = false;
      return *this;
    }
  // Both flags together mark an empty dictionary. Next and Previous then stay put, so First or
  // Last is needed once entries have been added.
  m_entry = nullptr;
  m_beforeFirst = m_afterLast = true;
  return *this;
}

QX_IIterationInfo& QX_TDictIterationInfo::Last() {
  CheckDict();
  for (QX_TUInt32 b = m_dict->m_bucketCount; b-- > 0;)
    if (QX_TDict::Entry* e = m_dict->m_buckets[b]) {
      while (e->next) e = e->next;
      m_bucket = b;
      m_entry = e;
      m_beforeFirst = m_afterLast = false;
      return *this;
    }
  m_entry = nullptr;
  m_beforeFirst = m_afterLast = true;
  return *this;
}

QX_IIterationInfo& QX_TDictIterationInfo::Next() {
  CheckDict();
  // Tested before m_beforeFirst, so that on an empty dictionary the step ends here.
  if (m_afterLast) return *this;
  if (m_beforeFirst) return First();
  if (m_entry->next) {
    m_entry = m_entry->next;
    return *this;
  }
  // Relies on m_bucket still being the bucket of m_entry. An insertion that grows the table breaks
  // this; start again with First or Last afterwards.
  for (QX_TUInt32 b = m_bucket + 1; b < m_dict->m_bucketCount; ++b)
    if (m_dict->m_buckets[b]) {
      m_bucket = b;
      m_entry = m_dict->m_buckets[b];
      return *this;
    }
  m_afterLast = true;
  return *this;
}

QX_IIterationInfo& QX_TDictIterationInfo::Previous() {
  CheckDict();
  if (m_beforeFirst) return *this;
  if (m_afterLast) return Last();
  QX_TDict::Entry* head = m_dict->m_buckets[m_bucket];
  // Chains link forward only, so the predecessor is found by walking from the head.
  if (head != m_entry) {
    QX_TDict::Entry* e = head;
    while (e->next != m_entry) e = e->next;
    m_entry = e;
    return *this;
  }
  for (QX_TUInt32 b = m_bucket; b-- > 0;)
    if (QX_TDict::Entry* e = m_dict->m_buckets[b]) {
      while (e->next) e = e->next;
      m_bucket = b;
      m_entry = e;
      return *this;
    }
  m_beforeFirst = true;
  return *this;
}

QX_IPackable* QX_TDictIterationInfo::GetKey() const {
  CheckInside();
  // This is the stored key, not a copy: the entry owns it, and a change that alters its hash would
  // make the entry impossible to find.
  return m_entry->key;
}

QX_TAny* QX_TDictIterationInfo::GetCurrent() const {
  CheckInside();
  return &m_entry->value;
}

QX_IIterationInfo& QX_TDictIterationInfo::Remove() {
  CheckInside();
  QX_TDict::Entry* victim = m_entry;
  // Stepping back first moves the position off the entry about to go, and the following Next
  // reaches its successor: with A, B, C in a chain, removing B leaves the position at A, and Next
  // goes to C.
  Previous();
  // Nothing precedes the removed entry, so the pointer would dangle. The next call of Next then
  // starts at First.
  if (m_beforeFirst) m_entry = nullptr;
  m_dict->Remove(*victim->key);
  return *this;
}
