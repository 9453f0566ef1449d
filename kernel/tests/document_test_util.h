// A test fixture over a fresh current document: the classes set up, the ink table started and
// given to the document, its paint table reset; everything released after the test.
#pragma once

#include "kernel_test_util.h"
#include "model/inkdb.h"
#include "model/quor_docobj.h"
#include "model/superclass.h"
#include "tools/ptb.h"
#include "tools/seprec.h"

class DocumentTest : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    INKDB_init();
    doc = DOC_new(1);
    DOC_of(doc)->ink_table = INKDB_table();
    KRN_set_current_document(doc);
    DOC_reset_paint_table(doc);
  }
  void TearDown() override {
    KRN_set_current_document(nullptr);
    DOC_delete(&doc);
    INKDB_exit();
    SEP_exit();
    INK_reset_settings_for_tests();
    KRN_reset_print_hooks();
  }
  OBJ* doc = nullptr;
};
