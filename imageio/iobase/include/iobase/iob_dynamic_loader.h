// The dynamic loader: the one process-wide registry of factory functions by provider and
// creator name, and the loading of modules named in the configuration store under
// "/Resources/Modules/IOB/DynamicLoading" (provider -> creator -> module file). A module named
// without a folder is loaded from the plug-in's own folder, never through the search path; its
// initialiser is "__QX_INITIALIZATION_FUNCTION_" + the upper-cased file name + "__".
#pragma once

#include <iobase/iob_exceptions.h>

#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tdynamicobject.h>

#include <map>
#include <memory>
#include <string>

class IOB_TDynamicLoader : public QX_TObject {
  QX_DECLARE_CLASS(IOB_TDynamicLoader)

 public:
  // Raises IOB_EDynamicLoaderDoubleInstance when the process loader exists already.
  IOB_TDynamicLoader();
  IOB_TDynamicLoader(const IOB_TDynamicLoader&) = delete;
  IOB_TDynamicLoader& operator=(const IOB_TDynamicLoader&) = delete;
  ~IOB_TDynamicLoader() override;

  virtual void RegisterProvider(const QX_TString& provider);
  virtual void RegisterCreator(const QX_TString& provider, const QX_TString& creator, void* function);
  virtual void* Creator(const QX_TString& provider, const QX_TString& creator);
  // The provider's creator table, owned by the loader.
  virtual QX_TDict& Creators(const QX_TString& providerKey);
  virtual QX_TDict& CreatorsForUpdate(const QX_TString& providerKey);
  virtual void LoadPluginByName(const QX_TString& provider, const QX_TString& creator);
  // Never raises: a module that cannot be loaded gives one log line.
  virtual void LoadPlugin(const QX_TString& shareable);
  // A copy of the store's loading table (all of it for an empty provider), empty on any failure.
  virtual QX_TDict PluginTable(const QX_TString& provider);

  static bool InitialiseClass();
  // "/" becomes "\" so a name stands as one path component.
  static QX_TString MakeKey(const QX_TString& name);
  // The module name of a shareable: upper case, without folder and last extension.
  static QX_TString ModuleNameOf(const QX_TString& shareable);

 private:
  QX_TDict m_providers;
  std::map<std::u16string, std::unique_ptr<QX_TDynamicObject>> m_loaded;
  QX_TDynamicObject* m_lastLoaded = nullptr;  // one of m_loaded's
};

// The process loader (set by the class initialiser).
extern IOB_TDynamicLoader* IOB_DynamicLoaderInstance;
