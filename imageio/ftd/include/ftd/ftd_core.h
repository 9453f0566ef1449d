// The file-type detector: runs the plug-ins of its list over a file and fills an image proxy
// with one ticket per image found, up to a requested fill level.
#pragma once

#include <ftd/ftd_plugin.h>

#include <QXTypes/qx_tfileinfo.h>

#include <memory>

// What a ticket filled on behalf of another proxy carries to the plug-ins.
struct FTD_TLink {
  QX_TInt32 parentPosition = -1;
  IOB_TImageProxy* proxy = nullptr;
  QX_TInt32 parentImageType = 0;
};

class FTD_TCore : public QX_TObject {
  QX_DECLARE_CLASS(FTD_TCore)

 public:
  // Builds the default plug-in list: the magic-table plug-in with its default selection.
  static bool InitialiseClass();

  // A copy of `plugins` (pairs of key and selection), or of the default list when null;
  // FTD_EPluginNoDefaultPluginList when the list is empty.
  explicit FTD_TCore(const QX_TList* plugins = nullptr);
  // As above, with every pair's selection replaced by a non-empty `selection`.
  FTD_TCore(const QX_TString& selection, const QX_TList* plugins);

  const QX_TList& PluginList() const { return m_plugins; }
  bool UsesDefaultList() const { return m_defaultList; }
  QX_TInt32 CacheStrategy() const { return m_cacheStrategy; }

  // Fills the proxy for the file of `url`; answers the proxy's current ticket node.
  // FTD_EPluginFileNotRecognized ("File %s not recognized") when no plug-in knows the file,
  // FTD_EPluginCannotReadFile when it cannot be read (empty files included).
  QX_TListNode* FillImageProxyFromURL(IOB_TImageProxy& proxy, const QX_TURL& url, QX_TInt32 level,
                                      QX_TInt32 imageTypes);
  QX_TListNode* FillImageProxy(bool reset, IOB_TImageProxy& proxy, const QX_TURL& url, QX_TInt32 level,
                               QX_TInt32 imageTypes, const QX_TFileInfo& info, bool& useCache, IOB_IBuffer* buffer,
                               FTD_TLink* link);

  // Brings one ticket to `level`; FTD_EPluginCannotUpdateTicket when no plug-in knows it.
  static void UpdateImageTicket(IOB_TImageTicket& ticket, QX_TInt32 level);
  // Brings every ticket of the proxy to `level`, keeping its current ticket.
  static void UpdateImageProxy(IOB_TImageProxy& proxy, QX_TInt32 level);
  // One pass of plug-in trials for one image position; true when recognised.
  static bool RunPlugins(IOB_TImageTicket& ticket, IOB_IBuffer& buffer, QX_TInt32 level, QX_TInt32 position,
                         std::unique_ptr<FTD_IContextPlugin>& context, bool& useCache, QX_TInt32 imageTypes);

  static void LockSharedResource();
  static void UnlockSharedResource();

 private:
  // Fills the images of an embedded region into `proxy`; a failure is logged, clears
  // `useCache` and leaves the proxy as it was.
  void ResolveEmbedded(IOB_TImageTicket& work, IOB_TImageProxy& proxy, const QX_TURL& url, QX_TInt32 level,
                       const QX_TFileInfo& info, bool& useCache, IOB_TBuffer& buffer);
  QX_TList m_plugins;
  bool m_defaultList = true;
  QX_TInt32 m_cacheStrategy = 3;
};
