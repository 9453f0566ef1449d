// Shared ground of the PDF producer's benchmarks (see pdf_producer_bench.h).
#include "pdf_producer_bench.h"

#include <mupdf/fitz.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "bench_colour_data.h"
#include "bench_image_fixtures.h"
#include "odl/odl_nullclass.h"
#include "odl/odlp_pdfclass.h"
#include "tcms_base.h"

namespace {

std::mutex madeLock;
std::vector<std::string> made;

void RemoveMade() {
  std::error_code ignored;
  for (const std::string& path : made) std::filesystem::remove(path, ignored);
}

// The colour database and an empty PDF library data folder (no CMaps, fonts or Unicode tables
// beyond the embedded ones), once per process.
bool PrepareProducer() {
  static const bool ready = [] {
    const std::filesystem::path data = PdfBenchTempPath("pdf-bench-data");
    std::error_code ec;
    for (const char* sub : {"pdf/pdflib/Resource/Cmap", "pdf/pdflib/Resource/Font", "pdf/pdflib/Resource/Unicode"})
      std::filesystem::create_directories(data / sub, ec);
    setenv("QX_DAT", data.c_str(), 1);
    return !ec && !BenchColourRoot().empty() && TCMS_InitCMSRootDirSpec(BenchColourRoot().c_str()) == 0;
  }();
  return ready;
}

// The standard output sent to /dev/null for the life of the object.
class SilencedOutput {
 public:
  SilencedOutput() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      ::dup2(devnull, 1);
      ::close(devnull);
    }
  }
  ~SilencedOutput() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, 1);
      ::close(saved_);
    }
  }
  SilencedOutput(const SilencedOutput&) = delete;
  SilencedOutput& operator=(const SilencedOutput&) = delete;

 private:
  int saved_ = -1;
};

using qxbench::TakingImages;

// The bounding-box device's own image call, kept when the first decoding device is made (it is
// the same function for every bounding-box device).
using FillImage = void (*)(fz_context*, fz_device*, fz_image*, fz_matrix, float, fz_color_params);
FillImage boxFillImage = nullptr;

// Decodes the image at its full size, as a device that needs its pixels would, then lets the
// bounding-box device take its box.
void DecodeAndBox(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm, float alpha,
                  fz_color_params params) {
  fz_pixmap* pixels = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
  benchmark::DoNotOptimize(fz_pixmap_samples(ctx, pixels));
  fz_drop_pixmap(ctx, pixels);
  if (boxFillImage) boxFillImage(ctx, device, image, ctm, alpha, params);
}

}  // namespace

std::string PdfBenchTempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()))).string();
}

std::string PdfBenchMakeDocument(const char* stem, const std::string& postscript) {
  const std::string ps = PdfBenchTempPath((std::string(stem) + ".ps").c_str());
  const std::string pdf = PdfBenchTempPath((std::string(stem) + ".pdf").c_str());
  {
    std::lock_guard<std::mutex> hold(madeLock);
    if (made.empty()) std::atexit(RemoveMade);
    made.push_back(ps);
    made.push_back(pdf);
  }
  std::ofstream(ps) << postscript;
  const std::string command =
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" + ps + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::string();
  return pdf;
}

void PdfBenchRunProducer(benchmark::State& state, const std::string& pdf, int pages, int64_t imageBytes) {
  if (!PrepareProducer() || pdf.empty()) {
    state.SkipWithError("no colour database or no document");
    return;
  }
  // The Controller's messages go to the standard output.
  SilencedOutput quiet;
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  TakingImages* taking = nullptr;
  ODL_TNull* consumer = nullptr;
  if (imageBytes > 0) {
    consumer = taking = new TakingImages(ODL_ContextAddRef(env));
    ODL_ConsumerAddRef(consumer);
  } else {
    consumer = ODL_NullCreate(env);
  }
  ODLP_TPDF* producer = ODLP_TPDF_Create(ODL_ContextAddRef(env));
  const int32_t none = 0;
  producer->SetOption("SCREEN", &none, ODL_TYPE_INT);
  for (auto _ : state) {
    if (taking) taking->bytes = 0;
    producer->SetOption("INFILE", pdf.c_str(), ODL_TYPE_TEXT2);
    producer->Run(ODL_ConsumerAddRef(consumer));
    if (taking && taking->bytes != imageBytes) state.SkipWithError("image rows missing");
  }
  ODL_ObjectRelease(producer);
  ODL_ConsumerRelease(consumer);
  ODL_ContextRelease(env);
  state.SetItemsProcessed(state.iterations() * pages);
}

void PdfBenchRunMuPDF(benchmark::State& state, const std::string& pdf, int pages, bool decodeImages) {
  if (pdf.empty()) {
    state.SkipWithError("no document");
    return;
  }
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_register_document_handlers(ctx);
  for (auto _ : state) {
    fz_document* doc = fz_open_document(ctx, pdf.c_str());
    const int count = fz_count_pages(ctx, doc);
    for (int i = 0; i < count; ++i) {
      fz_page* page = fz_load_page(ctx, doc, i);
      fz_rect box = fz_empty_rect;
      fz_device* device = fz_new_bbox_device(ctx, &box);
      if (decodeImages) {
        boxFillImage = device->fill_image;
        device->fill_image = DecodeAndBox;
      }
      fz_run_page(ctx, page, device, fz_identity, nullptr);
      fz_close_device(ctx, device);
      fz_drop_device(ctx, device);
      benchmark::DoNotOptimize(box);
      fz_drop_page(ctx, page);
    }
    fz_drop_document(ctx, doc);
    // Nothing decoded stays for the next round.
    fz_empty_store(ctx);
  }
  fz_drop_context(ctx);
  state.SetItemsProcessed(state.iterations() * pages);
}
