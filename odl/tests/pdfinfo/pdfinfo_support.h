// Helpers of the document-information tests: PDFs of several pages written at test time, the
// peers' view of a file (pdfinfo's boxes, qpdf's page labels, Ghostscript's tiffsep plates) and
// a record that clears itself.
#pragma once

#include <gtest/gtest.h>
#include <utime.h>

#include <cstring>
#include <map>
#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../pdf/pdf_test_support.h"
#include "pdfinfo.h"
#include "pdflib/pdflib_start.h"

namespace pdfinfotest {

using namespace pdftest;

// A document of one page per entry (objects: 1 catalog, 2 pages, 3.. the pages, then a shared
// content stream, then `more` numbered from FirstExtra(pages.size())).
inline int FirstExtra(std::size_t pages) { return static_cast<int>(pages) + 4; }
inline std::string PagesPdf(const std::string& name, const std::vector<std::string>& pages,
                            const std::string& catalogEntries = "", const std::vector<std::string>& more = {},
                            const std::string& trailerExtra = "") {
  const int content = static_cast<int>(pages.size()) + 3;
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(i + 3) + " 0 R ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R " + catalogEntries + " >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>",
  };
  for (const std::string& p : pages)
    objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(content) + " 0 R " + p + " >>");
  objects.push_back(Stream("", "0 0 1 rg 10 10 50 50 re f"));
  objects.insert(objects.end(), more.begin(), more.end());
  return WritePdf(name, objects, trailerExtra);
}

// The record of one file read directly (not through the caches), cleared at the end.
struct Info {
  PDFINFO_DocInfo r{};
  explicit Info(const std::string& path, std::int32_t page = 0) {
    PDFINFO_ReadFile(path.c_str(), page, &r, nullptr, nullptr);
  }
  ~Info() { PDFINFO_ClearDocInfo(&r); }
  Info(const Info&) = delete;
  Info& operator=(const Info&) = delete;
  PDFINFO_DocInfo* operator->() { return &r; }
  PDFINFO_PageGeometry Page(std::int32_t j) const { return PDFINFO_EntryGeometry(PRT_find(r.pageGeometries, j)); }
  std::vector<std::string> SourceNames(const std::vector<std::int32_t>& numbers) const {
    std::vector<std::string> out;
    for (std::int32_t n : numbers) out.push_back(n >= 1 && n <= r.inkCount ? r.inks[n - 1].sourceName : "?");
    return out;
  }
  // The 1-based ink numbers the page-ink table gives page j.
  std::vector<std::int32_t> PageInks(std::int32_t j) const {
    std::vector<std::int32_t> out;
    PAGERANGE_ENTRY* e = r.pageInks ? PAGELIST_find(r.pageInks, j) : nullptr;
    if (e && e->inks)
      for (int k = 0; k < DA_count(e->inks); ++k) out.push_back(*static_cast<std::int32_t*>(DA_at(e->inks, k)));
    return out;
  }
  // (first, last) of every page-ink entry in order.
  std::vector<std::pair<int, int>> InkRanges() const {
    std::vector<std::pair<int, int>> out;
    if (!r.pageInks) return out;
    for (ELIST_cell* c = r.pageInks->entries->first; c; c = c == r.pageInks->entries->last ? nullptr : c->next) {
      auto* e = static_cast<PAGERANGE_ENTRY*>(ELIST_element(c));
      out.emplace_back(e->first, e->last);
    }
    return out;
  }
  std::vector<std::pair<int, int>> GeometryRanges() const {
    std::vector<std::pair<int, int>> out;
    if (!r.pageGeometries) return out;
    for (ELIST_cell* c = r.pageGeometries->entries->first; c;
         c = c == r.pageGeometries->entries->last ? nullptr : c->next) {
      auto* e = static_cast<PAGESIZE_ENTRY*>(ELIST_element(c));
      out.emplace_back(e->first, e->last);
    }
    return out;
  }
};

// pdfinfo's page boxes (points) and rotation.
struct PeerPage {
  double media[4] = {}, trim[4] = {};
  int rotation = 0;
};
inline std::vector<PeerPage> PdfinfoBoxes(const std::string& pdf) {
  const std::string text = Shell("pdfinfo -box -f 1 -l 100000 " + Quote(pdf) + " 2>/dev/null");
  std::map<int, PeerPage> pages;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    int n = 0, rotation = 0;
    char name[32] = {};
    double v[4];
    if (std::sscanf(line.c_str(), "Page %d %31[A-Za-z]: %lf %lf %lf %lf", &n, name, &v[0], &v[1], &v[2], &v[3]) == 6) {
      if (std::strcmp(name, "MediaBox") == 0) std::copy(v, v + 4, pages[n].media);
      if (std::strcmp(name, "TrimBox") == 0) std::copy(v, v + 4, pages[n].trim);
    } else if (std::sscanf(line.c_str(), "Page %d rot: %d", &n, &rotation) == 2) {
      pages[n].rotation = rotation;
    }
  }
  std::vector<PeerPage> out;
  for (auto& [n, p] : pages) out.push_back(p);
  return out;
}

// The label text qpdf's page labels give each page: the prefix and the number in decimal, or
// "-" for a page whose label is not a plain decimal number (another style or a text prefix).
inline std::vector<std::string> QpdfPageLabels(const std::string& pdf) {
  const std::string script =
      "import json,sys\n"
      "d=json.load(sys.stdin)\n"
      "labels=sorted((e['index'],e['label']) for e in d.get('pagelabels',[]))\n"
      "for i in range(len(d['pages'])):\n"
      "  r=[l for l in labels if l[0]<=i]\n"
      "  if not r: print(i+1); continue\n"
      "  first,l=r[-1]\n"
      "  p=l.get('/P','')\n"
      "  p=p[2:] if p.startswith('u:') else p\n"
      "  s=l.get('/S')\n"
      "  n=str(l.get('/St',1)+i-first) if s=='/D' else ('' if s is None else 'x')\n"
      "  t=p+n\n"
      "  print(t if t.isdigit() else '-')\n";
  WriteFile(Scratch("labels.py"), script);
  const std::string text = Shell("qpdf --json --json-key=pages --json-key=pagelabels " + Quote(pdf) +
                                 " 2>/dev/null | " QX_PYTHON3 " " + Quote(Scratch("labels.py")));
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}
inline std::vector<int> QpdfPageNumbers(const std::string& pdf) {
  std::vector<int> out;
  for (const std::string& t : QpdfPageLabels(pdf)) out.push_back(t == "-" ? -1 : std::stoi(t));
  return out;
}

// The spot plates Ghostscript's tiffsep writes for one page (the process plates left out).
inline std::set<std::string> TiffsepSpots(const std::string& pdf, int page) {
  const std::string base = Scratch("sep" + std::to_string(page));
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -r10 -sDEVICE=tiffsep -dFirstPage=" + std::to_string(page) +
        " -dLastPage=" + std::to_string(page) + " -sOutputFile=" + Quote(base + "/p.tif") + " " + Quote(pdf) + " 2>&1");
  std::set<std::string> out;
  for (const auto& f : std::filesystem::directory_iterator(base)) {
    const std::string name = f.path().filename().string();
    const auto open = name.find('('), close = name.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string plate = name.substr(open + 1, close - open - 1);
    if (plate != "Cyan" && plate != "Magenta" && plate != "Yellow" && plate != "Black") out.insert(plate);
  }
  return out;
}

// Sets the file's modification time (seconds since the epoch).
inline void SetTime(const std::string& path, long seconds) {
  struct utimbuf t {
    seconds, seconds
  };
  utime(path.c_str(), &t);
}

// The test fixture: the PDF library started on the test's thread, the module initialised, the
// caches empty.
class PdfInfoTest : public PdfProducerTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(PDFLIB_Start(), nullptr);
    PDFINFO_Init();
    PDFINFO_FlushAll();
    PDFINFO_SetThumbnailCapacity(4);
  }
  void TearDown() override {
    PDFINFO_FlushAll();
    PDFLIB_Stop();
  }
};

}  // namespace pdfinfotest
