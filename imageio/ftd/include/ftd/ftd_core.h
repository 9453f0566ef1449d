// The file-type detector: runs the plug-ins of its list over a file and fills an image proxy
// with one ticket per image found, up to a requested fill level.
#pragma once

#include <ftd/ftd_plugin.h>

#include <QXTypes/qx_tfileinfo.h>

#include <memory>

// FTD_TLink, what a ticket filled on behalf of another proxy carries to the plug-ins, lives
// with the ticket (iobase/iob_image_ticket.h), which reads its related index.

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

  // Adds the images of the file of `url` to the link's proxy (served from the result cache when
  // it holds the file, without writing it): the first ticket added, or null when none was.
  // FTD_EPluginParentProxyUndefined when the link has no proxy. The added tickets take the
  // link's parent position as related index, and cached tickets of type Image its parent type.
  QX_TListNode* AddToImageProxy(FTD_TLink& link, const QX_TURL& url, QX_TInt32 level, QX_TInt32 imageTypes);

  // Makes the ticket designate an image embedded in a region of its file, for a plug-in to
  // return from ImageInfo: FTD_SKIP_IMAGE (ticket untouched) when the image type is not among
  // the requested ones, else FTD_EMBEDDED_IMAGE. Offset and length are taken as whole numbers;
  // the real sizes are recorded when not 0.
  static QX_TInt32 SetEmbeddedImage(IOB_TImageTicket& ticket, QX_TInt32 imageTypes, QX_TDouble offset,
                                    QX_TDouble length, QX_TInt32 relatedIndex, QX_TInt32 imageType,
                                    QX_TDouble vRealSize, QX_TDouble hRealSize);

  // The creator of a plug-in key, loading the module configured for it when none is registered;
  // IOB_EDynamicLoaderNoSuchCreator when there is still none.
  static FTD_TPluginCreator PluginCreator(const QX_TString& key);
  // The plug-in of (key, selection), made on first use and kept for the process.
  static FTD_IPlugin* GetPlugin(const QX_TString& key, const QX_TString& selection) {
    return FTD_GetPlugin(key, selection);
  }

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
