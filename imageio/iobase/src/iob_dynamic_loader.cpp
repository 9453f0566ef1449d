// The dynamic loader of factory functions and loadable modules.
#include <iobase/iob_cfswrap.h>
#include <iobase/iob_dynamic_loader.h>
#include <iobase/iob_utils.h>

#include <reuse/lwq_messages.h>

#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_trwlock.h>

#include <cstdlib>

// Keeps a process-wide table of factory functions, grouped by provider, and loads modules that add
// to it. InitialiseClass makes the single loader and arranges its deletion at exit. A module's
// path is looked up in a configuration table by provider and creator, then LoadPlugin constructs
// the module under the write lock, and its registrations land in m_providers, where Creator finds
// them. Provider and creator tables are keyed by the MakeKey form of the name. One lock guards
// both the provider tables and the list of loaded modules.
QX_IMPLEMENT_CLASS(IOB_TDynamicLoader, QX_TObject, &IOB_TDynamicLoader::InitialiseClass)

IOB_TDynamicLoader* IOB_DynamicLoaderInstance = nullptr;

namespace {

constexpr QX_TUInt32 kMask = IOB_kTraceMask;
// Where the plugin table is stored: a dictionary of providers, each entry a dictionary that maps a
// creator to the path of its module. LoadPluginByName and PluginTable both read it.
const char kTablePath[] = "/Resources/Modules/IOB/DynamicLoading";

// The loader lock; the thread holding the write side may take either side again.
QX_TRWLock& LoaderLock() {
  static QX_TRWLock* const lock = new QX_TRWLock();  // never destroyed
  return *lock;
}

// Registered by InitialiseClass right after it creates the loader. The global stays set while the
// destructor runs and is cleared afterwards.
void DeleteLoaderAtExit() {
  try {
    delete IOB_DynamicLoaderInstance;
  } catch (...) {
  }
  IOB_DynamicLoaderInstance = nullptr;
}

// Carries two names in one exception argument. The order must follow the placeholders of the
// message: Creator passes creator then provider, LoadPluginByName passes provider then creator.
QX_TArray Pair(const QX_TString& a, const QX_TString& b) {
  QX_TArray pair(2);
  pair[0] = QX_TAny(a);
  pair[1] = QX_TAny(b);
  return pair;
}

// Since this never returns, LoadPluginByName can use a pointer straight after testing it for null.
// `names` holds one string, or a Pair when the message has two placeholders.
[[noreturn]] void NoPlugin(const char* message, const QX_TAny& names) {
  IOB_RAISE_STEP(IOB_EDynamicLoaderNoSuchPlugin(QX_TString(message), names));
}

}  // namespace

bool IOB_TDynamicLoader::InitialiseClass() {
  LWQ_Trace(kMask, IOB_kTraceLife, "QX_Initialize of IOB_TDynamicLoader\n");
  // No lock is held here: the call just constructs the lock, before there is a loader whose
  // methods take it.
  LoaderLock();
  if (!IOB_DynamicLoaderInstance) {
    IOB_DynamicLoaderInstance = new IOB_TDynamicLoader();
    std::atexit(&DeleteLoaderAtExit);
  }
  return true;
}

// Both slash styles lead to the same entry: "a/b" and "a\b" both become "a\b". Tables filled under
// this key must also be searched with it.
QX_TString IOB_TDynamicLoader::MakeKey(const QX_TString& name) { return name.ReplaceUnit(u'/', u'\\'); }

// Derives the module name by dropping folders and extension from the upper-cased path:
// "mods/codec.so" becomes "MODS/CODEC.SO", then "CODEC.SO", then "CODEC". A separator or dot at
// index 0 is not cut, because the tests ask for a position above 0, so ".codec" stays ".CODEC".
QX_TString IOB_TDynamicLoader::ModuleNameOf(const QX_TString& shareable) {
  QX_TString name = shareable.ToUpper();
  int at = name.FindUnit(u'\\', -1, true);
  if (at > 0) name = name.Mid(at + 1);
  at = name.FindUnit(u'/', -1, true);
  if (at > 0) name = name.Mid(at + 1);
  at = name.FindUnit(u'.', -1, true);
  if (at > 0) name = name.Mid(0, at);
  return name;
}

IOB_TDynamicLoader::IOB_TDynamicLoader() {
  LWQ_Trace(kMask, IOB_kTraceLife, "IOB_TDynamicLoader::IOB_TDynamicLoader(this=%p)\n", static_cast<const void*>(this));
  // InitialiseClass stores the global after construction has finished, so this test passes for the
  // first loader and raises for a second one made while the first is registered.
  if (IOB_DynamicLoaderInstance) IOB_RAISE_STEP(IOB_EDynamicLoaderDoubleInstance());
}

IOB_TDynamicLoader::~IOB_TDynamicLoader() {
  LWQ_Trace(kMask, IOB_kTraceLife, "Desctructor of IOB_TDynamicLoader(this=%p)\n", static_cast<const void*>(this));
  QX_TWriteLock hold(LoaderLock());
  for (auto& module : m_loaded) {
    try {
      module.second.reset();
    } catch (...) {
    }
  }
  m_loaded.clear();
  // m_lastLoaded is a plain pointer into m_loaded and owns nothing, so it has to be cleared once
  // the modules are gone.
  m_lastLoaded = nullptr;
}

void IOB_TDynamicLoader::RegisterProvider(const QX_TString& provider) {
  QX_TWriteLock hold(LoaderLock());
  LWQ_Trace(kMask, IOB_kTraceOperation, "IOB_TDynamicLoader::RegisterProvider(%s)\n", provider.ToUTF8());
  const QX_TString key = MakeKey(provider);
  // Registering a provider twice raises here. RegisterCreator avoids this by testing for the
  // provider first and adds it on demand.
  if (m_providers.HasKey(key))
    IOB_RAISE_STEP(IOB_EDynamicLoaderDoubleProvider(QX_TString("Provider %s already registered"), QX_TAny(provider)));
  m_providers.Set(key, QX_TAny(static_cast<const QX_IPackable&>(QX_TDict())));
}

void IOB_TDynamicLoader::RegisterCreator(const QX_TString& provider, const QX_TString& creator, void* function) {
  LWQ_Trace(kMask, IOB_kTraceOperation, "IOB_TDynamicLoader::RegisterCreator(%s, %s)\n", provider.ToUTF8(),
            creator.ToUTF8());
  const QX_TString providerKey = MakeKey(provider), creatorKey = MakeKey(creator);
  // Held from the provider test to the insertion, so no other thread can add the same provider or
  // creator in between. RegisterProvider and CreatorsForUpdate take the write side again on this
  // thread, which the lock permits.
  QX_TWriteLock hold(LoaderLock());
  if (!m_providers.HasKey(providerKey)) RegisterProvider(provider);
  QX_TDict& table = CreatorsForUpdate(providerKey);
  // The first registration wins: a later one under the same key is logged and dropped, without an
  // exception for the registering module.
  if (table.HasKey(creatorKey)) {
    // The log facility ends each line itself: the line's own line feed is dropped.
    LWQ_Log(
        IOB_StripTrailingNewline(QX_TString::Format("IOBASE: Double creator (%s)\n", creatorKey.ToUTF8())).ToUTF8());
    return;
  }
  table.Set(creatorKey, QX_TAny(static_cast<QX_TPointer>(function)));
}

QX_TDict& IOB_TDynamicLoader::Creators(const QX_TString& providerKey) {
  QX_TReadLock hold(LoaderLock());
  QX_TAny* table = m_providers.Find(providerKey);
  if (!table)
    IOB_RAISE_STEP(IOB_EDynamicLoaderNoSuchProvider(QX_TString("Unregistered provider %s"), QX_TAny(providerKey)));
  return *static_cast<QX_TDict*>(table->CastTo("QX_TDict", __FILE__, __LINE__));
}

// The returned reference outlives the lock taken here, so the caller must hold the write side
// itself while changing the table, as RegisterCreator does.
QX_TDict& IOB_TDynamicLoader::CreatorsForUpdate(const QX_TString& providerKey) {
  QX_TWriteLock hold(LoaderLock());
  QX_TAny* table = m_providers.Find(providerKey);
  if (!table)
    IOB_RAISE_STEP(IOB_EDynamicLoaderNoSuchProvider(QX_TString("Unregistered provider %s"), QX_TAny(providerKey)));
  return *static_cast<QX_TDict*>(table->CastTo("QX_TDict", __FILE__, __LINE__));
}

void* IOB_TDynamicLoader::Creator(const QX_TString& provider, const QX_TString& creator) {
  LWQ_Trace(kMask, IOB_kTraceOperation, "IOB_TDynamicLoader::Creator(%s, %s)\n", provider.ToUTF8(), creator.ToUTF8());
  const QX_TString providerKey = MakeKey(provider), creatorKey = MakeKey(creator);
  QX_TReadLock hold(LoaderLock());
  QX_TDict& table = Creators(providerKey);
  const QX_TAny* value = table.Find(creatorKey);
  // An entry counts only if it holds a plain pointer, the kind RegisterCreator stores. Any other
  // kind is reported like a missing creator.
  if (value && *value != QX_TAny::GetNull() && value->GetKind() == QX_TAny::kPointer) return value->GetPointer();
  IOB_RAISE_STEP(IOB_EDynamicLoaderNoSuchCreator(QX_TString("Cannot find creator %s for provider %s"),
                                                 QX_TAny(static_cast<const QX_IPackable&>(Pair(creator, provider)))));
}

void IOB_TDynamicLoader::LoadPluginByName(const QX_TString& provider, const QX_TString& creator) {
  LWQ_Trace(kMask, IOB_kTraceOperation, "IOB_TDynamicLoader::LoadPluginByName(%s, %s)\n", provider.ToUTF8(),
            creator.ToUTF8());
  // Filled inside the block below and used after it. The read lock has to be released before
  // LoadPlugin asks for the write side, because re-entry is granted to a write holder and not to a
  // reader.
  QX_TString shareable;
  {
    QX_TReadLock hold(LoaderLock());
    if (!m_providers.HasKey(provider))
      IOB_RAISE_STEP(IOB_EDynamicLoaderNoSuchProvider(QX_TString("Unregistered provider %s"), QX_TAny(provider)));
    // `stored` must live as long as the pointers taken from it below, since they point into its
    // dictionaries.
    const QX_TAny stored = IOB_CfsWrap()->Get(QX_TString(kTablePath));
    const auto* table = static_cast<const QX_TDict*>(stored.DynamicCast("QX_TDict"));
    if (!table)
      NoPlugin("Cannot find provider %s in CFS - plugins dictionary in CFS does not exist", QX_TAny(provider));
    const QX_TAny* entry = table->Find(MakeKey(provider));
    if (!entry) NoPlugin("Cannot find provider %s in CFS - matching entry not found", QX_TAny(provider));
    const auto* creators = static_cast<const QX_TDict*>(entry->DynamicCast("QX_TDict"));
    if (!creators) NoPlugin("Cannot find provider %s in CFS - matching entry is not dictionary", QX_TAny(provider));
    const QX_TAny names(static_cast<const QX_IPackable&>(Pair(provider, creator)));
    const QX_TAny* module = creators->Find(MakeKey(creator));
    if (!module) NoPlugin("Cannot find provider %s in plugin %s - entry does not exist", names);
    const auto* text = static_cast<const QX_TString*>(module->DynamicCast("QX_TString"));
    if (!text) NoPlugin("Cannot find provider %s in plugin %s - entry is not QX_TString", names);
    shareable = *text;
  }
  // A normal return does not prove that the module was loaded: LoadPlugin catches its own failures
  // and logs them.
  LoadPlugin(shareable);
}

void IOB_TDynamicLoader::LoadPlugin(const QX_TString& shareable) {
  try {
    LWQ_Trace(kMask, IOB_kTraceOperation, "IOB_TDynamicLoader::LoadPlugin(%s)\n", shareable.ToUTF8());
    // The path exactly as given is the key, so two spellings of one path count as two modules.
    const std::u16string key(shareable.GetUnits(), shareable.GetLength());
    QX_TWriteLock hold(LoaderLock());
    if (m_loaded.count(key))
      IOB_RAISE_STEP(IOB_EDynamicLoaderAlreadyLoaded(QX_TString("Shareable %s already loaded"), QX_TAny(shareable)));
    // The module's initialiser registers its creators through this loader (the same thread
    // takes the lock again).
    auto module = std::make_unique<QX_TDynamicObject>(shareable, ModuleNameOf(shareable));
    // Taken before the move. Moving the unique_ptr hands over ownership but leaves the module at
    // the same address, so the pointer stays good.
    m_lastLoaded = module.get();
    m_loaded[key] = std::move(module);
  } catch (...) {
    LWQ_Log(IOB_StripTrailingNewline(QX_TString("IOBASE: Cannot initialize plugin(") + shareable + ")\n").ToUTF8());
  }
}

// An empty provider name asks for the whole table. A missing table, a missing entry, an entry of
// another type or an exception gives an empty dictionary, so the caller cannot tell these cases
// apart.
QX_TDict IOB_TDynamicLoader::PluginTable(const QX_TString& provider) {
  try {
    const QX_TAny stored = IOB_CfsWrap()->Get(QX_TString(kTablePath));
    const auto* table = static_cast<const QX_TDict*>(stored.DynamicCast("QX_TDict"));
    if (!table) return QX_TDict();
    if (provider.IsEmpty()) return *table;
    const QX_TAny* entry = table->Find(provider);
    const auto* creators = entry ? static_cast<const QX_TDict*>(entry->DynamicCast("QX_TDict")) : nullptr;
    return creators ? *creators : QX_TDict();
  } catch (...) {
    return QX_TDict();
  }
}
