// The CID CMap mapping iterators and the code walk over a CMap and its parents.
#include "fontdb/GFCMapCIDCodeIterator.h"

#include "fontformats/GFLimits.h"

#include "foundation/GInStream.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
GFCMapCID Parse(const std::string& name, const std::string& body, const std::string& space = "<00> <FF>")
{
    std::string text = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (Test) /Supplement 0 >> def\n"
                       "/CMapName /" +
                       name + " def\n/CMapType 1 def\n1 begincodespacerange\n" + space +
                       "\nendcodespacerange\n" + body + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    GBuffer b(reinterpret_cast<const unsigned char*>(text.data()), int32_t(text.size()));
    GMemoryInStream s(b);
    return GFCMapCID(static_cast<const GInStream&>(s));
}

std::string Walk(const GFCMapCID& cmap, bool notdef = false)
{
    GFCMapCIDCodeIterator it(cmap, notdef);
    std::ostringstream o;
    while (it.Next()) {
        const GSmallByteString& c = it.GetCode();
        for (int i = 0; i < c.GetLength(); ++i)
            o << std::hex << int(c.GetData()[i]);
        o << std::dec << "(" << it.GetCID() << ") ";
    }
    return o.str();
}
}  // namespace

TEST(GFCMapCIDCodeIterator, SinglesRangesParentsAndNotdef)
{
    GFCMapCID a = Parse("A", "2 begincidchar\n<01> 5\n<03> 7\nendcidchar\n1 begincidrange\n<02> <04> 10\nendcidrange\n"
                             "1 beginnotdefrange\n<f0> <f1> 1\nendnotdefrange\n");
    EXPECT_EQ(Walk(a), "1(5) 2(10) 3(11) 3(7) 4(12) ");
    EXPECT_EQ(Walk(a, true), "f0(1) f1(2) ");
    GFCMapCID parent = Parse("P", "1 begincidrange\n<01> <05> 100\nendcidrange\n");
    GFCMapCID child = Parse("C", "1 begincidchar\n<03> 7\nendcidchar\n");
    child.SetUseCMap(parent);
    EXPECT_EQ(Walk(child), "1(100) 2(101) 3(7) 4(103) 5(104) ");
    GFCMapCID empty = Parse("E", "");
    EXPECT_EQ(Walk(empty), "");
    GFCMapCID ascii = Parse("R", "1 begincidrange\n<20> <7e> 1\nendcidrange\n");
    GFCMapCIDRangeIterator r(ascii);
    int32_t n = 0, last = 0;
    while (r.Next()) {
        ++n;
        last = r.GetCID();
        EXPECT_EQ(r.GetCode().GetLength(), 1);
    }
    EXPECT_EQ(n, 95);
    EXPECT_EQ(last, 95);
}

TEST(GFCMapCIDCodeIterator, AFourByteRangeIsWalkedOnlyUpToTheCap)
{
    GFCMapCID big = Parse("B", "1 begincidrange\n<00000000> <ffffffff> 0\nendcidrange\n", "<00000000> <ffffffff>");
    GFCMapCIDCodeIterator it(big, false);
    int64_t n = 0;
    while (it.Next() && n < 10000000)
        ++n;
    EXPECT_EQ(n, GFLimits::kMaxRangeCodes);
}
