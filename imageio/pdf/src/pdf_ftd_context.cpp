// The PDF module's file-type plug-in and its per-file context: the magic table and extension
// map, and the tickets of the document, its thumbnails and its preview streams.
#include <pdf/pdf_ftd_context.h>

#include <ftd/ftd_magic.h>
#include <ioglue/iog_classes.h>
#include <iobase/iob_utils.h>
#include <iobase/iob_xmp_extractor.h>
#include <jobmeta/xmp_jobmeta.h>

#include <reuse/lwq_messages.h>
#include <reuse/reuse_env.h>

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdict.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

PDF_EXCEPTION_FAMILY(IOB_IMPLEMENT_EXCEPTION)

QX_IMPLEMENT_CLASS(PDF_TContextFTD, FTD_TPlugin, &PDF_TContextFTD::InitialiseClass, FTD_IPlugin)
QX_IMPLEMENT_CLASS(PDF_TContextPlugin, FTD_TFormatContext, nullptr)

namespace {

constexpr QX_TUInt32 kMask = 1024;

// The magic rows: "%PDF-1.x" by version, the variants of 1.4 to 1.7 in their order, and any
// "%PDF" last.
#define PDF_HEAD(last) "[0]=37", "[1]=80", "[2]=68", "[3]=70", "[5]=49", "[6]=46", "[7]=" last, "ftd_plugin=PDF_TFTD"
const char* const kRow1[] = {PDF_HEAD("48"), "FileFormat=PDF", "FileFormatVersion=1.0", "FillLevel=FileType", nullptr};
const char* const kRow2[] = {PDF_HEAD("49"), "FileFormat=PDF", "FileFormatVersion=1.1", "FillLevel=FileType", nullptr};
const char* const kRow3[] = {PDF_HEAD("50"), "FileFormat=PDF", "FileFormatVersion=1.2", nullptr};
const char* const kRow4[] = {PDF_HEAD("51"), "FileFormat=PDF", "FileFormatVersion=1.3", nullptr};
const char* const kRow5[] = {PDF_HEAD("52"), "FileFormat=PDFSC", "FileFormatVersion=1.4", nullptr};
const char* const kRow6[] = {PDF_HEAD("52"), "FileFormat=PDFSTA", "FileFormatVersion=1.4", nullptr};
const char* const kRow7[] = {PDF_HEAD("52"), "FileFormat=PDFPLA", "FileFormatVersion=1.4", nullptr};
const char* const kRow8[] = {PDF_HEAD("52"), "FileFormat=PDF", "FileFormatVersion=1.4", nullptr};
const char* const kRow9[] = {PDF_HEAD("53"), "FileFormat=PDFSC", "FileFormatVersion=1.5", nullptr};
const char* const kRow10[] = {PDF_HEAD("53"), "FileFormat=PDFSTA", "FileFormatVersion=1.5", nullptr};
const char* const kRow11[] = {PDF_HEAD("53"), "FileFormat=PDFPLA", "FileFormatVersion=1.5", nullptr};
const char* const kRow12[] = {PDF_HEAD("53"), "FileFormat=PDF", "FileFormatVersion=1.5", nullptr};
const char* const kRow13[] = {PDF_HEAD("54"), "FileFormat=PDFSC", "FileFormatVersion=1.6", nullptr};
const char* const kRow14[] = {PDF_HEAD("54"), "FileFormat=PDFSTA", "FileFormatVersion=1.6", nullptr};
const char* const kRow15[] = {PDF_HEAD("54"), "FileFormat=PDFPLA", "FileFormatVersion=1.6", nullptr};
const char* const kRow16[] = {PDF_HEAD("54"), "FileFormat=PDF", "FileFormatVersion=1.6", nullptr};
const char* const kRow17[] = {PDF_HEAD("55"), "FileFormat=PDFSC", "FileFormatVersion=1.7", nullptr};
const char* const kRow18[] = {PDF_HEAD("55"), "FileFormat=PDFSTA", "FileFormatVersion=1.7", nullptr};
const char* const kRow19[] = {PDF_HEAD("55"), "FileFormat=PDFPLA", "FileFormatVersion=1.7", nullptr};
const char* const kRow20[] = {PDF_HEAD("55"), "FileFormat=PDF", "FileFormatVersion=1.7", nullptr};
#undef PDF_HEAD
const char* const kRow21[] = {
    "[0]=37", "[1]=80", "[2]=68", "[3]=70", "ftd_plugin=PDF_TFTD", "FileFormat=PDF", "FillLevel=FileType", nullptr};
const char* const* const kTable[] = {kRow1,  kRow2,  kRow3,  kRow4,  kRow5,  kRow6,  kRow7,  kRow8,
                                     kRow9,  kRow10, kRow11, kRow12, kRow13, kRow14, kRow15, kRow16,
                                     kRow17, kRow18, kRow19, kRow20, kRow21, nullptr};
FTD_TMagicTable Table() { return kTable; }
const char* ExtensionMap() { return "PDF:pdf,PDF;PDFSC:pdf,PDF;PDFSTA:pdfsta,PDFSTA;PDFPLA:pdfpla,PDFPLA;AICS:ai,AI"; }

QX_TDict& Info(IOB_TImageTicket& t) {
  if (!t.ExtendedInfoDict) t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  return *t.ExtendedInfoDict;
}

QX_TString Text(const std::string& s) { return QX_TString(PDF_UTF8Name(s).c_str()); }

std::uint64_t Ticks() { return static_cast<std::uint64_t>(std::clock()); }

}  // namespace

// ---- Module tables --------------------------------------------------------------------------

std::string PDF_TraceURL(const QX_TURL& url) {
  QX_TURL copy(url);
  QX_TString value;
  if (copy.FindParameter(QX_TString("password"), value)) copy.SetParameter(QX_TString("password"), QX_TString("*"));
  return copy.GetText().ToUTF8();
}

// ---- The plug-in ----------------------------------------------------------------------------

PDF_TContextFTD::PDF_TContextFTD(const QX_TString& selection) : FTD_TPlugin(selection) {
  LWQ_Trace(kMask, 4, "PDF_TContextFTD::PDF_TContextFTD(this=%p,selection=%s)\n", static_cast<void*>(this),
            selection.ToUTF8());
}

PDF_TContextFTD::~PDF_TContextFTD() {
  LWQ_Trace(kMask, 4, "PDF_TContextFTD::~PDF_TContextFTD(this=%p)\n", static_cast<void*>(this));
}

FTD_IPlugin* PDF_TContextFTD::Creator(const QX_TString& key) {
  LWQ_Trace(kMask, 4, "PDF_TContextFTD::Creator(key=%s)\n", key.ToUTF8());
  return new PDF_TContextFTD(key);
}

bool PDF_TContextFTD::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of PDF_TContextFTD\n");
  FTD_RegisterPlugin(QX_TString("PDF_TFTD"), &PDF_TContextFTD::Creator);
  FTD_RegisterPluginExtMap(QX_TString("PDF_TFTD"), &ExtensionMap);
  FTD_TMagic::RegisterMagic(QX_TString("QX_PDF"), &Table);
  return true;
}

FTD_IContextPlugin* PDF_TContextFTD::CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                                         QX_TInt32 imageTypes, const QX_TList& plugins) {
  LWQ_Trace(kMask, 4, "PDF_TContextFTD::CreateContextPlugin(this=%p,url=%s,f_level=%s)\n", static_cast<void*>(this),
            PDF_TraceURL(url).c_str(), IOB_FillLevelName(level).ToUTF8());
  try {
    return new PDF_TContextPlugin(this, url, buffer, level, imageTypes, plugins);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// ---- The context ----------------------------------------------------------------------------

PDF_TContextPlugin::PDF_TContextPlugin() { IOG_RAISE(FTD_EPluginInternal()); }

PDF_TContextPlugin::PDF_TContextPlugin(PDF_TContextFTD* owner, const QX_TURL& url, const IOB_IBuffer& buffer,
                                       QX_TInt32 level, QX_TInt32 imageTypes, const QX_TList& plugins)
    : FTD_TFormatContext(owner, url, buffer, level, imageTypes, plugins) {
  LWQ_Trace(kMask, 4, "PDF_TContextPlugin::PDF_TContextPlugin(this=%p,url=%s,f_level=%s)\n", static_cast<void*>(this),
            PDF_TraceURL(url).c_str(), IOB_FillLevelName(level).ToUTF8());
  if (std::string(url.GetScheme().ToUTF8()) != "embed")
    localPath = url.GetLocalName().ToUTF8();
  else
    localPath = IOB_MakeFileURL(url).GetLocalName().ToUTF8();
  QX_TString value;
  if (url.FindParameter(QX_TString("password"), value)) password = value.ToUTF8();
}

PDF_TContextPlugin::~PDF_TContextPlugin() {
  LWQ_Trace(kMask, 4, "PDF_TContextPlugin::~PDF_TContextPlugin()\n");
  PDF_EndCMSUse();
}

bool PDF_TContextPlugin::GetInfo() {
  const std::uint64_t t0 = timing ? Ticks() : 0;
  const int result = PDF_OpenDocument(
      localPath.c_str(), [](PDDoc d, void* c) { return static_cast<PDF_TContextPlugin*>(c)->ScanDocument(d); }, this,
      password.c_str(), &needsPassword);
  if (timing) std::printf("GetInfo %s = %d\n", localPath.c_str(), static_cast<int>(Ticks() - t0));
  return result == 0;
}

void PDF_TContextPlugin::DocumentSize(IOB_TImageTicket& t) const {
  if (heightInches != 0 && widthInches != 0) {
    t.VRealSize = heightInches;
    t.HRealSize = widthInches;
  }
  t.MeasurementUnits = 3;  // Inch
  t.MarginTop = marginTop;
  t.MarginLeft = marginLeft;
  t.MarginRight = marginRight;
  t.MarginBottom = marginBottom;
}

void PDF_TContextPlugin::AddInkKeys(IOB_TImageTicket& t) const {
  t.NrInks = static_cast<QX_TUInt16>(std::min<std::size_t>(documentInks.size(), 0xFFFF));
  QX_TArray names, types, originals, attrs, methods, r, g, b;
  for (const PDF_TInkRecord& ink : documentInks) {
    names.Append(QX_TAny(Text(ink.ink)));
    types.Append(QX_TAny(Text(ink.book)));
    originals.Append(QX_TAny(Text(ink.colourant)));
    attrs.Append(QX_TAny(QX_TInt32{1}));  // an empty ink type: normal
    methods.Append(QX_TAny(QX_TString("unknown")));
    r.Append(QX_TAny(QX_TDouble{ink.r}));
    g.Append(QX_TAny(QX_TDouble{ink.g}));
    b.Append(QX_TAny(QX_TDouble{ink.b}));
  }
  QX_TDict& info = Info(t);
  info.Set("Ink.Names", QX_TAny(names));
  info.Set("Ink.Types", QX_TAny(types));
  info.Set("Ink.OriginalNames", QX_TAny(originals));
  info.Set("Ink.Attrs", QX_TAny(attrs));
  info.Set("Ink.PrintingMethods", QX_TAny(methods));
  info.Set("Ink.R", QX_TAny(r));
  info.Set("Ink.G", QX_TAny(g));
  info.Set("Ink.B", QX_TAny(b));
}

void PDF_TContextPlugin::AddLayerKeys(IOB_TImageTicket& t) const {
  QX_TArray names, locked, printable;
  for (const PDF_TLayerInfo& l : layers) {
    names.Append(QX_TAny(Text(l.name)));
    locked.Append(QX_TAny(l.locked));
    printable.Append(QX_TAny(l.printable));
  }
  QX_TDict& info = Info(t);
  info.Set("XMP.Layer.Name", QX_TAny(names));
  info.Set("XMP.Layer.Locked", QX_TAny(locked));
  info.Set("XMP.Layer.Printable", QX_TAny(printable));
}

void PDF_TContextPlugin::AddPageRangeKeys(IOB_TImageTicket& t) const {
  QX_TArray starts, ends, inks;
  for (const PDF_TPageRange& range : pageRanges) {
    starts.Append(QX_TAny(QX_TInt32{range.first}));
    ends.Append(QX_TAny(QX_TInt32{range.last}));
    QX_TArray set;
    for (std::int32_t n : range.inks) set.Append(QX_TAny(QX_TInt32{n}));
    inks.Append(QX_TAny(set));
  }
  QX_TDict& info = Info(t);
  info.Set("Page.Ranges", QX_TAny(static_cast<QX_TInt32>(pageRanges.size())));
  info.Set("Page.Start", QX_TAny(starts));
  info.Set("Page.End", QX_TAny(ends));
  info.Set("Page.Inks", QX_TAny(inks));
}

namespace {

// One step of the XMP extractor: its data only add to the description, so a step that fails
// (a reference that does not resolve, say) is traced and the description goes on.
template <class F>
void XmpStep(F&& step) {
  try {
    step();
  } catch (const QX_EException& e) {
    LWQ_Trace(kMask, 4, "PDF_FTD: XMP data not added: %s\n", e.GetClassName());
  }
}

}  // namespace

QX_TInt32 PDF_TContextPlugin::ImageInfo(IOB_TImageTicket& ticket, QX_TInt32 a) {
  LWQ_Trace(kMask, 16, "PDF_TContextPlugin::ImageInfo(this=%p,index=%d)\n", static_cast<void*>(this), a);
  const QX_TInt32 level = GetFillLevel();
  if (!infoLoaded) {
    const char* t = utf8_getenv("PDFIMODULE_TIMING");
    timing = t && *t;
    infoOk = GetInfo();
    infoLoaded = true;
  }
  if (!infoOk) return 1;
  const auto g = static_cast<QX_TInt32>(previews.size());
  if (a < 0 || a > g + 1) return 4;
  ticket.Clear();
  if (hasXmp && !jobMetadata) {
    const std::uint64_t start = static_cast<std::uint64_t>(std::clock());
    jobMetadata = std::make_unique<XMPJobMeta>();
    if (jobMetadata->ParseFromBuffer(xmpPacket)) {
      extractor = std::make_unique<IOB_TXMPExtractor>(*jobMetadata);
    } else {
      LWQ_Trace(kMask, 4, "PDF_FTD: XMP packet not read: %s\n", jobMetadata->ErrorText().c_str());
    }
    LWQ_Trace(kMask, 4, "Parse XMP : %d\n", static_cast<int>(static_cast<std::uint64_t>(std::clock()) - start));
  }
  // The job metadata would also name Illustrator files, proxies and their base documents; the
  // metadata reader gives no format, derivation or producer version, so every file is a plain
  // PDF document.
  const bool proxy = false, makerXMP = false;
  ticket.FileFormat = QX_TString("PDF");
  const QX_TInt32 done = needsPassword ? 7 : 0;
  if (a > g) return proxy ? ((GetImageTypes() & 0x40) == 0 ? 5 : 4) : 4;
  ticket.FileFormatVersion = Text(versionMajor + "." + versionMinor);
  if (level == IOB_TImageTicket::kFileType) {
    ticket.FillLevel = IOB_TImageTicket::kFileType;
    return done;
  }
  ticket.ImageProcessor = QX_TString("PDF_TFactory");
  if (level == 3) {
    ticket.FillLevel = 3;
    return done;
  }
  if (a == 0) {
    ticket.ImageType = 3;     // Image
    ticket.ImageSubtype = 3;  // LW
  }
  if (a >= 1) {
    const PDF_TPreviewInfo& p = *previews[static_cast<std::size_t>(a - 1)];
    QX_TDict& info = Info(ticket);
    info.Set("PDF.PreviewNdx", QX_TAny(QX_TInt32{p.page}));
    ticket.NrPages = 1;
    ticket.RelatedIndex = 0;
    if (!makerXMP) DocumentSize(ticket);
    ticket.HResolution = widthInches != 0 ? p.columns / widthInches : 0;
    ticket.VResolution = heightInches != 0 ? p.rows / heightInches : 0;
    ticket.Rotation = 0;
    ticket.InternalInfo.Set("ODL", QX_TAny(QX_TString("full")));
    ticket.AlphaPlane = 0;
    ticket.ImageType = p.kind;  // 1 Preview, 2 Icon
    ticket.InternalInfo.Set("Acquire", QX_TAny(QX_TString("full")));
    ticket.ChannelEncoding = p.encoding;
    ticket.NrRows = static_cast<QX_TUInt32>(std::max(p.rows, 0));
    ticket.NrColumns = static_cast<QX_TUInt32>(std::max(p.columns, 0));
    info.Set("NrPlanes", QX_TAny(QX_TUInt8{p.components}));
    info.Set("BitsPerPlane", QX_TAny(QX_TUInt8{p.bits}));
    ticket.ImageSubtype = p.bits == 1 ? 3 : 1;
    if (p.encoding == 3 || p.encoding == 10) {
      ticket.NrInks = 3;
    } else if (p.encoding == 11) {
      ticket.NrInks = 4;
    } else if (p.encoding == 7) {
      ticket.NrInks = 1;
      char book[256], ink[256];
      PDF_ResolveInkName("Black", book, ink);
      QX_TArray names, types;
      names.Append(QX_TAny(QX_TString("Black")));
      types.Append(QX_TAny(QX_TString(book)));
      info.Set("Ink.Names", QX_TAny(names));
      info.Set("Ink.Types", QX_TAny(types));
    } else if ((p.encoding == 8 || p.encoding == 16) && !p.colourants.empty()) {
      const std::size_t k = p.colourants.size();
      ticket.NrInks = static_cast<QX_TUInt16>(std::min<std::size_t>(k, 0xFFFF));
      if (k == 1) ticket.ChannelEncoding = 8;
      QX_TArray names, types, r, g2, b;
      for (const PDF_TColourantEntry& c : p.colourants) {
        names.Append(QX_TAny(Text(c.ink)));
        types.Append(QX_TAny(Text(c.book)));
        double cr = 0, cg = 0, cb = 0;
        bool found = false;
        for (const PDF_TInkColour& x : inkColours)
          if (!found && strcasecmp(x.name.c_str(), c.colourant.c_str()) == 0) {
            cr = x.r, cg = x.g, cb = x.b;
            found = true;
          }
        for (auto it = documentInks.rbegin(); !found && it != documentInks.rend(); ++it)
          if (strcasecmp(it->colourant.c_str(), c.colourant.c_str()) == 0) {
            cr = it->r, cg = it->g, cb = it->b;
            found = true;
          }
        r.Append(QX_TAny(QX_TDouble{cr}));
        g2.Append(QX_TAny(QX_TDouble{cg}));
        b.Append(QX_TAny(QX_TDouble{cb}));
      }
      info.Set("Ink.Names", QX_TAny(names));
      info.Set("Ink.Types", QX_TAny(types));
      info.Set("Ink.R", QX_TAny(r));
      info.Set("Ink.G", QX_TAny(g2));
      info.Set("Ink.B", QX_TAny(b));
    }
    ticket.FillLevel = level;
    return done;
  }
  // The document itself: a line-work image, not acquired as pixels.
  ticket.NrPages = pageCount;
  if (!makerXMP) DocumentSize(ticket);
  ticket.HResolution = ticket.VResolution = 0;
  if (pageCount < 5000) AddInkKeys(ticket);
  ticket.Rotation = rotation;
  ticket.RelatedIndex = -1;
  ticket.InternalInfo.Set("ODL", QX_TAny(QX_TString("full")));
  ticket.InternalInfo.Set("Acquire", QX_TAny(QX_TString("none")));
  if (level == IOB_TImageTicket::kBasicInfo) {
    ticket.FillLevel = level;
    return done;
  }
  if (extractor) {
    QX_TDict& x = Info(ticket);
    XmpStep([&] {
      QX_TURL base;
      extractor->AddDocumentData(ticket, x, base);
    });
    XmpStep([&] { extractor->AddJobData(ticket, x); });
  }
  AddLayerKeys(ticket);
  if (pageCount < 5000) AddPageRangeKeys(ticket);
  if (extractor) {
    QX_TDict& x = Info(ticket);
    XmpStep([&] { extractor->AddGVVersionData(ticket, x); });
    XmpStep([&] { extractor->AddGVInkData(ticket, x); });
    // The document's own size and resolutions stay; the screened output's go to its keys.
    XmpStep([&] { extractor->AddGVDimensionData(ticket, x, true); });
  }
  QX_TDict& info = Info(ticket);
  if (smartIdValid) info.Set("SmartID", QX_TAny(static_cast<QX_TInt32>(smartId)));
  if (!info.Find(QX_TString("GRX.Pages"))) {
    QX_TArray numbers;
    for (std::int32_t n : pageNumbers) numbers.Append(QX_TAny(QX_TInt32{n}));
    info.Set("GRX.Pages", QX_TAny(numbers));
  }
  ticket.FillLevel = level;
  return done;
}

// ---- Module start ---------------------------------------------------------------------------
