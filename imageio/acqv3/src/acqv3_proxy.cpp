// The image acquisition bridge and the kernel image pipe.
#include "acqv3/acqv3_proxy.h"
#include "acqv3/quorftd.h"

#include <acqfilters/acqf_filters.h>
#include <ftd/ftd_core.h>
#include <ftd/ftd_module.h>
#include <ioglue/iog_exceptions.h>
#include <iobase/iob_module.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>
#include <reuse/lwq_messages.h>
#include <reuse/qx_messages.h>
#include <reuse/reuse_msg.h>

#include <QXTypes/qx_module.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <memory>
#include <strings.h>
#include <string>

#include "model/ctdef.h"
#include "model/ink.h"
#include "document/kmessage.h"
#include "model/superclass.h"
#include "tools/krnexit.h"

// The version list of this source, offered to the optional version registry.
#include <iobase/iob_version.h>
IOB_VERSION_LIST("QUOR_DB")
#include <iobase/iobase_version.h>
#include <ftd/ftd_version.h>
#include <acquire/acquire_version.h>
IOB_VERSION_REQUIRES("ACQUIRE", 2)
IOB_VERSION_REQUIRES("IOBASE", 2)
IOB_VERSION_RECORD("QUOR_DB", 1, 204)

namespace {

constexpr QX_TUInt32 kMask = 0x100000;

ACQV3_PROXY& Shared() {
  static ACQV3_PROXY shared = [] {
    ACQV3_PROXY p;
    p.shared = 1;
    return p;
  }();
  return shared;
}
std::string gPath;  // the path the shared proxy was last filled for, empty when none
bool gFirst = true;
int gFills = 0;

void Put16(std::uint8_t* h, int at, std::uint32_t v) {
  h[at] = static_cast<std::uint8_t>(v);
  h[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* h, int at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get16(const std::uint8_t* h, int at) { return static_cast<std::uint32_t>(h[at] | (h[at + 1] << 8)); }
std::int32_t Get32(const std::uint8_t* h, int at) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(h[at]) | (static_cast<std::uint32_t>(h[at + 1]) << 8) |
                                   (static_cast<std::uint32_t>(h[at + 2]) << 16) |
                                   (static_cast<std::uint32_t>(h[at + 3]) << 24));
}

bool KeyTrue(const IOB_TImageTicket& t, const char* key) {
  const QX_TDict* d = t.ExtendedInfoDict.get();
  const QX_TAny* v = d ? d->Find(key) : nullptr;
  if (!v) return false;
  if (const auto* b = static_cast<const bool*>(v->DynamicCast("QX_TBool"))) return *b;
  return ACQ_IntegerOf(*v) != 0;
}

void Forget() {
  gPath.clear();
  Shared().proxy = IOB_TImageProxy();
  Shared().page = 0;
}

// The kernel image pipe's records behind the opaque fields of ACQ_PIPE.
ACQ_TPipeFactory* Factory(ACQ_PIPE* p) { return static_cast<ACQ_TPipeFactory*>(p->factory); }
ACQ_TBufferList*& Buffers(ACQ_PIPE* p) { return reinterpret_cast<ACQ_TBufferList*&>(p->buffers); }

void Release(ACQ_PIPE* p) {
  try {
    delete Factory(p);
  } catch (...) {
  }
  p->factory = nullptr;
}

// Pulls rows up to end - 1 and leaves the last in the list; false at the end of the data.
bool Pull(ACQ_TDataTransfer& transfer, ACQ_TBufferList*& list, int first, int end) {
  for (int row = first; row < end; ++row)
    if (transfer.GetNext(list) == 0) return false;
  return list != nullptr;
}

// The kernel messages the shared proxy follows: a reset of the document database forgets it, and
// so does the release of the CT definition whose file it was filled for.
void OnReset(void*) { ACQV3_clean_cache(); }
void OnReleased(void* record) {
  if (record && OBJ_is_ctdef(record)) ACQV3_object_released(CTDEF_of(static_cast<OBJ*>(record))->file_name);
}

}  // namespace

// The image database's initialiser lives in imageio/acqv3/quordim, which builds on this library:
// referenced weakly, it is there when the program links the database.
extern "C" bool __QX_INITIALIZATION_FUNCTION_QUOR_DB__() __attribute__((weak));

namespace {

// The module initialisation of the bridge, the same at its start and at the first fill: the
// image database (its image modules, detection and acquisition) when the program links it, else
// detection and acquisition alone; then the acquisition filters.
bool StartModules() {
  const bool started = __QX_INITIALIZATION_FUNCTION_QUOR_DB__
                           ? __QX_INITIALIZATION_FUNCTION_QUOR_DB__()
                           : __QX_INITIALIZATION_FUNCTION_FTD__() && __QX_INITIALIZATION_FUNCTION_ACQUIRE__();
  return started && __QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__();
}

const CTM_FOREIGN_SOURCE kSource = {
    &CTM_foreign_header,    &ACQ_open_pipe,        &Quor::ACQ_get_row,
    &Quor::ACQ_get_bit_row, &Quor::ACQ_close_pipe, &Quor::ACQ_IsReadable,
};

}  // namespace

// ---- Proxy ---------------------------------------------------------------------------------

ACQV3_PROXY* Quor::FillImageProxy(const char* path) {
  ACQV3_PROXY& shared = Shared();
  try {
    if (gFirst) {
      if (!StartModules()) throw 7;
      gFirst = false;
      LWQ_Trace(kMask, 16, "Quor::ACQV3 support initialized\n");
    }
    if (!path || !*path) throw 7;
    if (gPath != path) {
      QX_TURL url;
      url.SetLocalName(QX_TString(path));
      LWQ_Trace(kMask, 16, "Quor::FillImageProxy FTD called\n");
      FTD_TCore core;
      IOB_TImageProxy filled;
      ++gFills;
      core.FillImageProxyFromURL(filled, url, IOB_TImageTicket::kFullInfo, 7);
      shared.proxy = filled;
      shared.current = static_cast<int>(shared.proxy.CurrentIndex());
      shared.page = 0;
      shared.url = url;
      gPath = path;
    }
    shared.proxy.SelectTicket(static_cast<QX_TUInt32>(shared.current));
    shared.in_use = 1;
    return &shared;
  } catch (...) {
    gPath.clear();
    return nullptr;
  }
}

void ACQV3_proxy_free(ACQV3_PROXY* record) {
  if (!record) return;
  if (record->shared)
    record->in_use = 0;
  else
    delete record;
}

void ACQV3_get_url(const ACQV3_PROXY* record, QX_TURL& out) {
  if (record) out = record->url;
}

int Quor::CheckCopydot(const IOB_TImageTicket& ticket) {
  if (ticket.ImageSubtype != 5) return 1;
  const QX_TList& refs = ticket.GetExternalReferences();
  if (refs.GetCount() == 0) return 1;
  LWQ_Trace(kMask, 4, "Quor::Detecting copydot final page %s\n", ticket.File.GetText().ToUTF8());
  for (QX_TUInt32 i = 0; i < refs.GetCount(); ++i) {
    const auto* ref = static_cast<const IOB_TReference*>(refs.GetAt(i).DynamicCast("IOB_TReference"));
    if (!ref) continue;
    FTD_TCore core;
    IOB_TImageProxy part;
    core.FillImageProxyFromURL(part, ref->File(), IOB_TImageTicket::kFullInfo, 7);
    const IOB_TImageTicket& t = part.GetCurrentTicket();
    LWQ_Trace(kMask, 16, "Quor::Detecting copydot %s, %s\n", ref->File().GetText().ToUTF8(),
              IOB_ImageSubtypeName(t.ImageSubtype).ToUTF8());
    if (t.ImageSubtype != 2 && t.ImageSubtype != 4) continue;
    try {
      ACQ_TPipeFactory pipes(part, 3);
      ACQ_ProducerRequest request;
      ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
      const QX_TUInt8 index = pipes.CreatePixelData(request, 1, 3);
      // The edge method, raising at the first screened area; the filter's own defaults (at
      // the file's resolution) complete the parameters.
      QX_TDict params;
      params.Set("Copydot.Detection", QX_TAny(QX_TUInt8{3}));
      params.Set("Copydot.Reporting", QX_TAny(QX_TUInt8{0}));
      ACQ_AddMandatoryParams(QX_TString("ACQF_TCopydot"), pipes.GetPipe(index), ACQ_TPipeTarget(), params);
      pipes.CreateFilter(index, QX_TString("ACQF_TCopydot"), params, 1);
      pipes.ProcessAllData();
    } catch (const ACQF_ECopydotTransferContainsScreenedData&) {
      QX_MessageWarning(
          "File %s contains copydot or blends. Please use the TIFF/IT import task to process the job correctly.",
          ref->File().GetLocalName().ToUTF8());
      return 0;
    }
  }
  return 1;
}

int Quor::ACQ_IsReadable(const char* path) {
  ACQV3_PROXY* p = FillImageProxy(path);
  if (!p) return 0;
  int ok = 0;
  try {
    const IOB_TImageTicket& t = p->proxy.GetCurrentTicket();
    ok = t.GetAcquireLevel() != 1 && t.IsKernelReadable() && CheckCopydot(t) ? 1 : 0;
  } catch (...) {
    ok = 0;
  }
  if (!ok) LWQ_Trace(kMask, 16, "Quor::ACQ_IsReadable Rejected\n");
  ACQV3_proxy_free(p);
  return ok;
}

// ---- Tickets as CT headers -----------------------------------------------------------------

void CTM_ticket_mask_flags(const IOB_TImageTicket& t, bool* bitmap, bool* copydot, bool* imagemask) {
  *bitmap = t.ChannelEncoding == 1 || t.ChannelEncoding == 2;
  *copydot = KeyTrue(t, "Copydot");
  *imagemask = (*bitmap || *copydot) && !KeyTrue(t, "NonImageMask");
}

int CTM_ticket_colour_model(const IOB_TImageTicket& t) {
  switch (t.ChannelEncoding) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 0;
    case 8:
    case 16:
      return 1;
    case 10:
      return 3;
    case 11:
      return 4;
    default:
      throw 7;
  }
}

int CTM_ticket_orientation_flags(const IOB_TImageTicket& t) {
  return t.Rotation >= 1 && t.Rotation <= 7 ? t.Rotation * 0x1000 : 0;
}

void CTM_ticket_placement(const IOB_TImageTicket& t, std::int32_t units_per_inch, std::int32_t box[4]) {
  for (int i = 0; i < 4; ++i) box[i] = 0;
  const std::string format = t.FileFormat.ToUTF8();
  if (strcasecmp(format.c_str(), "EPS") != 0 && strcasecmp(format.c_str(), "DCS") != 0) return;
  // Inches per unit of the ticket's measure (0 Pixel over the resolution, 1 MM, 2 CM, 3 Inch,
  // 4 Mil).
  const auto inches = [&](double value, double resolution) {
    switch (t.MeasurementUnits) {
      case 0:
        return resolution > 0 ? value / resolution : 0.0;
      case 1:
        return value / 25.4;
      case 2:
        return value / 2.54;
      case 4:
        return value / 1000.0;
      default:
        return value;
    }
  };
  const double values[4] = {inches(t.MarginTop, t.VResolution), inches(t.MarginLeft, t.HResolution),
                            inches(t.MarginBottom, t.VResolution), inches(t.MarginRight, t.HResolution)};
  for (int i = 0; i < 4; ++i) {
    const double v = std::trunc(values[i] * units_per_inch);
    box[i] = v > -2147483649.0 && v < 2147483648.0 ? static_cast<std::int32_t>(v) : 0;
  }
}

int CTM_ticket_bits_per_plane(const IOB_TImageTicket& t) {
  const QX_TDict* d = t.ExtendedInfoDict.get();
  const QX_TAny* v = d ? d->Find("BitsPerPlane") : nullptr;
  if (!v) return 0;
  const long long bits = ACQ_IntegerOf(*v);
  return bits > 0 && bits <= 64 ? static_cast<int>(bits) : 0;
}

int CTM_ticket_file_type(const IOB_TImageTicket& t) { return t.ImageSubtype == 5 ? 4 : t.GROCode(); }

std::vector<CTM_FOREIGN_INK> Quor::InkRecords(const IOB_TImageTicket& t) {
  std::vector<CTM_FOREIGN_INK> inks;
  const QX_TDict* d = t.ExtendedInfoDict.get();
  const QX_TAny* names = d ? d->Find("Ink.Names") : nullptr;
  const QX_TAny* types = d ? d->Find("Ink.Types") : nullptr;
  const auto* n = names ? static_cast<const QX_TArray*>(names->DynamicCast("QX_TArray")) : nullptr;
  const auto* k = types ? static_cast<const QX_TArray*>(types->DynamicCast("QX_TArray")) : nullptr;
  if (n) {
    for (int i = 0; i < n->GetCount() && i < 65535; ++i) {
      CTM_FOREIGN_INK ink;
      if (const auto* s = static_cast<const QX_TString*>((*n)[i].DynamicCast("QX_TString"))) ink.name = s->ToUTF8();
      if (k && i < k->GetCount())
        if (const auto* s = static_cast<const QX_TString*>((*k)[i].DynamicCast("QX_TString"))) ink.type = s->ToUTF8();
      inks.push_back(std::move(ink));
    }
  } else if (t.ChannelEncoding == 11) {
    for (const char* name : {"Cyan", "Magenta", "Yellow", "Black"}) inks.push_back({name, "process"});
  } else if (t.ChannelEncoding == 10) {
    for (const char* name : {"Red", "Green", "Blue"}) inks.push_back({name, "display"});
  }
  return inks;
}

namespace {

// A truncation toward zero that must fit 32 bits.
bool Fits32(double v, std::int32_t* out) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

double Real(const QX_TDict& d, const char* key) {
  const QX_TAny* v = d.Find(key);
  if (!v) throw 7;
  return v->GetDouble();
}

}  // namespace

int Quor::FillRasterHeader(const IOB_TImageTicket& t, std::uint8_t* h) {
  if (!h) return 0;
  try {
    // Sizes in inches; sizes in pixels count at 72 per inch.
    const double vs = IOB_ConvertLength(t.VRealSize, t.MeasurementUnits, 3, 72);
    const double hs = IOB_ConvertLength(t.HRealSize, t.MeasurementUnits, 3, 72);
    const double m = vs > hs ? vs : hs;
    // The larger side measures at most 2^26 units; a tiny real size would need more units per
    // inch than 32 bits hold, and fails.
    std::int32_t g = 254000;
    if (m > 0 && !Fits32(67108864.0 / m, &g)) return 0;
    g = g / 254 * 254;
    std::memset(h, 0, 512);
    Put16(h, 0, 0x3149);
    Put16(h, 2, 6);
    Put16(h, 6, 5);
    // An encoding without a colour level throws, which fails the header below.
    const int level = Quor::ColourLevel(t);
    Put16(h, 4, static_cast<std::uint32_t>(level | (t.AlphaPlane != 0 ? 0x10 : 0)));
    std::uint32_t flags = static_cast<std::uint32_t>(Quor::RotationFlags(t));
    const QX_TDict* info = t.ExtendedInfoDict.get();
    if (info && info->Find("HReference") && info->Find("VReference")) {
      flags |= 0x8000;
      std::int32_t vref = 0, href = 0;
      const double vi = IOB_ConvertLength(Real(*info, "VReference"), t.MeasurementUnits, 3, 72);
      const double hi = IOB_ConvertLength(Real(*info, "HReference"), t.MeasurementUnits, 3, 72);
      if (!Fits32(g * vi, &vref) || !Fits32(g * hi, &href)) return 0;
      Put32(h, 48, static_cast<std::uint32_t>(vref));
      Put32(h, 52, static_cast<std::uint32_t>(href));
    }
    if (t.AlphaPlane == 3) flags |= 0x400;
    if (t.AlphaPlane == 2) flags |= 0x200;
    Put16(h, 8, flags);
    Put16(h, 10, t.NrInks);
    Put32(h, 40, t.NrInks);
    Put32(h, 16, static_cast<std::uint32_t>(g));
    Put32(h, 20, static_cast<std::uint32_t>(g));
    std::int32_t rows = 0, cols = 0;
    if (t.NrRows != 0 && t.NrColumns != 0 && t.NrRows <= 0x7FFFFFFF && t.NrColumns <= 0x7FFFFFFF) {
      rows = static_cast<std::int32_t>(t.NrRows);
      cols = static_cast<std::int32_t>(t.NrColumns);
    } else if (!Fits32(t.VResolution * t.VRealSize + 0.5, &rows) || !Fits32(t.HResolution * t.HRealSize + 0.5, &cols) ||
               rows <= 0 || cols <= 0) {
      return 0;
    }
    Put32(h, 32, static_cast<std::uint32_t>(rows));
    Put32(h, 36, static_cast<std::uint32_t>(cols));
    const bool quarter = t.Rotation == 1 || t.Rotation == 3 || t.Rotation == 5 || t.Rotation == 7;
    std::int32_t vsize = 0, hsize = 0;
    if (!Fits32(g * (quarter ? hs : vs), &vsize) || !Fits32(g * (quarter ? vs : hs), &hsize)) return 0;
    Put32(h, 24, static_cast<std::uint32_t>(vsize));
    Put32(h, 28, static_cast<std::uint32_t>(hsize));
    return 1;
  } catch (const QX_EException&) {
    return 0;
  } catch (int) {
    return 0;
  }
}

// The screening the ticket gives ink position i ("Ink.LineaturesD", "Ink.AnglesD",
// "Ink.DotShape"), where it gives one; a ticket that raises leaves the ink as it was.
void CTM_screening_from_ticket(INK* ink, const IOB_TImageTicket& t, int i) try {
  const QX_TDict* d = t.ExtendedInfoDict.get();
  if (!d || !ink) return;
  auto at = [&](const char* key) -> const QX_TAny* {
    const QX_TAny* v = d->Find(key);
    const auto* a = v ? static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray")) : nullptr;
    if (!a || i >= static_cast<int>(a->GetCount())) return nullptr;
    const QX_TAny& e = (*a)[i];
    return e.GetKind() > QX_TAny::kNull ? &e : nullptr;
  };
  if (const QX_TAny* v = at("Ink.LineaturesD")) ink->lineature = v->GetDouble();
  if (const QX_TAny* v = at("Ink.AnglesD")) ink->angle = v->GetDouble();
  if (const QX_TAny* v = at("Ink.DotShape")) ink->dot_shape = static_cast<std::int32_t>(v->GetUInt32());
} catch (...) {
}

int Quor::Import(AcqProxy* record, INK*** table) {
  if (!table) return 0;
  *table = nullptr;
  if (!record) return 0;
  LWQ_Trace(kMask, 16, "Quor::Import inktable from %s\n", record->url.GetText().ToUTF8());
  std::vector<INK*> inks;
  // Inks made before a failure go with the table.
  auto fail = [&inks] {
    for (INK*& ink : inks) INK_free(&ink);
    return 0;
  };
  try {
    const IOB_TImageTicket& t = record->proxy.GetCurrentTicket();
    switch (t.ChannelEncoding) {
      case 1:
      case 6:
        return 0;
      case 2:
      case 8:
      case 16: {
        // The image bridge's ink records (book inks with their book, other inks with the
        // image's preview colour), one kernel ink made from each in order.
        if (t.NrInks <= 0) return 0;
        QUORFTD_INK* records = QuorFTD_GetInkRecords(t);
        if (!records) return fail();
        for (int i = 0; i < t.NrInks; ++i) {
          INK* ink = QuorFTD_InkFromRecord(&records[i]);
          if (!ink) break;  // a record without a name: the ticket names fewer inks than it has
          inks.push_back(ink);
        }
        QuorFTD_FreeInkRecords(t, records);
        if (inks.size() != static_cast<std::size_t>(t.NrInks)) return fail();
        break;
      }
      case 7:
        inks.push_back(INK_create_process("K"));
        Quor::SetInkScreening(inks.back(), t, 0);
        break;
      case 11: {
        int i = 0;
        for (const char* name : {"C", "M", "Y", "K"}) {
          inks.push_back(INK_create_process(name));
          Quor::SetInkScreening(inks.back(), t, i++);
        }
        break;
      }
      default:
        return 0;
    }
  } catch (const QX_EException&) {
    return fail();
  }
  if (inks.empty()) return 0;
  auto** out = static_cast<INK**>(std::malloc(inks.size() * sizeof(INK*)));
  if (!out) return fail();
  std::copy(inks.begin(), inks.end(), out);
  *table = out;
  return static_cast<int>(inks.size());
}

ACQV3_PROXY::ACQV3_PROXY(const ACQV3_PROXY& other, bool shared_copy)
    : proxy(other.proxy),
      page(other.page),
      current(other.current),
      shared(shared_copy ? 1 : 0),
      in_use(0),
      url(other.url) {}

int CTM_foreign_header(const char* path, CTM_FOREIGN_HEADER* record, int level) {
  ACQV3_PROXY* p = Quor::FillImageProxy(path);
  if (!p || !record) {
    ACQV3_proxy_free(p);
    return 0;
  }
  int ok = 0;
  try {
    const IOB_TImageTicket& t = p->proxy.GetCurrentTicket();
    if (CTM_fill_raster_header(t, record->header)) {
      bool bitmap = false, copydot = false, imagemask = false;
      CTM_ticket_mask_flags(t, &bitmap, &copydot, &imagemask);
      record->flags = (copydot ? 1 : 0) | (imagemask ? 2 : 0) | (bitmap ? 4 : 0);
      record->file_type = CTM_ticket_file_type(t);
      record->format = t.FileFormat.ToUTF8();
      record->bits_per_plane = CTM_ticket_bits_per_plane(t);
      CTM_ticket_placement(t, Get32(record->header, 16), record->placement);
      if (level >= 2) record->inks = Quor::InkRecords(t);
      ok = 1;
    }
  } catch (...) {
    ok = 0;
  }
  ACQV3_proxy_free(p);
  return ok;
}

int CTM_foreign_info(const char* path, double* vsize, double* hsize, int* rows, int* columns, int* level, int* mask,
                     int* colours) {
  CTM_FOREIGN_HEADER h;
  if (!CTM_foreign_header(path, &h, 1)) return 0;
  const bool swapped = (Get16(h.header, 8) & 0x1000) != 0;
  if (vsize) *vsize = Get32(h.header, 24);
  if (hsize) *hsize = Get32(h.header, 28);
  if (rows) *rows = swapped ? Get32(h.header, 36) : Get32(h.header, 32);
  if (columns) *columns = swapped ? Get32(h.header, 32) : Get32(h.header, 36);
  if (level) *level = static_cast<int>(Get16(h.header, 4));
  if (mask) *mask = (Get16(h.header, 4) & 0x10) ? 1 : 0;
  if (colours) *colours = Get32(h.header, 40);
  return 1;
}

int CTM_foreign_format_name(const char* path, char* destination, int size) {
  ACQV3_PROXY* p = Quor::FillImageProxy(path);
  if (!p || !destination || size < 1) {
    ACQV3_proxy_free(p);
    return 0;
  }
  try {
    const std::string name = p->proxy.GetCurrentTicket().FileFormat.ToUTF8();
    std::snprintf(destination, static_cast<std::size_t>(size), "%s", name.c_str());
  } catch (...) {
    LWQ_VPrintf("Cannot Determine FileFormat for %s\n", p->url.GetText().ToUTF8());
  }
  ACQV3_proxy_free(p);
  return 1;
}

int CTM_foreign_inks(const char* path, std::vector<CTM_FOREIGN_INK>* inks) {
  ACQV3_PROXY* p = Quor::FillImageProxy(path);
  if (!p || !inks) {
    ACQV3_proxy_free(p);
    return 0;
  }
  try {
    *inks = Quor::InkRecords(p->proxy.GetCurrentTicket());
  } catch (...) {
    inks->clear();
  }
  ACQV3_proxy_free(p);
  return static_cast<int>(inks->size());
}

// ---- The kernel image pipe -------------------------------------------------------------------

int Quor::ACQ_get_pipe(ACQ_PIPE* pipe, ACQV3_PROXY* proxy, int rows, int columns, int* onebit) {
  if (!pipe || !proxy) return 0;
  LWQ_Trace(kMask, 4, "Quor::ACQ_get_pipe %s\n", proxy->url.GetText().ToUTF8());
  if (onebit) *onebit = 0;
  KRN_print("INFO: Reading real data %s\n", proxy->url.GetText().ToUTF8());
  try {
    auto* pipes = new ACQ_TPipeFactory(proxy->proxy.GetCurrentTicket(), 1);
    pipe->factory = pipes;
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes->GetFactory()->PixelDataFlags(), 0);
    // The kernel reads pixels: producers that offer their rows as transitions first are asked
    // for pixels.
    request.compression = ACQ_cNoCompress;
    request.transfertype = ACQ_cLineByLine;
    request.interleaving = ACQ_cLineInterleaved;
    pipe->index = pipes->CreatePixelData(request, 1, 3);
    ACQ_TDataTransfer* transfer = pipes->GetPipe(static_cast<QX_TUInt8>(pipe->index));
    const ACQ_TPlaneInfo& planes = *transfer->PlaneInfo();
    bool one = planes.Count() > 0 && planes[0].nrbits == 1;
    for (QX_TUInt32 k = 0; one && k < planes.Count(); ++k) one = planes[k].nrbits == 1;
    // A pipe of another size than the header says is not opened: rows would not fit the
    // kernel's buffers.
    const ACQ_TImageInfo& info = *transfer->ImageInfo();
    if (static_cast<std::int64_t>(info.rows) != rows || static_cast<std::int64_t>(info.columns) != columns) throw 7;
    delete Buffers(pipe);
    Buffers(pipe) = transfer->NewBufferList(0);
    if (onebit && one) *onebit = 1;
    return 1;
  } catch (...) {
    delete Buffers(pipe);
    Buffers(pipe) = nullptr;
    Release(pipe);
    return 0;
  }
}

int ACQ_open_pipe(ACQ_PIPE* pipe, const char* path, int rows, int columns, int* onebit) {
  if (!pipe) return 0;
  ACQV3_PROXY* p = Quor::FillImageProxy(path);
  if (!p) return 0;
  const int ok = Quor::ACQ_get_pipe(pipe, p, rows, columns, onebit);
  ACQV3_proxy_free(p);
  return ok;
}

namespace {

// The shared part of the two row reads: pulls up to the last requested row; null at the end of
// the data (the pipe then closes) or when there is no pipe.
ACQ_TDataTransfer* LastRow(ACQ_PIPE* pipe, int first, int end, bool& ended) {
  ended = false;
  auto* pipes = Factory(pipe);
  if (!pipes) return nullptr;
  ACQ_TDataTransfer* t = pipes->GetPipe(static_cast<QX_TUInt8>(pipe->index));
  if (!Pull(*t, Buffers(pipe), first, end)) {
    ended = true;
    Quor::ACQ_close_pipe(pipe);
    return nullptr;
  }
  return t;
}

// A 16-bit sample in the ink range dot0 to dot100 as an 8-bit value of the range 0 to 255,
// rounded to nearest and clamped.
std::uint8_t Narrow16(std::uint16_t sample, int dot0, int dot100) {
  std::int64_t num = (std::int64_t{sample} - dot0) * 255, den = dot100 - dot0;
  if (den < 0) num = -num, den = -den;
  if (num <= 0) return 0;
  return static_cast<std::uint8_t>(std::min<std::int64_t>((num + den / 2) / den, 255));
}

void Dots(ACQ_TDataTransfer& t, int& dot0, int& dot100) {
  const ACQ_TInkInfo* inks = t.InkInfo();
  dot0 = 0, dot100 = 255;
  if (!inks) return;
  if (inks->Count() > 0)
    dot0 = (*inks)[0].zero, dot100 = (*inks)[0].hundred;
  else
    dot0 = inks->zero, dot100 = inks->hundred;
}

}  // namespace

int Quor::ACQ_get_row(ACQ_PIPE* pipe, std::uint8_t* destination, int first, int end) {
  if (!pipe || !pipe->factory) return 0;
  try {
    bool ended = false;
    ACQ_TDataTransfer* t = LastRow(pipe, first, end, ended);
    if (!t) return 0;
    int dot0 = 0, dot100 = 255;
    Dots(*t, dot0, dot100);
    const ACQ_TPlaneInfo& planes = *t->PlaneInfo();
    const QX_TUInt32 columns = t->ImageInfo()->columns;
    ACQ_TBufferList& list = *Buffers(pipe);
    const QX_TUInt32 n = std::min<QX_TUInt32>(list.Planes(), planes.Count());
    for (QX_TUInt32 j = 0; j < n; ++j) {
      const std::uint8_t* src = list[j];
      std::uint8_t* out = destination + std::size_t{columns} * j;
      const bool alphaPlane = j + 1 == n && planes.alpha != 0;
      if (planes[j].nrbits == 1) {
        for (QX_TUInt32 x = 0; x < columns; ++x) {
          const int bit = planes.msbfirst ? (src[x >> 3] >> (7 - (x & 7))) & 1 : (src[x >> 3] >> (x & 7)) & 1;
          out[x] = bit ? 0xFF : 0x00;
        }
      } else if (planes[j].nrbits == 16) {
        // 16-bit samples (in the host's order) narrowed to the kernel's 8 bits, rounded: through
        // the ink range, or as they are (v * 255 / 65535) for an alpha plane or an empty range.
        for (QX_TUInt32 x = 0; x < columns; ++x) {
          std::uint16_t s = 0;
          std::memcpy(&s, src + 2 * std::size_t{x}, 2);
          out[x] = Narrow16(s, alphaPlane || dot0 == dot100 ? 0 : dot0, alphaPlane || dot0 == dot100 ? 65535 : dot100);
        }
      } else if ((dot0 == 0 && dot100 == 255) || alphaPlane || dot0 == dot100) {
        // An empty ink range has no scaling: the samples are taken as they are.
        std::memcpy(out, src, columns);
      } else {
        for (QX_TUInt32 x = 0; x < columns; ++x) {
          const int v = (static_cast<int>(src[x]) - dot0) * 255 / (dot100 - dot0);
          out[x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
      }
    }
    return 0;
  } catch (...) {
    LWQ_Trace(kMask, 4, "Quor::ACQ_get_row failed\n");
    ACQ_close_pipe(pipe);
    return 1;
  }
}

int Quor::ACQ_get_bit_row(ACQ_PIPE* pipe, std::uint8_t* destination, int first, int end) {
  if (!pipe || !pipe->factory) return 0;
  try {
    bool ended = false;
    ACQ_TDataTransfer* t = LastRow(pipe, first, end, ended);
    if (!t) return 0;
    int dot0 = 0, dot100 = 255;
    Dots(*t, dot0, dot100);
    const ACQ_TPlaneInfo& planes = *t->PlaneInfo();
    const QX_TUInt32 columns = t->ImageInfo()->columns;
    const std::size_t bytes = (std::size_t{columns} + 7) / 8;
    ACQ_TBufferList& list = *Buffers(pipe);
    const QX_TUInt32 n = std::min<QX_TUInt32>(list.Planes(), planes.Count());
    const int threshold = (dot0 + dot100) / 2;
    for (QX_TUInt32 j = 0; j < n; ++j) {
      const std::uint8_t* src = list[j];
      std::uint8_t* out = destination + bytes * j;
      if (planes[j].nrbits == 1 && planes.msbfirst) {
        std::memcpy(out, src, bytes);
        continue;
      }
      std::memset(out, 0, bytes);
      for (QX_TUInt32 x = 0; x < columns; ++x) {
        bool set;
        int v = src[x];
        if (planes[j].nrbits == 16) {
          std::uint16_t wide = 0;
          std::memcpy(&wide, src + 2 * std::size_t{x}, 2);
          v = wide;
        }
        if (planes[j].nrbits == 1)
          set = (src[x >> 3] >> (x & 7)) & 1;
        else
          set = dot0 < dot100 ? v > threshold : v < threshold;
        if (set) out[x >> 3] = static_cast<std::uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
      }
    }
    return 0;
  } catch (...) {
    LWQ_Trace(kMask, 4, "Quor::ACQ_get_row failed\n");
    ACQ_close_pipe(pipe);
    return 1;
  }
}

void Quor::ACQ_close_pipe(ACQ_PIPE* pipe) {
  LWQ_Trace(kMask, 16, "Quor::ACQ_close_pipe\n");
  if (!pipe) return;
  Release(pipe);
  try {
    delete Buffers(pipe);
  } catch (...) {
  }
  pipe->buffers = nullptr;
}

// ---- Cache and start -------------------------------------------------------------------------

void ACQV3_clean_cache() {
  LWQ_Trace(kMask, 16, "Quor::Cleaning acqv3 cache\n");
  Forget();
}

void ACQV3_object_released(const char* path) {
  if (path && !gPath.empty() && gPath == path) Forget();
}

int ACQV3_fill_count() { return gFills; }

namespace {

// The kernel's exit ends the support's hold on the last file: the shared proxy is forgotten.
// Registered once per open of the kernel (its exit drops the handlers it ran).
bool gExitRegistered = false;
ACQV3_START_HOOK gStartHook = nullptr;
void ShutSupport(std::intptr_t) {
  gExitRegistered = false;
  Forget();
}

}  // namespace

void ACQV3_set_start_hook(ACQV3_START_HOOK hook) { gStartHook = hook; }

void ACQV3_init() {
  if (gFirst && StartModules()) {
    gFirst = false;
    LWQ_Trace(kMask, 16, "Quor::ACQV3 support initialized\n");
  }
  CTM_set_foreign_source(&kSource);
  // The kernel's console outputs (progress, plain messages, log lines) are switched off: the
  // host shows progress and messages its own way.
  LWQ_TCallbacks callbacks = LWQ_GetCallbacks();
  callbacks.progress = nullptr;
  callbacks.message = nullptr;
  callbacks.log = nullptr;
  LWQ_SetCallbacks(&callbacks);
  // The preview support starts with the bridge.
  if (gStartHook) gStartHook();
  if (!gExitRegistered) {
    gExitRegistered = true;
    KRN_add_exit_handler(&ShutSupport, 0, 0);
  }
  static bool registered = false;
  if (!registered) {
    registered = true;
    add_message_handler(131, &OnReset);
    add_message_handler(198, &OnReleased);
    // CT definitions are announced at once: a batch of released records holds none.
    KREC_set_release_batch_form(&OnReleased, &KREC_release_batch_ignored);
    add_message_handler(209, &OnReleased);
  }
}
