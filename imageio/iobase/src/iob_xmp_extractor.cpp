// The XMP extractor over the job-metadata object: screened-output inks, dimensions and version.
#include "iobase/iob_xmp_extractor.h"

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tarray.h>
#include <iobase/iob_utils.h>
#include <jobmeta/xmp_jobmeta.h>
#include <reuse/lwq_messages.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

namespace {

// "%" and two hexadecimal digits become their byte; anything else stays.
std::string PercentDecoded(const std::string& t) {
  std::string out;
  out.reserve(t.size());
  const auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '%' && i + 2 < t.size() && hex(t[i + 1]) >= 0 && hex(t[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(t[i + 1]) * 16 + hex(t[i + 2])));
      i += 2;
    } else {
      out.push_back(t[i]);
    }
  }
  return out;
}

// The base URL with a relative path applied (dot segments resolved); empty when that fails.
QX_TURL Relative(const QX_TURL& base, const std::string& relative) {
  try {
    return QX_TURL(base, QX_TString(PercentDecoded(relative).c_str()));
  } catch (const QX_EException&) {
    return QX_TURL();
  }
}

bool StartsWith(const std::string& t, const char* p) { return t.rfind(p, 0) == 0; }

}  // namespace

QX_TURL IOB_XMP_ReferenceURL(const QX_TString& text, const QX_TURL& base) {
  const std::string t = text.ToUTF8();
  if (!t.empty()) {
    try {
      return QX_TURL(text);
    } catch (const QX_EException&) {
    }
  }
  if (StartsWith(t, "file:")) return Relative(base, t.substr(5));
  return QX_TURL();
}

IOB_TReference IOB_XMP_ExternalReference(const XMPExtRef& record, const QX_TURL& base) {
  const std::string& t = record.instanceID;
  QX_TURL url;
  if (StartsWith(t, "file:/"))
    url = QX_TURL(Text(t));  // an absolute reference that does not parse reaches the caller
  else
    url = Relative(base, t.size() > 5 ? t.substr(5) : std::string());
  return IOB_TReference(url, 3, 0.0, 0.0, t.c_str(), record.renditionClass.c_str(), record.type.c_str(), record.pageNr,
                        record.count);
}

bool IOB_TXMPExtractor::AddDimensionData(IOB_TImageTicket& ticket, QX_TDict& info) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddDimensionData(this=%p)\n", static_cast<void*>(this));
  if (!m_metadata) return false;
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
  if (Listing())
    std::fprintf(stderr,
                 "XMPlDimDat:\n - units    : %s\n - hsize    : %g\n - vsize    : %g\n - margtop  : %g\n"
                 " - margleft : %g\n - margright: %g\n - margbot  : %g\n - hshrink  : %g\n - vshrink  : %g\n",
                 d.units.c_str(), d.hsize, d.vsize, d.margtop, d.margleft, d.margright, d.margbot, d.hshrink,
                 d.vshrink);
  return true;
}

bool IOB_TXMPExtractor::AddPageData(IOB_TImageTicket& ticket, QX_TDict& info) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddPageData(this=%p)\n", static_cast<void*>(this));
  if (!m_metadata) return false;
  std::int32_t pages = 0;
  if (!m_metadata->ReadNrPages(pages)) return false;
  ticket.NrPages = pages;
  std::vector<XMPPageRange> ranges;
  if (!m_metadata->ReadPageList(ranges)) return false;
  QX_TArray starts, ends, inks;
  const bool listing = Listing();
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    starts.Append(QX_TAny(static_cast<QX_TUInt32>(ranges[i].start)));
    ends.Append(QX_TAny(static_cast<QX_TUInt32>(ranges[i].end)));
    QX_TArray numbers;
    for (std::uint32_t ink : ranges[i].inks) numbers.Append(QX_TAny(static_cast<QX_TUInt32>(ink)));
    inks.Append(QX_TAny(numbers));
    if (listing) {
      std::fprintf(stderr, "XMPlPagRanges[%zu]:\n - start : %d\n - end   : %d\n", i, ranges[i].start, ranges[i].end);
      for (std::size_t k = 0; k < ranges[i].inks.size(); ++k)
        std::fprintf(stderr, " - inks[%zu] : %u\n", k, ranges[i].inks[k]);
    }
  }
  info.Set("Page.Ranges", QX_TAny(static_cast<QX_TUInt32>(ranges.size())));
  info.Set("Page.Start", QX_TAny(starts));
  info.Set("Page.End", QX_TAny(ends));
  info.Set("Page.Inks", QX_TAny(inks));
  return true;
}

bool IOB_TXMPExtractor::AddLayersData(IOB_TImageTicket&, QX_TDict& info) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddLayersData(this=%p)\n", static_cast<void*>(this));
  if (!m_metadata) return false;
  std::vector<XMPLayer> layers;
  if (!m_metadata->ReadLayers(layers)) return false;
  QX_TArray names, locked, printable;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    names.Append(QX_TAny(Text(layers[i].name)));
    locked.Append(QX_TAny(QX_TBool(layers[i].locked)));
    printable.Append(QX_TAny(QX_TBool(layers[i].printable)));
    if (Listing())
      std::fprintf(stderr, "XMPlLays[%zu]:\n - name      : %s\n - locked    : %d\n - printable : %d\n", i,
                   layers[i].name.c_str(), layers[i].locked ? 1 : 0, layers[i].printable ? 1 : 0);
  }
  info.Set("XMP.Layer.Name", QX_TAny(names));
  info.Set("XMP.Layer.Locked", QX_TAny(locked));
  info.Set("XMP.Layer.Printable", QX_TAny(printable));
  return true;
}

bool IOB_TXMPExtractor::AddColorSpaceData(IOB_TImageTicket&, QX_TDict& info) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddColorSpaceData(this=%p)\n", static_cast<void*>(this));
  if (!m_metadata) return false;
  XMPColorProfile p;
  if (!m_metadata->ReadColorProfile(p)) return false;
  info.Set("XMP.ColorSpace.Location", QX_TAny(Text(p.location)));
  info.Set("XMP.ColorSpace.Name", QX_TAny(Text(p.name)));
  info.Set("XMP.ColorSpace.Description", QX_TAny(Text(p.description)));
  if (Listing())
    std::fprintf(stderr, "XMPlColorSpace:\n - loc  : %s\n - name : %s\n - desc : %s\n", p.location.c_str(),
                 p.name.c_str(), p.description.c_str());
  return true;
}

bool IOB_TXMPExtractor::AddScreenRegData(IOB_TImageTicket&, QX_TDict& info) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddScreenRegData(this=%p)\n", static_cast<void*>(this));
  bool value = false;
  if (!m_metadata || !m_metadata->ReadScreenReg(value)) return false;
  info.Set("XMP.ScreenReg", QX_TAny(QX_TBool(value)));
  return true;
}

bool IOB_TXMPExtractor::AddTrappingData(IOB_TImageTicket&, QX_TDict& info) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddTrappingData(this=%p)\n", static_cast<void*>(this));
  bool value = false;
  if (!m_metadata || !m_metadata->ReadTrapped(value)) return false;
  info.Set("XMP.IsTrapped", QX_TAny(QX_TBool(value)));
  return true;
}

bool IOB_TXMPExtractor::AddCADFilesData(IOB_TImageTicket&, QX_TDict& info, const QX_TURL& base) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddCADFilesData(this=%p)\n", static_cast<void*>(this));
  if (!m_metadata) return false;
  std::vector<XMPExtRef> files;
  if (!m_metadata->ReadCADFiles(files)) return false;
  QX_TList list;
  for (const XMPExtRef& f : files)
    list.Append(QX_TAny(static_cast<const QX_IPackable&>(IOB_XMP_ExternalReference(f, base))));
  info.Set("XMP.CADFiles", QX_TAny(static_cast<const QX_IPackable&>(list)));
  return true;
}

bool IOB_TXMPExtractor::AddExtRefsData(IOB_TImageTicket& ticket, QX_TDict&, const QX_TURL& base) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddExtRefsData(this=%p)\n", static_cast<void*>(this));
  if (!m_metadata) return false;
  std::vector<XMPExtRef> files;
  if (!m_metadata->ReadExtFiles(files)) return false;
  if (files.empty()) return true;
  if (!ticket.ExternalRefs) ticket.ExternalRefs = std::make_unique<QX_TList>();
  ticket.ExternalRefs->Clear();
  for (const XMPExtRef& f : files)
    ticket.ExternalRefs->Append(QX_TAny(static_cast<const QX_IPackable&>(IOB_XMP_ExternalReference(f, base))));
  return true;
}

bool IOB_TXMPExtractor::AddFontData(IOB_TImageTicket&, QX_TDict& info, const QX_TURL& base, FontFileResolver resolver) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddFontData(this=%p)\n", static_cast<void*>(this));
  if (!m_metadata) return false;
  std::vector<XMPFont> fonts;
  if (!m_metadata->ReadFonts(fonts, false)) return false;
  static const char* const kLocations[][2] = {{"local", "Local"},
                                              {"global", "Central"},
                                              {"parent", "Parent"},
                                              {"sibling", "Sibling"},
                                              {"embedded", "Embedded"}};
  static const char* const kTypes[][2] = {{"QX", "Tarno"},          {"CID", "CID"}, {"Type 1", "Type 1"},
                                          {"OpenType", "OpenType"}, {"CFF", "CFF"}, {"TrueType", "TrueType"}};
  const auto map = [](const std::string& v, const auto& table) {
    for (const auto& row : table)
      if (strcasecmp(v.c_str(), row[0]) == 0) return row[1];
    return "Unknown";
  };
  QX_TArray names, types, files, locations, protections;
  const std::string baseText = base.GetText().ToUTF8();
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    const XMPFont& f = fonts[i];
    const QX_TString file = resolver ? resolver(Text(f.fontFile), baseText.c_str()) : QX_TString();
    const QX_TString url = IOB_XMP_ReferenceURL(file, base).GetText();
    files.Append(QX_TAny(url));
    names.Append(QX_TAny(Text(f.name)));
    protections.Append(QX_TAny(QX_TBool(f.protection)));
    locations.Append(QX_TAny(QX_TString(map(f.location, kLocations))));
    types.Append(QX_TAny(QX_TString(map(f.type, kTypes))));
    if (Listing())
      std::fprintf(stderr,
                   "XMPlFonts[%zu]:\n - URL        : %s\n - name       : %s\n - type       : %s\n"
                   " - location   : %s\n - protection : %d\n",
                   i, url.ToUTF8(), f.name.c_str(), f.type.c_str(), f.location.c_str(), f.protection ? 1 : 0);
  }
  info.Set("Font.Names", QX_TAny(names));
  info.Set("Font.Types", QX_TAny(types));
  info.Set("Font.Files", QX_TAny(files));
  info.Set("Font.Locations", QX_TAny(locations));
  info.Set("Font.Protections", QX_TAny(protections));
  return true;
}

bool IOB_TXMPExtractor::AddSRData(IOB_TImageTicket&, QX_TDict& info, const QX_TURL& base) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddSRData(this=%p)\n", static_cast<void*>(this));
  if (!m_metadata) return false;
  std::vector<XMPRepeat> repeats;
  if (!m_metadata->ReadRepeats(repeats)) return false;
  QX_TArray type, name, station, front, back, hnr, vnr, frontPage, backPage, count;
  for (const XMPRepeat& r : repeats) {
    type.Append(QX_TAny(Text(r.type)));
    name.Append(
        QX_TAny(StartsWith(r.name, "file:") ? IOB_XMP_ReferenceURL(Text(r.name), base).GetText() : Text(r.name)));
    station.Append(QX_TAny(Text(r.stationName)));
    front.Append(QX_TAny(static_cast<const QX_IPackable&>(IOB_XMP_ReferenceURL(Text(r.front), base))));
    back.Append(QX_TAny(static_cast<const QX_IPackable&>(IOB_XMP_ReferenceURL(Text(r.back), base))));
    hnr.Append(QX_TAny(static_cast<QX_TInt32>(r.hnr)));
    vnr.Append(QX_TAny(static_cast<QX_TInt32>(r.vnr)));
    frontPage.Append(QX_TAny(static_cast<QX_TInt32>(r.frontPage)));
    backPage.Append(QX_TAny(static_cast<QX_TInt32>(r.backPage)));
    count.Append(QX_TAny(static_cast<QX_TInt32>(r.count)));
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

// ---------------------------------------------------------------- inks and dot shapes
namespace {

IOB_BookInkNameFormatter gBookInkNames = nullptr;

// The named slots of the dot-shape table; the slots of the system's own screening families
// carry no names here, so those shapes have no code.
const std::vector<std::string>& DotShapeTable() {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> t(400);
    const char* generic[][2] = {{"1", "S"},   {"2", "H"},   {"3", "R"},   {"4", "E"},   {"5", "C"},   {"6", "L"},
                                {"7", "N"},   {"8", "X"},   {"9", "P"},   {"10", "X1"}, {"11", "X2"}, {"12", "X3"},
                                {"13", "X4"}, {"14", "X5"}, {"20", "X6"}, {"21", "X7"}, {"22", "X8"}, {"23", "X9"},
                                {"24", "X0"}, {"27", "T"},  {"28", "A"},  {"29", "B"},  {"30", "D"},  {"31", "F"},
                                {"32", "G"},  {"40", "I"},  {"41", "J"},  {"44", "O"},  {"45", "Q"},  {"46", "W"},
                                {"47", "Y"},  {"48", "Z"},  {"60", "CO"}};
    for (const auto& g : generic) t[static_cast<std::size_t>(std::atoi(g[0]))] = g[1];
    const auto numbered = [&t](const char* prefix, int first, int last, int slot) {
      for (int n = first; n <= last; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%s%02d", prefix, n);
        t[static_cast<std::size_t>(slot + n - first)] = name;
      }
    };
    numbered("SCR", 1, 30, 150);
    numbered("SCR", 31, 99, 257);
    numbered("HD", 1, 20, 180);
    numbered("HD", 21, 30, 210);
    numbered("HD", 31, 99, 331);
    for (int n = 0; n <= 9; ++n) t[static_cast<std::size_t>(200 + n)] = "V" + std::to_string(n);
    for (int n = 1; n <= 9; ++n) t[static_cast<std::size_t>(234 + n)] = "U" + std::to_string(n);
    t[244] = "U0";
    return t;
  }();
  return table;
}

// The decimal number at the start of the text (0 without digits), capped above the largest
// number a code takes.
long LeadingNumber(const char* p) {
  long n = 0;
  while (*p >= '0' && *p <= '9' && n <= 1000000000L) n = n * 10 + (*p++ - '0');
  return n;
}

}  // namespace

void IOB_XMP_SetBookInkNameFormatter(IOB_BookInkNameFormatter formatter) { gBookInkNames = formatter; }

QX_TAny IOB_XMP_InkAttribute(const QX_TString& attribute) {
  const std::string a = attribute.ToUTF8();
  QX_TUInt32 v = 0;
  if (a.empty() || strcasecmp(a.c_str(), "normal") == 0)
    v = 1;
  else if (strcasecmp(a.c_str(), "opaque") == 0)
    v = 2;
  else if (strcasecmp(a.c_str(), "varnish") == 0)
    v = 3;
  else if (strcasecmp(a.c_str(), "technical") == 0)
    v = 4;
  return QX_TAny(v);
}

QX_TUInt32 IOB_DotShapeCode(const char* name) {
  if (!name) return 0xFFFFFFFFu;
  if (strncasecmp(name, "HD", 2) == 0) {
    const long n = LeadingNumber(name + 2);
    if (n >= 100 && n <= 400000000L) return static_cast<QX_TUInt32>(100000000L + n);
  }
  if (strncasecmp(name, "SCR", 3) == 0) {
    const long n = LeadingNumber(name + 3);
    if (n >= 100 && n <= 400000000L) return static_cast<QX_TUInt32>(500000000L + n);
  }
  const std::vector<std::string>& table = DotShapeTable();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (!table[i].empty() && strcasecmp(table[i].c_str(), name) == 0) return static_cast<QX_TUInt32>(i);
  return 0xFFFFFFFFu;
}

void IOB_DotShapeName(QX_TUInt32 code, char* out) {
  if (!out) return;
  out[0] = 0;
  if (code < 400 && !DotShapeTable()[code].empty()) {
    std::snprintf(out, 13, "%s", DotShapeTable()[code].c_str());
  } else if (code >= 100000100u && code <= 500000000u) {
    std::snprintf(out, 13, "HD%u", code - 100000000u);
  } else if (code >= 500000100u && code <= 900000000u) {
    std::snprintf(out, 13, "SCR%u", code - 500000000u);
  }
}

bool IOB_TXMPExtractor::AddInkData(IOB_TImageTicket& ticket, QX_TDict& info, bool skipOmask) {
  LWQ_Trace(kMask, 4, "IOB_TXMPExtractor::AddInkData(this=%p)\n", static_cast<void*>(this));
  if (!m_metadata) return false;
  std::vector<XMPInk> inks;
  if (!m_metadata->ReadInks(inks, skipOmask)) return false;
  const QX_TInt32 count = static_cast<QX_TInt32>(inks.size());
  QX_TArray names(count), original(count), types(count), attrs(count), angles(count), shapes(count), rulings(count),
      r(count), g(count), b(count), cov(count), mm2(count), pct(count), methods(count);
  const bool listing = Listing();
  for (QX_TInt32 i = 0; i < count; ++i) {
    const XMPInk& ink = inks[static_cast<std::size_t>(i)];
    types[i] = QX_TAny(IOB_XMP_InkType(Text(ink.book), Text(ink.type)));
    names[i] = QX_TAny(Text(ink.zrName.empty() ? ink.name : ink.zrName));
    std::string shown = ink.zrName;
    if (gBookInkNames) {
      std::vector<char> buffer(ink.zrName.size() + 16);
      gBookInkNames(ink.book.c_str(), ink.zrName.c_str(), buffer.data(), static_cast<int>(buffer.size()));
      shown = buffer.data();
    }
    original[i] = QX_TAny(Text(shown));
    angles[i] = QX_TAny(ink.angle);
    rulings[i] = QX_TAny(ink.frequency);
    r[i] = QX_TAny(ink.red);
    g[i] = QX_TAny(ink.green);
    b[i] = QX_TAny(ink.blue);
    cov[i] = QX_TAny(QX_TBool(ink.hasCoverage));
    if (ink.hasCoverage) {
      mm2[i] = QX_TAny(ink.coverageMm2);
      pct[i] = QX_TAny(ink.coveragePct);
    }
    methods[i] = QX_TAny(Text(ink.printingMethod));
    attrs[i] = IOB_XMP_InkAttribute(Text(ink.attribute));
    if (m_dotShapeCoding) {
      const QX_TUInt32 code = IOB_DotShapeCode(ink.dotShape.c_str());
      if (code != 0xFFFFFFFFu) shapes[i] = QX_TAny(code);
    }
    if (listing) {
      std::fprintf(stderr,
                   "XMPlInks[%d]:\n - name       : %s\n - type       : %s\n - attr       : %s\n - dotshape   : %s\n"
                   " - angle      : %g\n - freq       : %g\n - r          : %g\n - g          : %g\n"
                   " - b          : %g\n - inkcovspec : %d\n",
                   i, ink.name.c_str(), ink.type.c_str(), ink.attribute.c_str(), ink.dotShape.c_str(), ink.angle,
                   ink.frequency, ink.red, ink.green, ink.blue, ink.hasCoverage ? 1 : 0);
      if (ink.hasCoverage)
        std::fprintf(stderr, " -- mm2       : %g\n -- %%         : %g\n", ink.coverageMm2, ink.coveragePct);
      std::fprintf(stderr, " - printing method: %s\n", ink.printingMethod.c_str());
    }
  }
  // The ink properties refine attribute and printing method of the inks they name, unless the
  // packet comes from a native PDF producer.
  std::int32_t version = 0;
  std::vector<XMPInkProperty> properties;
  if ((!m_metadata->GetVersion(version) || version == 0) && m_metadata->ReadInkProperties(properties)) {
    for (const XMPInkProperty& p : properties)
      for (QX_TInt32 i = 0; i < count; ++i) {
        const auto* shown = static_cast<const QX_TString*>(original[i].DynamicCast("QX_TString"));
        if (!shown || shown->ToUTF8() != p.name) continue;
        attrs[i] = IOB_XMP_InkAttribute(Text(p.type));
        methods[i] = QX_TAny(Text(p.printingMethod));
      }
  }
  ticket.NrInks = static_cast<QX_TUInt16>(count);
  info.Set("Ink.Names", QX_TAny(names));
  info.Set("Ink.OriginalNames", QX_TAny(original));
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
  return true;
}
