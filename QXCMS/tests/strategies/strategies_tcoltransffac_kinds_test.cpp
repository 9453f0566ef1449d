// Strategy objects of a kind made by the factory outside its register, and unique names.
#include "qxcms_test_util.h"

#include "tcoltransf.h"
#include "tcoltransffac.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Asks the factory of a freshly opened tree for strategy objects of a given kind and for generated
// names. The objects come back as raw pointers that the caller owns, hence the unique_ptr around
// each, and creating one does not add it to the factory's names. Kinds outside 1 to 3 give null,
// and a name that does not fit its buffer gives -1.
class StrategyFactoryKindsTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    TColTransfFac *fac() { return tree.lib()->GetColTransfFac(); }
};

TEST_F(StrategyFactoryKindsTest, ObjectsOfEachKind)
{
    for (int32_t kind : {1, 2, 3}) {
        SCOPED_TRACE(kind);
        std::unique_ptr<ColTransf> fresh(fac()->NewDefaultOfKind(kind));
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->GetKind(), kind);
        // One strategy name is read under all three kinds; the object takes the kind asked for.
        std::unique_ptr<ColTransf> read(fac()->NewOfKind("Spot inks to CMYK", kind));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->GetKind(), kind);
        EXPECT_STREQ(read->GetName(), "Spot inks to CMYK");
    }
    for (int32_t kind : {0, 4, -1}) {
        EXPECT_EQ(fac()->NewDefaultOfKind(kind), nullptr);
        EXPECT_EQ(fac()->NewOfKind("Spot inks to CMYK", kind), nullptr);
    }
    // Neither is listed.
    const size_t listed = fac()->GetNames().size();
    // Kept alive while the names are counted again, so an unchanged count cannot come from its
    // removal.
    std::unique_ptr<ColTransf> extra(fac()->NewDefaultOfKind(1));
    EXPECT_EQ(fac()->GetNames().size(), listed);
}

TEST_F(StrategyFactoryKindsTest, UniqueNames)
{
    char buffer[32];
    ASSERT_EQ(fac()->MakeUniqueStrategyName(buffer, sizeof buffer), 0);
    // Nine characters of default prefix and six digits make 15, so 16 bytes with the terminator is
    // the smallest buffer accepted.
    ASSERT_EQ(std::strlen(buffer), 15u);
    EXPECT_EQ(std::string(buffer).substr(0, 9), "strategy_");
    for (size_t i = 9; i < 15; ++i)
        EXPECT_TRUE(buffer[i] >= '0' && buffer[i] <= '9');
    ASSERT_EQ(fac()->MakeUniqueStrategyName(buffer, sizeof buffer, "Proof "), 0);
    EXPECT_EQ(std::string(buffer).substr(0, 6), "Proof ");
    // Buffers too short are refused and left alone.
    std::strcpy(buffer, "kept");
    EXPECT_EQ(fac()->MakeUniqueStrategyName(buffer, 11), -1);
    EXPECT_EQ(fac()->MakeUniqueStrategyName(buffer, 15), -1); // "strategy_" + 6 digits + end
    EXPECT_EQ(fac()->MakeUniqueStrategyName(buffer, 12, "a much longer prefix"), -1);
    EXPECT_STREQ(buffer, "kept");
    EXPECT_EQ(fac()->MakeUniqueStrategyName(nullptr, 32), -1);
    // Comes last because success overwrites the marker text that the refused calls had to leave in
    // place.
    EXPECT_EQ(fac()->MakeUniqueStrategyName(buffer, 16), 0);
}

} // namespace
