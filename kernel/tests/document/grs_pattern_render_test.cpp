// Pattern fills of a native document saved at every version the writer supports and read back
// paint the plates of the separations as they did before the save (below version 300, as the
// document converted for that version does): a pattern's cell travels as
// geometry (its paints stay behind), and the fill's paint paints it through the cell's coverage.
// The table of kinds: coloured cells with a process and with a spot paint, an uncoloured cell
// (a fill without paint) and a predefined hatch; each at a cell size that the renderer caches
// and at one small enough for the coverage fill.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "compositing/compo.h"
#include "compositing/patrender.h"
#include "compositing/visu.h"
#include "document/grsconvert.h"
#include "document/grswrite.h"
#include "model/attr.h"
#include "model/cntobj.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "model/ptra.h"
#include "model/render_format.h"
#include "open_kernel_test.h"
#include "placed_test_util.h"
#include "tools/objrender.h"
#include "tools/render.h"
#include "tools/seprec.h"

namespace {

class PatternGrsRender : public OpenKernelTest {
 protected:
  PatternGrsRender() : OpenKernelTestOn("patgrs-render") {}
};

struct Kind {
  const char* name;
  const char* fillInk;  // the ink of the fill's paint (InkNamed)
  double tint;
  enum { kColoured, kUncoloured, kHatch } cell;
};

const Kind kKinds[] = {
    {"coloured, process", "K", 1.0, Kind::kColoured},
    {"coloured, spot", "Pattern Spot", 0.6, Kind::kColoured},
    {"uncoloured", "C", 0.5, Kind::kUncoloured},
    {"predefined hatch", "M", 1.0, Kind::kHatch},
};

INK* InkNamed(const char* name) {
  if (std::string(name) == "Pattern Spot") return RegisteredInk(name, nullptr);
  if (std::string(name) == "K") return Process("Black");
  if (std::string(name) == "C") return Process("Cyan");
  return Process("Magenta");
}

// The page of 100 x 30 mm: one rectangle of 20 x 20 mm a kind, side by side, each filled with
// its pattern of cells of `step` mm holding a square of half the step.
void Build(double step) {
  Fresh(100, 30);
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    const Kind& k = kKinds[i];
    INK* ink = InkNamed(k.fillInk);
    OBJ* pattern = PATDEF_new();
    if (k.cell == Kind::kHatch) {
      PATDEF_set_predefined(pattern, 3, step, step / 2);
    } else {
      OBJ* cell = CNTOBJ_new_rectangle(0, 0, step / 2, step / 2);
      OBJ_append_attribute(cell, k.cell == Kind::kColoured ? SolidFill(ink, k.tint) : FILLPAINT_new());
      PATDEF_set_contents(pattern, cell, step, step);
    }
    PATDEF_register_in(pattern, KRN_current_document());
    OBJ* patterned = CNTOBJ_new_rectangle(5 + 24.0 * double(i), 5, 20, 20);
    ATTR* fill = SolidFill(ink, k.tint);
    ATTR_set_definition(fill, pattern);
    OBJ_append_attribute(patterned, fill);
    OBJ_insert_last(Layer(), patterned);
  }
}

constexpr double kScale = 4;  // device pixels a millimetre
constexpr int kRows = 120, kColumns = 400;

// The current page on the plates of the separations, each plate by the name of its ink; full
// quality forbids the cached cell.
std::map<std::string, std::vector<std::uint8_t>> Plates(bool fullQuality) {
  SEP_rebuild();
  const int mode = SEP_get_mode();
  PBUF* b = PBUF_new_alpha(0, kRows, 0, kColumns, SEP_count_mode(mode));
  PBUF_clear(b);
  RENDER_FORMAT settings;
  RENDER_FORMAT_init(&settings, 8, 0);
  if (fullQuality) settings.format_flags |= 4u;
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix device{0, 0, kScale, 0, 0, kScale};
    COMPO_set_matrix(&device);
    COMPO_set_window(0, kRows, 0, kColumns);
    COMPO_set_view_rect(0, kRows, 0, kColumns);
    COMPO_set_cache_level(-1);
    RENDER_set_paint_filter(1);
    RENDER_set_composite_buffer(b, nullptr, 1);
    RENDER_set_settings(&settings);
    RENDER_object(Layer());
    RENDER_flush();
  }
  std::map<std::string, std::vector<std::uint8_t>> plates;
  for (int i = 0; i < b->n; ++i) {
    SEP_RECORD* s = SEP_get(i, mode);
    INK* ink = s->own_ink ? s->own_ink : static_cast<INK*>(PTRA_get(s->inks, 0));
    const std::uint8_t* p = PBUF_plane(b, i);
    plates[ink ? ink->name : "?"].assign(p, p + std::size_t(kRows) * kColumns);
  }
  PBUF_free(&b);
  return plates;
}

// The inked pixels of the plate over the rectangle of kind i.
int Inked(const std::vector<std::uint8_t>& plate, std::size_t i) {
  int n = 0;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const double x = (c + 0.5) / kScale, y = (r + 0.5) / kScale;
      if (x > 5 + 24.0 * double(i) && x < 25 + 24.0 * double(i) && y > 5 && y < 25)
        n += plate[std::size_t(r) * kColumns + std::size_t(c)] != 0;
    }
  return n;
}

TEST_F(PatternGrsRender, EveryKindPaintsThePlatesAsBeforeWhenReadBack) {
  // Cells of 4 mm (256 device pixels: the cached cell, or the direct tiles at full quality) and
  // of 1.5 mm (36: the coverage fill).
  const struct {
    double step;
    bool fullQuality;
    int strategy;
  } passes[] = {{4.0, false, 2}, {4.0, true, 3}, {1.5, false, 1}};
  for (const auto& pass : passes) {
    const double step = pass.step;
    SCOPED_TRACE(step);
    SCOPED_TRACE(pass.strategy);
    Build(step);
    const auto before = Plates(pass.fullQuality);
    EXPECT_EQ(PATRENDER_last_strategy(), pass.strategy);
    for (std::size_t i = 0; i < std::size(kKinds); ++i) {
      SCOPED_TRACE(kKinds[i].name);
      const std::string inkName = InkNamed(kKinds[i].fillInk)->name;
      ASSERT_EQ(before.count(inkName), 1u) << inkName;
      // The cells' squares ink the fill's plate: a quarter of the rectangle's pixels, or all of
      // them at a quarter of the paint for the coverage fill.
      EXPECT_GT(Inked(before.at(inkName), i), 80 * 80 / 5);
      for (const auto& [name, plate] : before) {
        if (name != inkName) {
          EXPECT_EQ(Inked(plate, i), 0) << name;
        }
      }
    }
    for (int version : {500, 410, 400, 320, 310, 300, 210, 200, 150, 108, 100}) {
      SCOPED_TRACE(version);
      // Below 300 the patterns of given contents are expanded into their tiles before the
      // write: the file read back paints as the document converted in memory does (the tiles
      // drawn as objects, where the renderer's coverage fill spreads a small cell's ink).
      auto expected = before;
      if (version < 300) {
        Build(step);
        GRS_convert_document(KRN_current_document(), version, 500, 0);
        expected = Plates(pass.fullQuality);
      }
      Build(step);
      const std::string path = Path("patterns-" + std::to_string(version) + ".grs");
      ASSERT_EQ(Write(path, version), 1) << gMessages;
      gMessages.clear();
      ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
      const auto after = Plates(pass.fullQuality);
      EXPECT_EQ(PATRENDER_last_strategy(), pass.strategy);
      for (const auto& [name, plate] : expected) {
        SCOPED_TRACE(name);
        ASSERT_EQ(after.count(name), 1u);
        EXPECT_TRUE(after.at(name) == plate) << "the plate differs after the read";
      }
    }
  }
}

}  // namespace
