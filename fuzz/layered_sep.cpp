// Job structure, "PLATECOLOR" announcements (names, groups, page keys, simulations, values of
// the wrong kind), colorants, colours, shadings, overprint and unlinking sent into the
// layered-separation pipe in front of a base consumer. Every operation returns (job structure
// out of order is reported, never fatal) and the pipe never restores more graphics states at
// the next component than it saved there.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>

#include "fuzz_util.h"
#include "odl/odl_keys.h"
#include "odl/odl_layeredseppipeclass.h"
#include "odl/zrm_function.h"
#include "odl/zrm_shading.h"
#include "vuro/array_baseclass.h"
#include "odl_fuzz_env.h"

namespace {

// Counts the saves and restores the pipe sends (not those the base makes for its own pages).
class Counter : public ODL_TBase {
 public:
  explicit Counter(ODL_TEnvironment* env) : ODL_TBase(env) {}
  // Saves minus restores the pipe has sent. It runs on across pages and relinks and is never
  // reset; a positive rest at the end is accepted, only a dip below zero counts.
  int64_t depth = 0;
  // Latched: once set it stays set, so a save that lifts depth back to zero within the same step
  // can't hide the dip.
  bool unbalanced = false;
  // The base's page handling may call the virtual save and restore below on this same object; own_
  // is raised just around the base call so that those are left out of the count.
  void JobStructure(const char* name, void* value, int32_t type) override {
    own_ = true;
    ODL_TBase::JobStructure(name, value, type);
    own_ = false;
  }
  void GstateSave() override {
    ODL_TBase::GstateSave();
    if (!own_) ++depth;
  }
  void GstateRestore() override {
    ODL_TBase::GstateRestore();
    // own_ is tested first, so the base's own restores skip the decrement too. Save, restore,
    // restore gives depth 1, 0, -1, and the last one sets unbalanced.
    if (!own_ && --depth < 0) unbalanced = true;
  }

 private:
  bool own_ = false;
};

// The list must not be empty, as the range would then be 0 to -1. With the input used up, the
// provider returns the lower bound and the first name is picked.
const char* Pick(FuzzedDataProvider& in, std::initializer_list<const char*> names) {
  const int i = in.ConsumeIntegralInRange<int>(0, static_cast<int>(names.size()) - 1);
  return names.begin()[i];
}

void PlateColor(FuzzedDataProvider& in, ODL_TBase* pipe) {
  // One value in ten sends an integer where a dictionary is expected.
  if (in.ConsumeIntegralInRange<int>(0, 9) == 0) {
    int32_t wrong = 3;
    pipe->JobInfo("PLATECOLOR", &wrong, ODL_TYPE_INT);
    return;
  }
  VURO_Object* d = VURO_New(VURO_DictClass());
  if (in.ConsumeBool()) VURO_DiPutStringKey(d, Pick(in, {"process", "Spots", ""}), kVURO_StringCopy, "COLORANTGROUP");
  // One value in eight puts the integer 4 under the name key instead of a string.
  if (in.ConsumeIntegralInRange<int>(0, 7) != 0)
    VURO_DiPutStringKey(d, Pick(in, {"Cyan", "Magenta", "Yellow", "Black", "Gold", ""}), kVURO_StringCopy,
                        "COLORANTNAME");
  else
    VURO_DiPutIntStringKey(d, 4, "COLORANTNAME");
  if (in.ConsumeBool()) {
    VURO_Object* a = VURO_New(VURO_ArrayClass());
    const int n = in.ConsumeIntegralInRange<int>(0, 5);
    for (int i = 0; i < n; ++i) {
      // Numbers and strings may mix in one array, the doubles span the type's whole finite range,
      // and n = 0 leaves the array empty.
      if (in.ConsumeBool())
        VURO_ArPutDoubleAt(a, in.ConsumeFloatingPoint<double>(), i);
      else
        VURO_ArPutStringCopyAt(a, "x", i);
    }
    VURO_DiPutStringKey(d, a, kVURO_ObjectCopy, "COLORANTSIMULATION");
  }
  if (in.ConsumeBool()) {
    VURO_Object* p = VURO_New(VURO_ArrayClass());
    // The array may stay empty, a different case from a dictionary with no "PAGE" entry at all.
    if (in.ConsumeBool()) VURO_ArPutStringCopyAt(p, Pick(in, {"p1", "p2", "p3"}), 0);
    VURO_DiPutStringKey(d, p, kVURO_ObjectCopy, "PAGE");
  }
  // The type gives the dictionary away with the call, so d is neither released nor used
  // afterwards.
  pipe->JobInfo("PLATECOLOR", d, ODL_TYPE_OBJECT_GIVEN);
}

ZRMShading* Shading(FuzzedDataProvider& in) {
  // c0 and c1 hold six values, one per component; a higher limit here needs longer arrays.
  const int n = in.ConsumeIntegralInRange<int>(1, 6);
  const double domain[2] = {0, 1}, c0[6] = {0, 0, 0, 0, 0, 0}, c1[6] = {1, 1, 1, 1, 1, 1},
               coords[6] = {0, 0, 1, 0, 0, 0};
  ZRMFunction* f = new ZRMExponentialFunction(1, n, domain, c0, c1);
  return ZRM_ShadingAddRef(new ZRMAxialShading(n, coords, &f, 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  ODL_TEnvironment* env = OdlFuzzEnvironment();
  // This reference is the function's own: it keeps sink readable for the check after each step,
  // even while the pipe is unlinked.
  auto* sink = static_cast<Counter*>(ODL_ConsumerAddRef(new Counter(ODL_ContextAddRef(env))));
  ODL_TPipeLayeredSep* pipe = ODL_NewPipeLayeredSep(ODL_ContextAddRef(env));
  pipe->Link(ODL_ConsumerAddRef(sink));
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  for (int step = 0; step < 500 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
      case 1: {
        const char* name = Pick(in, {ODL_BEGINJOB, ODL_BEGINPAGE, ODL_ENDPAGE, ODL_ENDJOB, "ERASEPAGE", "OTHER"});
        int32_t value = in.ConsumeIntegralInRange<int32_t>(-1, 3);
        pipe->JobStructure(name, in.ConsumeBool() ? &value : nullptr,
                           in.ConsumeBool() ? ODL_TYPE_INT : ODL_TYPE_BOOLEAN);
        break;
      }
      case 2:
      case 3:
        PlateColor(in, pipe);
        break;
      case 4:
        pipe->DefColorant(in.ConsumeIntegralInRange<int32_t>(1, 8), Pick(in, {"process", "$technical", "Spots"}),
                          Pick(in, {"Black", "black", "None", "Cyan", "Gold"}), nullptr);
        break;
      case 5: {
        // Ids start at 1, so none equals the closing 0, and they share DefColorant's range so that
        // colours can meet defined colorants.
        const int32_t colorants[2] = {in.ConsumeIntegralInRange<int32_t>(1, 8), 0};
        const double values[2] = {in.ConsumeBool() ? 100.0 : 50.0, 0};
        pipe->SetColor(in.ConsumeIntegralInRange<int32_t>(1, 8), colorants, values);
        break;
      }
      case 6:
        if (in.ConsumeBool())
          pipe->SetShadingColor(Shading(in), identity);
        else
          pipe->ObjectShading(Shading(in));
        break;
      case 7:
        pipe->OverPrint(in.ConsumeBool() ? 1 : 0);
        break;
      case 8:
        pipe->JobInfo(Pick(in, {"BOX", "PAGE", "TITLE"}), nullptr, ODL_TYPE_NONE);
        break;
      default:
        // Unlinked and linked again: an open page is closed.
        pipe->Link(nullptr);
        // Each Link is handed a reference of its own, hence a new one here.
        pipe->Link(ODL_ConsumerAddRef(sink));
        break;
    }
    // Checked after every step, so a failure points to the operation that caused it.
    qxfuzz::Check(!sink->unbalanced, "more restores than saves at the next component");
  }
  ODL_ConsumerRelease(pipe);
  ODL_ConsumerRelease(sink);
  ODL_ContextRelease(env);
  return 0;
}
