// Separation records let a released ink go, whether or not they are in the lists.
#include <gtest/gtest.h>

#include "model/ink.h"
#include "document/kmessage.h"
#include "model/ptra.h"
#include "tools/seprec.h"
#include "model/superclass.h"

TEST(SeparationRecords, AReleasedInkLeavesEveryLiveRecord) {
  KERNEL_setup_classes();
  SEP_init_class();
  EXPECT_GE(message_handler_count(198), 1);
  SEP_RECORD* listed = SEP_new(0, 1);
  SEP_RECORD* loose = SEP_alloc();  // never placed in a list
  loose->mode = 0;
  INK* ink = INK_create(nullptr, "Released Spot");
  INK* other = INK_create(nullptr, "Kept Spot");
  SEP_add_ink(listed, ink);
  SEP_add_ink(loose, other);
  SEP_add_ink(loose, ink);
  ASSERT_EQ(PTRA_count(listed->inks), 1);
  ASSERT_EQ(PTRA_count(loose->inks), 2);
  listed->own_ink = ink;
  INK_release(&ink);
  EXPECT_EQ(PTRA_count(listed->inks), 0);
  EXPECT_EQ(listed->own_ink, nullptr);
  ASSERT_EQ(PTRA_count(loose->inks), 1);
  EXPECT_EQ(loose->inks->elements[0], other);
  EXPECT_NE(loose->own_ink, nullptr);  // its own copy of the first ink stays
  // A record that is no ink leaves the records alone.
  SEP_on_record_released(nullptr);
  SEP_on_record_released(listed);
  EXPECT_EQ(PTRA_count(loose->inks), 1);
  SEP_clear_inks(loose);
  SEP_delete(&loose);
  SEP_delete(&listed);
  INK_release(&other);
}
