// Side files of the metadata store: the input is the side file of an image; reading it either
// gives usable values or no metadata, never more memory than the file holds or a crash.
#include <cstdint>
#include <memory>
#include <string>

#include <iobase/iob_metadata.h>
#include <iobase/iob_module.h>

#include <QXTypes/qx_tdatablock.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_ttime.h>

#include "fuzz_util.h"

namespace {

// Builds a side file with two layers of packing: the timestamp Dict is packed first, and its bytes
// then go as a data block under TIMESTAMP into the outer Dict, next to the DIM_INFO value it
// refers to.
void MakeSeeds(const std::string& dir) {
  QX_TDict values;
  values.Set("DIM_INFO", QX_TAny(static_cast<const QX_IPackable&>(QX_TDataBlock("abc", 3))));
  QX_TDict stamp;
  stamp.Set("_FILE_", QX_TAny(static_cast<const QX_IPackable&>(QX_TTime(1700000000u, 5u))));
  stamp.Set("DIM_INFO", QX_TAny(true));
  QX_TPackage packedStamp;
  packedStamp.PackObject(stamp);
  values.Set("TIMESTAMP", QX_TAny(static_cast<const QX_IPackable&>(
                              QX_TDataBlock(packedStamp.GetData(), packedStamp.GetSize()))));
  QX_TPackage p;
  p.PackObject(values);
  qxfuzz::WriteFile(dir + "/values", p.GetData(), p.GetSize());
  qxfuzz::WriteFile(dir + "/empty", "", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = __QX_INITIALIZATION_FUNCTION_IOBASE__();
  qxfuzz::MakeSeedsWhenAsked(&MakeSeeds);
  if (!ready) return 0;
  static const std::string image = qxfuzz::ScratchDir() + "/a.tif";
  static const bool made = [] {
    // The image is written once per process, since only its side file changes between inputs.
    qxfuzz::WriteFile(image, "II*", 3);
    qxos::MakeDirectory(qxfuzz::ScratchDir() + "/.metadata");
    return true;
  }();
  (void)made;
  // Must be written before the metadata object below is made for the image, or that object could
  // see the previous input's side file.
  qxfuzz::WriteFile(qxfuzz::ScratchDir() + "/.metadata/.a.tif.info", data, size);
  try {
    IOB_TMetadata metadata(QX_TURL::FromLocalName(QX_TString(image.c_str())));
    const QX_TList keys = metadata.ListKeys();
    for (QX_TUInt32 i = 0; i < keys.GetCount(); ++i) {
      const QX_TString key = *static_cast<const QX_TString*>(keys.GetAt(i).CastToConst("QX_TString"));
      std::unique_ptr<IOB_IBuffer> value(metadata.GetValue(key));
      // The inner try lets a value that does not unpack as an object fail alone, so the remaining
      // keys are still read. An exception from GetValue ends the whole reading.
      try {
        std::unique_ptr<QX_TObject> object(metadata.GetObject(key));
      } catch (const QX_EException&) {
      }
    }
    std::unique_ptr<QX_TDict> stamps(metadata.ListTimestamps());
    metadata.CheckTimestamp(QX_TString("DIM_INFO"));
  } catch (const QX_EException&) {
  }
  return 0;
}
