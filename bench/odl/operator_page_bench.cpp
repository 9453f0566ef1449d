// A page of one million operators through the PDF producer against MuPDF: filled and stroked
// paths in DeviceRGB, DeviceCMYK and DeviceGray, a rectangle clip per group, line widths, and a
// form XObject drawn at every fourth group (the form itself a clipped, filled and stroked path),
// run through ODLP_TPDF into the null consumer against MuPDF running the same page into its
// bounding-box device. The page is written once per process, its content uncompressed so both
// sides tokenize the same bytes; it is removed at the exit.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pdf_producer_bench.h"

namespace {

const std::string& Document() {
  static const std::string path = [] {
    std::string content;
    content.reserve(12u << 20);
    char line[320];
    int ops = 0;
    for (int i = 0; ops < 1'000'000; ++i) {
      const int x = i % 500, y = (i / 500) % 700;
      const int n = std::snprintf(line, sizeof line,
                                  "q %d %d 8 8 re W n 0.%d 0 0 rg %d %d m %d %d l %d %d l h f %d w 0 0.%d 0 0.5 K "
                                  "%d %d m %d %d l S 0.%d g %d %d 3 3 re f",
                                  x, y, i % 10, x, y, x + 5, y + 3, x + 2, y + 6, i % 3 + 1, i % 10, x, y + 6, x + 6, y,
                                  i % 9, x + 1, y + 1);
      content.append(line, static_cast<size_t>(n));
      ops += 19;
      if (i % 4 == 0) {
        content += " /Fm0 Do";
        ++ops;
      }
      content += " Q\n";
      ++ops;
    }
    const std::string form = "0 0 4 4 re W n 0 0 1 rg 0 0 m 4 0 l 2 4 l h f 0.5 w 0 0 m 4 4 l S";
    const std::string file = PdfBenchTempPath("operator-page.pdf");
    std::string pdf = "%PDF-1.4\n";
    std::string offsets[5];
    auto obj = [&](int k, const std::string& body) {
      offsets[k - 1] = std::to_string(pdf.size());
      pdf += std::to_string(k) + " 0 obj\n" + body + "\nendobj\n";
    };
    obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    obj(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /XObject << /Fm0 5 0 R >> >> "
        "/Contents 4 0 R >>");
    obj(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    obj(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 4 4] /Matrix [1 0 0 1 2 2] /Length " +
               std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream");
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    for (const std::string& o : offsets) pdf += std::string(10 - o.size(), '0') + o + " 00000 n \n";
    pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(file, std::ios::binary) << pdf;
    std::atexit([] { std::remove(Document().c_str()); });
    return file;
  }();
  return path;
}

void BM_PdfProducerMillionOperatorsIntoNull(benchmark::State& state) { PdfBenchRunProducer(state, Document(), 1); }
BENCHMARK(BM_PdfProducerMillionOperatorsIntoNull)->Unit(benchmark::kMillisecond);

void BM_MuPDFMillionOperatorsIntoBBoxDevice(benchmark::State& state) { PdfBenchRunMuPDF(state, Document(), 1, false); }
BENCHMARK(BM_MuPDFMillionOperatorsIntoBBoxDevice)->Unit(benchmark::kMillisecond);

}  // namespace
