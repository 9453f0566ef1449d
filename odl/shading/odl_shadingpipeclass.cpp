// The shading pipe: interception of shading objects and of paint with a shading colour, the fill
// area, transparency groups around expansions that could overlap, and the dispatch of one
// shading to the expansion of its type in the pipe's device space.
#include "odl/odl_shadingpipeclass.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "odl/odl_keys.h"
#include "odl/zrm_colorinfo.h"
#include "odl/zrm_meshshading.h"
#include "odl/zrm_shading.h"
#include "shadingpipe.h"
#include "vuro/array_baseclass.h"

namespace {

// ObjectShading passes this as the shading matrix, since a shading object is given in user space.
// A shading colour uses its pattern matrix instead.
const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
constexpr int32_t kRegisterAll = 8191;

// Releases a counted shading when the operation ends, however it ends.
struct ShadingHold {
  ZRMShading* shading;
  ~ShadingHold() { ZRM_ShadingRelease(shading); }
};

// Boxes are {x0, y0, x1, y1}. One flat side is enough: {0, 0, 100, 0} has no height and counts as
// degenerate, whatever its width.
bool Degenerate(const double a[4]) { return std::fabs(a[2] - a[0]) < 1e-7 || std::fabs(a[3] - a[1]) < 1e-7; }

// The framework object under a typed value of kind 5 or 6 when it is of the class named.
VURO_Object* ObjectOfClass(void* value, int32_t type, const char* cls) {
  // The kind is tested before the cast, because for other kinds the pointer does not lead to a
  // framework object.
  if (!value || (type != kVURO_Object && type != kVURO_ObjectCopy)) return nullptr;
  auto* object = static_cast<VURO_Object*>(value);
  return VURO_IsA(object, cls) ? object : nullptr;
}

// Each step that fails gives null, and a null dictionary is accepted, so a caller can feed the
// result of ObjectOfClass straight in and test once at the end.
VURO_Object* DictEntry(VURO_Object* dict, const char* key, const char* cls) {
  void* value = nullptr;
  int32_t kind = 0;
  if (!dict || VURO_DiGetStringKey(dict, &value, &kind, key) != 0) return nullptr;
  return ObjectOfClass(value, kind, cls);
}

}  // namespace

// When the allocation fails, env is released here, so the caller must not release it again after a
// null result.
ODL_TPipeShading* ODL_NewPipeShading(ODL_TEnvironment* env) {
  auto* pipe = new (std::nothrow) ODL_TPipeShading(env);
  if (!pipe) {
    ODL_ContextRelease(env);
    return nullptr;
  }
  return static_cast<ODL_TPipeShading*>(ODL_ConsumerAddRef(pipe));
}

// The two settings go straight to the base class, past this class's own Option.
ODL_TPipeShading::ODL_TPipeShading(ODL_TEnvironment* env) : ODL_TPipe(env) {
  const int32_t on = 1;
  ODL_TPipe::Option("OWNGSTATE", &on, ODL_TYPE_BOOLEAN);
  ODL_TPipe::Option("REGISTER_CC", &kRegisterAll, ODL_TYPE_INT);
}

ODL_TPipeShading::~ODL_TPipeShading() = default;

const char* ODL_TPipeShading::ClassName() const { return "ODL_TPipeShading"; }
const char* ODL_TPipeShading::Version() const { return "1.3"; }

void ODL_TPipeShading::Reset() {
  procBoxes_.clear();
  uncolouredPatterns_.clear();
  alwaysRasterising_ = true;
  transfer_ = nullptr;
  ODL_TPipe::Reset();
}

// Names are compared without regard to case. A known name with another value type is not taken
// here but goes on to the base like any unknown option.
void ODL_TPipeShading::Option(const char* name, const void* value, int32_t type) {
  if (name && strcasecmp(name, "TR") == 0 && type == ODL_TYPE_MEMORY) {
    // Only the pointer is kept, so the array must outlive every expansion that runs until the
    // option is set again or Reset clears it.
    transfer_ = static_cast<ZRMFunction* const*>(value);
    return;
  }
  if (name && strcasecmp(name, "ALWAYSRASTERIZING") == 0 && type == ODL_TYPE_BOOLEAN) {
    alwaysRasterising_ = value && *static_cast<const int32_t*>(value) != 0;
    return;
  }
  if (name && strcasecmp(name, "LwResolution") == 0 && type == ODL_TYPE_INT) {
    const int32_t r = value ? *static_cast<const int32_t*>(value) : 0;
    // A negative value is reported and the former resolution stays in force. Zero is accepted, and
    // a null value counts as zero.
    if (r < 0) {
      OptionMessage(3, name);
      return;
    }
    resolution_ = r;
    return;
  }
  ODL_TPipe::Option(name, value, type);
}

void ODL_TPipeShading::JobInfo(const char* key, void* value, int32_t type) {
  // When the entry is absent or not an array, the former page box stays. The job info goes on to
  // the base in either case.
  if (key && std::strcmp(key, ODL_JOBINFO_BOX) == 0) {
    VURO_Object* array = DictEntry(ObjectOfClass(value, type, "Dict"), "MediaBox", "Array");
    if (array) ODL_BBoxFromArray(pageBox_, array);
  }
  ODL_TPipe::JobInfo(key, value, type);
}

// The base defines the procedure first. A box is pushed only when it gives a nonzero id, so
// EndGblDefProc must be called once for each nonzero id and not after a refusal.
uint32_t ODL_TPipeShading::GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) {
  const uint32_t id = ODL_TPipe::GblDefProc(kind, params, body);
  if (id == 0) return 0;
  if (kind && std::strcmp(kind, "odlduouncoloredpattern") == 0) uncolouredPatterns_.insert(id);
  // A procedure without a BBox covers what its enclosing procedure or the page covers: a box
  // that covers nothing would make every fill area inside it degenerate.
  std::vector<double> box(pageBox_, pageBox_ + 4);
  // Example: on a page of {0, 0, 612, 792}, a form without a BBox gets that box. A form inside it
  // with BBox [0 0 100 100] gets {0, 0, 100, 100}, and one nested in that without a BBox inherits
  // the small box.
  if (!procBoxes_.empty()) box = procBoxes_.back();
  VURO_Object* array = DictEntry(params && VURO_IsA(params, "Dict") ? params : nullptr, "BBox", "Array");
  if (array) ODL_BBoxFromArray(box.data(), array);
  procBoxes_.push_back(std::move(box));
  return id;
}

// Pops the box that the matching GblDefProc pushed, so definitions must close in reverse order.
// The id stays in uncolouredPatterns_, because a pattern is used as a colour after its definition
// has ended.
void ODL_TPipeShading::EndGblDefProc(uint32_t proc) {
  if (!procBoxes_.empty()) procBoxes_.pop_back();
  ODL_TPipe::EndGblDefProc(proc);
}

// The colour is recorded in the pipe's own state and withheld from the next component unless it
// has a device form or is null. The paint operations later find PassThrough() false and expand the
// recorded shading. Forwarding adds a reference because the own state already keeps the one handed
// in.
void ODL_TPipeShading::SetShadingColor(ZRMShading* shading, const double m[6]) {
  if (!Active() || !next_) {
    ODL_TPipe::SetShadingColor(shading, m);
    return;
  }
  ODL_TBase::SetShadingColor(shading, m);  // the own state keeps the handed reference
  ODL_TGstate& g = *State().gs;
  // A shading clipped to its BBox has no kernel-vignette form.
  if (g.shading && g.shading->GetBBox()) g.deviceShading.reset();
  // A shading the consumer keeps as a kernel vignette goes on; so does no shading at all.
  if (!shading || g.deviceShading) next_->SetShadingColor(ZRM_ShadingAddRef(shading), m);
}

// True when paint can go on unchanged. A procedure colour passes too, unless GblDefProc recorded
// its id as an uncoloured pattern; such paint is handled here with the shading in the graphics
// state.
bool ODL_TPipeShading::PassThrough() const {
  const ODL_TGstate& g = *state_.gs;
  if (g.colorMode == 1 || g.deviceShading) return true;
  if (g.colorMode == 2 && !g.shading) return true;  // nothing to expand
  return g.procColor != 0 && uncolouredPatterns_.count(g.procColor) == 0;
}

// Finds the region to paint in user space, and returns false when there is none, in which case the
// callers paint nothing. The innermost clip wins over the box of the enclosing procedure, which
// wins over the page.
bool ODL_TPipeShading::FillArea(double area[4]) {
  const ODL_TStateRecord& s = State();
  const ODL_TGstate& g = *s.gs;
  const double* clip = s.clipDepth >= 1 ? ClipBox(s.clipDepth) : nullptr;
  // A clip box is already in device coordinates, so the inverse matrix alone brings it to user
  // space. The other boxes must first be scaled to the device: with a scaling of 10, {0, 0, 612,
  // 792} becomes {0, 0, 6120, 7920}, and a ctm of the same scale leads back to 612 by 792.
  if (clip) {
    ODL_TransformBBox(area, clip, g.ictm);
  } else {
    const double* box = procBoxes_.empty() ? pageBox_ : procBoxes_.back().data();
    double scaling[6], m[6];
    if (next_)
      next_->GetHWResolution(scaling);
    else
      ODL_TBase::GetHWResolution(scaling);
    ODL_ConcatMatrix(m, scaling, g.ictm);
    ODL_TransformBBox(area, box, m);
  }
  return !Degenerate(area);
}

// Sends the box as a closed path to the next component; clipping or rendering it is left to the
// caller. A negative result means refused, with nothing sent. Zero means accepted without a
// number, so callers flush only ids above zero.
int32_t ODL_TPipeShading::BoxLineart(const double box[4], const double m[6], int32_t consume) {
  LineartHints hints = {{0, 0, 0, 0}, 4, consume, ODL_REUSE_NEVER, 0, 1};
  const int32_t id = next_->ObjectLineart(0, 0, 0, &hints);
  if (id < 0) return id;
  // The corners run round the outline: {0, 0, 10, 20} gives (0,0), (0,20), (10,20), (10,0). Each
  // is mapped on its own, so a rotated box stays exact instead of growing to its bounding box.
  const double xs[4] = {box[0], box[0], box[2], box[2]}, ys[4] = {box[1], box[3], box[3], box[1]};
  for (int i = 0; i < 4; ++i) {
    double x, y;
    ShMap(m, xs[i], ys[i], x, y);
    if (i == 0)
      next_->Moveto(x, y);
    else
      next_->Lineto(x, y);
  }
  next_->ClosePath();
  return id;
}

// Tells ExpandShading whether parts of an expansion may paint over each other. A painted
// background lies under the shading and so counts as overlap for every valid type.
bool ODL_TPipeShading::ShadingExpansionMightHaveOverlappingObjects(const ZRMShading* shading, bool background) {
  const bool withBackground = background && shading->GetBackground() != nullptr;
  switch (shading->GetShadingType()) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
      return withBackground;
    case 3: {
      const auto* r = static_cast<const ZRMRadialShading*>(shading);
      const double d = std::hypot(r->GetX1() - r->GetX0(), r->GetY1() - r->GetY0());
      // Nested means that one circle lies strictly inside the other. With centres 3 apart, radii 1
      // and 5 are nested since 5 > 1 + 3, while radii 1 and 4 touch and are not.
      const bool nested = r->GetR1() > r->GetR0() + d || r->GetR0() > r->GetR1() + d;
      return withBackground || !nested;
    }
    default:
      Message(
          __LINE__, ODL_LEVEL_ERROR, "NOMNM",
          "ODL_TPipeShading::ShadingExpansionMightHaveOverlappingObjects() encountered an invalid shading type (%d)",
          shading->GetShadingType());
      return false;
  }
}

// Repeats in the new group what painting the shading needs: colorants, then their screens, then
// colours 1 to n, each step relying on the one before. False means something could not be carried
// over, and ExpandShading then closes the group without painting it.
bool ODL_TPipeShading::GroupColourSetUp(int32_t n) {
  ZRMColorInfo info;
  if (!FillColorInfo(n, info)) return false;
  for (int i = 0; i < info.GetNumberOfColorants(); ++i) {
    const int32_t c = info.GetColorant(i);
    const char* name = GetColorantName(c);
    const char* family = GetColorantFamily(c);
    const ODL_TColorantDef* def = ColorantDefinition(c);
    if (!name || !family || !def) return false;
    // Copied first, so that DefColorant does not read through def while it defines the same
    // colorant.
    const ColorantAttributes attributes = def->attributes;
    ODL_TPipe::DefColorant(c, family, name, &attributes);
  }
  for (int i = 0; i < info.GetNumberOfColorants(); ++i) {
    const int32_t c = info.GetColorant(i);
    const int32_t type = GetColorantHalftoneType(c);
    if (type == ODL_HT_NONE) continue;
    // Screens are the one kind of halftone that can be defined anew from the values at hand; a
    // colorant with no halftone was skipped above.
    if (type != ODL_HT_SCREEN) return false;
    const uint32_t screen = ODL_TPipe::GblDefScreen(GetColorantScreenName(c), GetColorantScreenFrequency(c),
                                                    GetColorantScreenAngle(c), GetColorantSpotFunction(c));
    ODL_TPipe::DefHalftone(c, screen);
  }
  for (int32_t k = 1; k <= n; ++k) {
    const ZRMColorInfo::Color& colour = info.GetColor(k);
    ODL_TPipe::SetColor(k, colour.colorants.data(), colour.intensities.data());
  }
  return true;
}

// Opens the group if one is needed, then the BBox clip, then paints the background and the
// shading, and closes in reverse order. The next component must be present, and the caller has to
// save its graphics state.
void ODL_TPipeShading::ExpandShading(ZRMShading* shading, const double area[4], const double matrix[6],
                                     bool background) {
  const ODL_TGstate& g = *State().gs;
  // Opaque paint hides its own overlaps. At an alpha of 0.5, two overlapping pieces would cover 75
  // percent where they meet; in a group they are painted opaque and the alpha is applied once to
  // the result.
  const bool transparency = g.blendMode != ODL_BM_NORMAL || g.softMask.group != 0 || g.constantAlpha != 1.0;
  uint32_t group = 0;
  if (transparency && ShadingExpansionMightHaveOverlappingObjects(shading, background)) {
    VURO_Object* dict = VURO_New(VURO_DictClass());
    VURO_Object* groupDict = VURO_New(VURO_DictClass());
    VURO_Object* bbox = ODL_ArrayFromBBox(area);
    const int32_t yes = 1;
    bool built = dict && groupDict && bbox && VURO_DiPutStringKey(dict, bbox, kVURO_ObjectCopy, "BBox") == 0;
    // The dictionary owns the array once the entry is in, so the clean-up below must not destroy
    // it a second time.
    if (built) bbox = nullptr;
    built = built && VURO_DiPutStringKey(groupDict, "DeviceCMYK", kVURO_StringCopy, "CS") == 0 &&
            VURO_DiPutStringKey(groupDict, &yes, kVURO_Boolean, "I") == 0 &&
            VURO_DiPutStringKey(groupDict, &yes, kVURO_Boolean, "K") == 0 &&
            VURO_DiPutStringKey(dict, groupDict, kVURO_ObjectCopy, "Group") == 0;
    // The Group entry is put last in the chain, so success here means that dict has taken
    // groupDict over. After any earlier failure it is still ours to destroy.
    if (built) groupDict = nullptr;
    if (bbox) VURO_Destruct(bbox);
    if (groupDict) VURO_Destruct(groupDict);
    if (built) {
      next_->Option("REGISTER_CC", &kRegisterAll, ODL_TYPE_INT);
      // The group's content goes into the store the next component hands back; the pipe's own
      // state inside it starts as a copy of the state outside, since the expansion reads it.
      group = ODL_TPipe::GblDefProc("odlduoform", dict, nullptr);
      if (group != 0) {
        ODL_TStateRecord& s = State();
        if (s.gstates.size() >= 2) s.gstates.back() = s.gstates[s.gstates.size() - 2];
        // These three act when the finished group is painted, so inside it they are neutral;
        // otherwise they would apply twice. They must follow the state copy above, which would
        // bring the outer values back.
        ODL_TPipe::SetSoftMask(nullptr);
        ODL_TPipe::ConstantAlpha(1.0);
        ODL_TPipe::BlendMode(ODL_BM_NORMAL);
      }
    }
    if (dict) VURO_Destruct(dict);
    // Covers both a dictionary that could not be built and a procedure that was refused. Nothing
    // is open yet, so there is nothing to close.
    if (group == 0) {
      Message(__LINE__, ODL_LEVEL_ERROR, "NOMNM", "ShadingPipe: could not begin a new transparency group.");
      return;
    }
    if (!GroupColourSetUp(shading->GetNumberOfColorComponents())) {
      Message(__LINE__, ODL_LEVEL_ERROR, "NOMNM",
              "ShadingPipe: could not collect gstate information for transparency group.");
      ODL_TPipe::EndGblDefProc(group);
      return;
    }
  }
  bool clipped = false;
  if (const double* bbox = shading->GetBBox()) {
    const int32_t id = BoxLineart(bbox, matrix, ODL_CONSUME_EO_CLIP);
    if (id >= 0) {
      next_->EOClip();
      if (id > 0) next_->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(id));
      clipped = true;
    }
  }
  // Only paint with a shading colour asks for the background; ObjectShading passes false.
  if (background && shading->GetBackground()) {
    const int32_t n = shading->GetNumberOfColorComponents();
    std::vector<int32_t> colorants;
    std::vector<double> tints;
    for (int32_t i = 0; i < n; ++i) {
      colorants.push_back(i + 1);
      // Components run from 0 to 1 and tints from 0 to 100, so 0.25 becomes 25. Component i goes
      // to colorant number i + 1, and the list ends with 0.
      tints.push_back(shading->GetBackground()[i] * 100);
    }
    colorants.push_back(0);
    tints.push_back(0);
    // The background overwrites colour 1, so the save and restore keep that change away from the
    // shading painted next.
    next_->GstateSave();
    next_->SetColor(1, colorants.data(), tints.data());
    // Read afresh, since g was bound before a group may have been opened.
    const ODL_TGstate& gs = *State().gs;
    double box[4];
    ODL_TransformBBox(box, area, gs.ictm);
    const int32_t id = BoxLineart(box, gs.ctm, ODL_CONSUME_EO_FILL);
    if (id >= 0) {
      next_->Render(ODL_EO_FILL);
      if (id > 0) next_->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(id));
    }
    next_->GstateRestore();
  }
  try {
    objectshading(shading, area, matrix);
  } catch (...) {
    // The expansion failed (its error goes on to the producer): the clip and the group it opened
    // are closed, and the group is dropped unpainted.
    if (clipped) next_->PopClip();
    if (group != 0) {
      ODL_TPipe::EndGblDefProc(group);
      next_->FlushProc(group);
    }
    throw;
  }
  // The clip was opened inside the group, so it has to be popped before the group ends.
  if (clipped) next_->PopClip();
  if (group != 0) {
    ODL_TPipe::EndGblDefProc(group);
    // Outside the group again, so the blend mode, soft mask and alpha that called for it now act
    // on the group as a whole. It is used once and flushed.
    next_->ExecProc(group, nullptr);
    next_->FlushProc(group);
  }
}

// Gives the matrix from user space to the pipe's device space, which may have a finer or coarser
// resolution than the next component. Example: with 720 per inch there and 2400 here, user x = 72
// maps to 720 by the ctm, back to 72 by the inverse scaling, and to 2400 by the own one.
void ODL_TPipeShading::DeviceTransform(double d[6]) {
  const ODL_TGstate& g = *State().gs;
  double nextScaling[6];
  next_->GetHWResolution(nextScaling);
  const double r = Resolution();
  const double own[6] = {r / 72, 0, 0, r / 72, 0, 0};
  if (nextScaling[0] == own[0] && nextScaling[3] == own[3]) {
    std::memcpy(d, g.ctm, 6 * sizeof(double));
    return;
  }
  double inverse[6], m[6];
  ODL_InvertMatrix(inverse, nextScaling);
  ODL_ConcatMatrix(m, g.ctm, inverse);
  ODL_ConcatMatrix(d, m, own);
}

// Fills the renderer and the context, switches to device space and calls the expansion for the
// type. Problems with the colours are reported and end in a normal return, so ExpandShading still
// closes its clip and group; exceptions from an expansion pass through.
void ODL_TPipeShading::objectshading(ZRMShading* shading, const double area[4], const double matrix[6]) {
  ODL_TBase* next = Next();
  const int32_t n = shading->GetNumberOfColorComponents();
  struct Release {
    ODL_TBase* next;
    ~Release() { ODL_ConsumerRelease(next); }
  } release{next};
  ZRMColorInfo info;
  bool defined = FillColorInfo(n, info);
  // Filling the colour info is not enough: every colour from 1 to n must also have at least one
  // colorant.
  for (int32_t k = 1; defined && k <= n; ++k) {
    int32_t count = 0;
    defined = GetColorComponentCount(k, &count) && count > 0;
  }
  if (!defined) {
    Message(__LINE__, ODL_LEVEL_ERROR, "NOMNM", "ShadingPipe: could not determine the colors of a shading.");
    return;
  }
  ShRenderer renderer;
  renderer.next = next;
  // Each colour of a shading is one colorant at 100 percent; a stream colour that mixes colorants
  // is reported and the shading not painted (the stream does not throw to its producer).
  try {
    for (int32_t k = 1; k <= n; ++k) renderer.colorants.push_back(info.Find100PercentColorant(k));
  } catch (const std::logic_error& e) {
    Message(__LINE__, ODL_LEVEL_ERROR, "NOMNM", "ShadingPipe: %s", e.what());
    return;
  }
  renderer.colorants.push_back(0);
  renderer.n = n;
  renderer.resolutionX = renderer.resolutionY = Resolution();
  ShRenderContext context;
  context.shading = shading;
  context.inputComponents = context.outputComponents = n;
  context.direct = 1;
  context.tolerance = 0.02;
  context.transfer = transfer_;

  ODL_TPipe::GstateSave();
  double d[6], dInverse[6];
  // Must come before Xfrm, because it reads the current ctm. After Xfrm with the inverse,
  // coordinates given in device units land where the user space points they stand for would have
  // landed.
  DeviceTransform(d);
  ODL_InvertMatrix(dInverse, d);
  ODL_TPipe::Xfrm(dInverse);
  ODL_ConcatMatrix(context.matrix, matrix, d);
  ODL_TransformBBox(renderer.box, area, d);
  // The mesh rasters cover at most the fill area: a mesh whose points lie far off it (damaged
  // data) costs no more than the area.
  if (std::isfinite(renderer.box[0]) && std::isfinite(renderer.box[1]) && std::isfinite(renderer.box[2]) &&
      std::isfinite(renderer.box[3]) && renderer.box[2] > renderer.box[0] && renderer.box[3] > renderer.box[1]) {
    std::memcpy(renderer.visible, renderer.box, sizeof renderer.visible);
    renderer.hasVisible = true;
  }
  struct Restore {
    ODL_TPipeShading* pipe;
    ~Restore() { pipe->ODL_TPipe::GstateRestore(); }
  } restore{this};

  switch (shading->GetShadingType()) {
    case 1: {
      // The domain is changed below, so this works on a copy; the original may be in use
      // elsewhere.
      std::unique_ptr<ZRMShading> copy(shading->Clone());
      auto& fb = static_cast<ZRMFuncBasedShading&>(*copy);
      // The grid covers the visible region in shading space: the next component's clip, or the
      // page when it has none (an unbounded box would give no usable grid).
      const ODL_TGstate& g = *State().gs;
      // Applies only when the shading is the current colour. A shading painted as an object keeps
      // its own domain.
      if (g.colorMode == 2 && g.shading == shading) {
        const ODL_TStateRecord& theirs = next->State();
        const double* clip = theirs.clipDepth >= 1 ? next->ClipBox(theirs.clipDepth) : nullptr;
        double box[4], scaling[6];
        if (clip) {
          std::memcpy(box, clip, sizeof box);
        } else {
          next->GetHWResolution(scaling);
          ODL_TransformBBox(box, pageBox_, scaling);
        }
        double inverse[6], region[4];
        ODL_InvertMatrix(inverse, g.patternMatrix);
        ODL_TransformBBox(region, box, inverse);
        // A box lists corners but a domain lists ranges, so the middle values change places: {10,
        // 20, 30, 40} becomes {10, 30, 20, 40}.
        const double domain[4] = {region[0], region[2], region[1], region[3]};
        fb.SetDomain(domain);
      }
      context.shading = copy.get();
      ShExpandFunctionBased(renderer, context, 1);
      break;
    }
    case 2:
      ShExpandAxial(renderer, context, 1);
      break;
    case 3:
      ShExpandRadial(renderer, context, 1);
      break;
    case 4:
    case 5:
      ShExpandTriangleMesh(renderer, context, 1);
      break;
    case 6:
    case 7: {
      const bool noClip = static_cast<const ZRMMeshShading*>(shading)->GetNoClip();
      ShExpandPatchMesh(renderer, context, noClip ? 0 : 1);
      break;
    }
    default:
      Message(__LINE__, ODL_LEVEL_ERROR, "NOMNM",
              "ODL_TPipeShading::objectshading() encountered an invalid shading type (%d)", shading->GetShadingType());
      break;
  }
}

int32_t ODL_TPipeShading::ObjectShading(ZRMShading* shading) {
  if (!Active() || !next_) return ODL_TPipe::ObjectShading(shading);
  // From here on the reference handed in is released on every path, including the early returns.
  // On the path above, the base call receives it instead.
  ShadingHold hold{shading};
  if (StopState() != 0 || !shading) return 0;
  double area[4];
  if (!FillArea(area)) return 0;
  ODL_TBase* next = Next();
  next->GstateSave();
  struct Restore {
    ODL_TBase* next;
    ~Restore() {
      next->GstateRestore();
      ODL_ConsumerRelease(next);
    }
  } restore{next};
  ExpandShading(shading, area, kIdentity, false);
  return 0;
}

// Paints the fill area with the shading of the graphics state, background included. The callers
// have already made the painted shape the next component's clip, so covering the whole area shows
// only inside that shape.
void ODL_TPipeShading::ExpandCurrentShadingColour() {
  double area[4];
  if (!FillArea(area)) return;
  const ODL_TGstate& g = *State().gs;
  // An own reference keeps the shading alive while the expansion changes and restores graphics
  // states.
  ZRMShading* shading = ZRM_ShadingAddRef(g.shading);
  if (!shading) return;
  ShadingHold hold{shading};
  double m[6];
  // The pattern matrix leads to device space, so the inverse ctm is added to reach user space. A
  // pattern scale of 20 under a ctm scale of 10 gives 2.
  ODL_ConcatMatrix(m, g.patternMatrix, g.ictm);
  ExpandShading(shading, area, m, true);
}

// Starts a path that will serve as a clip for the shading instead of being filled. It saves the
// next component's state, which Render restores in each of its branches, so the colour must not
// change between the two in a way that alters PassThrough().
int32_t ODL_TPipeShading::ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) {
  if (!Active() || !next_ || PassThrough()) return ODL_TPipe::ObjectLineart(id, x, y, hints);
  if (StopState() != 0) return -1;
  if (hints && (hints->consume == ODL_CONSUME_EO_CLIP || hints->consume == ODL_CONSUME_NZW_CLIP))
    return ODL_TPipe::ObjectLineart(id, x, y, hints);
  double area[4];
  // Refused before the save, so no restore is owed.
  if (!FillArea(area)) return -1;
  next_->GstateSave();
  return ODL_TPipe::ObjectLineart(id, x, y, nullptr);
}

void ODL_TPipeShading::Render(int32_t mode) {
  if (!Active() || !next_ || PassThrough()) {
    ODL_TPipe::Render(mode);
    return;
  }
  // Updates the pipe's own state only. The next component is to get a clip from the path, not the
  // paint itself.
  ODL_TBase::Render(mode);
  switch (mode) {
    case ODL_NO_RENDER:
      next_->Render(ODL_NO_RENDER);
      next_->GstateRestore();
      return;
    case ODL_EO_FILL:
      next_->EOClip();
      break;
    case ODL_NZW_FILL:
      next_->NZWClip();
      break;
    case ODL_STROKE:
      // The stroke is first turned into its outline. Parts of an outline can overlap, and the
      // nonzero rule used next keeps them filled.
      ODL_TPipe::StrokePath();
      next_->NZWClip();
      break;
    default:
      Message(__LINE__, ODL_LEVEL_ERROR, "NOMNM",
              "ODL_TPipeShading::mesh_shading_render got an invalid render type (%d).", mode);
      next_->GstateRestore();
      return;
  }
  ODL_TBase* next = Next();
  struct Close {
    ODL_TBase* next;
    ~Close() {
      next->PopClip();
      next->GstateRestore();
      ODL_ConsumerRelease(next);
    }
  } close{next};
  ExpandCurrentShadingColour();
}

void ODL_TPipeShading::AWidthShow(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                                  ODL_CharCode code, const double m[6]) {
  if (!Active() || !next_ || PassThrough()) {
    ODL_TPipe::AWidthShow(text, length, ax, ay, cx, cy, code, m);
    return;
  }
  if (StopState() != 0) return;
  ODL_TBase* next = Next();
  next->GstateSave();
  // The text is sent as outlines, with no glyphs shown, so that it can become a clip.
  const int32_t r = ODL_TPipe::AWidthCharPath(text, length, ax, ay, cx, cy, code, m);
  state_.pathFlag = false;  // the outlines become the next component's clip
  // Closes the text's bracket on the next component however the expansion ends.
  struct Close {
    ODL_TBase* next;
    int32_t id;
    bool clipped = false;
    ~Close() {
      if (clipped) next->PopClip();
      if (id > 0) next->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(id));
      next->GstateRestore();
      ODL_ConsumerRelease(next);
    }
  } close{next, r};
  // Text that leaves no path, such as a string of spaces, skips the clip and the shading; the
  // bracket is still closed.
  if (r >= 0 && next->State().pathFlag) {
    next->NZWClip();
    close.clipped = true;
    ExpandCurrentShadingColour();
  }
}

// A mask is turned into a path, which needs data of the basic type. If the first offer is of
// another type, the pipe asks for a change and counts that request as its own. The producer's
// request 1 then reaches the path conversion as request 0, as if it were the first.
int32_t ODL_TPipeShading::ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes,
                                      uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                                      RequestedDataMode* requested, const ImageHints* hints) {
  if (!Active() || !next_ || PassThrough() || type != ODL_IMAGE_MASK)
    return ODL_TPipe::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
  if (request == 0) {
    ownRequests_ = 0;
    insideImagePath_ = false;
    double area[4];
    if (!FillArea(area)) return ODL_RefuseImage;
  }
  if (offered && offered->dataType == ODL_BASIC) {
    const uint32_t own = static_cast<uint32_t>(ownRequests_);
    const int32_t r = ODL_TPipe::ObjectImagePath(
        id, name, ODL_IMAGE_MASK, m, planes, request >= own ? request - own : 0, instance, offered, requested, hints);
    imagePathID_ = r;
    // A negative answer goes back to the producer, which may offer again. The mark for image data
    // is not yet set then, so Binary does not feed the path conversion.
    if (r < 0) return r;
    insideImagePath_ = true;
    return 0;
  }
  // The type change is asked for once, on the first request. A later offer that is still not basic
  // is reported and refused.
  if (request == 0 && requested) {
    ++ownRequests_;
    requested->dataType = ODL_BASIC;
    return ODL_RequestDataTypeChange;
  }
  Message(__LINE__, ODL_LEVEL_ERROR, "BDDTORG", "Can not get basic datatype. Image <%s> skipped.", name ? name : "");
  return ODL_RefuseImage;
}

// Closes the path that Binary has been feeding, clips to it and paints the shading through it. The
// id and the mark are cleared at the end, so later data and images take the ordinary way again.
void ODL_TPipeShading::EndObjectImage() {
  if (!Active() || !next_ || !insideImagePath_) {
    ODL_TPipe::EndObjectImage();
    return;
  }
  ODL_TBase* next = Next();
  ODL_TPipe::EndObjectImagePath();
  state_.pathFlag = false;
  // Ends the image path's bracket however the expansion ends.
  struct Close {
    ODL_TPipeShading* pipe;
    ODL_TBase* next;
    bool clipped = false;
    ~Close() {
      if (clipped) next->PopClip();
      if (pipe->imagePathID_ > 0) next->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(pipe->imagePathID_));
      pipe->imagePathID_ = 0;
      pipe->insideImagePath_ = false;
      ODL_ConsumerRelease(next);
    }
  } close{this, next};
  if (next->State().pathFlag) {
    next->NZWClip();
    close.clipped = true;
    ExpandCurrentShadingColour();
  }
}

// Data of a mask being turned into a path goes to that conversion, and other data goes on as
// usual. The mark is set by ObjectImage and cleared by EndObjectImage.
void ODL_TPipeShading::Binary(int64_t length, const void* data) {
  if (insideImagePath_)
    ODL_TPipe::BinaryImagePath(length, data);
  else
    ODL_TPipe::Binary(length, data);
}
