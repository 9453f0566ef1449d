// ODL_TBase: the consumer base. It keeps the state a PostScript interpreter keeps, so that
// derived consumers and pipes can ask it instead of tracking the stream themselves.
#include "odl/odl_baseclass.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fontformats/GFEncoding.h"
#include "fontformats/GFFont.h"
#include "fontformats/GFLibrary.h"
#include "odl/odl_keys.h"
#include "odl/odlp_baseclass.h"
#include "odl/zrm_shading.h"
#include "vuro/array_baseclass.h"
#include "vuro/broadcaster.h"
#include "vuro/pagedevice_baseclass.h"

namespace {

const double kIdentity[6] = {1, 0, 0, 1, 0, 0};

bool IsIdentity(const double m[6]) {
  return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0;
}

// The deepest halving of a curve while it is flattened: 2^16 pieces at most.
constexpr int kFlattenDepthMax = 16;

}  // namespace

// CTM ids.

namespace {
struct CTMCacheEntry {
  double m[6];
  uint32_t value;
  int32_t flag;
  uint32_t id;
};
struct CTMCache {
  CTMCacheEntry entries[64];
  int used = 0;  // entries[0] is the most recently used
  uint32_t counter = 0;
};
// One cache serves all consumers, so equal matrices get equal ids across them.
CTMCache& TheCTMCache() {
  static CTMCache cache;
  return cache;
}
}  // namespace

// With flag 1 the four linear elements and value must match and the translation is ignored:
// {2,0,0,2,5,5} and {2,0,0,2,9,9} share an id. With flag 0 all six elements must match and value
// plays no part in the search.
uint32_t ODL_GetCTMIDCache(const double m[6], uint32_t value, int32_t flag) {
  CTMCache& c = TheCTMCache();
  for (int i = 0; i < c.used; ++i) {
    const CTMCacheEntry& e = c.entries[i];
    bool match;
    if (flag == 1)
      match = e.flag == 1 && e.value == value && e.m[0] == m[0] && e.m[1] == m[1] && e.m[2] == m[2] && e.m[3] == m[3];
    else
      match = e.flag == 0 && e.m[0] == m[0] && e.m[1] == m[1] && e.m[2] == m[2] && e.m[3] == m[3] && e.m[4] == m[4] &&
              e.m[5] == m[5];
    if (match) {
      // The entry is copied because e refers into the array that is about to be shifted. A hit at
      // index 3 moves entries 0 to 2 up by one and then goes to the front.
      const CTMCacheEntry hit = e;
      std::memmove(&c.entries[1], &c.entries[0], sizeof(CTMCacheEntry) * static_cast<size_t>(i));
      c.entries[0] = hit;
      return hit.id;
    }
  }
  const bool identity = flag == 1 ? (m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1) : IsIdentity(m);
  CTMCacheEntry fresh{};
  std::memcpy(fresh.m, m, sizeof fresh.m);
  fresh.value = value;
  fresh.flag = flag;
  // The counter is raised before use, so the first number is 1, and 0 stays free to mean that no
  // id has been looked up yet. An identity matrix that comes with a nonzero value takes that value
  // as its id.
  fresh.id = (value != 0 && identity) ? value : ++c.counter;
  // When all 64 entries are taken, only 63 are shifted and the least recently used one falls off.
  // If its matrix returns later, it gets a new number.
  const int keep = c.used < 64 ? c.used : 63;
  std::memmove(&c.entries[1], &c.entries[0], sizeof(CTMCacheEntry) * static_cast<size_t>(keep));
  c.entries[0] = fresh;
  if (c.used < 64) ++c.used;
  return fresh.id;
}

void ODL_ResetCTMIDCache() {
  CTMCache& c = TheCTMCache();
  // Numbering starts again at 1, so an id kept from before the reset may later stand for a
  // different matrix.
  c.used = 0;
  c.counter = 0;
}

// Graphics state.

ODL_TGstate::ODL_TGstate() {
  std::memcpy(ctm, kIdentity, sizeof ctm);
  std::memcpy(ictm, kIdentity, sizeof ictm);
  ctmID = 0;
  screenX = screenY = screenAngle = 0;
  colorMode = 1;
  for (auto& slot : colors) {
    // A 0 in entries ends the list, so a fresh slot has no colorants, but its first value is still
    // defined as 100.
    slot.entries[0] = 0;
    slot.values[0] = 100;
  }
  colorSlotsUsed = 0;  // every slot is fresh already; none needs copying
  shading = nullptr;
  std::memcpy(patternMatrix, kIdentity, sizeof patternMatrix);
  deviceShading.reset();
  blendMode = 0;
  ais = 0;
  softMask = SoftMask{};
  std::memcpy(softMaskMatrix, kIdentity, sizeof softMaskMatrix);
  constantAlpha = 1;
  overprint = 0;
  procColor = 0;
  strokeWidth = 1;
  lineCap = lineJoin = 0;
  miterAngle = ODL_DEFAULT_MITER;
  dashCount = 0;
  for (double& d : dash) d = 0;
  dashPhase = 0;
  sacValue = 0;
  sacMode = 0;
  flatness = 0;
  font = nullptr;
  fontEncoding = nullptr;
}

ODL_TGstate::~ODL_TGstate() { Drop(); }

// The owning pointers start as null because the members hold nothing yet. CopyFrom overwrites them
// without releasing what was there.
ODL_TGstate::ODL_TGstate(const ODL_TGstate& other) : shading(nullptr), font(nullptr), fontEncoding(nullptr) {
  CopyFrom(other);
}

ODL_TGstate& ODL_TGstate::operator=(const ODL_TGstate& other) {
  // Without this test a self-assignment would have Drop destroy the font and shading that are to
  // be copied.
  if (this != &other) {
    Drop();
    CopyFrom(other);
  }
  return *this;
}

const ODL_ColorSlot& ODL_TGstate::Slot(int32_t index) const {
  static const ODL_ColorSlot kFresh = [] {
    ODL_ColorSlot slot{};
    slot.values[0] = 100;
    return slot;
  }();
  // Slots at or above colorSlotsUsed may hold leftovers, since CopyFrom skips them. A read there
  // gets a shared fresh slot instead, as does a negative index.
  return index >= 0 && index < colorSlotsUsed ? colors[index] : kFresh;
}

ODL_ColorSlot& ODL_TGstate::SlotForWrite(int32_t index) {
  // Brings every slot up to index into use, so no gap with old contents remains. With one slot in
  // use, a write to index 3 freshens slots 1, 2 and 3 and the count becomes 4. The index must lie
  // within colors.
  for (; colorSlotsUsed <= index; ++colorSlotsUsed) {
    colors[colorSlotsUsed].entries[0] = 0;
    colors[colorSlotsUsed].values[0] = 100;
    colors[colorSlotsUsed].groupCount = 0;
  }
  return colors[index];
}

void ODL_TGstate::CopyFrom(const ODL_TGstate& o) {
  std::memcpy(ctm, o.ctm, sizeof ctm);
  std::memcpy(ictm, o.ictm, sizeof ictm);
  ctmID = o.ctmID;
  screenX = o.screenX;
  screenY = o.screenY;
  screenAngle = o.screenAngle;
  colorMode = o.colorMode;
  // Only the slots in use, and of each only its entries up to the ending 0 and their values.
  colorSlotsUsed = o.colorSlotsUsed;
  for (int k = 0; k < colorSlotsUsed; ++k) {
    const ODL_ColorSlot& from = o.colors[k];
    int n = 0;
    while (n < ODL_COLOR_ENTRIES && from.entries[n] != 0) ++n;
    // The ending 0 is copied too: entries {5, 7, 0} give n = 2, so three entries and two values
    // are copied. An empty slot still copies its first value, the 100 it starts with.
    std::memcpy(colors[k].entries, from.entries, sizeof(int32_t) * static_cast<size_t>(n + 1));
    std::memcpy(colors[k].values, from.values, sizeof(double) * static_cast<size_t>(n > 0 ? n : 1));
    colors[k].groupCount = from.groupCount;
    std::memcpy(colors[k].group, from.group, sizeof from.group);
  }
  shading = ZRM_ShadingAddRef(o.shading);
  std::memcpy(patternMatrix, o.patternMatrix, sizeof patternMatrix);
  deviceShading = o.deviceShading;
  blendMode = o.blendMode;
  ais = o.ais;
  softMask = o.softMask;
  std::memcpy(softMaskMatrix, o.softMaskMatrix, sizeof softMaskMatrix);
  constantAlpha = o.constantAlpha;
  overprint = o.overprint;
  procColor = o.procColor;
  strokeWidth = o.strokeWidth;
  lineCap = o.lineCap;
  lineJoin = o.lineJoin;
  miterAngle = o.miterAngle;
  dashCount = o.dashCount;
  std::memcpy(dash, o.dash, sizeof dash);
  dashPhase = o.dashPhase;
  sacValue = o.sacValue;
  sacMode = o.sacMode;
  flatness = o.flatness;
  // The font is duplicated because each state deletes its own. The encoding is shared and only
  // counted.
  font = o.font ? new GFFont(*o.font) : nullptr;
  fontEncoding = o.fontEncoding;
  if (fontEncoding) fontEncoding->AddRef();
}

// Gives up what the state owns and nulls the pointers, so that the destructor or a following
// CopyFrom finds nothing left to release. The plain numbers stay as they are.
void ODL_TGstate::Drop() {
  ZRM_ShadingRelease(shading);
  shading = nullptr;
  deviceShading.reset();
  delete font;
  font = nullptr;
  GRefCount::Release(fontEncoding);
  fontEncoding = nullptr;
}

void ODL_StateRecordReset(ODL_TStateRecord& s) {
  // This invalidates s.gs, which points into the vector. It is valid again only after the last
  // line, so nothing in between may use it.
  s.gstates.clear();
  s.pathFlag = false;
  s.clipDepth = 0;
  s.cx = s.cy = s.sx = s.sy = 0;
  for (double& v : s.pathBox) v = 0;
  s.clipBoxes.clear();
  s.clipBoxes.shrink_to_fit();
  // The halftone table goes with the pools its records point into: ids handed out before are
  // then unknown.
  s.kindTexts = {};
  s.colorantNames = {};
  s.screenNames = {};
  s.sampleData = {};
  s.colorants.clear();
  s.colors.clear();
  s.halftones.clear();
  for (auto& tag : s.tags) tag.versions.clear();
  s.gstates.emplace_back();
  s.gs = &s.gstates.back();
}

// Construction and lifetime.

ODL_TBase::ODL_TBase(ODL_TEnvironment* env) {
  // Every consumer holds one counted start of the font library (its encodings and glyphs).
  GFInitialize();
  ODL_StateRecordReset(state_);
  // SetEnvironment takes over one reference. The extra one added here keeps env alive if joining
  // fails, and is dropped at the end.
  if (!env) env = ODL_ContextAddRef(new ODL_TEnvironment());
  // The constructor cannot call the derived SetEnvironment; the base protocol is the same.
  ODL_TBase::SetEnvironment(ODL_ContextAddRef(env));
  ODL_ContextRelease(env);
}

ODL_TBase::~ODL_TBase() {
  // The qualified calls run while the object is still whole. The environment is left before the
  // members go, so no event reaches a dead component, and the font library is ended last because
  // the graphics states hold fonts and encodings.
  ODL_TBase::Reset();
  ODL_TBase::SetEnvironment(nullptr);
  glyphCache_.clear();
  imagePath_.transitions.clear();
  state_.gstates.clear();
  GFTerminate();
}

void ODL_TBase::ResetStateRecord() { ODL_StateRecordReset(state_); }

void ODL_TBase::Reset() {
  glyphCache_.clear();
  ResetStateRecord();
  // current_ may have been pointed at another record; it has to come back to the component's own.
  current_ = &state_;
  ReleasePageDevice();
  if (env_) {
    // Leaving and rejoining renews the listener and the controller. The leave releases the
    // component's reference, so a second one is taken first; it keeps env alive and is then handed
    // to the rejoin.
    ODL_TEnvironment* env = ODL_ContextAddRef(env_);
    ODL_TBase::SetEnvironment(nullptr);
    ODL_TBase::SetEnvironment(env);
  }
  pageFlags_ = 0;
}

const char* ODL_TBase::ClassName() const { return "ODL_TBase"; }
const char* ODL_TBase::Version() const { return "3.3"; }

ODL_TBase* ODL_TBase::RefCopy(ODL_TBase** out) {
  // The caller owes one release for each call. Methods such as Run are given such a reference and
  // consume it.
  ++refCount;
  if (out) *out = this;
  return this;
}

int32_t ODL_TBase::ListenThunk(void* user, VURO_Object* sender, int32_t event, void* data) {
  return static_cast<ODL_TBase*>(user)->Listen(sender, static_cast<uint32_t>(event), data);
}

void ODL_TBase::Message(int32_t line, int32_t level, const char* code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ODL_VReport(env_, ClassName(), ModuleName(), line, level, code, format, args);
  va_end(args);
}

// Takes over the caller's reference to env whatever the outcome. Returns true only if the new
// environment could not be joined; the previous one is then tried again. Null just leaves the
// current one.
bool ODL_TBase::SetEnvironment(ODL_TEnvironment* env) {
  if (env && env == env_) {
    // The component already holds a reference to this environment, so the one handed in is
    // surplus.
    ODL_ContextRelease(env);
    return false;
  }
  if (env_) {
    ODL_LeaveController(this, env_, &controller_);
    env_->RemoveListener(this);
  }
  if (!env) {
    ODL_ContextRelease(env_);
    env_ = nullptr;
    return false;
  }
  // A spare reference to the old environment keeps it alive until the new one has been joined.
  ODL_TEnvironment* old = ODL_ContextAddRef(env_);
  ODL_ContextRelease(env_);
  env_ = nullptr;
  bool prepared = ODL_PrepareEnvironmentFor(this, ListenThunk, env, &controller_) == 0;
  bool ok = prepared && env->AddListener(this, ListenThunk) == 0;
  if (ok) {
    env_ = env;  // the handed reference becomes the component's own
    ODL_ContextRelease(old);
    return false;
  }
  // Preparing worked but the listener was refused, so the controller has to be left again.
  if (prepared) ODL_LeaveController(this, env, &controller_);
  ODL_ContextRelease(env);
  // env_ is null by now, so the nested call has no older environment to fall back to and the
  // recursion ends there.
  if (old) ODL_TBase::SetEnvironment(old);  // hands our reference to old back
  return true;
}

int32_t ODL_TBase::Listen(void* sender, uint32_t event, void* data) {
  (void)data;
  if (event == ODL_EVENT_ESET) {
    if (env_ && sender == env_->AsSender() && ODL_PrepareEnvironmentFor(this, ListenThunk, env_, &controller_) != 0)
      return -2;
    return 0;
  }
  if (event == ODL_EVENT_PSET) {
    // With levels saved, restore followed by save discards the changes of the top level and
    // replaces it with a copy of the one below. The depth stays the same, so later restores still
    // match.
    if (current_->gstates.size() != 1) {
      GstateRestore();
      GstateSave();
    }
    if (InPage()) {
      double m[6];
      BaseSetMatrix(GetHWResolution(m));
    }
    return 0;
  }
  if (event == ODL_EVENT_STOP) {
    // A stop is cleared by the next job begin. A quit, stored as 2, survives it.
    stop_ = 1;
  } else if (event == ODL_EVENT_QUIT) {
    stop_ = 2;
  }
  return 0;
}

// Options.

namespace {
// Receives the parsed values first; options_ is changed only when the result is 0.
struct BaseOptions {
  int32_t registerCC;
  int32_t textCont;
  int32_t vectorise;
};
const VURO_Option kBaseOptions[] = {
    {"REGISTER_CC", kVURO_Integer, 0, offsetof(BaseOptions, registerCC), 4, 0, 0, 8191},
    {"TEXTCONT", kVURO_Boolean, 0, offsetof(BaseOptions, textCont), 4, 0, 0, 1},
    {"VECTORISE", kVURO_Boolean, 0, offsetof(BaseOptions, vectorise), 4, 0, 0, 1},
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};
}  // namespace

void ODL_TBase::OptionMessage(int result, const char* name) {
  if (result == 2)
    Message(__LINE__, ODL_LEVEL_WARNING, "CLSSPT2", "Truncation of option <%s> value occured by %s", name, ClassName());
  else if (result == 3)
    Message(__LINE__, ODL_LEVEL_WARNING, "CLSSPT3", "Option <%s> value out of bounds in %s", name, ClassName());
  else if (result == 4)
    Message(__LINE__, ODL_LEVEL_WARNING, "CLSSPT4", "Option <%s> has wrong type in %s", name, ClassName());
}

void ODL_TBase::Option(const char* name, const void* value, int32_t type) {
  if (!name) return;
  BaseOptions o{options_.registerCC, options_.textCont, options_.vectorise};
  const int32_t old = o.registerCC;
  const int result = VURO_SetTypedField(ClassName(), kBaseOptions, &o, name, value, type);
  if (result == 0) {
    // Bits only accumulate: setting 1 and later 0x1000 leaves 0x1001, and setting 0 clears
    // nothing.
    options_.registerCC = o.registerCC | old;
    options_.textCont = o.textCont;
    options_.vectorise = o.vectorise;
  } else if (result == 1) {
    // No class above knows the name, so the value ends here and has to be disposed of.
    ODL_DisposeTypedValue(const_cast<void*>(value), type);
  } else {
    OptionMessage(result, name);
  }
}

// Page device.

void ODL_TBase::ReleasePageDevice() {
  if (!pageDevice_) return;
  VURO_Object* device = pageDevice_;
  // The listener is removed and the member cleared before the device is destroyed, so its final
  // event does not come back to this component.
  VURO_RemoveCListener(device, this);
  pageDevice_ = nullptr;
  // A page device made here is destroyed here; its 'Kill' tells the pipes that adopted it.
  if (ownsPageDevice_) VURO_Destruct(device);
  ownsPageDevice_ = false;
}

// The device is created on first request and kept. Callers borrow it and must not release it; they
// get null if it cannot be created.
VURO_Object* ODL_TBase::GetPageDevice() {
  if (pageDevice_) return pageDevice_;
  VURO_Object* device = VURO_New(VURO_PageDeviceClass());
  if (!device || VURO_AddCListener(device, this, ListenThunk) != 0) {
    VURO_Destruct(device);
    Message(__LINE__, ODL_LEVEL_LIMIT, "NOINIT", "PageDevice initialisation failed");
    return nullptr;
  }
  pageDevice_ = device;
  ownsPageDevice_ = true;
  return pageDevice_;
}

double* ODL_TBase::GetHWResolution(double out[6]) {
  // 72 units per inch is the default whenever the device, its dictionary or the key is absent,
  // which gives the identity. A resolution of 144 by 72 gives {2, 0, 0, 1, 0, 0}.
  double xres = 72, yres = 72;
  VURO_Object* device = GetPageDevice();
  VURO_Object* dict = device ? VURO_PdGetDict(device) : nullptr;
  void* value = nullptr;
  int32_t kind = 0;
  if (dict && VURO_DiGetStringKey(dict, &value, &kind, ODL_PD_HWRESOLUTION) == 0 && value &&
      (kind == kVURO_Object || kind == kVURO_ObjectCopy)) {
    // The helper fills a whole matrix, so six elements are needed although only the first two are
    // used.
    double res[6];
    ODL_MatrixFromArray(res, static_cast<VURO_Object*>(value));
    xres = res[0];
    yres = res[1];
  }
  const double m[6] = {xres / 72, 0, 0, yres / 72, 0, 0};
  std::memcpy(out, m, sizeof m);
  return out;
}

// Job brackets.

void ODL_TBase::JobInfo(const char* key, void* value, int32_t type) {
  (void)key;
  ODL_DisposeTypedValue(value, type);
}

void ODL_TBase::JobStructure(const char* name, void* value, int32_t type) {
  // Disposed of before the name is looked at, so unknown and null names do not leak the value.
  ODL_DisposeTypedValue(value, type);
  if (!name) return;
  if (std::strcmp(name, ODL_BEGINJOB) == 0) {
    if (stop_ == 1) stop_ = 0;
    if (TextCont()) glyphCache_.assign(32768, GlyphCacheEntry());
  } else if (std::strcmp(name, ODL_BEGINPAGE) == 0) {
    pageFlags_ |= 1;
    // The save comes before the page matrix is set, so the restore at page end brings back the
    // matrix from before the page.
    GstateSave();
    double m[6];
    BaseSetMatrix(GetHWResolution(m));
  } else if (std::strcmp(name, ODL_ENDPAGE) == 0) {
    GstateRestore();
    pageFlags_ &= static_cast<uint8_t>(~1u);
  } else if (std::strcmp(name, ODL_ENDJOB) == 0) {
    // The ids live only in this cache, so the glyph objects must be flushed before it is cleared.
    // Entries without a positive id hold no object.
    for (const GlyphCacheEntry& e : glyphCache_)
      if (e.id > 0) FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(e.id));
    glyphCache_.clear();
  }
}

// Matrices.

void ODL_TBase::BaseSetMatrix(const double m[6]) {
  ODL_TGstate& g = *current_->gs;
  // memmove is used because m may be the CTM itself, which GetMatrix hands out. The inverse and
  // the id are derived from ctm and have to be renewed with it; ctm must not be written alone.
  std::memmove(g.ctm, m, sizeof g.ctm);
  ODL_InvertMatrix(g.ictm, g.ctm);
  g.ctmID = 0;
}

void ODL_TBase::SetMatrix(const double m[6]) { BaseSetMatrix(m); }

void ODL_TBase::Xfrm(const double m[6]) {
  double r[6];
  // m is applied before the CTM: under a scale of 2, a translation by 3 moves the origin by 6
  // device units.
  ODL_ConcatMatrix(r, m, current_->gs->ctm);
  BaseSetMatrix(r);
}

void ODL_TBase::Translate(double tx, double ty) {
  const double m[6] = {1, 0, 0, 1, tx, ty};
  // The qualified call goes straight to the base, so an override of Xfrm is not run for a
  // translation. Rotate and Scale do the same.
  ODL_TBase::Xfrm(m);
}

void ODL_TBase::Rotate(double angle) {
  double c, s;
  // Right angles get exact values. The cosine of 90 degrees computes to a tiny nonzero number,
  // which would leave an upright matrix slightly skewed. Only the listed angles are caught; 450
  // takes the general path.
  if (angle == 0) {
    c = 1, s = 0;
  } else if (angle == 90 || angle == -270) {
    c = 0, s = 1;
  } else if (angle == -90 || angle == 270) {
    c = 0, s = -1;
  } else if (angle == 180 || angle == -180) {
    c = -1, s = 0;
  } else {
    c = std::cos(angle * M_PI / 180);
    s = std::sin(angle * M_PI / 180);
  }
  const double m[6] = {c, s, -s, c, 0, 0};
  ODL_TBase::Xfrm(m);
}

void ODL_TBase::Scale(double sx, double sy) {
  const double m[6] = {sx, 0, 0, sy, 0, 0};
  ODL_TBase::Xfrm(m);
}

void ODL_TBase::Transform(double x, double y, double* ox, double* oy) {
  const double* m = current_->gs->ctm;
  // Points include the translation; the D variants below leave it out because they map distances.
  // Either output pointer may be null.
  const double rx = x * m[0] + y * m[2] + m[4], ry = x * m[1] + y * m[3] + m[5];
  if (ox) *ox = rx;
  if (oy) *oy = ry;
}
void ODL_TBase::DTransform(double x, double y, double* ox, double* oy) {
  const double* m = current_->gs->ctm;
  const double rx = x * m[0] + y * m[2], ry = x * m[1] + y * m[3];
  if (ox) *ox = rx;
  if (oy) *oy = ry;
}
void ODL_TBase::ITransform(double x, double y, double* ox, double* oy) {
  // Uses the stored inverse, so it is only as current as the last BaseSetMatrix.
  const double* m = current_->gs->ictm;
  const double rx = x * m[0] + y * m[2] + m[4], ry = x * m[1] + y * m[3] + m[5];
  if (ox) *ox = rx;
  if (oy) *oy = ry;
}
void ODL_TBase::IDTransform(double x, double y, double* ox, double* oy) {
  const double* m = current_->gs->ictm;
  const double rx = x * m[0] + y * m[2], ry = x * m[1] + y * m[3];
  if (ox) *ox = rx;
  if (oy) *oy = ry;
}

const double* ODL_TBase::GetMatrix() { return current_->gs->ctm; }
const double* ODL_TBase::GetIMatrix() { return current_->gs->ictm; }
const double* ODL_TBase::GetPathBBox() { return current_->pathBox; }
bool ODL_TBase::HasCurrentPath() { return current_->pathFlag; }

uint32_t ODL_TBase::GetCTMID() {
  ODL_TGstate& g = *current_->gs;
  // Looked up on demand and kept until the matrix changes. The id covers the linear part only, so
  // positions that differ by a translation share it.
  if (g.ctmID == 0) g.ctmID = ODL_GetCTMIDCache(g.ctm, 0, 1);
  return g.ctmID;
}

// Graphics state stack.

void ODL_TBase::GstateSave() {
  ODL_TStateRecord& s = *current_;
  // At the limit nothing is pushed and the current state simply stays in use.
  if (s.gstates.size() >= static_cast<size_t>(ODL_GSTATE_MAX)) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "SYSLIMIT", "Maximum number of consumer savelevels reached.");
    return;
  }
  try {
    if (s.gstates.empty())
      s.gstates.emplace_back();
    else
      s.gstates.push_back(s.gstates.back());
  } catch (const std::bad_alloc&) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "SYSLIMIT", "Out of memory.");
  }
  // A push can move all levels in memory, so the pointer is taken anew. A reference to the state
  // obtained before a save is no longer valid after it.
  s.gs = &s.gstates.back();
}

void ODL_TBase::GstateRestore() {
  ODL_TStateRecord& s = *current_;
  // The lowest level is never popped, so gs always has a state to point to.
  if (s.gstates.size() <= 1) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "SYSLIMIT", "No more restores possible.");
    return;
  }
  // DropLevel is told the index of the top level while that level still exists: with three levels
  // it gets 2.
  DropLevel(static_cast<int32_t>(s.gstates.size()) - 1);
  s.gstates.pop_back();
  s.gs = &s.gstates.back();
}

// Replaces the whole top state, including the CTM, which becomes the identity. Saved levels, path
// and clips are not touched.
void ODL_TBase::ResetGstate() { *current_->gs = ODL_TGstate(); }

void ODL_TBase::SetScreenRegister(double x, double y, double angle) {
  ODL_TGstate& g = *current_->gs;
  // The point is stored in device space, so later changes of the CTM do not move the screen. The
  // angle includes the rotation of the x axis: under a CTM turned by 90 degrees, an angle of 45 is
  // stored as 135.
  Transform(x, y, &g.screenX, &g.screenY);
  double rotation = 0;
  if (g.ctm[0] != 0 || g.ctm[1] != 0) rotation = std::atan2(g.ctm[1], g.ctm[0]) * 180 / M_PI;
  g.screenAngle = rotation + angle;
}

void ODL_TBase::SetProcColor(uint32_t proc) { current_->gs->procColor = proc; }

void ODL_TBase::SetShadingColor(ZRMShading* shading, const double m[6]) {
  ODL_TGstate& g = *current_->gs;
  g.colorMode = 2;
  // The old shading is released first. Setting the same shading again still works, because the
  // reference handed in keeps it alive.
  ZRM_ShadingRelease(g.shading);
  g.shading = shading;  // the handed reference is kept
  // The pattern matrix is fixed against the CTM of this moment; moving the CTM afterwards does not
  // move the shading.
  ODL_ConcatMatrix(g.patternMatrix, m ? m : kIdentity, g.ctm);
  g.deviceShading = shading ? ODL_MakeDeviceShading(this, shading, g.patternMatrix) : nullptr;
}

int32_t ODL_TBase::ObjectShading(ZRMShading* shading) {
  // The base draws nothing, but the reference was handed over and has to be given up.
  ZRM_ShadingRelease(shading);
  return 0;
}

void ODL_TBase::BlendMode(int32_t mode) { current_->gs->blendMode = mode; }
void ODL_TBase::AIS(int32_t flag) { current_->gs->ais = flag; }

void ODL_TBase::SetSoftMask(const SoftMask* mask) {
  ODL_TGstate& g = *current_->gs;
  if (mask) {
    g.softMask = *mask;
    // The mask is tied to the CTM in force when it is set. Clearing it only zeroes the group; the
    // other fields and the matrix keep their old values.
    std::memcpy(g.softMaskMatrix, g.ctm, sizeof g.softMaskMatrix);
  } else {
    g.softMask.group = 0;
  }
}

void ODL_TBase::ConstantAlpha(double alpha) { current_->gs->constantAlpha = alpha; }
void ODL_TBase::OverPrint(int32_t flag) { current_->gs->overprint = flag; }

// Stored procs.

uint32_t ODL_TBase::GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) {
  if (kind && std::strcmp(kind, "odlduopredefpattern") == 0) return PredefinedPattern(params, body);
  if (body) {
    // body works both ways: the reference that comes in is released, and on success the store goes
    // out in its place. After a failure it holds null.
    ODL_ConsumerRelease(*body);
    *body = nullptr;
  }
  ODL_TDuoRegistry* registry = env_ ? env_->GetDuoRegistry() : nullptr;
  if (!registry) {
    Message(__LINE__, ODL_LEVEL_ERROR, "PROCREG", "No duo registry in ODL environment");
    return 0;
  }
  uint32_t id = 0;
  // The factory is given its own reference to this consumer. An id of 0 marks failure, both here
  // and for the caller.
  ODL_TBase* store = registry->Create(kind, RefCopy(nullptr), params, &id);
  ODL_RegistryRelease(registry);
  if (!store || id == 0) {
    ODL_ConsumerRelease(store);
    Message(__LINE__, ODL_LEVEL_ERROR, "PROCSTORE", "Cannot set up for proc to be stored");
    return 0;
  }
  if (body)
    *body = store;
  else
    ODL_ConsumerRelease(store);
  return id;
}

void ODL_TBase::EndGblDefProc(uint32_t) {}

// The caller receives a reference and must release it, as ExecProc and Render do. Null means the
// failure has already been reported.
ODLP_TBase* ODL_TBase::FetchProc(uint32_t id) {
  ODL_TDuoRegistry* registry = env_ ? env_->GetDuoRegistry() : nullptr;
  if (!registry) {
    Message(__LINE__, ODL_LEVEL_ERROR, "PROCREG", "No proc registry in ODL environment");
    return nullptr;
  }
  ODLP_TBase* producer = registry->Lookup(id);
  ODL_RegistryRelease(registry);
  if (!producer) {
    Message(__LINE__, ODL_LEVEL_ERROR, "PROCFETCH", "Cannot set up for proc to be fetched");
    return nullptr;
  }
  const int32_t one = 1;
  producer->Option("IDREUSEACROSSEXECS", &one, ODL_TYPE_BOOLEAN);
  return producer;
}

void ODL_TBase::FlushProc(uint32_t proc) {
  ODL_TDuoRegistry* registry = env_ ? env_->GetDuoRegistry() : nullptr;
  if (!registry) {
    Message(__LINE__, ODL_LEVEL_ERROR, "PROCREG", "No proc registry in ODL environment");
    return;
  }
  registry->Remove(proc, static_cast<VURO_Object*>(env_->Get(ODL_ENTRY_CONTROLLER)));
  ODL_RegistryRelease(registry);
}

void ODL_TBase::ExecProc(uint32_t proc, VURO_Object* params) {
  // The depth is shared with Render, so procs that reach each other through calls and fills count
  // together. This stops endless recursion.
  if (execDepth_ >= kExecDepthMax) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "SYSLIMIT", "Maximum nesting of procs reached");
    return;
  }
  ODLP_TBase* producer = FetchProc(proc);
  if (!producer) return;
  producer->Option("DUOFETCHPARAMS", params, ODL_TYPE_OBJECT);
  ++execDepth_;
  // Run consumes the extra reference. The producer's own reference is released only after the run.
  producer->Run(RefCopy(nullptr));
  --execDepth_;
  ODL_ObjectRelease(producer);
}

// Objects.

int32_t ODL_TBase::ObjectLineart(uint32_t, double, double, LineartHints* hints) {
  // Bit 2 of pageFlags_ records whether the latest lineart asked to be consumed; missing hints
  // clear it.
  if (hints && hints->consume != 0)
    pageFlags_ |= 2;
  else
    pageFlags_ &= static_cast<uint8_t>(~2u);
  current_->pathFlag = false;
  return 0;
}

int32_t ODL_TBase::ObjectImage(uint32_t, const char*, int32_t, const double*, uint32_t, uint32_t, uint32_t,
                               const OfferedDataMode*, RequestedDataMode*, const ImageHints*) {
  return 0;
}
void ODL_TBase::EndObjectImage() {}

int32_t ODL_TBase::ObjectImagePath(uint32_t, const char*, int32_t, const double* m, uint32_t, uint32_t, uint32_t,
                                   const OfferedDataMode* offered, RequestedDataMode*, const ImageHints*) {
  LineartHints hints{};
  hints.reuse = ODL_REUSE_NEVER;
  // An image mask is painted as lineart. This call opens the object, BinaryImagePath feeds the
  // tracer row by row, TracedContour turns the outlines into path calls, and EndObjectImagePath
  // finishes the tracing.
  const int32_t id = ObjectLineart(0, 0, 0, &hints);
  if (id < 0) return id;
  const int32_t type = offered ? offered->dataType : ODL_BASIC;
  imagePath_.invert = type == ODL_BASIC_INVERTED || type == ODL_REDUCED_INVERTED || type == ODL_RLE_INVERTED;
  std::memcpy(imagePath_.matrix, m ? m : kIdentity, sizeof imagePath_.matrix);
  imagePath_.columns = offered ? offered->columns : 0;
  imagePath_.transitions.clear();
  // Room for one transition per column, rounded up to a multiple of 8, plus 24: 10 columns reserve
  // 40. A row cannot have more transitions than columns, so the rows need no new allocation.
  imagePath_.transitions.reserve(((imagePath_.columns + 7) & ~7u) + 24);
  if (!imagePath_.tracer) imagePath_.tracer = std::make_unique<BMTracer>();
  const uint32_t rows = offered ? offered->rows : 0;
  // Columns beyond the 32-bit range cannot be traced; such a mask draws nothing.
  const int32_t width = imagePath_.columns > uint32_t(INT32_MAX) ? 0 : int32_t(imagePath_.columns);
  if (imagePath_.tracer->Begin(int32_t(std::min<uint32_t>(rows, INT32_MAX)), width, this, &TracedContour) != 0)
    return -1;
  imagePath_.open = true;
  return id;
}

void ODL_TBase::TracedContour(void* consumer, const bmtrace_node* first) {
  auto* self = static_cast<ODL_TBase*>(consumer);
  const double* m = self->imagePath_.matrix;
  for (const bmtrace_node* n = first; n; n = n->next) {
    const double x = n->column, y = n->row;
    // Maps column and row through the image matrix into user space. With {0.5, 0, 0, 0.5, 10, 0},
    // node (4, 2) becomes (12, 1). The path calls then apply the CTM.
    const double ux = m[0] * x + m[2] * y + m[4], uy = m[1] * x + m[3] * y + m[5];
    if (n == first)
      self->Moveto(ux, uy);
    else
      self->Lineto(ux, uy);
  }
  self->ClosePath();
}

// One call is one row. The tracer gets the columns where the colour changes, not the pixels: the
// bits 00111100 give 2 and 6. For an inverted mask the starting colour is 1, so the same bits give
// 0, 2 and 6.
int32_t ODL_TBase::BinaryImagePath(int64_t length, const void* data) {
  if (!imagePath_.open) return 0;
  imagePath_.transitions.clear();
  const auto* bytes = static_cast<const uint8_t*>(data);
  int colour = imagePath_.invert ? 1 : 0;
  // A chunk without data (or of a negative length) is a row without pixels.
  const int64_t columns = imagePath_.columns;
  // The row is limited both by the data received and by the image width. For 10 columns at most
  // two bytes are used, and the 6 padding bits of the second are ignored.
  const int64_t pixels =
      bytes && length > 0 ? std::min<int64_t>(std::min<int64_t>(length, (columns + 7) / 8) * 8, columns) : 0;
  for (int64_t x = 0; x < pixels; ++x) {
    const int bit = (bytes[x >> 3] >> (7 - (x & 7))) & 1;
    if (bit != colour) {
      imagePath_.transitions.push_back(static_cast<int32_t>(x));
      colour = bit;
    }
  }
  return imagePath_.tracer->Row(imagePath_.transitions.data(), static_cast<int32_t>(imagePath_.transitions.size()));
}

void ODL_TBase::EndObjectImagePath() {
  // The tracer is ended only if it was started, so a call without an open image is harmless.
  if (imagePath_.open) imagePath_.tracer->End();
  imagePath_.transitions.clear();
  imagePath_.open = false;
}

int32_t ODL_TBase::ObjectExternal(const char*, const double*, int32_t, int32_t, const ColorantRemap*, ExternalHints*) {
  return 0;
}
void ODL_TBase::EndObjectExternal() {}
void ODL_TBase::Binary(int64_t, const void*) {}
void ODL_TBase::FlushObject(int32_t, uint32_t) {}

// Paths.

void ODL_TBase::ExtendBox(double x, double y) {
  // The box is in device space and its minimum never exceeds its maximum, so a point can lie
  // outside on only one side per axis. Moveto seeds it with the first point of a path.
  double* b = current_->pathBox;
  if (x > b[2])
    b[2] = x;
  else if (x < b[0])
    b[0] = x;
  if (y > b[3])
    b[3] = y;
  else if (y < b[1])
    b[1] = y;
}

#define NEED_CURRENT_POINT()                                               \
  do {                                                                     \
    if (!current_->pathFlag) {                                             \
      Message(__LINE__, ODL_LEVEL_ERROR, "NOCURPNT", "No current point."); \
      return;                                                              \
    }                                                                      \
  } while (0)

void ODL_TBase::Moveto(double x, double y) {
  ODL_TStateRecord& s = *current_;
  double dx, dy;
  ODL_TBase::Transform(x, y, &dx, &dy);
  s.cx = s.sx = dx;
  s.cy = s.sy = dy;
  // The first point of a new path replaces the old box. Until then the box of the finished path
  // stays readable, which Render relies on.
  if (!s.pathFlag) {
    s.pathBox[0] = s.pathBox[2] = dx;
    s.pathBox[1] = s.pathBox[3] = dy;
    s.pathFlag = true;
  } else {
    ExtendBox(dx, dy);
  }
}

void ODL_TBase::RMoveto(double dx, double dy) {
  NEED_CURRENT_POINT();
  ODL_TStateRecord& s = *current_;
  double ddx, ddy;
  ODL_TBase::DTransform(dx, dy, &ddx, &ddy);
  s.cx += ddx;
  s.cy += ddy;
  // The new position also becomes the start of the subpath, to which ClosePath returns.
  s.sx = s.cx;
  s.sy = s.cy;
  ExtendBox(s.cx, s.cy);
}

void ODL_TBase::Lineto(double x, double y) {
  NEED_CURRENT_POINT();
  ODL_TStateRecord& s = *current_;
  ODL_TBase::Transform(x, y, &s.cx, &s.cy);
  ExtendBox(s.cx, s.cy);
}

void ODL_TBase::RLineto(double dx, double dy) {
  NEED_CURRENT_POINT();
  ODL_TStateRecord& s = *current_;
  double ddx, ddy;
  ODL_TBase::DTransform(dx, dy, &ddx, &ddy);
  s.cx += ddx;
  s.cy += ddy;
  ExtendBox(s.cx, s.cy);
}

// Works in device space, where the tolerance has its meaning. It halves the curve until a piece is
// flat and emits one line for each piece.
void ODL_TBase::FlattenCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                             int depth) {
  // A curve with a point that is not finite cannot be halved to a flat piece: one line to its end.
  bool flat = depth >= kFlattenDepthMax || !std::isfinite(x0 + y0 + x1 + y1 + x2 + y2 + x3 + y3);
  if (!flat) {
    double t = current_->gs->flatness;
    // The negated test also catches NaN. A flatness of 0, the initial value, becomes 0.1.
    if (!(t >= 0.1)) t = 0.1;
    if (t > 200) t = 200;
    // When both ends coincide there is no chord to measure from and its length would be a zero
    // divisor. The distances from the common end point are used instead.
    if (x0 == x3 && y0 == y3) {
      const double d1 = std::hypot(x1 - x0, y1 - y0), d2 = std::hypot(x2 - x0, y2 - y0);
      flat = t >= std::max(d1, d2);
    } else {
      const double lx = x3 - x0, ly = y3 - y0, len = std::hypot(lx, ly);
      // The cross product divided by the chord length is the distance to the line: for a chord
      // from (0,0) to (10,0) and a control point (5,3) it is 30 / 10 = 3.
      const double e1 = std::fabs((x1 - x0) * ly - (y1 - y0) * lx) / len;
      const double e2 = std::fabs((x2 - x0) * ly - (y2 - y0) * lx) / len;
      if (!(t < std::max(e1, e2))) {
        // A control point can lie on the line but far beyond the ends. For a chord from 0 to 10, a
        // point at 30 is 25 from the middle, more than the radius of 5 plus the tolerance, so the
        // curve is halved again.
        const double mx = (x0 + x3) / 2, my = (y0 + y3) / 2, r = std::hypot(x0 - mx, y0 - my);
        flat = !(std::hypot(x1 - mx, y1 - my) > r + t) && !(std::hypot(x2 - mx, y2 - my) > r + t);
      }
    }
  }
  if (flat) {
    double ux, uy;
    // Lineto expects user space, so the end point is mapped back through the inverse matrix.
    ODL_TBase::ITransform(x3, y3, &ux, &uy);
    Lineto(ux, uy);
    return;
  }
  // Midpoints of midpoints split the curve at its middle. Both halves share (mx, my), so no gap
  // opens, and the first half is emitted before the second to keep the path in order.
  const double ax = (x0 + x1) / 2, ay = (y0 + y1) / 2, bx = (x1 + x2) / 2, by = (y1 + y2) / 2;
  const double cx = (x2 + x3) / 2, cy = (y2 + y3) / 2;
  const double dx = (ax + bx) / 2, dy = (ay + by) / 2, ex = (bx + cx) / 2, ey = (by + cy) / 2;
  const double mx = (dx + ex) / 2, my = (dy + ey) / 2;
  FlattenCurve(x0, y0, ax, ay, dx, dy, mx, my, depth + 1);
  FlattenCurve(mx, my, ex, ey, cx, cy, x3, y3, depth + 1);
}

void ODL_TBase::Curveto(double x1, double y1, double x2, double y2, double x3, double y3) {
  NEED_CURRENT_POINT();
  ODL_TStateRecord& s = *current_;
  double d1x, d1y, d2x, d2y, d3x, d3y;
  ODL_TBase::Transform(x1, y1, &d1x, &d1y);
  ODL_TBase::Transform(x2, y2, &d2x, &d2y);
  ODL_TBase::Transform(x3, y3, &d3x, &d3y);
  // Without vectorising, only the box is tracked. A curve stays within the hull of its control
  // points, so the box may come out too large but not too small.
  if (!Vectorise()) {
    ExtendBox(d1x, d1y);
    ExtendBox(d2x, d2y);
    ExtendBox(d3x, d3y);
    s.cx = d3x;
    s.cy = d3y;
    return;
  }
  FlattenCurve(s.cx, s.cy, d1x, d1y, d2x, d2y, d3x, d3y, 0);
  // The pieces went through the virtual table, possibly to another state record.
  current_->cx = d3x;
  current_->cy = d3y;
}

void ODL_TBase::RCurveto(double x1, double y1, double x2, double y2, double x3, double y3) {
  NEED_CURRENT_POINT();
  ODL_TStateRecord& s = *current_;
  if (Vectorise()) {
    double ux, uy;
    // The current point is stored in device space. It is mapped back so that the relative curve
    // can take the flattening path of Curveto with absolute coordinates.
    ODL_TBase::ITransform(s.cx, s.cy, &ux, &uy);
    Curveto(ux + x1, uy + y1, ux + x2, uy + y2, ux + x3, uy + y3);
    return;
  }
  double d1x, d1y, d2x, d2y, d3x, d3y;
  ODL_TBase::DTransform(x1, y1, &d1x, &d1y);
  ODL_TBase::DTransform(x2, y2, &d2x, &d2y);
  ODL_TBase::DTransform(x3, y3, &d3x, &d3y);
  // All three offsets count from the same current point, so it must not be moved until the box has
  // been extended.
  ExtendBox(s.cx + d1x, s.cy + d1y);
  ExtendBox(s.cx + d2x, s.cy + d2y);
  ExtendBox(s.cx + d3x, s.cy + d3y);
  s.cx += d3x;
  s.cy += d3y;
}

void ODL_TBase::ClosePath() {
  NEED_CURRENT_POINT();
  // The path flag stays set, so further segments can follow from the start point.
  current_->cx = current_->sx;
  current_->cy = current_->sy;
}

// Stroke parameters.

void ODL_TBase::SetStrokeWidth(double width) { current_->gs->strokeWidth = width; }

void ODL_TBase::SetStrokeParams(int32_t cap, int32_t join, double miter) {
  ODL_TGstate& g = *current_->gs;
  g.lineCap = cap;
  g.lineJoin = join;
  g.miterAngle = miter;
}

void ODL_TBase::SetDash(uint32_t count, const double* lengths, double phase) {
  ODL_TGstate& g = *current_->gs;
  // Checked before anything is written, so an array that is too long leaves the previous dash
  // intact.
  if (count > static_cast<uint32_t>(ODL_DASH_MAX)) {
    Message(__LINE__, ODL_LEVEL_ERROR, "SYSLIMIT", "Dash array too long");
    return;
  }
  g.dashCount = static_cast<int32_t>(count);
  double total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // A null array counts as zeros; if count is not 0, the total test below then rejects it.
    g.dash[i] = lengths ? lengths[i] : 0;
    total += g.dash[i];
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (g.dash[i] < 0) {
      Message(__LINE__, ODL_LEVEL_ERROR, "DSHNEG", "Negative dash length");
      g.dashCount = 0;
    }
  }
  // Negated so that a NaN total is rejected as well. A count of 0 means an undashed line; this
  // also avoids a pattern that never advances.
  if (g.dashCount != 0 && !(total >= 1.1754943508222875e-38)) {
    Message(__LINE__, ODL_LEVEL_ERROR, "DSHZERO", "Total dash length is zero");
    g.dashCount = 0;
  }
  g.dashPhase = phase;
}

void ODL_TBase::SetSAC(double value, int32_t mode) {
  current_->gs->sacValue = value;
  current_->gs->sacMode = mode;
}

void ODL_TBase::SetFlatness(double flatness) { current_->gs->flatness = flatness; }

uint32_t ODL_TBase::StrokePath() {
  ODL_TStateRecord& s = *current_;
  const ODL_TGstate& g = *s.gs;
  // Half the width, or more for miter joins, whose tips reach further. The angle is in degrees,
  // and dividing by 360 turns it into half the angle in radians. At 60 degrees the factor is 0.5 /
  // 0.5 = 1, so the box grows by the full width.
  const double w = g.strokeWidth * (g.lineJoin == ODL_JOIN_MITER ? 0.5 / std::sin(g.miterAngle * M_PI / 360) : 0.5);
  const double ex = std::fabs(w * (g.ctm[0] + g.ctm[2])), ey = std::fabs(w * (g.ctm[1] + g.ctm[3]));
  ExtendBox(s.pathBox[0] - ex, s.pathBox[1] - ey);
  ExtendBox(s.pathBox[2] + ex, s.pathBox[3] + ey);
  s.pathFlag = false;
  // The base makes no stroke object. Render flushes only ids above 0, so this return value flushes
  // nothing.
  return 0;
}

// Paints the current path with a stored proc by clipping to the path and running the proc inside
// the clip. Without a proc color the path is merely ended, and every way out leaves the path flag
// cleared.
void ODL_TBase::Render(int32_t mode) {
  ODL_TStateRecord& s = *current_;
  if (!s.pathFlag) return;
  const uint32_t proc = s.gs->procColor;
  if (mode == ODL_NO_RENDER || proc == 0) {
    s.pathFlag = false;
    return;
  }
  ODLP_TBase* producer = FetchProc(proc);
  if (!producer) {
    current_->pathFlag = false;
    return;
  }
  uint32_t strokeId = 0;
  if (mode == ODL_STROKE) strokeId = StrokePath();
  if (execDepth_ < kExecDepthMax) {
    // The box is handed over and disposed of by the receiver, so it must come from the heap. If
    // memory runs out, a null is handed over instead.
    auto* box = static_cast<double*>(std::malloc(4 * sizeof(double)));
    if (box) std::memcpy(box, current_->pathBox, 4 * sizeof(double));
    producer->Option("PATHBBOX", box, ODL_TYPE_MEMORY_GIVEN);
    if (mode == ODL_EO_FILL)
      EOClip();
    else
      NZWClip();
    // Saved inside the clip, so the changes below are undone first and the clip is popped after
    // them.
    GstateSave();
    SetSAC(0, 0);
    // Without this, painting inside the proc would run the same proc again.
    current_->gs->procColor = 0;
    ++execDepth_;
    producer->Run(RefCopy(nullptr));
    --execDepth_;
    GstateRestore();
    PopClip();
  } else {
    Message(__LINE__, ODL_LEVEL_LIMIT, "SYSLIMIT", "Maximum nesting of procs reached");
  }
  // The clip ended the path, but the body may have begun one of its own; this clears it.
  current_->pathFlag = false;
  ODL_ObjectRelease(producer);
  if (strokeId > 0) FlushObject(ODL_OBJ_LINEART, strokeId);
}

// Clips.

void ODL_TBase::EOClip() { ODL_TBase::NZWClip(); }

void ODL_TBase::NZWClip() {
  ODL_TStateRecord& s = *current_;
  // The depth counts every clip, whether or not its box is kept, so that PopClip always balances.
  const int32_t depth = ++s.clipDepth;
  if (RegisterCC() & 0x1000) {
    if (depth >= ODL_CLIP_MAX) {
      Message(__LINE__, ODL_LEVEL_LIMIT, "SYSLIMIT", "Maximum number of clips reached");
    } else {
      double box[4] = {0, 0, 0, 0};
      // Without a current path the box stays all zero and the clip counts as empty.
      if (s.pathFlag) std::memcpy(box, s.pathBox, sizeof box);
      // The box of the depth below exists only when boxes were kept there too (the bit may
      // have been set while clips were open); without it the path box stands alone.
      if (depth > 1 && s.clipBoxes.size() >= static_cast<size_t>(depth - 1) * 4) {
        // Boxes are stored four numbers per depth, counted from 1: at depth 3 the previous box
        // starts at element 4.
        const double* prev = &s.clipBoxes[static_cast<size_t>(depth - 2) * 4];
        double r[4] = {std::max(prev[0], box[0]), std::max(prev[1], box[1]), std::min(prev[2], box[2]),
                       std::min(prev[3], box[3])};
        // Boxes that do not overlap give crossed limits: {0,0,10,10} and {20,20,30,30} yield
        // {20,20,10,10}. Such a result becomes all zeros, so callers see an empty box and not an
        // inverted one.
        if (!(r[0] < r[2]) || !(r[1] < r[3])) r[0] = r[1] = r[2] = r[3] = 0;
        std::memcpy(box, r, sizeof box);
      }
      try {
        const size_t need = static_cast<size_t>(depth) * 4;
        // The vector only grows. Boxes left above the current depth by PopClip are overwritten
        // when that depth is reached again.
        if (s.clipBoxes.size() < need) {
          if (s.clipBoxes.capacity() < need) s.clipBoxes.reserve(std::max<size_t>(32 * 4, s.clipBoxes.capacity() * 2));
          s.clipBoxes.resize(need);
        }
        std::memcpy(&s.clipBoxes[need - 4], box, sizeof box);
      } catch (const std::bad_alloc&) {
        Message(__LINE__, ODL_LEVEL_LIMIT, "SYSLIMIT", "No room to claim clip stack");
      }
    }
  }
  s.pathFlag = false;
}

int32_t ODL_TBase::PopClip() {
  ODL_TStateRecord& s = *current_;
  if (s.clipDepth <= 0) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "SYSLIMIT", "No more popclips possible.");
    return 0;
  }
  // Only the count goes down. The box stays in the vector, and ClipBox hides it by checking the
  // depth.
  return --s.clipDepth;
}

// Depth counts from 1, the outermost clip. Null means that the depth is not open or that no boxes
// reach up to it. The pointer lasts only until the next clip or clip stack change.
const double* ODL_TBase::ClipBox(int32_t depth) const {
  const ODL_TStateRecord& s = *current_;
  if (depth < 1 || depth > s.clipDepth || s.clipBoxes.size() < static_cast<size_t>(depth) * 4) return nullptr;
  return &s.clipBoxes[static_cast<size_t>(depth - 1) * 4];
}

ODL_TClipStack ODL_TBase::SaveClipStack() {
  ODL_TClipStack stack;
  stack.depth = current_->clipDepth;
  stack.boxes = std::move(current_->clipBoxes);
  // Depth and boxes have to move together. The record goes on as if no clip were open, until
  // RestoreClipStack replaces whatever was opened in between.
  current_->clipDepth = 0;
  current_->clipBoxes.clear();
  return stack;
}

void ODL_TBase::RestoreClipStack(ODL_TClipStack&& stack) {
  current_->clipDepth = stack.depth;
  current_->clipBoxes = std::move(stack.boxes);
}

// Text.

void ODL_TBase::SetFont(const GFFont* font) {
  ODL_TGstate& g = *current_->gs;
  // Copied before the old font is deleted, because font may point to the state's own.
  GFFont* share = font ? new GFFont(*font) : nullptr;
  delete g.font;
  g.font = share;
  // A font set directly belongs to no encoding, so the old link is dropped.
  GRefCount::Release(g.fontEncoding);
  g.fontEncoding = nullptr;
}

void ODL_TBase::SetFontEncoding(GFEncoding* encoding) {
  GFFont font;
  if (encoding) encoding->GetFont(font);
  ODL_TBase::SetFont(encoding ? &font : nullptr);
  ODL_TGstate& g = *current_->gs;
  if (encoding) encoding->AddRef();
  // Set only after SetFont, which clears this field. SetFont may also release the state's hold on
  // this same encoding, so the caller must hold a reference of its own during the call.
  g.fontEncoding = encoding;
}

// Page boxes.

bool ODL_SetPageBox(ODL_TBase* consumer, const char* boxName, const double box[4]) {
  static const char* const kNames[] = {"ArtBox", "BleedBox", "CropBox", "MediaBox", "TrimBox"};
  const char* name = nullptr;
  for (const char* n : kNames)
    if (boxName && strcasecmp(boxName, n) == 0) name = n;
  if (!consumer || !name || !box) return true;
  VURO_Object* array = ODL_ArrayFromBBox(box);
  if (!array) return true;
  VURO_Object* dict = VURO_New(VURO_DictClass());
  if (!dict || VURO_DiPutStringKey(dict, array, kVURO_ObjectCopy, name) != 0) {
    // The dictionary did not take the array, so both have to be destroyed separately.
    VURO_Destruct(array);
    VURO_Destruct(dict);
    return true;
  }
  // The dictionary is handed over with the call, and the consumer has to dispose of it, as the
  // base JobInfo does.
  consumer->JobInfo(ODL_JOBINFO_BOX, dict, ODL_TYPE_OBJECT_GIVEN);
  return false;
}
