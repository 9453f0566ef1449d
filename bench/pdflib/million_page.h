// The page of one million operators (paths, colours, q/Q, line widths) that the PDF library's and
// the graphics stream's benchmarks run, written once per process into the temporary folder.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

// The file, written once: the content is uncompressed so both sides tokenize the same bytes.
inline const std::string& MillionOperatorFile() {
  static const std::string path = [] {
    std::string content;
    int ops = 0;
    for (int i = 0; ops < 1'000'000; ++i) {
      const int x = i % 500, y = (i / 500) % 700;
      content += "q " + std::to_string(i % 7 + 1) + " w " + std::to_string(x) + " " + std::to_string(y) + " m " +
                 std::to_string(x + 5) + " " + std::to_string(y + 3) + " l 0." + std::to_string(i % 10) +
                 " 0 0 RG S Q\n";
      ops += 7;
    }
    const std::string file =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/pdflib-million.pdf";
    std::string pdf = "%PDF-1.4\n";
    std::string offsets[4];
    auto obj = [&](int n, const std::string& body) {
      offsets[n - 1] = std::to_string(pdf.size());
      pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 4 0 R >>");
    obj(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (const std::string& o : offsets) pdf += std::string(10 - o.size(), '0') + o + " 00000 n \n";
    pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(file, std::ios::binary) << pdf;
    return file;
  }();
  return path;
}
