// What reference objects say they are and print: a reference to a text (keyed) definition, to
// a placed file, and to any other internal definition.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "kernel_test_util.h"
#include "model/libobj.h"
#include "model/refobj.h"
#include "reuse/reuse_msg.h"
#include "model/superclass.h"
#include "model/xlib.h"

// Checks the text reference objects give about themselves, both the short description and the
// longer print, for keyed, form, externally placed and empty definitions. Each case builds a
// definition, wraps it in a reference, calls the function through the reference's class and
// compares the result with the definition's serial. Serials are read from the objects at run time,
// so the checks do not depend on how many objects were made before.
TEST(ReferenceDescriptions, TextAndImageDefinitionsByTheirSerial) {
  KERNEL_setup_classes();
  LWQ_TMatrix m;
  OBJ* glyph = LIBDEF_new_keyed(CNTOBJ_new_rectangle(0, 0, 1, 1), 7, 65);
  OBJ* text = REFOBJ_new(&m, glyph);
  OBJ* group = COMBI_new();
  OBJ_insert_first(group, CNTOBJ_new_rectangle(0, 0, 10, 5));
  OBJ* form = FORMDEF_new(group);
  OBJ* image = REFOBJ_new(&m, form);
  char described[512] = {};
  OBJ_class(text)->describe(text, 0, described);
  EXPECT_EQ(std::string(described), "Internal Text Object " + std::to_string(glyph->hdr.serial));
  OBJ_class(image)->describe(image, 0, described);
  EXPECT_EQ(std::string(described), "Internal Image Object " + std::to_string(form->hdr.serial));
  // With no definition to name, the reference falls back to the image wording and serial 0.
  OBJ* empty = REFOBJ_new_empty();
  OBJ_class(empty)->describe(empty, 0, described);
  EXPECT_STREQ(described, "Internal Image Object 0");
  OBJ_delete(&empty);
  OBJ_delete(&text);
  OBJ_delete(&image);
}

namespace {
std::string gPrinted;
int Collect(const char* text) {
  gPrinted += text;
  return 1;
}
// Gathers the pieces a print sends to the callback into one string. The hooks are reset before
// returning, and gPrinted keeps the text so that a failed check can show it.
std::string Printed(OBJ* o) {
  gPrinted.clear();
  msg_set_callback(&Collect);
  OBJ_class(o)->print(o, 0);
  KRN_reset_print_hooks();
  return gPrinted;
}
}  // namespace

TEST(ReferenceDescriptions, PrintsTellTheDefinitionKindsApart) {
  KERNEL_setup_classes();
  LWQ_TMatrix m;
  char serial[16];
  OBJ* glyph = LIBDEF_new_keyed(CNTOBJ_new_rectangle(0, 0, 1, 1), 7, 65);
  OBJ* text = REFOBJ_new(&m, glyph);
  // The print pads serials to six digits, so 42 would appear as 000042.
  std::snprintf(serial, sizeof serial, "%06d", glyph->hdr.serial);
  EXPECT_NE(Printed(text).find(std::string(" TXTDEF=") + serial + "\n\tT =  "), std::string::npos) << gPrinted;
  OBJ* group = COMBI_new();
  OBJ_insert_first(group, CNTOBJ_new_rectangle(0, 0, 10, 5));
  OBJ* form = FORMDEF_new(group);
  OBJ* image = REFOBJ_new(&m, form);
  std::snprintf(serial, sizeof serial, "%06d", form->hdr.serial);
  // The leading space matters: " DEF=" cannot match inside " TXTDEF=", so the keyed form of the
  // line would fail here.
  EXPECT_NE(Printed(image).find(std::string(" DEF=") + serial + "\n"), std::string::npos) << gPrinted;
  OBJ* placed = XLIBDEF_new(XLIB_new("/nowhere/art.grs", 3));
  OBJ* external = REFOBJ_new(&m, placed);
  std::snprintf(serial, sizeof serial, "%06d", placed->hdr.serial);
  // For a placed file the serial is followed by the path and the number given to XLIB_new, here 3,
  // printed as /#3.
  EXPECT_NE(Printed(external).find(std::string(" DEF=") + serial + "=/nowhere/art.grs/#3\n"), std::string::npos)
      << gPrinted;
  OBJ* empty = REFOBJ_new_empty();
  EXPECT_NE(Printed(empty).find(" DEF=000000\n"), std::string::npos) << gPrinted;
  OBJ_delete(&empty);
  OBJ_delete(&external);
  OBJ_delete(&text);
  OBJ_delete(&image);
}
