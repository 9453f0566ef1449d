// Helpers the bridge's test programs share: the first paint of an object, a merge to painted
// objects with its time line kept off the test's output, and a group tagged as a blend group.
#pragma once

#include <gtest/gtest.h>

#include "bridge/quor2gma.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/paint.h"
#include "model/superclass.h"
#include "model/tags.h"

namespace bridgetest {

inline PAINT* PaintOf(OBJ* o) {
  OBJ_ITER it;
  OBJ_attr_iter_first(&it, o);
  ATTR* a = nullptr;
  if (!ATTR_iter_next(&it, &a)) return nullptr;
  PAINTREF* ref = ATTR_get_paint_ref(a);
  return ref != nullptr && ref->paint != nullptr ? ref->paint->paint : nullptr;
}

inline OBJ* MergeQuietly(OBJ* root) {
  testing::internal::CaptureStdout();
  OBJ* merged = QUOR2GMA_MergeToObjects(root);
  testing::internal::GetCapturedStdout();
  return merged;
}

// The group tagged as a blend group, as the only child of a new root.
inline OBJ* TaggedRoot(OBJ* group) {
  TAG_new_int(group, "odl_tag", "blend", 1);
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, group);
  return root;
}

}  // namespace bridgetest
