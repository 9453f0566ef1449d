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

#include "model/ink.h"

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

QX_TInt32 PDF_InkAttribute(const char* type) {
  return static_cast<QX_TInt32>(IOB_XMP_InkAttribute(QX_TString(type ? type : "")).GetUInt32());
}

int PDF_RenditionFormatIndex(const char* mimeType, const char** format) {
  static const char* const kTable[][2] = {{"application/ard", "ARD"},       {"application/mfg", "MFG"},
                                          {"application/grs", "GRS"},       {"application/sta", "STA"},
                                          {"application/imp", "IMP"},       {"application/pdfsc", "PDFSC"},
                                          {"application/pdfsta", "PDFSTA"}, {"application/pdfpla", "PDFPLA"},
                                          {"image/QX_CT", "QX_CT"},         {"image/QX_LP", "QX_LP"}};
  for (int i = 0; i < 10; ++i)
    if (strcasecmp(mimeType, kTable[i][0]) == 0) {
      if (format) *format = kTable[i][1];
      return i;
    }
  if (format) *format = nullptr;
  return 10;
}

void PDF_TContextPlugin::ReadInkColours() {
  std::vector<XMPInk> inks;
  if (!jobMetadata || !jobMetadata->ReadInks(inks)) return;
  for (const XMPInk& ink : inks) {
    std::string book = ink.book, name = ink.zrName;
    if (book.empty()) {
      book = strcasecmp(ink.type.c_str(), "velmora") == 0 ? "wqz1000c" : ink.type;
      name = ink.name;
    }
    std::vector<char> display(name.size() + 64, '\0');
    INKDB_format_book_ink_name(book.c_str(), name.c_str(), display.data(), static_cast<int>(display.size()));
    inkColours.push_back(PDF_TInkColour{ink.red, ink.green, ink.blue, std::string(display.data())});
  }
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
  // Packets of producers before the PDF-native version give attributes and printing methods
  // as ink properties, matched by the colourant names of the file.
  std::int32_t version = 0;
  std::vector<XMPInkProperty> properties;
  if (jobMetadata && jobMetadata->HasMetadata()) jobMetadata->GetVersion(version);
  if (jobMetadata && jobMetadata->HasMetadata() && version == 0 && jobMetadata->ReadInkProperties(properties)) {
    for (const XMPInkProperty& p : properties)
      for (std::size_t i = 0; i < documentInks.size(); ++i)
        if (documentInks[i].colourant == p.name) {
          attrs[static_cast<QX_TInt32>(i)] = QX_TAny(PDF_InkAttribute(p.type.c_str()));
          methods[static_cast<QX_TInt32>(i)] = QX_TAny(Text(p.printingMethod));
        }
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
  } catch (const XMPJobMeta_Error& e) {
    // A value of the packet the toolkit cannot convert: that step's data are left out.
    LWQ_Trace(kMask, 4, "PDF_FTD: XMP data not added: %s\n", e.what());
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
    if (jobMetadata->ParseFromBuffer(xmpPacket) && jobMetadata->HasMetadata()) {
      extractor = std::make_unique<IOB_TXMPExtractor>(*jobMetadata);
      ReadInkColours();
    } else {
      LWQ_Trace(kMask, 4, "PDF_FTD: XMP packet not read: %s\n", jobMetadata->ErrorText().c_str());
    }
    LWQ_Trace(kMask, 4, "Parse XMP : %d\n", static_cast<int>(static_cast<std::uint64_t>(std::clock()) - start));
  }
  // The file format: an Illustrator document, a proxy (a document derived from another, which it
  // stands for as a further production image), a document of the system's own producers, or a
  // plain PDF.
  bool proxy = false, makerXMP = false, isIllustrator = false;
  std::int32_t producerVersion = 0;
  ticket.FileFormat = QX_TString("PDF");
  const bool haveMeta = jobMetadata && jobMetadata->HasMetadata();
  // The folder of the file, against which the derivation's relative reference is resolved.
  auto folder = [this] {
    QX_TURL url;
    try {
      url = IOB_MakeFileURL(GetURL());
      url.SetFileName(QX_TString());
    } catch (const QX_EException&) {
      url = QX_TURL();
    }
    return url;
  };
  if (haveMeta && jobMetadata->ReadFormat()) {
    if (a > 0) return 4;
    ticket.FileFormat = QX_TString("AICS");
    isIllustrator = true;
  } else if (haveMeta) {
    XMPExtRef derived;
    proxy = jobMetadata->ReadDerivedFrom(derived) && !derived.instanceID.empty();
    if (proxy && a == 0) {
      QX_TDict& x = Info(ticket);
      x.Set("XMP.IsProxy", QX_TAny(QX_TBool(true)));
      const QX_TURL base = folder();
      XmpStep([&] { extractor->AddBaseDocData(ticket, x, base); });
    }
    jobMetadata->GetVersion(producerVersion);
    makerXMP = proxy || producerVersion != 0;
    if (producerVersion != 0) {
      std::string type;
      if (jobMetadata->ReadType(type)) {
        ticket.FileFormat = Text(type);
      } else if (strcasecmp(extension.c_str(), ".pdfsta") == 0) {
        ticket.FileFormat = QX_TString("PDFSTA");
      } else if (strcasecmp(extension.c_str(), ".pdfpla") == 0) {
        ticket.FileFormat = QX_TString("PDFPLA");
      } else if (strcasecmp(extension.c_str(), ".ai") == 0 || proxy) {
        ticket.FileFormat = QX_TString("PDF");
      } else {
        ticket.FileFormat = QX_TString("PDFSC");
      }
    }
  }
  const QX_TInt32 done = needsPassword ? 7 : 0;
  // Index g + 1 is the production image of a proxy, given only when asked for.
  if (a > g) {
    if (!proxy) return 4;
    if ((GetImageTypes() & 0x40) == 0) return 5;
  }
  if (a <= g) ticket.FileFormatVersion = Text(versionMajor + "." + versionMinor);
  if (level == IOB_TImageTicket::kFileType) {
    ticket.FillLevel = IOB_TImageTicket::kFileType;
    return done;
  }
  if (isIllustrator) {
    ticket.FillLevel = level;
    return 0;
  }
  ticket.ImageProcessor = QX_TString("PDF_TFactory");
  if (level == 3) {
    ticket.FillLevel = 3;
    return done;
  }
  if (a == 0 || a == g + 1) {
    ticket.ImageType = a == g + 1 ? 5 : 3;  // Production or Image
    ticket.ImageSubtype = 3;                // LW
  }
  // The size and margins of the maker's packet, else the document's own.
  auto size = [&] {
    bool fromXmp = false;
    if (makerXMP && extractor) XmpStep([&] { fromXmp = extractor->AddDimensionData(ticket, Info(ticket)); });
    if (!fromXmp) DocumentSize(ticket);
  };
  if (a >= 1 && a <= g) {
    const PDF_TPreviewInfo& p = *previews[static_cast<std::size_t>(a - 1)];
    QX_TDict& info = Info(ticket);
    info.Set("PDF.PreviewNdx", QX_TAny(QX_TInt32{p.page}));
    ticket.NrPages = 1;
    ticket.RelatedIndex = 0;
    size();
    ticket.HResolution = widthInches != 0 ? p.columns / widthInches : 0;
    ticket.VResolution = heightInches != 0 ? p.rows / heightInches : 0;
    ticket.Rotation = 0;
    ticket.SetODLLevel(3);
    ticket.AlphaPlane = 0;
    ticket.ImageType = p.kind;  // 1 Preview, 2 Icon
    ticket.SetAcquireLevel(3);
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
    } else if ((p.encoding == 8 || p.encoding == 16) && extractor) {
      XmpStep([&] { extractor->AddInkData(ticket, info, false); });
    }
    ticket.FillLevel = level;
    return done;
  }
  auto finish = [&] {
    QX_TDict& info = Info(ticket);
    if (smartIdValid) info.Set("SmartID", QX_TAny(static_cast<QX_TInt32>(smartId)));
    if (!info.Find(QX_TString("GRX.Pages"))) {
      QX_TArray numbers;
      for (std::int32_t n : pageNumbers) numbers.Append(QX_TAny(QX_TInt32{n}));
      info.Set("GRX.Pages", QX_TAny(numbers));
    }
    ticket.FillLevel = level;
    return done;
  };
  if (a == 0 && proxy) {
    // The proxy document itself, described from the scan.
    ticket.NrPages = pageCount;
    DocumentSize(ticket);
    ticket.Rotation = rotation;
    ticket.HResolution = ticket.VResolution = 0;
    AddInkKeys(ticket);
    AddLayerKeys(ticket);
    AddPageRangeKeys(ticket);
    return finish();
  }
  // A plain document, or the production image of a proxy: a line-work image, not acquired as
  // pixels.
  if (proxy) {
    XMPExtRef derived;
    jobMetadata->ReadDerivedFrom(derived);
    const char* format = nullptr;
    if (PDF_RenditionFormatIndex(derived.renditionClass.c_str(), &format) == 10) return 1;
    ticket.FileFormat = QX_TString(format);
  }
  std::int32_t xmpPages = 0;
  ticket.NrPages = haveMeta && jobMetadata->ReadNrPages(xmpPages) && xmpPages != 0 ? xmpPages : pageCount;
  size();
  ticket.HResolution = ticket.VResolution = 0;
  bool xmpInks = false;
  if (extractor) XmpStep([&] { xmpInks = extractor->AddInkData(ticket, Info(ticket), false); });
  if (!xmpInks && pageCount < 5000) AddInkKeys(ticket);
  ticket.Rotation = rotation;
  ticket.RelatedIndex = -1;
  ticket.SetODLLevel(3);
  ticket.SetAcquireLevel(1);
  if (level == IOB_TImageTicket::kBasicInfo) {
    ticket.FillLevel = level;
    return done;
  }
  if (!extractor) {
    AddLayerKeys(ticket);
    if (pageCount < 5000) AddPageRangeKeys(ticket);
    return finish();
  }
  QX_TDict& x = Info(ticket);
  QX_TURL u;
  XmpStep([&] { extractor->AddDocumentData(ticket, x, u); });
  XmpStep([&] { extractor->AddCADFilesData(ticket, x, u); });
  XmpStep([&] { extractor->AddJobData(ticket, x); });
  XmpStep([&] { extractor->AddTarnodesData(ticket, x); });
  bool layers = false;
  if (makerXMP) XmpStep([&] { layers = extractor->AddLayersData(ticket, x); });
  if (!layers) AddLayerKeys(ticket);
  XmpStep([&] { extractor->AddSmartIDData(ticket, x); });
  XmpStep([&] { extractor->AddFontData(ticket, x, u, nullptr); });
  XmpStep([&] { extractor->AddBaseDocData(ticket, x, u); });
  if (makerXMP && level == 6) {
    const std::uint64_t t0 = timing ? Ticks() : 0;
    XmpStep([&] { extractor->AddExtRefsData(ticket, x, u); });
    if (timing) std::printf("AddExtRefs : %d\n", static_cast<int>(Ticks() - t0));
  }
  bool pages = false;
  XmpStep([&] { pages = extractor->AddPageData(ticket, x); });
  if (!pages && pageCount < 5000) AddPageRangeKeys(ticket);
  XmpStep([&] { extractor->AddPDFNativeTypeData(ticket, x); });
  XmpStep([&] { extractor->AddPDFNativeVersionData(ticket, x); });
  XmpStep([&] { extractor->AddColorSpaceData(ticket, x); });
  XmpStep([&] { extractor->AddScreenRegData(ticket, x); });
  XmpStep([&] { extractor->AddTrappingData(ticket, x); });
  XmpStep([&] { extractor->AddSRData(ticket, x, u); });
  XmpStep([&] { extractor->AddGVVersionData(ticket, x); });
  XmpStep([&] { extractor->AddScreenData(ticket, x); });
  XmpStep([&] { extractor->AddGVInkData(ticket, x); });
  // The document's own size and resolutions stay; the screened output's go to its keys.
  XmpStep([&] { extractor->AddGVDimensionData(ticket, x, true); });
  const QX_TURL usedBase;
  XmpStep([&] { extractor->AddUsedRefData(ticket, x, usedBase); });
  XmpStep([&] { extractor->AddPDFNativeDrumvexVersionData(ticket, x); });
  XmpStep([&] { extractor->AddVDPData(ticket, x); });
  return finish();
}

// ---- Module start ---------------------------------------------------------------------------
