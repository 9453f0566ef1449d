// The colour-database processor's inks and processes: inks of an ink set (from the ink
// database, or made from the colorants' simulation rows), processes built from them, and the
// colour-standards book recipe of one spot colorant in CMYK.
#include <cstdint>
#include <vector>

#include "colorprocessor_internal.h"
#include "tcms_base.h"
#include "tcms_coltransf.h"
#include "tcms_proc.h"
#include "tcms_processwide.h"
#include "idb_ink.h"
#include "tidb_base.h"

namespace colorprocessor {
namespace {
constexpr const char* kModule = "colorprocessor_cdbclass_procs";
// The book name of inks made from colour values.
constexpr const char* kMadeBook = "yomama";

// An ink of the colour that device values give on a process of the database (the colour
// management makes inks of colorimetric values only: the device values are taken to CIELAB
// through the process first).
TInk* InkFromProcessValues(const char* process, const double* values, double tint) {
  TProc* proc = TCMS_ProcOpen(process);
  if (!proc) return nullptr;
  double lab[3], xyz[3];
  const bool measured = TCMS_ColtransfDevToLabXYZ(values, proc, lab, xyz) == 0;
  TCMS_ProcRelease(proc);
  return measured ? TInk_NewFromProcData("lab", lab, tint, kMadeBook, nullptr) : nullptr;
}

}  // namespace

void DeleteInks(TInk** inks, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (inks[i]) {
      TCMS_ObjDelete(inks[i]);
      inks[i] = nullptr;
    }
}

bool InksOfInkSet(VURO_Object* p, const ColorProcessorInkSet* set, TInk** inks, double* data) {
  for (int32_t i = 0; i < set->count; ++i) inks[i] = nullptr;
  for (int32_t i = 0; i < set->count; ++i) {
    const ColorantSimulation& row = set->simulations[i];
    if (data) data[i] = double(row.datum);
    if (EqualNames(set->books[i], "$technical") && EqualNames(set->inks[i], "None")) {
      // A colorant that adds no colour: white of the RGB process.
      const double white[3] = {1, 1, 1};
      inks[i] = InkFromProcessValues("calibrator", white, 0);
    } else {
      inks[i] = TInk_New(set->books[i], set->inks[i]);
    }
    if (!inks[i] && row.space) {
      int32_t n = 0;
      while (row.names && row.names[n]) ++n;
      if (EqualNames(row.space, "$display") && n >= 3) {
        const double rgb[3] = {row.values[0] / 100, row.values[1] / 100, row.values[2] / 100};
        inks[i] = InkFromProcessValues("calibrator", rgb, double(row.datum));
      } else if (EqualNames(row.space, "process") && n >= 4) {
        double cmyk[4];
        for (int k = 0; k < 4; ++k) cmyk[k] = 1 - row.values[k] / 100;
        inks[i] = InkFromProcessValues("crom_offs", cmyk, double(row.datum));
      } else if (!EqualNames(row.space, "$display") && !EqualNames(row.space, "process")) {
        Report(p, kModule, __LINE__, 3, "Simulation colorspace must be Display or Process.");
      }
    }
    if (!inks[i]) {
      DeleteInks(inks, i);
      return false;
    }
  }
  return true;
}

TProc* CreateProcessFromInks(VURO_Object* p, const ColorProcessorInkSet* set) {
  std::vector<TInk*> inks(size_t(set->count), nullptr);
  TProc* process = nullptr;
  if (InksOfInkSet(p, set, inks.data(), nullptr)) {
    int32_t black = -1;
    for (int32_t i = 0; i < set->count && black < 0; ++i)
      if (EqualNames(set->books[i], "process") && EqualNames(set->inks[i], "Black")) black = i;
    char name[256] = {};
    process = TCMS_ProcNew(inks.data(), set->count, black, nullptr, name, int32_t(sizeof name), nullptr);
    DeleteInks(inks.data(), set->count);
  }
  if (!process) Report(p, kModule, __LINE__, 3, "Could not create CMS process from inks.");
  return process;
}

int32_t ConvertWithStandardBook(VURO_Object* p, const ColorProcessorInkSet* source, const uint8_t* const* in,
                                int32_t inStride, uint8_t* const* out, int32_t outStride, int32_t count) {
  TInk* ink = TInk_New(source->books[0], source->inks[0]);
  if (!ink) return -2;
  double v[4] = {};
  const char* book = reinterpret_cast<ColorProcessorCDB*>(p)->bookMode == 2 ? "wqzeuro" : "wqz";
  const int32_t read = TInk_GetValueBasic(ink, book, nullptr, v, 1, 0, 0, 0, nullptr);
  TCMS_ObjDelete(ink);
  if (read != 0) return -2;
  const uint8_t* t = in[0];
  for (int32_t i = 0; i < count; ++i, t += inStride)
    for (int k = 0; k < 4; ++k) out[k][size_t(i) * size_t(outStride)] = uint8_t(long((1 - v[k]) * *t));
  return 0;
}

}  // namespace colorprocessor
