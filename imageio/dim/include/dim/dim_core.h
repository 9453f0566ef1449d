// The in-process display-image manager: finds the display images (icons and previews) already
// made for an image in its search path, makes missing ones through the generator, gives them
// unique names in the display-image folder (the DIP) and stores in each the record of the
// image it belongs to (metadata "DIM_INFO").
//
// Names are "<stem>_di_p_NNN" (previews) and "<stem>_di_i_NNN" (icons), NNN from 000 to 998. A
// name handed out is reserved in the process and, so that two processes never pick one name,
// by a placeholder file created exclusively that names the reserving process; releasing the
// name removes the placeholder while nothing else was written there, and a placeholder whose
// process has ended no longer holds its name.
#pragma once

#include <dim/dim_fileinfo.h>
#include <dim/dim_wrap.h>

#include <iobase/iob_exceptions.h>

#define DIM_CORE_EXCEPTION_FAMILY(X)      \
  X(DIM_ECore, QX_EException)             \
  X(DIM_EInvalidConfiguration, DIM_ECore) \
  X(DIM_EEmptyCFGEntry, DIM_ECore)        \
  X(DIM_EDIPNotDefined, DIM_ECore)        \
  X(DIM_EJOBNotDefined, DIM_ECore)        \
  X(DIM_EInvalidJOBPath, DIM_ECore)       \
  X(DIM_ECanNotCreateDIP, DIM_ECore)      \
  X(DIM_ETooManyImages, DIM_ECore)        \
  X(DIM_EFileExists, DIM_ECore)           \
  X(DIM_EImageNotFound, DIM_ECore)        \
  X(DIM_EUnknownInputFormat, DIM_ECore)   \
  X(DIM_EUnknownDIFormat, DIM_ECore)      \
  X(DIM_ECanNotWriteMetadata, DIM_ECore)

DIM_CORE_EXCEPTION_FAMILY(QX_DECLARE_EXCEPTION)

class DIM_TCore : public QX_TObject, public virtual DIM_IWrap {
  QX_DECLARE_CLASS(DIM_TCore)

 public:
  DIM_TCore() = default;

  bool AddDisplayImagesP(const QX_TDict& configuration, QX_TList& result, const QX_TURL& file, QX_TUInt32 position,
                         bool accurate, QX_TInt32 type, const QX_TURL& job) override;
  bool AddDisplayImagesP(const QX_TDict& configuration, IOB_TImageProxy& proxy, bool accurate, QX_TInt32 type,
                         const QX_TURL& job) override;
  bool CreateDisplayImageP(const QX_TDict& configuration, QX_TURL& out, const QX_TURL& file, QX_TUInt32 position,
                           const QX_TDict& options, bool accurate, bool skipin, QX_TInt32 type,
                           const QX_TURL& requested, const QX_TString& text, const QX_TURL& job) override;
  bool CreateDisplayImageP(const QX_TDict& configuration, IOB_TImageProxy& proxy, const QX_TDict& options,
                           bool accurate, bool skipin, QX_TInt32 type, const QX_TURL& requested, const QX_TString& text,
                           const QX_TURL& job) override;
  bool GetUniqueFileNameP(const QX_TDict& configuration, QX_TURL& out, const QX_TURL& file, QX_TUInt32 position,
                          QX_TInt32 type, const QX_TURL& job) override;
  bool ReleaseUniqueFileNameP(const QX_TURL& displayimage) override;

  static QX_TString ResolvePath(const QX_TString& path, const QX_TString& base, const QX_TURL& job,
                                const QX_TString& dip);
  static QX_TString DIBaseFileName(const DIM_TFileInfo& record);
  static QX_TURL GetUniqueFileName(const QX_TString& dip, const DIM_TFileInfo& record);
  static void ReleaseUniqueFileName(const QX_TURL& url);
  static bool CreateDir(const QX_TURL& folder);
  static void EnumerateDI(const QX_TDict& configuration, QX_TList& accurate, QX_TList& other,
                          const DIM_TFileInfo& record, const QX_TURL& job);
  static QX_TInt32 ValidateMetadataInfo(const QX_TURL& candidate, const DIM_TFileInfo& record);
  static bool AddMetadataInfo(const QX_TURL& displayimage, const DIM_TFileInfo& record);
  static bool CreateDisplayImage(const QX_TDict& configuration, QX_TURL& displayimage, IOB_TImageProxy& proxy,
                                 const QX_TDict& options, QX_TInt32 type, bool accurate, bool skipin,
                                 const QX_TURL& requested, const QX_TURL& job);
  // The local folder of the record's file and its DIP.
  static QX_TString BaseFolder(const QX_TURL& file);
  static QX_TString DIPOf(const QX_TDict& configuration, const QX_TURL& file, const QX_TURL& job);
  // Whether the name is reserved in this process.
  static bool IsReserved(const QX_TURL& url);

  static bool InitialiseClass();
};

// Registers the classes of the display-image manager core.
bool DIM_RegisterCoreClasses();
