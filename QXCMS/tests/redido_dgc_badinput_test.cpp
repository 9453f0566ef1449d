// Damaged and hostile dot-gain curve files opened through the curve library: each is refused
// with its status, nothing of the outside is read, and nothing in the curve tree changes.
#include "ccurve_api.h"
#include "ccurve_api_dgc.h"
#include "ccurve_dgc.h"
#include "ccurve_lib.h"
#include "ccurve_vocab.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;
using namespace CCurve;

namespace {

class DgcBadInputTest : public qxtest::CurveLibTest {
protected:
    std::string GoodImage(DGC_TDGC::FileForm form)
    {
        DGC_TDGC c(lib_);
        const double in[] = {25, 50, 75}, out[] = {35, 65, 85};
        EXPECT_EQ(c.AddMeasuredValues(3, in, out, false), 0);
        c.SetForm(form);
        char *bytes = nullptr;
        const int32_t n = c.GetBytestream(&bytes);
        std::string s(bytes, static_cast<size_t>(n));
        std::free(bytes);
        return s;
    }
    void Put(const std::string &name, const std::string &bytes)
    {
        std::ofstream(root_ + "/" + name, std::ios::binary) << bytes;
    }
    // Every file below the curve root with its bytes.
    std::map<std::string, std::string> Tree() const
    {
        std::map<std::string, std::string> out;
        for (const auto &e : fs::recursive_directory_iterator(root_)) {
            if (e.is_regular_file())
                out[e.path().string()] = qxtest::ReadAll(e.path().string());
        }
        return out;
    }
};

TEST_F(DgcBadInputTest, RefusedWithTheirStatusAndNothingChangesOnDisk)
{
    const std::string binary = GoodImage(DGC_TDGC::kBinaryForm);
    const std::string xml = GoodImage(DGC_TDGC::kXmlForm);
    const std::string secret = root_ + "/../secret.txt";
    std::ofstream(secret) << "TOPSECRET";

    std::string nanParam = xml;
    const size_t at = nanParam.find(" maxDensity=\"");
    ASSERT_NE(at, std::string::npos);
    nanParam.insert(at + std::strlen(" maxDensity=\""), "nan");
    std::string hugeParam = xml;
    hugeParam.insert(hugeParam.find(" min=\"") + std::strlen(" min=\""), "1e99");
    std::string dotra(300, '\0');

    struct Case {
        const char *name;
        std::string bytes;
        int32_t status;
    } cases[] = {
        {"cut.dgc", binary.substr(0, binary.size() - 9), DGC_TDGC::kUnknownFormat},
        {"head.dgc", binary.substr(0, 600), DGC_TDGC::kUnknownFormat},
        {"dotra.dgc", dotra, DGC_TDGC::kUnknownFormat},
        {"entity.dgcx",
         std::string(Vocab::kXmlDeclaration) + "<!DOCTYPE dgcx_xml [<!ENTITY x SYSTEM \"file://" + secret +
             "\">]><dgcx_xml>&x;</dgcx_xml>",
         DGC_TDGC::kXmlRefused},
        {"cut.dgcx", xml.substr(0, xml.size() - 20), DGC_TDGC::kXmlRefused},
        {"entity.cvset",
         std::string(Vocab::kXmlDeclaration) + "<!DOCTYPE colDgc_xml [<!ENTITY x SYSTEM \"file://" + secret +
             "\">]><colDgc_xml>&x;</colDgc_xml>",
         0},
        {"entity.dud",
         "<!DOCTYPE TransferCurveSet [<!ENTITY x SYSTEM \"file://" + secret +
             "\">]><TransferCurveSet><TransferCurve Separation=\"All\" Curve=\"&x;\"/></TransferCurveSet>",
         0},
        {"nan.dgcx", nanParam, DGC_TDGC::kUnknownFormat},
        {"huge.dgcx", hugeParam, DGC_TDGC::kUnknownFormat},
    };
    for (const Case &c : cases)
        Put(c.name, c.bytes);
    const auto before = Tree();
    for (const Case &c : cases) {
        ClearMessages();
        CCurve_TResource *res = CCurve_OpenResourceEx(lib_, c.name, 0);
        EXPECT_EQ(res, nullptr) << c.name;
        if (c.status != 0) {
            EXPECT_EQ(CCurve_GetLastError(lib_), c.status) << c.name;
        } else {
            EXPECT_TRUE(Saw("Error while parsing XML file: ")) << c.name;
        }
        EXPECT_FALSE(Saw("TOPSECRET")) << c.name;
        if (res) {
            // Whatever was made of it cannot be saved over the damaged file either.
            CCurve_SaveDgc(lib_, res, c.name);
            CCurve_FreeResource(lib_, res);
        }
    }
    EXPECT_EQ(Tree(), before);
}

} // namespace
