// Writing CxF3 documents: the exact text, missing members, replacing files, value round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <streambuf>

#include "cxf3_test_support.h"

namespace fs = std::filesystem;
using lmx::elmx_error;

namespace {

using namespace cxf3_test;

// ---------------------------------------------------------------------------------------
// Writing.

TEST(Cxf3Writing, ExactText) {
    cc::ColorCIELab lab;
    lab.SetName(u"Red");
    lab.SetColorSpecification(u"CS1");
    lab.SetL(50);
    lab.SetA(-12.5);
    lab.SetB(0);
    std::string text;
    ASSERT_EQ(lab.MarshalToString(text), 0);
    // The whole text is compared, so indents, attribute order and number forms are fixed here. 50
    // is written without a decimal point while zero becomes 0.0, and the xsi namespace is declared
    // although no xsi attribute is used.
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<cc:ColorCIELab xmlns:cc=\"http://colorexchangeformat.com/CxF3-core\"\n"
                    "\t\txmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                    "\t\tName=\"Red\"\n"
                    "\t\tColorSpecification=\"CS1\">\n"
                    "\t<cc:L>50</cc:L>\n"
                    "\t<cc:A>-12.5</cc:A>\n"
                    "\t<cc:B>0.0</cc:B>\n"
                    "</cc:ColorCIELab>\n");
    cc::ColorHTML html;
    // In the attribute value the bracket stays as it is and the greater-than sign becomes an
    // entity. An attribute set to an empty text is still written, and an element without content
    // closes with "/>".
    html.SetHTML(u"a]>b");
    html.SetColorSpecification(u"");
    ASSERT_EQ(html.MarshalToString(text), 0);
    EXPECT_NE(text.find("\t\tHTML=\"a]&gt;b\"\n\t\tColorSpecification=\"\"/>\n"), std::string::npos) << text;
    cc::CxF empty;
    ASSERT_EQ(empty.MarshalToString(text), 0);
    EXPECT_NE(text.find("<cc:CxF xmlns:cc="), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("XMLSchema-instance\"/>\n"), std::string::npos);
}

// Code 46 answers a member that must occur but was not set. The stream form keeps what was written
// before the failure, while the string form leaves its target alone.
TEST(Cxf3Writing, MissingMembersGive46) {
    cc::ColorCustom custom;
    custom.SetName(u"c");
    custom.SetColorSpecification(u"cs");
    std::ostringstream os;
    lmx::ErrorDetails d;
    EXPECT_EQ(custom.MarshalToStream(os, &d), 46);
    // The XML declaration is already out when the missing spot colour is noticed, but no start tag
    // of the element follows it.
    EXPECT_EQ(os.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    EXPECT_EQ(d.code, 0);  // an occurrence failure leaves the writer's details alone
    cc::SpotColorType& s1 = custom.AppendSpotColor();
    s1.SetName(u"");
    s1.SetPercentage(10);
    // The second spot colour gets a name but no percentage. The first one is written, with its
    // empty name as <cc:Name/>, and the failure comes before the second name reaches the stream.
    custom.AppendSpotColor().SetName(u"second");
    std::ostringstream partial;
    EXPECT_EQ(custom.MarshalToStream(partial), 46);
    EXPECT_NE(partial.str().find("<cc:Name/>"), std::string::npos);
    EXPECT_EQ(partial.str().find("second"), std::string::npos);
    EXPECT_EQ(partial.str().find("</cc:ColorCustom>"), std::string::npos);
    std::string target = "unchanged";
    EXPECT_EQ(custom.MarshalToString(target), 46);
    EXPECT_EQ(target, "unchanged");
    cc::GeometryChoiceType none;
    std::ostringstream gos;
    lmx::c_xml_writer w(gos);
    // A choice with no alternative selected fails with 7 instead of 46, and this failure does fill
    // the writer's details with the type's name.
    EXPECT_EQ(none.MarshalChildren(w), 7);
    EXPECT_EQ(w.GetErrorDetails().item, "GeometryChoiceType");
}

TEST(Cxf3Writing, FilesAreReplacedOnlyOnSuccess) {
    std::string dir = TempDir();
    std::string file = dir + "/doc.cxf";
    { std::ofstream(file) << "old content"; }
    cc::ObjectCollection incomplete;
    // The old content must survive a failed write, so the target cannot be truncated before the
    // document has been marshalled completely.
    EXPECT_EQ(incomplete.MarshalToFile(file), 46);
    EXPECT_EQ(ReadFile(file), "old content");
    cc::CxF root;
    EXPECT_EQ(root.MarshalToFile(file), 0);
    EXPECT_NE(ReadFile(file).find("<cc:CxF"), std::string::npos);
    EXPECT_EQ(root.MarshalToFile(dir + "/missing/doc.cxf"), 1);
    // Two failed writes and one successful write have run by now, so the single entry expected is
    // doc.cxf itself.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file is left behind
    fs::remove_all(dir);
}

TEST(Cxf3Writing, ValuesRoundTrip) {
    cc::ColorValues values;
    cc::ReflectanceSpectrum& rs = values.GetItems(0).GetReflectanceSpectrum();
    // An XML parser turns a raw tab or line break in an attribute into a space, so this text
    // survives only if the writer puts such characters out as character references.
    rs.SetColorSpecification(u"cs \"q\" & <x>\ttab\nnl\r");
    // The list covers both zeros, a fraction that needs rounding, the three non-finite values, a
    // tiny exponent and a number with many digits.
    for (double v : std::vector<double>{0.0, -0.0, 0.1, 1.0 / 3, NAN, INFINITY, -INFINITY, 1e-300, 123456789.123})
        rs.AppendValue(v);
    cc::PrivateColorValues& pcv = values.GetItems(1).GetPrivateColorValues(0);
    pcv.SetKeyID(u"k");
    pcv.SetColorSpecification(u"c");
    // The bytes include zero and values above 127, so a text-like or signed treatment of the data
    // would show up in the comparison.
    pcv.SetValue({0, 1, 2, 253, 254, 255});
    std::string text;
    // The items are assigned into a second object and that one is marshalled, so the test covers
    // copying of both kinds of item as well.
    cc::ColorValues clean;
    clean.GetItems(0) = values.GetItems(0);
    clean.GetItems(1) = values.GetItems(1);
    ASSERT_EQ(clean.MarshalToString(text), 0);
    cc::ColorValues back;
    ASSERT_EQ(Read(back, text), 0) << text;
    // Decimals are written with 14 significant digits: one third reads back as that.
    cc::ColorValues expected = clean;
    cc::ReflectanceSpectrum& ers = expected.GetItems(0).GetReflectanceSpectrum();
    ers.ClearValue();
    for (double v :
         std::vector<double>{0.0, -0.0, 0.1, 0.33333333333333, NAN, INFINITY, -INFINITY, 1e-300, 123456789.123})
        ers.AppendValue(v);
    // The lists contain NaN, which plain double comparison never finds equal to itself, so this
    // equality has to treat two NaN values as the same.
    EXPECT_TRUE(back == expected) << text;
    // Since -0.0 compares equal to 0.0, the sign of the negative zero is proved by the text and
    // not by the comparison above.
    EXPECT_NE(text.find("0.0 -0.0 0.1 0.33333333333333 NaN INF -INF 1e-300 123456789.123<"), std::string::npos) << text;
}

TEST(Cxf3Writing, MultiAngleGroupsReadBackAsOne) {
    cc::MultiAngleType multi;
    // Two groups of one angle each are written, with aspecular angles 15 and 16. The text does not
    // mark where a group ends, so reading gives one group of two angles, and counts are checked
    // instead of equality.
    for (int g = 0; g < 2; ++g) {
        ASSERT_EQ(multi.AppendGroups(), 0);
        cc::BRDFAngle& a = multi.LastGroups().AppendBRDFAngle();
        a.SetNotation(u"n");
        a.SetIlluminationAngle(45);
        a.SetAspecular(15 + g);
    }
    cc::GeometryChoice geo;
    geo.SetMultiAngle(multi);
    std::string text;
    ASSERT_EQ(geo.MarshalToString(text), 0);
    cc::GeometryChoice back;
    ASSERT_EQ(Read(back, text), 0) << text;
    ASSERT_NE(back.FindMultiAngle(), nullptr);
    ASSERT_EQ(back.FindMultiAngle()->CountGroups(), 1u);
    EXPECT_EQ(back.FindMultiAngle()->GetGroups(0).CountBRDFAngle(), 2u);
    cc::MultiAngleType emptyGroup;
    // A group that exists but holds no angle counts as missing content and fails with 46.
    emptyGroup.AppendGroups();
    std::ostringstream os;
    lmx::c_xml_writer w(os);
    EXPECT_EQ(emptyGroup.Marshal(w, "cc:MultiAngle"), 46);
}

// Texts with tabs, line breaks and carriage returns, in attributes and in element text, and
// seconds with more than six digits, read back as they were written.
TEST(Cxf3Writing, TextsAndSecondsSurviveARoundTrip) {
    cc::Object o;
    o.SetObjectType(u"Target");
    o.SetName(u"a\tb\nc\r\nd");
    o.SetId(u"1");
    // A parser reads a raw carriage return, alone or before a line feed, as a plain line feed. The
    // comment comes back equal only if the returns are written as character references.
    o.SetComment(u"line one\r\nline two\r");
    lmx::c_datetime d;
    d.year = 2014;
    d.month = 7;
    d.day = 1;
    d.hour = 12;
    d.minute = 30;
    // Nine decimals must all reach the text, with the whole seconds padded to two digits as 05,
    // because the date is compared exactly after reading.
    d.seconds = 5.123456789;
    d.has_offset = true;  // "+00:00" is kept as written, not dropped as no offset
    o.SetCreationDate(d);
    std::string text;
    ASSERT_EQ(o.MarshalToString(text), 0);
    EXPECT_NE(text.find("2014-07-01T12:30:05.123456789+00:00"), std::string::npos) << text;
    cc::Object back;
    ASSERT_EQ(back.UnmarshalFromMemory(text.data(), text.size()), 0) << text;
    EXPECT_EQ(back.GetName(), o.GetName());
    EXPECT_EQ(back.GetComment(), o.GetComment());
    EXPECT_EQ(back.GetCreationDate(), d);
}

// An output that fails by an exception after a number of bytes.
class FailingOutput : public std::streambuf {
public:
    explicit FailingOutput(int bytes) : m_left(bytes) {}

protected:
    // No buffer is set up, so each character arrives here. With a limit of 3, three characters
    // pass and the fourth throws; with 0 the first one throws.
    int_type overflow(int_type c) override {
        if (m_left-- <= 0) throw std::runtime_error("output full");
        return c;
    }

private:
    int m_left;
};

// A write that ends by an exception leaves the writer as it was before the element.
TEST(Cxf3Writing, ExceptionRestoresTheWriter) {
    cc::ColorSpecification spec;
    spec.SetId(u"CS");
    spec.GetMeasurementSpec().SetMeasurementType(u"Spectrum_Reflectance");
    spec.GetMeasurementSpec().GetGeometryChoice().SetSphereGeometry(u"Diffuse");
    FailingOutput out(250);
    std::ostream os(&out);
    // An output stream catches what its buffer throws and just sets badbit. With badbit in the
    // exception mask it rethrows the original exception, which the EXPECT_THROW below depends on.
    os.exceptions(std::ios::badbit);
    lmx::c_xml_writer w(os, 0);
    // The first 250 characters are accepted, so the exception comes part way through the output,
    // and the depth must still return to 0.
    EXPECT_THROW(spec.Marshal(w, "cc:ColorSpecification"), std::runtime_error);
    EXPECT_EQ(w.Depth(), 0);
    // The same writer then writes a complete element at the outer level.
    std::ostringstream fine;
    lmx::c_xml_writer w2(fine, 0);
    {
        FailingOutput none(0);
        std::ostream bad(&none);
        bad.exceptions(std::ios::badbit);
        lmx::c_xml_writer w3(bad, 0);
        EXPECT_THROW(spec.Marshal(w3, "cc:ColorSpecification"), std::runtime_error);
        EXPECT_EQ(w3.Depth(), 0);
    }
    // This writer has its own stream, so success here shows that the two interrupted writes left
    // the specification itself usable.
    ASSERT_EQ(spec.Marshal(w2, "cc:ColorSpecification"), 0);
    EXPECT_EQ(w2.Depth(), 0);
}

// Captured extension elements are written each on a line of its own, indented one level
// below the element that holds them, and read back unchanged.
TEST(Cxf3Writing, CapturedEntriesOnLinesOfTheirOwn) {
    // The sic prefix is declared on the outer element but used inside an entry, so the written
    // root has to declare it again for the entry text to stay valid.
    const std::string doc =
        "<cc:CustomResources xmlns:cc=\"" + kCore +
        "\" xmlns:sic=\"urn:s\" a=\"1\"><sic:X k=\"v\"><sic:Y/></sic:X><plain/></cc:CustomResources>";
    cc::CustomResources cr;
    ASSERT_EQ(Read(cr, doc), 0);
    ASSERT_EQ(cr.Size(), 2u);
    std::string text;
    ASSERT_EQ(cr.MarshalToString(text), 0);
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<cc:CustomResources xmlns:cc=\"http://colorexchangeformat.com/CxF3-core\"\n"
                    "\t\txmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                    "\t\txmlns:sic=\"urn:s\"\n"
                    "\t\ta=\"1\">\n"
                    "\t<sic:X k=\"v\"><sic:Y/></sic:X>\n"
                    "\t<plain/>\n"
                    "</cc:CustomResources>\n");
    cc::CustomResources back;
    ASSERT_EQ(Read(back, text), 0) << text;
    // The line breaks and tabs added between the entries must not be read as entries or become
    // part of their texts.
    ASSERT_EQ(back.Size(), 2u);
    EXPECT_EQ(back.Get(0).GetElement().text, cr.Get(0).GetElement().text);
    EXPECT_EQ(back.Get(1).GetElement().text, "<plain/>");
    // Inside a document the entries stand one level deeper than the custom resources.
    cc::CxF root;
    root.SetCustomResources(cr);
    ASSERT_EQ(root.MarshalToString(text), 0);
    EXPECT_NE(text.find("\t\ta=\"1\">\n\t\t<sic:X k=\"v\"><sic:Y/></sic:X>\n\t\t<plain/>\n\t</cc:CustomResources>\n"),
              std::string::npos)
        << text;
}

}  // namespace
