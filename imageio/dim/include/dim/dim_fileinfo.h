// The identity record of one display image (an icon or preview made for one image of an image
// file): the image's file, that file's modification time when the display image was made, the
// image's position in the file, the kind of display image and the file whose data was read to
// make it. Stored packed in every display-image file (metadata key "DIM_INFO") and compared
// with a fresh record to decide whether a display-image file still belongs to its image.
#pragma once

#include <iobase/iob_image_ticket.h>

#include <QXTypes/qx_ttime.h>
#include <QXTypes/qx_turl.h>

// Trace mask of the display-image manager.
inline constexpr QX_TUInt32 DIM_kTraceMask = 0x20000;

class DIM_TFileInfo : public QX_TObject,
                      public virtual QX_IPackable,
                      public virtual QX_IPrintable,
                      public virtual IOB_IRelocatable {
  QX_DECLARE_CLASS(DIM_TFileInfo)

 public:
  static constexpr QX_TInt32 kVersion = 2;
  // Results of IsEqual.
  enum Equality : QX_TInt32 { EqualNo = 0, EqualNoAccurate = 1, EqualAccurate = 2 };

  DIM_TFileInfo();
  DIM_TFileInfo(const DIM_TFileInfo& other) = default;
  DIM_TFileInfo& operator=(const DIM_TFileInfo& other) = default;
  // Timed by the file of the URL (an "embed" URL by its containing file); QX_ECouldNotGetFileInfo
  // when that file does not exist.
  DIM_TFileInfo(QX_TInt32 imagetype, const QX_TURL& url, QX_TUInt32 position);
  DIM_TFileInfo(QX_TInt32 imagetype, const IOB_TImageTicket& ticket);
  ~DIM_TFileInfo() override = default;

  // EqualAccurate when all six fields agree, EqualNoAccurate when only the source differs,
  // else EqualNo.
  QX_TInt32 IsEqual(const DIM_TFileInfo& other) const;

  // QX_IPackable
  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new DIM_TFileInfo(*this); }
  // True only for another DIM_TFileInfo with all six fields equal.
  bool IsEqual(const QX_IPackable& other) const override;
  bool Equals(const QX_IPackable& other) const { return IsEqual(other); }
  // QX_IPrintable
  std::ostream& Print(std::ostream& out) const override;
  // IOB_IRelocatable: rebases File and SourceImage from one folder onto another (a URL outside
  // `from` stays as it is) and times File again; false when that fails. Never raises.
  bool Relocate(const QX_TURL& from, const QX_TURL& to) override;
  bool CanRelocate() const override { return true; }
  bool IsRelocatable() const { return CanRelocate(); }

  // "Preview", "Icon" or "UnknownImage".
  static const char* ImageTypeName(QX_TInt32 imagetype);
  static QX_TTime ModificationTime(const QX_TURL& url);

  QX_TInt32 Version = kVersion;
  QX_TInt32 ImageType = 0;
  QX_TURL File;
  QX_TTime FileTimeStamp;
  QX_TUInt8 ImagePosition = 0;
  QX_TURL SourceImage;
};
