// The XMP extractor over the job-metadata object: the document, job, page, layer, reference,
// font, ink, screen and barcode data of a packet, and screened output's inks, dimensions and
// version.
#include "iobase/iob_xmp_extractor.h"

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tarray.h>
#include <iobase/iob_utils.h>
#include <jobmeta/xmp_jobmeta.h>
#include <reuse/lwq_messages.h>

#include "model/ink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

// The version list of this source, offered to the optional version registry.
#include <iobase/iob_version.h>
IOB_VERSION_LIST("IOB_XMP")
#include <iobase/iobase_version.h>
IOB_VERSION_REQUIRES("IOBASE", 2)

namespace {

// Every trace call in this source passes this mask, and Listing() tests the same one, so trace
// lines and stderr listings are switched within one category. Only the level differs: 4 for the
// trace lines, 64 for the listings.
constexpr std::uint32_t kMask = 0x100;

// The listings go straight to stderr and not through LWQ_Trace, so each method asks here first.
// The answer is taken anew at each call, so a listing can be switched on between two methods.
bool Listing() { return LWQ_TraceEnabled(kMask, 64) != 0; }

// The text passes through c_str(), so it ends at the first NUL byte, if the packet's value has one
// inside.
QX_TString Text(const std::string& s) { return QX_TString(s.c_str()); }

// Attributes of screened-output inks; the empty text is 0 here.
QX_TUInt32 GVInkAttribute(const std::string& attribute) {
  // The position in this table is the stored code less one: "normal" is 1, "varnish" is 3. Letter
  // case is ignored. A new name belongs at the end, with the loop bound raised, because moving an
  // entry changes the codes written to "Ink.Attrs".
  static const char* const kNames[] = {"normal", "opaque", "varnish", "technical"};
  for (QX_TUInt32 i = 0; i < 4; ++i)
    if (strcasecmp(attribute.c_str(), kNames[i]) == 0) return i + 1;
  // An unknown word and the empty text both end here as 0, so a caller that must tell them apart
  // has to test for the empty text first, as IOB_XMP_InkAttribute does.
  return 0;
}

}  // namespace

// The book decides whenever it is given, and the type is then not looked at. A book "none" gives
// the empty type even if the type is "velmora"; a book with another name becomes the type itself.
// Only with an empty book does the type count.
QX_TString IOB_XMP_InkType(const QX_TString& book, const QX_TString& type) {
  if (!book.IsEmpty()) return book == QX_TString("none") ? QX_TString() : book;
  // The one type name that is translated, in any letter case: "Velmora" gives "wqz1000c". Other
  // types are returned as they stand.
  if (strcasecmp(type.ToUTF8(), "velmora") == 0) return QX_TString("wqz1000c");
  return type;
}

// A name may stand anywhere in the creator text, but it must match in letter case and be followed
// by a blank: "Vorn 5" is accepted, "Vorn" alone and "vorn 5" are not. Because case counts,
// several spellings of one name are listed, and the blank at the end of each entry must stay.
bool IOB_XMP_IsVornProducer(const QX_TString& creatorTool) {
  static const char* const kProducers[] = {"Vorn-Graphics ", "Vorn ",    "Drumvex ", "Loftmere ",
                                           "Corvant ",       "Cratwel ", "CratWel ", "CRATWEL ",
                                           "Quor ",          "QUOR ",    "ODLPAI "};
  const std::string text = creatorTool.ToUTF8();
  if (text.empty()) return false;
  for (const char* p : kProducers)
    if (text.find(p) != std::string::npos) return true;
  return false;
}

namespace {

// Reads up to 'most' decimal digits at 'at'; false when there is none.
bool Digits(const std::string& t, std::size_t& at, std::size_t most, long& value) {
  // The start is kept so that the loop can count digits while it moves the caller's position. With
  // at most 4 digits, "20240" reads 2024 and leaves the position on the last 0. The small limits
  // used by the callers also keep the value far from overflowing.
  const std::size_t start = at;
  value = 0;
  while (at < t.size() && at - start < most && t[at] >= '0' && t[at] <= '9') value = value * 10 + (t[at++] - '0');
  return at > start;
}

}  // namespace

// Never refuses a text: what cannot be read keeps its default, so an empty text gives 1970-01-01
// 00:00:00. The result is in universal time. "2024-03-05T10:20:30.25+02:00" reads 10:20:30 with
// 250000 microseconds and an offset of 7200 seconds, and gives 08:20:30.25 on the same day.
QX_TTime IOB_XMP_ParseDate(const QX_TString& text) {
  const std::string t = text.ToUTF8();
  long year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  QX_TUInt32 micro = 0;
  std::size_t at = 0;
  long y = 0, mo = 0, d = 0;
  std::size_t probe = 0;
  // The date counts only when year, month and day are all there. The chain works on 'probe' and
  // leaves 'at' at 0 until it has succeeded, so "2024-03" keeps the default date and does not have
  // its "-03" taken for an offset.
  if (Digits(t, probe, 4, y) && probe < t.size() && t[probe] == '-' && Digits(t, ++probe, 2, mo) && probe < t.size() &&
      t[probe] == '-' && Digits(t, ++probe, 2, d)) {
    // A date that was read never lands in 1970 or before: "1965-04-02" becomes 1971-04-02. The
    // year 1970 is left to texts without a full date.
    year = y <= 1970 ? 1971 : y;
    // Month and day are brought into range and not refused: month 0 becomes 1 and month 13 becomes
    // 12.
    month = std::clamp(mo, 1L, 12L);
    day = std::clamp(d, 1L, 31L);
    at = probe;
  }
  long offset = 0;  // seconds east of universal time
  // The time is looked for on its own, whether or not a date was read, so "T12:30" gives half past
  // twelve on the default date.
  const std::size_t tee = t.find('T');
  if (tee != std::string::npos) {
    std::size_t p = tee + 1;
    long h = 0, mi = 0;
    // Hour and minute are needed together; seconds and their fraction are optional. Each step that
    // succeeds moves p on, so that p ends just behind the last part read, where an offset may
    // begin.
    if (Digits(t, p, 2, h) && p < t.size() && t[p] == ':' && Digits(t, ++p, 2, mi)) {
      hour = std::min(h, 23L);
      minute = std::min(mi, 59L);
      long s2 = 0;
      if (p < t.size() && t[p] == ':' && Digits(t, ++p, 2, s2)) {
        second = std::min(s2, 59L);
        if (p < t.size() && t[p] == '.') {
          ++p;
          // The first fraction digit is worth 100000 microseconds and the sixth 1. After that the
          // scale is 0 and further digits add nothing, so ".1234567" gives 123456. The loop still
          // steps over the extra digits, because the offset is expected right behind them.
          QX_TUInt32 scale = 100000;
          while (p < t.size() && t[p] >= '0' && t[p] <= '9') {
            if (scale > 0) micro += static_cast<QX_TUInt32>(t[p] - '0') * scale;
            scale /= 10;
            ++p;
          }
        }
      }
      at = p;
    } else {
      // Without a readable hour and minute the position goes just behind the 'T', so that the
      // offset of "2024-03-05T+02:00" is still found.
      at = tee + 1;
    }
  }
  // The offset follows the time, or the whole date when there is no time (a year alone, or a
  // year and month, has none).
  if (at > 0 && at < t.size() && (t[at] == '+' || t[at] == '-' || (t[at] >= '0' && t[at] <= '9'))) {
    // Digits without a sign count as east of universal time, the same as '+'.
    const int sign = t[at] == '-' ? -1 : 1;
    if (t[at] == '+' || t[at] == '-') ++at;
    long a = 0, b = 0;
    // Up to four digits are read because the colon may be missing. "+02:30" stops at the colon
    // with a = 2 and then reads b = 30; "+0230" reads a = 230, which is split into 2 and 30. Both
    // give 9000 seconds.
    if (Digits(t, at, 4, a)) {
      if (at < t.size() && t[at] == ':' && Digits(t, ++at, 2, b))
        offset = sign * (a * 3600 + b * 60);
      else
        offset = sign * ((a / 100) * 3600 + (a % 100) * 60);
    }
  }
  // The calendar fields are first turned into a count of seconds, so that the offset can be taken
  // off as a plain number. Borrowing across hour, day and month borders is then left to the time
  // class and not done on the single fields.
  QX_TTime time(1, static_cast<QX_TInt16>(year), static_cast<QX_TUInt8>(month), static_cast<QX_TUInt8>(day),
                static_cast<QX_TUInt8>(hour), static_cast<QX_TUInt8>(minute), static_cast<QX_TUInt8>(second), micro);
  const long seconds = static_cast<long>(time.GetSeconds()) - offset;
  // An eastern offset can be larger than the count for a time without a date. The count is held at
  // 0 before the cast, since a negative number would turn into a very large unsigned one. The
  // microseconds are carried over unchanged.
  return QX_TTime(static_cast<QX_TUInt32>(std::max(seconds, 0L)), micro);
}

// Fills the dictionary and also answers the base URL through 'base', which is in the form that the
// reference methods further down take. On a false answer neither has been touched, so the caller's
// base keeps its former value.
bool IOB_TXMPExtractor::AddDocumentData(IOB_TImageTicket& ticket, QX_TDict& info, QX_TURL& base) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddDocumentData(this=%p)\n", static_cast<void*>(this));
  if (!m_metadata) return false;
  XMPBasic basic;
  if (!m_metadata->ReadBasic(basic)) return false;
  bool parsed = false;
  if (!basic.baseURL.empty()) {
    // A base URL that the parser refuses is treated like a missing one: 'parsed' stays false and
    // the folder of the image file is used instead.
    try {
      base = QX_TURL(Text(basic.baseURL));
      parsed = true;
    } catch (const QX_EException&) {
    }
  }
  if (parsed) {
    info.Set("XMP.Doc.BaseURL", QX_TAny(static_cast<const QX_IPackable&>(base)));
  } else {
    // The folder of the image file; a ticket without a file (an image in memory) has no base.
    try {
      base = IOB_MakeFileURL(ticket.File);
      base.SetFileName(QX_TString());
    } catch (const QX_EException&) {
      // Sets the base again because the failure may come from either call above, and a half-made
      // URL must not be left in it.
      base = QX_TURL();
    }
    // The dictionary tells what the packet said and 'base' tells what to resolve against. With no
    // usable URL in the packet, the entry is therefore an empty URL while 'base' may hold the
    // image's folder.
    info.Set("XMP.Doc.BaseURL", QX_TAny(static_cast<const QX_IPackable&>(QX_TURL())));
  }
  info.Set("XMP.Doc.Creator", QX_TAny(Text(basic.creatorTool)));
  // The three date entries are written even when the packet has no such date; an empty text is
  // stored as the parser's default of 1970-01-01 00:00:00.
  info.Set("XMP.Doc.DateCr", QX_TAny(static_cast<const QX_IPackable&>(IOB_XMP_ParseDate(Text(basic.createDate)))));
  info.Set("XMP.Doc.DateModi", QX_TAny(static_cast<const QX_IPackable&>(IOB_XMP_ParseDate(Text(basic.modifyDate)))));
  info.Set("XMP.Doc.DateMeta", QX_TAny(static_cast<const QX_IPackable&>(IOB_XMP_ParseDate(Text(basic.metadataDate)))));
  info.Set("XMP.Doc.Description", QX_TAny(Text(basic.description)));
  if (Listing())
    std::fprintf(stderr,
                 "XMPlDocData:\n - baseURL      : %s\n - creatortool  : %s\n - createdate   : %s\n"
                 " - modifydate   : %s\n - metadatadate : %s\n - description  : %s\n",
                 basic.baseURL.c_str(), basic.creatorTool.c_str(), basic.createDate.c_str(), basic.modifyDate.c_str(),
                 basic.metadataDate.c_str(), basic.description.c_str());
  return true;
}

// Writes all its entries or, on a false answer, none. A job URL that cannot be parsed does not
// fail the method: its entry becomes an empty URL, and only the listing shows the text as the
// packet had it.
bool IOB_TXMPExtractor::AddJobData(IOB_TImageTicket&, QX_TDict& info) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddJobData(this=%p)\n", static_cast<void*>(this));
  if (!m_metadata) return false;
  XMPJobRef job;
  if (!m_metadata->ReadJobRef(job)) return false;
  QX_TURL url;
  if (!job.url.empty()) {
    try {
      url = QX_TURL(Text(job.url));
    } catch (const QX_EException&) {
      url = QX_TURL();
    }
  }
  info.Set("XMP.Job.Name", QX_TAny(Text(job.name)));
  info.Set("XMP.Job.URL", QX_TAny(static_cast<const QX_IPackable&>(url)));
  info.Set("XMP.Job.ID", QX_TAny(Text(job.id)));
  info.Set("XMP.Job.Description", QX_TAny(Text(job.description)));
  info.Set("XMP.Job.OrderID", QX_TAny(Text(job.orderId)));
  info.Set("XMP.Job.SuborderID", QX_TAny(Text(job.subOrderId)));
  if (Listing())
    std::fprintf(stderr,
                 "XMPlJobData:\n - name        : %s\n - URL         : %s\n - ID          : %s\n"
                 " - description : %s\n - order ID    : %s\n - suborder ID : %s\n",
                 job.name.c_str(), job.url.c_str(), job.id.c_str(), job.description.c_str(), job.orderId.c_str(),
                 job.subOrderId.c_str());
  return true;
}

// Makes a metadata object of its own and parses the packet into it. The unique_ptr holds the
// object during the parse, so an exception or a failed parse frees it. The raw member takes it
// over only after ParseFromBuffer has answered true, and the destructor then deletes it because
// m_owns is set.
IOB_TXMPExtractor::IOB_TXMPExtractor(const QX_TString& packet) : m_owns(true), m_dotShapeCoding(1) {
  auto metadata = std::make_unique<XMPJobMeta>();
  // The object is kept whenever a parse was attempted; a packet the toolkit could not read
  // leaves it empty, so every reader answers false.
  const bool parsed = metadata->ParseFromBuffer(packet.ToUTF8());
  // The error text is traced whether or not the parse succeeded. This has to come before the
  // release below, which leaves the local pointer null.
  if (!metadata->GetErrorText().empty())
    LWQ_Trace(kMask, 4, "IOB_TXMPExtractor: %s\n", metadata->GetErrorText().c_str());
  if (parsed) m_metadata = metadata.release();
}

// Works on the caller's object, which must outlive the extractor. m_owns is not set here and
// relies on being false by default; otherwise the destructor would delete an object that belongs
// to the caller.
IOB_TXMPExtractor::IOB_TXMPExtractor(XMPJobMeta& metadata) : m_metadata(&metadata), m_dotShapeCoding(1) {}

// Asks more than the null tests in the other methods: a metadata object can be there and still
// report that it holds nothing.
bool IOB_TXMPExtractor::HasMetadata() const { return m_metadata != nullptr && m_metadata->HasMetadata(); }

IOB_TXMPExtractor::~IOB_TXMPExtractor() {
  m_dotShapeCoding = 0;
  if (m_owns) delete m_metadata;
}

// Judges by the creator tool alone. Missing metadata and unreadable basic data answer false, so
// false does not prove that another producer wrote the packet.
bool IOB_TXMPExtractor::IsVornXMP() {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::IsVornXMP(this=%p)\n", static_cast<void*>(this));
  XMPBasic basic;
  if (!m_metadata || !m_metadata->ReadBasic(basic)) return false;
  return IOB_XMP_IsVornProducer(Text(basic.creatorTool));
}

// Writes the inks of screened output as parallel arrays: element i of each array belongs to ink i.
// Several keys, among them "Ink.Names", "Ink.Types" and "Ink.Attrs", are also written by
// AddInkData, so if both methods succeed on one dictionary the later call decides.
bool IOB_TXMPExtractor::AddGVInkData(IOB_TImageTicket& ticket, QX_TDict& info) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddGVInkData(this=%p)\n", static_cast<void*>(this));
  if (!m_metadata) return false;
  std::vector<XMPGrainfxInk> inks;
  // The reader answers false for a packet without screened-output inks: then nothing is
  // written, so the inks the file itself describes stay.
  if (!m_metadata->ReadGrainfxInks(inks)) return false;
  QX_TArray names, types, attrs, r, g, b, opacity, numbers;
  const bool listing = Listing();
  for (std::size_t i = 0; i < inks.size(); ++i) {
    const XMPGrainfxInk& ink = inks[i];
    const QX_TString type = IOB_XMP_InkType(Text(ink.book), Text(ink.type));
    types.Append(QX_TAny(type));
    // The name in zrName goes before the plain name, which is used only when zrName is empty.
    // AddInkData follows the same rule.
    names.Append(QX_TAny(Text(ink.zrName.empty() ? ink.name : ink.zrName)));
    r.Append(QX_TAny(ink.red));
    g.Append(QX_TAny(ink.green));
    b.Append(QX_TAny(ink.blue));
    opacity.Append(QX_TAny(ink.opacity));
    numbers.Append(QX_TAny(Text(ink.inknrsoriginal)));
    // The code is taken directly, so an ink without an attribute is stored as 0 here, whereas
    // AddInkData stores 1 for it.
    attrs.Append(QX_TAny(GVInkAttribute(ink.attribute)));
    if (listing)
      std::fprintf(stderr,
                   "XMPlInksGrainfx[%zu]:\n - name           : %s\n - type           : %s\n - attr           : %s\n"
                   " - opacity        : %g\n - inknrsoriginal : %s\n - r              : %g\n - g              : %g\n"
                   " - b              : %g\n",
                   i, ink.name.c_str(), ink.type.c_str(), ink.attribute.c_str(), ink.opacity,
                   ink.inknrsoriginal.c_str(), ink.red, ink.green, ink.blue);
  }
  ticket.NrInks = static_cast<QX_TUInt16>(inks.size());
  info.Set("Ink.Names", QX_TAny(names));
  info.Set("Ink.Types", QX_TAny(types));
  info.Set("Ink.Attrs", QX_TAny(attrs));
  info.Set("Ink.R", QX_TAny(r));
  info.Set("Ink.G", QX_TAny(g));
  info.Set("Ink.B", QX_TAny(b));
  info.Set("Ink.Opacity", QX_TAny(opacity));
  info.Set("Ink.InkNrsOriginal", QX_TAny(numbers));
  return true;
}

// With 'keep' set, the ticket's units, sizes and resolutions stay as they are and only the
// dictionary is filled. A false answer changes neither.
bool IOB_TXMPExtractor::AddGVDimensionData(IOB_TImageTicket& ticket, QX_TDict& info, bool keep) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddGVDimensionData(this=%p)\n", static_cast<void*>(this));
  if (!m_metadata) return false;
  XMPGrainfxDimensions d;
  if (!m_metadata->ReadGrainfxDimensions(d)) return false;
  if (!keep) {
    ticket.MeasurementUnits = IOB_UnitsFromName(Text(d.units));
    ticket.VRealSize = d.vsize;
    ticket.HRealSize = d.hsize;
    const QX_TInt32 units = ticket.MeasurementUnits;
    // A unit code of 0 gives the conversion nothing to start from, so the resolution becomes 1
    // instead. The code is read back from the ticket, which means that the test sees the value as
    // the ticket stores it.
    ticket.HResolution = units != 0 ? IOB_ConvertLength(d.hresolution, units, 3, 72) : 1;
    ticket.VResolution = units != 0 ? IOB_ConvertLength(d.vresolution, units, 3, 72) : 1;
  }
  info.Set("XMP.Dim.MergedFilm", QX_TAny(QX_TBool(d.mergedfilm)));
  // For merged film only the flag is written. Distances, scales, direction and original ink count
  // are left out, so a reader of the dictionary must look at "XMP.Dim.MergedFilm" before expecting
  // them.
  if (!d.mergedfilm) {
    info.Set("XMP.Dim.HDist", QX_TAny(d.hdist));
    info.Set("XMP.Dim.VDist", QX_TAny(d.vdist));
    info.Set("XMP.Dim.HScale", QX_TAny(d.hscale));
    info.Set("XMP.Dim.VScale", QX_TAny(d.vscale));
    info.Set("XMP.Dim.Reverse", QX_TAny(QX_TBool(d.reverse)));
    // Only the low 16 bits are kept, and they are stored as a signed number: 0xFFFF becomes -1.
    // The listing below prints the full value.
    info.Set("XMP.Dim.ScanDir", QX_TAny(static_cast<QX_TInt16>(d.scanlinedirection & 0xFFFF)));
    info.Set("XMP.Dim.NrInksOriginal", QX_TAny(static_cast<QX_TInt16>(d.nrinksoriginal)));
  }
  if (Listing()) {
    std::fprintf(stderr,
                 "XMPlDimDatGrainfx:\n - units             : %s\n - hsize             : %g\n"
                 " - vsize             : %g\n - hresolution       : %g\n - vresolution       : %g\n"
                 " - mergedfilm        : %d\n",
                 d.units.c_str(), d.hsize, d.vsize, d.hresolution, d.vresolution, d.mergedfilm ? 1 : 0);
    if (!d.mergedfilm)
      std::fprintf(stderr,
                   " - hdist             : %g\n - vdist             : %g\n - hscale            : %g\n"
                   " - vscale            : %g\n - reverse           : %d\n - scanlinedirection : %d\n"
                   " - nrinksoriginal    : %d\n",
                   d.hdist, d.vdist, d.hscale, d.vscale, d.reverse ? 1 : 0, d.scanlinedirection, d.nrinksoriginal);
  }
  return true;
}

bool IOB_TXMPExtractor::AddGVVersionData(IOB_TImageTicket&, QX_TDict& info) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddGVVersionData(this=%p)\n", static_cast<void*>(this));
  if (!m_metadata) return false;
  std::int32_t version = 0;
  if (!m_metadata->ReadGrainfxVersion(version)) return false;
  // The version is read as a signed number and stored as an unsigned one, so -1 would appear in
  // the dictionary as 4294967295.
  info.Set("XMP.GV.Version", QX_TAny(static_cast<QX_TUInt32>(version)));
  if (Listing()) std::fprintf(stderr, "GrainvexVersion:\n - version : %d\n", version);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The rest of the document data: sizes, pages, layers, colour space, flags, versions.

namespace {

// The listing of one method: labels padded to a common width.
class Lines {
 public:
  // The switch is read once, at construction, so a listing is either complete or absent even if
  // tracing changes while the method runs.
  explicit Lines(bool on) : m_on(on) {}
  // Lets a loop skip the work of building labels and texts. The other members do nothing when the
  // listing is off, but their arguments would still be made.
  bool On() const { return m_on; }
  // A header is stored as a row with an empty label, and the destructor knows it by that. A value
  // added with an empty label would be printed as a header too.
  void Header(const std::string& h) {
    if (m_on) m_lines.emplace_back(std::string(), h);
  }
  void Add(const std::string& label, const std::string& value) {
    if (m_on) m_lines.emplace_back(label, value);
  }
  // Prints with "%g", thus with six significant digits: 1234567 comes out as 1.23457e+06. Whole
  // numbers such as page numbers are therefore passed as std::to_string texts, which go to the
  // overload above.
  void Add(const std::string& label, double value) {
    if (m_on) Add(label, Number(value));
  }
  static std::string Number(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
  }
  // Printing waits until here because the column width is known only when all labels are in. With
  // "name" and "printable" the width is 9, and "name" is padded with five blanks. The listing thus
  // appears when the method returns, and rows gathered before an exception are printed as well.
  ~Lines() {
    if (!m_on) return;
    std::size_t width = 0;
    for (const auto& [label, value] : m_lines) width = std::max(width, label.size());
    for (const auto& [label, value] : m_lines) {
      if (label.empty())
        std::fprintf(stderr, "%s\n", value.c_str());
      else
        std::fprintf(stderr, " - %-*s : %s\n", static_cast<int>(width), label.c_str(), value.c_str());
    }
  }
  // A copy would print the same rows a second time from its own destructor.
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

 private:
  bool m_on;
  std::vector<std::pair<std::string, std::string>> m_lines;
};

// The header brings its opening bracket along: "XMPlInks[" with 2 gives "XMPlInks[2]:".
std::string Index(const char* header, std::size_t i) { return header + std::to_string(i) + "]:"; }

QX_TAny Packed(const QX_IPackable& v) { return QX_TAny(v); }

// Per-item arrays of one method: each of 'count' elements, null until set.
struct Items {
  // The arrays are indexed with QX_TInt32, so the count is held at the largest value of that type
  // before the cast.
  explicit Items(std::size_t count) : n(static_cast<QX_TInt32>(std::min<std::size_t>(count, 0x7FFFFFFF))) {}
  // Gives the array its full length at once, so that a loop can assign by index and skip an
  // element. A skipped element stays null, which tells "not given" from a real 0 or an empty text.
  QX_TArray Make() const {
    QX_TArray a;  // every element the null value until set
    for (QX_TInt32 i = 0; i < n; ++i) a.Append(QX_TAny::GetNull());
    return a;
  }
  QX_TInt32 n;
};

}  // namespace

// The common entry of the Add methods below: it writes the trace line and tells whether there is
// metadata to read. They must return false when it does, since they use m_metadata without a
// further test.
bool IOB_TXMPExtractor::Start(const char* method) const {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::%s(this=%p)\n", method, static_cast<const void*>(this));
  return m_metadata != nullptr;
}

// Unlike AddGVDimensionData this has no way to keep the ticket's own values: units, sizes and
// margins are replaced as soon as the reader succeeds. The resolutions are not touched.
bool IOB_TXMPExtractor::AddDimensionData(IOB_TImageTicket& ticket, QX_TDict& info) {
  if (!Start("AddDimensionData")) return false;
  XMPSizes d;
  if (!m_metadata->ReadSizes(d)) return false;
  ticket.MeasurementUnits = IOB_UnitsFromName(Text(d.units));
  ticket.VRealSize = d.vsize;
  ticket.HRealSize = d.hsize;
  ticket.MarginTop = d.margtop;
  ticket.MarginLeft = d.margleft;
  ticket.MarginRight = d.margright;
  ticket.MarginBottom = d.margbot;
  info.Set("XMP.Dim.HShrink", QX_TAny(d.hshrink));
  info.Set("XMP.Dim.VShrink", QX_TAny(d.vshrink));
  info.Set("XMP.Dim.ReaderSpread", QX_TAny(QX_TBool(d.readerSpread)));
  Lines l(Listing());
  l.Header("XMPlDimDat:");
  l.Add("units", d.units);
  l.Add("hsize", d.hsize);
  l.Add("vsize", d.vsize);
  l.Add("margtop", d.margtop);
  l.Add("margleft", d.margleft);
  l.Add("margright", d.margright);
  l.Add("margbot", d.margbot);
  l.Add("hshrink", d.hshrink);
  l.Add("vshrink", d.vshrink);
  return true;
}

bool IOB_TXMPExtractor::AddPageData(IOB_TImageTicket& ticket, QX_TDict& info) {
  if (!Start("AddPageData")) return false;
  std::int32_t pages = 0;
  if (!m_metadata->ReadNrPages(pages)) return false;
  // The page count is stored before the page list is read. If the list cannot be read, the method
  // answers false with NrPages already changed and the dictionary untouched.
  ticket.NrPages = pages;
  std::vector<XMPPageRange> ranges;
  if (!m_metadata->ReadPageList(ranges)) return false;
  QX_TArray starts, ends, inks;
  Lines l(Listing());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const XMPPageRange& r = ranges[i];
    starts.Append(QX_TAny(static_cast<QX_TUInt32>(r.start)));
    ends.Append(QX_TAny(static_cast<QX_TUInt32>(r.end)));
    // The ink numbers of one range form an array of their own, so "Page.Inks" is an array of
    // arrays: its element i goes with element i of "Page.Start" and "Page.End". A range without
    // inks adds an empty array, which keeps the three in step.
    QX_TArray set;
    for (std::int32_t k : r.inks) set.Append(QX_TAny(static_cast<QX_TUInt32>(k)));
    inks.Append(QX_TAny(set));
    l.Header(Index("XMPlPagRanges[", i));
    l.Add("start", std::to_string(r.start));
    l.Add("end", std::to_string(r.end));
    for (std::size_t k = 0; k < r.inks.size(); ++k) l.Add("inks[" + std::to_string(k) + "]", std::to_string(r.inks[k]));
  }
  info.Set("Page.Ranges", QX_TAny(static_cast<QX_TUInt32>(ranges.size())));
  info.Set("Page.Start", QX_TAny(starts));
  info.Set("Page.End", QX_TAny(ends));
  info.Set("Page.Inks", QX_TAny(inks));
  return true;
}

bool IOB_TXMPExtractor::AddLayersData(IOB_TImageTicket&, QX_TDict& info) {
  if (!Start("AddLayersData")) return false;
  std::vector<XMPLayer> layers;
  if (!m_metadata->ReadLayers(layers)) return false;
  // The three arrays grow together, one element for each layer in packet order. If the reader
  // succeeds with no layers, they are written empty, whereas a false answer writes no keys.
  QX_TArray names, locked, printable;
  Lines l(Listing());
  for (std::size_t i = 0; i < layers.size(); ++i) {
    names.Append(QX_TAny(Text(layers[i].name)));
    locked.Append(QX_TAny(QX_TBool(layers[i].locked)));
    printable.Append(QX_TAny(QX_TBool(layers[i].printable)));
    l.Header(Index("XMPlLays[", i));
    l.Add("name", layers[i].name);
    l.Add("locked", layers[i].locked ? "true" : "false");
    l.Add("printable", layers[i].printable ? "true" : "false");
  }
  info.Set("XMP.Layer.Name", QX_TAny(names));
  info.Set("XMP.Layer.Locked", QX_TAny(locked));
  info.Set("XMP.Layer.Printable", QX_TAny(printable));
  return true;
}

bool IOB_TXMPExtractor::AddColorSpaceData(IOB_TImageTicket&, QX_TDict& info) {
  if (!Start("AddColorSpaceData")) return false;
  XMPColorProfile p;
  if (!m_metadata->ReadColorProfile(p)) return false;
  info.Set("XMP.ColorSpace.Location", QX_TAny(Text(p.location)));
  info.Set("XMP.ColorSpace.Name", QX_TAny(Text(p.name)));
  info.Set("XMP.ColorSpace.Description", QX_TAny(Text(p.description)));
  Lines l(Listing());
  l.Header("XMPlColorSpace:");
  l.Add("loc", p.location);
  l.Add("name", p.name);
  l.Add("desc", p.description);
  return true;
}

bool IOB_TXMPExtractor::AddScreenRegData(IOB_TImageTicket&, QX_TDict& info) {
  if (!Start("AddScreenRegData")) return false;
  // The starting value is never stored, because the entry is written only after the reader has
  // answered true. A missing "XMP.ScreenReg" thus means that nothing was read, and a false one
  // that the packet says no. AddTrappingData works in the same way.
  bool v = false;
  if (!m_metadata->ReadScreenReg(v)) return false;
  info.Set("XMP.ScreenReg", QX_TAny(QX_TBool(v)));
  return true;
}

bool IOB_TXMPExtractor::AddTrappingData(IOB_TImageTicket&, QX_TDict& info) {
  if (!Start("AddTrappingData")) return false;
  bool v = false;
  if (!m_metadata->ReadTrapped(v)) return false;
  info.Set("XMP.IsTrapped", QX_TAny(QX_TBool(v)));
  return true;
}

bool IOB_TXMPExtractor::AddSmartIDData(IOB_TImageTicket&, QX_TDict& info) {
  if (!Start("AddSmartIDData")) return false;
  std::string id;
  if (!m_metadata->ReadSmartID(id)) return false;
  info.Set("XMP.SmartID", QX_TAny(Text(id)));
  return true;
}

bool IOB_TXMPExtractor::AddPDFNativeTypeData(IOB_TImageTicket&, QX_TDict& info) {
  if (!Start("AddPDFNativeTypeData")) return false;
  std::string type;
  if (!m_metadata->ReadType(type)) return false;
  info.Set("XMP.PDF.Type", QX_TAny(Text(type)));
  Lines l(Listing());
  l.Header("PDFNativeType:");
  l.Add("type", type);
  return true;
}

bool IOB_TXMPExtractor::AddPDFNativeVersionData(IOB_TImageTicket&, QX_TDict& info) {
  if (!Start("AddPDFNativeVersionData")) return false;
  // AddInkData asks for this same version to decide whether the separate list of ink properties
  // applies.
  std::int32_t version = 0;
  if (!m_metadata->GetVersion(version)) return false;
  info.Set("XMP.PDF.Version", QX_TAny(static_cast<QX_TUInt32>(version)));
  Lines l(Listing());
  l.Header("PDFNativeVersion:");
  l.Add("version", std::to_string(version));
  return true;
}

bool IOB_TXMPExtractor::AddPDFNativeDrumvexVersionData(IOB_TImageTicket&, QX_TDict& info) {
  if (!Start("AddPDFNativeDrumvexVersionData")) return false;
  std::string version;
  if (!m_metadata->ReadDrumvexVersion(version)) return false;
  info.Set("XMP.PDF.DRVXVersion", QX_TAny(Text(version)));
  Lines l(Listing());
  l.Header("PDFNativeDrumvexVersion:");
  l.Add("version", version);
  return true;
}

bool IOB_TXMPExtractor::AddVDPData(IOB_TImageTicket&, QX_TDict& info) {
  if (!Start("AddVDPData")) return false;
  std::int32_t version = 0;
  if (!m_metadata->ReadVDPVersion(version)) return false;
  info.Set("XMP.VDP.Version", QX_TAny(static_cast<QX_TUInt32>(version)));
  Lines l(Listing());
  l.Header("VDPInfo:");
  l.Add("version", std::to_string(version));
  return true;
}

// ---------------------------------------------------------------------------------------------
// References.

namespace {

// Letter case counts, so "FILE:" is not taken for "file:". A text shorter than the prefix simply
// compares unequal.
bool BeginsWith(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }

// The base with a relative path (percent escapes decoded) appended and normalised; an empty URL
// when that cannot be made.
QX_TURL Relative(const QX_TURL& base, const std::string& relative) {
  try {
    // The escapes are decoded before the paths are joined, so the path is normalised with its real
    // characters: "my%20file.pdf" is joined as "my file.pdf".
    const std::string decoded = QX_TURL::Decode(Text(relative)).ToUTF8();
    std::string dir = base.GetPath().ToUTF8();
    // The whole base path is taken as a folder, even without a slash at its end: "/jobs/a" with
    // "b.pdf" gives "/jobs/a/b.pdf", not "/jobs/b.pdf". An empty base path gets no slash, so the
    // relative path stays relative.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    // Starting from a copy keeps the other parts of the base, such as its scheme. The parameters
    // are cleared because they belonged to the base and not to the file now named.
    QX_TURL url(base);
    url.SetParameters(QX_TString());
    url.SetPath(QX_TURL::NormalizePath(Text(dir + decoded)));
    return url;
  } catch (const QX_EException&) {
    return QX_TURL();
  }
}

}  // namespace

// Tries three readings in turn: a relative "file:" reference, a URL as it stands, and for a
// "file:" text that the parser refused, a path below the base. "file:img/a.pdf" with the base path
// "/jobs" gives "/jobs/img/a.pdf".
QX_TURL IOB_XMP_ReferenceURL(const QX_TString& text, const QX_TURL& base) {
  const std::string t = text.ToUTF8();
  // A "file:" reference without a leading slash is relative to the base (the URL parser would
  // take its path as it stands).
  if (BeginsWith(t, "file:") && (t.size() <= 5 || t[5] != '/')) return Relative(base, t.substr(5));
  try {
    return QX_TURL(text);
  } catch (const QX_EException&) {
  }
  // Only texts that begin with "file:/" can match here, because those without the slash have
  // already returned above.
  if (BeginsWith(t, "file:")) return Relative(base, t.substr(5));
  return QX_TURL();
}

// The strict variant: an absolute reference that cannot be parsed raises, and the methods that
// call it let the exception through. Callers must therefore build the whole result before they
// store any of it.
IOB_TReference IOB_XMP_ExternalReference(const XMPExtRef& file, const QX_TURL& base) {
  const std::string& t = file.instanceID;
  QX_TURL url;
  if (BeginsWith(t, "file:/"))
    url = QX_TURL(Text(t));  // an absolute reference; a text that is no URL raises
  else
    url = Relative(base, t.size() > 5 ? t.substr(5) : std::string());
  // The reference keeps the packet's own instance text beside the resolved URL, so the original
  // wording survives even when the URL is empty.
  return IOB_TReference(url, 3, 0, 0, file.instanceID.c_str(), file.renditionClass.c_str(), file.type.c_str(),
                        file.pageNr, file.count);
}

// The lenient variant: a text that the parser refuses ends as a path below the base or as an empty
// URL, so one bad entry does not cost the caller the rest of the list.
IOB_TReference IOB_XMP_UsedReference(const XMPUsedFile& file, const QX_TURL& base) {
  const std::string& t = file.instanceID;
  QX_TURL url;
  if (BeginsWith(t, "file:") && (t.size() <= 5 || t[5] != '/')) {
    url = Relative(base, t.substr(5));
  } else {
    try {
      url = QX_TURL(Text(t));
    } catch (const QX_EException&) {
      url = BeginsWith(t, "file:") ? Relative(base, t.substr(5)) : QX_TURL();
    }
  }
  return IOB_TReference(url, 3, 0, 0, Text(file.instanceID), Text(file.renditionClass));
}

bool IOB_TXMPExtractor::AddBaseDocData(IOB_TImageTicket&, QX_TDict& info, const QX_TURL& base) {
  if (!Start("AddBaseDocData")) return false;
  XMPExtRef ref;
  if (!m_metadata->ReadDerivedFrom(ref)) return false;
  // Made before the dictionary is written, so a reference that raises leaves no "XMP.BaseDoc"
  // entry from this call.
  const IOB_TReference r = IOB_XMP_ExternalReference(ref, base);
  info.Set("XMP.BaseDoc", Packed(r));
  Lines l(Listing());
  l.Header("XMPlExtRef:");
  l.Add("URL", r.File().GetText().ToUTF8());
  return true;
}

bool IOB_TXMPExtractor::AddCADFilesData(IOB_TImageTicket&, QX_TDict& info, const QX_TURL& base) {
  if (!Start("AddCADFilesData")) return false;
  std::vector<XMPExtRef> files;
  if (!m_metadata->ReadCADFiles(files)) return false;
  // The list is completed before it is stored. If one reference raises, the exception leaves the
  // method and "XMP.CADFiles" is not written with only part of the files.
  QX_TList list;
  for (const XMPExtRef& f : files) list.Append(Packed(IOB_XMP_ExternalReference(f, base)));
  info.Set("XMP.CADFiles", Packed(list));
  return true;
}

bool IOB_TXMPExtractor::AddExtRefsData(IOB_TImageTicket& ticket, QX_TDict&, const QX_TURL& base) {
  if (!Start("AddExtRefsData")) return false;
  std::vector<XMPExtRef> files;
  if (!m_metadata->ReadExtFiles(files)) return false;
  if (files.empty()) return true;  // patterns that expand to nothing: the ticket's list stays
  // Made first, so that a reference that raises leaves the ticket's list as it was.
  QX_TList list;
  for (const XMPExtRef& f : files) list.Append(Packed(IOB_XMP_ExternalReference(f, base)));
  // The ticket's list is made only when it is first needed. A list that is already there gets new
  // contents: the references of this packet replace the earlier ones and are not added to them.
  if (!ticket.ExternalRefs) ticket.ExternalRefs = std::make_unique<QX_TList>();
  *ticket.ExternalRefs = list;
  return true;
}

bool IOB_TXMPExtractor::AddUsedRefData(IOB_TImageTicket&, QX_TDict& info, const QX_TURL& base) {
  if (!Start("AddUsedRefData")) return false;
  std::vector<XMPUsedFile> files;
  // This reader can raise an error of its own, which is turned into a trace line and the ordinary
  // false answer. AddScreenData does the same; the other methods do not catch it.
  try {
    if (!m_metadata->ReadUsedFiles(files)) return false;
  } catch (const XMPJobMeta_Error& e) {
    LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddUsedRefData: %s\n", e.what());
    return false;
  }
  QX_TList list;
  for (const XMPUsedFile& f : files) list.Append(Packed(IOB_XMP_UsedReference(f, base)));
  info.Set("XMP.UsedRefs", Packed(list));
  return true;
}

namespace {

// Translates the packet's word into the one stored in "Font.Locations", ignoring letter case:
// "global" and "GLOBAL" both give "Central". A word that is not in the table, the empty one
// included, gives "Unknown", so the array has a text for each font.
const char* FontLocation(const std::string& l) {
  static const char* const kMap[][2] = {{"local", "Local"},
                                        {"global", "Central"},
                                        {"parent", "Parent"},
                                        {"sibling", "Sibling"},
                                        {"embedded", "Embedded"}};
  for (const auto& m : kMap)
    if (strcasecmp(l.c_str(), m[0]) == 0) return m[1];
  return "Unknown";
}

// Works like FontLocation for "Font.Types": most names map to themselves with the table's
// spelling, so "opentype" is stored as "OpenType", while "QX" becomes "Tarno".
const char* FontType(const std::string& t) {
  static const char* const kMap[][2] = {{"QX", "Tarno"},          {"CID", "CID"}, {"Type 1", "Type 1"},
                                        {"OpenType", "OpenType"}, {"CFF", "CFF"}, {"TrueType", "TrueType"}};
  for (const auto& m : kMap)
    if (strcasecmp(t.c_str(), m[0]) == 0) return m[1];
  return "Unknown";
}

}  // namespace

bool IOB_TXMPExtractor::AddFontData(IOB_TImageTicket&, QX_TDict& info, const QX_TURL& base,
                                    IOB_XMPFontFileCallback fileName) {
  if (!Start("AddFontData")) return false;
  std::vector<XMPFont> fonts;
  if (!m_metadata->ReadFonts(fonts, false)) return false;
  QX_TArray names, types, files, locations, protections;
  // Held in a variable because the callback gets a plain pointer into it, which must stay valid
  // through the whole loop.
  const std::string b = base.GetText().ToUTF8();
  Lines l(Listing());
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    const XMPFont& f = fonts[i];
    QX_TString text;
    // The font's file name reaches the result only through the callback, which fills 'text'.
    // Without a callback the text stays empty and the URL is made from that, so the arrays still
    // have one element for each font.
    if (fileName) fileName(text, f.fontFile.c_str(), b.c_str());
    const QX_TString file = IOB_XMP_ReferenceURL(text, base).GetText();
    files.Append(QX_TAny(file));
    names.Append(QX_TAny(Text(f.name)));
    protections.Append(QX_TAny(QX_TBool(f.protection)));
    locations.Append(QX_TAny(QX_TString(FontLocation(f.location))));
    types.Append(QX_TAny(QX_TString(FontType(f.type))));
    l.Header(Index("XMPlFonts[", i));
    // The listing shows type and location as the packet gives them, while the dictionary holds the
    // translated words. The file is listed in its resolved form.
    l.Add("URL", file.ToUTF8());
    l.Add("name", f.name);
    l.Add("type", f.type);
    l.Add("location", f.location);
    l.Add("protection", f.protection ? "true" : "false");
  }
  info.Set("Font.Names", QX_TAny(names));
  info.Set("Font.Types", QX_TAny(types));
  info.Set("Font.Files", QX_TAny(files));
  info.Set("Font.Locations", QX_TAny(locations));
  info.Set("Font.Protections", QX_TAny(protections));
  return true;
}

bool IOB_TXMPExtractor::AddSRData(IOB_TImageTicket&, QX_TDict& info, const QX_TURL& base) {
  if (!Start("AddSRData")) return false;
  std::vector<XMPRepeat> repeats;
  if (!m_metadata->ReadRepeats(repeats)) return false;
  QX_TArray type, name, station, front, back, hnr, vnr, frontPage, backPage, count;
  for (const XMPRepeat& r : repeats) {
    type.Append(QX_TAny(Text(r.type)));
    // A name may be a plain name or a file reference. Only one that begins with "file:" is
    // resolved, and it is stored as text, so the array holds texts in both cases. Front and back
    // below are stored as URL objects.
    name.Append(
        QX_TAny(BeginsWith(r.name, "file:") ? IOB_XMP_ReferenceURL(Text(r.name), base).GetText() : Text(r.name)));
    station.Append(QX_TAny(Text(r.stationName)));
    front.Append(Packed(IOB_XMP_ReferenceURL(Text(r.front), base)));
    back.Append(Packed(IOB_XMP_ReferenceURL(Text(r.back), base)));
    // The braces make the compiler refuse a narrowing conversion, should the field ever be given a
    // wider type.
    hnr.Append(QX_TAny(QX_TInt32{r.hnr}));
    vnr.Append(QX_TAny(QX_TInt32{r.vnr}));
    frontPage.Append(QX_TAny(QX_TInt32{r.frontPage}));
    backPage.Append(QX_TAny(QX_TInt32{r.backPage}));
    count.Append(QX_TAny(QX_TInt32{r.count}));
  }
  info.Set("XMP.SAR.Type", QX_TAny(type));
  info.Set("XMP.SAR.Name", QX_TAny(name));
  info.Set("XMP.SAR.Station", QX_TAny(station));
  info.Set("XMP.SAR.Front", QX_TAny(front));
  info.Set("XMP.SAR.Back", QX_TAny(back));
  info.Set("XMP.SAR.HNr", QX_TAny(hnr));
  info.Set("XMP.SAR.VNr", QX_TAny(vnr));
  info.Set("XMP.SAR.FrontPage", QX_TAny(frontPage));
  info.Set("XMP.SAR.BackPage", QX_TAny(backPage));
  info.Set("XMP.SAR.Count", QX_TAny(count));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Inks, screens and barcodes.

QX_TAny IOB_XMP_InkAttribute(const QX_TString& attribute) {
  const std::string a = attribute.ToUTF8();
  // An ink without an attribute counts as "normal", which has the code 1. An unknown word still
  // gives 0, so here the two cases stay apart.
  if (a.empty()) return QX_TAny(QX_TUInt32{1});
  return QX_TAny(GVInkAttribute(a));
}

namespace {

std::string DisplayName(const std::string& book, const std::string& name) {
  // The buffer starts zeroed, so the result is the empty text if the call writes nothing into it.
  std::vector<char> out(name.size() + 64, '\0');
  INKDB_format_book_ink_name(book.c_str(), name.c_str(), out.data(), static_cast<int>(out.size()));
  return std::string(out.data());
}

}  // namespace

// Fills arrays of fixed length, one element for each ink, then lets the older list of ink
// properties correct attributes and printing methods, and writes the dictionary last. On a false
// answer neither ticket nor dictionary has changed. Inks dropped by the reader because of
// skipOmask are not counted in n.
bool IOB_TXMPExtractor::AddInkData(IOB_TImageTicket& ticket, QX_TDict& info, bool skipOmask) {
  if (!Start("AddInkData")) return false;
  std::vector<XMPInk> inks;
  if (!m_metadata->ReadInks(inks, skipOmask)) return false;
  const std::size_t n = inks.size();
  const Items items(n);
  QX_TArray names = items.Make(), originals = items.Make(), types = items.Make(), attrs = items.Make(),
            angles = items.Make(), shapes = items.Make(), rulings = items.Make(), r = items.Make(), g = items.Make(),
            b = items.Make(), cov = items.Make(), mm2 = items.Make(), pct = items.Make(), methods = items.Make();
  std::vector<std::string> originalNames(n);
  Lines l(Listing());
  for (std::size_t i = 0; i < n; ++i) {
    const XMPInk& ink = inks[i];
    const auto at = static_cast<QX_TInt32>(i);
    types[at] = QX_TAny(IOB_XMP_InkType(Text(ink.book), Text(ink.type)));
    names[at] = QX_TAny(Text(ink.zrName.empty() ? ink.name : ink.zrName));
    // Kept as a plain string as well as in the array, because the ink properties further down are
    // matched against this name.
    originalNames[i] = DisplayName(ink.book, ink.zrName);
    originals[at] = QX_TAny(Text(originalNames[i]));
    angles[at] = QX_TAny(ink.angle);
    rulings[at] = QX_TAny(ink.frequency);
    r[at] = QX_TAny(ink.red);
    g[at] = QX_TAny(ink.green);
    b[at] = QX_TAny(ink.blue);
    cov[at] = QX_TAny(QX_TBool(ink.hasCoverage));
    // Without a coverage in the packet both elements stay null and "Ink.Cov" is false, so a
    // missing coverage is not mistaken for a coverage of 0.
    if (ink.hasCoverage) {
      mm2[at] = QX_TAny(ink.coverageMm2);
      pct[at] = QX_TAny(ink.coveragePct);
    }
    methods[at] = QX_TAny(Text(ink.printingMethod));
    attrs[at] = IOB_XMP_InkAttribute(Text(ink.attribute));
    if (m_dotShapeCoding) {
      const QX_TUInt32 code = IOB_DotShapeCode(ink.dotShape.c_str());
      // A dot shape without a code leaves the element null. Both constructors switch this coding
      // on; with it off, the whole array would stay null.
      if (code != IOB_kNoDotShape) shapes[at] = QX_TAny(code);
    }
    if (l.On()) {
      l.Header(Index("XMPlInks[", i));
      l.Add("name", ink.name);
      l.Add("type", ink.type);
      l.Add("attr", ink.attribute);
      l.Add("dotshape", ink.dotShape);
      l.Add("angle", ink.angle);
      l.Add("freq", ink.frequency);
      l.Add("r", ink.red);
      l.Add("g", ink.green);
      l.Add("b", ink.blue);
      l.Add("inkcovspec", ink.hasCoverage ? "true" : "false");
      if (ink.hasCoverage) {
        // The two coverage rows are added as headers with their own spacing, so they are printed
        // as they stand and do not take part in the column width.
        l.Header(" -- mm2       : " + Lines::Number(ink.coverageMm2));
        l.Header(" -- %         : " + Lines::Number(ink.coveragePct));
      }
      l.Header(" - printing method: " + ink.printingMethod);
    }
  }
  // The arrays are captured by reference and this runs only after the property list has been
  // applied, so the corrected attributes and methods are the ones stored. Calling it earlier would
  // store the inks' first values.
  auto write = [&] {
    // The ticket's count has 16 bits. It is held at 65535, since a bare cast would turn 70000 inks
    // into 4464; the arrays still contain all n elements.
    ticket.NrInks = static_cast<QX_TUInt16>(std::min<std::size_t>(n, 0xFFFF));
    info.Set("Ink.Names", QX_TAny(names));
    info.Set("Ink.OriginalNames", QX_TAny(originals));
    info.Set("Ink.Types", QX_TAny(types));
    info.Set("Ink.Attrs", QX_TAny(attrs));
    info.Set("Ink.AnglesD", QX_TAny(angles));
    info.Set("Ink.DotShape", QX_TAny(shapes));
    info.Set("Ink.LineaturesD", QX_TAny(rulings));
    info.Set("Ink.R", QX_TAny(r));
    info.Set("Ink.G", QX_TAny(g));
    info.Set("Ink.B", QX_TAny(b));
    info.Set("Ink.Cov", QX_TAny(cov));
    info.Set("Ink.Cov.mm2", QX_TAny(mm2));
    info.Set("Ink.Cov.pct", QX_TAny(pct));
    info.Set("Ink.PrintingMethods", QX_TAny(methods));
  };
  // Packets of producers before the PDF-native version give attributes and printing methods in
  // a list of ink properties, matched by the inks' display names.
  std::int32_t version = 0;
  const bool hasVersion = m_metadata->GetVersion(version);
  std::vector<XMPInkProperty> properties;
  // The property list is read only when there is no version or the version is 0. If it cannot be
  // read, the values from the inks themselves stay, and the method still succeeds.
  if ((!hasVersion || version == 0) && m_metadata->ReadInkProperties(properties)) {
    for (const XMPInkProperty& p : properties)
      for (std::size_t i = 0; i < n; ++i)
        if (originalNames[i] == p.name) {
          // The search does not stop at the first match: every ink with this display name is
          // changed, and of two properties with the same name the later one decides. Inks without
          // a match keep their own values.
          attrs[static_cast<QX_TInt32>(i)] = IOB_XMP_InkAttribute(Text(p.type));
          methods[static_cast<QX_TInt32>(i)] = QX_TAny(Text(p.printingMethod));
        }
  }
  write();
  return true;
}

// Screens are written column by column: each row of the two tables names a dictionary key and the
// field that feeds it, and has an array of its own. A new text or real field needs just one more
// table row to reach the dictionary.
bool IOB_TXMPExtractor::AddScreenData(IOB_TImageTicket&, QX_TDict& info) {
  if (!Start("AddScreenData")) return false;
  std::vector<XMPScreen> screens;
  try {
    if (!m_metadata->ReadScreenList(screens)) return false;
  } catch (const XMPJobMeta_Error& e) {
    LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddScreenData: %s\n", e.what());
    return false;
  }
  struct TextKey {
    const char* key;
    std::string XMPScreen::*field;
    // A null label keeps the field out of the labelled loop of the listing. It still goes into the
    // dictionary, since that loop uses only key and field.
    const char* label;
  };
  static const TextKey kTexts[] = {
      {"XMP.Screen.SinglePressDGC", &XMPScreen::singlepressDGC, "singlepressDGC"},
      {"XMP.Screen.AutoPlateDGCCT", &XMPScreen::autoplateDGCCT, "autoplateDGCCT"},
      {"XMP.Screen.AutoPlateDGCLW", &XMPScreen::autoplateDGCLW, "autoplateDGCLW"},
      {"XMP.Screen.AutoPlateDGCReq", &XMPScreen::autoplateDGCreq, "autoplateDGCreq"},
      {"XMP.Screen.AutoPressDGCCT", &XMPScreen::autopressDGCCT, "autopressDGCCT"},
      {"XMP.Screen.AutoPressDGCLW", &XMPScreen::autopressDGCLW, "autopressDGCLW"},
      {"XMP.Screen.AutoPressDGCReq", &XMPScreen::autopressDGCreq, "autopressDGCreq"},
      {"XMP.Screen.Gamma", &XMPScreen::gamma, "gamma"},
      {"XMP.Screen.UsedRefs", &XMPScreen::usedrefs, "usedrefs"},
      {"XMP.Screen.DotShape", &XMPScreen::dotshape, nullptr},
      {"XMP.Screen.DotShapeReq", &XMPScreen::dotshapereq, nullptr},
      {"XMP.Screen.DotName", &XMPScreen::dotname, nullptr},
  };
  struct RealKey {
    const char* key;
    double XMPScreen::*field;
    const char* label;
  };
  static const RealKey kReals[] = {{"XMP.Screen.Frequency", &XMPScreen::frequency, "frequency"},
                                   {"XMP.Screen.FrequencyReq", &XMPScreen::frequencyreq, "frequencyreq"},
                                   {"XMP.Screen.Angle", &XMPScreen::angle, "angle"},
                                   {"XMP.Screen.AngleReq", &XMPScreen::anglereq, "anglereq"}};
  Lines l(Listing());
  // The arrays are paired with the table rows by position: texts[k] collects the field of
  // kTexts[k] and is stored under its key. The sizes come from the tables, so the pairing holds
  // when a row is added.
  std::vector<QX_TArray> texts(std::size(kTexts)), reals(std::size(kReals));
  QX_TArray screened;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const XMPScreen& s = screens[i];
    for (std::size_t k = 0; k < std::size(kTexts); ++k) texts[k].Append(QX_TAny(Text(s.*(kTexts[k].field))));
    for (std::size_t k = 0; k < std::size(kReals); ++k) reals[k].Append(QX_TAny(s.*(kReals[k].field)));
    screened.Append(QX_TAny(QX_TBool(s.screened)));
    if (l.On()) {
      l.Header(Index("XMPlScreens[", i));
      for (const TextKey& t : kTexts)
        if (t.label) l.Add(t.label, s.*(t.field));
      l.Add("screened", s.screened ? "true" : "false");
      for (const RealKey& r : kReals) l.Add(r.label, s.*(r.field));
      // These three are the rows with a null label. They are added by hand so that they come last,
      // behind the real numbers.
      l.Add("dotshape", s.dotshape);
      l.Add("dotshapereq", s.dotshapereq);
      l.Add("dotname", s.dotname);
    }
  }
  // The keys are written after the loop, so each array already holds one element for each screen.
  // If the reader succeeds with no screens, the arrays are stored empty.
  for (std::size_t k = 0; k < std::size(kTexts); ++k) info.Set(kTexts[k].key, QX_TAny(texts[k]));
  for (std::size_t k = 0; k < std::size(kReals); ++k) info.Set(kReals[k].key, QX_TAny(reals[k]));
  info.Set("XMP.Screen.Screened", QX_TAny(screened));
  return true;
}

bool IOB_TXMPExtractor::AddBarcodesData(IOB_TImageTicket&, QX_TDict& info) {
  if (!Start("AddBarcodesData")) return false;
  std::vector<XMPTarnode> codes;
  if (!m_metadata->ReadTarnodes(codes)) return false;
  // Gives all arrays the same length before the loop, because some elements are set for only part
  // of the barcodes and the index must still match across the arrays.
  const Items items(codes.size());
  QX_TArray type = items.Make(), symbol = items.Make(), code = items.Make(), code2 = items.Make(),
            resolution = items.Make(), widthRed = items.Make(), deviceComp = items.Make(), mag = items.Make(),
            magValue = items.Make(), narrow = items.Make(), ratio = items.Make();
  Lines l(Listing());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const XMPTarnode& c = codes[i];
    const auto at = static_cast<QX_TInt32>(i);
    type[at] = QX_TAny(Text(c.type));
    symbol[at] = QX_TAny(Text(c.symbolType));
    code[at] = QX_TAny(Text(c.code));
    code2[at] = QX_TAny(Text(c.code2));
    resolution[at] = QX_TAny(c.resolution);
    widthRed[at] = QX_TAny(c.barWidthReduction);
    deviceComp[at] = QX_TAny(c.deviceCompensation);
    mag[at] = QX_TAny(QX_TBool(c.magnificationSpecified));
    // A barcode's size is given either by a magnification or by narrow width and ratio, never both
    // here. The elements of the other form stay null, so "XMP.Bar.Mag" tells which arrays to read:
    // if it is true at index 2, "XMP.Bar.Mag.Value" is set there and "XMP.Bar.Narrow" is null.
    if (c.magnificationSpecified) {
      magValue[at] = QX_TAny(c.magnification);
    } else {
      narrow[at] = QX_TAny(c.narrow);
      ratio[at] = QX_TAny(c.ratio);
    }
    if (l.On()) {
      l.Header(Index("XMPlBarcodes[", i));
      l.Add("type", c.type);
      l.Add("symboltype", c.symbolType);
      l.Add("code", c.code);
      l.Add("code2", c.code2);
      l.Add("resolution", c.resolution);
      l.Add("barwidthred", c.barWidthReduction);
      l.Add("devicecomp", c.deviceCompensation);
      l.Add("magnspec", c.magnificationSpecified ? "true" : "false");
      if (c.magnificationSpecified) {
        l.Add("magnification", c.magnification);
      } else {
        l.Add("narrow", c.narrow);
        l.Add("ratio", c.ratio);
      }
    }
  }
  info.Set("XMP.Bar.Type", QX_TAny(type));
  info.Set("XMP.Bar.SymbolType", QX_TAny(symbol));
  info.Set("XMP.Bar.Code", QX_TAny(code));
  info.Set("XMP.Bar.Code2", QX_TAny(code2));
  info.Set("XMP.Bar.Resolution", QX_TAny(resolution));
  info.Set("XMP.Bar.WidthRed", QX_TAny(widthRed));
  info.Set("XMP.Bar.DeviceComp", QX_TAny(deviceComp));
  info.Set("XMP.Bar.Mag", QX_TAny(mag));
  info.Set("XMP.Bar.Mag.Value", QX_TAny(magValue));
  info.Set("XMP.Bar.Narrow", QX_TAny(narrow));
  info.Set("XMP.Bar.Ratio", QX_TAny(ratio));
  return true;
}
