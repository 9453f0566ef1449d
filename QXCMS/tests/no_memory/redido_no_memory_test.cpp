// The curve library when memory runs out: the program's allocator can be told to refuse one size
// of request, as the system's allocator does when memory is exhausted.
#include "../../../imageio/tests/refusing_allocator.h"

#include "ccurve_api_dgc.h"
#include "ccurve_resource.h"
#include "ccurve_scrdgc.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

using namespace CCurve;

namespace {

class ScrDgcNoMemoryTest : public qxtest::CurveLibTest {};

const char kSet[] = "[general]\n"
                    "dots=Round\n"
                    "[round]\n"
                    "num=2\nmodulo=90\n"
                    "1=85,0,c85,none\n2=133,45,c133,none\n";

TEST_F(ScrDgcNoMemoryTest, CopyWhoseCurveCannotBeMadeFails)
{
    for (const char *name : {"c85", "c133"}) {
        CCurve_TResource *r = CCurve_NewDgc(lib_, name);
        static_cast<DGC_TDGC *>(r->GetCurve())->SetForm(DGC_TDGC::kBinaryForm);
        ASSERT_EQ(CCurve_SaveDgc(lib_, r, name), 0);
        CCurve_FreeResource(lib_, r);
    }
    DGC_TScrDGC set(kSet, sizeof kSet - 1, lib_);
    ASSERT_EQ(set.status, 0);
    ASSERT_EQ(set.Entries().size(), 2u);
    {
        // A whole copy succeeds.
        DGC_TScrDGC copy(set);
        EXPECT_EQ(copy.status, 0);
        ASSERT_EQ(copy.Entries().size(), 2u);
        EXPECT_NE(copy.Entries()[0].ct, nullptr);
        EXPECT_NE(copy.Entries()[1].ct, nullptr);
    }
    int status = 0;
    size_t entries = 0;
    bool firstHasCurve = true;
    {
        qxtest::Refused refused(sizeof(CCurve_TResource), true);
        DGC_TScrDGC copy(set);
        status = copy.status;
        entries = copy.Entries().size();
        firstHasCurve = copy.Entries().empty() ? true : copy.Entries()[0].lw != nullptr;
    }
    EXPECT_EQ(status, -1);
    // The entries copied are kept, the one whose curve could not be made without it.
    EXPECT_EQ(entries, 2u);
    EXPECT_FALSE(firstHasCurve);
}

} // namespace
