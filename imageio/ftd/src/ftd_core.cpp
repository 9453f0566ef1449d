// The file-type detection core: plug-in passes per image position and the filling of proxies.
#include <ftd/ftd_core.h>

#include <ftd/ftd_cache.h>
#include <ftd/ftd_magic.h>

#include <iobase/iob_ns.h>
#include <iobase/iob_typedefs.h>

#include <iobase/iob_utils.h>
#include <reuse/lwq_messages.h>

#include <QXTypes/qx_trwlock.h>

#include <string>

QX_IMPLEMENT_CLASS(FTD_TCore, QX_TObject, &FTD_TCore::InitialiseClass)

namespace {

// Trials of one pass that leave the list no shorter (a plug-in rewriting it, code 3): one that
// keeps answering so ends the pass. A trial that takes its pair off always shortens the list,
// so a list of any length is tried to its end.
constexpr QX_TInt32 kRewriteLimit = 64;
constexpr int kEmbedDepthLimit = 8;  // embedded images resolved inside one another by a refill
// Positions one detection asks for: a file may hold more than 256 images (their tickets keep the
// low 8 bits of the position); the bound only ends a plug-in that never answers "no more".
constexpr QX_TInt32 kPositionLimit = 65536;

QX_TList*& DefaultList() {
  static QX_TList* list = nullptr;
  return list;
}

// The plug-in lock and the shared-resource lock, made on first use and kept for the process.
// The writer's thread may take either again.
QX_TRWLock& PluginLock() {
  static QX_TRWLock* lock = new QX_TRWLock;
  return *lock;
}

QX_TRWLock& SharedResourceLock() {
  static QX_TRWLock* lock = new QX_TRWLock;
  return *lock;
}

// How many plug-in calls this thread is inside: a plug-in that detects a further file (the
// plates of a separated image) runs that detection under the lock it already holds, which a
// reader could not take again as the writer.
thread_local int t_pluginCalls = 0;
struct PluginCall {
  PluginCall() { ++t_pluginCalls; }
  ~PluginCall() { --t_pluginCalls; }
  PluginCall(const PluginCall&) = delete;
  PluginCall& operator=(const PluginCall&) = delete;
};

// Runs `call` under the plug-in lock, shared or exclusive as the plug-in declares.
template <class F>
auto UnderPluginLock(bool shareable, F&& call) {
  if (t_pluginCalls > 0) return call();
  const PluginCall inside;
  if (shareable) {
    QX_TReadLock guard(PluginLock());
    return call();
  }
  QX_TWriteLock guard(PluginLock());
  return call();
}

QX_TList* PluginQueue(IOB_TImageTicket& ticket) {
  if (!ticket.ExtendedInfoDict) return nullptr;
  QX_TAny* value = ticket.ExtendedInfoDict->Find("ftd_plugins");
  return value ? dynamic_cast<QX_TList*>(value->GetPackable()) : nullptr;
}

void RemovePair(QX_TList& queue) {
  for (int i = 0; i < 2 && !queue.IsEmpty(); ++i) queue.RemoveFirst();
}

// A URL's text for the log, with the value of a "password" parameter replaced.
std::string Text(const QX_TURL& url) {
  QX_TURL copy(url);
  QX_TString password;
  if (IOB_GetURLPassword(copy, password)) copy.SetParameter(QX_TString("password"), QX_TString("*"));
  return copy.GetText().ToUTF8();
}

// Clears the ticket for the next position or a refill; its extended information, and with it
// the plug-in queue, survives.
void ClearKeepingQueue(IOB_TImageTicket& ticket) {
  std::unique_ptr<QX_TDict> info = std::move(ticket.ExtendedInfoDict);
  ticket.Clear();
  ticket.ExtendedInfoDict = std::move(info);
}

void Append(IOB_TImageProxy& proxy, const IOB_TImageTicket& ticket) {
  proxy.Tickets().Append(QX_TAny(static_cast<const QX_IPackable&>(ticket)));
}

// A ticket handed out below ExtendedInfo was copied without its extended information and so
// without the plug-in queue (so is one whose plug-in cleared it while filling); it is tried
// with the default list.
void EnsurePluginQueue(IOB_TImageTicket& ticket) {
  if (!PluginQueue(ticket) && DefaultList()) {
    if (!ticket.ExtendedInfoDict) ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
    ticket.ExtendedInfoDict->Set("ftd_plugins", QX_TAny(static_cast<const QX_IPackable&>(*DefaultList())));
  }
}

// The ticket's queue, put back from `saved` when a plug-in removed it.
QX_TList* RestoreQueue(IOB_TImageTicket& ticket, const QX_TList& saved) {
  if (QX_TList* queue = PluginQueue(ticket)) return queue;
  if (!ticket.ExtendedInfoDict) ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
  ticket.ExtendedInfoDict->Set("ftd_plugins", QX_TAny(static_cast<const QX_IPackable&>(saved)));
  return PluginQueue(ticket);
}

void RefillTicket(IOB_TImageTicket& ticket, QX_TInt32 level) { FTD_TCore::UpdateImageTicket(ticket, level); }

// The log line of a plug-in whose ImageInfo failed: the ticket's text form, the file and the
// exception's text. Writing it never replaces the plug-in's exception, which the pass still
// needs (a broken magic entry fails the detection).
void LogFailedImageInfo(const IOB_TImageTicket& ticket, const QX_EException& e) {
  try {
    LWQ_Log(("[" + std::string(IOB_PrintToString(ticket).ToUTF8()) + "] : Failed to retrieve ImageInfo for " +
             Text(ticket.File) + "\nCaused by:\n" + IOB_ExceptionToText(e, false, 0).ToUTF8())
                .c_str());
  } catch (...) {
  }
}

}  // namespace

bool FTD_TCore::InitialiseClass() {
  LWQ_Trace(512, 4, "QX_Initialize of FTD_TCore\n");
  PluginLock();
  SharedResourceLock();
  FTD_CreatePluginCaches();
  if (!DefaultList()) {
    auto* list = new QX_TList;
    list->Append(QX_TAny(QX_TString("FTD_TMagic")));
    list->Append(QX_TAny(QX_TString()));
    DefaultList() = list;
  }
  // Tickets refill themselves through detection.
  IOB_TImageTicket::SetRefillUpdater(&RefillTicket);
  return true;
}

FTD_TPluginCreator FTD_TCore::PluginCreator(const QX_TString& key) { return FTD_PluginCreator(key); }

QX_TInt32 FTD_TCore::SetEmbeddedImage(IOB_TImageTicket& ticket, QX_TInt32 imageTypes, QX_TDouble offset,
                                      QX_TDouble length, QX_TInt32 relatedIndex, QX_TInt32 imageType,
                                      QX_TDouble vRealSize, QX_TDouble hRealSize) {
  LWQ_Trace(512, 4, "FTD_TCore::SetEmbeddedImage(offset=%.0f, length=%.0f, type=%d)\n", offset, length, imageType);
  if (imageTypes != 0x7F && imageType >= 1 && imageType <= 5) {
    // Preview, Icon, Image, Internal, Production
    static const QX_TInt32 kBits[] = {0, 0x02, 0x04, 0x01, 0x78, 0x40};
    if ((imageTypes & kBits[imageType]) == 0) return FTD_SKIP_IMAGE;
  }
  // A region read from a damaged file must not wrap around: refused before it reaches the URL.
  if (!(offset >= 0.0) || !(offset < 18446744073709551616.0) || !(length >= 0.0) || !(length < 4294967296.0))
    IOG_RAISE(FTD_EPluginInternal(QX_TString("Embedded region out of range")));
  const auto at = static_cast<QX_TUInt64>(offset);
  ticket.File = IOB_MakeEmbedURL(ticket.File, static_cast<QX_TUInt32>(length), static_cast<QX_TUInt32>(at),
                                 static_cast<QX_TUInt32>(at >> 32), vRealSize, hRealSize);
  ticket.ImageType = imageType;
  ticket.ImageTypes = imageTypes;
  ticket.RelatedIndex = relatedIndex;
  return FTD_EMBEDDED_IMAGE;
}

QX_TListNode* FTD_TCore::AddToImageProxy(FTD_TLink& link, const QX_TURL& url, QX_TInt32 level, QX_TInt32 imageTypes) {
  LWQ_Trace(512, 4, "FTD_TCore::AddToImageProxy(this=%p, url=%s, level=%d)\n", static_cast<void*>(this),
            Text(url).c_str(), level);
  if (!link.proxy) IOG_RAISE(FTD_EPluginParentProxyUndefined());
  IOB_TImageProxy& target = *link.proxy;
  const QX_TUInt32 before = target.Tickets().GetCount();
  IOB_TImageProxy cached;
  if (m_cacheStrategy != 0 && IOB_TNameSearch::UsesDefaultConfiguration() && FTD_CacheRead(url, cached, imageTypes)) {
    UpdateImageProxy(cached, level);
    LWQ_Trace(512, 16, "FTD_TCore::AddToImageProxy(this=%p) file [%s] has been read from the cache\n",
              static_cast<void*>(this), Text(url).c_str());
    for (QX_TUInt32 i = 0; i < cached.Tickets().GetCount(); ++i) {
      IOB_TImageTicket* t = cached.GetTicket(i);
      if (!t) continue;
      t->RemoveFTDLink();
      if (link.parentPosition >= 0) t->RelatedIndex = link.parentPosition;
      if (t->ImageType == 3) t->ImageType = link.parentImageType;
      Append(target, *t);
    }
  } else {
    bool useCache = false;  // this form never writes the cache
    FillImageProxy(false, target, url, level, imageTypes, IOB_GetFileInfo(url), useCache, nullptr, &link);
    for (QX_TUInt32 i = 0; i < target.Tickets().GetCount(); ++i)
      if (IOB_TImageTicket* t = target.GetTicket(i)) t->RemoveFTDLink();
  }
  return target.Tickets().GetCount() > before ? target.Tickets().GetNodeAt(before) : nullptr;
}

FTD_TCore::FTD_TCore(const QX_TList* plugins)
    : m_defaultList(plugins == nullptr), m_cacheStrategy(FTD_CacheStrategy()) {
  LWQ_Trace(512, 4, "FTD_TCore::FTD_TCore(this=%p, list=%p)\n", static_cast<void*>(this),
            static_cast<const void*>(plugins));
  if (plugins)
    m_plugins = *plugins;
  else if (DefaultList())
    m_plugins = *DefaultList();
  if (m_plugins.IsEmpty()) IOG_RAISE(FTD_EPluginNoDefaultPluginList());
}

FTD_TCore::FTD_TCore(const QX_TString& selection, const QX_TList* plugins) : FTD_TCore(plugins) {
  if (selection.IsEmpty()) return;
  for (QX_TUInt32 i = 1; i < m_plugins.GetCount(); i += 2) m_plugins.GetAt(i) = QX_TAny(selection);
}

void FTD_TCore::LockSharedResource() { SharedResourceLock().LockWrite(); }
void FTD_TCore::UnlockSharedResource() { SharedResourceLock().UnlockWrite(); }

bool FTD_TCore::RunPlugins(IOB_TImageTicket& ticket, IOB_IBuffer& buffer, QX_TInt32 level, QX_TInt32 position,
                           std::unique_ptr<FTD_IContextPlugin>& context, bool& useCache, QX_TInt32 imageTypes) {
  LWQ_Trace(512, 4, "FTD_TCore::RunPlugins(ticket=%p, level=%d, position=%d)\n", static_cast<void*>(&ticket), level,
            position);
  QX_TList* queue = PluginQueue(ticket);
  if (!queue) return false;
  if (context) *queue = context->GetPluginList();
  QX_TInt32 rewrites = 0;
  while (rewrites < kRewriteLimit && !queue->IsEmpty()) {
    const QX_TUInt32 length = queue->GetCount();
    const QX_TString key(queue->GetAt(0).GetUTF8Text() ? reinterpret_cast<const char*>(queue->GetAt(0).GetUTF8Text())
                                                       : "");
    const QX_TString selection(queue->GetCount() > 1 ? reinterpret_cast<const char*>(queue->GetAt(1).GetUTF8Text())
                                                     : "");
    QX_TInt32 code = FTD_NOT_FOUND;
    const QX_TList saved = *queue;
    try {
      FTD_IPlugin* plugin = nullptr;
      try {
        plugin = FTD_GetPlugin(key, selection);
      } catch (const IOB_EDynamicLoaderNoSuchCreator&) {
        plugin = nullptr;
      } catch (const IOB_EDynamicLoaderNoSuchPlugin&) {
        // No module is configured for the key: it has no creator either, and the next pair
        // is tried.
        plugin = nullptr;
      }
      ticket.ImagePosition = static_cast<QX_TUInt8>(position);
      if (plugin && !context) {
        FTD_IContextPlugin* made = UnderPluginLock(plugin->IsShareable(level), [&] {
          return plugin->CreateContextPlugin(ticket.File, buffer, level, imageTypes, *queue);
        });
        context.reset(made);
        if (!context) {
          try {
            code = UnderPluginLock(plugin->IsShareable(level),
                                   [&] { return plugin->ImageInfo(buffer, ticket, level, position, imageTypes); });
          } catch (const QX_EException& e) {
            LogFailedImageInfo(ticket, e);
            throw;
          }
        }
      }
      if (plugin && context) {
        try {
          code = UnderPluginLock(context->IsShareable(level), [&] { return context->ImageInfo(ticket, position); });
        } catch (const QX_EException& e) {
          try {
            LWQ_Log(IOB_ExceptionToText(e, false, 0).ToUTF8());
          } catch (...) {
          }
          throw;
        }
      }
    } catch (const FTD_EMagicInvalidMagicEntry&) {
      context.reset();
      throw;
    } catch (...) {
      // Any other failure of a plug-in: this position is not recognised.
      context.reset();
      RestoreQueue(ticket, saved);
      return false;
    }
    // A plug-in that cleared the ticket's extended information took the queue with it: the
    // ticket keeps the queue as it stood, so that further positions and refills still reach
    // the plug-ins.
    queue = RestoreQueue(ticket, saved);
    switch (code) {
      case FTD_FOUND:
      case FTD_FOUND_LIST_CHANGED:
        return true;
      case FTD_NOT_FOUND_LIST_CHANGED:
        context.reset();
        break;
      case FTD_ABORT:
        while (!queue->IsEmpty()) queue->RemoveFirst();
        context.reset();
        return false;
      case FTD_SKIP_IMAGE:
      case FTD_EMBEDDED_IMAGE:
        ticket.FillLevel = IOB_TImageTicket::kEmpty;
        return true;
      case FTD_FOUND_NO_CACHE:
        useCache = false;
        return true;
      default:  // FTD_NOT_FOUND and codes outside the protocol
        RemovePair(*queue);
        context.reset();
        break;
    }
    if (queue->GetCount() >= length) ++rewrites;
  }
  context.reset();
  return false;
}

QX_TListNode* FTD_TCore::FillImageProxyFromURL(IOB_TImageProxy& proxy, const QX_TURL& url, QX_TInt32 level,
                                               QX_TInt32 imageTypes) {
  LWQ_Trace(512, 4, "FTD_TCore::FillImageProxyFromURL(this=%p, url=%s, level=%d, types=%d)\n", static_cast<void*>(this),
            Text(url).c_str(), level, imageTypes);
  bool useCache = m_defaultList;
  return FillImageProxy(true, proxy, url, level, imageTypes, IOB_GetFileInfo(url), useCache, nullptr, nullptr);
}

QX_TListNode* FTD_TCore::FillImageProxy(bool reset, IOB_TImageProxy& proxy, const QX_TURL& url, QX_TInt32 level,
                                        QX_TInt32 imageTypes, const QX_TFileInfo& info, bool& useCache,
                                        IOB_IBuffer* buffer, FTD_TLink* link) {
  LWQ_Trace(512, 4, "FTD_TCore::FillImageProxy(this=%p, reset=%d, url=%s, level=%d, types=%d)\n",
            static_cast<void*>(this), reset ? 1 : 0, Text(url).c_str(), level, imageTypes);
  QX_TInt32 choice = -1;
  bool fixed = false;
  if (proxy.Tickets().IsEmpty()) {
    proxy.SetURL(url);
  } else if (reset) {
    proxy = IOB_TImageProxy();
    proxy.SetURL(url);
  } else {
    choice = static_cast<QX_TInt32>(proxy.CurrentIndex());
    fixed = true;
  }
  const bool defaultNames = IOB_TNameSearch::UsesDefaultConfiguration();
  if (useCache && m_cacheStrategy != 0 && imageTypes <= 7 && defaultNames && FTD_CacheRead(url, proxy, imageTypes)) {
    if (proxy.GetCurrentTicket().FillLevel < level) UpdateImageProxy(proxy, level);
    LWQ_Trace(512, 16, "FTD_TCore::FillImageProxy(this=%p) file [%s] with [%d] entries has been read from the cache\n",
              static_cast<void*>(this), Text(url).c_str(), static_cast<int>(proxy.Tickets().GetCount()));
    return proxy.Current();
  }
  std::unique_ptr<IOB_TBuffer> holder;
  std::unique_ptr<FTD_IContextPlugin> context;
  try {
    // The file is opened once; embedded images are read through windows of the same buffer.
    holder = std::make_unique<IOB_TBuffer>(buffer ? buffer->Clone(false) : IOB_OpenURLBuffer(url, 0, 0, 0, 4096));
    buffer = holder.get();
    IOB_TImageTicket work;
    work.ImageTypes = imageTypes;
    work.ExtendedInfoDict = std::make_unique<QX_TDict>();
    work.ExtendedInfoDict->Set("ftd_plugins", QX_TAny(static_cast<const QX_IPackable&>(m_plugins)));
    if (link) work.SetFTDLink(reinterpret_cast<QX_IInterface*>(link));
    work.CreatorId = QX_TString("FTD_TCore");
    work.SetFileInformation(url, info);
    work.FillLevel = IOB_TImageTicket::kFileAssigned;
    const auto notRecognised = [&] {
      IOG_RAISE(
          FTD_EPluginFileNotRecognized(QX_TString("File %s not recognized"), QX_TAny(QX_TString(Text(url).c_str()))));
    };
    if (level < IOB_TImageTicket::kBasicInfo) {
      if (!RunPlugins(work, *buffer, level, 0, context, useCache, imageTypes)) notRecognised();
      if (link) work.RemoveFTDLink();
      Append(proxy, work);
      if (!fixed) choice = static_cast<QX_TInt32>(proxy.Tickets().GetCount()) - 1;
    } else {
      QX_TInt32 position = 0;
      for (; position < kPositionLimit && RunPlugins(work, *buffer, level, position, context, useCache, imageTypes);
           ++position) {
        if (work.FillLevel != IOB_TImageTicket::kEmpty) {
          if (link) work.RemoveFTDLink();
          Append(proxy, work);
          const QX_TInt32 index = static_cast<QX_TInt32>(proxy.Tickets().GetCount()) - 1;
          const bool isImage = work.ImageType == 3;
          if (choice < 0) {
            choice = index;
            fixed = isImage;
          } else if (!fixed && isImage) {
            choice = index;
            fixed = true;
          }
        } else {
          // A skipped image, or one embedded in a region of the file.
          if (!(work.File == url)) ResolveEmbedded(work, proxy, url, level, info, useCache, *holder);
          holder->ResetWindow();
          work.SetFileInformation(url, info);
          work.FillLevel = IOB_TImageTicket::kFileAssigned;
        }
        ClearKeepingQueue(work);
      }
      if (position == 0) notRecognised();
    }
    if (choice >= 0) proxy.SelectTicket(static_cast<QX_TUInt32>(choice));
    if (useCache && imageTypes <= 7 && level >= IOB_TImageTicket::kBasicInfo && defaultNames)
      FTD_CacheWrite(proxy, imageTypes, m_cacheStrategy);
    return proxy.Current();
  } catch (const IOB_EBuffer& e) {
    IOG_RAISE(FTD_EPluginCannotReadFile(QX_TString("FTD_EPluginCannotReadFile"),
                                        QX_TAny(static_cast<const QX_IPackable&>(e))));
  }
}

void FTD_TCore::ResolveEmbedded(IOB_TImageTicket& work, IOB_TImageProxy& proxy, const QX_TURL& url, QX_TInt32 level,
                                const QX_TFileInfo& info, bool& useCache, IOB_TBuffer& buffer) {
  try {
    FTD_TLink link{work.RelatedIndex, &proxy, work.ImageType};
    std::unique_ptr<IOB_TTag> region(IOB_EmbeddedRegionOfURL(work.File));
    QX_TUInt64 base = 0;
    if (url.GetScheme() == "embed") {
      std::unique_ptr<IOB_TTag> outer(IOB_EmbeddedRegionOfURL(url));
      base = outer->Position();
    }
    if (region->Position() < base) IOG_RAISE(FTD_EPluginInternal(QX_TString("Embedded region before its file")));
    buffer.SetWindow(region->Position() - base, region->Length());
    IOB_TImageProxy inner;
    FillImageProxy(true, inner, work.File, level, work.ImageTypes, info, useCache, buffer.WindowBuffer(), &link);
    for (QX_TUInt32 i = 0; i < inner.Tickets().GetCount(); ++i) {
      IOB_TImageTicket* t = inner.GetTicket(i);
      if (!t) continue;
      t->RemoveFTDLink();
      // The embedding file says what the image is to it (a preview of its image 0, say); a
      // plug-in that describes the embedded file as a file of its own leaves that out.
      if (link.parentPosition >= 0) t->RelatedIndex = link.parentPosition;
      if (t->ImageType == 3 && link.parentImageType != 0) t->ImageType = link.parentImageType;
      Append(proxy, *t);
    }
  } catch (const QX_EException& e) {
    useCache = false;
    LWQ_Log(("FTD_CORE: Cannot resolve image " + Text(work.File) + " (" + e.GetClassName() + ": " +
             e.GetMessage().ToUTF8() + ")\n")
                .c_str());
  } catch (...) {
    useCache = false;
    LWQ_Log(("FTD_CORE: Cannot resolve image " + Text(work.File) + " (non-QX exception)\n").c_str());
  }
}

void FTD_TCore::UpdateImageTicket(IOB_TImageTicket& ticket, QX_TInt32 level) {
  LWQ_Trace(512, 4, "FTD_TCore::UpdateImageTicket(%p, level=%d)\n", static_cast<void*>(&ticket), level);
  if (ticket.FillLevel >= level && ticket.IsTicketValid()) return;
  const bool keep = ticket.FillLevel >= IOB_TImageTicket::kBasicInfo;
  const QX_TInt32 related = ticket.RelatedIndex, type = ticket.ImageType;
  if (ticket.FillLevel >= IOB_TImageTicket::kFileType) ClearKeepingQueue(ticket);
  // A producer factory refreshes the copy of a ticket that a proxy handed out at a low fill
  // level: without this, no plug-in would be asked for it.
  EnsurePluginQueue(ticket);
  std::unique_ptr<FTD_IContextPlugin> context;
  try {
    try {
      std::unique_ptr<IOB_IBuffer> buffer(IOB_OpenURLBuffer(ticket.File, 0, 0, 0, 4096));
      const QX_TURL opened = ticket.File;
      bool useCache = true;
      if (!RunPlugins(ticket, *buffer, level, ticket.ImagePosition, context, useCache, 0x7F))
        IOG_RAISE(FTD_EPluginCannotUpdateTicket());
      context.reset();
      buffer.reset();
      if (ticket.FillLevel == IOB_TImageTicket::kEmpty) {
        ticket.FillLevel = IOB_TImageTicket::kFileAssigned;
        if (!(ticket.File == opened)) {
          // The image lives elsewhere (a region of the file): the ticket is filled from there.
          ClearKeepingQueue(ticket);
          ticket.ImagePosition = 0;
          try {
            // Regions naming further regions end after a few steps: a damaged file may name
            // its own regions in a circle.
            static thread_local int depth = 0;
            if (depth >= kEmbedDepthLimit)
              IOG_RAISE(FTD_EPluginInternal(QX_TString("Embedded images nested too deep")));
            struct Nest {
              Nest() { ++depth; }
              ~Nest() { --depth; }
            } nest;
            UpdateImageTicket(ticket, level);
          } catch (const QX_EException& e) {
            LWQ_Log(("FTD_CORE: Cannot resolve image " + Text(ticket.File) + " (" + e.GetClassName() + ": " +
                     e.GetMessage().ToUTF8() + ")\n")
                        .c_str());
          } catch (...) {
            LWQ_Log(("FTD_CORE: Cannot resolve image " + Text(ticket.File) + " (non-QX exception)\n").c_str());
          }
        }
        // A skipped image, or an embedded one that could not be resolved.
        if (ticket.FillLevel <= IOB_TImageTicket::kFileAssigned) IOG_RAISE(FTD_EPluginCannotUpdateTicket());
      }
    } catch (const IOB_EBuffer& e) {
      IOG_RAISE(FTD_EPluginCannotReadFile(QX_TString("FTD_EPluginCannotReadFile"),
                                          QX_TAny(static_cast<const QX_IPackable&>(e))));
    }
  } catch (const QX_EException& e) {
    context.reset();
    LWQ_Trace(512, 4, "FTD_TCore::UpdateImageTicket(%p) failed %s\n", static_cast<void*>(&ticket),
              IOB_ExceptionToText(e, false, 0).ToUTF8());
    throw;
  } catch (...) {
    context.reset();
    LWQ_Trace(512, 4, "FTD_TCore::UpdateImageTicket(%p) failed - unspecified exception\n", static_cast<void*>(&ticket));
    throw;
  }
  if (keep) {
    ticket.RelatedIndex = related;
    ticket.ImageType = type;
  }
}

void FTD_TCore::UpdateImageProxy(IOB_TImageProxy& proxy, QX_TInt32 level) {
  LWQ_Trace(512, 4, "FTD_TCore::UpdateImageProxy(%p, level=%d)\n", static_cast<void*>(&proxy), level);
  if (proxy.Tickets().IsEmpty()) return;
  const QX_TUInt32 current = proxy.CurrentIndex();
  for (QX_TUInt32 i = 0; i < proxy.Tickets().GetCount(); ++i) {
    IOB_TImageTicket* t = proxy.GetTicket(i);
    if (!t) continue;
    FTD_TLink link{t->RelatedIndex, &proxy, t->ImageType};
    const bool linked = t->FillLevel >= IOB_TImageTicket::kBasicInfo;
    if (linked) t->SetFTDLink(reinterpret_cast<QX_IInterface*>(&link));
    try {
      UpdateImageTicket(*t, level);
    } catch (...) {
      if (linked) t->RemoveFTDLink();
      throw;
    }
    if (linked) t->RemoveFTDLink();
  }
  proxy.SelectTicket(current < proxy.Tickets().GetCount() ? current : 0);
}
