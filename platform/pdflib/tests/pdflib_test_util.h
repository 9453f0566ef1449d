// Helpers of the library's tests: a scratch folder, peer programs run on files made at test
// time, and the facts qpdf gives of a file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pdflibtest {

// A file in the scratch folder of the running test (tests run in parallel).
inline std::string Scratch(const std::string& name) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path dir = std::filesystem::path(QX_TEST_TMP_DIR) / "pdflib" /
                                    (info ? std::string(info->test_suite_name()) + "." + info->name() : "any");
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command; its standard output.
inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A PDF made by Ghostscript's pdfwrite from a PostScript program.
inline std::string GhostscriptPdf(const std::string& name, const std::string& postscript) {
  const std::string ps = Scratch(name + ".ps"), pdf = Scratch(name + ".pdf");
  WriteFile(ps, postscript);
  int rc = 0;
  Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + Quote(pdf) + " " + Quote(ps) +
          " 2>&1",
      &rc);
  EXPECT_EQ(rc, 0) << "gs failed on " << name;
  return pdf;
}

// The crafted fixture rewritten by qpdf into a well-formed file (cross reference, /ID).
inline std::string CraftedPdf() {
  const std::string out = Scratch("boxes-labels.pdf");
  Shell("qpdf " + Quote(std::string(QX_TESTDATA_DIR) + "/pdflib/boxes-labels.pdf") + " " + Quote(out) + " 2>/dev/null");
  return out;
}

// One line per fact qpdf --json gives of the file (see qpdf_facts.py).
inline std::vector<std::string> PeerFacts(const std::string& pdf) {
  const std::string text = Shell("qpdf --json --json-key=pages --json-key=qpdf " + Quote(pdf) + " 2>/dev/null | " QX_PYTHON3 " " +
                               Quote(std::string(PDFLIB_TEST_DIR) + "/qpdf_facts.py"));
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Pages, boxes, labels, information and ID of the file agree with qpdf --json.
void ExpectAgreesWithQpdf(const std::string& pdf);

}  // namespace pdflibtest
