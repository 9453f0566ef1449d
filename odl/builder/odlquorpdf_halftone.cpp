// Halftones and screens of the document builder.
#include "odlquorpdf_halftone.h"

#include <reuse/reuse_text.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "document/iotools.h"
#include "iobase/iob_xmp_extractor.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/quor_docobj.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_curvenames.h"
#include "odlquorpdf_utils.h"
#include "pdfdict.h"
#include "vuro/array_baseclass.h"

// Keeps the table of screens that the stream refers to by index and hands them on to colorants.
// GblDefScreen shares an equal entry or fills a free one, FlushHalftone gives a reference back,
// and DefHalftone passes the entry's values to the colour state. Sampled and threshold screens
// share a placeholder entry, which DefHalftone accepts as an index but does not apply. The same
// table holds the default screens read from a dictionary.
int32_t ODLQUORPDF_DotShapeIndex(const char* name) {
  // No name is the shape 0; a name is numbered by the kernel's dot-shape names ("HD" and "SCR"
  // with a number, else its slot in the table of names, -1 when it has none).
  return name ? DOTSHAPE_from_name(0, name) : 0;
}

// 45.1234567 scales to 4512345.67, is cut to 4512345 and comes back as 45.12345. NaN becomes 0,
// and values beyond the int32_t range are clamped first, because converting them would be
// undefined; the largest result is 21474.83647.
double ODLQUORPDF_CutTo5Decimals(double v) {
  const double scaled = v * 100000;
  if (!(scaled == scaled)) return 0;
  if (scaled >= 2147483647.0) return 2147483647.0 / 100000;
  if (scaled <= -2147483648.0) return -2147483648.0 / 100000;
  return static_cast<int32_t>(scaled) / 100000.0;
}

void ODLQUORPDF_SetDefaultScreens(ODLQUORPDF_HalftoneTable& table, VURO_Object* object) {
  if (!object || !VURO_IsA(object, "Dict")) return;
  struct Key {
    const char* name;
    int slot;
  };
  // Black and Gray fill the same slot, so the later of the two in the dictionary wins.
  const Key keys[] = {{"Cyan", kODLQUORPDF_ScreenCyan},     {"Magenta", kODLQUORPDF_ScreenMagenta},
                      {"Yellow", kODLQUORPDF_ScreenYellow}, {"Black", kODLQUORPDF_ScreenBlack},
                      {"Gray", kODLQUORPDF_ScreenBlack},    {"Default", kODLQUORPDF_ScreenDefault}};
  DictAccess dict(object, false);
  const int32_t n = DictAccess::Entries(object);
  for (int32_t i = 0; i < n; ++i) {
    const char* key = VURO_DiGetStringSymbol(object, i);
    if (!key) continue;
    for (const Key& k : keys) {
      if (reuse_strcmp_nocase(key, k.name) != 0) continue;
      DictAccess pair = dict.SubDict(key);
      // NAN as the fallback reveals an element that is missing or not a number. Such a pair is
      // skipped whole and the slot keeps what it had.
      if (DictAccess::Entries(pair.Object()) != 2 || std::isnan(pair.ElementReal(0, NAN)) ||
          std::isnan(pair.ElementReal(1, NAN)))
        break;
      table.defaultScreens[k.slot].set = true;
      table.defaultScreens[k.slot].angle = pair.ElementReal(0, 0);
      table.defaultScreens[k.slot].frequency = pair.ElementReal(1, 0);
      break;
    }
  }
}

// ------------------------------------------------------------------------------ operations

uint32_t ODL_TQUORPDF::GblDefScreen(const char* name, double frequency, double angle, const char* spot) {
  ODLQUORPDF_HalftoneTable& t = *halftones_;
  const int32_t d = name ? ODLQUORPDF_DotShapeIndex(name) : 0;
  const int32_t c = spot ? ODLQUORPDF_CurveNameNumber(spot) : 0;
  // Cutting before the search lets the exact comparison below work: frequencies 60.000001 and
  // 60.000004 both become 60 and share one entry.
  const double f = ODLQUORPDF_CutTo5Decimals(frequency), a = ODLQUORPDF_CutTo5Decimals(angle);
  int32_t index = 0;
  for (int32_t i = 1; i <= kODLQUORPDF_Halftones && !index; ++i) {
    ODLQUORPDF_Halftone& h = t.entries[i];
    // Testing valid keeps the placeholder out, whose zero fields would otherwise equal a screen
    // made of zeros.
    if (h.refCount > 0 && h.valid && h.angle == a && h.frequency == f && h.dotShape == d && h.curve == c) {
      ++h.refCount;
      index = i;
    }
  }
  // Runs only when no equal screen is live. Index 0 is never handed out, because it is the result
  // for a full table.
  for (int32_t i = 1; i <= kODLQUORPDF_Halftones && !index; ++i) {
    ODLQUORPDF_Halftone& h = t.entries[i];
    if (h.refCount > 0) continue;
    h = ODLQUORPDF_Halftone{1, 1, f, a, d, c};
    index = i;
  }
  if (!index) {
    ODLQUORPDF_Trace(this, kODLQUORPDF_GSTATE, "gbldefscreen : OVERFLOW\n");
    return 0;
  }
  ODLQUORPDF_Trace(this, kODLQUORPDF_GSTATE, "gbldefscreen %d : FREQ=%f ANG=%f DOT=%s : refcount=%d\n", index, f, a,
                   name ? name : "", t.entries[index].refCount);
  return static_cast<uint32_t>(index);
}

uint32_t ODL_TQUORPDF::Placeholder(const char* what) {
  ODLQUORPDF_Warning(this, "Not Yet Implemeted : %s", what);
  ODLQUORPDF_HalftoneTable& t = *halftones_;
  // The remembered index may be out of date: once its references are flushed, GblDefScreen can
  // reuse the entry for a real screen and set valid. Both tests must hold before it is shared
  // again, else a new entry is claimed.
  if (t.placeholder > 0 && t.entries[t.placeholder].refCount > 0 && !t.entries[t.placeholder].valid) {
    ++t.entries[t.placeholder].refCount;
    return static_cast<uint32_t>(t.placeholder);
  }
  for (int32_t i = 1; i <= kODLQUORPDF_Halftones; ++i) {
    if (t.entries[i].refCount > 0) continue;
    t.entries[i] = ODLQUORPDF_Halftone{1, 0, 0, 0, 0, 0};
    t.placeholder = i;
    return static_cast<uint32_t>(i);
  }
  return 0;
}

uint32_t ODL_TQUORPDF::GblDefSampledScreen(double, double, int32_t, uint32_t, uint32_t, const uint16_t*) {
  return Placeholder("SAMPLED-SCREENS");
}

uint32_t ODL_TQUORPDF::GblDefThresholds(uint32_t, uint32_t, uint32_t, uint32_t, const uint16_t*) {
  return Placeholder("THRESHOLD-SCREENS");
}

void ODL_TQUORPDF::FlushHalftone(uint32_t halftone) {
  if (halftone < 1 || halftone > static_cast<uint32_t>(kODLQUORPDF_Halftones)) return;
  ODLQUORPDF_Halftone& h = halftones_->entries[halftone];
  // Stops the count from going below 0. At 0 the entry keeps its values but counts as free, and
  // the next definition may overwrite it.
  if (h.refCount <= 0) {
    ODLQUORPDF_Warning(this, "FLUSHING INVALID HALFTONE");
    return;
  }
  --h.refCount;
  ODLQUORPDF_Trace(this, kODLQUORPDF_GSTATE, "flushhalftonegbldefscreen %d => refcount=%d\n",
                   static_cast<int32_t>(halftone), h.refCount);
}

void ODL_TQUORPDF::DefHalftone(int32_t index, uint32_t halftone) {
  ODLQUORPDF_Trace(this, kODLQUORPDF_GSTATE, "defhalftone %d : %d\n", index, static_cast<int32_t>(halftone));
  // The base class gets the definition first, even when the checks below end the call early.
  ODL_TBase::DefHalftone(index, halftone);
  // Stays null after a bad index; the call still goes on, so that problems with the colorant are
  // reported as well.
  const ODLQUORPDF_Halftone* h = nullptr;
  if (halftone >= 1 && halftone <= static_cast<uint32_t>(kODLQUORPDF_Halftones) &&
      halftones_->entries[halftone].refCount > 0)
    h = &halftones_->entries[halftone];
  else
    ODLQUORPDF_Error(this, "INVALID HALFTONE INDEX");
  if (index >= 256) {
    ODLQUORPDF_Warning(this, "Too many colorants");
    return;
  }
  // A colorant below the colour space's count (1 + the highest index defined) is known even
  // without an ink; without the kernel's document the colour space is not kept and the stream's
  // own definitions say it.
  const bool known = KRN_current_document() ? index >= 0 && index < colorState_->Current().count
                                            : ColorantDefinition(index) != nullptr;
  if (!known) {
    ODLQUORPDF_Warning(this, "Reading un-initialized colorant");
    return;
  }
  // Placeholder entries end here, and the colour state is not told of them.
  if (!h || !h->valid) return;
  colorState_->TakeHalftone(index, h->frequency, h->angle, h->dotShape, h->curve);
}

void ODLQUORPDF_AddProcessInks(ODL_TQUORPDF* builder, bool blackOnly) {
  static const char* const kNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  // Black is the last of the four names, so starting at 3 handles it alone.
  for (int k = blackOnly ? 3 : 0; k < 4; ++k) {
    INK* made = INK_create_process(kNames[k]);
    if (!made) continue;
    // The ink has to be made before it can be compared. When the document has an equal one, the
    // new ink is still owned here and must be freed.
    if (INKDB_find_equal(made)) {
      INK_free(&made);
      continue;
    }
    builder->Procedures().AssignDefaultScreen(made);
    IO_register_ink(made);
  }
}
