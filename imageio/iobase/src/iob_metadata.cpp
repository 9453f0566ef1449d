// The metadata facade: the store choice, key normalisation, objects as packed bytes (restricted
// to the classes of metadata records) and the per-key timestamps.
#include <iobase/iob_metadata.h>

#include <sys/stat.h>
#include <unistd.h>
#include <iobase/iob_utils.h>

#include "iob_private.h"

#include <reuse/lwq_messages.h>

#include <QXTypes/qx_packingcodes.h>
#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_trwlock.h>
#include <QXTypes/qx_ttime.h>

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <memory>
#include <set>
#include <string>

// Puts one front over two ways of storing per-file metadata and adds what the stores leave out.
// The constructor has IOB_CreateMetadataStore choose and load a store, and the methods then
// forward to it, normalising a key before it gets there. Objects travel as packed bytes: SetObject
// packs and stores them, while GetObject fetches them and rebuilds them through a stream that
// checks each class before creating it. The timestamp methods build on that pair, keeping one
// dictionary under the key TIMESTAMP that tells which entries still match the file's modification
// time.
QX_IMPLEMENT_INTERFACE(IOB_IMetadata, QX_IInterface)
QX_IMPLEMENT_CLASS(IOB_TMetadata, QX_TObject, &IOB_TMetadata::InitialiseClass, IOB_IMetadata)

void IOB_RegisterMetadataClasses() {
  IOB_IMetadata::ClassDescriptor();
  IOB_TMetadata::ClassDescriptor();
  IOB_TEA::ClassDescriptor();
  IOB_TFileMetadata::ClassDescriptor();
}

namespace {

constexpr QX_TUInt32 kMask = IOB_kTraceMask;

QX_TRWLock& MetadataLock() {
  static QX_TRWLock* const lock = new QX_TRWLock();  // lives for the process
  return *lock;
}

// Both flags are read and written only with MetadataLock held for writing. Side files stay the
// choice unless the environment turns them off.
bool g_sideFiles = true;
bool g_choiceRead = false;

// The classes a metadata record may hold.
const std::set<std::string>& AllowedClasses() {
  // A new kind of record must have its class listed here, or SetObject will store it and GetObject
  // will then refuse it. QX_TDict has to stay, because ListTimestamps reads its own record back
  // through this check.
  static const std::set<std::string> names = {
      "QX_TAny",      "QX_TString",    "QX_TDict",         "QX_TList",       "QX_TArray", "QX_TURL",   "QX_TTime",
      "QX_TInterval", "QX_TDataBlock", "IOB_TImageTicket", "IOB_TReference", "IOB_TTag",  "IOB_TInk",  "IOB_TKnot",
      "IOB_TBuffer",  "QX_TInt8",      "QX_TInt16",        "QX_TInt32",      "QX_TInt64", "QX_TUInt8", "QX_TUInt16",
      "QX_TUInt32",   "QX_TUInt64",    "QX_TBool",         "QX_TChar",       "QX_TFloat", "QX_TDouble"};
  return names;
}

// A data stream whose object reads create only the allowed classes.
class CheckedDataStream : public QX_TDataStream {
 public:
  explicit CheckedDataStream(QX_IStream* stream) : QX_TDataStream(stream) {}

  // Reads one object: a head byte, the class it stands for, then the contents. Unpack is handed
  // this same stream, so objects nested inside that are read through GetObject meet the same class
  // and depth checks. The caller owns the result.
  QX_IPackable* GetObject(bool) override {
    if (++m_nesting > kMaxDepth) {
      // The guard that lowers the count does not exist yet at this point, so the count is put back
      // by hand before raising.
      --m_nesting;
      WrongType("packed values nested too deeply");
    }
    // Lowers the depth on a normal return and on a throw alike, so siblings in a list do not add
    // up as if they were nested.
    struct Leave {
      int& n;
      ~Leave() { --n; }
    } leave{m_nesting};
    const QX_TUInt8 head = GetByte();
    const bool named = head == QX_kPackObject || head == QX_kPackBase;
    QX_TClassInfo* d = nullptr;
    if (named) {
      const std::string name = GetName();
      d = QX_TClassInfo::Find(name.c_str());
    } else {
      d = QX_GetPackingClass(head);
    }
    // The test comes before CreateInstance, so no constructor of an unlisted class runs. The code
    // below uses d unchecked and so relies on WrongType not returning.
    if (!d || d->GetKind() != QX_TClassInfo::kClass || !d->GetFactory() || !AllowedClasses().count(d->GetName()))
      WrongType("a class metadata records do not hold");
    std::unique_ptr<QX_TObject> object(d->CreateInstance());
    if (!object) WrongType(d->GetName());
    auto* packable = static_cast<QX_IPackable*>(object->CastTo("QX_IPackable", __FILE__, __LINE__));
    packable->Unpack(*this);
    // Only the forms that carry a class name are closed by an end byte; looking for one after a
    // short form would eat the next value's first byte.
    if (named && GetByte() != QX_kPackEnd) WrongType("end of a packed object expected");
    // Until here the unique_ptr owns the object, so a throw from Unpack or from the end check
    // frees the half-read object.
    object.release();
    return packable;
  }

 private:
  int m_nesting = 0;
};

}  // namespace

QX_IPackable* IOB_UnpackMetadataObject(const void* bytes, QX_TUInt32 size) {
  QX_TMemoryStream memory(bytes, size);
  CheckedDataStream data(&memory);
  QX_IPackable* object = data.GetObject(false);
  if (!object) IOB_RAISE_STEP(QX_EWrongPackedType(QX_TString("no object")));
  return object;
}

// Keeps at most 256 units and turns whatever is not a letter A to Z after upper-casing into an
// underscore, digits included: "iso-2" becomes "ISO__". Different keys can therefore name the same
// entry. Normalising a result again changes nothing, so keys may pass through here twice.
QX_TString IOB_NormaliseMetadataKey(const QX_TString& key) {
  const QX_TUInt32 n = key.GetLength() < 256 ? key.GetLength() : 256;
  QX_TString out;
  for (QX_TUInt32 i = 0; i < n; ++i) {
    const wint_t c = std::towupper(static_cast<wint_t>(key.GetUnit(static_cast<int>(i))));
    out += (c >= L'A' && c <= L'Z') ? static_cast<char16_t>(c) : u'_';
  }
  return out;
}

bool IOB_PermitsWrite(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  const uid_t uid = ::geteuid();
  // Just one permission class counts, the first that fits. With mode 0464, a caller who owns the
  // file gets false although the group may write. The mode bit is required of root too; only the
  // access call is skipped for it.
  mode_t bit = S_IWOTH;
  if (st.st_uid == uid)
    bit = S_IWUSR;
  else if (st.st_gid == ::getegid())
    bit = S_IWGRP;
  if (!(st.st_mode & bit)) return false;
  return uid == 0 || ::access(path.c_str(), W_OK) == 0;
}

bool IOB_UseMetadataEmulation() {
  // A write lock even though most calls only read, since the first call sets both flags.
  QX_TWriteLock hold(MetadataLock());
  if (!g_choiceRead) {
    try {
      if (const char* v = std::getenv("IOB_EMULATE_METADATA")) {
        LWQ_Trace(kMask, IOB_kTraceOperation, "IOB_EMULATE_METADATA: %s\n", v);
        const QX_TString value(v);
        for (const char* off : {"N", "NO", "OFF"})
          if (value.Compare(QX_TString(off), true) == 0) g_sideFiles = false;
      }
      // Set only once the variable has been handled without a throw, so a failed attempt is
      // repeated on the next call. After that, changes to the environment have no effect until the
      // choice is reset.
      g_choiceRead = true;
    } catch (...) {
    }
  }
  return g_sideFiles;
}

void IOB_ResetMetadataChoiceForTesting() {
  QX_TWriteLock hold(MetadataLock());
  g_choiceRead = false;
  g_sideFiles = true;
}

// Returns a loaded store that the caller owns, or null when Reload throws; in that case the
// unique_ptr frees the store.
IOB_IMetadata* IOB_CreateMetadataStore(const QX_TURL& file) {
  std::unique_ptr<QX_TObject> store;
  if (IOB_UseMetadataEmulation())
    store.reset(new IOB_TFileMetadata(file));
  else
    store.reset(new IOB_TEA(file));
  auto* metadata = static_cast<IOB_IMetadata*>(store->CastTo("IOB_IMetadata", __FILE__, __LINE__));
  try {
    metadata->Reload();
  } catch (...) {
    return nullptr;
  }
  store.release();
  return metadata;
}

bool IOB_TMetadata::InitialiseClass() {
  LWQ_Trace(kMask, IOB_kTraceLife, "QX_Initialize of IOB_TMetadata\n");
  // Called for its side effect: the lock is created during class initialisation.
  MetadataLock();
  return true;
}

// Takes ownership of the store. A null store raises, so a constructed object starts out with a
// usable one.
IOB_TMetadata::IOB_TMetadata(const QX_TURL& file) : m_store(IOB_CreateMetadataStore(file)) {
  if (!m_store)
    IOB_RAISE_STEP(IOB_EMetadataFileDoesNotExist(QX_TString("Cannot access metadata for %s"), QX_TAny(file.GetText())));
}

IOB_TMetadata::~IOB_TMetadata() { delete m_store; }

IOB_IMetadata& IOB_TMetadata::Store() const {
  if (!m_store) IOB_RAISE_STEP(IOB_EMetadataInternal());
  return *m_store;
}

const QX_TURL& IOB_TMetadata::GetURL() const { return Store().GetURL(); }
void IOB_TMetadata::Reload() { Store().Reload(); }
bool IOB_TMetadata::SetValue(const QX_TString& key, QX_TUInt32 size, const void* bytes) {
  return Store().SetValue(IOB_NormaliseMetadataKey(key), size, bytes);
}
IOB_IBuffer* IOB_TMetadata::GetValue(const QX_TString& key) { return Store().GetValue(IOB_NormaliseMetadataKey(key)); }
QX_TList IOB_TMetadata::ListKeys() { return Store().ListKeys(); }
bool IOB_TMetadata::HasMetadata() { return !Store().ListKeys().IsEmpty(); }
bool IOB_TMetadata::RemoveKey(const QX_TString& key) { return Store().RemoveKey(IOB_NormaliseMetadataKey(key)); }
bool IOB_TMetadata::Reserved8() { return Store().Reserved8(); }
bool IOB_TMetadata::Reserved9() { return Store().Reserved9(); }

bool IOB_TMetadata::SetBuffer(const QX_TString& key, const IOB_IBuffer& value) {
  // Declared outside the call so that whatever IOB_WholeBytes places in it stays alive until
  // SetValue has finished with the bytes.
  std::unique_ptr<IOB_IBuffer> holder;
  return Store().SetValue(IOB_NormaliseMetadataKey(key), value.Size(), IOB_WholeBytes(value, holder));
}

bool IOB_TMetadata::RemoveAll() {
  // The keys are listed once up front, so removing entries does not disturb the loop.
  const QX_TList keys = ListKeys();
  for (QX_TUInt32 i = 0; i < keys.GetCount(); ++i) RemoveKey(IOB_ObjectText(keys.GetAt(i)));
  return true;
}

// Null means the key has no value; bytes that do not unpack raise instead. GetAll depends on that
// difference. The caller owns the object.
QX_TObject* IOB_TMetadata::GetObject(const QX_TString& key) {
  std::unique_ptr<IOB_IBuffer> value(GetValue(key));
  if (!value) return nullptr;
  QX_IPackable* object = IOB_UnpackMetadataObject(value->Size() ? value->Data() : nullptr, value->Size());
  return object->GetObject();
}

bool IOB_TMetadata::SetObject(const QX_TString& key, const QX_IPackable& object) {
  QX_TMemoryStream memory;
  QX_TDataStream data(&memory);
  data.PackObject(object);
  // The flush must precede GetSize and GetData, so that bytes still held by the data stream are
  // part of the stored value.
  data.Flush();
  return SetValue(key, memory.GetSize(), memory.GetData());
}

QX_TDict IOB_TMetadata::GetAll() {
  QX_TDict all;
  const QX_TList keys = Store().ListKeys();
  for (QX_TUInt32 i = 0; i < keys.GetCount(); ++i) {
    const QX_TString name =
        *static_cast<const QX_TString*>(keys.GetAt(i).CastToConst("QX_TString", __FILE__, __LINE__));
    try {
      std::unique_ptr<QX_TObject> object(GetObject(name));
      if (object)
        all.Set(name, QX_TAny(*static_cast<QX_IPackable*>(object->CastTo("QX_IPackable", __FILE__, __LINE__))));
      else
        all.Set(name, QX_TAny());
    } catch (...) {
      // A value that is not a packed object is returned as raw bytes, so one such entry does not
      // end the listing. It is fetched again because the failed GetObject has already freed its
      // buffer.
      all.Set(name, QX_TAny(static_cast<const QX_IPackable&>(IOB_TBuffer(GetValue(name)))));
    }
  }
  return all;
}

// ---- Timestamps -----------------------------------------------------------------------------

QX_TDict* IOB_TMetadata::ListTimestamps() {
  // Returns a new dictionary that the caller owns, never null: "_FILE_" holds the file's time and
  // the other entries are marks, true while current. Nothing is saved here.
  QX_TTime current;
  try {
    current = IOB_GetFileInfo(GetURL()).GetModificationTime();
  } catch (...) {
    return new QX_TDict();
  }
  const bool detailed = LWQ_TraceEnabled(kMask, IOB_kTraceDetail);
  try {
    if (detailed)
      LWQ_Trace(kMask, IOB_kTraceDetail, "IOB_TMetadata::ListTimestamps() current timestamp for file %s is %s %d\n",
                IOB_PrintToString(GetURL()).ToUTF8(), IOB_PrintToString(current).ToUTF8(),
                static_cast<int>(current.GetMicroseconds()));
    std::unique_ptr<QX_TObject> object(GetObject(QX_TString("TIMESTAMP")));
    if (object) {
      std::unique_ptr<QX_TDict> record(static_cast<QX_TDict*>(object->CastTo("QX_TDict", __FILE__, __LINE__)));
      object.release();
      QX_TAny* fileEntry = record->Find("_FILE_");
      // The raise ends in the catch below, so a record without a file time is replaced by a fresh
      // one and its marks are dropped.
      if (!fileEntry) IOB_RAISE_STEP(QX_ENoMatchingDictKey());
      // The record's own time: aligned in place, so a matching record answers the fraction now
      // known.
      QX_TTime& stored = *static_cast<QX_TTime*>(fileEntry->CastTo("QX_TTime", __FILE__, __LINE__));
      // A time known only to the second matches any time within that second.
      if (current.GetMicroseconds() == 0)
        current.SetMicroseconds(stored.GetMicroseconds());
      else if (stored.GetMicroseconds() == 0)
        stored.SetMicroseconds(current.GetMicroseconds());
      // After the alignment above, a stored 12:00:05.250000 equals a current 12:00:05 with no
      // fraction, but differs from 12:00:05.300000. On a difference the file has changed, so the
      // marks turn false and "_FILE_" takes the new time.
      if (stored != current) {
        if (detailed)
          LWQ_Trace(kMask, IOB_kTraceDetail, "IOB_TMetadata::ListTimestamps() original timestamp is %s %d\n",
                    IOB_PrintToString(stored).ToUTF8(), static_cast<int>(stored.GetMicroseconds()));
        // Keys are copied out first, so the dictionary is not modified while it is being iterated.
        const QX_TList keys = [&] {
          QX_TList k;
          std::unique_ptr<QX_IIterationInfo> it(record->CreateIterationInfo());
          for (; !it->IsAfterLast(); it->Next()) k.Append(QX_TAny(*it->GetKey()));
          return k;
        }();
        for (QX_TUInt32 i = 0; i < keys.GetCount(); ++i) {
          const QX_TString name = IOB_ObjectText(keys.GetAt(i));
          if (name == "_FILE_")
            record->Set("_FILE_", QX_TAny(static_cast<const QX_IPackable&>(current)));
          else
            record->Set(name, QX_TAny(false));
        }
      }
      return record.release();
    }
  } catch (...) {
  }
  // Reached when there is no record yet or the stored one could not be used.
  auto fresh = std::make_unique<QX_TDict>();
  fresh->Set("_FILE_", QX_TAny(static_cast<const QX_IPackable&>(current)));
  return fresh.release();
}

bool IOB_TMetadata::SaveTimestamps(const QX_TDict& timestamps) {
  if (LWQ_TraceEnabled(kMask, IOB_kTraceDetail))
    LWQ_Trace(kMask, IOB_kTraceDetail, "IOB_TMetadata::SaveTimestamps() for file %s\n%s\n",
              IOB_PrintToString(GetURL()).ToUTF8(), IOB_PrintToString(timestamps).ToUTF8());
  return SetObject(QX_TString("TIMESTAMP"), timestamps);
}

bool IOB_TMetadata::UpdateTimestamp(const QX_TString& key) {
  // Going through ListTimestamps first ages the other marks. If A and B were true and the file
  // then changed, updating B saves A as false and B as true. The key is used as given, so
  // CheckTimestamp needs the same spelling.
  std::unique_ptr<QX_TDict> record(ListTimestamps());
  record->Set(key, QX_TAny(true));
  return SaveTimestamps(*record);
}

// Returns 2 for a current mark, 1 for one made stale by a file change, and 0 when there is no mark
// or it cannot be read as a bool.
QX_TInt32 IOB_TMetadata::CheckTimestamp(const QX_TString& key) {
  std::unique_ptr<QX_TDict> record(ListTimestamps());
  try {
    const QX_TAny* mark = record->Find(key);
    if (!mark) return 0;
    return mark->GetBool() ? 2 : 1;
  } catch (...) {
    return 0;
  }
}
