// Helpers of the tests that compare with MuPDF: shell commands, test pages made into PDF by
// Ghostscript's pdfwrite, and the elements of a `mutool trace`.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "odl/odl_baseclass.h"

namespace odl_mutool {

inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

inline bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string Tmp(const std::string& name) {
  ::mkdir(QX_TEST_TMP_DIR, 0755);
  return std::string(QX_TEST_TMP_DIR) + "/" + name;
}

// A PDF from a PostScript page of the test data, made with pdfwrite; empty on failure. Tests that
// may run at once give different tags, so that they never write one file together.
inline std::string PdfOf(const std::string& page, const std::string& tag = "") {
  const std::string pdf = Tmp(page + tag + ".pdf");
  const std::string ps = std::string(QX_TESTDATA_DIR) + "/odl/" + page + ".ps";
  if (std::system(
          ("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" + ps + "'").c_str()) != 0)
    return std::string();
  return pdf;
}

// One element line of the trace: its tag and attributes.
struct Element {
  std::string tag;
  bool closing = false;
  std::map<std::string, std::string> a;
  double Num(const char* key) const {
    auto it = a.find(key);
    return it == a.end() ? 0 : std::strtod(it->second.c_str(), nullptr);
  }
  std::vector<double> Nums(const char* key) const {
    std::vector<double> v;
    auto it = a.find(key);
    if (it == a.end()) return v;
    const char* p = it->second.c_str();
    char* end;
    for (double x = std::strtod(p, &end); end != p; x = std::strtod(p, &end)) {
      v.push_back(x);
      p = end;
    }
    return v;
  }
};

inline std::vector<Element> ParseTrace(const std::string& text) {
  std::vector<Element> out;
  size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string::npos) {
    const size_t end = text.find('>', pos);
    if (end == std::string::npos) break;
    std::string body = text.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    Element e;
    if (!body.empty() && body[0] == '/') {
      e.closing = true;
      body.erase(0, 1);
    }
    size_t i = 0;
    while (i < body.size() && body[i] != ' ' && body[i] != '/') ++i;
    e.tag = body.substr(0, i);
    while (i < body.size()) {
      const size_t eq = body.find("=\"", i);
      if (eq == std::string::npos) break;
      size_t k = eq;
      while (k > i && body[k - 1] != ' ') --k;
      const size_t close = body.find('"', eq + 2);
      if (close == std::string::npos) break;
      e.a[body.substr(k, eq - k)] = body.substr(eq + 2, close - eq - 2);
      i = close + 1;
    }
    out.push_back(std::move(e));
  }
  return out;
}

inline bool IsPathTag(const std::string& t) {
  return t == "fill_path" || t == "stroke_path" || t == "clip_path" || t == "clip_stroke_path";
}

// The paths of a `mutool trace` as stream operations: each fill, stroke and clip becomes a
// lineart object under its transformation.
inline void TracedPaths(ODL_TBase* h, const std::vector<Element>& trace) {
  for (size_t i = 0; i < trace.size(); ++i) {
    const Element& e = trace[i];
    if (!IsPathTag(e.tag) || e.closing) continue;
    const std::vector<double> m = e.Nums("transform");
    if (m.size() != 6) continue;
    h->GstateSave();
    h->SetMatrix(m.data());
    h->ObjectLineart(0, 0, 0, nullptr);
    for (++i; i < trace.size() && !(trace[i].closing && trace[i].tag == e.tag); ++i) {
      const Element& s = trace[i];
      if (s.tag == "moveto")
        h->Moveto(s.Num("x"), s.Num("y"));
      else if (s.tag == "lineto")
        h->Lineto(s.Num("x"), s.Num("y"));
      else if (s.tag == "curveto")
        h->Curveto(s.Num("x1"), s.Num("y1"), s.Num("x2"), s.Num("y2"), s.Num("x3"), s.Num("y3"));
      else if (s.tag == "closepath")
        h->ClosePath();
    }
    if (e.tag == "fill_path")
      h->Render(e.a.count("winding") && e.a.at("winding") == "eofill" ? ODL_EO_FILL : ODL_NZW_FILL);
    else if (e.tag == "stroke_path")
      h->Render(ODL_STROKE);
    else
      h->NZWClip();
    h->GstateRestore();
  }
}

}  // namespace odl_mutool
