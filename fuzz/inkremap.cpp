// INKREMAP dictionaries into the colorant-remap pipe: the nine Arrays present or not, elements of
// every value kind (texts, numbers, Null, halftone Dicts with any mode and fields, short and
// missing simulations and attributes), given before or after linking, then colorants, colours,
// halftones, images, blend modes and job brackets sent through the pipe. Every operation must
// report and return, never fault.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "odl/odl_colorantremappipeclass.h"
#include "odl/odl_keys.h"
#include "vuro/array_baseclass.h"
#include "odl_fuzz_env.h"

namespace {

// PutElement and RemapDict index these tables with fixed upper bounds, 6 for the seven names and 5
// for the six books. A table that shrinks must have those bounds lowered too, and a new entry is
// not drawn until they are raised. "SpotA" and "spota" differ only in case, and both tables hold
// an empty text.
const char* const kNames[] = {"SpotA", "spota", "None", "Registration", "Cyan", "", "X"};
const char* const kBooks[] = {"BookA", "", "$technical", "$special", "process", "Y"};

VURO_Object* HalftoneDict(FuzzedDataProvider& in) {
  VURO_Object* d = VURO_New(VURO_DictClass());
  // The mode is set in every Dict, whereas the shape, frequency, angle and accuracy below each
  // depend on a draw, so a mode often comes without the fields that would go with it.
  VURO_DiPutIntStringKey(d, in.ConsumeIntegralInRange<int32_t>(-1, 4), "HTMODE");
  if (in.ConsumeBool()) VURO_DiPutStringKey(d, in.ConsumeBool() ? "None" : "Round", kVURO_StringCopy, "DOTSHAPE");
  if (in.ConsumeBool()) VURO_DiPutDoubleStringKey(d, in.ConsumeFloatingPointInRange<double>(-10, 300), "FREQUENCY");
  if (in.ConsumeBool()) VURO_DiPutIntStringKey(d, in.ConsumeIntegralInRange<int32_t>(-10, 90), "ANGLE");
  if (in.ConsumeBool()) VURO_DiPutIntStringKey(d, in.ConsumeIntegralInRange<int32_t>(0, 3), "ACCURACY");
  // Sizes and a samples block that holds them.
  const int32_t w = in.ConsumeIntegralInRange<int32_t>(-2, 16), h = in.ConsumeIntegralInRange<int32_t>(-2, 16);
  const int32_t w2 = in.ConsumeIntegralInRange<int32_t>(0, 8), h2 = in.ConsumeIntegralInRange<int32_t>(0, 8);
  VURO_DiPutIntStringKey(d, w, "WIDTH");
  VURO_DiPutIntStringKey(d, h, "HEIGHT");
  VURO_DiPutIntStringKey(d, w2, "WIDTH2");
  VURO_DiPutIntStringKey(d, h2, "HEIGHT2");
  if (in.ConsumeBool()) {
    // Negative sizes count as 0 here but are stored unclamped above. With w = -2, h = 16, w2 = 3
    // and h2 = 4 the block has 0 * 16 + 12 + 1 = 13 entries. The extra one keeps the count above
    // zero when all sizes are 0. If the ranges above grow, this sum must still cover both areas.
    const size_t n = size_t(std::max(0, w) * std::max(0, h) + w2 * h2) + 1;
    void* block = std::calloc(n, sizeof(uint16_t));
    VURO_DiPutStringKey(d, block, kVURO_PtrCopy, "SAMPLES");
  }
  return d;
}

// Puts one element of a drawn kind into the array, whatever the key expects. The key matters only
// for texts, where an odd number takes a book and an even one a name, the same split RemapDict
// makes.
void PutElement(FuzzedDataProvider& in, VURO_Object* array, int key) {
  switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0:
      VURO_ArPutAt(array, nullptr, kVURO_Null, -2);
      break;
    case 1:
      VURO_ArPutIntAt(array, in.ConsumeIntegral<int32_t>(), -2);
      break;
    case 2:
      VURO_ArPutDoubleAt(array, in.ConsumeFloatingPoint<double>(), -2);
      break;
    case 3:
      VURO_ArPutStringCopyAt(
          array, key % 2 ? kBooks[in.ConsumeIntegralInRange<int>(0, 5)] : kNames[in.ConsumeIntegralInRange<int>(0, 6)],
          -2);
      break;
    case 4:
      // A null pointer through the object call, as distinct from case 0, which puts an element of
      // the Null kind.
      VURO_ArPutObjectCopyAt(array, nullptr, -2);
      break;
    case 5:
      VURO_ArPutObjectCopyAt(array, HalftoneDict(in), -2);
      break;
    default: {
      // A nested array of 0 to 5 numbers, integers and doubles mixed, so its length and its
      // element kinds vary independently. The doubles run from -1 to 101, just past both ends of 0
      // to 100.
      VURO_Object* inner = VURO_New(VURO_ArrayClass());
      const int n = in.ConsumeIntegralInRange<int>(0, 5);
      for (int i = 0; i < n; ++i) {
        if (in.ConsumeBool())
          VURO_ArPutIntAt(inner, in.ConsumeIntegralInRange<int32_t>(-2, 3), -2);
        else
          VURO_ArPutDoubleAt(inner, in.ConsumeFloatingPointInRange<double>(-1, 101), -2);
      }
      VURO_ArPutObjectCopyAt(array, inner, -2);
    }
  }
}

// The order of the keys carries meaning: the first four are the text Arrays, with inks at even and
// groups at odd positions. A key inserted among them would shift which table its neighbours draw
// from. The caller owns the Dict that comes back and must destruct it or give it away.
VURO_Object* RemapDict(FuzzedDataProvider& in) {
  static const char* const kKeys[] = {"FROMINKS", "FROMGROUP",   "TOINKS",     "TOGROUP", "TOHT",
                                      "FROMHT",   "TOCMYKSIMUL", "TORGBSIMUL", "INKATTRS"};
  VURO_Object* dict = VURO_New(VURO_DictClass());
  const int entries = in.ConsumeIntegralInRange<int>(0, 8);
  for (int k = 0; k < 9; ++k) {
    // A spent input makes the provider return the low end of a range, here 0, so the Arrays still
    // to come are all left out and the Dict ends early.
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) continue;  // an Array left out
    VURO_Object* array = VURO_New(VURO_ArrayClass());
    // About half the Arrays share the length drawn once above, so their entries line up; the
    // others get a length of their own. With entries = 5, FROMINKS may hold 5 elements and TOINKS
    // only 2.
    const int n = in.ConsumeBool() ? entries : in.ConsumeIntegralInRange<int>(0, 8);
    for (int i = 0; i < n; ++i) {
      // Mostly the expected kind: texts for names and books, Dicts or Null for halftones.
      if (k < 4 && in.ConsumeIntegralInRange<int>(0, 7) != 0)
        VURO_ArPutStringCopyAt(
            array, k % 2 ? kBooks[in.ConsumeIntegralInRange<int>(0, 5)] : kNames[in.ConsumeIntegralInRange<int>(0, 6)],
            -2);
      else
        PutElement(in, array, k);
    }
    VURO_DiPutStringKey(dict, array, kVURO_ObjectCopy, kKeys[k]);
  }
  return dict;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  ODL_TEnvironment* env = OdlFuzzEnvironment();
  ODL_TBase* consumer = ODL_ConsumerAddRef(new ODL_TBase(ODL_ContextAddRef(env)));
  const int32_t all = 8191;
  consumer->Option("REGISTER_CC", &all, ODL_TYPE_INT);
  ODL_TPipeColorantRemap* pipe = ODL_TPipeColorantRemap_Create(ODL_ContextAddRef(env));
  // The GIVEN type passes the Dict to the pipe, so nothing destructs it here. When the draw is
  // false the pipe is linked and starts its job with no remap set, and case 0 may supply one
  // later.
  if (in.ConsumeBool()) pipe->Option("INKREMAP", RemapDict(in), ODL_TYPE_OBJECT_GIVEN);
  pipe->Link(ODL_ConsumerAddRef(consumer));
  pipe->JobStructure(ODL_BEGINJOB, nullptr, 0);
  const uint32_t colours[4] = {1, 2, 3, 4};
  // The test for remaining bytes ends the run with the input. Without it the draws would keep
  // returning their minimum, and the rest of the 300 steps would repeat case 0 with empty Dicts.
  for (int step = 0; step < 300 && in.remaining_bytes() > 0; ++step) {
    // Drawn before the operation, so every step uses up this value even when its case ignores it.
    const int32_t index = in.ConsumeIntegralInRange<int32_t>(-1, 9);
    switch (in.ConsumeIntegralInRange<int>(0, 11)) {
      case 0: {
        VURO_Object* dict = RemapDict(in);
        // Both ways of handing over an object: with the plain type the Dict stays ours and is
        // destructed after the call, with the GIVEN type it must not be touched again.
        if (in.ConsumeBool()) {
          pipe->Option("INKREMAP", dict, ODL_TYPE_OBJECT);
          VURO_Destruct(dict);
        } else {
          pipe->Option("INKREMAP", dict, ODL_TYPE_OBJECT_GIVEN);
        }
        break;
      }
      case 1: {
        ColorantAttributes a{in.ConsumeProbability<double>(), in.ConsumeIntegralInRange<int32_t>(0, 2)};
        pipe->DefColorant(index, kBooks[in.ConsumeIntegralInRange<int>(0, 5)],
                          kNames[in.ConsumeIntegralInRange<int>(0, 6)], in.ConsumeBool() ? &a : nullptr);
        break;
      }
      case 2: {
        uint32_t h = 0;
        if (in.ConsumeBool()) {
          h = pipe->GblDefScreen(in.ConsumeBool() ? "Round" : "None", in.ConsumeFloatingPointInRange<double>(1, 300),
                                 in.ConsumeFloatingPointInRange<double>(0, 90), nullptr);
        } else {
          const uint16_t t[16] = {};
          h = pipe->GblDefThresholds(2, 2, in.ConsumeIntegralInRange<uint32_t>(0, 2),
                                     in.ConsumeIntegralInRange<uint32_t>(0, 2), t);
        }
        // Either the handle just defined or an arbitrary number from 0 to 20, which may belong to
        // an earlier step or to no definition at all.
        pipe->DefHalftone(index, in.ConsumeBool() ? h : in.ConsumeIntegralInRange<uint32_t>(0, 20));
        break;
      }
      case 3: {
        // The index may be -1 or 0, so the list can open with a negative number or a 0 ahead of a
        // real colorant. The unused tail is filled with 0.
        int32_t colorants[4] = {index, in.ConsumeIntegralInRange<int32_t>(0, 9), 0, 0};
        const double values[4] = {in.ConsumeFloatingPointInRange<double>(0, 100), 100, 0, 0};
        pipe->SetColor(in.ConsumeIntegralInRange<int32_t>(0, 5), colorants, values);
        break;
      }
      case 4: {
        const int32_t colorants[3] = {index, in.ConsumeIntegralInRange<int32_t>(1, 9), 0};
        const double values[3] = {50, 25, 0};
        pipe->DefColor(in.ConsumeIntegralInRange<int32_t>(0, 4), colorants, values);
        break;
      }
      case 5:
        // Numbers reach 5 while case 4 defines only 0 to 4, so a colour that was never defined is
        // also asked for.
        pipe->SetIdxColor(in.ConsumeIntegralInRange<int32_t>(0, 5), in.ConsumeIntegralInRange<int32_t>(0, 5));
        break;
      case 6:
        pipe->BlendMode(in.ConsumeIntegralInRange<int32_t>(0, 3));
        break;
      case 7:
        pipe->OverPrint(in.ConsumeBool());
        break;
      case 8: {
        OfferedDataMode o{4,
                          4,
                          8,
                          in.ConsumeIntegralInRange<int32_t>(0, 2),
                          ODL_PIXEL_INTERLEAVED,
                          ODL_BASIC,
                          in.ConsumeBool() ? colours : nullptr};
        RequestedDataMode r = ODL_DefaultRequestedMode(o);
        const double m[6] = {1, 0, 0, 1, 0, 0};
        // The image is ended only if it was accepted, that is, if the result is not negative. No
        // lines are sent in between, so an accepted image ends without data.
        if (pipe->ObjectImage(1, "i", in.ConsumeIntegralInRange<int32_t>(1, 4), m,
                              in.ConsumeIntegralInRange<uint32_t>(0, 4), 0, 0, &o, &r, nullptr) >= 0)
          pipe->EndObjectImage();
        break;
      }
      case 9:
        // Begin and end are drawn freely, so a job may be begun twice or ended twice. Likewise,
        // the restore below may come without a save.
        pipe->JobStructure(in.ConsumeBool() ? ODL_ENDJOB : ODL_BEGINJOB, nullptr, 0);
        break;
      case 10:
        pipe->GstateSave();
        break;
      default:
        pipe->GstateRestore();
        break;
    }
  }
  // The loop can stop inside a job or with saved states, so the pipe is released in whatever state
  // it is in. Link was given a reference of its own, which is why the one held here is still
  // released separately.
  ODL_ConsumerRelease(pipe);
  ODL_ConsumerRelease(consumer);
  ODL_ContextRelease(env);
  return 0;
}
