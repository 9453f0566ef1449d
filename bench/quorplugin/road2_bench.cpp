// Road 2 on PDF pages, in process: the kernel opens a PDF job and renders every separation
// (preview mode 1, one ink at a time), as the viewer's preview does, against Ghostscript's
// tiffsep through libgs and MuPDF drawing the page with its separations, on the same files at
// 150 and 300 ppi. The figures to read are the ratios ours / tiffsep and ours / MuPDF of each
// page, and for the pages of paths the time of 20,000 against 1,000 (linear: at most 5x).
// "ours-each" draws every plate by a render of its own, as the plates were drawn before the
// first plate of an area kept its planes for the others: ours-each / ours is what that gives.
// "ours-glyphscan" (the pages with text: paths1000 and text) scans every glyph with its text,
// none from the render's glyph coverage cache; its digest must be that of "ours".
//
// The pages (200 x 200 mm) are made on their first use, by Ghostscript's pdfwrite from
// PostScript written here (fonts embedded): an empty page; 1,000, 5,000 and 20,000 filled paths,
// each in its own CMYK colour, under 60 lines of text; one 4000 x 4000 CMYK image (lossless), and
// one of 8000 x 8000 (rendered at 300 ppi only: the page whose peak memory is the image's); the
// 60 lines of text alone;
// axial and radial shadings under transparent fills (multiply and constant alpha); a document
// of 2,000 such pages (a CMYK square and a line of text each) of which the first is shown, and
// that first page alone in a file of its own: pages2000 against page1of2000 is what opening
// costs for the pages not shown (independent of the page count: about 1x).
// Every renderer renders the first page alone, and ours opens the job to be shown at the
// resolution rendered, as the command-line preview does.
//
// Every run checks what it made: each renderer must give at least one plate with ink on a page
// that has ink (a fast blank result is no result), and the counters give the plates and the ink
// found; ours also gives a digest of its plates' pixels in the first run, so that two builds can
// be compared, and whether every later run gave the same plates (repeatable 1); "pooled" counts
// the renders of a run whose tiles the render pool drew side by side (QX_RENDER_THREADS above 1).
//
//   quorplugin_road2_bench --benchmark_filter='paths'   (names: PAGE/PPIppi/RENDERER)
//
#include <benchmark/benchmark.h>
#include <ghostscript/iapi.h>
#include <tiffio.h>

extern "C" {
#include <mupdf/fitz.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "bench_kernel.h"
#include "QuorPlugin.h"
#include "QuorPreview.h"
#include "QuorSuite.h"
#include "pdfinfo.h"
#include "tools/glyphcache.h"
#include "tools/renderpool.h"

namespace fs = std::filesystem;

namespace {

constexpr double kSide = 200 / 25.4 * 72;  // points

enum Page {
  kEmpty,
  kPaths1000,
  kPaths5000,
  kPaths20000,
  kImagePage,
  kShadings,
  kPages2000,
  kPage1Of2000,
  kImage8000Page,
  kText,
  kPages
};
const char* const kNames[kPages] = {"empty",    "paths1000", "paths5000",   "paths20000", "image4000",
                                    "shadings", "pages2000", "page1of2000", "image8000",  "text"};

// The side of the image of an image page, in samples.
int ImageSide(int page) { return page == kImage8000Page ? 8000 : 4000; }

std::string Header() {
  std::ostringstream s;
  s << "%!PS-Adobe-3.0\n<< /PageSize [" << kSide << " " << kSide << "] >> setpagedevice\n";
  return s.str();
}

// Paths, each in its own CMYK colour (steps of 1/40 per colour: distinct CMYK values), a curve
// and three lines each, then 60 lines of text in black (the text page: the text alone).
std::string PathsPage(int count) {
  std::ostringstream s;
  s << Header() << "/P { setcmykcolor moveto 6 0 rlineto 2 5 -4 9 -6 6 rcurveto closepath fill } bind def\n";
  const int columns = 150;
  const double step = (kSide - 40) / columns;
  for (int i = 0; i < count; ++i) {
    const double x = 20 + (i % columns) * step,
                 y = 20 + ((i / columns) % columns) * step + (i / (columns * columns)) * 0.5;
    const double c = (i % 41) / 40.0, m = ((i / 41) % 41) / 40.0, ye = ((i / 1681) % 41) / 40.0;
    s << x << " " << y << " " << c << " " << m << " " << ye << " 0.1 P\n";
  }
  s << "/Times-Roman findfont 9 scalefont setfont 0 0 0 1 setcmykcolor\n";
  for (int line = 0; line < 60; ++line)
    s << "30 " << kSide - 30 - line * 8.5 << " moveto (Line " << line
      << ": the quick brown fox jumps over the lazy dog, 0123456789) show\n";
  s << "showpage\n";
  return s.str();
}

// pages pages (2,000, or the first alone), each a CMYK square and its page number in black.
std::string ManyPages(int pages) {
  std::ostringstream s;
  s << Header() << "/Times-Roman findfont 24 scalefont setfont\n"
    << "1 1 " << pages
    << " { /n exch def 0.2 0.4 0.6 0.1 setcmykcolor 72 72 moveto 300 0 rlineto 0 300 rlineto closepath fill\n"
    << "  0 0 0 1 setcmykcolor 100 500 moveto (Page ) show n 10 string cvs show showpage } for\n";
  return s.str();
}

std::string ImagePage(const std::string& samples, int side) {
  std::ostringstream s;
  s << Header() << "/DeviceCMYK setcolorspace " << kSide << " " << kSide << " scale\n"
    << "<< /ImageType 1 /Width " << side << " /Height " << side
    << " /BitsPerComponent 8 /Decode [0 1 0 1 0 1 0 1] /ImageMatrix [" << side << " 0 0 -" << side << " 0 " << side
    << "] /DataSource (" << samples << ") (r) file >> image\nshowpage\n";
  return s.str();
}

std::string ShadingsPage() {
  std::ostringstream s;
  s << Header()
    << "gsave << /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [40 40 520 40] /Extend [true true]\n"
       " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0 0] /C1 [0 0.8 0.6 0.1] /N 1 >> >>\n"
       " 40 40 480 200 rectclip shfill grestore\n"
       "gsave << /ShadingType 3 /ColorSpace /DeviceCMYK /Coords [280 400 10 280 400 150] /Extend [false true]\n"
       " /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 1 0] /C1 [0.2 0.9 0 0.3] /N 1 >> >>\n"
       " 40 280 480 240 rectclip shfill grestore\n"
       "/Multiply .setblendmode 0.5 .setfillconstantalpha\n"
       "0.7 0 0 0 setcmykcolor 100 100 200 300 rectfill 0 0.7 0 0 setcmykcolor 200 150 200 300 rectfill\n"
       "/Normal .setblendmode 0.6 .setfillconstantalpha 0 0 0.8 0.2 setcmykcolor 150 250 250 100 rectfill\n"
       "showpage\n";
  return s.str();
}

// The image's samples: smooth gradients in C and M, rings in Y, a band of K.
bool WriteSamples(const std::string& path, int side) {
  std::ofstream out(path, std::ios::binary);
  std::vector<unsigned char> row(size_t(side) * 4);
  for (int y = 0; y < side && out; ++y) {
    for (int x = 0; x < side; ++x) {
      unsigned char* p = &row[size_t(x) * 4];
      p[0] = static_cast<unsigned char>(x * 255 / side);
      p[1] = static_cast<unsigned char>(y * 255 / side);
      p[2] = static_cast<unsigned char>(((x / 40) ^ (y / 40)) & 1 ? 200 : 30);
      p[3] = static_cast<unsigned char>(y > side * 9 / 20 && y < side * 11 / 20 ? 180 : 0);
    }
    out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
  }
  return bool(out);
}

bool PdfWrite(const std::string& ps, const std::string& pdf, const std::string& readable) {
  void* gs = nullptr;
  if (gsapi_new_instance(&gs, nullptr) < 0) return false;
  gsapi_set_stdio(gs, nullptr, BenchQuiet, BenchQuiet);
  const std::string output = "-sOutputFile=" + pdf, permit = "--permit-file-read=" + readable;
  const char* args[] = {"gs",
                        "-q",
                        "-dNOPAUSE",
                        "-dBATCH",
                        "-dSAFER",
                        "-dALLOWPSTRANSPARENCY",
                        permit.c_str(),
                        "-sDEVICE=pdfwrite",
                        "-dEmbedAllFonts=true",
                        "-dAutoFilterColorImages=false",
                        "-sColorImageFilter=FlateEncode",
                        "-dDownsampleColorImages=false",
                        output.c_str(),
                        "-c",
                        "<< /NeverEmbed [ ] >> setdistillerparams",
                        "-f",
                        ps.c_str()};
  const int code = gsapi_init_with_args(gs, int(sizeof args / sizeof args[0]), const_cast<char**>(args));
  gsapi_exit(gs);
  gsapi_delete_instance(gs);
  return code >= 0 && fs::exists(pdf);
}

struct Setup : BenchKernel {
  std::string pdf[kPages];
};

void Prepare(Setup& d) { StartBenchKernel(d, "road2"); }

Setup& S() {
  static Setup s;
  static const bool prepared = (Prepare(s), true);
  (void)prepared;
  return s;
}

// The page's PDF, made on its first use (so that a filtered run makes only its pages); empty
// when Ghostscript could not make it.
const std::string& PagePdf(Setup& d, int page) {
  if (!d.pdf[page].empty() || d.folder.empty()) return d.pdf[page];
  const int paths[] = {0, 1000, 5000, 20000};
  const std::string samples = d.folder + "/image.cmyk", ps = d.folder + "/" + kNames[page] + ".ps",
                    pdf = d.folder + "/" + kNames[page] + ".pdf";
  const bool image = page == kImagePage || page == kImage8000Page;
  if (image && !WriteSamples(samples, ImageSide(page))) return d.pdf[page];
  std::ofstream(ps) << (page == kEmpty         ? Header() + "showpage\n"
                        : page <= kPaths20000  ? PathsPage(paths[page])
                        : page == kText        ? PathsPage(0)
                        : image                ? ImagePage(samples, ImageSide(page))
                        : page == kPages2000   ? ManyPages(2000)
                        : page == kPage1Of2000 ? ManyPages(1)
                                               : ShadingsPage());
  if (PdfWrite(ps, pdf, d.folder + "/")) d.pdf[page] = pdf;
  std::error_code ec;
  fs::remove(samples, ec);
  return d.pdf[page];
}

// A run with a page that has ink must find some.
bool Inked(int page, double ink) { return page == kEmpty || ink > 0; }

void Road2Ours(benchmark::State& state, int page, int ppiValue) {
  Setup& s = S();
  if (!s.ready) return state.SkipWithError(s.why.c_str());
  const std::string& pdf = PagePdf(s, page);
  if (pdf.empty()) return state.SkipWithError("Ghostscript did not make the page");
  const double ppi = ppiValue;
  const QuorSuite& q = s.q;
  std::vector<ASUInt32> pixels;
  int plates = 0;
  double ink = 0;
  // FNV-1a of every plate's pixels: the first run's, to compare builds, and whether every later
  // run gave the same plates.
  std::uint32_t digest = 2166136261u, first = 0;
  int runs = 0;
  bool repeated = true;
  QuorSuite_SetJobResolution(ppi / 25.4);
  const long long sideBySide = RENDERPOOL_runs_side_by_side();
  for (auto _ : state) {
    q.ResetJob();
    // Every open reads the file as the first open of a process does: the document information
    // the kernel keeps of files it has read is dropped.
    PDFINFO_FlushAll();
    if (q.OpenJob(pdf.c_str()) < 1) return state.SkipWithError("the PDF job was not opened");
    double h = 0, w = 0;
    q.GetJobSize(&h, &w);
    const int width = int(w * ppi / 25.4 + 0.5), height = int(h * ppi / 25.4 + 0.5);
    pixels.resize(size_t(width) * size_t(height));
    std::vector<QuorInkRecord> inks(64);
    inks.resize(size_t(std::max(0, q.GetInks(int(inks.size()), inks.data()))));
    plates = int(inks.size());
    q.SetPreviewMode(1);
    const QuorDocRect view{0, w, 0, h};
    ink = 0;
    digest = 2166136261u;
    for (size_t i = 0; i < inks.size(); ++i) {
      for (size_t k = 0; k < inks.size(); ++k) inks[k].visible = k == i;
      q.SetInkVisibility(int(inks.size()), inks.data());
      if (q.RenderArea(0, height, 0, width, &view, pixels.data()) != 1)
        return state.SkipWithError("a separation was not rendered");
      state.PauseTiming();
      for (ASUInt32 p : pixels) {
        ink += 255 - (p & 0xFF);
        for (int b = 0; b < 32; b += 8) digest = (digest ^ ((p >> b) & 0xFF)) * 16777619u;
      }
      state.ResumeTiming();
    }
    if (runs++ == 0) first = digest;
    repeated = repeated && digest == first;
  }
  QuorSuite_SetJobResolution(0);
  if (!Inked(page, ink)) return state.SkipWithError("every plate is blank");
  state.counters["plates"] = plates;
  state.counters["ink"] = ink / 255;
  state.counters["digest"] = first;
  state.counters["repeatable"] = repeated ? 1 : 0;
  // The renders of an iteration whose tiles the render pool drew side by side (QX_RENDER_THREADS).
  state.counters["pooled"] = double(RENDERPOOL_runs_side_by_side() - sideBySide) / double(std::max(runs, 1));
}

// Ours with every plate drawn by a render of its own (the planes of an area not kept for its
// other plates): what the plates cost before they shared one render.
void Road2OursEach(benchmark::State& state, int page, int ppiValue) {
  QuorPreview_KeepPlanes(false);
  Road2Ours(state, page, ppiValue);
  QuorPreview_KeepPlanes(true);
}

// Ours with every glyph scanned with its text, none taken from the render's glyph coverage cache:
// ours-glyphscan / ours is what the cache gives (pages with text only).
void Road2OursGlyphScan(benchmark::State& state, int page, int ppiValue) {
  const int saved = RENDER_set_glyph_cache(0);
  Road2Ours(state, page, ppiValue);
  RENDER_set_glyph_cache(saved);
}

bool TiffInk(const std::string& path, double* ink) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return false;
  uint32_t w = 0, h = 0;
  uint16_t spp = 1, photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  std::vector<unsigned char> line(size_t(TIFFScanlineSize(tif)));
  for (uint32_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(tif, line.data(), y) < 0) break;
    for (unsigned char v : line) *ink += photometric == PHOTOMETRIC_MINISWHITE || spp == 4 ? v : 255 - v;
  }
  TIFFClose(tif);
  return true;
}

void Road2Tiffsep(benchmark::State& state, int page, int ppiValue) {
  Setup& s = S();
  if (!s.ready) return state.SkipWithError(s.why.c_str());
  const std::string& pdf = PagePdf(s, page);
  if (pdf.empty()) return state.SkipWithError("Ghostscript did not make the page");
  void* gs = nullptr;
  if (gsapi_new_instance(&gs, nullptr) < 0) return state.SkipWithError("no Ghostscript instance");
  gsapi_set_stdio(gs, nullptr, BenchQuiet, BenchQuiet);
  const std::string output = "-sOutputFile=" + s.plates + "/p%d.tif", readable = "--permit-file-read=" + s.folder + "/",
                    resolution = "-r" + std::to_string(ppiValue);
  const char* args[] = {"gs",
                        "-q",
                        "-dNOPAUSE",
                        "-dSAFER",
                        readable.c_str(),
                        "-sDEVICE=tiffsep",
                        resolution.c_str(),
                        "-sCompression=none",
                        "-dFirstPage=1",
                        "-dLastPage=1",
                        "-dTextAlphaBits=1",
                        "-dGraphicsAlphaBits=1",
                        output.c_str()};
  if (gsapi_init_with_args(gs, int(sizeof args / sizeof args[0]), const_cast<char**>(args)) < 0) {
    gsapi_delete_instance(gs);
    return state.SkipWithError("Ghostscript did not start");
  }
  int plates = 0;
  double ink = 0;
  for (auto _ : state) {
    int code = 0;
    if (gsapi_run_file(gs, pdf.c_str(), 0, &code) < 0) {
      state.SkipWithError("Ghostscript did not render the PDF");
      break;
    }
    state.PauseTiming();
    plates = 0;
    ink = 0;
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(s.plates, ec)) files.push_back(entry.path());
    for (const fs::path& f : files) {
      // The separations are the files with the ink's name in brackets; the other is the composite.
      if (f.filename().string().find('(') != std::string::npos) {
        ++plates;
        TiffInk(f.string(), &ink);
      }
      fs::remove(f, ec);
    }
    state.ResumeTiming();
  }
  gsapi_exit(gs);
  gsapi_delete_instance(gs);
  if (!Inked(page, ink)) return state.SkipWithError("every plate is blank");
  state.counters["plates"] = plates;
  state.counters["ink"] = ink / 255;
}

void Road2MuPdf(benchmark::State& state, int page, int ppiValue) {
  Setup& s = S();
  if (!s.ready) return state.SkipWithError(s.why.c_str());
  const std::string& pdf = PagePdf(s, page);
  if (pdf.empty()) return state.SkipWithError("Ghostscript did not make the page");
  const double ppi = ppiValue;
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
  fz_register_document_handlers(ctx);
  fz_set_aa_level(ctx, 0);
  int plates = 0;
  double ink = 0;
  for (auto _ : state) {
    fz_document* doc = fz_open_document(ctx, pdf.c_str());
    fz_page* p = fz_load_page(ctx, doc, 0);
    fz_separations* seps = fz_page_separations(ctx, p);
    const int spots = seps ? fz_count_separations(ctx, seps) : 0;
    for (int i = 0; i < spots; ++i) fz_set_separation_behavior(ctx, seps, i, FZ_SEPARATION_SPOT);
    plates = 4 + spots;
    const fz_matrix ctm = fz_scale(float(ppi / 72), float(ppi / 72));
    const fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, p), ctm));
    fz_pixmap* pix = fz_new_pixmap_with_bbox(ctx, fz_device_cmyk(ctx), box, seps, 0);
    fz_clear_pixmap(ctx, pix);
    fz_device* dev = fz_new_draw_device(ctx, fz_identity, pix);
    fz_run_page(ctx, p, dev, ctm, nullptr);
    fz_close_device(ctx, dev);
    fz_drop_device(ctx, dev);
    state.PauseTiming();
    ink = 0;
    const unsigned char* samples = fz_pixmap_samples(ctx, pix);
    const size_t n = size_t(fz_pixmap_stride(ctx, pix)) * size_t(fz_pixmap_height(ctx, pix));
    for (size_t i = 0; i < n; ++i) ink += samples[i];
    state.ResumeTiming();
    fz_drop_pixmap(ctx, pix);
    fz_drop_separations(ctx, seps);
    fz_drop_page(ctx, p);
    fz_drop_document(ctx, doc);
  }
  fz_drop_context(ctx);
  if (!Inked(page, ink)) return state.SkipWithError("every plate is blank");
  state.counters["plates"] = plates;
  state.counters["ink"] = ink / 255;
}

// The start, run first: the kernel started (the colour database, the PDF library, the fonts)
// and a first page of paths opened and one plate rendered, which makes what the kernel makes
// once per process (the colour links of the display colours). The benchmarks after it measure
// the work of each page alone.
void Road2Start(benchmark::State& state) {
  for (auto _ : state) {
    Setup& s = S();
    if (!s.ready) return state.SkipWithError(s.why.c_str());
    state.PauseTiming();
    const std::string& pdf = PagePdf(s, kPaths1000);
    state.ResumeTiming();
    if (pdf.empty() || s.q.OpenJob(pdf.c_str()) < 1) return state.SkipWithError("the first page was not opened");
    std::vector<QuorInkRecord> inks(64);
    inks.resize(size_t(std::max(0, s.q.GetInks(int(inks.size()), inks.data()))));
    for (size_t k = 0; k < inks.size(); ++k) inks[k].visible = k == 0;
    s.q.SetInkVisibility(int(inks.size()), inks.data());
    s.q.SetPreviewMode(1);
    std::vector<ASUInt32> pixels(100 * 100);
    const QuorDocRect view{0, 200, 0, 200};
    s.q.RenderArea(0, 100, 0, 100, &view, pixels.data());
    s.q.ResetJob();
  }
}
BENCHMARK(Road2Start)->Name("start/ours")->Iterations(1)->Unit(benchmark::kMillisecond);

// Registered page by page, each renderer beside the others, so that the three of one page run
// close together in time: "PAGE/PPIppi/RENDERER".
const bool registered = [] {
  using Run = void (*)(benchmark::State&, int, int);
  const std::pair<const char*, Run> renderers[] = {{"ours", &Road2Ours},
                                                   {"ours-each", &Road2OursEach},
                                                   {"ours-glyphscan", &Road2OursGlyphScan},
                                                   {"tiffsep", &Road2Tiffsep},
                                                   {"mupdf", &Road2MuPdf}};
  for (int page = 0; page < kPages; ++page)
    for (int ppi : {150, 300})
      if (page != kImage8000Page || ppi == 300)
        for (const auto& [name, run] : renderers) {
          if (run == &Road2OursGlyphScan && page != kPaths1000 && page != kText) continue;
          const std::string label = std::string(kNames[page]) + "/" + std::to_string(ppi) + "ppi/" + name;
          benchmark::RegisterBenchmark(label.c_str(), [page, ppi, run](benchmark::State& st) { run(st, page, ppi); })
              ->Unit(benchmark::kMillisecond)
              ->MinTime(0.5);
        }
  return true;
}();

}  // namespace
