// The document information of a placed PDF against qpdf: a 200-page document (media and trim
// boxes, page labels in three ranges, a DeviceCMYK and a spot colour on every page) read by the
// document-information reader (pages, boxes in millimetres, page numbers, inks of every page),
// and qpdf (libqpdf, its page helpers) reading the same page boxes and labels.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "pdfinfo.h"
#include "pdflib/pdflib_start.h"

namespace {

// Builds one small PDF in memory, writes it to a temporary path and times two readers over that
// same file. Whichever benchmark runs first makes the document, before its timed loop, and the
// other reuses the path. Only the PDFINFO benchmark needs the library start, which is done once
// and its outcome remembered. Both check what they read against numbers fixed by the generated
// document, so the document and the checks must change together.
constexpr int kPages = 200;

// The process id keeps concurrent runs from sharing a file. An unset or empty TMPDIR falls back to
// /tmp.
std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "-" + std::to_string(::getpid());
}

// The document, written once: objects 1 catalog, 2 pages, 3 the shared content, 4 the shared
// resources, then the pages.
const std::string& Document() {
  static const std::string path = [] {
    const std::string p = TempPath("pdfinfo-bench.pdf");
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    // An object's number is its place in the order of calls, and its offset is taken before its
    // header is appended. The references below are literal numbers, so reordering the calls breaks
    // them.
    auto add = [&](const std::string& body) {
      offsets.push_back(out.size());
      out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    std::string kids;
    // Four objects precede the pages, so page index 0 is object 5 and index 199 is object 204.
    for (int i = 0; i < kPages; ++i) kids += std::to_string(i + 5) + " 0 R ";
    // Range keys are zero-based page indices: pages 0 to 3 read i to iv, 4 to 149 read 1 to 146,
    // and 150 to 199 read A-1 to A-50.
    add("<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /r >> 4 << /S /D >> 150 << /S /D /P (A-) >>] "
        ">> >>");
    add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
    const std::string content = "0.1 0.2 0.3 0.4 k 10 10 100 100 re f /CS0 cs 1 scn 200 200 50 50 re f";
    add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    add("<< /ColorSpace << /CS0 [/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 "
        "[0 0.2 0.6 0.1] /N 1 >>] >> >>");
    for (int i = 0; i < kPages; ++i)
      add(std::string("<< /Type /Page /Parent 2 0 R /Contents 3 0 R /Resources 4 0 R /MediaBox [0 0 612 792] ") +
          "/TrimBox [18 18 594 774] >>");
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
      char line[32];
      // Each entry must be exactly 20 bytes, hence the space before the newline.
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned. Binary mode keeps the recorded offsets true.
    std::ofstream(p, std::ios::binary) << out;
    return p;
  }();
  return path;
}

bool StartLibrary() {
  static const bool started = [] {
    const std::filesystem::path root = TempPath("pdfinfo-bench-data");
    for (const char* sub : {"pdf/pdflib/Resource/Cmap", "pdf/pdflib/Resource/Font", "pdf/pdflib/Resource/Unicode"})
      std::filesystem::create_directories(root / sub);
    setenv("QX_DAT", root.c_str(), 1);
    // A nonzero result means failure.
    if (PDFLIB_Start()) return false;
    PDFINFO_Init();
    return true;
  }();
  return started;
}

void BM_PdfInfoRead200Pages(benchmark::State& state) {
  if (!StartLibrary()) {
    state.SkipWithError("the PDF library does not start");
    return;
  }
  const std::string& path = Document();
  for (auto _ : state) {
    PDFINFO_DocInfo info{};
    PDFINFO_ReadFile(path.c_str(), 0, &info, nullptr, nullptr);
    // Five inks are the four process colours plus Gold. After an error the rest of the body still
    // runs, so the information is cleared.
    if (info.pageCount != kPages || info.inkCount != 5) state.SkipWithError("wrong information");
    benchmark::DoNotOptimize(info.pageNumbers[kPages - 1]);
    PDFINFO_ClearDocInfo(&info);
  }
}
BENCHMARK(BM_PdfInfoRead200Pages)->Unit(benchmark::kMillisecond);

void BM_QpdfBoxesAndLabels200Pages(benchmark::State& state) {
  const std::string& path = Document();
  for (auto _ : state) {
    QPDF q;
    q.processFile(path.c_str());
    QPDFPageDocumentHelper pages(q);
    QPDFPageLabelDocumentHelper labels(q);
    double sum = 0;
    long long index = 0;
    for (QPDFPageObjectHelper& page : pages.getAllPages()) {
      const QPDFObjectHandle::Rectangle media = page.getMediaBox().getArrayAsRectangle();
      const QPDFObjectHandle::Rectangle trim = page.getTrimBox().getArrayAsRectangle();
      // Adds 36 a page: 792 - 774 at the top and 18 - 0 at the left.
      sum += media.ury - trim.ury + trim.llx - media.llx;
      QPDFObjectHandle label = labels.getLabelForPage(index++);
      if (label.isDictionary() && label.hasKey("/St")) sum += label.getKey("/St").getIntValueAsInt();
    }
    if (index != kPages) state.SkipWithError("wrong page count");
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_QpdfBoxesAndLabels200Pages)->Unit(benchmark::kMillisecond);

}  // namespace
