// The detection result cache in the metadata of image files.
#include <ftd/ftd_cache.h>

#include <iobase/iob_cfswrap.h>

#include <iobase/iob_metadata.h>
#include <iobase/iob_utils.h>
#include <reuse/lwq_messages.h>

#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_trwlock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr QX_TUInt32 kVersionMark = 1024;
constexpr QX_TInt32 kImage = 3;

// The cache lock, taken as the writer around the first reading of the strategy.
QX_TRWLock& CacheLock() {
  static QX_TRWLock* lock = new QX_TRWLock;
  return *lock;
}
bool g_strategyRead = false;
QX_TInt32 g_strategy = 3;

bool InList(const std::string& format, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (format == n) return true;
  return false;
}

bool PermitsWrite(const std::string& path) { return IOB_PermitsWrite(path); }

bool StoreWritable(const QX_TURL& url) {
  const std::string file = url.GetLocalName().ToUTF8();
  if (!IOB_UseMetadataEmulation()) return PermitsWrite(file);
  const std::size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  // The side files live in ".metadata" of the folder: the folder itself, or that one when it
  // exists already, must be writable. Something else in its place (a file) cannot hold them:
  // the record is not written, as for a read-only folder.
  const std::string side = folder + "/.metadata";
  struct stat st;
  if (::stat(side.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && PermitsWrite(folder) && PermitsWrite(side);
  return PermitsWrite(folder);
}

template <class T>
T* As(QX_TObject* object) {
  return object ? static_cast<T*>(object->CastByName(T::StaticClassName())) : nullptr;
}

void RemoveRecord(IOB_TMetadata& metadata, bool withPlainKey) {
  if (withPlainKey) metadata.RemoveKey(QX_TString("FTD_CACHE"));
  for (const char* key : {"FTD_CACHE_IT", "FTD_CACHE_PRI", "FTD_CACHE_SEC"}) metadata.RemoveKey(QX_TString(key));
}

// A URL's text for the log, with the value of a "password" parameter replaced.
std::string UrlText(const QX_TURL& url) {
  QX_TURL copy(url);
  QX_TString password;
  if (IOB_GetURLPassword(copy, password)) copy.SetParameter(QX_TString("password"), QX_TString("*"));
  return copy.GetText().ToUTF8();
}

}  // namespace

void FTD_ResetCacheStrategyForTesting() {
  QX_TWriteLock guard(CacheLock());
  g_strategyRead = false;
  g_strategy = 3;
}

QX_TInt32 FTD_CacheStrategy() {
  QX_TWriteLock guard(CacheLock());
  if (!g_strategyRead) {
    g_strategyRead = true;
    if (const char* v = std::getenv("FTD_CACHE_STRATEGY")) {
      LWQ_Trace(256, 16, "FTD_CACHE_STRATEGY: %s\n", v);
      g_strategy = static_cast<QX_TInt32>(std::strtol(v, nullptr, 10));
    } else {
      // The configuration store's value; anything but an unsigned 32-bit number keeps 3.
      try {
        const QX_TAny stored = IOB_CfsWrap()->Get(QX_TString("/Resources/Modules/FTD/Strategy"));
        if (stored.GetKind() == QX_TAny::kUInt32) g_strategy = static_cast<QX_TInt32>(stored.GetUInt32());
      } catch (...) {
      }
    }
  }
  return g_strategy;
}

bool FTD_CacheIsCacheable(const IOB_TImageProxy& proxy, QX_TInt32 strategy) {
  std::string format;
  try {
    format = proxy.GetCurrentTicket().FileFormat.ToUTF8();
  } catch (...) {
    return true;
  }
  static const std::initializer_list<const char*> pages = {"GRS", "GRO", "GRZ", "PDF", "PDFSC", "PDFPLA", "PDSTA"};
  static const std::initializer_list<const char*> images = {"EPS", "DCS",  "PSD",  "JPEG",   "JFIF",
                                                            "LEN", "PICT", "TIFF", "TIFF_IT"};
  switch (strategy) {
    case 1:
      return InList(format, pages);
    case 2:
      return InList(format, pages) || InList(format, images);
    case 3:
      return true;
    default:
      return false;
  }
}

bool FTD_CacheRead(const QX_TURL& url, IOB_TImageProxy& proxy, QX_TInt32 imageTypes) {
  if (!(url.GetScheme() == "file")) return false;
  std::unique_ptr<IOB_TMetadata> metadata;
  const IOB_TImageProxy before(proxy);
  try {
    metadata = std::make_unique<IOB_TMetadata>(url);
    std::unique_ptr<QX_TObject> it(metadata->GetObject(QX_TString("FTD_CACHE_IT")));
    QX_TArray* record = As<QX_TArray>(it.get());
    bool usable = record && record->GetCount() == 5;
    const QX_TList* flags = nullptr;
    QX_TUInt32 current = 0;
    QX_TURL recorded;
    if (usable) {
      const QX_TUInt32 types = (*record)[0].GetUInt32();
      const auto* recordedUrl = static_cast<const QX_TURL*>((*record)[1].CastToConst("QX_TURL"));
      flags = static_cast<const QX_TList*>((*record)[3].CastToConst("QX_TList"));
      current = (*record)[2].GetUInt32();
      usable = (*record)[4].GetUInt32() == kVersionMark && recordedUrl && *recordedUrl == url && flags &&
               (types & static_cast<QX_TUInt32>(imageTypes)) == static_cast<QX_TUInt32>(imageTypes);
      if (usable) recorded = *recordedUrl;
    }
    if (usable) {
      proxy = IOB_TImageProxy();
      std::unique_ptr<QX_TObject> pri(metadata->GetObject(QX_TString("FTD_CACHE_PRI")));
      std::unique_ptr<QX_TObject> sec;
      if (imageTypes != 1) sec.reset(metadata->GetObject(QX_TString("FTD_CACHE_SEC")));
      QX_TList* primary = As<QX_TList>(pri.get());
      QX_TList* secondary = As<QX_TList>(sec.get());
      if (primary && secondary) {
        QX_TUInt32 p = 0, s = 0;
        for (QX_TUInt32 i = 0; i < flags->GetCount(); ++i) {
          const bool other = flags->GetAt(i).GetBool();
          QX_TList& from = other ? *secondary : *primary;
          QX_TUInt32& at = other ? s : p;
          if (at >= from.GetCount()) {
            usable = false;
            break;
          }
          proxy.Tickets().Append(from.GetAt(at++));
        }
      } else if (primary) {
        for (QX_TUInt32 i = 0; i < primary->GetCount(); ++i) proxy.Tickets().Append(primary->GetAt(i));
      }
      // Only tickets may come back.
      for (QX_TUInt32 i = 0; usable && i < proxy.Tickets().GetCount(); ++i) usable = proxy.GetTicket(i) != nullptr;
      if (usable) {
        proxy.SetURL(recorded);
        if (!proxy.Tickets().IsEmpty()) proxy.SelectTicket(current < proxy.Tickets().GetCount() ? current : 0);
        usable = !proxy.Tickets().IsEmpty() && proxy.GetCurrentTicket().IsTicketValid();
      }
    }
    if (usable) return true;
    proxy = before;
    RemoveRecord(*metadata, true);
    return false;
  } catch (const IOB_EMetadataFileDoesNotExist&) {
  } catch (const IOB_EMetadataKeyDoesNotExist&) {
  } catch (const QX_EException& e) {
    proxy = before;
    if (metadata) RemoveRecord(*metadata, false);
    LWQ_Log(("FTD_CACHE: Cannot read image metadata " + UrlText(url) + " (" + e.GetClassName() + ": " +
             e.GetMessage().ToUTF8() + ")\n")
                .c_str());
  } catch (...) {
    proxy = before;
    if (metadata) RemoveRecord(*metadata, false);
    LWQ_Log(("FTD_CACHE: Cannot read image metadata " + UrlText(url) + " (non-QX exception)\n").c_str());
  }
  proxy = before;
  return false;
}

void FTD_CacheWrite(const IOB_TImageProxy& proxy, QX_TInt32 imageTypes, QX_TInt32 strategy) {
  const QX_TURL& url = proxy.URL();
  if (!(url.GetScheme() == "file") || !FTD_CacheIsCacheable(proxy, strategy)) return;
  // The record keeps the URL: one that carries a password is not stored.
  QX_TString password;
  if (IOB_GetURLPassword(url, password)) return;
  try {
    if (!StoreWritable(url)) return;
    IOB_TMetadata metadata(url);
    QX_TList flags, primary, secondary;
    IOB_TImageProxy& p = const_cast<IOB_TImageProxy&>(proxy);
    for (QX_TUInt32 i = 0; i < p.Tickets().GetCount(); ++i) {
      const IOB_TImageTicket* t = p.GetTicket(i);
      if (!t) continue;
      const bool other = t->ImageType != kImage;
      flags.Append(QX_TAny(QX_TBool(other)));
      (other ? secondary : primary).Append(QX_TAny(static_cast<const QX_IPackable&>(*t)));
    }
    QX_TArray record;
    record.Append(QX_TAny(static_cast<QX_TUInt32>(imageTypes)));
    record.Append(QX_TAny(static_cast<const QX_IPackable&>(url)));
    record.Append(QX_TAny(static_cast<QX_TUInt32>(proxy.CurrentIndex())));
    record.Append(QX_TAny(static_cast<const QX_IPackable&>(flags)));
    record.Append(QX_TAny(kVersionMark));
    metadata.SetObject(QX_TString("FTD_CACHE_IT"), record);
    metadata.SetObject(QX_TString("FTD_CACHE_PRI"), primary);
    metadata.SetObject(QX_TString("FTD_CACHE_SEC"), secondary);
  } catch (const IOB_EMetadataKeyDoesNotExist&) {
  } catch (const QX_EException& e) {
    LWQ_Log(("FTD_CACHE: Cannot write image metadata " + UrlText(url) + " (" + e.GetClassName() + ": " +
             e.GetMessage().ToUTF8() + ")\n")
                .c_str());
  } catch (...) {
    LWQ_Log(("FTD_CACHE: Cannot write image metadata " + UrlText(url) + " (non-QX exception)\n").c_str());
  }
}
