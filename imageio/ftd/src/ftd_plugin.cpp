// The plug-in base, registration through the dynamic loader and the plug-in instance cache.
#include <ftd/ftd_plugin.h>

#include <iobase/iob_dynamic_loader.h>
#include <reuse/lwq_messages.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

QX_IMPLEMENT_INTERFACE(FTD_IPlugin, QX_IInterface)
QX_IMPLEMENT_INTERFACE(FTD_IContextPlugin, QX_IInterface)
QX_IMPLEMENT_CLASS(FTD_TPlugin, QX_TObject, &FTD_TPlugin::InitialiseClass, FTD_IPlugin)
QX_IMPLEMENT_CLASS(FTD_TContextPlugin, QX_TObject, nullptr)
QX_IMPLEMENT_CLASS(FTD_TFormatContext, FTD_TContextPlugin, nullptr, FTD_IContextPlugin)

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

struct PluginCache {
  std::mutex lock;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<QX_IInterface>> plugins;
};

PluginCache& Cache() {
  static PluginCache* cache = new PluginCache;  // plug-ins outlive every core
  return *cache;
}

}  // namespace

bool FTD_TPlugin::InitialiseClass() {
  LWQ_Trace(512, 4, "QX_Initialize of FTD_IPlugin\n");
  if (!IOB_DynamicLoaderInstance) return false;
  try {
    IOB_DynamicLoaderInstance->RegisterProvider(QX_TString("FTD_TPlugin"));
    IOB_DynamicLoaderInstance->RegisterProvider(QX_TString("FTD_TPluginExtMap"));
  } catch (const IOB_EDynamicLoaderDoubleProvider&) {
    // registered by an earlier start
  } catch (const QX_EException&) {
    return false;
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

FTD_IPlugin* FTD_GetPlugin(const QX_TString& key, const QX_TString& selection) {
  PluginCache& cache = Cache();
  const auto id = std::make_pair(std::string(key.ToUTF8()), std::string(selection.ToUTF8()));
  {
    std::lock_guard<std::mutex> guard(cache.lock);
    auto it = cache.plugins.find(id);
    if (it != cache.plugins.end()) return dynamic_cast<FTD_IPlugin*>(it->second.get());
  }
  FTD_IPlugin* plugin = FTD_PluginCreator(key)(selection);
  if (!plugin) IOG_RAISE(FTD_EPluginNotFound());
  std::lock_guard<std::mutex> guard(cache.lock);
  auto& slot = cache.plugins[id];
  if (slot) {  // another thread made one meanwhile: keep the first
    delete plugin;
    return dynamic_cast<FTD_IPlugin*>(slot.get());
  }
  slot.reset(plugin);
  return plugin;
}
