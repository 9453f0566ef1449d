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

namespace {

int gSeparationsChanged = 0;
void CountSeparationsChanged(void*) { ++gSeparationsChanged; }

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
