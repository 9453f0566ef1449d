// Colour spaces, colorants and the paint of a colour slot.
#include "odlquorpdf_color.h"

#include <reuse/reuse_utf8.h>

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#include <unordered_set>

#include "document/iooptions.h"
#include "document/iotools.h"
#include "document/settings.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/klist.h"
#include "model/quor_docobj.h"
#include "model/paint.h"
#include "tools/cocosfm.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_settings.h"
#include "odlquorpdf_utils.h"
#include "tools/ptb.h"
#include "tools/solid.h"

namespace {

// The name an imported colorant shows: a name that is not UTF-8 (a code page's) has each run of
// control characters made one blank, and a control character at its very start made "X".
std::string DisplayName(const std::string& name) {
  if (text_is_utf8(name.c_str())) return name;
  std::string out;
  for (size_t i = 0; i < name.size();) {
    if (static_cast<unsigned char>(name[i]) >= 0x20 && name[i] != 0x7f) {
      out += name[i++];
      continue;
    }
    out += i == 0 ? "X" : " ";
    while (i < name.size() && (static_cast<unsigned char>(name[i]) < 0x20 || name[i] == 0x7f)) ++i;
  }
  return out;
}

bool IsDocumentInk(const INK* ink) { return ink && (ink->state & (INK_REGISTERED | INK_IMAGE)); }

std::string Cut(const char* text, size_t n) { return text ? std::string(text, strnlen(text, n)) : std::string(); }

// A colorant's name as its ink keeps it: whole while the ink's name holds it (a plate of its
// own for every colorant of another name, however long the two names agree), else cut so that
// two names which agree in the part kept still make two inks.
std::string InkName(const char* text) { return ODLQUORPDF_CutUnique(text, sizeof(INK::name) - 1); }

}  // namespace

ODLQUORPDF_ColorState::ODLQUORPDF_ColorState(ODL_TQUORPDF& builder) : builder_(builder) {
  stack_.push_back(std::make_unique<ODLQUORPDF_ColorSpace>());
}

ODLQUORPDF_ColorState::~ODLQUORPDF_ColorState() {
  while (!stack_.empty()) {
    for (ODLQUORPDF_Colorant& c : stack_.back()->slots) Drop(c.ink);
    stack_.pop_back();
  }
}

void ODLQUORPDF_ColorState::Drop(INK*& ink) {
  if (!ink) return;
  const auto it = uses_.find(ink);
  if (it != uses_.end() && --it->second <= 0) {
    uses_.erase(it);
    if (!IsDocumentInk(ink)) INK_release(&ink);
  }
  ink = nullptr;
}

ODLQUORPDF_ColorSpace& ODLQUORPDF_ColorState::Private() {
  ODLQUORPDF_ColorSpace& current = *stack_.back();
  if (current.copies == 0) return current;
  auto copy = std::make_unique<ODLQUORPDF_ColorSpace>(current);
  copy->copies = 0;
  for (ODLQUORPDF_Colorant& c : copy->slots)
    if (c.ink && uses_.count(c.ink)) ++uses_[c.ink];
  --current.copies;
  ODLQUORPDF_Trace(&builder_, kODLQUORPDF_GSTATE, "NEW COLORSPACE %08X\n", static_cast<unsigned>(stack_.size()));
  stack_.push_back(std::move(copy));
  return *stack_.back();
}

void ODLQUORPDF_ColorState::Save() { ++stack_.back()->copies; }

void ODLQUORPDF_ColorState::Restore() {
  ODLQUORPDF_ColorSpace& current = *stack_.back();
  if (current.copies > 0) {
    --current.copies;
    return;
  }
  if (stack_.size() == 1) return;  // the bottom space lives with the builder
  ODLQUORPDF_Trace(&builder_, kODLQUORPDF_GSTATE, "FREE COLORSPACE %08X\n", static_cast<unsigned>(stack_.size()));
  for (ODLQUORPDF_Colorant& c : current.slots) Drop(c.ink);
  stack_.pop_back();
}

INK* ODLQUORPDF_ColorState::MakeColorInk(const char* family, const char* name) {
  if (!family || !name) {
    ODLQUORPDF_Warning(&builder_, "creating NULL-ink");
    return nullptr;
  }
  INK* ink = nullptr;
  if (std::strcmp(family, "$special") == 0 && std::strcmp(name, "Registration") == 0) {
    ink = INK_create(nullptr, "Registration");
    // The kernel's registration-ink mark (named INK_KEPT in the ink record).
    ink->state |= INK_KEPT;
    INK_set_rgb_percent(ink, 0, 0, 0);
  } else if (std::strcmp(family, "$technical") == 0 && std::strcmp(name, "None") == 0) {
    ink = INK_create(nullptr, "None");
  } else {
    ink = std::strcmp(family, "process") == 0 ? INK_create_process(name) : INK_create_by_book_name(family, name);
    if (ink && builder_.NativeVersion() == 0 && !builder_.Options().odlpaiMode && strncasecmp(name, "vorere ", 7) == 0)
      INK_set_type(ink, INK_TYPE_TECHNICAL);
  }
  return ink;
}

void ODLQUORPDF_ColorState::DefColorant(int32_t index, const char* family, const char* name) {
  ODLQUORPDF_ColorSpace& space = Private();
  if (index < 0 || index >= kODLQUORPDF_Colorants) {
    ODLQUORPDF_Warning(&builder_, "Too many colorants");
    return;
  }
  if (space.count < index + 1) space.count = index + 1;
  // Registration in a transparency group of DeviceGray is its black.
  if (family && name && std::strcmp(family, "$special") == 0 && std::strcmp(name, "Registration") == 0 &&
      builder_.Procedures().InnerIsGreyGroup()) {
    family = "process";
    name = "Black";
  }
  ODLQUORPDF_Colorant& c = space.slots[static_cast<size_t>(index)];
  const std::string f = Cut(family, 31), n = InkName(name);
  if (c.ink) {
    if (c.family == f && c.name == n) {
      c.halftoneValid = false;
      return;
    }
    Drop(c.ink);
  }
  c.family = f;
  c.name = n;
  c.displayName = IO_get_kernel_import() ? DisplayName(n) : n;
  c.ink = MakeColorInk(family ? c.family.c_str() : nullptr, name ? c.displayName.c_str() : nullptr);
  if (c.ink && !IsDocumentInk(c.ink)) uses_[c.ink] = 1;
  c.halftoneValid = false;
}

void ODLQUORPDF_ColorState::DefColorantSimulation(int32_t index, const char* kind, const char* const* names,
                                                  const double* values) {
  Private();
  if (!Check(index)) return;
  INK* ink = stack_.back()->slots[static_cast<size_t>(index)].ink;
  if (!ink || !kind) return;
  const bool native = builder_.NativeVersion() != 0;
  const auto component = [&](const char* letters) {
    for (int i = 0; names && names[i] && values; ++i)
      if (std::strchr(letters, names[i][0])) return values[i] / 100;
    return 0.0;
  };
  if (std::strcmp(kind, "$display") == 0) {
    if (native || (ink->colour_flags & INK_RGB_VALID)) return;
    INK_set_rgb_percent(ink, component("Rr") * 100, component("Gg") * 100, component("Bb") * 100);
    return;
  }
  if (std::strcmp(kind, "process") != 0) return;
  const float cmyk[4] = {static_cast<float>(component("Cc")), static_cast<float>(component("Mm")),
                         static_cast<float>(component("Yy")), static_cast<float>(component("KkBb"))};
  const auto setAlternate = [&](const float* v) {
    std::memcpy(ink->cmyk, v, sizeof ink->cmyk);
    ink->colour_flags |= INK_CMYK_VALID;
  };
  if (native) {
    if (!(ink->colour_flags & INK_CMYK_VALID)) setAlternate(cmyk);
    return;
  }
  for (Simulation& e : simulations_) {
    if (strcasecmp(e.name.c_str(), ink->name) != 0) continue;
    bool differs = false;
    for (int i = 0; i < 4; ++i) differs = differs || std::fabs(e.cmyk[i] - cmyk[i]) > 0.001;
    if (differs && !e.warned) {
      e.warned = true;
      ODLQUORPDF_Warning(&builder_, "Different ColorantSimulations detected for %s", ink->name);
    }
    setAlternate(e.cmyk);
    std::memcpy(ink->rgb, e.rgb, sizeof ink->rgb);
    ink->colour_flags |= INK_RGB_VALID;
    return;
  }
  setAlternate(cmyk);
  if (!(ink->colour_flags & INK_RGB_VALID)) {
    uint32_t in = 0, out = 0;
    for (int i = 0; i < 4; ++i) in |= static_cast<uint32_t>(std::lround(cmyk[i] * 255)) << (8 * i);
    if (COCOSFM_cmyk_to_rgb(&in, &out, 1, 1)) {
      const int shifts[3] = {16, 8, 0};
      for (int i = 0; i < 3; ++i)
        ink->rgb[i] = static_cast<float>(std::round(((out >> shifts[i]) & 0xFF) * 200.0 / 255) / 200);
      ink->colour_flags |= INK_RGB_VALID;
    }
  }
  if (simulations_.size() < 255) {
    Simulation e{ink->name, {}, {}, false};
    std::memcpy(e.cmyk, ink->cmyk, sizeof e.cmyk);
    std::memcpy(e.rgb, ink->rgb, sizeof e.rgb);
    simulations_.push_back(e);
  }
}

void ODLQUORPDF_ColorState::TakeHalftone(int32_t index, double frequency, double angle, int32_t dotShape,
                                         int32_t curve) {
  ODLQUORPDF_ColorSpace& space = Private();
  if (index < 0 || index >= space.count) return;
  ODLQUORPDF_Colorant& c = space.slots[static_cast<size_t>(index)];
  if (!c.ink) return;
  if (IsDocumentInk(c.ink)) {
    const bool same = std::fabs(c.ink->lineature - frequency) <= 0.000001 &&
                      std::fabs(c.ink->angle - angle) <= 0.000001 && (dotShape < 0 || c.ink->dot_shape == dotShape);
    if (!same) {
      // The document ink keeps its screen; the colorant gets an ink of its own with this one.
      c.ink = MakeColorInk(c.family.c_str(), c.displayName.c_str());
      if (c.ink) uses_[c.ink] = 1;
    }
  }
  if (c.ink && !IsDocumentInk(c.ink)) {
    c.ink->lineature = frequency;
    c.ink->angle = angle;
    if (dotShape >= 0) c.ink->dot_shape = dotShape;
    if (curve >= 0) c.ink->dgc = curve;
  }
  c.halftoneValid = true;
}

bool ODLQUORPDF_ColorState::Check(int32_t index) {
  if (index >= kODLQUORPDF_Colorants || index < 0) {
    ODLQUORPDF_Warning(&builder_, "Too many colorants");
    return false;
  }
  if (index >= stack_.back()->count) {
    ODLQUORPDF_Warning(&builder_, "Reading un-initialized colorant");
    return false;
  }
  return true;
}

void ODLQUORPDF_ColorState::Resolve(int32_t index) {
  INK* old = stack_.back()->slots[static_cast<size_t>(index)].ink;
  if (!old || IsDocumentInk(old)) return;
  uses_.erase(old);
  // An ink without screen takes its default screen before it joins the document.
  builder_.Procedures().AssignDefaultScreen(old);
  // The colorant's CMYK alternate and curve are read before the registration: an ink equal to
  // one the document has already is freed by it.
  const bool hasCmyk = (old->colour_flags & INK_CMYK_VALID) != 0;
  float cmyk[4];
  std::memcpy(cmyk, old->cmyk, sizeof cmyk);
  const int32_t dgc = old->dgc;
  const std::string displayName = stack_.back()->slots[static_cast<size_t>(index)].displayName;
  INK* doc = IO_register_ink(old);
  if (doc && doc != old) {
    // The document ink takes what the colorant says of it and it lacks: the CMYK alternate,
    // and the curve, which replaces another one with a warning.
    if (hasCmyk && !(doc->colour_flags & INK_CMYK_VALID)) {
      std::memcpy(doc->cmyk, cmyk, sizeof cmyk);
      doc->colour_flags |= INK_CMYK_VALID;
    }
    if (dgc > 0) {
      if (doc->dgc > 0 && doc->dgc != dgc)
        ODLQUORPDF_Warning(&builder_, "Conflicting DGC values for colorant %s\n", displayName.c_str());
      doc->dgc = dgc;
    }
  }
  // Every colour space that shared the private ink holds the document ink now.
  for (auto& space : stack_)
    for (ODLQUORPDF_Colorant& c : space->slots)
      if (c.ink == old) c.ink = doc;
}

INK* ODLQUORPDF_ColorState::ColorantInk(int32_t index) {
  return Check(index) ? stack_.back()->slots[static_cast<size_t>(index)].ink : nullptr;
}

INK* ODLQUORPDF_ColorState::ColorantDocInk(int32_t index) {
  if (!Check(index)) return nullptr;
  Resolve(index);
  return stack_.back()->slots[static_cast<size_t>(index)].ink;
}

int32_t ODLQUORPDF_ColorState::ColorantsToInks(int32_t count, const int32_t* indices, const double* tints,
                                               std::vector<INK*>& inks, std::vector<double>& inkTints) {
  int32_t none = 0;
  const bool overprint = builder_.State().gs->overprint != 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t c = indices[i];
    if (!Check(c)) continue;
    const ODLQUORPDF_Colorant& slot = stack_.back()->slots[static_cast<size_t>(c)];
    if (!slot.ink) continue;
    if (slot.family == "$special" && slot.name == "Registration" && tints[i] == 0 && !overprint) continue;
    if (slot.family == "$technical" && slot.name == "None") {
      // Overprinting, a None colorant paints nothing, except inside a soft mask, where it is no
      // colour as it is otherwise (but for the early versions of the maker's PDF exporter).
      if (!overprint || (builder_.Procedures().InSoftMaskDefinition() && !EarlyExporterFile())) ++none;
      continue;
    }
    Resolve(c);
    inks.push_back(stack_.back()->slots[static_cast<size_t>(c)].ink);
    inkTints.push_back(tints[i]);
  }
  return count > 0 && none == count ? 0 : 1;
}

bool ODLQUORPDF_ColorState::EarlyExporterFile() const {
  if (builder_.Options().inputProducer != 2) return false;
  const int32_t major = builder_.CreatorMajor(), minor = builder_.CreatorMinor();
  const bool above0 = major > 0 || (major == 0 && minor > 0);
  const bool upTo12 = major < 12 || (major == 12 && minor == 0);
  return above0 && upTo12;
}

PAINT_HANDLE* ODLQUORPDF_ColorState::SlotPaint(int32_t slot) {
  if (slot == 0) return PAI_new_solid_handle();
  return SlotPaintAny(slot);
}

PAINT_HANDLE* ODLQUORPDF_ColorState::SlotPaintAny(int32_t slot) {
  // Slot 0 is read as any other: the graphics state holds no colour there.
  if (slot < 0 || slot > 64) return nullptr;
  int32_t colorants[130];
  double values[130];
  if (!builder_.GetColorComponents(slot, colorants, values)) return nullptr;
  int32_t n = 0;
  while (n < 128 && colorants[n] != 0) {
    colorants[n] = std::abs(colorants[n]);
    values[n] /= 100;
    ++n;
  }
  std::vector<INK*> inks;
  std::vector<double> tints;
  inks.reserve(static_cast<size_t>(n));
  tints.reserve(static_cast<size_t>(n));
  if (!ColorantsToInks(n, colorants, values, inks, tints)) return nullptr;
  PAINT* solid = SOLID_new();
  for (double& t : tints) t = std::round(t * 1000) / 1000;
  SOLID_add_inks(solid, static_cast<int>(inks.size()), inks.data(), tints.data());
  // On a page that blends in its RGB group, an RGB colour keeps its own values for the blend.
  double rgb[3];
  if (const ODLQUORPDF_PageState* page = builder_.PageState();
      page && page->groupBlendsInRgb && builder_.GetGroupColor(slot, rgb))
    SOLID_set_group_rgb(solid, rgb);
  return PAI_handle_new(solid);
}

void ODLQUORPDF_ColorState::CollectPaint(PAINT* paint) {
  if (paint) collected_.push_back(paint);
}

void ODLQUORPDF_ColorState::CollectUnusedPaints(OBJ* object) {
  PTB_clear_marks();
  // The table paints the object's own handles stand for are marked with them.
  if (object) {
    const int merging = OBJ_set_mark_paints_merging(1);
    OBJ_mark_paints(object);
    OBJ_set_mark_paints_merging(merging);
  }
  for (PAINT* p : collected_) p->flags &= ~PAI_REFERENCED;
  KLIST_ITER it;
  void* r = nullptr;
  for (int list = 0; list < 2; ++list) {
    if (list == 0)
      PTB_iter_ink_paints(&it);
    else
      PTB_iter_palette_paints(&it);
    while (KLIST_iter_next(&it, &r))
      if (PAINT* p = static_cast<PAINT_HANDLE*>(r)->paint) collected_.push_back(p);
  }
}

void ODLQUORPDF_CollectPaint(ODL_TQUORPDF* builder, PAINT* paint) { builder->ColorState().CollectPaint(paint); }
void ODLQUORPDF_CollectUnusedPaints(ODL_TQUORPDF* builder, OBJ* object) {
  builder->ColorState().CollectUnusedPaints(object);
}

void ODLQUORPDF_ColorState::CheckRegistration() {
  if (IO_get_obj_mode() == 4) return;
  if (!collected_.empty()) {
    // Only paints still in the document's paint table are looked at: a collected paint may have
    // gone with its object since.
    const std::unordered_set<PAINT*> listed(collected_.begin(), collected_.end());
    collected_.clear();
    bool released = false;
    KLIST_ITER pit;
    void* h = nullptr;
    for (int list = 0; list < 2; ++list) {
      if (list == 0)
        PTB_iter_ink_paints(&pit);
      else
        PTB_iter_palette_paints(&pit);
      while (KLIST_iter_next(&pit, &h)) {
        PAINT* p = static_cast<PAINT_HANDLE*>(h)->paint;
        if (!p || !listed.count(p) || (p->flags & PAI_REFERENCED) || !(p->flags & PAI_USED)) continue;
        p->flags &= ~PAI_USED;
        PTB_note_handle(static_cast<PAINT_HANDLE*>(h));  // the slot may be free again
        released = true;
      }
    }
    if (released && KRN_current_document()) {
      // The job-metadata inks and the inks no object uses any more stay in the document: they
      // get the in-use mark. (The kernel's 0x200 mark is the registration ink's: an ink given
      // it would be merged into the registration ink and kept out of colour conversions.)
      INKDB_mark_used(0);
      for (INK* ink : builder_.Palettes().xmpInks)
        if (ink) INK_mark_in_use(ink);
      KLIST_ITER iit;
      void* i = nullptr;
      INKDB_iter_inks(&iit);
      while (KLIST_iter_next(&iit, &i))
        if (!INK_is_in_use(static_cast<INK*>(i))) INK_mark_in_use(static_cast<INK*>(i));
    }
  }
  const bool native = builder_.NativeVersion() != 0;
  if (!KRN_current_document() && !native) return;
  KLIST_ITER it;
  void* r = nullptr;
  if (!native) {
    int registration = 0, others = 0;
    INKDB_iter_inks(&it);
    while (KLIST_iter_next(&it, &r)) {
      const INK* ink = static_cast<const INK*>(r);
      if (!ink->book && std::strcmp(ink->name, "Registration") == 0)
        ++registration;
      else
        ++others;
    }
    if (registration > 0 && others == 0)
      ODLQUORPDF_Warning(&builder_, "Document is uncolored, so registration color will have no effect");
    return;
  }
  INKDB_iter_inks(&it);
  while (KLIST_iter_next(&it, &r)) {
    INK* ink = static_cast<INK*>(r);
    if (!(ink->colour_flags & INK_RGB_VALID) || !(ink->colour_flags & INK_CMYK_VALID)) continue;
    bool restates = std::fabs(ink->cmyk[3] - 1) < 1e-4;
    for (int i = 0; i < 3 && restates; ++i) restates = std::fabs(ink->cmyk[i] - (1 - ink->rgb[i])) <= 0.0001;
    if (restates) ink->colour_flags &= ~static_cast<uint32_t>(INK_CMYK_VALID);
  }
}
