// Detection of EPS files: the magic table, the comment scan and the ticket fill.
#include <eps/eps_ftd.h>
#include <eps/eps_region.h>
#include <eps/eps_acq.h>

#include <ftd/ftd_core.h>
#include <ftd/ftd_magic.h>
#include <ftd/ftd_module.h>
#include <acquire/acq_types.h>
#include <ioglue/iog_classes.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_exceptions.h>
#include <iobase/iob_module.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>
#include <jobmeta/xmp_jobmeta.h>
#include <reuse/lwq_messages.h>

#include <QXTypes/qx_module.h>
#include <QXTypes/qx_tarray.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

// Recognises EPS and related PostScript files by a table of byte tests, reads their comments into
// an EPS_TParam and fills image tickets from it. InitialiseClass registers the creator, the
// extension map and the table. The constructor of the context plug-in scans at once: it looks for
// a DOS header, then feeds the PostScript line by line to the plug-in's ParseComment until the
// image data or an end mark is reached. ImageInfo later answers by position from the stored
// parameters. The data-start text and the once-only flags live in the plug-in and are shared by
// the parsing methods during a scan.
EPS_EXCEPTION_FAMILY(IOB_IMPLEMENT_EXCEPTION)

QX_IMPLEMENT_CLASS(EPS_TFTD, FTD_TPlugin, &EPS_TFTD::InitialiseClass, FTD_IPlugin)
QX_IMPLEMENT_CLASS(EPS_TContextPlugin, FTD_TContextPlugin, nullptr, FTD_IContextPlugin)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;
constexpr std::uint32_t kWindow = 1048576;  // the scan reads the file in windows of 1 MiB
// An XMP packet larger than this is not read (its count comes from the file).
constexpr std::int64_t kMaxXMP = 16 * 1048576;

// The same four bytes that EPS_DosHeader::Read compares as 0xC6D3D0C5: the number is read
// little-endian, so the first byte, 197 or 0xC5, is its lowest.
#define EPS_DOS "[0]=197", "[1]=208", "[2]=211", "[3]=198"
// The characters "EPSF" at offset 15, which is where they stand in "%!PS-Adobe-3.0 EPSF-3.0": 14
// characters of header and one blank come before them.
#define EPS_EPSF "[15]=69", "[16]=80", "[17]=83", "[18]=70"
// The characters "%!PS" at the start of the file.
#define EPS_PS "[0]=37", "[1]=33", "[2]=80", "[3]=83"

// The plain entries: the flavour entries stand before these in the table as their plug-ins are
// added (the first entry whose tests all hold decides).
const char* const kDos[] = {EPS_DOS, "ftd_plugin=EPS_TFTD", "FileFormat=EPS", nullptr};
const char* const kEpsf[] = {EPS_EPSF, EPS_PS, "ftd_plugin=EPS_TFTD", "FileFormat=EPS", nullptr};
// PostScript that names a PDF version after its header ("%!PS-Adobe-3.0 PDF-"): the PDF module's.
const char* const kPsPdf[] = {"[15]=80",        "[16]=68", "[17]=70", "[18]=45", EPS_PS, "ftd_plugin=PDF_TFTD",
                              "FileFormat=PDF", nullptr};
// "%%CIP" at offset 15, so on the second line, after a 14-character header and a single line-end
// character.
const char* const kPpf[] = {
    "[15]=37", "[16]=37", "[17]=67", "[18]=73", "[19]=80", EPS_PS, "FileFormat=PPF", "FillLevel=FileType", nullptr};
// Holds for any file that begins with "%!PS", so it has to stay behind the more specific entries.
const char* const kPs[] = {EPS_PS, "FileFormat=PS", "FillLevel=FileType", nullptr};
// Flavours come in pairs, one entry for each kind of file start. Behind a DOS header the
// PostScript does not begin at byte 0 but at the offset stored at byte 4, so the text search is
// written differently in the two entries.
const char* const kDosPhotoshop[] = {
    EPS_DOS, "?*4L4=Photoshop", "ftd_plugin=EPS_PSD_TFTD", "FileFormat=EPS", "ImageProcessor=EPS_TFactory", nullptr};
const char* const kPhotoshop[] = {
    EPS_EPSF, EPS_PS, "?0=Photoshop", "ftd_plugin=EPS_PSD_TFTD", "FileFormat=EPS", "ImageProcessor=EPS_TFactory",
    nullptr};
// DCS masters stand first: a master is an EPS file too, and must be read as DCS before it
// is read as plain EPS. Their plug-in lives in the DCS module.
#define EPS_DCS_TAIL "ftd_plugin=DCS_TFTD", "FileFormat=DCS", "ImageProcessor=DCS_TFactory", nullptr
#define EPS_SCITEX_TAIL "ftd_plugin=DCS_SCITEX_TFTD", "FileFormat=DCS", "ImageProcessor=DCS_TFactory", nullptr
const char* const kScitex1[] = {EPS_DOS, "?*4L4=/HRFileNameType", EPS_SCITEX_TAIL};
const char* const kScitex2[] = {EPS_EPSF, EPS_PS, "?0=/HRFileNameType", EPS_SCITEX_TAIL};
// The tests within one entry must all hold, so alternatives need entries of their own. That is why
// each plate comment has a pair: a master that names only one of the plates is still found.
const char* const kDcs1[] = {EPS_DOS, "?*4L4=%%PlateFile", EPS_DCS_TAIL};
const char* const kDcs2[] = {EPS_EPSF, EPS_PS, "?0=%%PlateFile", EPS_DCS_TAIL};
const char* const kDcs3[] = {EPS_DOS, "?*4L4=%%CyanPlate", EPS_DCS_TAIL};
const char* const kDcs4[] = {EPS_EPSF, EPS_PS, "?0=%%CyanPlate", EPS_DCS_TAIL};
const char* const kDcs5[] = {EPS_DOS, "?*4L4=%%MagentaPlate", EPS_DCS_TAIL};
const char* const kDcs6[] = {EPS_EPSF, EPS_PS, "?0=%%MagentaPlate", EPS_DCS_TAIL};
const char* const kDcs7[] = {EPS_DOS, "?*4L4=%%YellowPlate", EPS_DCS_TAIL};
const char* const kDcs8[] = {EPS_EPSF, EPS_PS, "?0=%%YellowPlate", EPS_DCS_TAIL};
const char* const kDcs9[] = {EPS_DOS, "?*4L4=%%BlackPlate", EPS_DCS_TAIL};
const char* const kDcs10[] = {EPS_EPSF, EPS_PS, "?0=%%BlackPlate", EPS_DCS_TAIL};
// The flavours, in precedence: Creo before the creator-named flavours; the host illustration
// program's documents need no EPSF version.
#define EPS_FLAVOUR(PLUGIN, PROCESSOR) "ftd_plugin=" PLUGIN, "FileFormat=EPS", "ImageProcessor=" PROCESSOR, nullptr
const char* const kDosCreo[] = {EPS_DOS, "?*4L4=Creo", EPS_FLAVOUR("EPS_CREO_TFTD", "EPS_CREO_TFactory")};
const char* const kCreo[] = {EPS_EPSF, EPS_PS, "?0=Creo", EPS_FLAVOUR("EPS_CREO_TFTD", "EPS_CREO_TFactory")};
const char* const kDosScitex[] = {EPS_DOS, "?*4L4=Scitex", EPS_FLAVOUR("EPS_GLINTMAR_TFTD", "EPS_TFactory")};
const char* const kScitex[] = {EPS_EPSF, EPS_PS, "?0=Scitex", EPS_FLAVOUR("EPS_GLINTMAR_TFTD", "EPS_TFactory")};
// This name and the next one also contain the shorter text "Vorn", which leads to another plug-in.
// They have to stand before the "Vorn" entries in the table, or those would take their files.
const char* const kDosVornGraphics[] = {EPS_DOS, "?*4L4=Vorn-Graphics", EPS_FLAVOUR("EPS_TARNO_TFTD", "EPS_TFactory")};
const char* const kVornGraphics[] = {EPS_EPSF, EPS_PS, "?0=Vorn-Graphics",
                                     EPS_FLAVOUR("EPS_TARNO_TFTD", "EPS_TFactory")};
const char* const kDosVornBrennick[] = {EPS_DOS, "?*4L4=VornBrennick", EPS_FLAVOUR("EPS_TARNO_TFTD", "EPS_TFactory")};
const char* const kVornBrennick[] = {EPS_EPSF, EPS_PS, "?0=VornBrennick",
                                     EPS_FLAVOUR("EPS_TARNO_TFTD", "EPS_TFactory")};
const char* const kDosVorn[] = {EPS_DOS, "?*4L4=Vorn", EPS_FLAVOUR("EPS_GLINTMAR_TFTD", "EPS_TFactory")};
const char* const kVorn[] = {EPS_EPSF, EPS_PS, "?0=Vorn", EPS_FLAVOUR("EPS_GLINTMAR_TFTD", "EPS_TFactory")};
const char* const kDosTarno[] = {EPS_DOS, "?*4L4=Tarno", EPS_FLAVOUR("EPS_TARNO_TFTD", "EPS_TFactory")};
const char* const kTarno[] = {EPS_EPSF, EPS_PS, "?0=Tarno", EPS_FLAVOUR("EPS_TARNO_TFTD", "EPS_TFactory")};
#define EPS_AI_TAIL "ftd_plugin=EPS_AI_TFTD", "FileFormat=AI", nullptr
const char* const kDosAI[] = {EPS_DOS, "?*4L4=%AI5_FileFormat", EPS_AI_TAIL};
const char* const kAI[] = {EPS_PS, "?0=%AI5_FileFormat", EPS_AI_TAIL};
const char* const kDosRoreVira[] = {EPS_DOS, "?*4L4=RoreVira", EPS_AI_TAIL};
const char* const kRoreVira[] = {EPS_PS, "?0=RoreVira", EPS_AI_TAIL};
// The order carries meaning, as the first entry that holds decides. DCS masters come before the
// flavours, the flavours before plain EPS, and the bare "%!PS" entry comes last because it would
// match what the PDF and PPF entries are meant to catch. A new flavour belongs before kDos and
// kEpsf, and the closing null must stay at the end.
const char* const* const kTable[] = {kScitex1,
                                     kScitex2,
                                     kDcs1,
                                     kDcs2,
                                     kDcs3,
                                     kDcs4,
                                     kDcs5,
                                     kDcs6,
                                     kDcs7,
                                     kDcs8,
                                     kDcs9,
                                     kDcs10,
                                     kDosCreo,
                                     kCreo,
                                     kDosScitex,
                                     kScitex,
                                     kDosVornGraphics,
                                     kVornGraphics,
                                     kDosVornBrennick,
                                     kVornBrennick,
                                     kDosVorn,
                                     kVorn,
                                     kDosTarno,
                                     kTarno,
                                     kDosPhotoshop,
                                     kPhotoshop,
                                     kDosAI,
                                     kAI,
                                     kDosRoreVira,
                                     kRoreVira,
                                     kDos,
                                     kEpsf,
                                     kPsPdf,
                                     kPpf,
                                     kPs,
                                     nullptr};

FTD_TMagicTable Table() { return kTable; }
const char* ExtensionMap() { return "EPS:eps,epi,EPS,EPI;DCS:e,dcs,E,DCS;AI:ai,art,AI,ART;PPF:PPF,ppf;PS:PS,ps"; }

// Put together byte by byte, so neither the alignment of the pointer nor the byte order of the
// machine matters. The caller must provide four readable bytes.
std::uint32_t LE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Offset 0 stands for "no section". The length is compared with what is left after the offset,
// because a 32-bit sum could wrap: offset 0xFFFFFFF0 plus length 0x20 gives 0x10 and would seem to
// fit. The offset is tested first, so the subtraction cannot go below zero. A length of 0 passes.
bool InFile(std::uint32_t offset, std::uint32_t length, std::uint64_t size) {
  return offset != 0 && offset <= size && length <= size - offset;
}

std::string Lower(std::string s) {
  // The cast is needed because std::tolower is undefined for negative values, which a plain char
  // above 127 can have.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

QX_TArray Strings(const std::vector<std::string>& v) {
  QX_TArray a;
  for (const std::string& s : v) a.Append(QX_TAny(QX_TString(s.c_str())));
  return a;
}
QX_TArray Doubles(const std::vector<double>& v) {
  QX_TArray a;
  for (double d : v) a.Append(QX_TAny(QX_TDouble(d)));
  return a;
}

}  // namespace

// Needs the first 30 bytes of the file. The result is cleared first, so a call that fails leaves
// an empty header, not values from an earlier file. Only a wrong mark or a bad PostScript offset
// makes it fail; a bad preview section is just left at 0.
bool EPS_DosHeader::Read(const std::uint8_t* b, std::uint32_t count, std::uint64_t size, EPS_DosHeader& h) {
  h = EPS_DosHeader();
  if (!b || count < 30 || LE32(b) != 0xC6D3D0C5u) return false;
  h.psOffset = LE32(b + 4);
  h.psLength = LE32(b + 8);
  // The PostScript section must lie in the file (its length may run short: it is not used).
  if (h.psOffset < 30 || h.psOffset >= size) return false;
  // InFile accepts an empty section, hence the extra test of the length. In a file of 1000 bytes,
  // offset 900 with length 200 is refused because only 100 bytes remain; wmfOffset then stays 0
  // and ImageInfo does not offer it.
  if (InFile(LE32(b + 12), LE32(b + 16), size) && LE32(b + 16) != 0) {
    h.wmfOffset = LE32(b + 12);
    h.wmfLength = LE32(b + 16);
  }
  if (InFile(LE32(b + 20), LE32(b + 24), size) && LE32(b + 24) != 0) {
    h.tiffOffset = LE32(b + 20);
    h.tiffLength = LE32(b + 24);
  }
  return true;
}

// ---- The plug-in -----------------------------------------------------------------------------

EPS_TFTD::EPS_TFTD(const QX_TString& selection) : FTD_TPlugin(selection) {
  LWQ_Trace(kMask, 4, "EPS_TFTD::EPS_TFTD(This = %p)\n", static_cast<void*>(this));
  // The selection text may carry options separated by semicolons. From "EPS_TFTD;CopyDot=ABC" the
  // creators become "ABC": the key is compared without regard to case, while the value keeps its
  // own. Of several such entries the last one counts.
  const std::string text = selection.ToUTF8();
  std::size_t start = 0;
  while (start <= text.size()) {
    // For the last entry find returns npos and the minimum turns it into the text length. The
    // start then moves one past the end, which finishes the loop.
    const std::size_t end = std::min(text.find(';', start), text.size());
    const std::string entry = text.substr(start, end - start);
    if (entry.size() >= 7 && Lower(entry.substr(0, 7)) == "copydot")
      copydotCreators = entry.size() > 8 ? entry.substr(8) : std::string();
    start = end + 1;
  }
}

EPS_TFTD::~EPS_TFTD() { LWQ_Trace(kMask, 4, "EPS_TFTD::~EPS_TFTD(This = %p)\n", static_cast<void*>(this)); }

FTD_IPlugin* EPS_TFTD::Creator(const QX_TString& key) { return new EPS_TFTD(key); }

bool EPS_TFTD::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of EPS_TFTD\n");
  FTD_RegisterPlugin(QX_TString("EPS_TFTD"), &EPS_TFTD::Creator);
  FTD_RegisterPluginExtMap(QX_TString("EPS_TFTD"), &ExtensionMap);
  // Besides the factory for the plug-in name, the table has to be registered as well, since it is
  // what leads from the bytes of a file to a plug-in name.
  FTD_TMagic::RegisterMagic(QX_TString("EPS"), &Table);
  return true;
}

FTD_IContextPlugin* EPS_TFTD::CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                                  QX_TInt32 imageTypes, const QX_TList& plugins) {
  LWQ_Trace(kMask, 4, "EPS_TFTD::CreateContextPlugin(This = %p)\n", static_cast<void*>(this));
  // Must happen before the context is created: its constructor runs the whole scan, and flags left
  // set by an earlier file would make the scan ignore this file's entries.
  onceEob = onceEba = onceEol = false;
  return new EPS_TContextPlugin(this, url, buffer, level, imageTypes, plugins, new EPS_TParam());
}

// Moves past the rest of the line and its line end and returns the number of bytes passed. For
// "abc\r\nX" it returns 5 and leaves the position at X. A 0 from GetChar ends the count early.
std::uint32_t EPS_TFTD::SkipLineEnd(EPS_TBuffer& b) {
  std::uint32_t n = 0;
  unsigned c = b.GetChar();
  while (c && c != '\r' && c != '\n') ++n, c = b.GetChar();
  if (!c) return n;
  const unsigned first = c;
  ++n;
  c = b.GetChar();
  // A second line-end character counts only if it differs from the first, so "\r\n" is one line
  // end. In "\n\n" the second character already belongs to the data.
  if (c && (c == '\r' || c == '\n') && c != first) {
    ++n;
    c = b.GetChar();
  }
  // Step back over the first character after the line end: it belongs to the data.
  if (c) b.Seek(b.Position() - 1);
  return n;
}

bool EPS_TFTD::IsDataStart(const std::string& line) const {
  // Without this test a blank line, whose first word is empty too, would be taken for the start of
  // the data.
  if (dataStart.empty()) return false;
  // The line's first word is the data-start text; a text of several words is matched whole.
  std::string word;
  EPS_CopyWord(line, 0, word);
  if (word == dataStart) return true;
  std::size_t s = 0;
  while (s < line.size() && (line[s] == ' ' || line[s] == '\t')) ++s;
  // With a data-start text of "a b", the line "  a b " matches and "a b c" does not: blanks may
  // surround the text, but no other character may follow it.
  if (line.compare(s, dataStart.size(), dataStart) != 0) return false;
  for (std::size_t i = s + dataStart.size(); i < line.size(); ++i)
    if (line[i] != ' ' && line[i] != '\t') return false;
  return true;
}

// Finds the first data byte behind a binary section comment. If the data-start text is known, the
// line holding it is searched for; if not, the next line is taken as that line and its first word
// becomes the text. In both cases the offset finally moves past one whole line.
void EPS_TFTD::LocateBinary(EPS_TBuffer& b, EPS_TParam& p, const std::string& line) {
  p.SetDataLength(EPS_ParseIntToken(line, 1));
  p.SetDataOffset(b.AbsolutePosition());
  // Position counts within the current window and AbsolutePosition within the file. Seeks use the
  // first, and only differences between window positions are added to the stored offset.
  const std::uint32_t back = b.Position();
  if (!dataStart.empty()) {
    std::uint32_t start = back;
    // Looks at no more than ten lines, since what follows may be binary data and not text.
    for (int i = 0; i < 10 && b.Position() < b.Size(); ++i) {
      const std::uint32_t at = b.Position();
      const std::string& l = b.ReadLine();
      if (IsDataStart(l)) {
        // If the search begins at window position 100, file position 5000, and the line is found
        // at 140, the offset becomes 5040. For the line "image" with one line-end character
        // SkipLineEnd below then adds 6, giving 5046.
        p.SetDataOffset(p.GetDataOffset() + (at - start));
        // Other lines between the comment and the data start rule out acquisition, though the
        // offset is still recorded.
        if (at != start) p.SetNotAcquirable();
        start = at;
        break;
      }
    }
    // Goes back to the line that was found, or to the beginning of the search if none was, so that
    // SkipLineEnd counts from the place the offset stands for.
    if (start < b.Size()) b.Seek(start);
  } else if (b.Position() < b.Size()) {
    std::string word;
    EPS_CopyWord(b.ReadLine(), 0, word);
    dataStart = word;
    // The line was read only for its first word; the position returns to its start because
    // SkipLineEnd has to pass it again and count its bytes.
    b.Seek(back);
  }
  p.SetDataOffset(p.GetDataOffset() + SkipLineEnd(b));
}

// The byte count of the comment covers the operator line in front of the data as well, so that
// line is taken off. With a count of 1000 and a next line "image" plus one line-end character, the
// offset moves on by 6 and the length becomes 994. If the next line is no operator, the length
// alone is stored.
void EPS_TFTD::LocateData(EPS_TBuffer& b, EPS_TParam& p, const std::string& line) {
  const std::int32_t count = EPS_ParseIntToken(line, 1);
  p.SetDataLength(count);
  if (b.Position() >= b.Size()) return;
  // Both positions are taken before ReadLine moves on, as they mark the start of the operator
  // line.
  const std::uint32_t back = b.Position(), absolute = b.AbsolutePosition();
  const std::string next = b.ReadLine();
  std::string word;
  EPS_CopyWord(next, 0, word);
  if (!(word == "exec" || word == "image" || IsDataStart(next))) return;
  b.Seek(back);
  const std::uint32_t n = SkipLineEnd(b);
  p.SetDataOffset(absolute + n);
  // Widened first because n is unsigned: in 32 bits a count smaller than n would wrap to a huge
  // length.
  p.SetDataLength(static_cast<std::int64_t>(count) - n);
}

// Handles one line, and a nonzero result ends the scan. The keyword k is passed apart from the
// line because on a "%%+" line it is that of the comment being continued. The values still start
// at token 1 there, since "%%+" takes the place of the keyword. Much of what the branches do
// depends on what earlier lines set.
int EPS_TFTD::ParseComment(EPS_TBuffer& b, EPS_TParam& p, const std::string& line, const std::string& k) {
  std::string text;
  if (k == "%!PS-Adobe-2.0" || k == "%!PS-Adobe-3.0" || k == "%!PS-Adobe-3.1") {
    // "%!PS-Adobe-" is 11 characters long, so "%!PS-Adobe-3.0" leaves "3.0".
    p.SetDSCVersion(k.substr(11));
    EPS_CopyRest(line, 1, text);
    // Without an "EPSF-" part the file is not read further. The EPSF version then stays empty,
    // which makes ImageInfo refuse the file; the test also keeps the substr below within the text.
    if (text.size() < 5) return 1;
    p.SetEPSFVersion(text.substr(5));
  } else if (k == "%%Creator:") {
    EPS_CopyRest(line, 1, text);
    p.SetCreator(text);
    EPS_CopyToken(line, 1, text);
    // Compares only the first word of the creator, so a version number behind the name does not
    // matter.
    if (text == "Brisque" || text == "CorelDRAW" || text == "RAMpage") p.SetNotAcquirable();
  } else if (k == "%%BoundingBox:") {
    // The box is given as left, bottom, right, top, and the size is passed with the height first:
    // "0 0 612 792" gives 792 and 612. The subtraction is done in double, so extreme integers
    // cannot overflow.
    p.SetBoundingBoxSize(static_cast<double>(EPS_ParseIntToken(line, 4)) - EPS_ParseIntToken(line, 2),
                         static_cast<double>(EPS_ParseIntToken(line, 3)) - EPS_ParseIntToken(line, 1), false);
  } else if (k == "%%HiResBoundingBox:") {
    p.SetBoundingBoxSize(EPS_ParseNumberToken(line, 4) - EPS_ParseNumberToken(line, 2),
                         EPS_ParseNumberToken(line, 3) - EPS_ParseNumberToken(line, 1), true);
  } else if (k == "%%DocumentProcessColors:" || k == "%%DocumentCustomColors:") {
    EPS_CopyRest(line, 1, text, line.size() + 1);
    std::size_t pos = 0;
    // Each call returns the position behind the name it read, which is what moves the loop on.
    // Empty names are skipped.
    while (pos < text.size()) {
      std::string name, type;
      pos = EPS_ReadInkName(text, pos, name, type);
      if (!name.empty()) p.AddInk(name, type, std::string(), true);
    }
  } else if (k == "%ImageData:" || k == "%%VornEPS:%ImageData:") {
    // The data-start text goes along with the line; it is the same member that IsDataStart and
    // LocateBinary use to recognise the line in front of the data.
    p.ParseImageData(line, dataStart);
  } else if (k == "%%BeginBinary:" || k == "%%BeginBinary") {
    LocateBinary(b, p, line);
  } else if (k == "%BeginData:" || k == "%%BeginData:") {
    LocateData(b, p, line);
  } else if (IsDataStart(line)) {
    // The operator line itself came by in the scan, so the data begin right behind its line end.
    p.SetDataOffset(b.AfterOneLineEnd());
  } else if (k == "%%CMYKCustomColor:" || k == "%%RGBCustomColor:") {
    EPS_CopyRest(line, 1, text, line.size() + 1);
    // The line is rebuilt with the keyword so that a continuation is stored in full: "%%+ 0 1 0 0
    // Red" becomes "%%CMYKCustomColor: 0 1 0 0 Red". A stored line can then be read without the
    // one before it.
    p.AddCustomColor(k + " " + text);
  } else if (k == "/Decode") {
    EPS_CopyRest(line, 1, text);
    p.SetDecode(text);
  } else if ((k == "/kfact" || k == "/K") && p.GetCompression().empty()) {
    // Applies only while no compression is known, so the first source that names one decides. Here
    // -1 gives Group 4, 0 gives Group 3, and another value gives the T4 form.
    const std::int32_t kk = EPS_ParseIntToken(line, 1);
    p.SetCCITTK(kk);
    p.SetCompression(kk == -1 ? "CCITT_Group4_T6" : kk == 0 ? "CCITT_Group3" : "CCITT_Group3_T4");
  } else if (k == "/eba" && !onceEba) {
    // The first definition in the file counts and later ones are passed over. CreateContextPlugin
    // clears the flag for the next file.
    onceEba = true;
    p.SetCCITTEncodedByteAlign(EPS_ParseBoolToken(line, 1));
  } else if ((k == "/eob" || k == "/EndOfBlock") && !onceEob) {
    // Both spellings share one flag, so whichever comes first decides.
    onceEob = true;
    p.SetCCITTEndOfBlock(EPS_ParseBoolToken(line, 1));
  } else if (k == "/eol" && !onceEol) {
    onceEol = true;
    p.SetCCITTEndOfLine(EPS_ParseBoolToken(line, 1));
  } else if (k == "/BlackIs1") {
    p.SetCCITTBlackIs1(EPS_ParseBoolToken(line, 1));
  } else if (k == "/CCITTFaxDecode" && p.GetCompression().empty()) {
    // A fax filter named before a K value is taken as Group 4. A /K that follows no longer changes
    // this, because the compression is then set.
    p.SetCCITTK(-1);
    p.SetCompression("CCITT_Group4_T6");
  } else if (k == "/cols") {
    p.SetCCITTRowSize(EPS_ParseIntToken(line, 1));
  } else if (k == "/DataSource") {
    // The filter and its settings may stand on one line, so each slash is treated as the start of
    // a small line with its value at token 1. In "/DataSource currentfile << /K 0 >>
    // /CCITTFaxDecode filter" the /K comes first and sets Group 3; the filter name then finds the
    // compression set and does not replace it.
    for (std::size_t at = line.find('/'); at != std::string::npos; at = line.find('/', at + 1)) {
      const std::string rest = line.substr(at);
      std::string token;
      EPS_CopyWord(rest, 0, token);
      if (token == "/CCITTFaxDecode" && p.GetCompression().empty()) {
        p.SetCCITTK(-1);
        p.SetCompression("CCITT_Group4_T6");
      } else if (token == "/EndOfBlock") {
        p.SetCCITTEndOfBlock(EPS_ParseBoolToken(rest, 1));
      } else if (token == "/EncodedByteAlign") {
        p.SetCCITTEncodedByteAlign(EPS_ParseBoolToken(rest, 1));
      } else if (token == "/BlackIs1") {
        p.SetCCITTBlackIs1(EPS_ParseBoolToken(rest, 1));
      } else if (token == "/K" && p.GetCompression().empty()) {
        const std::int32_t kk = EPS_ParseIntToken(rest, 1);
        p.SetCCITTK(kk);
        p.SetCompression(kk == -1 ? "CCITT_Group4_T6" : kk == 0 ? "CCITT_Group3" : "CCITT_Group3_T4");
      }
    }
  } else if (k == "/compfile") {
    for (std::size_t at = line.find('/'); at != std::string::npos; at = line.find('/', at + 1)) {
      std::string token;
      EPS_CopyWord(line.substr(at), 0, token);
      // A type coding of 5 that is already set is kept.
      if (token == "/DCTDecode" && p.GetTypeCoding() != 5) p.SetTypeCoding(4);
      if (token == "/LZWDecode") p.SetCompression("LZW");
    }
  } else if (k == "%RealCreator:") {
    EPS_CopyToken(line, 1, text);
    if (text == "PageComposer") p.SetNotAcquirable();
  } else if (k == "/ImageWidth" || k == "/Width") {
    p.SetNrColumns(EPS_ParseIntToken(line, 1));
  } else if (k == "/ImageHeight" || k == "/Height" || k == "/rows") {
    p.SetNrRows(EPS_ParseIntToken(line, 1));
  } else if (k == "/BitsPerComponent") {
    p.SetBitsPerPlane(EPS_ParseIntToken(line, 1), false);
  } else if (k == "/CIEBasedDEFG") {
    p.SetCalibrated(true);
  } else if (k == "/packbitsdecode") {
    p.SetCompression("PackBits");
  } else if (k == "/FlateDecode") {
    p.SetCompression("Flate");
    // Depends on the creator comment having been read before this line.
    if (p.GetCreator() == "RIP Gateway") p.SetTypeCoding(6);
  } else if (k == "/RunLengthDecode") {
    // Tests for Flate before the next line replaces the compression; with the two steps swapped
    // the pair of filters would go unnoticed.
    if (p.GetCompression() == "Flate") p.SetTypeCoding(6);
    p.SetCompression("PackBits");
  } else if (k == "/LZWDecode") {
    p.SetCompression("LZW");
  } else if (k == "%VectorMaskedImagery") {
    p.SetNotAcquirable();
  } else if (k == "%ADO_ContainsXMP:") {
    p.SetContainsXMP();
  } else if (k == "%begin_xml_packet:") {
    const std::int64_t n = EPS_ParseIntToken(line, 1);
    // The count comes from the file: a negative count, one past the end of the file or one
    // beyond the packet limit is not read.
    const EPS_TFileRegion region = EPS_FileRegionOfURL(p.GetURL());
    // The copy of the packet that cannot be allocated is reported as such.
    try {
      if (n > 0 && n <= kMaxXMP && (p.GetURL().GetPath().IsEmpty() || region.path.empty())) {
        // A memory buffer (no file behind the URL) is scanned as one window holding the whole
        // file: the packet is taken from it when the window holds all of it.
        const std::uint32_t at = b.Position();
        // Only bytes held by the buffer are copied. The position is checked first so that the
        // unsigned subtraction cannot wrap. It is not moved either, so the scan goes on through
        // the lines of the packet.
        if (b.Data() && at <= b.Size() && n <= static_cast<std::int64_t>(b.Size() - at))
          p.SetXMPPacket(std::string(reinterpret_cast<const char*>(b.Data()) + at, static_cast<std::size_t>(n)));
      } else if (n > 0 && n <= kMaxXMP) {
        const std::int64_t size = static_cast<std::int64_t>(region.size);
        // The packet is read from the file and not from the window, because it may reach past the
        // window's end. The bound is written as a subtraction for the same reason as in InFile.
        if (b.AbsolutePosition() <= size && n <= size - b.AbsolutePosition()) {
          // The packet's bytes from the file of the URL (the section an "embed" URL names),
          // released once copied; a file that cannot be read gives no packet.
          try {
            const std::unique_ptr<IOB_IBuffer> part(
                IOB_OpenURLBuffer(p.GetURL(), b.AbsolutePosition(), 0, static_cast<QX_TUInt32>(n)));
            // A buffer shorter than the count gives no packet at all, not a cut one.
            const std::uint8_t* bytes = part->Size() == static_cast<QX_TUInt32>(n) ? part->Data() : nullptr;
            if (bytes) p.SetXMPPacket(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n)));
          } catch (const IOB_EBuffer&) {
          }
        }
      }
    } catch (const std::bad_alloc&) {
      IOG_RAISE(EPS_EFTDNoMemory());
    }
  }
  return 0;
}

// ---- The context plug-in -----------------------------------------------------------------------

EPS_TContextPlugin::EPS_TContextPlugin() = default;

EPS_TContextPlugin::EPS_TContextPlugin(EPS_TFTD* plugin, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level,
                                       QX_TInt32 imageTypes, const QX_TList& plugins, EPS_TParam* given)
    : FTD_TFormatContext(plugin, url, buffer, level, imageTypes, plugins), params(given) {
  LWQ_Trace(kMask, 4, "EPS_TContextPlugin::EPS_TContextPlugin(This = %p)\n", static_cast<void*>(this));
  // Must come before Scan, which uses the parameters without a further test.
  if (!params) IOG_RAISE(EPS_EFTDNoMemory());
  // The scan is complete when the constructor returns. It runs before the members of a derived
  // context exist, so what a flavour wants to collect has to go into the parameter object or the
  // plug-in.
  Scan(*plugin);
}

EPS_TContextPlugin::~EPS_TContextPlugin() {
  LWQ_Trace(kMask, 4, "EPS_TContextPlugin::~EPS_TContextPlugin(This = %p)\n", static_cast<void*>(this));
}

// Reads lines until the window is used up or the scan is over. Only the second case sets "ended";
// Scan uses it, together with IsIncomplete, to decide whether another window is loaded.
void EPS_TContextPlugin::ScanLines(EPS_TFTD& plugin, EPS_TBuffer& b, std::string& previous, bool& ended) {
  while (true) {
    const std::string line = b.ReadLine();
    // Does not set "ended": a line cut off by the end of the window is finished when the next
    // window has been loaded.
    if (b.IsIncomplete() || line.empty()) return;
    std::string keyword;
    EPS_CopyToken(line, 0, keyword);
    // The keyword is the first word as written (a parenthesised first word keeps its text).
    EPS_CopyWord(line, 0, keyword);
    // From these marks on, no further comments about the image are read.
    if (keyword == "%%Trailer" || keyword == "%%EOF" || keyword == "%%EndPageSetup") {
      ended = true;
      return;
    }
    // A second "%!PS" header belongs to a document nested in this one, whose comments must not
    // overwrite those of the outer file. The first header passes because no DSC version is stored
    // yet.
    if (keyword.compare(0, 4, "%!PS") == 0 && !params->GetDSCVersion().empty()) {
      ended = true;
      return;
    }
    // A continuation line takes over the last real keyword and does not become "previous" itself,
    // so several "%%+" lines in a row all belong to the same comment.
    if (keyword == "%%+")
      keyword = previous;
    else
      previous = keyword;
    try {
      if (plugin.ParseComment(b, *params, line, keyword)) {
        ended = true;
        return;
      }
    } catch (const QX_EException&) {
      // A comment that cannot be handled ends the scan; what was read so far stays.
      ended = true;
      return;
    } catch (const std::exception&) {
      ended = true;
      return;
    }
    // Once the data offset is known, the bytes that follow are image data and must not be read as
    // lines. A data section comment ends the scan even when LocateData found no offset.
    if (params->GetDataOffset() != 0 || keyword == "%BeginData:" || keyword == "%%BeginData:") {
      ended = true;
      return;
    }
  }
}

void EPS_TContextPlugin::Scan(EPS_TFTD& plugin) {
  IOB_TBuffer& given = GetBuffer();
  // Set before the first line is read, since ParseComment opens the XMP packet through this URL.
  params->SetURL(GetURL());
  params->SetCopydotCreators(plugin.copydotCreators);
  // Declared outside the window loop so that a "%%+" line at the start of a window still finds its
  // keyword from the window before.
  std::string previous;
  bool ended = false;
  // The file behind the buffer, when there is one; a memory buffer is scanned as it is.
  std::unique_ptr<IOB_IBuffer> file(given.GetFileSlice());
  if (!file) {
    // A memory buffer: one pass over its bytes.
    const std::uint8_t* bytes = given.Size() ? given.PointerAt(0) : nullptr;
    fileSize = given.Size();
    // An empty buffer leaves the parameters untouched; without an EPSF version ImageInfo then
    // returns 1.
    if (!bytes) return;
    hasDos = EPS_DosHeader::Read(bytes, given.Size(), fileSize, dos);
    // A DOS header whose PostScript section starts at or after the end of the bytes held.
    if (!hasDos && given.Size() >= 8 && LE32(bytes) == 0xC6D3D0C5u && LE32(bytes + 4) >= given.Size())
      IOG_RAISE(EPS_EParamsOffsetIsOverTheBuffer());
    if (hasDos) params->SetPostScriptOffset(dos.psOffset);
    LWQ_Trace(kMask, 16, "Memory buffer. Size: %u\n", static_cast<unsigned>(given.Size()));
    EPS_TBuffer b(bytes, given.Size(), 0);
    // The lines begin at the PostScript section; the binary header in front of it would not give
    // usable lines.
    if (hasDos) b.Seek(dos.psOffset);
    ScanLines(plugin, b, previous, ended);
    return;
  }
  // The file (or the section of it that an "embed" URL names; every offset below is relative
  // to the section's start), read in windows of 1 MiB: opened anew from the URL, or, for a
  // buffer handed over without one, as slices of the file behind the buffer.
  const bool byURL = !GetURL().GetPath().IsEmpty();
  LWQ_Trace(kMask, 16, "File = %s)\n",
            byURL ? EPS_FileRegionOfURL(GetURL()).path.c_str() : GetURL().GetText().ToUTF8());
  fileSize = file->Size();
  // A shorter file cannot hold the DOS header, so it is scanned from its first byte.
  if (fileSize >= 30) {
    const std::unique_ptr<IOB_IBuffer> head(file->Slice(0, 30, false));
    hasDos = EPS_DosHeader::Read(head->Data(), 30, fileSize, dos);
  }
  if (hasDos) params->SetPostScriptOffset(dos.psOffset);
  // From here on "file" is null for a URL, so the loop below must choose its source by the same
  // flag.
  if (byURL) file.reset();  // the slice is released; the windows come from the URL
  // Offsets are 32-bit in the ticket: a file beyond 4 GiB is scanned up to there.
  const std::uint64_t end = std::min<std::uint64_t>(fileSize, UINT32_MAX);
  std::uint64_t offset = hasDos ? dos.psOffset : 0;
  std::unique_ptr<EPS_TBuffer> b;
  while (!ended && offset < end) {
    // The minimum keeps the size within 32 bits. A file of 2.5 MiB without a DOS header is read as
    // two windows of 1 MiB and one of half a MiB.
    const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(kWindow, end - offset));
    std::unique_ptr<IOB_IBuffer> window;
    try {
      window.reset(byURL ? IOB_OpenURLBuffer(GetURL(), static_cast<QX_TUInt32>(offset), 0, want)
                         : file->Slice(static_cast<QX_TUInt32>(offset), want, false));
    } catch (const IOB_EBufferSliceStartsAfterEnd&) {
      break;  // the file ends before the next window
    }
    const std::uint32_t count = std::min(window->Size(), want);
    const std::uint8_t* bytes = count ? window->Data() : nullptr;
    // Also guards the loop: with a count of 0 the offset would stay where it is and the same
    // window would be asked for again without end.
    if (!bytes) break;
    if (!b)
      b = std::make_unique<EPS_TBuffer>(bytes, count, static_cast<std::uint32_t>(offset));
    else
      b->Init(bytes, count, static_cast<std::uint32_t>(offset));
    LWQ_Trace(kMask, 16, "File-mapped buffer. Offset low: %u, Offset high: %u, Size: %d\n",
              static_cast<unsigned>(offset), 0u, static_cast<int>(count));
    ScanLines(plugin, *b, previous, ended);
    // The last line was complete, so nothing has to be carried over and the scan is done.
    if (!b->IsIncomplete()) break;
    // Moves by the whole window, so the first part of a cut line is not read again. This is why
    // the buffer object is kept and given the new bytes through Init.
    offset += count;
  }
}

// Answers for one image position. With a DOS header position 0 is the EPS image, 1 the preview and
// 2 the alternate image; without one there is no preview and the alternate image moves to position
// 1. A position without an image gives 4, and a file that is not EPSF gives 1.
QX_TInt32 EPS_TContextPlugin::ImageInfo(IOB_TImageTicket& ticket, QX_TInt32 position) {
  LWQ_Trace(kMask, 16, "EPS_TContextPlugin::ImageInfo(This = %p, FillLevel = %d, Position = %d, ImageTypes = 0x%x)\n",
            static_cast<void*>(this), GetFillLevel(), position, GetImageTypes());
  if (params->GetEPSFVersion().empty()) return 1;
  if (hasDos) {
    if (position == 0) return FillTicket(ticket, GetFillLevel());
    if (position == 1) {
      // The preview: only a section that lies inside the file is offered.
      // Only a preview section that lies inside the file is offered (image type 1, preview).
      if (dos.wmfOffset)
        return FTD_TCore::SetEmbeddedImage(ticket, GetImageTypes(), dos.wmfOffset, dos.wmfLength, 0, 1, 0, 0);
      if (dos.tiffOffset)
        return FTD_TCore::SetEmbeddedImage(ticket, GetImageTypes(), dos.tiffOffset, dos.tiffLength, 0, 1, 0, 0);
      return 4;
    }
    if (position == 2) return params->HasAlternateImage() ? AlternateImageInfo(ticket, GetFillLevel()) : 4;
    return 4;
  }
  IOB_TBuffer& b = GetBuffer();
  // The size is tested before the pointer is taken, because the comparison below reads four bytes.
  const std::uint8_t* head = b.Size() >= 4 ? b.PointerAt(0) : nullptr;
  if (!head || std::memcmp(head, "%!PS", 4) != 0) return 1;
  if (position == 0) return FillTicket(ticket, GetFillLevel());
  if (position == 1) return params->HasAlternateImage() ? AlternateImageInfo(ticket, GetFillLevel()) : 4;
  return 4;
}

QX_TInt32 EPS_TContextPlugin::AlternateImageInfo(IOB_TImageTicket&, QX_TInt32) { return 1; }

// Without a link, or with a link whose parent type is 0, the image type is 3.
QX_TInt32 EPS_TContextPlugin::LinkedImageType(const IOB_TImageTicket& t) {
  const auto* link = reinterpret_cast<const FTD_TLink*>(t.FTDLink());
  return link && link->parentImageType != 0 ? link->parentImageType : 3;
}

// An image without a link has no related image, which is stored as -1.
QX_TInt32 EPS_TContextPlugin::LinkedRelatedIndex(const IOB_TImageTicket& t) {
  const auto* link = reinterpret_cast<const FTD_TLink*>(t.FTDLink());
  return link ? link->parentPosition : -1;
}

// Fills the ticket in steps and returns as soon as the requested level is reached, so a field must
// be set before the return of its level. The order also matters for the parameters: the margin
// test may withdraw acquisition halfway, and the parts below it use the new state.
QX_TInt32 EPS_TContextPlugin::FillTicket(IOB_TImageTicket& t, QX_TInt32 level) {
  EPS_TParam& p = *params;
  t.Clear();
  t.FillLevel = level;
  t.FileFormat = QX_TString("EPS");
  std::string creator = p.GetCreator();
  // A creator written as a PostScript string is handled too: "(Foo Bar 1.0)" loses its parenthesis
  // and then everything from the first blank, so "Foo" remains.
  if (!creator.empty() && creator[0] == '(') creator.erase(0, 1);
  creator = creator.substr(0, creator.find(' '));
  // A word over the limit is dropped entirely and not shortened; the version then ends after the
  // EPSF number and a blank.
  if (creator.size() > EPS_kMaxText) creator.clear();
  t.FileFormatVersion = QX_TString((p.GetEPSFVersion() + " " + creator).c_str());
  if (level <= IOB_TImageTicket::kFileType) return 0;
  // Decided before the margins are examined, so an empty name here reflects only what the scan
  // found.
  t.ImageProcessor = QX_TString(p.CanAcquire() ? "EPS_TFactory" : "");
  t.ImageSubtype = p.GetImageSubtype();
  if (level <= IOB_TImageTicket::kImageProcessor) return 0;
  t.ImageType = LinkedImageType(t);
  t.RelatedIndex = LinkedRelatedIndex(t);
  t.MeasurementUnits = 3;
  t.VRealSize = p.GetVRealSize();
  t.HRealSize = p.GetHRealSize();
  t.VResolution = p.GetVResolution();
  t.HResolution = p.GetHResolution();
  t.NrRows = p.GetNrRows();
  t.NrColumns = p.GetNrColumns();
  t.MarginTop = p.GetMarginTop();
  t.MarginLeft = p.GetMarginLeft();
  t.MarginBottom = p.GetMarginBottom();
  t.MarginRight = p.GetMarginRight();
  t.AlphaPlane = 0;
  t.Rotation = 0;
  t.NrPages = 1;
  t.SetODLLevel(1);
  // Margins come from calculations in floating point, so tiny remainders must not count as real
  // ones. If the environment variable is set, whatever its value, files with margins stay
  // acquirable.
  const double eps = 1e-6;
  if ((std::abs(t.MarginTop) > eps || std::abs(t.MarginLeft) > eps || std::abs(t.MarginBottom) > eps ||
       std::abs(t.MarginRight) > eps) &&
      !std::getenv("EPS_ALLOW_MARGINS"))
    p.SetNotAcquirable();
  t.ChannelEncoding = p.GetChannelEncoding(p.GetNrInks());
  const std::uint32_t inks = p.GetNrInks();
  t.NrInks = static_cast<QX_TUInt16>(inks);
  // The processor named above stays: a later fill of these parameters names none.
  t.SetAcquireLevel(p.CanAcquire() ? 3 : 1);
  if (level <= IOB_TImageTicket::kBasicInfo) return 0;
  if (!t.ExtendedInfoDict) t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  QX_TDict& x = *t.ExtendedInfoDict;
  if (inks) {
    x.Set("Ink.Names", QX_TAny(Strings(p.GetInkNames())));
    x.Set("Ink.Types", QX_TAny(Strings(p.GetInkTypes())));
  }
  if (!p.GetInkPreviews().empty()) x.Set("EPS.InkPreviews", QX_TAny(Strings(p.GetInkPreviews())));
  if (inks) {
    x.Set("Ink.R", QX_TAny(Doubles(p.GetInkR())));
    x.Set("Ink.G", QX_TAny(Doubles(p.GetInkG())));
    x.Set("Ink.B", QX_TAny(Doubles(p.GetInkB())));
  }
  // The reference point is written only for a margin that is clearly positive at the left or top.
  if (t.MarginLeft > 1e-4 || t.MarginTop > 1e-4) {
    x.Set("VReference", QX_TAny(QX_TDouble(t.MarginTop)));
    x.Set("HReference", QX_TAny(QX_TDouble(t.MarginLeft)));
  }
  // These entries describe how to read the data, so they are left out when the data cannot be
  // acquired.
  if (p.CanAcquire()) {
    // A file that declares no inks is treated as having one plane.
    x.Set("NrPlanes", QX_TAny(static_cast<QX_TUInt8>(inks ? inks : 1)));
    if (p.GetNrPadPlanes()) x.Set("EPS.NrPadPlanes", QX_TAny(p.GetNrPadPlanes()));
    if (p.GetBitsPerPlane()) x.Set("BitsPerPlane", QX_TAny(p.GetBitsPerPlane()));
    if (p.GetDataOffset()) x.Set("ImageData", QX_TAny(p.GetImageData()));
    if (p.GetTypeCoding()) x.Set("EPS.TypeCoding", QX_TAny(QX_TInt32{p.GetTypeCoding()}));
    if (p.IsInverted()) x.Set("EPS.Inverted", QX_TAny(QX_TBool(true)));
    x.Set("EPS.Interleave", QX_TAny(QX_TInt32{p.GetInterleave()}));
    const std::string& c = p.GetCompression();
    // An explicit "NoCompress" is treated like a missing compression, so a ticket without the
    // entry means plain data.
    if (!c.empty() && c != "NoCompress") {
      x.Set("Compression", QX_TAny(QX_TString(c.c_str())));
      if (c == "CCITT_Group3" || c == "CCITT_Group3_T4" || c == "CCITT_Group4_T6") {
        // A row length given by the file goes before the image width. Without one, an image of
        // 2480 columns gets a row size of 2480; if both are 0 the entry is left out.
        const std::uint32_t rs = p.GetCCITTRowSize() ? p.GetCCITTRowSize() : p.GetNrColumns();
        if (rs) x.Set("EPS.CCITT.RowSize", QX_TAny(QX_TInt32(static_cast<QX_TInt32>(rs))));
        x.Set("EPS.CCITT.K", QX_TAny(QX_TInt32{p.GetCCITTK()}));
        // The three flags are written only when true, so a missing entry stands for false.
        if (p.GetCCITTEndOfBlock()) x.Set("EPS.CCITT.Eob", QX_TAny(QX_TBool(true)));
        if (p.GetCCITTEndOfLine()) x.Set("EPS.CCITT.Eol", QX_TAny(QX_TBool(true)));
        if (p.GetCCITTEncodedByteAlign()) x.Set("EPS.CCITT.Eba", QX_TAny(QX_TBool(true)));
      }
    }
  }
  // Applies to one-bit data only, even when the creator is on the copydot list.
  if (p.IsCopydot() && p.GetBitsPerPlane() == 1) x.Set("Copydot", QX_TAny(QX_TBool(true)));
  if (p.GetCalibrated()) x.Set("EPS.Calibrated", QX_TAny(QX_TBool(true)));
  // The job metadata of a packet one of the system's own producers wrote (not a copy passed
  // through the imposition program, whose packet describes another document).
  IOB_TXMPExtractor* xmp = p.GetXMPExtractor();
  if (xmp && xmp->IsVornXMP() && p.GetCreator().find("ZORAzovid") == std::string::npos) {
    // Its data only add to the description: a step that fails is traced and the fill goes on.
    auto step = [&](auto&& f) {
      // Each step is guarded on its own, so one bad value costs only the data of that step and the
      // later steps still run.
      try {
        f();
      } catch (const QX_EException& e) {
        LWQ_Trace(kMask, 4, "EPS: XMP data not added: %s\n", e.GetClassName());
      } catch (const XMPJobMeta_Error& e) {
        // A value of the packet the toolkit cannot convert: that step's data are left out.
        LWQ_Trace(kMask, 4, "EPS: XMP data not added: %s\n", e.what());
      }
    };
    step([&] { xmp->AddJobData(t, x); });
    step([&] {
      QX_TURL base;
      xmp->AddDocumentData(t, x, base);
    });
    step([&] { xmp->AddScreenData(t, x); });
    step([&] { xmp->AddDimensionData(t, x); });
    // The inks of screened output, else those of the document.
    step([&] {
      // The document's inks are a fallback, used only when the first call reports that it added
      // nothing.
      if (!xmp->AddGVInkData(t, x)) xmp->AddInkData(t, x, false);
    });
  }
  return 0;
}
