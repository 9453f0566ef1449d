// The LPCT image-input module: detection of the native raster family (CT "I1", LP "H1", LC "G1",
// SLC "K1" and GRO "F1" files) for file-type detection, image tickets that describe them, and
// the producer factory whose transfers deliver the pixels of CT and LP images (and the pixel
// masks and line-work masks they list) to the acquisition pipe.
//
// Every count and offset read from a file is checked against the file's size before it is used:
// a header or table that points outside the file describes nothing (result 1) rather than
// reading beyond it, and a row record that runs past its data raises LPCT_EAcqCorruptedImageData.
#pragma once

#include <acquire/acq_transfer.h>
#include <ftd/ftd_core.h>
#include <ftd/ftd_magic.h>
#include <ftd/ftd_plugin.h>

#include <cstdint>
#include <string>
#include <vector>

#define LPCT_EXCEPTION_FAMILY(X)                     \
  X(LPCT_EAcq, QX_EException)                        \
  X(LPCT_EAcqInvalidCTFileName, LPCT_EAcq)           \
  X(LPCT_EAcqCannotOpenCTFile, LPCT_EAcq)            \
  X(LPCT_EAcqCannotOpenCTContext, LPCT_EAcq)         \
  X(LPCT_EAcqCannotCloseCTContext, LPCT_EAcq)        \
  X(LPCT_EAcqWrongImageType, LPCT_EAcq)              \
  X(LPCT_EAcqWrongGammaTable, LPCT_EAcq)             \
  X(LPCT_EAcqAlphaNotSupportedInLP, LPCT_EAcq)       \
  X(LPCT_EAcqCannotSetParameters, LPCT_EAcq)         \
  X(LPCT_EAcqCannotSetTransferType, LPCT_EAcq)       \
  X(LPCT_EAcqCannotSetInterleaveType, LPCT_EAcq)     \
  X(LPCT_EAcqCannotSetCompressionType, LPCT_EAcq)    \
  X(LPCT_EAcqCannotSetExtendedParameters, LPCT_EAcq) \
  X(LPCT_EAcqInvalidImageType, LPCT_EAcq)            \
  X(LPCT_EAcqCorruptedImageData, LPCT_EAcq)          \
  X(LPCT_EFTD, FTD_EPlugin)                          \
  X(LPCT_EFTDInternal, LPCT_EFTD)

LPCT_EXCEPTION_FAMILY(QX_DECLARE_EXCEPTION)

// The detector, registered under "LPCT_TFTD" with the magic rules "QX_LPCT".
class LPCT_TContextFTD : public FTD_TPlugin {
  QX_DECLARE_CLASS(LPCT_TContextFTD)

 public:
  explicit LPCT_TContextFTD(const QX_TString& selection = QX_TString());
  ~LPCT_TContextFTD() override;
  FTD_IContextPlugin* CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                          QX_TInt32 imageTypes, const QX_TList& plugins) override;
  static FTD_IPlugin* Creator(const QX_TString& key);
  static FTD_TMagicTable Magic();
  static const char* ExtensionMap();
  static bool InitialiseClass();
  // The detector's colour-management session for the ink names: started on the first ink
  // that needs a look-up (true when it is open), ended by ReleaseCMS, which the destructor and
  // the kernel's exit call.
  bool StartCMS();
  void ReleaseCMS();
  bool CMSStarted() const { return cmsStarted; }

 private:
  bool cmsStarted = false;
};

// The base of the four context plug-ins: the shared frame of filling a ticket.
class LPCT_TContextPlugin : public FTD_TFormatContext {
  QX_DECLARE_CLASS(LPCT_TContextPlugin)

 public:
  LPCT_TContextPlugin();  // raises FTD_EPluginInternal
  LPCT_TContextPlugin(FTD_IPlugin* owner, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level,
                      QX_TInt32 imageTypes, const QX_TList& plugins);
  ~LPCT_TContextPlugin() override;
  // Never meant to run: raises FTD_EPluginInternal.
  QX_TInt32 ImageInfo(IOB_TImageTicket& ticket, QX_TInt32 position) override;
  // Up to the image processor (fill levels 1 to 3) the family reads only the header and writes
  // the format entries, so the detection core may run it beside other readers; deeper filling
  // may start the colour management and runs alone.
  bool IsShareable(QX_TInt32 level) const override { return level >= 1 && level <= 3; }
  // The path of a font file named by a font specification, seen from a folder.
  static std::string FontInfo(const char* spec, const char* folder);
  // Starts the colour management (one use of the process's session); true on success.
  static bool InitCMS();

 protected:
  // `length` bytes of the file at `position`, or null when they are not all inside it.
  const QX_TUInt8* Bytes(QX_TUInt64 position, QX_TUInt64 length);
  // The extended-information target: the ticket's dictionary at fill levels 5 and 6, else a
  // scratch dictionary dropped with the step.
  QX_TDict& Target(IOB_TImageTicket& ticket);
  void Begin(IOB_TImageTicket& ticket);
  void SetGeometry(IOB_TImageTicket& t, QX_TUInt32 flags, QX_TInt32 gupi, QX_TUInt32 cols, QX_TUInt32 rows,
                   QX_TInt32 hsize, QX_TInt32 vsize, QX_TInt32 href, QX_TInt32 vref);
  void SetMasks(IOB_TImageTicket& t, const QX_TUInt8* h);
  // Rotation from the flags word's bits 12 to 14; the alpha kind from bits 9 and 10.
  static void SetRotation(IOB_TImageTicket& t, QX_TUInt32 flags);
  // The detector's link of an image reached through another ticket (null for a file of its
  // own); the related index and image type it gives; the orientation it implies (the parent's
  // rotation, and for an icon with `iconGeometry` the parent's sizes, units and reference).
  static const FTD_TLink* Link(const IOB_TImageTicket& t);
  static void SetRelation(IOB_TImageTicket& t);
  void SetOrientation(IOB_TImageTicket& t, QX_TUInt32 flags, bool iconGeometry);
  static void SetAlpha(IOB_TImageTicket& t, QX_TUInt32 flags);
  void AdminInfo(IOB_TImageTicket& t, QX_TUInt32 position, QX_TUInt32 length);
  void Texts(IOB_TImageTicket& t, const QX_TUInt8* h);
  // The ink table of CT (records of 36 bytes) and LP files (12 or 36 bytes by version).
  void InkInfo(IOB_TImageTicket& t, const QX_TUInt8* h, bool ct);
  // The ink table of a GRO file: its colour tables, or table 2 of a new file's directory; only
  // the used records, colours on the scale of the file's version.
  void GroInkInfo(IOB_TImageTicket& t, const QX_TUInt8* h);
  void InkNameBlock(IOB_TImageTicket& t, const QX_TUInt8* h);
  void InkRecords(IOB_TImageTicket& t, const QX_TUInt8* table, QX_TUInt32 length, QX_TUInt32 size, double scale,
                  bool onlyUsed);
  // The colour management, started on the first ink that needs a look-up (one session while
  // the kernel is open, ended at its exit).
  // Starts the owner detector's session when it has none; a record of 12 bytes (`shortRecord`)
  // goes on to its name when the start raises.
  bool StartCMS(bool shortRecord = false);
  // The colour database's ink of a name: its name, book and display colour.
  static bool LookUpInk(const std::string& name, std::string* ink, std::string* book, double rgb[3]);
  QX_TInt32 DirectoryImageInfo(IOB_TImageTicket& t, const QX_TUInt8* h, QX_TUInt32 n);
  // The same for an entry of a new GRO file's image directory: its code, kind and the region of
  // the file that holds the image.
  QX_TInt32 GroDirectoryImageInfo(IOB_TImageTicket& t, QX_TUInt32 code, QX_TUInt32 kind, QX_TUInt64 position,
                                  QX_TUInt64 length);
  QX_TInt32 EmbeddedRegion(IOB_TImageTicket& t, QX_TUInt64 at, QX_TUInt64 length, QX_TInt32 type);

  QX_TDict scratch;
};

#define LPCT_CONTEXT(C)                                                                                         \
  class C : public LPCT_TContextPlugin {                                                                        \
    QX_DECLARE_CLASS(C)                                                                                         \
   public:                                                                                                      \
    C() = default;                                                                                              \
    C(FTD_IPlugin* owner, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level, QX_TInt32 imageTypes, \
      const QX_TList& plugins);                                                                                 \
    ~C() override;                                                                                              \
    QX_TInt32 ImageInfo(IOB_TImageTicket& ticket, QX_TInt32 position) override;                                 \
  };
LPCT_CONTEXT(CT_TContextPlugin)
LPCT_CONTEXT(LP_TContextPlugin)
LPCT_CONTEXT(LC_TContextPlugin)
// GRO files: the header, inks, pages and, from fill level 5, the fonts of the font table.
class GRO_TContextPlugin : public LPCT_TContextPlugin {
  QX_DECLARE_CLASS(GRO_TContextPlugin)

 public:
  GRO_TContextPlugin() = default;
  GRO_TContextPlugin(FTD_IPlugin* owner, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level,
                     QX_TInt32 imageTypes, const QX_TList& plugins);
  ~GRO_TContextPlugin() override;
  QX_TInt32 ImageInfo(IOB_TImageTicket& ticket, QX_TInt32 position) override;
  void FontInfo(IOB_TImageTicket& ticket, const QX_TUInt8* h);
  // Copies the table directory and, when it has more than 4 tables, the image directory.
  void InitializeTables(QX_TUInt32 position, QX_TUInt32 length);
  // The images the file refers to outside itself, as the ticket's ExternalRefs.
  void ExternalImages(IOB_TImageTicket& ticket, QX_TUInt64 fileLength);
  // The XMP packet of the tag table (tag 122) and the smart identifier (tag 126).
  std::string ReadXmpPacket(QX_TInt32& smartId, bool& hasSmartId);
  // "GRX.Pages": the page numbers of the page table, or 1 to count without one.
  void SetPages(IOB_TImageTicket& ticket, QX_TUInt32 count, QX_TUInt32 position, QX_TUInt32 length);
  // The flavour name by the generator identity and the file name's extension.
  static std::string FlavourName(QX_TUInt32 generator, const QX_TURL& url);

 private:
  bool m_tablesRead = false;
  std::vector<QX_TUInt8> m_tables, m_images;  // copies of the table and image directories
  QX_TUInt32 m_entry = 0, m_counter = 0;      // the last directory position found
};
#undef LPCT_CONTEXT

// The producer factory of CT and LP tickets.
class LPCT_TFactory : public ACQ_TFactory {
  QX_DECLARE_CLASS(LPCT_TFactory)

 public:
  LPCT_TFactory();  // the registry's creator: an empty factory
  explicit LPCT_TFactory(const IOB_TImageTicket& ticket);
  ~LPCT_TFactory() override;
  static ACQ_TFactory* Creator(const IOB_TImageTicket& ticket);
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest& request) override;
  ACQ_TPixelMaskTransfer* PixelMask(const ACQ_ProducerRequest& request) override;
  ACQ_TLWMaskTransfer* LWMask(const ACQ_LWMaskRequest& request) override;
  ACQ_TLWMaskTransfer* ClippingMask(QX_TUInt32 index);
  static bool InitialiseClass();
};

// The image of a transfer, read once: its header, data block and transfer tables (from the
// image's start, its region of the file for an embedded image), checked against the image.
struct LPCT_TImageFile {
  std::string name;
  std::vector<QX_TUInt8> bytes;
  QX_TUInt64 start = 0;  // of the image in `bytes`
  const QX_TUInt8* Header() const { return bytes.data() + start; }
  QX_TUInt64 dataAt = 0, dataEnd = 0;
  void Open(const IOB_TImageTicket& ticket);
};

class LPCT_TPixelDataTransfer_CT : public ACQ_TPixelDataTransfer {
  QX_DECLARE_CLASS(LPCT_TPixelDataTransfer_CT)

 public:
  LPCT_TPixelDataTransfer_CT() = default;
  LPCT_TPixelDataTransfer_CT(ACQ_TFactory* factory, const ACQ_ProducerRequest& request, const IOB_TImageTicket& t,
                             bool mask);
  ~LPCT_TPixelDataTransfer_CT() override;
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override;
  bool Restart() override;
  // Skips rows without handing them over; 0 when the image ends first.
  QX_TInt32 SkipNext(ACQ_TBufferList*& list, QX_TUInt32 nrlines) override;

 private:
  LPCT_TImageFile file;
  QX_TUInt64 at = 0;
  QX_TUInt32 planes = 1;
  bool premultiplied = false;
};

class LPCT_TPixelDataTransfer_LP : public ACQ_TPixelDataTransfer {
  QX_DECLARE_CLASS(LPCT_TPixelDataTransfer_LP)

 public:
  LPCT_TPixelDataTransfer_LP() = default;
  LPCT_TPixelDataTransfer_LP(ACQ_TFactory* factory, const ACQ_ProducerRequest& request, const IOB_TImageTicket& t);
  ~LPCT_TPixelDataTransfer_LP() override;
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override;
  bool Restart() override;
  // Skips rows without handing them over; 0 when the image ends first.
  QX_TInt32 SkipNext(ACQ_TBufferList*& list, QX_TUInt32 nrlines) override;

 private:
  LPCT_TImageFile file;
  QX_TUInt64 at = 0;
  bool colour = false, wide = false;
  // Rows delivered as transitions ([count, t0, t1, ...] or [count, colour, end, ...]) rather
  // than pixels.
  bool compressed = false;
  QX_TInt64 repeat = 0;
  std::vector<QX_TInt32> positions, colours, lastPositions, lastColours;
  QX_TInt32 lastCount = 0;
  void ReadPalette(const IOB_TImageTicket& t);
};

class LPCT_TPixelMaskTransfer : public ACQ_TPixelMaskTransfer {
  QX_DECLARE_CLASS(LPCT_TPixelMaskTransfer)

 public:
  LPCT_TPixelMaskTransfer() = default;
  LPCT_TPixelMaskTransfer(ACQ_TFactory* factory, const ACQ_ProducerRequest& request, const IOB_TImageTicket& mask);
  ~LPCT_TPixelMaskTransfer() override;
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override;
  bool Restart() override;
  // Skips rows without handing them over; 0 when the image ends first.
  QX_TInt32 SkipNext(ACQ_TBufferList*& list, QX_TUInt32 nrlines) override;

 private:
  LPCT_TImageFile file;
  QX_TUInt64 at = 0;
};

// The line-work mask of an LC or SLC image: its GRO contour records as knots, in inches.
class LPCT_TLWMaskTransfer : public ACQ_TLWMaskTransfer {
  QX_DECLARE_CLASS(LPCT_TLWMaskTransfer)

 public:
  LPCT_TLWMaskTransfer() = default;
  LPCT_TLWMaskTransfer(ACQ_TFactory* factory, QX_TUInt32 index, const IOB_TImageTicket& mask);
  ~LPCT_TLWMaskTransfer() override;
  using ACQ_TLWMaskTransfer::GetNext;
  QX_TInt32 GetNext(ACQ_TKnotRecord& knot) override;
  bool Restart() override;

 private:
  bool Number(QX_TInt64& value);
  LPCT_TImageFile file;
  QX_TUInt64 at = 0, end = 0;
  double unit = 1;
  QX_TInt64 left = 0;  // arguments of the current record not yet taken
  int command = 0;
  QX_TInt64 v = 0, h = 0;  // the current point
};

// The registration step of the module start: the descriptors of the image I/O and pipe classes
// the module uses, then those of its own classes, each initialised; false at the first failure.
bool LPCT_RegisterClasses();
extern "C" bool __QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__();
