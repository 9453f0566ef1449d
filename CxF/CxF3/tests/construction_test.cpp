// The construct-from-source forms: the code they leave when reading fails, when the error
// handling goes on, and when it ends by an exception.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "cxf3_test_support.h"

namespace {

using namespace cxf3_test;

// A reader whose error handling goes on after every error.
class GoingOn : public lmx::c_xml_reader_memory {
public:
    using lmx::c_xml_reader_memory::c_xml_reader_memory;
    lmx::elmx_error HandleError(lmx::elmx_error, std::string_view, const char*, int) override { return 0; }
};

// A reader whose error handling throws.
class Throwing : public lmx::c_xml_reader_memory {
public:
    using lmx::c_xml_reader_memory::c_xml_reader_memory;
    lmx::elmx_error HandleError(lmx::elmx_error, std::string_view, const char*, int) override {
        throw std::runtime_error("stop");
    }
};

const std::string kLabMissingB = Doc("ColorCIELab", "ColorSpecification=\"CS\"", "<cc:L>50</cc:L><cc:A>-3</cc:A>");

TEST(Cxf3Construction, FailedReadingStillGivesTheObject) {
    lmx::elmx_error code = 99;
    lmx::ErrorDetails d;
    cc::ColorCIELab lab(cc::ColorCIELab::ConstructFromString, kLabMissingB, &code, &d);
    EXPECT_EQ(code, 21);
    EXPECT_EQ(d.code, 21);
    EXPECT_TRUE(lab.IsSetL());
    EXPECT_EQ(lab.GetA(), -3);
    EXPECT_FALSE(lab.IsSetB());
    EXPECT_FALSE(lab.HasRequiredMembers());
    // Without a details record the code is the same.
    cc::ColorCIELab again(cc::ColorCIELab::ConstructFromMemory, kLabMissingB.data(), kLabMissingB.size(), &code);
    EXPECT_EQ(code, 21);
}

TEST(Cxf3Construction, ErrorHandlingThatGoesOn) {
    // A missing member: reading goes on; the object is read as far as it goes.
    GoingOn r(kLabMissingB.data(), kLabMissingB.size());
    lmx::elmx_error code = 99;
    cc::ColorCIELab lab(cc::ColorCIELab::ConstructFromReader, r, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(r.GetErrorDetails().code, 21);
    EXPECT_TRUE(lab.IsSetA());
    EXPECT_FALSE(lab.IsSetB());
    // Another root of the same members: code 16 recorded, the content read all the same.
    const std::string other = Doc("ColorEmissiveCIExyY", "Name=\"n\" ColorSpecification=\"CS\"",
                                  "<cc:x>0.3</cc:x><cc:y>0.4</cc:y><cc:Y>20</cc:Y>");
    GoingOn r2(other.data(), other.size());
    cc::ColorCIExyY xyy(cc::ColorCIExyY::ConstructFromReader, r2, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(r2.GetErrorDetails().code, 16);
    EXPECT_TRUE(xyy.HasRequiredMembers());
    EXPECT_EQ(xyy.GetName(), u"n");
}

TEST(Cxf3Construction, ExceptionKeepsTheStartCode) {
    Throwing r(kLabMissingB.data(), kLabMissingB.size());
    lmx::elmx_error code = 99;
    EXPECT_THROW(cc::ColorCIELab(cc::ColorCIELab::ConstructFromReader, r, &code), std::runtime_error);
    EXPECT_EQ(code, 42);
}

}  // namespace
