// The host document exporter against MuPDF on one scene: 20 000 closed paths of 50 points,
// filled and stroked, half in CMYK and half in a spot colour. The exporter runs the whole export
// (job, page, layers, paths, colours) into the null consumer and into the base consumer (which
// takes every path's geometry); MuPDF interprets the scene's twin PDF (the same paths, colours
// and strokes in a content stream) into a device that does nothing.
#include <benchmark/benchmark.h>

#include "bench_scratch.h"

extern "C" {
#include <mupdf/fitz.h>
}

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "aiodl/aiodl_object.h"
#include "odl/odl_nullclass.h"
#include "odlpai_test_support.h"
#include "qxhost/document.h"
#include "zrw_aiplugin.h"

namespace {

constexpr int kPaths = 20000;
constexpr int kPoints = 50;
constexpr double kPage = 1000;

// The i-th path's points: a star-like ring around a centre on a grid.
void PathPoints(int i, double* xs, double* ys) {
  const double cx = 20 + (i % 100) * 9.6, cy = 20 + (i / 100) * 4.8;
  for (int k = 0; k < kPoints; ++k) {
    const double a = 2 * M_PI * k / kPoints, r = (k % 2 ? 3 : 4.5) + (i % 7) * 0.1;
    xs[k] = cx + r * std::cos(a);
    ys[k] = cy + r * std::sin(a);
  }
}

struct Scene {
  Scene() {
    qxhost::Document& doc = StartHostDocument(
        {},
        {kSPBasicSuite, kSPSuitesSuite, kSPBlocksSuite, kAIArtSuite, kAILayerSuite, kAIPathSuite, kAIPathStyleSuite,
         kAIBlendStyleSuite, kAIMaskSuite, kAIArtStyleSuite, kAIArtStyleParserSuite, kAIDictionarySuite, kAITagSuite,
         kAICustomColorSuite, kAIDocumentSuite, kAIArtboardSuite, kAINotifierSuite, kAIUndoSuite, kAIContextSuite},
        kPage, kPage);
    for (qxhost::Layer* l : std::vector<qxhost::Layer*>(doc.layers)) doc.deleteLayer(l);
    doc.addLayer("Paths");
    qxhost::Layer& layer = *doc.layers[0];
    AICustomColor red{};
    red.kind = kCustomFourColor;
    red.c.f = {0, 1, 1, 0};
    red.flags = kCustomSpotColor;
    sAICustomColorSuite->NewCustomColor(&red, ai::UnicodeString("Test Red 123"), &spot);
    double xs[kPoints], ys[kPoints];
    for (int i = 0; i < kPaths; ++i) {
      PathPoints(i, xs, ys);
      std::vector<AIPathSegment> segs;
      for (int k = 0; k < kPoints; ++k) segs.push_back({{xs[k], ys[k]}, {xs[k], ys[k]}, {xs[k], ys[k]}, true});
      qxhost::Art& a = doc.addPath(*layer.group, segs, true);
      a.style.fillPaint = a.style.strokePaint = true;
      if (i % 2) {
        a.style.fill.color.kind = kCustomColor;
        a.style.fill.color.c.c = {spot, 0.3};
      } else {
        a.style.fill.color.kind = kFourColor;
        a.style.fill.color.c.f = {0.1, 0.8, 0.6, 0};
      }
      a.style.stroke.color.kind = kFourColor;
      a.style.stroke.color.c.f = {0, 0, 0, 1};
      a.style.stroke.width = 0.5;
      a.style.stroke.miterLimit = 4;
    }
    WriteTwin();
  }
  // The twin: the same paths bottom first (the host's last child first), as PDF.
  void WriteTwin() {
    std::ostringstream content;
    content.setf(std::ios::fixed);
    content.precision(4);
    double xs[kPoints], ys[kPoints];
    content << "0.5 w 4 M\n";
    for (int i = kPaths - 1; i >= 0; --i) {
      PathPoints(i, xs, ys);
      if (i % 2)
        content << "/CS0 cs 0.7 scn ";
      else
        content << "0.1 0.8 0.6 0 k ";
      content << "0 0 0 1 K\n";
      for (int k = 0; k < kPoints; ++k) content << xs[k] << ' ' << ys[k] << (k ? " l\n" : " m\n");
      content << "h B\n";
    }
    const std::string stream = content.str();
    std::ostringstream pdf;
    std::vector<size_t> offsets;
    pdf << "%PDF-1.4\n";
    auto object = [&](const std::string& body) {
      offsets.push_back(static_cast<size_t>(pdf.tellp()));
      pdf << offsets.size() << " 0 obj\n" << body << "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Contents 4 0 R /Resources << /ColorSpace << "
        "/CS0 [/Separation /Test#20Red#20123 /DeviceCMYK 5 0 R] >> >> >>");
    object("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
    object("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>");
    const size_t xref = static_cast<size_t>(pdf.tellp());
    pdf << "xref\n0 " << offsets.size() + 1 << "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
      char line[24];
      std::snprintf(line, sizeof(line), "%010zu 00000 n \n", o);
      pdf << line;
    }
    pdf << "trailer\n<< /Size " << offsets.size() + 1 << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
    twin = QX_BenchScratch() + "/odlpai_bench_twin.pdf";
    std::ofstream(twin, std::ios::binary) << pdf.str();
  }
  AICustomColorHandle spot = nullptr;
  std::string twin;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

template <typename MakeConsumer>
void ExportInto(benchmark::State& state, MakeConsumer make) {
  TheScene();
  ODLP_TAI* exporter = new ODLP_TAI(nullptr);
  ODL_ObjectAddRef(exporter);
  ODL_TBase* consumer = make(ODL_ContextAddRef(exporter->Environment()));
  for (auto _ : state) exporter->Run(ODL_ConsumerAddRef(consumer));
  state.SetItemsProcessed(state.iterations() * kPaths);
  ODL_ConsumerRelease(consumer);
  ODL_ObjectRelease(exporter);
}

void BM_ExporterIntoNullConsumer(benchmark::State& state) {
  ExportInto(state, [](ODL_TEnvironment* env) -> ODL_TBase* { return ODL_NullCreate(env); });
}
BENCHMARK(BM_ExporterIntoNullConsumer)->Unit(benchmark::kMillisecond);

void BM_ExporterIntoBaseConsumer(benchmark::State& state) {
  ExportInto(state, [](ODL_TEnvironment* env) { return ODL_ConsumerAddRef(new ODL_TBase(env)); });
}
BENCHMARK(BM_ExporterIntoBaseConsumer)->Unit(benchmark::kMillisecond);

void BM_MuPDFInterpretsTwinIntoNullDevice(benchmark::State& state) {
  const std::string file = TheScene().twin;
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
  fz_register_document_handlers(ctx);
  fz_document* doc = fz_open_document(ctx, file.c_str());
  fz_page* page = fz_load_page(ctx, doc, 0);
  fz_device* dev = fz_new_device_of_size(ctx, sizeof(fz_device));
  for (auto _ : state) fz_run_page(ctx, page, dev, fz_identity, nullptr);
  state.SetItemsProcessed(state.iterations() * kPaths);
  fz_close_device(ctx, dev);
  fz_drop_device(ctx, dev);
  fz_drop_page(ctx, page);
  fz_drop_document(ctx, doc);
  fz_drop_context(ctx);
}
BENCHMARK(BM_MuPDFInterpretsTwinIntoNullDevice)->Unit(benchmark::kMillisecond);

}  // namespace

// The framework's plug-in entry asks for the plug-in object; this program is no plug-in.
ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData*) { return nullptr; }
const char* ZRW_GetPluginDisplayName() { return "odlpai bench"; }
