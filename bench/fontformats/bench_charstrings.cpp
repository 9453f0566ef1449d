// Charstrings and Type 1 to CFF against FreeType, so the figures are ratios:
// - our interpreter with the outline builder over every glyph of Noto Sans
//   CJK face 0 against FT_Load_Glyph unscaled plus outline decomposition;
// - Type 1 to CFF (model, Type 2 charstrings, bytes) of the URW Type 1 fonts
//   against FreeType loading every glyph of them; both open the faces.
#include "fontformats/GFCFFFromType1.h"

#include <benchmark/benchmark.h>

#include FT_OUTLINE_H
#include FT_TRUETYPE_TAGS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {
const char* kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char* kUrw = "/usr/share/fonts/type1/urw-base35";

FT_Library Ft() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}

int Move(const FT_Vector*, void* u) { return ++*static_cast<int*>(u), 0; }
int Line(const FT_Vector*, void* u) { return ++*static_cast<int*>(u), 0; }
int Conic(const FT_Vector*, const FT_Vector*, void* u) { return ++*static_cast<int*>(u), 0; }
int Cubic(const FT_Vector*, const FT_Vector*, const FT_Vector*, void* u) { return ++*static_cast<int*>(u), 0; }
const FT_Outline_Funcs kFuncs = {Move, Line, Conic, Cubic, 0, 0};

std::vector<std::string> UrwFonts() {
  std::vector<std::string> out;
  if (std::filesystem::exists(kUrw))
    for (const auto& e : std::filesystem::directory_iterator(kUrw))
      if (e.path().extension() == ".t1") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

void BM_InterpreterNoto0(benchmark::State& state) {
  FT_Face face = nullptr;
  if (FT_New_Face(Ft(), kNoto, 0, &face) != 0) {
    state.SkipWithError("no Noto Sans CJK");
    return;
  }
  FT_ULong length = 0;
  FT_Load_Sfnt_Table(face, TTAG_CFF, 0, nullptr, &length);
  std::vector<unsigned char> bytes(length);
  FT_Load_Sfnt_Table(face, TTAG_CFF, 0, bytes.data(), &length);
  FT_Done_Face(face);
  GFCFFFontSet set;
  GFReport target;
  GFReportCFF report(&target, &set);
  if (!GFCFFReadFontProgram(bytes.data(), int32_t(bytes.size()), set, report)) {
    state.SkipWithError("unreadable CFF");
    return;
  }
  GFCFFOutlineBuilder builder(&set);
  int32_t n = builder.GetGlyphCount();
  GOutlinePath path;
  for (auto _ : state) {
    int64_t points = 0;
    for (int32_t g = 0; g < n; ++g) {
      double advance = 0;
      GFReport r;
      builder.BuildGlyph(g, path, advance, r);
      points += path.GetLength();
    }
    benchmark::DoNotOptimize(points);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_InterpreterNoto0)->Unit(benchmark::kMillisecond);

void BM_FreeTypeNoto0(benchmark::State& state) {
  FT_Face face = nullptr;
  if (FT_New_Face(Ft(), kNoto, 0, &face) != 0) {
    state.SkipWithError("no Noto Sans CJK");
    return;
  }
  for (auto _ : state) {
    int segments = 0;
    for (FT_Long g = 0; g < face->num_glyphs; ++g)
      if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0)
        FT_Outline_Decompose(&face->glyph->outline, &kFuncs, &segments);
    benchmark::DoNotOptimize(segments);
  }
  state.SetItemsProcessed(state.iterations() * face->num_glyphs);
  FT_Done_Face(face);
}
BENCHMARK(BM_FreeTypeNoto0)->Unit(benchmark::kMillisecond);

void BM_Type1ToCFF(benchmark::State& state) {
  std::vector<std::string> fonts = UrwFonts();
  for (auto _ : state) {
    int64_t total = 0;
    for (const std::string& path : fonts) {
      FT_Face face = nullptr;
      if (FT_New_Face(Ft(), path.c_str(), 0, &face) != 0) continue;
      GFCFFFromType1 converter(face);
      GFReport report;
      std::unique_ptr<GFCFFFontSet> set = converter.Convert(&report, true, false);
      GCharBuffer bytes;
      if (set && GFCFFToCFF::WriteBytes(*set, bytes, report)) total += bytes.GetLength();
      FT_Done_Face(face);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(fonts.size()));
}
BENCHMARK(BM_Type1ToCFF)->Unit(benchmark::kMillisecond);

void BM_FreeTypeType1Glyphs(benchmark::State& state) {
  std::vector<std::string> fonts = UrwFonts();
  for (auto _ : state) {
    int segments = 0;
    for (const std::string& path : fonts) {
      FT_Face face = nullptr;
      if (FT_New_Face(Ft(), path.c_str(), 0, &face) != 0) continue;
      for (FT_Long g = 0; g < face->num_glyphs; ++g)
        if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0)
          FT_Outline_Decompose(&face->glyph->outline, &kFuncs, &segments);
      FT_Done_Face(face);
    }
    benchmark::DoNotOptimize(segments);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(fonts.size()));
}
BENCHMARK(BM_FreeTypeType1Glyphs)->Unit(benchmark::kMillisecond);
}  // namespace
