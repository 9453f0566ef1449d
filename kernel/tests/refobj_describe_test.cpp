// What reference objects say they are: a reference to a text (keyed) definition, and to any
// other internal definition.
#include <gtest/gtest.h>

#include <string>

#include "cmbobj.h"
#include "cntobj.h"
#include "libobj.h"
#include "refobj.h"
#include "superclass.h"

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
  OBJ* empty = REFOBJ_new_empty();
  OBJ_class(empty)->describe(empty, 0, described);
  EXPECT_STREQ(described, "Internal Image Object 0");
  OBJ_delete(&empty);
  OBJ_delete(&text);
  OBJ_delete(&image);
}
