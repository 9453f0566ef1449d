// An A4 PDF job opened and every separation rendered at 300 ppi without antialiasing: through
// "QD Quor Suite" (open with slot 1, then each ink alone in preview mode 1, the separation
// viewer's road), against Ghostscript's tiffsep through libgs (uncompressed plates into a folder
// in memory) and MuPDF drawing the page with its separations into one pixmap, on the same file.
// The ratios of the first to the two others are the preview's cost; the goal is at most 1x
// each. The page: 48 CMYK rectangles of stepped tints, two spot colours, stroked curves.
#include <benchmark/benchmark.h>
#include <ghostscript/iapi.h>

extern "C" {
#include <mupdf/fitz.h>
}

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "bench_kernel.h"
#include "QuorPlugin.h"
#include "QuorSuite.h"

namespace fs = std::filesystem;

namespace {

// Generates one PDF and times three renderers on it, each reporting how many separations it
// produced so that the runs can be compared. The first call of S() starts the kernel and writes
// the PDF before any timing; later calls share that result, including a failure, which each
// benchmark reports through why and skips. The suite renders the page once per ink, whereas
// Ghostscript and MuPDF produce all separations in one pass. Opening the document is part of the
// timed work in all three.
constexpr double kA4Width = 595.276, kA4Height = 841.89;  // points
constexpr double kPpi = 300;

std::string PostScript() {
  std::ostringstream s;
  // Each tint function turns one tint into four process values. Red at tint 1 computes 0.9, 0.8
  // and 0.1, pushes 0, and the roll moves that 0 to the front: C 0, M 0.9, Y 0.8, K 0.1.
  s << "%!PS-Adobe-3.0\n<< /PageSize [" << kA4Width << " " << kA4Height << "] >> setpagedevice\n"
    << "/Red [/Separation (Bench Red) /DeviceCMYK {dup 0.9 mul exch dup 0.8 mul exch 0.1 mul 0 4 1 roll}] def\n"
    << "/Blue [/Separation (Bench Blue) /DeviceCMYK {dup 0.9 mul exch 0.6 mul 0 0 4 2 roll}] def\n";
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 6; ++col) {
      // row / 4 is an integer division, so black is 0 in the lower four rows and 0.2 in the upper
      // four. Row 5, column 2 gives 0.8, 0.3, 0.5, 0.2 at (216, 535). The last rectangle ends at
      // (560, 810), still inside the page.
      const double c = (col % 3) * 0.4, m = (row % 4) * 0.3, y = ((row + col) % 5) * 0.25, k = (row / 4) * 0.2;
      s << c << " " << m << " " << y << " " << k << " setcmykcolor " << 40 + col * 88 << " " << 60 + row * 95
        << " 80 85 rectfill\n";
    }
  // The spot rectangles are painted over the tints. The setcmykcolor after them also switches the
  // colour space back to DeviceCMYK, without which the curves would be stroked in a spot ink.
  s << "Red setcolorspace 1 setcolor 100 300 200 240 rectfill\n"
    << "Blue setcolorspace 0.6 setcolor 300 150 220 300 rectfill\n"
    << "0 0 0 1 setcmykcolor 6 setlinewidth\n";
  for (int i = 0; i < 12; ++i)
    s << "newpath " << 30 + i * 45 << " 40 moveto " << 120 + i * 30 << " 400 " << 20 + i * 40 << " 600 " << 300 + i * 20
      << " 800 curveto stroke\n";
  s << "showpage\n";
  return s.str();
}

// The PDF lies in the work folder, so the base destructor removes it too.
struct Setup : BenchKernel {
  std::string pdf;
};

// The kernel's folders and the kernel started (bench_kernel.h), then the PDF (Ghostscript's
// pdfwrite), once.
void Prepare(Setup& d) {
  StartBenchKernel(d, "preview");
  if (!d.ready) return;
  // The kernel is already running here. With ready lowered the destructor will not shut it down,
  // so each failing return below does so itself; ready is raised again only once the PDF exists.
  d.ready = false;
  // The temporary stream closes at the end of this statement, so the file is complete before
  // Ghostscript reads it.
  std::ofstream(d.folder + "/page.ps") << PostScript();
  d.pdf = d.folder + "/page.pdf";
  void* gs = nullptr;
  if (gsapi_new_instance(&gs, nullptr) < 0) {
    d.why = "no Ghostscript instance";
    QuorPlugin_ShutdownKernel();
    return;
  }
  gsapi_set_stdio(gs, nullptr, BenchQuiet, BenchQuiet);
  const std::string output = "-sOutputFile=" + d.pdf, input = d.folder + "/page.ps";
  const char* args[] = {"gs",           "-q",         "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                        output.c_str(), input.c_str()};
  const int code = gsapi_init_with_args(gs, int(sizeof args / sizeof args[0]), const_cast<char**>(args));
  // The exit closes the output device, which finishes the PDF, so the file is tested only
  // afterwards.
  gsapi_exit(gs);
  gsapi_delete_instance(gs);
  if (code < 0 || !fs::exists(d.pdf)) {
    d.why = "Ghostscript did not write the PDF";
    QuorPlugin_ShutdownKernel();
    return;
  }
  d.ready = true;
}

Setup& S() {
  // Function-local statics run Prepare once, and s is destroyed at the program's end, which
  // triggers the clean-up.
  static Setup s;
  static const bool prepared = (Prepare(s), true);
  (void)prepared;
  return s;
}

// Empties the folder but keeps it for the next run. Errors go to ec and are ignored, so nothing is
// thrown.
void ClearFolder(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove(entry, ec);
}

void BM_PreviewA4PdfSeparationsQuorSuite(benchmark::State& state) {
  Setup& s = S();
  if (!s.ready) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  const QuorSuite& q = s.q;
  std::vector<ASUInt32> pixels;
  int separations = 0;
  double inked = 0;
  for (auto _ : state) {
    q.ResetJob();
    if (q.OpenJob(s.pdf.c_str()) < 1) {
      state.SkipWithError("the PDF job was not opened");
      return;
    }
    double h = 0, w = 0;
    q.GetJobSize(&h, &w);
    // The job size is in millimetres, height first. 210 x 297 mm at 300 ppi gives 2480 x 3508
    // pixels after rounding.
    const int width = int(w * kPpi / 25.4 + 0.5), height = int(h * kPpi / 25.4 + 0.5);
    pixels.resize(size_t(width) * size_t(height));
    std::vector<QuorInkRecord> inks(64);
    // A negative count becomes 0 here; cast to size_t directly it would ask for an enormous
    // vector.
    inks.resize(size_t(std::max(0, q.GetInks(int(inks.size()), inks.data()))));
    separations = int(inks.size());
    q.SetPreviewMode(1);
    const QuorDocRect view{0, w, 0, h};
    for (size_t i = 0; i < inks.size(); ++i) {
      // Leaves only ink i visible for this pass. All passes share one pixel buffer, so after the
      // loop it belongs to the last ink.
      for (size_t k = 0; k < inks.size(); ++k) inks[k].visible = k == i;
      q.SetInkVisibility(int(inks.size()), inks.data());
      q.RenderArea(0, height, 0, width, &view, pixels.data());
      benchmark::DoNotOptimize(pixels.data());
    }
    // What the last separation holds, in per cent of the page (outside the timing).
    state.PauseTiming();
    double sum = 0;
    // A low byte of 255 counts as no ink and 0 as full ink: a page half 0 and half 255 gives 50
    // per cent. The max below avoids dividing by zero for an empty page.
    for (ASUInt32 p : pixels) sum += 255 - (p & 0xFF);
    inked = 100 * sum / (255.0 * double(std::max<size_t>(1, pixels.size())));
    state.ResumeTiming();
  }
  state.counters["separations"] = separations;
  state.counters["last_plate_coverage"] = inked;
}
BENCHMARK(BM_PreviewA4PdfSeparationsQuorSuite)->Unit(benchmark::kMillisecond);

void BM_PreviewA4PdfSeparationsGhostscript(benchmark::State& state) {
  Setup& s = S();
  if (!s.ready) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  void* gs = nullptr;
  if (gsapi_new_instance(&gs, nullptr) < 0) {
    state.SkipWithError("no Ghostscript instance");
    return;
  }
  gsapi_set_stdio(gs, nullptr, BenchQuiet, BenchQuiet);
  // One set of files per page: the device closes them when the page is done, so they can be
  // removed between runs.
  const std::string output = "-sOutputFile=" + s.plates + "/p%d.tif", readable = "--permit-file-read=" + s.folder + "/";
  // No input file and no -dBATCH: the instance stays open for gsapi_run_file, which keeps
  // Ghostscript's start-up out of the timing. Because -dSAFER restricts file access, the folder of
  // the PDF is permitted explicitly.
  const char* args[] = {"gs",
                        "-q",
                        "-dNOPAUSE",
                        "-dSAFER",
                        readable.c_str(),
                        "-sDEVICE=tiffsep",
                        "-r300",
                        "-sCompression=none",
                        "-dTextAlphaBits=1",
                        "-dGraphicsAlphaBits=1",
                        output.c_str()};
  if (gsapi_init_with_args(gs, int(sizeof args / sizeof args[0]), const_cast<char**>(args)) < 0) {
    gsapi_delete_instance(gs);
    state.SkipWithError("Ghostscript did not start");
    return;
  }
  int plates = 0;
  for (auto _ : state) {
    int code = 0;
    if (gsapi_run_file(gs, s.pdf.c_str(), 0, &code) < 0) {
      state.SkipWithError("Ghostscript did not render the PDF");
      break;
    }
    state.PauseTiming();
    plates = 0;
    std::error_code ec;
    // tiffsep puts the ink's name in parentheses in each separation's file name, while the
    // composite has none, so the composite is not counted. Counting must come before the folder is
    // cleared.
    for (const auto& entry : fs::directory_iterator(s.plates, ec))
      plates += entry.path().filename().string().find('(') != std::string::npos;
    ClearFolder(s.plates);
    state.ResumeTiming();
  }
  gsapi_exit(gs);
  gsapi_delete_instance(gs);
  state.counters["separations"] = plates;
}
BENCHMARK(BM_PreviewA4PdfSeparationsGhostscript)->Unit(benchmark::kMillisecond);

void BM_PreviewA4PdfSeparationsMuPdf(benchmark::State& state) {
  Setup& s = S();
  if (!s.ready) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  // The context and its store live across iterations, while the document is reopened in each.
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
  fz_register_document_handlers(ctx);
  fz_set_aa_level(ctx, 0);
  int separations = 0;
  for (auto _ : state) {
    fz_document* doc = fz_open_document(ctx, s.pdf.c_str());
    fz_page* page = fz_load_page(ctx, doc, 0);
    fz_separations* seps = fz_page_separations(ctx, page);
    const int spots = seps ? fz_count_separations(ctx, seps) : 0;
    // Spot behaviour gives each ink a plane of its own. It must be set before the pixmap is
    // created, whose plane count depends on it.
    for (int i = 0; i < spots; ++i) fz_set_separation_behavior(ctx, seps, i, FZ_SEPARATION_SPOT);
    separations = 4 + spots;
    // PDF units are 1/72 inch, so the scale is 300 / 72, about 4.17.
    const fz_matrix ctm = fz_scale(float(kPpi / 72), float(kPpi / 72));
    const fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), ctm));
    fz_pixmap* pix = fz_new_pixmap_with_bbox(ctx, fz_device_cmyk(ctx), box, seps, 0);
    // A new pixmap's samples are uninitialised; clearing sets them to 0, no ink in CMYK.
    fz_clear_pixmap(ctx, pix);
    fz_device* dev = fz_new_draw_device(ctx, fz_identity, pix);
    fz_run_page(ctx, page, dev, ctm, nullptr);
    // Closing completes the drawing before the device is dropped and the samples are read.
    fz_close_device(ctx, dev);
    fz_drop_device(ctx, dev);
    benchmark::DoNotOptimize(fz_pixmap_samples(ctx, pix));
    fz_drop_pixmap(ctx, pix);
    fz_drop_separations(ctx, seps);
    fz_drop_page(ctx, page);
    fz_drop_document(ctx, doc);
  }
  fz_drop_context(ctx);
  state.counters["separations"] = separations;
}
BENCHMARK(BM_PreviewA4PdfSeparationsMuPdf)->Unit(benchmark::kMillisecond);

}  // namespace
