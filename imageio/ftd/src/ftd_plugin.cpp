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
  Loader().RegisterCreator(QX_TString("FTD_TPlugin"), key, reinterpret_cast<void*>(creator));
}

FTD_IPlugin* FTD_GetPlugin(const QX_TString& key, const QX_TString& selection) {
  PluginCache& cache = Cache();
  const auto id = std::make_pair(std::string(key.ToUTF8()), std::string(selection.ToUTF8()));
  {
    std::lock_guard<std::mutex> guard(cache.lock);
    auto it = cache.plugins.find(id);
    if (it != cache.plugins.end()) return dynamic_cast<FTD_IPlugin*>(it->second.get());
  }
  const QX_TString provider("FTD_TPlugin");
  void* function = nullptr;
  try {
    function = Loader().Creator(provider, key);
  } catch (const IOB_EDynamicLoaderNoSuchCreator&) {
    Loader().LoadPluginByName(provider, key);
    function = Loader().Creator(provider, key);
  }
  FTD_IPlugin* plugin = reinterpret_cast<FTD_TPluginCreator>(function)(selection);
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
