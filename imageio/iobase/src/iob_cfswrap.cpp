// The configuration store: the local tree store and the process-wide accessor.
#include <iobase/iob_cfswrap.h>
#include <iobase/iob_utils.h>

#include "iob_private.h"

#include <reuse/lwq_messages.h>

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tdynamicobject.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_tsocket.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

QX_IMPLEMENT_INTERFACE(IOB_ICfs, QX_IInterface)
QX_IMPLEMENT_CLASS(IOB_TCfsWrap, QX_TObject, &IOB_TCfsWrap::InitialiseClass, IOB_ICfs)

namespace {

constexpr QX_TUInt32 kMask = IOB_kTraceMask;

QX_TRWLock& StoreLock() {
  static QX_TRWLock* const lock = new QX_TRWLock();  // lives for the process
  return *lock;
}

IOB_ICfs* g_store = nullptr;
bool g_notCreated = true;
QX_TDynamicObject* g_server = nullptr;

struct EnvValue {
  bool read = false;
  bool set = false;
  std::string value;
};
EnvValue g_useCfs, g_qxServer;

const char* ReadEnv(EnvValue& slot, const char* name, const char* trace, const char* missing) {
  if (!slot.read) {
    const char* v = std::getenv(name);
    slot.set = v != nullptr;
    slot.value = v ? v : "";
    slot.read = true;
  }
  if (slot.set)
    LWQ_Trace(kMask, IOB_kTraceOperation, trace, slot.value.c_str());
  else
    LWQ_Trace(kMask, IOB_kTraceOperation, "%s", missing);
  return slot.set ? slot.value.c_str() : nullptr;
}

// "/" names the whole tree, and so does any path of separators only (a run counts as one).
bool IsRoot(const QX_TString& path) { return path == "/" || (!path.IsEmpty() && QX_TTree::SplitPath(path).empty()); }

}  // namespace

// ---- The local store ------------------------------------------------------------------------

bool IOB_TCfsWrap::InitialiseClass() {
  LWQ_Trace(kMask, IOB_kTraceLife, "QX_Initialize of IOB_TCfsWrap\n");
  StoreLock();
  return true;
}

IOB_TCfsWrap::IOB_TCfsWrap() { LWQ_Trace(kMask, IOB_kTraceLife, "Constructor of IOB_TCfsWrap\n"); }

IOB_TCfsWrap::IOB_TCfsWrap(const QX_TTree& content) : m_content(content) {
  LWQ_Trace(kMask, IOB_kTraceLife, "Constructor of IOB_TCfsWrap(src=%p)\n", static_cast<const void*>(&content));
}

IOB_TCfsWrap::~IOB_TCfsWrap() {
  LWQ_Trace(kMask, IOB_kTraceLife, "Destructor of IOB_TCfsWrap(this=%p)\n", static_cast<const void*>(this));
}

const QX_TAny* IOB_TCfsWrap::Find(const QX_TString& path) const {
  // A read walks the tree without creating anything: a missing branch or entry is "no value".
  const std::vector<QX_TString> parts = QX_TTree::SplitPath(path);
  const QX_TTree* branch = &m_content;
  const QX_TAny* value = nullptr;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      branch = QX_TTree::BranchOf(*value);
      if (!branch) IOB_RAISE_STEP(QX_EEntryIsNotASubtree());
    }
    value = branch->Find(parts[i]);
    if (!value) return nullptr;
  }
  return value;
}

QX_TAny IOB_TCfsWrap::Read(const QX_TString& path) {
  // "/" (and a path of separators only) names the whole tree.
  if (IsRoot(path) || path.IsEmpty()) {
    QX_TReadLock hold(m_lock);
    return QX_TAny(static_cast<const QX_IPackable&>(m_content));
  }
  // The lookup creates what it walks through: missing branches empty, a missing last entry with
  // the null value, which is the answer.
  QX_TWriteLock hold(m_lock);
  return m_content.LookupCreate(path);
}

QX_TAny IOB_TCfsWrap::Get(const QX_TString& path) {
  LWQ_Trace(kMask, IOB_kTraceOperation, "IOB_TCfsWrap::Get(this=%p,path=%s)\n", static_cast<const void*>(this),
            path.ToUTF8());
  return Read(path);
}

QX_TAny IOB_TCfsWrap::Expand(const QX_TString& path) {
  LWQ_Trace(kMask, IOB_kTraceOperation, "IOB_TCfsWrap::Expand(this=%p,path=%s)\n", static_cast<const void*>(this),
            path.ToUTF8());
  return Read(path);
}

QX_TAny IOB_TCfsWrap::operator[](const QX_TString& path) {
  LWQ_Trace(kMask, IOB_kTraceOperation, "IOB_TCfsWrap::operator [](this=%p,path=%s)\n", static_cast<const void*>(this),
            path.ToUTF8());
  return Read(path);
}

QX_TList* IOB_TCfsWrap::KeysAt(const QX_TString& path) {
  LWQ_Trace(kMask, IOB_kTraceOperation, "IOB_TCfsWrap::KeysAt(this=%p,path=%s)\n", static_cast<const void*>(this),
            path.ToUTF8());
  auto keys = std::make_unique<QX_TList>();
  QX_TReadLock hold(m_lock);
  const QX_TTree* branch = &m_content;
  if (!IsRoot(path)) {
    // A missing branch before the last name raises; a missing last entry is an empty branch.
    if (!m_content.ContainsPath(path)) return keys.release();
    const QX_TAny* value = Find(path);
    if (!value) return keys.release();
    branch = static_cast<const QX_TTree*>(value->CastToConst("QX_TTree", __FILE__, __LINE__));
  }
  std::unique_ptr<QX_IIterationInfo> it(branch->CreateIterationInfo());
  for (; !it->IsAfterLast(); it->Next()) keys->Append(QX_TAny(IOB_ObjectText(*it->GetKey())));
  return keys.release();
}

IOB_ICfs& IOB_TCfsWrap::SetAt(const QX_TString& path, const QX_TAny& value) {
  LWQ_Trace(kMask, IOB_kTraceOperation, "IOB_TCfsWrap::SetAt(this=%p,path=%s,value=%p)\n",
            static_cast<const void*>(this), path.ToUTF8(), static_cast<const void*>(&value));
  QX_TWriteLock hold(m_lock);
  m_content.LookupCreate(path) = value;
  return *this;
}

IOB_ICfs& IOB_TCfsWrap::BranchAt(const QX_TString& path) {
  LWQ_Trace(kMask, IOB_kTraceOperation, "IOB_TCfsWrap::BranchAt(this=%p,path=%s)\n", static_cast<const void*>(this),
            path.ToUTF8());
  QX_TWriteLock hold(m_lock);
  m_content.LookupCreate(path) = QX_TAny(static_cast<const QX_IPackable&>(QX_TTree()));
  return *this;
}

IOB_ICfs& IOB_TCfsWrap::Delete(const QX_TString& path) {
  LWQ_Trace(kMask, IOB_kTraceOperation, "IOB_TCfsWrap::Delete(this=%p,path=%s)\n", static_cast<const void*>(this),
            path.ToUTF8());
  QX_TWriteLock hold(m_lock);
  m_content.RemovePath(path);
  return *this;
}

QX_TURL IOB_TCfsWrap::ResourceRootDirectory(const QX_TString& resource, const QX_TString& productKey) {
  if (resource.IsEmpty()) IOB_RAISE(IOB_ECfsWrap, "Illegal resource name", resource);
  const QX_TString product = productKey.IsEmpty() ? QX_TString("QX_PROG_VELMORALIVE_V010") : productKey;
  const QX_TAny setValue = Get(QX_TString("Resources/") + product + "/Resources/" + resource);
  const QX_TString set = *static_cast<const QX_TString*>(setValue.CastToConst("QX_TString", __FILE__, __LINE__));
  try {
    const QX_TAny root = Expand(QX_TString("Resources/") + set + "/RootDirectory");
    return *static_cast<const QX_TURL*>(root.CastToConst("QX_TURL", __FILE__, __LINE__));
  } catch (const QX_ETreeException&) {
    return QX_TURL(QX_TString("file://") + QX_HostName(false).ToLower() + "/" + set);
  }
}

// ---- The accessor ---------------------------------------------------------------------------

const char* Get_IOB_USE_CFS() {
  return ReadEnv(g_useCfs, "IOB_USE_CFS", "Get_IOB_USE_CFS: %s\n", "Get_IOB_USE_CFS: Variable does not exist!\n");
}

const char* Get_QX_SERVER() {
  return ReadEnv(g_qxServer, "QX_SERVER", "Get_QX_SERVER: %s\n", "Get_QX_SERVER: Variable does not exist!\n");
}

bool use_cfs_server() {
  const char* use = Get_IOB_USE_CFS();
  if (use) return use[0] == '*';
  return Get_QX_SERVER() != nullptr;
}

namespace {

bool IsStoreContent(const QX_IInterface& object) {
  return object.DynamicCast("QX_TTree") != nullptr || object.DynamicCast("QX_TDict") != nullptr;
}

// One object read from the store file, binary packed or typed text; null when neither works. A
// binary object that is neither a tree nor a dictionary counts as a failed binary read, so the
// file is read again as typed text.
QX_IInterface* ReadStoreFile(const char* name) {
  try {
    QX_TFile file(QX_TString(name), QX_TFile::kRead);
    QX_TDataStream data(&file);
    std::unique_ptr<QX_IPackable> object(data.GetObject(false));
    if (object && IsStoreContent(*object)) return object.release();
  } catch (const QX_EException&) {
  }
  try {
    QX_TFile file(QX_TString(name), QX_TFile::kRead);
    QX_THumanReadableStream text(&file);
    return text.ReadAny();
  } catch (const QX_EException&) {
  }
  return nullptr;
}

void LoadServer() {
  LWQ_Trace(kMask, IOB_kTraceOperation, "init_cfs_wrap() - Looking for real config server\n");
  // A bare module name resolves to the plug-in's own folder, never to the library search path.
  auto server = std::make_unique<QX_TDynamicObject>(QX_TString("IOB_CFS"), QX_TString("IOB_CFS"));
  auto entry = reinterpret_cast<IOB_ICfs* (*)()>(server->GetSymbol(QX_TString("IOB_Cfs")));
  IOB_ICfs* store = entry ? entry() : nullptr;
  if (!store) IOB_RAISE_STEP(IOB_ECfsWrap(QX_TString("the configuration server answered no store")));
  g_server = server.release();
  g_store = store;
}

void init_cfs_wrap() {
  LWQ_Trace(kMask, IOB_kTraceLife, "init_cfs_wrap()\n");
  const char* use = Get_IOB_USE_CFS();
  try {
    if (!use || std::string(use) == "*") {
      if (!use && !Get_QX_SERVER()) {
        LWQ_Trace(kMask, IOB_kTraceOperation, "init_cfs_wrap() - No CFS file, no server!\n");
        IOB_RAISE_STEP(IOB_ECfsWrap());
      }
      LoadServer();
      return;
    }
    try {
      LWQ_Trace(kMask, IOB_kTraceOperation, "init_cfs_wrap() - Looking for data in CFS file\n");
      std::unique_ptr<QX_IInterface> object(ReadStoreFile(use));
      if (!object) {
        LWQ_Trace(kMask, IOB_kTraceOperation, "init_cfs_wrap() - Empty or invalid CFS file\n");
        LWQ_Log((std::string("init_cfs_wrap() - Empty or invalid CFS file ") + use).c_str());
        IOB_RAISE_STEP(IOB_ECfsWrap());
      }
      if (const auto* tree = static_cast<const QX_TTree*>(object->DynamicCast("QX_TTree"))) {
        g_store = new IOB_TCfsWrap(*tree);
      } else if (const auto* dict = static_cast<const QX_TDict*>(object->DynamicCast("QX_TDict"))) {
        g_store = new IOB_TCfsWrap();
        IOB_CfsWrap()->SetAt(QX_TString("/Resources/Modules/IOB/DynamicLoading"),
                             QX_TAny(static_cast<const QX_IPackable&>(*dict)));
      } else {
        LWQ_Trace(kMask, IOB_kTraceOperation, "init_cfs_wrap() - Invalid CFS file content\n");
        LWQ_Log((std::string("init_cfs_wrap() - Invalid CFS file content ") + use).c_str());
        IOB_RAISE_STEP(IOB_ECfsWrap());
      }
    } catch (const QX_EException&) {
      delete g_store;
      g_store = nullptr;
      LoadServer();
    }
  } catch (const QX_EException&) {
    LWQ_Trace(kMask, IOB_kTraceOperation, "init_cfs_wrap() - Empty configuration!\n");
    delete g_store;
    g_store = new IOB_TCfsWrap();
  }
}

}  // namespace

IOB_ICfs* IOB_CfsWrap() {
  LWQ_Trace(kMask, IOB_kTraceOperation, "IOB_CfsWrap()\n");
  QX_TWriteLock hold(StoreLock());  // the creating thread may take it again
  if (g_notCreated) {
    g_notCreated = false;
    try {
      init_cfs_wrap();
    } catch (...) {
      LWQ_Trace(kMask, IOB_kTraceOperation, "IOB_CfsWrap() - falied\n");
      throw;
    }
  }
  return g_store;
}

void IOB_ResetCfsForTesting() {
  QX_TWriteLock hold(StoreLock());
  if (!g_server) delete g_store;  // a server's store belongs to the server
  g_store = nullptr;
  g_notCreated = true;
  g_useCfs = EnvValue();
  g_qxServer = EnvValue();
}

bool IOB_ReadStoreValue(const QX_TString& path, QX_TAny& value) {
  try {
    IOB_ICfs* store = IOB_CfsWrap();
    if (!store) return false;
    value = store->Get(path);
    return value != QX_TAny::GetNull();
  } catch (...) {
    return false;
  }
}
