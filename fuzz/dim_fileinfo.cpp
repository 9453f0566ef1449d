// Display-image file information read from a packed stream ("DIM_INFO" of a display-image file):
// refused with an exception of the packing stream, or read, printed, packed again and read back
// to an accurately equal record.
#include <dim/dim_fileinfo.h>

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_util.h"

namespace {

std::string Packed(const DIM_TFileInfo& info) {
  QX_TMemoryStream m;
  QX_TDataStream d(&m);
  d.PackObject(info);
  d.Flush();
  return std::string(reinterpret_cast<const char*>(m.GetData()), m.GetSize());
}

void MakeSeeds(const std::string& dir) {
  DIM_TFileInfo icon;
  icon.ImageType = 2;
  icon.File = QX_TURL(QX_TString("file:///jobs/a/photo.tif"));
  icon.SourceImage = icon.File;
  icon.ImagePosition = 1;
  icon.FileTimeStamp = QX_TTime(1700000000u, 250u);
  const std::string a = Packed(icon);
  qxfuzz::WriteFile(dir + "/icon", a.data(), a.size());
  DIM_TFileInfo preview(icon);
  preview.ImageType = 1;
  preview.File = QX_TURL(QX_TString("embed:///jobs/a/doc.pdf?embed.position_low=100l&embed.position_high=0l"));
  preview.SourceImage = QX_TURL(QX_TString("file:///jobs/a/doc_lowres.jpg"));
  const std::string b = Packed(preview);
  qxfuzz::WriteFile(dir + "/preview_embed", b.data(), b.size());
  // A name outside ASCII, and the first and the last second a time stamp holds.
  DIM_TFileInfo named(icon);
  named.File = QX_TURL::FromLocalName(QX_TString("/jobs/\xc3\xa9t\xc3\xa9/\xe5\x86\x99\xe7\x9c\x9f 01.tif"));
  named.SourceImage = named.File;
  named.ImagePosition = 0xFF;
  named.FileTimeStamp = QX_TTime(0u, 0u);
  const std::string c = Packed(named);
  qxfuzz::WriteFile(dir + "/unicode_name", c.data(), c.size());
  named.FileTimeStamp = QX_TTime(0xFFFFFFFFu, 999u);
  const std::string d = Packed(named);
  qxfuzz::WriteFile(dir + "/last_time", d.data(), d.size());
  // A record of an unknown image type without file names, and one cut off in its middle.
  const std::string e = Packed(DIM_TFileInfo());
  qxfuzz::WriteFile(dir + "/empty_record", e.data(), e.size());
  qxfuzz::WriteFile(dir + "/cut_record", a.data(), a.size() / 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qxfuzz::MakeSeedsWhenAsked(&MakeSeeds);
  DIM_TFileInfo info;
  try {
    QX_TMemoryStream m(data, static_cast<QX_TUInt32>(size));
    QX_TDataStream d(&m);
    d.UnpackObject(info);
  } catch (const QX_EException&) {
    return 0;
  }
  std::ostringstream text;
  info.Print(text);
  const std::string again = Packed(info);
  DIM_TFileInfo back;
  QX_TMemoryStream m(again.data(), static_cast<QX_TUInt32>(again.size()));
  QX_TDataStream d(&m);
  d.UnpackObject(back);
  qxfuzz::Check(info.IsEqual(back) == DIM_TFileInfo::EqualAccurate, "a record packs and reads back as it was");
  return 0;
}
