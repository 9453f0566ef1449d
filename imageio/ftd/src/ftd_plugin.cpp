// The plug-in base, registration through the dynamic loader and the plug-in instance cache.
#include <ftd/ftd_plugin.h>

#include <ioglue/iog_classes.h>
#include <iobase/iob_dynamic_loader.h>
#include <reuse/lwq_messages.h>

#include <memory>
#include <mutex>

QX_IMPLEMENT_INTERFACE(FTD_IPlugin, QX_IInterface)
QX_IMPLEMENT_INTERFACE(FTD_IContextPlugin, QX_IInterface)
QX_IMPLEMENT_CLASS(FTD_TPlugin, QX_TObject, &FTD_TPlugin::InitialiseClass, FTD_IPlugin)
QX_IMPLEMENT_CLASS(FTD_TContextPlugin, QX_TObject, nullptr)
QX_IMPLEMENT_CLASS(FTD_TFormatContext, FTD_TContextPlugin, nullptr, FTD_IContextPlugin)
QX_IMPLEMENT_CLASS(FTD_TPluginCache, QX_TDict, nullptr)

FTD_TPluginCache::~FTD_TPluginCache() {
  std::unique_ptr<QX_IIterationInfo> it(CreateIterationInfo());
  for (it->First(); !it->IsAfterLast(); it->Next()) {
    QX_TAny* value = it->GetCurrent();
    if (value && value->GetKind() == QX_TAny::kObjectPointer) delete value->GetObjectPointer();
  }
}

const std::vector<IOG_TGlueEntry>& FTD_GlueTable() {
  static const std::vector<IOG_TGlueEntry> table = {
      {IOG_TGlueEntry::kInterface, "FTD_IPlugin", nullptr, "QX_IInterface", &FTD_IPlugin::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "FTD_TPlugin", "QX_TObject", "FTD_IPlugin", &FTD_TPlugin::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "FTD_TPluginCache", "QX_TDict", "", &FTD_TPluginCache::ClassDescriptor},
  };
  return table;
}

FTD_TContextPlugin::FTD_TContextPlugin() { IOG_RAISE(FTD_EPluginInternal()); }

FTD_TContextPlugin::FTD_TContextPlugin(FTD_IPlugin* plugin, const QX_TURL& url, const IOB_IBuffer& buffer,
                                       QX_TInt32 level, QX_TInt32 imageTypes, const QX_TList& plugins)
    : m_plugin(plugin), m_url(url), m_buffer(buffer), m_level(level), m_imageTypes(imageTypes), m_plugins(plugins) {
  LWQ_Trace(512, 4, "FTD_TContextPlugin::FTD_TContextPlugin(this=%p)\n", static_cast<void*>(this));
}

FTD_TContextPlugin::~FTD_TContextPlugin() {
  LWQ_Trace(512, 4, "FTD_TContextPlugin destructor of %p\n", static_cast<void*>(this));
}

QX_TInt32 FTD_TContextPlugin::ImageInfo(IOB_TImageTicket&, QX_TInt32) { IOG_RAISE(FTD_ENoContextPlugin()); }

QX_TInt32 FTD_TPlugin::ImageInfo(IOB_IBuffer&, IOB_TImageTicket&, QX_TInt32, QX_TInt32, QX_TInt32) {
  IOG_RAISE(FTD_EPluginInterfaceCalled());
}

namespace {

IOB_TDynamicLoader& Loader() {
  if (!IOB_DynamicLoaderInstance) IOG_RAISE(FTD_EPluginInternal(QX_TString("The image I/O base is not started")));
  return *IOB_DynamicLoaderInstance;
}

// The key cache (key -> plug-in made with an empty selection) and the selection caches (key ->
// an FTD_TPluginCache from selection to plug-in). Plug-ins outlive every core: the caches are
// never destroyed. Detection runs on one thread in the system; the lock keeps a second
// detecting thread from making a plug-in twice or storing into a cache under a reader.
struct PluginCaches {
  std::mutex lock;
  FTD_TPluginCache* byKey = nullptr;
  QX_TDict* bySelection = nullptr;
};

PluginCaches& Caches() {
  static PluginCaches* caches = new PluginCaches;
  return *caches;
}

void CreateCachesLocked(PluginCaches& caches) {
  if (!caches.byKey) caches.byKey = new FTD_TPluginCache;
  if (!caches.bySelection) caches.bySelection = new QX_TDict;
}

// The cache a (key, selection) pair lives in, made when missing; under the lock.
FTD_TPluginCache& CacheOf(PluginCaches& caches, const QX_TString& key, const QX_TString& selection) {
  CreateCachesLocked(caches);
  if (selection.IsEmpty()) return *caches.byKey;
  QX_TAny* entry = caches.bySelection->Find(key);
  FTD_TPluginCache* cache = nullptr;
  if (entry && entry->GetKind() == QX_TAny::kObjectPointer)
    cache = dynamic_cast<FTD_TPluginCache*>(entry->GetObjectPointer());
  if (!cache) {
    cache = new FTD_TPluginCache;
    caches.bySelection->Set(key, QX_TAny(static_cast<QX_IInterface*>(cache)));
  }
  return *cache;
}

FTD_IPlugin* Held(const FTD_TPluginCache& cache, const QX_TString& name) {
  const QX_TAny* entry = cache.Find(name);
  if (!entry || entry->GetKind() != QX_TAny::kObjectPointer) return nullptr;
  return dynamic_cast<FTD_IPlugin*>(entry->GetObjectPointer());
}

}  // namespace

bool FTD_TPlugin::InitialiseClass() {
  LWQ_Trace(512, 4, "QX_Initialize of FTD_IPlugin\n");
  if (!IOB_DynamicLoaderInstance) return false;
  // Each provider on its own: one registered by an earlier start leaves the other to register.
  for (const char* provider : {"FTD_TPlugin", "FTD_TPluginExtMap"}) {
    try {
      IOB_DynamicLoaderInstance->RegisterProvider(QX_TString(provider));
    } catch (const IOB_EDynamicLoaderDoubleProvider&) {
    } catch (const QX_EException&) {
      return false;
    }
  }
  return true;
}

void FTD_RegisterPlugin(const QX_TString& key, FTD_TPluginCreator creator) {
  LWQ_Trace(512, 4, "FTD_RegisterPlugin(key=%s)\n", key.ToUTF8());
  Loader().RegisterCreator(QX_TString("FTD_TPlugin"), key, reinterpret_cast<void*>(creator));
}

void FTD_RegisterPluginExtMap(const QX_TString& key, FTD_TPluginExtMapFunction function) {
  LWQ_Trace(512, 4, "FTD_RegisterPluginExtMap(key=%s)\n", key.ToUTF8());
  Loader().RegisterCreator(QX_TString("FTD_TPluginExtMap"), key, reinterpret_cast<void*>(function));
}

const char* FTD_PluginExtMap(const QX_TString& key) {
  auto function = reinterpret_cast<FTD_TPluginExtMapFunction>(Loader().Creator(QX_TString("FTD_TPluginExtMap"), key));
  return function ? function() : nullptr;
}

FTD_TPluginCreator FTD_PluginCreator(const QX_TString& key) {
  const QX_TString provider("FTD_TPlugin");
  void* function = nullptr;
  try {
    function = Loader().Creator(provider, key);
  } catch (const IOB_EDynamicLoaderNoSuchCreator&) {
    Loader().LoadPluginByName(provider, key);
    function = Loader().Creator(provider, key);
  }
  return reinterpret_cast<FTD_TPluginCreator>(function);
}

void FTD_CreatePluginCaches() {
  PluginCaches& caches = Caches();
  std::lock_guard<std::mutex> guard(caches.lock);
  CreateCachesLocked(caches);
}

FTD_IPlugin* FTD_GetPlugin(const QX_TString& key, const QX_TString& selection) {
  PluginCaches& caches = Caches();
  // Stored under the selection in the key's selection cache, or under the key itself.
  const QX_TString& name = selection.IsEmpty() ? key : selection;
  {
    std::lock_guard<std::mutex> guard(caches.lock);
    if (FTD_IPlugin* plugin = Held(CacheOf(caches, key, selection), name)) return plugin;
  }
  std::unique_ptr<FTD_IPlugin> made(FTD_PluginCreator(key)(selection));
  if (!made) IOG_RAISE(FTD_EPluginNotFound());
  std::lock_guard<std::mutex> guard(caches.lock);
  FTD_TPluginCache& cache = CacheOf(caches, key, selection);
  if (FTD_IPlugin* first = Held(cache, name)) return first;  // another thread made one meanwhile
  cache.Set(name, QX_TAny(static_cast<QX_IInterface*>(made.get())));
  return made.release();
}
