// The renderer's palette output: palette colours, opacities, index images and window buffers
// drawn into a buffer of palette indexes (full cover writes the index, partial cover the entry
// nearest to the mix), the output kept across a nested render, and the scratch size a window
// output takes from the proof window.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "compositing/clutcomp.h"
#include "compositing/compo.h"
#include "compositing/rgbacomp.h"
#include "compositing/visu.h"
#include "containers/rgblut.h"
#include "tools/krnexit.h"
#include "tools/proofwin.h"
#include "tools/render_test_util.h"

namespace {

// White, red, black, mid grey, a second red; the rest white.
std::array<std::uint32_t, 256> Palette() {
  std::array<std::uint32_t, 256> p;
  p.fill(0xFFFFFF);
  p[1] = 0xFF0000;
  p[2] = 0x000000;
  p[3] = 0x808080;
  p[4] = 0xFF0000;
  return p;
}

class PaletteOutput : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    palette = Palette();
    out = VISU_new(0, 4, 0, 4);
    ASSERT_NE(out, nullptr);
    RENDER_mark_palette_buffer(out, palette.data());
  }
  void TearDown() override {
    RENDER_mark_palette_buffer(out, nullptr);
    VISU_release_buffer(&out);
    RenderTest::TearDown();
  }
  // The output filled with index i.
  void Clear(std::uint32_t i) { std::fill(out->pixels, out->pixels + 16, i); }
  std::vector<std::uint32_t> Row(int r) const { return {out->pixels + 4 * r, out->pixels + 4 * r + 4}; }

  std::array<std::uint32_t, 256> palette{};
  VISU_BUFFER* out = nullptr;
};

// A palette colour at full alpha writes its own index (also one of two equal entries); a
// partial alpha, or an opacity after it, writes the entry nearest to the mix with the pixel's
// colour; alpha 0 leaves the pixel.
TEST_F(PaletteOutput, PaletteColoursWriteTheirIndexOrTheNearestEntryOfTheMix) {
  struct Case {
    int colour, alpha;
    double opacity;  // 1: none set
    std::uint32_t below, expected;
  };
  const Case cases[] = {
      {1, 255, 1, 0, 1}, {4, 255, 1, 0, 4},  // the named entry, not the first equal one
      {2, 128, 1, 0, 3},                     // black half over white: grey
      {1, 128, 1, 0, 3},                     // (255, 127, 127) is nearest to grey
      {2, 0, 1, 0, 0},   {1, 255, 0.5, 0, 3}, {2, 255, 1, 1, 2}, {0, 255, 0, 2, 2},
  };
  RENDER_SCOPE scope;
  for (const Case& c : cases) {
    RENDER_set_window_buffer(out);
    ASSERT_EQ(RENDER_get_compositor_type(), kRENDER_Clut);
    Clear(c.below);
    RENDER_set_palette_colour(c.colour, c.alpha);
    if (c.opacity != 1) RENDER_set_alpha(c.opacity, 1);
    COMPO_fill_rect(1, 2, 0, 3);
    const std::string label =
        std::to_string(c.colour) + " " + std::to_string(c.alpha) + " " + std::to_string(c.opacity);
    EXPECT_EQ(Row(0), std::vector<std::uint32_t>(4, c.below)) << label;
    EXPECT_EQ(Row(1), std::vector<std::uint32_t>(4, c.expected)) << label;
    EXPECT_EQ(Row(2), std::vector<std::uint32_t>(4, c.expected)) << label;
    RENDER_flush();
  }
}

// An image through its palette entries takes each value's entry; an image without them, and a
// window buffer of premultiplied pixels, their colours' nearest entries (mixed when partial); a
// mask weights the palette colour.
TEST_F(PaletteOutput, ImagesBuffersAndMasksGoThroughTheirNearestEntries) {
  LWQ_TBitmap* image = LWQ_BitmapNewBytes(0, 3, 0, 3);
  ASSERT_NE(image, nullptr);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) image->data[r * image->rowBytes + c] = static_cast<std::uint8_t>(c);
  std::array<std::uint32_t, 256> entries{};
  entries[0] = 1;
  entries[1] = 2;
  entries[2] = 4;
  entries[3] = 3;
  std::array<std::uint32_t, 256> colours{};
  colours[0] = 0xFF000000;  // opaque black
  colours[1] = 0x80000000;  // black at alpha 128
  colours[2] = 0x00000000;  // nothing
  colours[3] = 0xFFFF0000;  // opaque red
  RENDER_SCOPE scope;
  RENDER_set_window_buffer(out);
  Clear(0);
  RENDER_draw_image_lut(image, colours.data(), entries.data(), 0);
  COMPO_fill_rect(0, 0, 0, 3);
  EXPECT_EQ(Row(0), (std::vector<std::uint32_t>{1, 2, 4, 3}));
  RENDER_draw_image_lut(image, colours.data(), nullptr, 0);
  COMPO_fill_rect(1, 1, 0, 3);
  EXPECT_EQ(Row(1), (std::vector<std::uint32_t>{2, 3, 0, 1}));

  VISU_BUFFER* source = VISU_new(0, 4, 0, 2);
  ASSERT_NE(source, nullptr);
  VISU_fill_value(source, 0, 0, 0, 0x80);  // black at alpha 128, premultiplied
  RENDER_draw_window_buffer(source, 0);
  COMPO_fill_rect(2, 2, 0, 3);
  EXPECT_EQ(Row(2), (std::vector<std::uint32_t>{3, 3, 0, 0}));  // outside the source: unchanged

  LWQ_TBitmap* mask = LWQ_BitmapNewBytes(0, 3, 0, 3);
  ASSERT_NE(mask, nullptr);
  for (int c = 0; c < 4; ++c)
    mask->data[3 * mask->rowBytes + c] = static_cast<std::uint8_t>(c == 0 ? 255 : c == 1 ? 128 : 0);
  RENDER_set_palette_colour(2, 255);
  CLUTCOMP_set_mask(mask, nullptr);
  COMPO_fill_rect(3, 3, 0, 3);
  EXPECT_EQ(Row(3), (std::vector<std::uint32_t>{2, 3, 0, 0}));
  RENDER_flush();
  VISU_release_buffer(&source);
  LWQ_BitmapFree(&mask);
  LWQ_BitmapFree(&image);
}

// A nested render into another output leaves the palette output and its colour as they were.
TEST_F(PaletteOutput, ANestedRenderLeavesThePaletteOutputAsItWas) {
  RENDER_SCOPE scope;
  RENDER_set_window_buffer(out);
  Clear(0);
  RENDER_set_palette_colour(1, 255);
  const int depth = CLUTCOMP_depth();
  VISU_BUFFER* other = VISU_new(0, 4, 0, 4);
  ASSERT_NE(other, nullptr);
  {
    RENDER_SCOPE nested;
    EXPECT_EQ(CLUTCOMP_depth(), depth + 1);
    RENDER_set_window_buffer(other);
    EXPECT_EQ(RENDER_get_compositor_type(), kRENDER_Rgba);
    RENDER_flush();
  }
  EXPECT_EQ(CLUTCOMP_depth(), depth);
  EXPECT_EQ(RENDER_get_compositor_type(), kRENDER_Clut);
  COMPO_fill_rect(0, 3, 1, 1);
  EXPECT_EQ(Row(0), (std::vector<std::uint32_t>{0, 1, 0, 0}));
  RENDER_flush();
  VISU_release_buffer(&other);
}

// On the RGBA output a palette colour is the kernel colour table's entry through the opacity.
TEST_F(PaletteOutput, OnTheRgbaOutputAPaletteColourIsTheColourTablesEntry) {
  if (CLUT_count() == 0) CLUT_init(128, nullptr);
  std::uint16_t saved[3];
  CLUT_get_index(CLUT_FALLBACK, &saved[0], &saved[1], &saved[2]);
  CLUT_set_index(CLUT_FALLBACK, 255, 0, 0);
  VISU_BUFFER* b = VISU_new(0, 4, 0, 4);
  ASSERT_NE(b, nullptr);
  struct Case {
    int alpha;
    std::uint32_t word;
  };
  for (const Case& c : {Case{255, 0xFFFF0000u}, Case{128, 0x80800000u}, Case{0, 0u}}) {
    RENDER_SCOPE scope;
    RENDER_set_window_buffer(b);
    RENDER_set_palette_colour(CLUT_FALLBACK, c.alpha);
    EXPECT_EQ(RGBACOMP_colour_word(), c.word) << c.alpha;
    RENDER_flush();
  }
  CLUT_set_index(CLUT_FALLBACK, saved[0], saved[1], saved[2]);
  VISU_release_buffer(&b);
}

// The palette opacity table of an alpha holds each value times the alpha (rounded to the
// nearest level); alphas outside 0..255 take the nearest end.
TEST(PaletteOpacityTable, EntriesAreTheValueTimesTheAlpha) {
  for (int alpha : {0, 1, 77, 128, 254, 255}) {
    const std::uint8_t* t = COMPO_opacity_table(alpha);
    for (int v = 0; v < 256; ++v) EXPECT_NEAR(t[v], v * alpha / 255.0, 0.5 + 1e-9) << alpha << " " << v;
  }
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(COMPO_opacity_table(255)[v], v);
    EXPECT_EQ(COMPO_opacity_table(0)[v], 0);
  }
  EXPECT_EQ(COMPO_opacity_table(-7), COMPO_opacity_table(0));
  EXPECT_EQ(COMPO_opacity_table(300), COMPO_opacity_table(255));
}

// A window output raises the least size of the sized scratch buffer to four times the proof
// window's level (the test module answers the number of calls it counted); without the module
// nothing changes.
TEST_F(PaletteOutput, AWindowOutputTakesTheScratchSizeFromTheProofWindow) {
  for (const int proof : {1, 0}) {
    const int saved = KRN_set_proof_mode(proof);
    PROOFWIN_reset_for_tests(ProgramFolder().c_str());
    for (int i = 0; i < 600; ++i) PROOFWIN_load_begin();
    const int level = PROOFWIN_get_level();
    if (proof) {
      EXPECT_GE(level, 600);
    } else {
      EXPECT_EQ(level, 0);
    }
    const std::size_t least = static_cast<std::size_t>(level) * 4;
    VISU_drop_scratch();
    ASSERT_EQ(VISU_scratch_minimum(), 0u);
    VISU_BUFFER* b = VISU_new(0, 4, 0, 4);
    ASSERT_NE(b, nullptr);
    {
      RENDER_SCOPE scope;
      RENDER_set_window_buffer(b);
      RENDER_flush();
    }
    EXPECT_EQ(VISU_scratch_minimum(), least) << proof;
    // A smaller level later never lowers it.
    VISU_min_scratch(least + 100);
    {
      RENDER_SCOPE scope;
      RENDER_set_window_buffer(b);
      RENDER_flush();
    }
    EXPECT_EQ(VISU_scratch_minimum(), least + 100) << proof;
    VISU_drop_scratch();
    VISU_release_buffer(&b);
    KRN_set_proof_mode(saved);
    PROOFWIN_reset_for_tests(nullptr);
  }
}

}  // namespace
