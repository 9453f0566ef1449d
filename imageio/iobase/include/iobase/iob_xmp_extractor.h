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

  bool HasMetadata() const { return m_metadata != nullptr; }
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
  // The inks of screened output: NrInks and, per ink, "Ink.Names", "Ink.Types", "Ink.Attrs",
  // "Ink.R", "Ink.G", "Ink.B", "Ink.Opacity", "Ink.InkNrsOriginal" (written with empty arrays
  // when the list is empty).
  bool AddGVInkData(IOB_TImageTicket& ticket, QX_TDict& info);
  // The dimensions of screened output; with keep false the ticket's units, real sizes and
  // resolutions as well.
  bool AddGVDimensionData(IOB_TImageTicket& ticket, QX_TDict& info, bool keep);
  // "XMP.GV.Version".
  bool AddGVVersionData(IOB_TImageTicket& ticket, QX_TDict& info);

  // Page size, margins and units into the ticket; "XMP.Dim.HShrink", "XMP.Dim.VShrink",
  // "XMP.Dim.ReaderSpread".
  bool AddDimensionData(IOB_TImageTicket& ticket, QX_TDict& info);
  // NrPages, then "Page.Ranges" and per range "Page.Start", "Page.End", "Page.Inks".
  bool AddPageData(IOB_TImageTicket& ticket, QX_TDict& info);
  // Per layer "XMP.Layer.Name", "XMP.Layer.Locked", "XMP.Layer.Printable".
  bool AddLayersData(IOB_TImageTicket& ticket, QX_TDict& info);
  // "XMP.ColorSpace.Location", "XMP.ColorSpace.Name", "XMP.ColorSpace.Description".
  bool AddColorSpaceData(IOB_TImageTicket& ticket, QX_TDict& info);
  bool AddScreenRegData(IOB_TImageTicket& ticket, QX_TDict& info);  // "XMP.ScreenReg"
  bool AddTrappingData(IOB_TImageTicket& ticket, QX_TDict& info);   // "XMP.IsTrapped"
  // "XMP.CADFiles": the CAD files as external references resolved against 'base'.
  bool AddCADFilesData(IOB_TImageTicket& ticket, QX_TDict& info, const QX_TURL& base);
  // The ticket's ExternalRefs replaced by the packet's external files.
  bool AddExtRefsData(IOB_TImageTicket& ticket, QX_TDict& info, const QX_TURL& base);
  // The file-name callback maps a font file name and the base URL's text to a file text.
  using FontFileResolver = QX_TString (*)(const QX_TString& fontFile, const char* base);
  // Per font "Font.Names", "Font.Types", "Font.Files", "Font.Locations", "Font.Protections".
  bool AddFontData(IOB_TImageTicket& ticket, QX_TDict& info, const QX_TURL& base, FontFileResolver resolver);
  // The document's inks: NrInks and per ink "Ink.Names", "Ink.OriginalNames", "Ink.Types",
  // "Ink.Attrs", "Ink.AnglesD", "Ink.DotShape", "Ink.LineaturesD", "Ink.R", "Ink.G", "Ink.B",
  // "Ink.Cov", "Ink.Cov.mm2", "Ink.Cov.pct", "Ink.PrintingMethods" (written with empty arrays
  // when the list is empty); omask inks are left out when skipOmask is set.
  bool AddInkData(IOB_TImageTicket& ticket, QX_TDict& info, bool skipOmask);
  // Per step-and-repeat layout the "XMP.SAR." keys.
  bool AddSRData(IOB_TImageTicket& ticket, QX_TDict& info, const QX_TURL& base);

 private:
  bool m_owns = false;
  XMPJobMeta* m_metadata = nullptr;
  std::uint64_t m_dotShapeCoding = 0;
};

struct XMPExtRef;
// A reference text as a URL: itself when it parses, a "file:" text relative to the base,
// else the empty URL.
QX_TURL IOB_XMP_ReferenceURL(const QX_TString& text, const QX_TURL& base);
// The external reference of a file record (units Inch, no offsets).
IOB_TReference IOB_XMP_ExternalReference(const XMPExtRef& record, const QX_TURL& base);

// The display name of a book ink (the book's own name form); a library that knows the books
// installs it. Without one the ink's name in its book is its display name.
typedef int (*IOB_BookInkNameFormatter)(const char* book, const char* name, char* out, int size);
void IOB_XMP_SetBookInkNameFormatter(IOB_BookInkNameFormatter formatter);
// An ink attribute as its number: the empty text or "normal" 1, "opaque" 2, "varnish" 3,
// "technical" 4, anything else 0 (as a UInt32).
QX_TAny IOB_XMP_InkAttribute(const QX_TString& attribute);
// Dot-shape codes: a slot of the dot-shape table (0 to 399), 100000000 + n for "HD" n and
// 500000000 + n for "SCR" n (n from 100 to 400000000), 0xFFFFFFFF for a name of none of these.
QX_TUInt32 IOB_DotShapeCode(const char* name);
// The name of a code (at most 12 characters and the zero), empty for a code without one.
void IOB_DotShapeName(QX_TUInt32 code, char* out);

// The ink type of an ink of the job metadata: the book when there is one ("none" gives the
// empty text), else the type ("velmora" in any case gives "wqz1000c").
QX_TString IOB_XMP_InkType(const QX_TString& book, const QX_TString& type);
// An XMP date (YYYY-MM-DDThh:mm:ss.s with "Z" or an offset +hh:mm) as universal time; the
// parts missing stay at the time zero's, years up to 1970 become 1971.
QX_TTime IOB_XMP_ParseDate(const QX_TString& text);
// True when the creator tool names one of the system's producers.
bool IOB_XMP_IsVornProducer(const QX_TString& creatorTool);
