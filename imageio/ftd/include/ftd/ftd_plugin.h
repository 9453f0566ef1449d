// The contract of the file-type plug-ins, their base class, and the process-wide registration
// and instance cache of plug-ins by key and selection.
#pragma once

#include <ioglue/iog_exceptions.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_image_ticket.h>

#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tlist.h>

#include <vector>

struct IOG_TGlueEntry;

class FTD_IContextPlugin;

class FTD_IPlugin : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(FTD_IPlugin)
 public:
  // Examines the file behind `buffer` at `position` and fills the ticket up to `level`;
  // answers a result code of the detection (0 found, 1 not found, 4 no image there, ...).
  virtual QX_TInt32 ImageInfo(IOB_IBuffer& buffer, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                              QX_TInt32 imageTypes) = 0;
  virtual bool ReservedFlag() const = 0;
  // A plug-in that answers for one whole file, or null (then ImageInfo is asked).
  virtual FTD_IContextPlugin* CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                                  QX_TInt32 imageTypes, const QX_TList& plugins) = 0;
  // True when the plug-in's work may overlap other plug-ins' work.
  virtual bool IsReentrant(QX_TInt32 level) const { (void)level; return false; }
  bool IsShareable(QX_TInt32 level) const { return IsReentrant(level); }
};

class FTD_IContextPlugin : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(FTD_IContextPlugin)
 public:
  // Examines the image at `position` of the context's file, with the fill level and image types
  // the context was made with; the result codes of FTD_IPlugin::ImageInfo.
  virtual QX_TInt32 ImageInfo(IOB_TImageTicket& ticket, QX_TInt32 position) = 0;
  virtual FTD_IPlugin* GetFTDPlugin() const = 0;
  virtual const QX_TURL& GetURL() const = 0;
  virtual IOB_TBuffer& GetBuffer() = 0;
  virtual QX_TInt32 GetFillLevel() const = 0;
  virtual QX_TInt32 GetImageTypes() const = 0;
  // The plug-in list given at creation; the core restores the ticket's list from it.
  virtual const QX_TList& GetPluginList() const = 0;
  virtual bool IsShareable(QX_TInt32 level) const { (void)level; return false; }
};

// The base of the per-file context objects: what the context was made for, each copied (the
// buffer shares the file's bytes). ImageInfo raises FTD_ENoContextPlugin until a format's
// context class overrides it; made without arguments (as the class registry does) it raises
// FTD_EPluginInternal, for a context cannot exist without its file.
class FTD_TContextPlugin : public QX_TObject {
  QX_DECLARE_CLASS(FTD_TContextPlugin)

 public:
  FTD_TContextPlugin();
  FTD_TContextPlugin(FTD_IPlugin* plugin, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level,
                     QX_TInt32 imageTypes, const QX_TList& plugins);
  ~FTD_TContextPlugin() override;

  virtual QX_TInt32 ImageInfo(IOB_TImageTicket& ticket, QX_TInt32 position);
  virtual FTD_IPlugin* GetFTDPlugin() const { return m_plugin; }
  virtual const QX_TURL& GetURL() const { return m_url; }
  virtual IOB_TBuffer& GetBuffer() { return m_buffer; }
  virtual QX_TInt32 GetFillLevel() const { return m_level; }
  virtual QX_TInt32 GetImageTypes() const { return m_imageTypes; }
  virtual const QX_TList& GetPluginList() const { return m_plugins; }

 private:
  FTD_IPlugin* m_plugin = nullptr;  // not owned
  QX_TURL m_url;
  IOB_TBuffer m_buffer;
  QX_TInt32 m_level = 0;
  QX_TInt32 m_imageTypes = 0x7F;
  QX_TList m_plugins;
};

// What a format's context class derives from: the base's operations answer the interface's
// slots, so the class overrides ImageInfo and adds its own operations.
class FTD_TFormatContext : public FTD_TContextPlugin, public virtual FTD_IContextPlugin {
  QX_DECLARE_CLASS(FTD_TFormatContext)

 public:
  FTD_TFormatContext() = default;  // raises, as the base does
  using FTD_TContextPlugin::FTD_TContextPlugin;
  QX_TInt32 ImageInfo(IOB_TImageTicket& ticket, QX_TInt32 position) override {
    return FTD_TContextPlugin::ImageInfo(ticket, position);
  }
  FTD_IPlugin* GetFTDPlugin() const override { return FTD_TContextPlugin::GetFTDPlugin(); }
  const QX_TURL& GetURL() const override { return FTD_TContextPlugin::GetURL(); }
  IOB_TBuffer& GetBuffer() override { return FTD_TContextPlugin::GetBuffer(); }
  QX_TInt32 GetFillLevel() const override { return FTD_TContextPlugin::GetFillLevel(); }
  QX_TInt32 GetImageTypes() const override { return FTD_TContextPlugin::GetImageTypes(); }
  const QX_TList& GetPluginList() const override { return FTD_TContextPlugin::GetPluginList(); }
};

class FTD_TPlugin : public QX_TObject, public virtual FTD_IPlugin {
  QX_DECLARE_CLASS(FTD_TPlugin)

 public:
  explicit FTD_TPlugin(const QX_TString& name = QX_TString()) : m_name(name) {}
  // Registers the providers "FTD_TPlugin" and "FTD_TPluginExtMap" with the dynamic loader.
  static bool InitialiseClass();
  const QX_TString& Name() const { return m_name; }

  QX_TInt32 ImageInfo(IOB_IBuffer& buffer, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                      QX_TInt32 imageTypes) override;
  bool ReservedFlag() const override { return false; }
  FTD_IContextPlugin* CreateContextPlugin(const QX_TURL&, IOB_IBuffer&, QX_TInt32, QX_TInt32, const QX_TList&) override {
    return nullptr;
  }

 private:
  QX_TString m_name;
};

// A dictionary that owns the plug-ins stored in it as object pointers: its destructor deletes
// every plug-in it still holds. Keys are texts (a selection, or a plug-in key). A copy through
// Clone is a plain dictionary that owns nothing.
class FTD_TPluginCache : public QX_TDict {
  QX_DECLARE_CLASS(FTD_TPluginCache)

 public:
  FTD_TPluginCache() = default;
  FTD_TPluginCache(const FTD_TPluginCache&) = delete;
  FTD_TPluginCache& operator=(const FTD_TPluginCache&) = delete;
  ~FTD_TPluginCache() override;
};

// Builds the process-wide plug-in caches (the key cache and the selection caches) unless they
// exist; the detection core's class initialiser calls it.
void FTD_CreatePluginCaches();

// The glue entries of the plug-in contract: the plug-in interface and base, and the cache.
const std::vector<IOG_TGlueEntry>& FTD_GlueTable();

// A creator receives the selection text of its pair and returns a new plug-in.
typedef FTD_IPlugin* (*FTD_TPluginCreator)(const QX_TString& selection);

// An extension map: formats and their file extensions, "JPEG:jpg,JPG,jpeg,JPEG" or
// "TIFF:tif,tiff;TIFF_IT:fp,FP" (entries separated by ";").
typedef const char* (*FTD_TPluginExtMapFunction)();

// Registers a creator under the provider "FTD_TPlugin" of the dynamic loader.
void FTD_RegisterPlugin(const QX_TString& key, FTD_TPluginCreator creator);
// Registers a plug-in's extension map under the provider "FTD_TPluginExtMap", by the same key.
void FTD_RegisterPluginExtMap(const QX_TString& key, FTD_TPluginExtMapFunction function);
// The extension map registered for a key; IOB_EDynamicLoaderNoSuchCreator when none.
const char* FTD_PluginExtMap(const QX_TString& key);
// The creator of a key under "FTD_TPlugin", after loading the module configured for the key
// when none is registered; IOB_EDynamicLoaderNoSuchCreator when there is still none.
FTD_TPluginCreator FTD_PluginCreator(const QX_TString& key);
// The plug-in of (key, selection), created on first use and kept for the process;
// IOB_EDynamicLoaderNoSuchCreator when no module provides the key.
FTD_IPlugin* FTD_GetPlugin(const QX_TString& key, const QX_TString& selection);
