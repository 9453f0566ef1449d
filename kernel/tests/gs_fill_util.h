// Ghostscript as the peer of traced and stroked outlines: closed polygons (in pixel units, y
// down) filled or stroked on a page of the raster's size at 72 dpi with exact pixel-centre
// sampling, read back as rows of '#' (ink) and '.'; and the polygons of a contour object.
//
// In an unnamed namespace like the kernel tests' other shared helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ZADaduBase/LWQBox.h"
#include "model/cntobj.h"
#include "model/object.h"
#include "tools/contour.h"

namespace {

// The contours of a contour object as polygons of their stored points, line-only contours made
// point vectors first (a contour with curves gives its polygon of stored points).
inline std::vector<std::vector<LWQ_FPoint>> ContourPolygons(OBJ* contours) {
  std::vector<std::vector<LWQ_FPoint>> polygons;
  OBJ_ITER it{};
  CNTOBJ_contour_iter_first(&it, contours);
  OBJ* c = nullptr;
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    CNT_make_vector_if_lines(c);
    polygons.emplace_back();
    for (int i = 0; i < CNT_count(c); ++i) polygons.back().push_back(CNT_point(c, i));
  }
  return polygons;
}

inline bool GhostscriptAvailable() { return std::system("gs --version >/dev/null 2>&1") == 0; }

// The raster Ghostscript fills from the polygons under the rule ("fill" non-zero, "eofill"
// even-odd); the files go to stem.ps and stem.pbm, removed again once read. Empty rows when
// Ghostscript failed.
inline std::vector<std::string> GhostscriptFill(const std::vector<std::vector<LWQ_FPoint>>& polygons, int w, int h,
                                                const char* rule, const std::string& stem) {
  const std::string ps = stem + ".ps", pbm = stem + ".pbm";
  struct Remove {
    const std::string& ps;
    const std::string& pbm;
    ~Remove() {
      std::remove(ps.c_str());
      std::remove(pbm.c_str());
    }
  } remove{ps, pbm};
  {
    std::ofstream out(ps);
    out << "%!PS\n<< /PageSize [" << w << " " << h << "] >> setpagedevice\n0 0 .setfilladjust2\nnewpath\n";
    for (const auto& polygon : polygons) {
      for (size_t i = 0; i < polygon.size(); ++i)
        out << polygon[i].x << " " << (h - polygon[i].y) << (i == 0 ? " moveto\n" : " lineto\n");
      out << "closepath\n";
    }
    out << rule << "\nshowpage\n";
  }
  if (std::system(("gs -q -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r72 -sOutputFile='" + pbm + "' '" + ps + "'").c_str()) !=
      0)
    return {};
  std::ifstream in(pbm, std::ios::binary);
  std::string magic, line;
  std::getline(in, magic);
  if (magic != "P4") return {};
  int gw = 0, gh = 0;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') {
      std::sscanf(line.c_str(), "%d %d", &gw, &gh);
      break;
    }
  if (gw != w || gh != h) return {};
  const int stride = (w + 7) / 8;
  std::vector<unsigned char> bits(static_cast<size_t>(stride * h));
  in.read(reinterpret_cast<char*>(bits.data()), static_cast<std::streamsize>(bits.size()));
  std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      if ((bits[static_cast<size_t>(r * stride + c / 8)] >> (7 - c % 8)) & 1)
        rows[static_cast<size_t>(r)][static_cast<size_t>(c)] = '#';
  return rows;
}

}  // namespace
