// The font library against FreeType on the same fonts, so the figures are ratios:
// - every glyph through our glyph objects against FT_Load_Glyph plus outline
//   decomposition with the same flags (a fresh font object each round, so the
//   glyph cache does not help);
// - opening every face of the test fonts with their Unicode tables against
//   FT_New_Face plus a walk of the Unicode character map.
#include "fontformats/GFFont.h"
#include "fontformats/GFLibrary.h"

#include <benchmark/benchmark.h>

#include FT_OUTLINE_H

#include <string>
#include <vector>

namespace {
struct Case {
  const char* name;
  std::string path;
  int face;
};
const Case kGlyphCases[] = {
    {"NimbusSans", "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1", 0},
    {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
    {"NotoSansCJK0", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0},
};
const std::vector<std::string> kOpenFiles = {
    "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1",
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
};

GPathName Path(const std::string& p) {
  GPathName n;
  n.SetFileSystemPath(p);
  return n;
}

struct Library {
  Library() {
    GFInitialize();
    FT_Init_FreeType(&ft);
  }
  ~Library() {
    FT_Done_FreeType(ft);
    GFTerminate();
  }
  FT_Library ft = nullptr;
};
Library& Lib() {
  static Library l;
  return l;
}

int Move(const FT_Vector*, void* u) {
  ++*static_cast<int*>(u);
  return 0;
}
int Line(const FT_Vector*, void* u) {
  ++*static_cast<int*>(u);
  return 0;
}
int Conic(const FT_Vector*, const FT_Vector*, void* u) {
  ++*static_cast<int*>(u);
  return 0;
}
int Cubic(const FT_Vector*, const FT_Vector*, const FT_Vector*, void* u) {
  ++*static_cast<int*>(u);
  return 0;
}

void OursGlyphs(benchmark::State& state, const Case& c) {
  Lib();
  for (auto _ : state) {
    GFFont f(
        static_cast<GFParsedStreamImp*>(GFParsedStreamFactory::GetInstance()->OpenFaceFromFile(Path(c.path), c.face)));
    int32_t n = f.GetGlyphCount();
    int64_t points = 0;
    for (int32_t g = 0; g < n; ++g) points += f.GetGlyph(g).GetOutline().GetLength();
    benchmark::DoNotOptimize(points);
  }
}

void PeerGlyphs(benchmark::State& state, const Case& c) {
  Lib();
  static const FT_Outline_Funcs funcs = {Move, Line, Conic, Cubic, 0, 0};
  for (auto _ : state) {
    FT_Face face = nullptr;
    FT_New_Face(Lib().ft, c.path.c_str(), c.face, &face);
    bool scaled = false;
    if (face->face_flags & FT_FACE_FLAG_HINTER) {
      FT_UInt px = face->units_per_EM < 1000 ? face->units_per_EM : 1000;
      scaled = FT_Set_Pixel_Sizes(face, px, px) == 0;
    }
    int segments = 0;
    for (FT_Long g = 0; g < face->num_glyphs; ++g) {
      FT_Set_Transform(face, nullptr, nullptr);
      if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_BITMAP | (scaled ? 0 : FT_LOAD_NO_SCALE)) == 0)
        FT_Outline_Decompose(&face->glyph->outline, &funcs, &segments);
    }
    benchmark::DoNotOptimize(segments);
    FT_Done_Face(face);
  }
}

void OursOpen(benchmark::State& state) {
  Lib();
  for (auto _ : state) {
    size_t entries = 0;
    for (const std::string& p : kOpenFiles) {
      GFParsedStream h(Path(p));
      if (h.GetKind() == &kGFKindFontCollection) {
        GFFontCollection c(h);
        for (int32_t i = 0; i < c.GetCount(); ++i) entries += c.GetFont(i).GetFontImp()->GetUnicodeCount();
      } else {
        entries += GFFont(h).GetFontImp()->GetUnicodeCount();
      }
    }
    benchmark::DoNotOptimize(entries);
  }
}

void PeerOpen(benchmark::State& state) {
  Lib();
  for (auto _ : state) {
    size_t entries = 0;
    for (const std::string& p : kOpenFiles) {
      FT_Face first = nullptr;
      FT_New_Face(Lib().ft, p.c_str(), 0, &first);
      FT_Long faces = first->num_faces;
      FT_Done_Face(first);
      for (FT_Long i = 0; i < faces; ++i) {
        FT_Face face = nullptr;
        FT_New_Face(Lib().ft, p.c_str(), i, &face);
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        FT_UInt g = 0;
        FT_ULong c = FT_Get_First_Char(face, &g);
        while (g != 0) {
          ++entries;
          c = FT_Get_Next_Char(face, c, &g);
        }
        FT_Done_Face(face);
      }
    }
    benchmark::DoNotOptimize(entries);
  }
}
}  // namespace

BENCHMARK_CAPTURE(OursGlyphs, NimbusSans, kGlyphCases[0])->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerGlyphs, NimbusSans, kGlyphCases[0])->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursGlyphs, DejaVuSans, kGlyphCases[1])->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerGlyphs, DejaVuSans, kGlyphCases[1])->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursGlyphs, NotoSansCJK0, kGlyphCases[2])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(PeerGlyphs, NotoSansCJK0, kGlyphCases[2])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OursOpen)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(PeerOpen)->Unit(benchmark::kMillisecond)->Iterations(5);
