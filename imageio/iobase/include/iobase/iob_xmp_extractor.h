// The XMP extractor: carries the job metadata of a file's XMP packet into its image ticket.
// An image module makes one extractor per packet, calls the Add...Data methods it wants (each
// independent of the others) and destroys it. Each method answers false and writes nothing
// when there is no metadata or its record is missing.
#pragma once

#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tstring.h>
#include <QXTypes/qx_ttime.h>
#include <QXTypes/qx_turl.h>
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_typedefs.h>

#include <cstdint>
#include <memory>

class XMPJobMeta;
struct XMPExtRef;
struct XMPUsedFile;

// Gives the file a font file description names, as text relative to the base URL's text (8-bit),
// into 'out', and answers it.
using IOB_XMPFontFileCallback = QX_TString& (*)(QX_TString& out, const char* fontFile, const char* base);

class IOB_TXMPExtractor {
 public:
  // Parses the packet (8-bit text) into a job-metadata object of its own; a packet that cannot
  // be parsed leaves the extractor without metadata.
  explicit IOB_TXMPExtractor(const QX_TString& packet);
  // Uses the caller's object, which outlives the extractor.
  explicit IOB_TXMPExtractor(XMPJobMeta& metadata);
  ~IOB_TXMPExtractor();
  IOB_TXMPExtractor(const IOB_TXMPExtractor&) = delete;
  IOB_TXMPExtractor& operator=(const IOB_TXMPExtractor&) = delete;

  // Whether the packet was read (an object without metadata, or left empty by a packet the
  // toolkit could not read, has none).
  bool HasMetadata() const;
  // Whether the packet comes from one of the system's own producers (its creator tool).
  bool IsVornXMP();

  // The document's basic properties: "XMP.Doc.BaseURL" (the base of relative references, also
  // returned in 'base'; an empty URL and the image's folder when the packet gives none that
  // parses), "XMP.Doc.Creator", "XMP.Doc.DateCr", "XMP.Doc.DateModi", "XMP.Doc.DateMeta" and
  // "XMP.Doc.Description".
  bool AddDocumentData(IOB_TImageTicket& ticket, QX_TDict& info, QX_TURL& base);
  // The job: "XMP.Job.Name", "XMP.Job.URL" (an empty URL when its text does not parse),
  // "XMP.Job.ID", "XMP.Job.Description", "XMP.Job.OrderID", "XMP.Job.SuborderID".
  bool AddJobData(IOB_TImageTicket& ticket, QX_TDict& info);
  // The page size and margins (ticket fields) with "XMP.Dim.HShrink", "XMP.Dim.VShrink" and
  // "XMP.Dim.ReaderSpread"; every property of the sizes is required.
  bool AddDimensionData(IOB_TImageTicket& ticket, QX_TDict& info);
  // NrPages, then "Page.Ranges", "Page.Start", "Page.End" and "Page.Inks" (an array of ink numbers
  // per range); false with NrPages set when the packet has no page list.
  bool AddPageData(IOB_TImageTicket& ticket, QX_TDict& info);
  // "XMP.Layer.Name", "XMP.Layer.Locked", "XMP.Layer.Printable" per layer.
  bool AddLayersData(IOB_TImageTicket& ticket, QX_TDict& info);
  // "XMP.ColorSpace.Location" ("Untagged" when absent), ".Name", ".Description".
  bool AddColorSpaceData(IOB_TImageTicket& ticket, QX_TDict& info);
  bool AddScreenRegData(IOB_TImageTicket& ticket, QX_TDict& info);                // "XMP.ScreenReg"
  bool AddTrappingData(IOB_TImageTicket& ticket, QX_TDict& info);                 // "XMP.IsTrapped"
  bool AddSmartIDData(IOB_TImageTicket& ticket, QX_TDict& info);                  // "XMP.SmartID"
  bool AddPDFNativeTypeData(IOB_TImageTicket& ticket, QX_TDict& info);            // "XMP.PDF.Type"
  bool AddPDFNativeVersionData(IOB_TImageTicket& ticket, QX_TDict& info);         // "XMP.PDF.Version"
  bool AddPDFNativeDrumvexVersionData(IOB_TImageTicket& ticket, QX_TDict& info);  // "XMP.PDF.DRVXVersion"
  bool AddVDPData(IOB_TImageTicket& ticket, QX_TDict& info);                      // "XMP.VDP.Version"
  // "XMP.BaseDoc": the document this one derives from, as an external reference.
  bool AddBaseDocData(IOB_TImageTicket& ticket, QX_TDict& info, const QX_TURL& base);
  // "XMP.CADFiles": a list of external references.
  bool AddCADFilesData(IOB_TImageTicket& ticket, QX_TDict& info, const QX_TURL& base);
  // Replaces the ticket's ExternalRefs by the packet's external files (kept when it has none).
  bool AddExtRefsData(IOB_TImageTicket& ticket, QX_TDict& info, const QX_TURL& base);
  // "XMP.UsedRefs": a list of used references (the input documents of screened output).
  bool AddUsedRefData(IOB_TImageTicket& ticket, QX_TDict& info, const QX_TURL& base);
  // "Font.Names", "Font.Types", "Font.Files", "Font.Locations", "Font.Protections" per font.
  bool AddFontData(IOB_TImageTicket& ticket, QX_TDict& info, const QX_TURL& base, IOB_XMPFontFileCallback fileName);
  // The step-and-repeat layouts: "XMP.SAR.*" per layout.
  bool AddSRData(IOB_TImageTicket& ticket, QX_TDict& info, const QX_TURL& base);

  // The document's inks: NrInks and, per ink, "Ink.Names", "Ink.OriginalNames", "Ink.Types",
  // "Ink.Attrs", "Ink.AnglesD", "Ink.DotShape", "Ink.LineaturesD", "Ink.R", "Ink.G", "Ink.B",
  // "Ink.Cov", "Ink.Cov.mm2", "Ink.Cov.pct", "Ink.PrintingMethods" (empty arrays without inks);
  // 'skipOmask' leaves out the inks the packet marks as masks.
  bool AddInkData(IOB_TImageTicket& ticket, QX_TDict& info, bool skipOmask);
  // The screens of screened output: "XMP.Screen.*" per screen.
  bool AddScreenData(IOB_TImageTicket& ticket, QX_TDict& info);
  // The barcodes: "XMP.Bar.*" per barcode.
  bool AddBarcodesData(IOB_TImageTicket& ticket, QX_TDict& info);
  bool AddTarnodesData(IOB_TImageTicket& ticket, QX_TDict& info) { return AddBarcodesData(ticket, info); }

  // The inks of screened output: NrInks and, per ink, "Ink.Names", "Ink.Types", "Ink.Attrs",
  // "Ink.R", "Ink.G", "Ink.B", "Ink.Opacity", "Ink.InkNrsOriginal" (written with empty arrays
  // when the list is empty).
  bool AddGVInkData(IOB_TImageTicket& ticket, QX_TDict& info);
  // The dimensions of screened output; with keep false the ticket's units, real sizes and
  // resolutions as well.
  bool AddGVDimensionData(IOB_TImageTicket& ticket, QX_TDict& info, bool keep);
  // "XMP.GV.Version".
  bool AddGVVersionData(IOB_TImageTicket& ticket, QX_TDict& info);

 private:
  bool Start(const char* method) const;  // the trace; false without metadata
  bool m_owns = false;
  XMPJobMeta* m_metadata = nullptr;
  std::uint64_t m_dotShapeCoding = 0;
};

// The ink type of an ink of the job metadata: the book when there is one ("none" gives the
// empty text), else the type ("velmora" in any case gives "wqz1000c").
QX_TString IOB_XMP_InkType(const QX_TString& book, const QX_TString& type);
// An XMP date (YYYY-MM-DDThh:mm:ss.s with "Z" or an offset +hh:mm) as universal time; the
// parts missing stay at the time zero's, years up to 1970 become 1971.
QX_TTime IOB_XMP_ParseDate(const QX_TString& text);
// True when the creator tool names one of the system's producers.
bool IOB_XMP_IsVornProducer(const QX_TString& creatorTool);

// The attribute number of an ink: the empty text and "normal" 1, "opaque" 2, "varnish" 3,
// "technical" 4, anything else 0 (in any case), as a UInt32.
QX_TAny IOB_XMP_InkAttribute(const QX_TString& attribute);
// A reference of the packet as a URL: absolute as written, or "file:" and a path relative to
// the base; an empty URL when it cannot be made.
QX_TURL IOB_XMP_ReferenceURL(const QX_TString& text, const QX_TURL& base);
// An external file of the packet as a reference of the ticket (units inch, no offsets, the
// instance id as original reference, the rendition class as MIME type, type, page and count).
IOB_TReference IOB_XMP_ExternalReference(const XMPExtRef& file, const QX_TURL& base);
// A used file of the packet as a reference (instance id and rendition class).
IOB_TReference IOB_XMP_UsedReference(const XMPUsedFile& file, const QX_TURL& base);

// Dot-shape codes: 0 to 399 a slot of the dot-shape table, 100000100 to 500000000 "HD" and a
// number, 500000100 to 900000000 "SCR" and a number, IOB_kNoDotShape for any other name.
constexpr QX_TUInt32 IOB_kNoDotShape = 0xFFFFFFFFu;
QX_TUInt32 IOB_DotShapeCode(const char* name);
// The same code as the kernel's screens take it: -1 for a name without one (the first argument
// is not used).
inline std::int32_t DOTSHAPE_from_name(int, const char* name) {
  const QX_TUInt32 code = IOB_DotShapeCode(name);
  return code == IOB_kNoDotShape ? -1 : static_cast<std::int32_t>(code);
}
// The name of a code into 'out' (at least IOB_kDotShapeNameSize bytes), the empty text for a
// code without one; answers 'out'.
constexpr std::size_t IOB_kDotShapeNameSize = 13;
const char* IOB_DotShapeName(QX_TUInt32 code, char* out);
// The same name under the kernel's name; the dot-shape kind does not change it.
inline const char* DOTSHAPE_name(int, QX_TUInt32 code, char* out) { return IOB_DotShapeName(code, out); }
