// Detection cache records as found beside an image file: the input holds the three values
// ("FTD_CACHE_IT", "FTD_CACHE_PRI", "FTD_CACHE_SEC"), each a 32-bit little-endian length and its
// bytes. Reading either gives tickets or nothing, and never fails the caller.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <ftd/ftd_cache.h>

#include <iobase/iob_metadata.h>
#include <iobase/iob_module.h>

#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tlist.h>

#include "fuzz_util.h"

namespace {

// A fixed name, so that a record's recorded URL can match the file it lies beside.
const char* const kImage = "/tmp/qxfuzz_ftd_cache_record/a.tif";

void Put(std::string& out, const QX_IPackable& object) {
  QX_TPackage p;
  p.PackObject(object);
  p.Flush();
  const std::uint32_t n = p.GetSize();
  out.append(reinterpret_cast<const char*>(&n), 4);
  out.append(reinterpret_cast<const char*>(p.GetData()), n);
}

void MakeSeeds(const std::string& dir) {
  QX_TURL url = QX_TURL::FromLocalName(QX_TString(kImage));
  IOB_TImageTicket ticket;
  ticket.FillLevel = 4;
  ticket.ImageType = 3;
  ticket.FileFormat = QX_TString("TIFF");
  QX_TList flags, primary, secondary;
  flags.Append(QX_TAny(QX_TBool(false)));
  primary.Append(QX_TAny(static_cast<const QX_IPackable&>(ticket)));
  QX_TArray record;
  record.Append(QX_TAny(QX_TUInt32(7)));
  record.Append(QX_TAny(static_cast<const QX_IPackable&>(url)));
  record.Append(QX_TAny(QX_TUInt32(0)));
  record.Append(QX_TAny(static_cast<const QX_IPackable&>(flags)));
  record.Append(QX_TAny(QX_TUInt32(1024)));
  std::string out;
  Put(out, record);
  Put(out, primary);
  Put(out, secondary);
  qxfuzz::WriteFile(dir + "/record", out.data(), out.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = __QX_INITIALIZATION_FUNCTION_IOBASE__();
  qxfuzz::MakeSeedsWhenAsked(&MakeSeeds);
  if (!ready) return 0;
  static const std::string image = kImage;
  static const bool made = [] {
    qxos::MakeDirectory("/tmp/qxfuzz_ftd_cache_record");
    // The folder (the image and the cache's records beside it) goes at exit.
    std::atexit([] { qxos::RemoveTree("/tmp/qxfuzz_ftd_cache_record"); });
    qxfuzz::WriteFile(image, "II*", 3);
    return true;
  }();
  (void)made;
  const QX_TURL url = QX_TURL::FromLocalName(QX_TString(image.c_str()));
  try {
    IOB_TMetadata metadata(url);
    metadata.RemoveAll();
    std::size_t at = 0;
    for (const char* key : {"FTD_CACHE_IT", "FTD_CACHE_PRI", "FTD_CACHE_SEC"}) {
      if (at + 4 > size) break;
      std::uint32_t n = 0;
      std::memcpy(&n, data + at, 4);
      at += 4;
      if (n > size - at) n = static_cast<std::uint32_t>(size - at);
      metadata.SetValue(QX_TString(key), n, data + at);
      at += n;
    }
  } catch (const QX_EException&) {
    return 0;
  }
  IOB_TImageProxy proxy;
  for (QX_TInt32 types : {1, 7}) {
    const bool read = FTD_CacheRead(url, proxy, types);
    qxfuzz::Check(!read || !proxy.Tickets().IsEmpty(), "a record read back gives tickets");
  }
  return 0;
}
