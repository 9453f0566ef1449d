// The XMP extractor over the job-metadata object: screened-output inks, dimensions and version.
#include "iobase/iob_xmp_extractor.h"

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tarray.h>
#include <iobase/iob_utils.h>
#include <jobmeta/xmp_jobmeta.h>
#include <reuse/lwq_messages.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr std::uint32_t kMask = 0x100;

bool Listing() { return LWQ_TraceEnabled(kMask, 64) != 0; }

QX_TString Text(const std::string& s) { return QX_TString(s.c_str()); }

// Attributes of screened-output inks; the empty text is 0 here.
QX_TUInt32 GVInkAttribute(const std::string& attribute) {
  static const char* const kNames[] = {"normal", "opaque", "varnish", "technical"};
  for (QX_TUInt32 i = 0; i < 4; ++i)
    if (strcasecmp(attribute.c_str(), kNames[i]) == 0) return i + 1;
  return 0;
}

}  // namespace

QX_TString IOB_XMP_InkType(const QX_TString& book, const QX_TString& type) {
  if (!book.IsEmpty()) return book == QX_TString("none") ? QX_TString() : book;
  if (strcasecmp(type.ToUTF8(), "velmora") == 0) return QX_TString("wqz1000c");
  return type;
}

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
  const std::size_t start = at;
  value = 0;
  while (at < t.size() && at - start < most && t[at] >= '0' && t[at] <= '9') value = value * 10 + (t[at++] - '0');
  return at > start;
}

}  // namespace

QX_TTime IOB_XMP_ParseDate(const QX_TString& text) {
  const std::string t = text.ToUTF8();
  long year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  QX_TUInt32 micro = 0;
  std::size_t at = 0;
  long y = 0, mo = 0, d = 0;
  std::size_t probe = 0;
  if (Digits(t, probe, 4, y) && probe < t.size() && t[probe] == '-' && Digits(t, ++probe, 2, mo) && probe < t.size() &&
      t[probe] == '-' && Digits(t, ++probe, 2, d)) {
    year = y <= 1970 ? 1971 : y;
    month = std::clamp(mo, 1L, 12L);
    day = std::clamp(d, 1L, 31L);
    at = probe;
  }
  long offset = 0;  // seconds east of universal time
  const std::size_t tee = t.find('T');
  if (tee != std::string::npos) {
    std::size_t p = tee + 1;
    long h = 0, mi = 0;
    if (Digits(t, p, 2, h) && p < t.size() && t[p] == ':' && Digits(t, ++p, 2, mi)) {
      hour = std::min(h, 23L);
      minute = std::min(mi, 59L);
      long s2 = 0;
      if (p < t.size() && t[p] == ':' && Digits(t, ++p, 2, s2)) {
        second = std::min(s2, 59L);
        if (p < t.size() && t[p] == '.') {
          ++p;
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
      at = tee + 1;
    }
    if (at < t.size() && (t[at] == '+' || t[at] == '-' || (t[at] >= '0' && t[at] <= '9'))) {
      const int sign = t[at] == '-' ? -1 : 1;
      if (t[at] == '+' || t[at] == '-') ++at;
      long a = 0, b = 0;
      if (Digits(t, at, 4, a)) {
        if (at < t.size() && t[at] == ':' && Digits(t, ++at, 2, b))
          offset = sign * (a * 3600 + b * 60);
        else
          offset = sign * ((a / 100) * 3600 + (a % 100) * 60);
      }
    }
  }
  QX_TTime time(1, static_cast<QX_TInt16>(year), static_cast<QX_TUInt8>(month), static_cast<QX_TUInt8>(day),
                static_cast<QX_TUInt8>(hour), static_cast<QX_TUInt8>(minute), static_cast<QX_TUInt8>(second), micro);
  const long seconds = static_cast<long>(time.GetSeconds()) - offset;
  return QX_TTime(static_cast<QX_TUInt32>(std::max(seconds, 0L)), micro);
}

bool IOB_TXMPExtractor::AddDocumentData(IOB_TImageTicket& ticket, QX_TDict& info, QX_TURL& base) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddDocumentData(this=%p)\n", static_cast<void*>(this));
  if (!m_metadata) return false;
  XMPBasic basic;
  if (!m_metadata->ReadBasic(basic)) return false;
  bool parsed = false;
  if (!basic.baseURL.empty()) {
    try {
      base = QX_TURL(Text(basic.baseURL));
      parsed = true;
    } catch (const QX_EException&) {
    }
  }
  if (parsed) {
    info.Set("XMP.Doc.BaseURL", QX_TAny(static_cast<const QX_IPackable&>(base)));
  } else {
    // The folder of the image file.
    base = IOB_MakeFileURL(ticket.File);
    base.SetFileName(QX_TString());
    info.Set("XMP.Doc.BaseURL", QX_TAny(static_cast<const QX_IPackable&>(QX_TURL())));
  }
  info.Set("XMP.Doc.Creator", QX_TAny(Text(basic.creatorTool)));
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

IOB_TXMPExtractor::IOB_TXMPExtractor(const QX_TString& packet) : m_owns(true), m_dotShapeCoding(1) {
  auto metadata = std::make_unique<XMPJobMeta>();
  if (metadata->ParseFromBuffer(packet.ToUTF8()) && metadata->HasMetadata()) {
    m_metadata = metadata.release();
  } else if (!metadata->ErrorText().empty()) {
    LWQ_Trace(kMask, 4, "IOB_TXMPExtractor: %s\n", metadata->ErrorText().c_str());
  }
}

IOB_TXMPExtractor::IOB_TXMPExtractor(XMPJobMeta& metadata) : m_metadata(&metadata), m_dotShapeCoding(1) {}

IOB_TXMPExtractor::~IOB_TXMPExtractor() {
  m_dotShapeCoding = 0;
  if (m_owns) delete m_metadata;
}

bool IOB_TXMPExtractor::IsVornXMP() {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::IsVornXMP(this=%p)\n", static_cast<void*>(this));
  XMPBasic basic;
  if (!m_metadata || !m_metadata->ReadBasic(basic)) return false;
  return IOB_XMP_IsVornProducer(Text(basic.creatorTool));
}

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
    names.Append(QX_TAny(Text(ink.zrName.empty() ? ink.name : ink.zrName)));
    r.Append(QX_TAny(ink.red));
    g.Append(QX_TAny(ink.green));
    b.Append(QX_TAny(ink.blue));
    opacity.Append(QX_TAny(ink.opacity));
    numbers.Append(QX_TAny(Text(ink.inknrsoriginal)));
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
    ticket.HResolution = units != 0 ? IOB_ConvertLength(d.hresolution, units, 3, 72) : 1;
    ticket.VResolution = units != 0 ? IOB_ConvertLength(d.vresolution, units, 3, 72) : 1;
  }
  info.Set("XMP.Dim.MergedFilm", QX_TAny(QX_TBool(d.mergedfilm)));
  if (!d.mergedfilm) {
    info.Set("XMP.Dim.HDist", QX_TAny(d.hdist));
    info.Set("XMP.Dim.VDist", QX_TAny(d.vdist));
    info.Set("XMP.Dim.HScale", QX_TAny(d.hscale));
    info.Set("XMP.Dim.VScale", QX_TAny(d.vscale));
    info.Set("XMP.Dim.Reverse", QX_TAny(QX_TBool(d.reverse)));
    info.Set("XMP.Dim.ScanDir", QX_TAny(static_cast<QX_TInt16>(d.scanlinedirection & 0xFFFF)));
    info.Set("XMP.Dim.NrInksOriginal", QX_TAny(static_cast<QX_TInt16>(d.nrinksoriginal)));
  }
  if (Listing())
    std::fprintf(stderr,
                 "XMPlDimDatGrainfx:\n - units       : %s\n - hsize       : %g\n - vsize       : %g\n"
                 " - hresolution : %g\n - vresolution : %g\n - mergedfilm  : %d\n",
                 d.units.c_str(), d.hsize, d.vsize, d.hresolution, d.vresolution, d.mergedfilm ? 1 : 0);
  return true;
}

bool IOB_TXMPExtractor::AddGVVersionData(IOB_TImageTicket&, QX_TDict& info) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddGVVersionData(this=%p)\n", static_cast<void*>(this));
  if (!m_metadata) return false;
  std::int32_t version = 0;
  if (!m_metadata->ReadGrainfxVersion(version)) return false;
  info.Set("XMP.GV.Version", QX_TAny(static_cast<QX_TUInt32>(version)));
  if (Listing()) std::fprintf(stderr, "GrainvexVersion:\n - version : %d\n", version);
  return true;
}
