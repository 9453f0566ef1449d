// The document builder against MuPDF: one page of 200 000 paths (each a closed quadrilateral
// with a curved side, half of them filled, half stroked, a colour change every ten paths) in 50
// layers, each layer clipped to a band and every block of 1 000 paths clipped again inside it.
// The builder gets the page replayed from an operation list in memory into a fresh job each
// iteration (page consolidation and the end of the job included); MuPDF opens a PDF of the same
// page (its layers as optional content, its clips as W n) and loads it into a display list.
// Measured (release build, a shared machine): 463 ms against MuPDF's 228 ms (2.0x); of the
// builder's time about 30 % is the document's clearing at the next job, 22 % the paint of each
// path made and looked up in the document's paint table, 7 % the colour link of the display
// colours built again for each job.
#include <mupdf/fitz.h>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_colour_data.h"
#include "document/iotools.h"
#include "document/settings.h"
#include "model/object.h"
#include "model/quor_docobj.h"
#include "model/superclass.h"
#include "odl/odl_keys.h"
#include "odl/odl_types.h"
#include "odlquorpdf_utils.h"
#include "reuse/reuse_msg.h"
#include "vuro/array_baseclass.h"

namespace {

constexpr int kLayers = 50;
constexpr int kPathsPerLayer = 4'000;
constexpr int kBlock = 1'000;

struct Operation {
  enum Kind : uint8_t { kBeginLayer, kEndLayer, kClip, kPopClip, kPath, kColor } kind;
  double x = 0, y = 0, w = 0, h = 0;
  bool stroke = false;
};

// The path of a block's i-th object: its position on the page (points).
void Position(int layer, int i, double* x, double* y) {
  *x = 20 + (i % 50) * 11 + (layer % 5) * 0.5;
  *y = 20 + ((i / 50) % 70) * 11 + (layer / 5) * 0.5;
}

const std::vector<Operation>& PageOperations() {
  static const std::vector<Operation> ops = [] {
    std::vector<Operation> list;
    for (int l = 0; l < kLayers; ++l) {
      list.push_back({Operation::kBeginLayer, double(l)});
      list.push_back({Operation::kClip, 10, 10, 580, 780});
      for (int i = 0; i < kPathsPerLayer; ++i) {
        if (i % kBlock == 0) list.push_back({Operation::kClip, 15.0 + i / kBlock, 15, 560, 770});
        if (i % 10 == 0) list.push_back({Operation::kColor, ((l + i / 10) % 10) / 10.0});
        double x = 0, y = 0;
        Position(l, i, &x, &y);
        list.push_back({Operation::kPath, x, y, 8, 6, (i & 1) != 0});
        if (i % kBlock == kBlock - 1) list.push_back({Operation::kPopClip});
      }
      list.push_back({Operation::kPopClip});
      list.push_back({Operation::kEndLayer});
    }
    return list;
  }();
  return ops;
}

void Quad(ODL_TQUORPDF* b, double x, double y, double w, double h) {
  b->Moveto(x, y);
  b->Lineto(x + w, y);
  b->Curveto(x + w + 1, y + h / 3, x + w + 1, y + 2 * h / 3, x + w, y + h);
  b->Lineto(x, y + h);
  b->ClosePath();
}

__attribute__((noinline)) void Replay(ODL_TQUORPDF* b, const std::vector<Operation>& ops) {
  static const int32_t kCyan[2] = {1, 0};
  // Plain paths: none is kept for re-use.
  LineartHints plain{};
  plain.reuse = ODL_REUSE_NEVER;
  for (const Operation& op : ops) {
    switch (op.kind) {
      case Operation::kBeginLayer: {
        char name[16];
        std::snprintf(name, sizeof name, "L%d", static_cast<int>(op.x));
        VURO_Object* d = VURO_New(VURO_DictClass());
        VURO_DiPutStringKey(d, name, kVURO_StringCopy, "NAME");
        b->JobStructure("BEGINLAYER", d, kVURO_ObjectCopy);
        break;
      }
      case Operation::kEndLayer:
        b->JobStructure("ENDLAYER", nullptr, 0);
        break;
      case Operation::kClip:
        b->ObjectLineart(0, 0, 0, &plain);
        b->Moveto(op.x, op.y);
        b->Lineto(op.x + op.w, op.y);
        b->Lineto(op.x + op.w, op.y + op.h);
        b->Lineto(op.x, op.y + op.h);
        b->ClosePath();
        b->NZWClip();
        b->Render(ODL_NO_RENDER);
        break;
      case Operation::kPopClip:
        b->PopClip();
        break;
      case Operation::kColor:
        b->SetColor(1, kCyan, &op.x);
        break;
      case Operation::kPath:
        b->ObjectLineart(0, 0, 0, &plain);
        Quad(b, op.x, op.y, op.w, op.h);
        b->Render(op.stroke ? ODL_STROKE : ODL_NZW_FILL);
        break;
    }
  }
}

// The same page as a PDF: the content uncompressed, the layers as optional content groups.
const std::string& PagePdf() {
  static const std::string path = [] {
    std::string content, properties, ocgs;
    char line[256];
    for (const Operation& op : PageOperations()) {
      switch (op.kind) {
        case Operation::kBeginLayer:
          std::snprintf(line, sizeof line, "/OC /L%d BDC\n", static_cast<int>(op.x));
          break;
        case Operation::kEndLayer:
          std::snprintf(line, sizeof line, "EMC\n");
          break;
        case Operation::kClip:
          std::snprintf(line, sizeof line, "q %g %g %g %g re W n\n", op.x, op.y, op.w, op.h);
          break;
        case Operation::kPopClip:
          std::snprintf(line, sizeof line, "Q\n");
          break;
        case Operation::kColor:
          std::snprintf(line, sizeof line, "%g 0 0 0 k %g 0 0 0 K\n", op.x, op.x);
          break;
        case Operation::kPath:
          std::snprintf(line, sizeof line, "%g %g m %g %g l %g %g %g %g %g %g c %g %g l h %s\n", op.x, op.y,
                        op.x + op.w, op.y, op.x + op.w + 1, op.y + op.h / 3, op.x + op.w + 1, op.y + 2 * op.h / 3,
                        op.x + op.w, op.y + op.h, op.x, op.y + op.h, op.stroke ? "S" : "f");
          break;
      }
      content += line;
    }
    std::vector<std::string> bodies;
    bodies.push_back("");  // the catalog, made when the layers' numbers are known
    bodies.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    bodies.push_back("");  // the page
    bodies.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    for (int l = 0; l < kLayers; ++l) {
      const int n = static_cast<int>(bodies.size()) + 1;
      bodies.push_back("<< /Type /OCG /Name (L" + std::to_string(l) + ") >>");
      properties += "/L" + std::to_string(l) + " " + std::to_string(n) + " 0 R ";
      ocgs += std::to_string(n) + " 0 R ";
    }
    bodies[0] =
        "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [" + ocgs + "] /D << /Order [" + ocgs + "] >> >> >>";
    bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 4 0 R /Resources << /Properties << " +
                properties + ">> >> >>";
    std::string pdf = "%PDF-1.5\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
      offsets.push_back(pdf.size());
      pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
      pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    const std::string file =
        (std::filesystem::temp_directory_path() / ("odl_builder_bench_" + std::to_string(::getpid()) + ".pdf"))
            .string();
    std::ofstream(file, std::ios::binary) << pdf;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove(
          std::filesystem::temp_directory_path() / ("odl_builder_bench_" + std::to_string(::getpid()) + ".pdf"),
          ignored);
    });
    return file;
  }();
  return path;
}

int Quiet(const char*) { return 1; }

// The contour objects below an object (the page's paths and clip paths).
int64_t CountObjects(OBJ* object) {
  if (!object) return 0;
  if (OBJ_is_cntobj(object)) return 1;
  int64_t n = 0;
  for (OBJ* c = object->first_child; c; c = c->next) n += CountObjects(c);
  return n;
}

// The kernel, opened once on the copy of the test colour database.
bool OpenKernel() {
  static const bool opened = [] {
    if (BenchColourRoot().empty() || IO_kernel_open(BenchColourRoot().c_str(), nullptr) != 1) return false;
    msg_set_callback(&Quiet);
    return true;
  }();
  return opened;
}

void BM_BuilderPathsInLayers(benchmark::State& state) {
  if (!OpenKernel()) {
    state.SkipWithError("the kernel did not open");
    return;
  }
  const std::vector<Operation>& ops = PageOperations();
  for (auto _ : state) {
    IO_reset_job();
    ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
    ODL_TQUORPDF* b = job->builder;
    const int32_t one = 1;
    b->Option("SILENT", &one, kVURO_Integer);
    b->JobStructure(ODL_BEGINJOB, nullptr, 0);
    b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
    b->DefColorant(1, "process", "Cyan", nullptr);
    b->SetStrokeWidth(0.5);
    Replay(b, ops);
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    state.PauseTiming();
    state.counters["objects"] = static_cast<double>(CountObjects(DOC_get_current_page(KRN_current_document())));
    state.ResumeTiming();
    b->JobStructure(ODL_ENDJOB, nullptr, 0);
    ODLQUORPDF_FreeJob(job);
  }
  IO_reset_job();
  state.SetItemsProcessed(state.iterations() * int64_t{kLayers} * kPathsPerLayer);
}
BENCHMARK(BM_BuilderPathsInLayers)->Unit(benchmark::kMillisecond);

void BM_MuPDFPathsInLayersToDisplayList(benchmark::State& state) {
  const std::string& file = PagePdf();
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
  fz_register_document_handlers(ctx);
  for (auto _ : state) {
    fz_document* doc = fz_open_document(ctx, file.c_str());
    fz_page* page = fz_load_page(ctx, doc, 0);
    fz_display_list* list = fz_new_display_list_from_page(ctx, page);
    benchmark::DoNotOptimize(list);
    fz_drop_display_list(ctx, list);
    fz_drop_page(ctx, page);
    fz_drop_document(ctx, doc);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kLayers} * kPathsPerLayer);
  fz_drop_context(ctx);
}
BENCHMARK(BM_MuPDFPathsInLayersToDisplayList)->Unit(benchmark::kMillisecond);

}  // namespace
