// A handler recording every kernel message number from 0 to 255 sees the messages of a run of
// edits (attributes, tags, layer names and print state, moves, transforms, visibility and
// activation, destruction, deletion) in the order the edits
// send them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ZADaduBase/LWQGeometry.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "kernel_test_util.h"
#include "document/kmessage.h"
#include "model/layer.h"
#include "model/paintattr.h"
#include "reuse/reuse_msg.h"
#include "model/tags.h"

namespace {

std::vector<std::string> gLog;
const void* gWatched[4] = {};

// Object arguments are named by their place in gWatched; others by the number alone.
std::string Name(int n, void* arg) {
  for (int i = 0; i < 4; ++i)
    if (arg && arg == gWatched[i]) return std::to_string(n) + ":" + "LCGA"[i];
  if (n == 202) {
    const OBJ_CHANGE* c = static_cast<const OBJ_CHANGE*>(arg);
    for (int i = 0; i < 4; ++i)
      if (c->object == gWatched[i]) return "202:" + std::string(1, "LCGA"[i]) + ":" + std::to_string(c->level);
  }
  return std::to_string(n);
}
template <int N>
void Record(void* arg) {
  gLog.push_back(Name(N, arg));
}
template <std::size_t... N>
void RecordAll(std::index_sequence<N...>) {
  (add_message_handler(static_cast<int>(N), &Record<static_cast<int>(N)>), ...);
}

}  // namespace

TEST(EditMessages, ARecordingHandlerSeesEveryEditInOrder) {
  KERNEL_setup_classes();
  reset_message_handlers();
  OBJ* root = LAYER_new();
  OBJ_set_attached_tree(root, 1);
  OBJ_set_active(root, 1);
  OBJ* layer = LAYER_new();
  OBJ_insert_first(root, layer);
  OBJ* contour = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ_insert_first(layer, contour);
  OBJ* group = COMBI_new();
  gWatched[0] = layer;
  gWatched[1] = contour;
  gWatched[2] = group;
  RecordAll(std::make_index_sequence<256>{});

  ATTR* fill = FILLPAINT_new();
  ATTR* stroke = STROKEPAINT_new();
  gWatched[3] = stroke;
  OBJ_append_attribute(contour, fill);    // the first attribute: a change of the contour
  OBJ_append_attribute(contour, stroke);  // beside another: a change here
  ATTR_remove(stroke);                    // a change, then the attribute leaves
  EXPECT_EQ(gLog, (std::vector<std::string>{"202:C:254", "202:C:254", "202:C:254"}));

  gLog.clear();
  TAG* tag = TAG_new_int(contour, "QUOR", "Edit", 1);
  TAG_remove(tag);  // the contour is attached: the tag stays alive
  EXPECT_EQ(gLog, (std::vector<std::string>{"168", "220:C", "220:C"}));

  gLog.clear();
  EXPECT_EQ(LAYER_set_name(layer, "Top"), 1);
  LAYER_set_printable(layer, 0);
  LAYER_set_printable(layer, 0);  // already so: nothing
  EXPECT_EQ(gLog, (std::vector<std::string>{"254:L", "223:L", "223:L"}));

  gLog.clear();
  OBJ_insert_first(layer, group);   // a detached group joins the attached layer
  OBJ_insert_last(group, contour);  // the contour moves from the layer into the group
  EXPECT_EQ(gLog, (std::vector<std::string>{"142:G", "202:G:255", "114:G", "202:C:254", "113:C", "147:C", "202:C:254",
                                            "114:C"}));

  gLog.clear();
  LWQ_TMatrix shift;
  LWQ_MatrixIdentity(&shift);
  LWQ_MatrixTranslate(&shift, 2, 0);
  // Before and after the change, then the transform's own; the contour inside (unnamed) is
  // transformed as an object of its own between them.
  OBJ_transform(contour, &shift);
  EXPECT_EQ(gLog, (std::vector<std::string>{"202:C:255", "202", "202", "112", "202:C:255", "112:C"}));

  gLog.clear();
  OBJ_set_visible_in_separation(contour, 0, 2);
  OBJ_set_visible_in_separation(contour, 0, 2);  // already hidden there: nothing
  OBJ_set_active(contour, 0);
  OBJ_set_active(contour, 1);
  EXPECT_EQ(gLog, (std::vector<std::string>{"202:C:255", "119:C", "119", "142:C", "142"}));

  gLog.clear();
  OBJ_destroy(group);  // no logger records: the group goes, and is deleted with its contents
  // The contour's deletion is announced to the positions held on it (159) before it goes.
  EXPECT_EQ(gLog, (std::vector<std::string>{"202:G:255", "113:G", "147:G", "198", "159", "198", "198:C", "198:G"}));

  gLog.clear();
  reset_message_handlers();
  gWatched[3] = nullptr;
  ATTR_delete(&stroke);
  TAG* loose = tag;
  ATTR* tagAttr = &loose->attr;
  ATTR_delete(&tagAttr);
  OBJ_delete(&root);
}
