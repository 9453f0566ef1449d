// The display-image file information: packing, printing, comparison and relocation.
#include <dim/dim_fileinfo.h>

#include <iobase/iob_utils.h>

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tfileinfo.h>

#include <reuse/lwq_messages.h>

#include <iostream>
#include <string>

QX_IMPLEMENT_CLASS(DIM_TFileInfo, QX_TObject, nullptr, QX_IPackable, QX_IPrintable, IOB_IRelocatable)

namespace {

std::string Text(const QX_TURL& url) { return url.GetText().ToUTF8(); }

const char* EqualityName(QX_TInt32 result) {
  switch (result) {
    case DIM_TFileInfo::EqualAccurate:
      return "EqualAccurate";
    case DIM_TFileInfo::EqualNoAccurate:
      return "EqualNoAccurate";
    default:
      return "EqualNo";
  }
}

// The URL rebased from `from` onto `to`, keeping the protocol and query of an "embed" URL;
// QX_EURLIsNoRelative when it does not lie below `from`.
QX_TURL Rebase(const QX_TURL& url, const QX_TURL& from, const QX_TURL& to) {
  // Saved up front because `moved` starts as a copy of `to`, which would drop the protocol and
  // query of an embedded image.
  const QX_TString protocol = url.GetScheme();
  const QX_TString query = url.GetParameters();
  const std::string relative = from.MakeRelative(IOB_MakeFileURL(url)).ToUTF8();
  QX_TURL moved(to);
  // Trailing slashes go before the join: `to` = /new/ with relative = a/b.tif gives /new/a/b.tif,
  // not /new//a/b.tif.
  std::string path = to.GetPath().ToUTF8();
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (relative != ".") path += "/" + relative;
  moved.SetPath(QX_TString(path.c_str()));
  if (std::string(protocol.ToUTF8()) == "embed") {
    moved.SetScheme(protocol);
    moved.SetParameters(query);
  }
  return moved;
}

}  // namespace

DIM_TFileInfo::DIM_TFileInfo() = default;

// Goes through IOB_MakeFileURL so that an "embed" URL yields the time of the file holding the
// image.
QX_TTime DIM_TFileInfo::ModificationTime(const QX_TURL& url) {
  return QX_TFileInfo(IOB_MakeFileURL(url), 0).GetModificationTime();
}

// File and SourceImage start out as the same URL, and the time stamp is read from disk at this
// moment. The record holds the position in one byte, so only the low 8 bits are kept: 300 (0x12C)
// becomes 44 (0x2C).
DIM_TFileInfo::DIM_TFileInfo(QX_TInt32 imagetype, const QX_TURL& url, QX_TUInt32 position)
    : ImageType(imagetype),
      File(url),
      FileTimeStamp(ModificationTime(url)),
      ImagePosition(static_cast<QX_TUInt8>(position & 0xFF)),
      SourceImage(url) {}

DIM_TFileInfo::DIM_TFileInfo(QX_TInt32 imagetype, const IOB_TImageTicket& ticket)
    : DIM_TFileInfo(imagetype, ticket.File, ticket.ImagePosition) {}

const char* DIM_TFileInfo::ImageTypeName(QX_TInt32 imagetype) {
  return imagetype == 1 ? "Preview" : imagetype == 2 ? "Icon" : "UnknownImage";
}

// Version, type, file, time stamp and position must all agree, otherwise the result is EqualNo.
// SourceImage then only decides between the other two grades: records that differ in nothing else
// give EqualNoAccurate.
QX_TInt32 DIM_TFileInfo::IsEqual(const DIM_TFileInfo& other) const {
  QX_TInt32 result = EqualNo;
  if (Version == other.Version && ImageType == other.ImageType && File.IsEqual(other.File) &&
      FileTimeStamp == other.FileTimeStamp && ImagePosition == other.ImagePosition)
    result = SourceImage.IsEqual(other.SourceImage) ? EqualAccurate : EqualNoAccurate;
  if (LWQ_TraceEnabled(DIM_kTraceMask, 64)) {
    Print(std::cerr) << "\n";
    other.Print(std::cerr) << "\n";
    LWQ_Trace(DIM_kTraceMask, 64, "DIM_TFileInfo::IsEqual - result=%s\n", EqualityName(result));
  }
  return result;
}

// The generic comparison is the strict one: EqualNoAccurate counts as unequal. The cast result is
// tested as well, so a matching class name without the matching C++ type gives false.
bool DIM_TFileInfo::IsEqual(const QX_IPackable& other) const {
  if (!other.IsA("DIM_TFileInfo")) return false;
  const auto* o = dynamic_cast<const DIM_TFileInfo*>(&other);
  return o && IsEqual(*o) == EqualAccurate;
}

// Order and widths form the stored format, which Unpack reads back item by item, so both must
// change together. ImageType travels as a QX_TAny object, not as a raw integer.
QX_IPacking& DIM_TFileInfo::Pack(QX_IPacking& s) const {
  s.PackUInt32(static_cast<QX_TUInt32>(Version));
  s.PackObject(QX_TAny(ImageType));
  s.PackObject(File);
  s.PackObject(FileTimeStamp);
  s.PackUInt8(ImagePosition);
  s.PackObject(SourceImage);
  return s;
}

QX_IUnpacking& DIM_TFileInfo::Unpack(QX_IUnpacking& s) {
  QX_TUInt32 version = 0;
  s.UnpackUInt32(version);
  QX_TAny type;
  s.UnpackObject(type);
  QX_TURL file;
  s.UnpackObject(file);
  QX_TTime stamp;
  s.UnpackObject(stamp);
  QX_TUInt8 position = 0;
  s.UnpackUInt8(position);
  QX_TURL source;
  s.UnpackObject(source);
  // Stored only once every item was read: a short stream leaves the record as it was.
  Version = static_cast<QX_TInt32>(version);
  ImageType = type.GetInt32();
  File = file;
  FileTimeStamp = stamp;
  ImagePosition = position;
  SourceImage = source;
  return s;
}

// The indentation level is shared with other printers, so the increase and decrease must stay
// paired. No newline follows the closing brace; callers such as IsEqual add it.
std::ostream& DIM_TFileInfo::Print(std::ostream& out) const {
  out << QX_IPrintable::GetIndentationString() << "DIM_TFileInfo {\n";
  QX_IPrintable::IncreaseIndentation();
  const std::string in = QX_IPrintable::GetIndentationString();
  out << in << "Version: " << static_cast<QX_TUInt32>(Version) << "\n";
  out << in << "ImageType: " << ImageTypeName(ImageType) << "\n";
  out << in << "File: ";
  File.Print(out) << "\n";
  out << in << "FileTimeStamp: ";
  FileTimeStamp.Print(out) << "\n";
  // Widened because a one-byte integer would be streamed as a character: 65 would print as A.
  out << in << "ImagePosition: " << static_cast<unsigned>(ImagePosition) << "\n";
  out << in << "SourceImage: ";
  SourceImage.Print(out) << "\n";
  QX_IPrintable::DecreaseIndentation();
  return out << QX_IPrintable::GetIndentationString() << " }";
}

// Each URL is rebased on its own, so one may move while the other stays. Equal folders skip the
// rebase but still refresh the time stamp. Failures come back as false, and a URL already rebased
// by then keeps its new value.
bool DIM_TFileInfo::Relocate(const QX_TURL& from, const QX_TURL& to) {
  try {
    if (!from.IsEqual(to)) {
      LWQ_Trace(DIM_kTraceMask, 64, "DIM_TFileInfo::Relocate - iRelFile=%s, iSrcImage=%s\n", Text(File).c_str(),
                Text(SourceImage).c_str());
      for (QX_TURL* url : {&File, &SourceImage}) {
        try {
          *url = Rebase(*url, from, to);
        } catch (const QX_EURLIsNoRelative&) {
          // Outside the moved folder: stays where it is.
        }
      }
      LWQ_Trace(DIM_kTraceMask, 64, "DIM_TFileInfo::Relocate - iRelFile=%s, iSrcImage=%s\n", Text(File).c_str(),
                Text(SourceImage).c_str());
    }
    // Read after the loop so that the stamp belongs to File at its new place. IsEqual compares
    // stamps, so an outdated one would make this record differ from one built there.
    FileTimeStamp = ModificationTime(File);
    return true;
  } catch (...) {
    return false;
  }
}
