// The PDF image-input module's description side: the file-type plug-in "PDF_TFTD" with its
// magic table and extension map, and the per-file context that scans the document once through
// the PDF library (XMP packet, pages, page numbers, version, identifier hash, layers, the first
// page's size and margins, the colourants of every page with ranges of equal colourant sets,
// thumbnails and preview streams) and fills a ticket per image: the document at index 0, then
// one per thumbnail or preview stream.
#pragma once

#include <ftd/ftd_plugin.h>
#include <iobase/iob_xmp_extractor.h>
#include <jobmeta/xmp_jobmeta.h>

#include <pdflib/pdfl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct IOG_TGlueEntry;

#include <pdf/pdf_exceptions.h>

// Preview kinds: the page's "VornPNDNT" stream and its "Thumb" thumbnail.
enum : std::int32_t { PDF_kPreviewStream = 1, PDF_kThumbnail = 2 };

struct PDF_TColourantEntry {
  std::string colourant, ink, book;
};

struct PDF_TPreviewInfo {
  std::int32_t kind = 0;
  std::int32_t encoding = 0;  // the ticket's channel encoding
  std::uint8_t components = 0;
  std::int32_t rows = 0, columns = 0;
  std::uint8_t bits = 0;
  std::int32_t page = 0;
  std::vector<PDF_TColourantEntry> colourants;
};

struct PDF_TInkRecord {
  std::string ink, book, colourant;
  double r = 0, g = 0, b = 0;
};

struct PDF_TPageRange {
  std::int32_t first = 0, last = 0;
  std::vector<std::int32_t> inks;  // 1-based positions in the document's inks, ascending
};

struct PDF_TLayerInfo {
  std::string name;
  bool printable = true, locked = false;
};

struct PDF_TInkColour {
  double r = 0, g = 0, b = 0;
  std::string name;
};

// Opens the document at the UTF-8 path, hands it to callback and closes it: the callback's
// answer, or -1 when the document cannot be opened or the library raised an error. When the
// file needs a password, the second open authorises with `password`; needsPasswordOut (may be
// null) tells whether that was needed.
using PDF_DocumentCallback = int (*)(PDDoc document, void* context);
int PDF_OpenDocument(const char* path, PDF_DocumentCallback callback, void* context, const char* password,
                     bool* needsPasswordOut);

// The attribute number of an ink type: empty or "normal" 1, "opaque" 2, "varnish" 3,
// "technical" 4 (in any case), anything else 0.
QX_TInt32 PDF_InkAttribute(const char* type);
// The index of a proxy's rendition class (MIME type, in any case) in the rendition formats, 10
// for none, and the file format it stands for (null for none).
int PDF_RenditionFormatIndex(const char* mimeType, const char** format);

// Book and ink name of a colourant (each buffer at least 256 bytes): the process colourants
// by name, then the process-wide cache of 64 names, then the colour database; a name it does
// not know keeps its own name and an empty book.
void PDF_ResolveInkName(const char* colourant, char* bookOut, char* inkOut);
// Ends the module's use of the colour-management system when a look-up started it (every
// context does so when it ends; the next look-up starts it again).
void PDF_EndCMSUse();
// The number of colour-database look-ups so far (the cache's misses), for tests.
std::uint64_t PDF_InkLookups();

// The catalogue's decoded "Metadata" stream, or empty (false) when there is none or it reads
// short.
bool PDF_ReadXMPPacket(PDDoc document, std::string& packet);
std::vector<std::int32_t> PDF_PageNumbers(PDDoc document);
bool PDF_DocumentIDHash(PDDoc document, std::uint32_t& out);
// The hash of identifier bytes: little-endian 32-bit words folded by exclusive or.
std::uint32_t PDF_HashBytes(const std::uint8_t* bytes, std::size_t n);

// A name as UTF-8: kept when it is well-formed UTF-8, else read as the system's narrow code page.
std::string PDF_UTF8Name(const std::string& name);

// A URL's text with the value of its "password" parameter replaced, for traces.
std::string PDF_TraceURL(const QX_TURL& url);

class PDF_TContextFTD : public FTD_TPlugin {
  QX_DECLARE_CLASS(PDF_TContextFTD)

 public:
  explicit PDF_TContextFTD(const QX_TString& selection = QX_TString());
  ~PDF_TContextFTD() override;
  static FTD_IPlugin* Creator(const QX_TString& key);
  FTD_IContextPlugin* CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                          QX_TInt32 imageTypes, const QX_TList& plugins) override;
  // Registers "PDF_TFTD", its extension map and the magic table "QX_PDF".
  static bool InitialiseClass();
};

class PDF_TContextPlugin : public FTD_TFormatContext {
  QX_DECLARE_CLASS(PDF_TContextPlugin)

 public:
  PDF_TContextPlugin();  // refused: FTD_EPluginInternal
  PDF_TContextPlugin(PDF_TContextFTD* owner, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level,
                     QX_TInt32 imageTypes, const QX_TList& plugins);
  ~PDF_TContextPlugin() override;

  // 0 filled, 7 filled but the document needed the URL's password, 1 not describable, 4 no
  // image at this index, 5 the production image not asked for.
  QX_TInt32 ImageInfo(IOB_TImageTicket& ticket, QX_TInt32 position) override;

  // The scan (run by GetInfo through PDF_OpenDocument): 0, or -1 after a library error.
  int ScanDocument(PDDoc document);
  void ScanPage(PDDoc document, std::int32_t page, bool withPreviews);
  bool GetInfo();

  // What the scan found.
  const std::vector<PDF_TInkRecord>& DocumentInks() const { return documentInks; }
  const std::vector<PDF_TPageRange>& PageRanges() const { return pageRanges; }
  const std::vector<PDF_TLayerInfo>& Layers() const { return layers; }
  const std::vector<std::unique_ptr<PDF_TPreviewInfo>>& Previews() const { return previews; }
  const std::vector<std::int32_t>& PageNumbers() const { return pageNumbers; }
  std::int32_t PageCount() const { return pageCount; }
  bool NeedsPassword() const { return needsPassword; }
  const std::string& XMPPacket() const { return xmpPacket; }

  // Used by the library's callbacks.
  void AddPageInk(const char* name, bool process, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                  std::vector<std::int32_t>& set);
  void AddLayer(const PDF_TLayerInfo& layer);

 private:
  void CollectPageInks(PDPage page, std::int32_t index);
  void DocumentSize(IOB_TImageTicket& ticket) const;
  void AddInkKeys(IOB_TImageTicket& ticket) const;
  void AddLayerKeys(IOB_TImageTicket& ticket) const;
  void AddPageRangeKeys(IOB_TImageTicket& ticket) const;
  // The display colours of the packet's inks, by their display names.
  void ReadInkColours();

  std::string password;
  bool needsPassword = false;
  std::string localPath;
  std::string xmpPacket;
  bool hasXmp = false;
  // The job metadata of the packet, made on the first description, and its extractor.
  std::unique_ptr<XMPJobMeta> jobMetadata;
  std::unique_ptr<IOB_TXMPExtractor> extractor;
  std::int32_t rotation = 0;
  std::string extension;
  std::int32_t pageCount = 0;
  std::vector<std::int32_t> pageNumbers;
  std::string versionMajor, versionMinor;
  double heightInches = 0, widthInches = 0;
  std::uint32_t smartId = 0;
  bool smartIdValid = false;
  double marginTop = 0, marginLeft = 0, marginRight = 0, marginBottom = 0;
  std::vector<std::unique_ptr<PDF_TPreviewInfo>> previews;
  bool infoLoaded = false, infoOk = false;
  std::vector<PDF_TInkColour> inkColours;
  bool timing = false;
  std::uint64_t startTicks = 0;
  std::vector<PDF_TPageRange> pageRanges;
  std::vector<PDF_TInkRecord> documentInks;
  std::vector<PDF_TLayerInfo> layers;
};

extern "C" bool __QX_INITIALIZATION_FUNCTION_PDF_IMODULE__();
const std::vector<IOG_TGlueEntry>& PDF_GlueTable();
