// The separation build after a kernel error: the error reaches the caller, and the next build
// works again.
#include <gtest/gtest.h>

#include "document_test_util.h"
#include "kernel_test_util.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document/kmessage.h"
#include "document/settings.h"
#include "tools/seprec.h"
#include "reuse/reuse_msg.h"

#include <string>
#include <vector>

namespace {

int gSeparationsChanged = 0;
void CountSeparationsChanged(void*) { ++gSeparationsChanged; }

std::string gPrinted;
int CollectPrint(const char* text) {
  gPrinted += text;
  return 1;
}

using SeparationBuild = DocumentTest;

}  // namespace

// An allocation that fails inside the build is raised to the caller after the build has
// cleared its re-entry guard and sent message 219; a later rebuild builds every separation.
TEST_F(SeparationBuild, ARaiseInsideTheBuildLeavesLaterBuildsWorking) {
  for (const char* name : {"Gold", "Silver", "Copper"}) INKDB_activate(INK_create(nullptr, name));
  SEP_rebuild();
  ASSERT_EQ(SEP_count(), 3);
  add_message_handler(219, &CountSeparationsChanged);
  // The first budgets that make the build fail; each failure still reports the change.
  int failures = 0;
  for (long budget = 0; budget < 64; ++budget) {
    gSeparationsChanged = 0;
    const int code = RaisedWithHeapBudget(budget, [] { SEP_rebuild(); });
    if (code == 0) break;
    ++failures;
    EXPECT_EQ(code, kLWQ_ErrorAllocation);
    EXPECT_EQ(gSeparationsChanged, 1);
    // The next build is not refused as a re-entry.
    gSeparationsChanged = 0;
    SEP_rebuild();
    EXPECT_EQ(gSeparationsChanged, 1);
    EXPECT_EQ(SEP_count(), 3) << "budget " << budget;
    EXPECT_EQ(SEP_count_mode(1), 3);
  }
  EXPECT_GT(failures, 0);
  remove_message_handler(219, &CountSeparationsChanged);
}

// A technical ink is opaque while technical separations are off (it knocks out, printing on no
// separation of its own) and not while they are on; the switch also decides its separation.
TEST_F(SeparationBuild, TechnicalInksAreOpaqueWhileTechnicalSeparationsAreOff) {
  const int knockOut = IO_get_technical_separations();  // 1: technical separations off
  INK* die = INK_create(nullptr, "Die Line");
  INK_set_type(die, INK_TYPE_TECHNICAL);
  INKDB_activate(die);
  INK* spot = INK_create(nullptr, "Spot");
  INKDB_activate(spot);
  IO_set_technical_separations(0);
  EXPECT_EQ(IO_get_technical_separations(), 1);
  EXPECT_EQ(INK_is_opaque(die), 1);
  EXPECT_EQ(INK_is_opaque(spot), 0);
  EXPECT_EQ(SEP_find(die), nullptr);
  IO_set_technical_separations(1);
  EXPECT_EQ(IO_get_technical_separations(), 0);
  EXPECT_EQ(INK_is_opaque(die), 0);
  EXPECT_NE(SEP_find(die), nullptr);
  IO_set_technical_separations(knockOut ? 0 : 1);
}

// The trace of a separation: the used mark, the serial number and the index on one line, then
// each ink on a line of its own after three blanks; a null record prints its own line.
TEST_F(SeparationBuild, APrintedSeparationNamesItsMarkSerialIndexAndInks) {
  INK* gold = INK_create(nullptr, "Gold");
  INKDB_activate(gold);
  SEP_rebuild();
  SEP_RECORD* s = SEP_find(gold);  // found, so marked
  ASSERT_NE(s, nullptr);
  msg_set_callback(&CollectPrint);
  gPrinted.clear();
  SEP_print(nullptr);
  EXPECT_EQ(gPrinted, "SEPARATION=NULL\n");
  gPrinted.clear();
  SEP_print(s);
  const std::string head = "X SEP " + std::to_string(s->hdr.serial) + " INDEX=" + std::to_string(s->index) + "\n";
  EXPECT_EQ(gPrinted.substr(0, head.size()), head) << gPrinted;
  EXPECT_EQ(gPrinted.substr(head.size(), 3), "   ") << gPrinted;
  EXPECT_NE(gPrinted.find("Gold", head.size()), std::string::npos) << gPrinted;
  SEP_unmark(s);
  gPrinted.clear();
  SEP_print(s);
  EXPECT_EQ(gPrinted.rfind("  SEP ", 0), 0u) << gPrinted;
  KRN_reset_print_hooks();
}

// Two records of one printing ink are one separation in mode 0 and two in mode 1, and the
// effective mode follows the requested one; without mergeable inks mode 0 collapses into
// mode 1, and asking for it then changes nothing and announces nothing.
TEST_F(SeparationBuild, MergedInksShareAModeZeroSeparationAndWithoutThemModeZeroCollapses) {
  INK* spot = INK_create(nullptr, "Spot");
  INKDB_activate(spot);
  INK* gold = INK_create(nullptr, "Gold");
  INKDB_activate(gold);
  SEP_rebuild();
  EXPECT_EQ(SEP_list(0), nullptr);
  add_message_handler(219, &CountSeparationsChanged);
  gSeparationsChanged = 0;
  const int requested = SEP_get_requested_mode();
  EXPECT_EQ(SEP_set_mode(0), requested);
  EXPECT_EQ(SEP_get_mode(), 1);
  EXPECT_EQ(SEP_get_requested_mode(), 0);
  EXPECT_EQ(gSeparationsChanged, 0);

  INK* again = INK_copy(spot);
  INKDB_activate(again);
  SEP_rebuild();
  EXPECT_EQ(SEP_count_mode(0), 2);
  EXPECT_EQ(SEP_count_mode(1), 3);
  EXPECT_EQ(SEP_get_mode(), 0);  // requested before, now no longer collapsed
  SEP_RECORD* merged = SEP_find_in_mode(spot, 0);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(SEP_find_in_mode(again, 0), merged);
  EXPECT_NE(SEP_find_in_mode(spot, 1), SEP_find_in_mode(again, 1));
  // A look-up leaves the used position of the ink looked up.
  EXPECT_EQ(SEP_find_in_mode(again, 0)->used_position, 2);
  EXPECT_EQ(SEP_find_in_mode(spot, 0)->used_position, 1);
  gSeparationsChanged = 0;
  EXPECT_EQ(SEP_set_mode(1), 0);
  EXPECT_EQ(SEP_get_mode(), 1);
  EXPECT_EQ(gSeparationsChanged, 1);
  EXPECT_EQ(SEP_count(), 3);
  remove_message_handler(219, &CountSeparationsChanged);
}

// A rebuild after an ink left the table keeps the records and masks of the other inks,
// renumbered from 0.
TEST_F(SeparationBuild, ARebuildKeepsTheRecordsOfTheRemainingInks) {
  INK* inks[3] = {INK_create(nullptr, "Gold"), INK_create(nullptr, "Silver"), INK_create(nullptr, "Copper")};
  for (INK* i : inks) INKDB_activate(i);
  SEP_set_mode(1);
  SEP_rebuild();
  SEP_RECORD* copper = SEP_find(inks[2]);
  ASSERT_NE(copper, nullptr);
  EXPECT_EQ(copper->index, 2);
  SEP_set_mask(copper, 0);
  INKDB_deactivate(inks[1]);
  SEP_rebuild();
  ASSERT_EQ(SEP_count(), 2);
  EXPECT_EQ(SEP_find(inks[2]), copper);
  EXPECT_EQ(copper->index, 1);
  EXPECT_EQ(copper->mask, 0u);
  EXPECT_EQ(SEP_get(1, 1), copper);
}

// Inks of one separation are numbered from 1; from the 128th on they all get 128.
TEST_F(SeparationBuild, InksBeyondTheHundredTwentySeventhOfASeparationShareTheLastPosition) {
  INK* spot = INK_create(nullptr, "Spot");
  INKDB_activate(spot);
  std::vector<INK*> copies;
  for (int i = 0; i < 130; ++i) {
    copies.push_back(INK_copy(spot));
    INKDB_activate(copies.back());
  }
  SEP_rebuild();
  ASSERT_EQ(SEP_count_mode(0), 1);
  EXPECT_EQ(spot->sep_order[0], 1);
  EXPECT_EQ(copies[125]->sep_order[0], 127);
  for (int i = 126; i < 130; ++i) EXPECT_EQ(copies[i]->sep_order[0], 128) << i;
}
