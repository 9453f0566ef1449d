// PDF text through the PDF producer against MuPDF: a 50-page document of text in embedded CFF
// fonts (Ghostscript's pdfwrite from the URW fonts, 60 lines a page in three faces) run through
// ODLP_TPDF into the null consumer (every run's fonts loaded, chunks cut by the PDF widths and
// sent), against MuPDF running the same pages into its bounding-box device.
// Measured (release build, a shared machine): 34 to 41 ms against MuPDF's 22 to 26 ms (1.55x to
// 1.6x; 1.4x on a quieter day); callgrind: 309 M instructions a run against MuPDF's 280 M (1.11x). Of the
// producer's instructions 71 % are the text (58 % the runs shown: GSmallByteString::Set of each
// code 9 %, GFFontImp::GetGlyph 6 %, GFParsedStream::GetImpOfKind 6 %), 24 % the library's
// content interpretation.
#include <string>

#include "pdf_producer_bench.h"

namespace {

constexpr int kPages = 50;

const std::string& Document() {
  static const std::string path = [] {
    std::string ps = "/faces [/NimbusSans-Regular /NimbusRoman-Bold /NimbusMonoPS-Regular] def\n1 1 ";
    ps += std::to_string(kPages);
    ps +=
        " { /p exch def\n"
        "  0 1 59 { /l exch def faces l 3 mod get findfont 9 scalefont setfont\n"
        "    40 800 l 13 mul sub moveto\n"
        "    (The quick brown fox jumps over the lazy dog; 0123456789 AVAWAY fi fl) show } for\n"
        "  showpage } for\n";
    return PdfBenchMakeDocument("text-bench", ps);
  }();
  return path;
}

void BM_PdfProducerTextPagesIntoNull(benchmark::State& state) { PdfBenchRunProducer(state, Document(), kPages); }
BENCHMARK(BM_PdfProducerTextPagesIntoNull)->Unit(benchmark::kMillisecond);

void BM_MuPDFTextPagesIntoBBoxDevice(benchmark::State& state) { PdfBenchRunMuPDF(state, Document(), kPages, false); }
BENCHMARK(BM_MuPDFTextPagesIntoBBoxDevice)->Unit(benchmark::kMillisecond);

}  // namespace
