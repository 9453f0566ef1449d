// Foreign art through the host's PDF filter and the placed-PDF import.
#include "aiodl/aiodl_fo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "aiodl/aiodl_object.h"
#include "aiodl/aiodl_placed.h"
#include "aiodl/odlp_aiclass.h"
#include "odl/odl_pipeclass.h"
#include "odl/odl_shadingpipeclass.h"
#include "reuse/pfs.h"
#include "reuse/qx_file_utf8.h"
#include "zrw_suites.h"

namespace {

constexpr const char* kSource = "aiodl_fo";
constexpr int32_t kLevelCancel = 4;  // the controller's level of a failure that ends this art
constexpr size_t kCopyPiece = 1024;
// A name PFS_make_temp gave may be taken before it is opened: a few more names are tried.
constexpr int kCreateAttempts = 8;

// The host suites, held for the process once found.
const AIPDFFilterSuite* gPDFFilter = nullptr;
const AIDataFilterSuite* gDataFilter = nullptr;

template <class Suite>
bool Acquire(const Suite*& slot, const char* name, int32_t version) {
  if (slot) return true;
  const void* block = nullptr;
  if (!sSPBasicSuite || sSPBasicSuite->AcquireSuite(name, version, &block) != kNoErr || !block) return false;
  slot = static_cast<const Suite*>(block);
  return true;
}

// The temporary file: removed when the call ends, however it ends.
struct TemporaryFile {
  std::string path;
  std::FILE* file = nullptr;
  ~TemporaryFile() {
    if (file) std::fclose(file);
    if (!path.empty()) QX_RemoveFileUtf8(path.c_str());
  }
};

}  // namespace

int32_t ExportForeignArt(ODLP_TAI* exporter, AIArtHandle art) {
  if (!exporter || !exporter->Current() || !art) return 0;
  if (!Acquire(gPDFFilter, kAIPDFFilterSuite, 2)) return ODLPAI_Code("AQPF");
  if (!Acquire(gDataFilter, kAIDataFilterSuite, 8)) return ODLPAI_Code("AQDF");
  // The file is made anew (never an existing one), readable and writable by its owner only.
  TemporaryFile temporary;
  char name[kPFS_PathMax];
  int error = 0;
  for (int attempt = 0; attempt < kCreateAttempts && !temporary.file; ++attempt) {
    if (!PFS_make_temp(name, "odlpai_fo")) return ODLPAI_Code("TMPF");
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = errno;
      if (error == EEXIST) continue;
      break;
    }
    temporary.path = name;
    temporary.file = ::fdopen(fd, "wb");
    if (!temporary.file) {
      error = errno;
      ::close(fd);
      break;
    }
  }
  if (!temporary.file) {
    exporter->Report(kSource, __LINE__, kLevelCancel, "FOFC",
                     "Could not create temporary file for a foreign art object (err %d)", error);
    return ODLPAI_Code("FOFC");
  }
  AIDataFilter* filter = nullptr;
  // A host that answers without a filter has given no data to read: the object is as
  // inaccessible as when the host refuses it.
  if (gPDFFilter->WriteArtAsPDF(art, "write", &filter) != kNoErr || !filter) {
    if (filter) gDataFilter->UnlinkDataFilter(filter, nullptr);
    exporter->Report(kSource, __LINE__, kLevelCancel, "FOAD", "Could not access foreign art object data");
    return ODLPAI_Code("FOAD");
  }
  // The copy: pieces of 1024 bytes until a shorter one or a failed read (whose piece is kept).
  char buffer[kCopyPiece];
  bool written = true;
  for (;;) {
    size_t count = kCopyPiece;
    const AIErr read = gDataFilter->ReadDataFilter(filter, buffer, &count);
    if (count > kCopyPiece) count = kCopyPiece;
    if (count > 0 && std::fwrite(buffer, 1, count, temporary.file) != count) written = false;
    if (read != kNoErr || count < kCopyPiece) break;
  }
  gDataFilter->UnlinkDataFilter(filter, nullptr);
  if (std::fclose(temporary.file) != 0) written = false;
  temporary.file = nullptr;
  if (!written) {
    exporter->Report(kSource, __LINE__, kLevelCancel, "FOFC",
                     "Could not create temporary file for a foreign art object (err %d)", errno);
    return ODLPAI_Code("FOFC");
  }
  AIRealRect bounds{0, 0, 0, 0};
  if (AIErr result = sAIArtSuite->GetArtBounds(art, &bounds)) return result;

  ODL_TBase* out = exporter->Current();
  out->GstateSave();
  out->Translate(bounds.left, bounds.bottom);
  AIODLPlacedHandler& placed = exporter->PlacedHandler();
  auto* simulation = static_cast<ODL_TPipe*>(placed.GetSimulation());
  ODL_TPipe* shading = nullptr;
  // The consumers made current here end however the import ends.
  struct Unwind {
    ODLP_TAI* exporter;
    ODL_TBase* out;
    ODL_TPipe* simulation;
    ODL_TPipe* shading = nullptr;
    bool entered = false;
    int pushed = 0;
    ~Unwind() {
      if (entered) exporter->PlacedHandler().LeavePlacedPDF();
      for (; pushed > 0; --pushed) exporter->PopConsumer();
      exporter->Colors().SetColorantLookup(nullptr);
      if (shading) {
        shading->Link(nullptr);
        ODL_ConsumerRelease(shading);
      }
      if (simulation) {
        simulation->Link(nullptr);
        ODL_ConsumerRelease(simulation);
      }
      out->GstateRestore();
    }
  } unwind{exporter, out, simulation};
  if (simulation) {
    simulation->Reset();
    simulation->Link(ODL_ConsumerAddRef(out));
    exporter->Colors().SetColorantLookup(out);
    exporter->PushConsumer(ODL_ConsumerAddRef(simulation));
    ++unwind.pushed;
  }
  if (exporter->Options().processShading) {
    ODL_TEnvironment* env = exporter->Environment();
    shading = new ODL_TPipeShading(env ? ODL_ContextAddRef(env) : nullptr);
    ODL_ConsumerAddRef(shading);
    unwind.shading = shading;
    shading->Link(ODL_ConsumerAddRef(exporter->Current()));
    exporter->PushConsumer(ODL_ConsumerAddRef(shading));
    ++unwind.pushed;
  }
  placed.EnterPlacedPDF();
  unwind.entered = true;
  return placed.RunPDFProducer(temporary.path.c_str(), 1, nullptr);
}

bool ODLPAI_ForeignSuitesHeld() { return gPDFFilter && gDataFilter; }

void ODLPAI_InstallForeignExporter() {
  ODLPAI_SetArtExporter(kForeignArt, [](ODLP_TAI* exporter, AIArtHandle art, VURO_Object* privateDictionary) {
    if (privateDictionary) VURO_Destruct(privateDictionary);
    return ExportForeignArt(exporter, art);
  });
}
