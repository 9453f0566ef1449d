// The split of Photoshop masters with spot channels and an alpha channel into two native
// rasters: pass 1 the process planes with the alpha plane, pass 2 the spot planes.
#include "psdalpha.h"

#include <acquire/acq_pipe.h>
#include <acquire/acq_transfer.h>
#include <acquire/acq_types.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_image_ticket.h>

#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tlist.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "acqv3/quorftd.h"
#include "compositing/ict.h"
#include "document/grsapi.h"
#include "libgro/ctlp.h"
#include "libgro/gro_ctable.h"
#include "libgro/grofio.h"
#include "model/control_quor.h"
#include "model/ctdef.h"
#include "model/ink.h"
#include "model/object.h"
#include "model/ptra.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_version.h"
#include "tools/ctlist.h"

namespace {

constexpr int32_t kUnitsPerInch = 254000;
constexpr int32_t kPremultipliedFlag = 512;
constexpr int32_t kLevelCmykAlpha = 20;
constexpr int32_t kLevelGreyAlpha = 17;
constexpr int32_t kLevelInks = 1;
constexpr int32_t kUnitMillimetre = 1;
constexpr int32_t kUnitInch = 3;

// Input/output errors of the writer count as errors while a pass writes its file.
int32_t DecideError(const char*, const char*, va_list) { return 3; }
const KRN_ErrorHandler kWriterDecisions[] = {{"IOERR", DecideError}, {nullptr, nullptr}};

// The name part (without folder and type) and the name-and-type part of a path.
std::string NameAndType(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string NamePart(const std::string& path) {
  std::string name = NameAndType(path);
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool TruthyEntry(const QX_TAny& v) {
  if (const auto* b = static_cast<const bool*>(v.DynamicCast("QX_TBool"))) return *b;
  if (const auto* i = static_cast<const QX_TInt32*>(v.DynamicCast("QX_TInt32"))) return *i != 0;
  // The Photoshop module lists the spot channels by their channel numbers.
  if (const auto* a = static_cast<const QX_TArray*>(v.DynamicCast("QX_TArray"))) return a->GetCount() > 0;
  if (const auto* l = static_cast<const QX_TList*>(v.DynamicCast("QX_TList"))) return l->GetCount() > 0;
  return false;
}

// A Photoshop image with an alpha plane (its merged transparency, premultiplied or normal) and
// spot channels.
bool TicketNeedsSplit(const IOB_TImageTicket& t) {
  if (std::strcmp(t.FileFormat.ToUTF8(), "PSD") != 0) return false;
  if (t.AlphaPlane != 1 && t.AlphaPlane != 2) return false;
  const QX_TDict* d = t.ExtendedInfoDict.get();
  const QX_TAny* spots = d ? d->Find("PSD.SpotChannel") : nullptr;
  return spots && TruthyEntry(*spots);
}

// The number of leading "process" inks of the ticket (at most 4); 4 without "Ink.Types".
int32_t ProcessInks(const IOB_TImageTicket& t) {
  const QX_TDict* d = t.ExtendedInfoDict.get();
  const QX_TAny* types = d ? d->Find("Ink.Types") : nullptr;
  const auto* a = types ? static_cast<const QX_TArray*>(types->DynamicCast("QX_TArray")) : nullptr;
  if (!a) return 4;
  int32_t n = 0;
  while (n < 4 && n < a->GetCount()) {
    const auto* s = static_cast<const QX_TString*>((*a)[n].DynamicCast("QX_TString"));
    if (!s || std::strcmp(s->ToUTF8(), "process") != 0) break;
    ++n;
  }
  return n;
}

// The current ticket of a fresh detection of the file.
struct Detection {
  IOB_TImageProxy proxy;
  const IOB_TImageTicket* ticket = nullptr;
};
bool Detect(const char* fileName, Detection* out) {
  if (!fileName || !*fileName) return false;
  FTD_TCore core;
  core.FillImageProxyFromURL(out->proxy, QX_TURL::FromLocalName(QX_TString(fileName)), IOB_TImageTicket::kFullInfo, 1);
  out->ticket = &out->proxy.GetCurrentTicket();
  return true;
}

// One raster of the split.
struct ODLQUORPDF_PsdPass {
  std::string source;
  ODLQUORPDF_PsdSplitRequest* request = nullptr;
  ACQ_TDataTransfer* transfer = nullptr;
  int32_t first = 1;    // 1 process and alpha, 0 spots
  int32_t process = 4;  // P
  const QUORFTD_INK* records = nullptr;
  int32_t recordCount = 0;
  int32_t rows = 0, columns = 0, planes = 0, alphaKind = 0;
  int32_t vsize = 0, hsize = 0;  // in 1/254000 inch
  // File mode.
  std::string path;
  int32_t context = -1;
  bool tablePushed = false, fileOpen = false;
  std::vector<INK*> spotInks;
  // Internal mode.
  ICT_Image* image = nullptr;
  int32_t row = 0;
  bool failed = false;
  std::vector<uint8_t> scratch;

  int32_t Spots() const { return planes - process - 1; }
  int32_t Channels() const { return first ? process + 1 : Spots(); }
  int32_t Level() const {
    if (first && process == 4) return kLevelCmykAlpha;
    if (first && process == 1) return kLevelGreyAlpha;
    return kLevelInks;
  }

  ~ODLQUORPDF_PsdPass() { Abort(); }

  void FreeSpotInks() {
    for (INK*& ink : spotInks)
      if (ink) INK_free(&ink);
    spotInks.clear();
  }

  // Gives up whatever the pass holds: an open file is dropped (a file at its name stays as it
  // was), the writer's context freed and the message table popped.
  void Abort() {
    if (fileOpen || context > 0) {
      const int32_t previous = gro_set_context(-1);
      if (context > 0 && gro_context_in_use(context)) {
        gro_set_context(context);
        if (fileOpen) ct_lp_discard();
        gro_free_context(context);
        if (previous > 0 && previous != context && gro_context_in_use(previous)) gro_set_context(previous);
      }
      fileOpen = false;
      context = -1;
    }
    if (tablePushed) {
      CTRL_pop_message_table();
      tablePushed = false;
    }
    ICT_delete(&image);
    FreeSpotInks();
  }

  // The kernel inks of the ink records beyond P, one per spot plane (an empty ink for a
  // record that makes none).
  void MakeSpotInks() {
    FreeSpotInks();
    for (int32_t k = 0; k < Spots(); ++k) {
      const int32_t r = process + k;
      INK* ink = r < recordCount ? INK_from_record(&records[r]) : nullptr;
      spotInks.push_back(ink ? ink : INK_create_empty());
    }
  }

  bool BeginInternal() {
    PTRA* inks = nullptr;
    const int32_t level = Level();
    if (level == kLevelGreyAlpha) {
      inks = PTRA_new(1);
      PTRA_push(inks, INK_create_process("K"));
    } else if (level == kLevelInks) {
      MakeSpotInks();
      inks = PTRA_new(Spots());
      for (INK* ink : spotInks) PTRA_push(inks, INK_copy(ink));
      FreeSpotInks();
    }
    try {
      image = ICT_new(vsize, hsize, kUnitsPerInch, rows, columns, level, 8, inks, first, 0);
    } catch (...) {
      image = nullptr;
    }
    for (int i = 0; i < PTRA_count(inks); ++i) {
      auto* ink = static_cast<INK*>(PTRA_get(inks, i));
      if (ink) INK_free(&ink);
    }
    PTRA_delete(&inks);
    if (!image || !image->pixels) {
      ICT_delete(&image);
      return false;
    }
    row = 0;
    return true;
  }

  void WriteInkTable() {
    if (Level() == kLevelGreyAlpha) {
      gro_ct_new_table(1, 0, 1);
      gro_ct_define_ink(0, kGRO_InkProcess, 4, nullptr, INK_TYPE_NORMAL, 0, 0, 0);
      const GRO_InkShare full{0, 100.0f};
      gro_ct_define_colour(0, &full, 1);
      return;
    }
    if (Level() != kLevelInks) return;
    MakeSpotInks();
    const auto n = static_cast<int32_t>(spotInks.size());
    gro_ct_new_table(n, 0, n);
    for (int32_t k = 0; k < n; ++k) {
      const INK* ink = spotInks[static_cast<size_t>(k)];
      const double r = ink->rgb[0] * 100.0, g = ink->rgb[1] * 100.0, b = ink->rgb[2] * 100.0;
      const int type = ink->type >= 1 && ink->type <= 4 ? int(ink->type) : int(INK_TYPE_NORMAL);
      // A colour of the default spot-colour book is entered by its name in that book; one
      // the table does not know, and any other ink, as a named ink.
      const bool standard = ink->book && ink->book == INKDB_default_book();
      if (!standard || gro_ct_define_ink(k, -1, 0, ink->name, type, r, g, b) != 0)
        gro_ct_define_ink(k, kGRO_InkNamed, 0, ink->name, type, r, g, b);
      const GRO_InkShare full{k, 100.0f};
      gro_ct_define_colour(k, &full, 1);
    }
  }

  bool BeginFile() {
    path = ODLQUORPDF_PsdFileName(request->folder, source, first ? 1 : 2);
    grs_api_init();
    CTRL_push_message_table(kWriterDecisions);
    tablePushed = true;
    const int32_t previous = gro_set_context(-1);
    context = gro_new_context();
    if (context <= 0) {
      context = -1;
      if (previous > 0) gro_set_context(previous);
      Abort();
      return false;
    }
    const int kind = ct_lp_openw(path.c_str(), columns, 8, Channels(), 0);
    if (kind != 2) {
      if (kind > 0) ct_lp_discard();
      if (previous > 0 && gro_context_in_use(previous)) gro_set_context(previous);
      Abort();
      return false;
    }
    fileOpen = true;
    gro_set_header_key("VERSION", 3);
    gro_set_header_key("GUPI", kUnitsPerInch);
    gro_set_header_key("VSIZE", vsize);
    gro_set_header_key("HSIZE", hsize);
    gro_set_header_key("NCOLS", columns);
    gro_set_header_key("NROWS", rows);
    if (first) gro_set_header_key("FLAGS", kPremultipliedFlag);
    char descr[512];
    std::snprintf(descr, sizeof descr, "%s : PSD-ALPHA : %s", quor_version_string(), first ? "CMYK" : "SPOT");
    gro_set_header_text("descr", descr);
    const int32_t level = Level();
    gro_set_header_key("LEVEL", level);
    gro_set_header_key("COLORS", level == kLevelCmykAlpha ? 4 : level == kLevelGreyAlpha ? 1 : Spots());
    WriteInkTable();
    if (previous > 0 && previous != context && gro_context_in_use(previous)) gro_set_context(previous);
    return true;
  }

  bool Begin() {
    failed = false;
    scratch.assign(static_cast<size_t>(columns), 0);
    return request->internal ? BeginInternal() : BeginFile();
  }

  // One row of all planes in transfer order: the process planes, the spots, the alpha plane.
  void WriteRow(const ACQ_TBufferList& list) {
    if (failed) return;
    const int32_t alpha = planes - 1;
    std::vector<int32_t> order;
    if (first) {
      for (int32_t p = 0; p < process; ++p) order.push_back(p);
      order.push_back(alpha);
    } else {
      for (int32_t p = process; p < alpha; ++p) order.push_back(p);
    }
    const auto* alphaRow = static_cast<const uint8_t*>(list[static_cast<QX_TUInt16>(alpha)]);
    const int32_t previous = request->internal ? -1 : gro_set_context(-1);
    if (!request->internal) gro_set_context(context);
    int32_t plane = 1;
    for (int32_t p : order) {
      const auto* samples = static_cast<const uint8_t*>(list[static_cast<QX_TUInt16>(p)]);
      // The raster holds its colours multiplied by the alpha: a producer that divided them
      // by it has them multiplied again.
      if (first && p != alpha && alphaKind == 1) {
        for (int32_t x = 0; x < columns; ++x) scratch[static_cast<size_t>(x)] = ICT_product(samples[x], alphaRow[x]);
        samples = scratch.data();
      }
      if (request->internal) {
        if (!ICT_put_byte_line(image, samples, row, plane, 0)) failed = true;
      } else if (ct_lp_write_line(samples, columns) != 0) {
        failed = true;
      }
      ++plane;
    }
    if (!request->internal && previous > 0 && previous != context && gro_context_in_use(previous))
      gro_set_context(previous);
    ++row;
  }

  bool End() {
    if (failed || row < rows) {
      Abort();
      return false;
    }
    if (request->internal) {
      OBJ* definition = CTDEF_new_from_image(image);
      if (!definition) {
        Abort();
        return false;
      }
      image = nullptr;  // the definition's now
      CTDEF_set_name(definition, (NameAndType(source) + (first ? "/1" : "/2")).c_str());
      (first ? request->composite : request->spots) = definition;
      return true;
    }
    const int32_t previous = gro_set_context(-1);
    gro_set_context(context);
    const bool closed = ct_lp_close() == 0;
    fileOpen = false;
    gro_free_context(context);
    context = -1;
    if (previous > 0 && gro_context_in_use(previous)) gro_set_context(previous);
    CTRL_pop_message_table();
    tablePushed = false;
    if (!closed) {
      FreeSpotInks();
      return false;
    }
    OBJ* definition = nullptr;
    if (first) {
      definition = CTDEF_find_or_load(path.c_str());
    } else {
      const CTLIST_INKS inks{static_cast<int>(spotInks.size()), spotInks.data()};
      definition = CTDEF_find_or_load_with_inks(path.c_str(), &inks);
    }
    FreeSpotInks();
    (first ? request->composite : request->spots) = definition;
    return definition != nullptr;
  }
};

struct InkRecords {
  QUORFTD_INK* records = nullptr;
  const IOB_TImageTicket* ticket = nullptr;
  ~InkRecords() {
    if (records) TICKET_free_ink_records(*ticket, records);
  }
};

// The two passes over one transfer of the ticket's image.
int32_t SplitTicket(const IOB_TImageTicket& t, ODLQUORPDF_PsdSplitRequest* request) {
  const std::string source = t.File.GetLocalName().ToUTF8();
  ACQ_TPipeFactory pipes(t, 1);
  ACQ_ProducerRequest producerRequest;
  ACQ_InitProducerRequest(producerRequest, pipes.GetFactory()->PixelDataFlags(), 0);
  producerRequest.compression = ACQ_cNoCompress;
  producerRequest.transfertype = ACQ_cLineByLine;
  producerRequest.interleaving = ACQ_cLineInterleaved;
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(producerRequest, 1, 0));
  const ACQ_TPlaneInfo& planes = *transfer->PlaneInfo();
  const ACQ_TImageInfo& image = *transfer->ImageInfo();

  ODLQUORPDF_PsdPass pass;
  pass.source = source;
  pass.request = request;
  pass.transfer = transfer;
  pass.process = ProcessInks(t);
  pass.planes = planes.Count();
  pass.alphaKind = planes.alpha;
  pass.rows = static_cast<int32_t>(image.rows);
  pass.columns = static_cast<int32_t>(image.columns);
  // Only one black or four CMYK process planes, at least one spot plane and the alpha plane
  // last, all of 8 bits, can be split into the two rasters.
  if ((pass.process != 1 && pass.process != 4) || pass.Spots() < 1 || (pass.alphaKind != 1 && pass.alphaKind != 2) ||
      planes.interleave != ACQ_cLineInterleaved || pass.rows < 1 || pass.columns < 1) {
    QX_MessageWarning("Photoshop file %s not split: %d process and %d spot planes", source.c_str(), pass.process,
                      pass.Spots());
    return 0;
  }
  for (QX_TUInt16 p = 0; p < planes.Count(); ++p)
    if (planes[p].nrbits != 8) {
      QX_MessageWarning("Photoshop file %s not split: samples of %d bits", source.c_str(), int(planes[p].nrbits));
      return 0;
    }
  // The raster's size in 1/254000 inch, from the image's size in millimetres or inches.
  const int32_t units = transfer->DataInfo()->units;
  if (units != kUnitMillimetre && units != kUnitInch) {
    QX_MessageWarning("Photoshop file %s not split: its size is in unit %d", source.c_str(), int(units));
    return 0;
  }
  const double toInches = units == kUnitMillimetre ? 1 / 25.4 : 1.0;
  const double vsize = image.vrealsize * toInches * kUnitsPerInch, hsize = image.hrealsize * toInches * kUnitsPerInch;
  // Sizes the raster header cannot hold are refused.
  if (!(vsize >= 0.5 && vsize < 2147483647.0) || !(hsize >= 0.5 && hsize < 2147483647.0)) {
    QX_MessageWarning("Photoshop file %s not split: a size of %g x %g inches", source.c_str(),
                      image.vrealsize * toInches, image.hrealsize * toInches);
    return 0;
  }
  pass.vsize = static_cast<int32_t>(std::lround(vsize));
  pass.hsize = static_cast<int32_t>(std::lround(hsize));

  InkRecords records;
  records.ticket = &t;
  records.records = TICKET_ink_records(t);
  pass.records = records.records;
  pass.recordCount = records.records ? t.NrInks : 0;

  int32_t result = 1;
  ACQ_TBufferList* list = nullptr;
  struct ListOwner {
    ACQ_TBufferList*& list;
    ~ListOwner() { delete list; }
  } owner{list};
  for (int32_t first = 1; first >= 0; --first) {
    pass.first = first;
    if (!first && !transfer->Restart()) {
      result = 0;
      break;
    }
    if (!pass.Begin()) {
      result = 0;
      continue;
    }
    pass.row = 0;
    while (pass.row < pass.rows && transfer->GetNext(list)) pass.WriteRow(*list);
    if (!pass.End()) result = 0;
  }
  return result;
}

}  // namespace

std::string ODLQUORPDF_PsdFileName(const std::string& folder, const std::string& source, int32_t pass) {
  char name[1536];
  std::snprintf(name, sizeof name, "%s_psd%d.ct", NamePart(source).c_str(), static_cast<int>(pass));
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool ODLQUORPDF_PsdNeedsSplit(const char* fileName) {
  try {
    Detection d;
    return Detect(fileName, &d) && TicketNeedsSplit(*d.ticket);
  } catch (...) {
    return false;
  }
}

int32_t ODLQUORPDF_PsdSplit(const char* fileName, ODLQUORPDF_PsdSplitRequest* request) {
  if (!request) return 0;
  request->composite = request->spots = nullptr;
  int32_t result = 0;
  try {
    Detection d;
    if (!Detect(fileName, &d) || !TicketNeedsSplit(*d.ticket)) return 0;
    result = SplitTicket(*d.ticket, request);
  } catch (const QX_EException& e) {
    std::printf("%s %s\n", e.GetClassName(), e.GetMessage().ToUTF8());
    result = 0;
  } catch (const LWQ_EKernelError&) {
    result = 0;
  } catch (const LWQ_TSystemException&) {
    result = 0;
  } catch (...) {
    // Any other failure (no memory for a row, another library's own exception) fails the
    // split too: the caller then places the master unsplit.
    result = 0;
  }
  // Internal images of a failed split belong to no one.
  if (!result && request->internal) {
    if (request->composite) OBJ_delete(&request->composite);
    if (request->spots) OBJ_delete(&request->spots);
  }
  return result;
}
