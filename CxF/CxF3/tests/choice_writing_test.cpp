// Writing choices whose chosen alternative holds no value, and the reading and writing
// entries on the paths and objects the other tests do not reach.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "cxf3_test_support.h"

namespace {

using namespace cxf3_test;
namespace fs = std::filesystem;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

template <class T>
std::string Written(const T& obj, lmx::elmx_error expected) {
    std::ostringstream os;
    EXPECT_EQ(obj.MarshalToStream(os), expected);
    return os.str();
}

// A geometry alternative that is chosen but holds nothing is a missing mandatory child: the
// write ends with the occurrence code before the geometry's start tag, whichever kind the
// alternative is.
TEST(Cxf3ChoiceWriting, ChosenGeometryWithoutValueIsMissing) {
    cc::GeometryChoice emissive;
    emissive.SelectEmissiveMode();
    EXPECT_EQ(Written(emissive, 46), kDecl);
    cc::GeometryChoice sphere;
    sphere.SelectSphereGeometry();
    EXPECT_EQ(Written(sphere, 46), kDecl);
    cc::GeometryChoice unknown;
    unknown.SelectUnknownGeometry();
    EXPECT_EQ(Written(unknown, 46), kDecl);
    cc::GeometryChoice single;
    single.SelectSingleAngle();
    EXPECT_EQ(Written(single, 46), kDecl);
    cc::GeometryChoice multi;
    multi.SelectMultiAngle();
    EXPECT_EQ(Written(multi, 46), kDecl);
    std::string target = "kept";
    EXPECT_EQ(multi.MarshalToString(target), 46);
    EXPECT_EQ(target, "kept");

    // The same inside a measurement: the type is written, the geometry is not.
    cc::MeasurementSpec ms;
    ms.SetMeasurementType(u"Spectrum_Reflectance");
    ms.GetGeometryChoice().SelectSingleAngle();
    const std::string text = Written(ms, 46);
    EXPECT_NE(text.find("<cc:MeasurementType>Spectrum_Reflectance</cc:MeasurementType>"), std::string::npos) << text;
    EXPECT_EQ(text.find("<cc:GeometryChoice"), std::string::npos) << text;

    // A chosen alternative with its value writes exactly one child.
    cc::GeometryChoice valued;
    valued.SetUnknownGeometry(u"45/0");
    const std::string ok = Written(valued, 0);
    EXPECT_NE(ok.find("\t<cc:UnknownGeometry>45/0</cc:UnknownGeometry>\n</cc:GeometryChoice>\n"), std::string::npos)
        << ok;
}

// The value choice of a profile parameter and the profile choice follow the same rule.
TEST(Cxf3ChoiceWriting, ChosenValueWithoutValueIsMissing) {
    cc::ValueChoice value;
    value.SelectDoubleValue();
    std::ostringstream os;
    lmx::c_xml_writer w(os);
    EXPECT_EQ(value.Marshal(w, "cc:ValueChoice"), 46);
    EXPECT_EQ(os.str().find("<cc:ValueChoice"), std::string::npos) << os.str();
    cc::ProfileChoice uri;
    uri.SelectProfileURI();
    std::ostringstream os2;
    lmx::c_xml_writer w2(os2);
    EXPECT_EQ(uri.Marshal(w2, "cc:ProfileChoice"), 46);
    EXPECT_EQ(os2.str().find("<cc:ProfileChoice"), std::string::npos) << os2.str();
}

// A custom illuminant chosen without an object is written as an empty custom illuminant
// (all its members are optional); a chosen named illuminant without an object lacks its
// mandatory name and ends the write with the occurrence code after the start tag.
TEST(Cxf3ChoiceWriting, ChosenIlluminantWithoutObject) {
    cc::TristimulusSpec ts;
    ts.GetIlluminantChoice().SelectCustomIlluminant();
    ts.GetObserver().SetValue(u"2_Degree");
    ts.SetMethod(u"E308_Table5");
    const std::string text = Written(ts, 0);
    EXPECT_NE(text.find("\t<cc:CustomIlluminant/>\n\t<cc:Observer>2_Degree</cc:Observer>\n"), std::string::npos)
        << text;
    cc::TristimulusSpec back;
    ASSERT_EQ(Read(back, text.substr(kDecl.size())), 0);
    ASSERT_NE(back.FindIlluminantChoice(), nullptr);
    EXPECT_EQ(back.FindIlluminantChoice()->GetChoiceIndex(), 1);

    cc::TristimulusSpec named;
    named.GetIlluminantChoice().SelectIlluminant();
    named.GetObserver().SetValue(u"2_Degree");
    named.SetMethod(u"E308_Table5");
    const std::string partial = Written(named, 46);
    EXPECT_NE(partial.find("<cc:TristimulusSpec"), std::string::npos) << partial;
    EXPECT_EQ(partial.find("<cc:Illuminant"), std::string::npos) << partial;
    EXPECT_EQ(partial.find("<cc:Observer"), std::string::npos) << partial;
}

// A wide file name reaches the same file as its UTF-8 form, for writing and for reading.
TEST(Cxf3ChoiceWriting, WideFileNames) {
    const std::string dir = TempDir();
    const std::u16string wide = lmx::ToUtf16(dir) + u"/\u00e9chantillon.cxf";
    cc::ColorCIELab lab;
    lab.SetColorSpecification(u"CS1");
    lab.SetL(50);
    lab.SetA(-12.5);
    lab.SetB(0);
    ASSERT_EQ(lab.MarshalToWideFile(wide), 0);
    EXPECT_TRUE(fs::exists(dir + "/\xc3\xa9"
                                 "chantillon.cxf"));
    cc::ColorCIELab back;
    lmx::ErrorDetails d;
    ASSERT_EQ(back.UnmarshalFromWideFile(wide, &d), 0);
    EXPECT_EQ(back.GetA(), -12.5);
    lmx::elmx_error code = 99;
    cc::ColorCIELab built(cc::ColorCIELab::ConstructFromWideFile, wide, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(built.GetColorSpecification(), u"CS1");
    cc::ColorCIELab missing(cc::ColorCIELab::ConstructFromWideFile, wide + u".none", &code);
    EXPECT_EQ(code, 1);
    fs::remove_all(dir);
}

// Reading into an object that holds items already appends after them.
TEST(Cxf3ChoiceWriting, ReadingIntoAFilledObjectAppends) {
    const std::string obj = "<cc:Object ObjectType=\"t\" Name=\"n\" Id=\"i\"><cc:CreationDate>2014-07-01T12:00:00Z"
                            "</cc:CreationDate></cc:Object>";
    cc::ObjectCollection oc;
    ASSERT_EQ(Read(oc, Doc("ObjectCollection", "", obj + obj)), 0);
    ASSERT_EQ(Read(oc, Doc("ObjectCollection", "", obj)), 0);
    EXPECT_EQ(oc.CountObject(), 3u);
}

}  // namespace

namespace {

// An extension element whose prefix was declared on the document element is written with
// that declaration on "cc:CustomResources", so that the written document reads again.
// The kept attributes of the extension container keep their namespaces when written: a
// prefix the writer has not declared is declared on the container itself, whether it was
// declared there or on an ancestor of the document read.
TEST(Cxf3ChoiceWriting, PrefixesOfKeptAttributesAreDeclared) {
    const std::string own = "<cc:CustomResources xmlns:cc=\"" + kCore +
                            "\" xmlns:x=\"urn:example:x\" x:a=\"1\" xml:lang=\"en\" plain=\"2\"/>";
    const std::string nested = "<cc:CxF xmlns:cc=\"" + kCore +
                               "\" xmlns:x=\"urn:example:x\"><cc:CustomResources x:a=\"1\" xml:lang=\"en\" "
                               "plain=\"2\"/></cc:CxF>";
    for (const std::string& doc : {nested, own}) {
        SCOPED_TRACE(doc);
        cxf3_test::elmx_error code = -1;
        cc::CxF root;
        cc::CustomResources alone;
        const cc::CustomResources* held = nullptr;
        std::string text;
        if (doc == own) {
            ASSERT_EQ(Read(alone, doc), 0);
            held = &alone;
            ASSERT_EQ(alone.MarshalToString(text), 0);
        } else {
            ASSERT_EQ(Read(root, doc), 0);
            held = root.FindCustomResources();
            ASSERT_NE(held, nullptr);
            ASSERT_EQ(root.MarshalToString(text), 0);
        }
        ASSERT_EQ(held->GetAnyAttributeCount(), 3u);
        // Declared once, before the attributes; "xml" is never declared.
        const std::size_t decl = text.find("xmlns:x=\"urn:example:x\"");
        ASSERT_NE(decl, std::string::npos) << text;
        EXPECT_EQ(text.find("xmlns:x=", decl + 1), std::string::npos) << text;
        EXPECT_LT(decl, text.find("x:a=\"1\"")) << text;
        EXPECT_EQ(text.find("xmlns:xml"), std::string::npos) << text;
        cc::CustomResources back;
        if (doc == own) {
            ASSERT_EQ(Read(back, text), 0) << text;
        } else {
            cc::CxF again(cc::CxF::ConstructFromString, text, &code);
            ASSERT_EQ(code, 0) << text;
            ASSERT_NE(again.FindCustomResources(), nullptr);
            back = *again.FindCustomResources();
        }
        ASSERT_EQ(back.GetAnyAttributeCount(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            std::string ns, name, value, ns0, name0, value0;
            ASSERT_TRUE(back.GetAnyAttribute(i, &ns, &name, &value));
            ASSERT_TRUE(held->GetAnyAttribute(i, &ns0, &name0, &value0));
            EXPECT_EQ(ns, ns0) << name;
            EXPECT_EQ(name, name0);
            EXPECT_EQ(value, value0);
        }
        std::string ns;
        ASSERT_TRUE(back.GetAnyAttribute(0, &ns, nullptr, nullptr));
        EXPECT_EQ(ns, "urn:example:x");
    }
}

TEST(Cxf3ChoiceWriting, ExtensionPrefixesDeclaredOnAncestors) {
    const std::string doc = "<cc:CxF xmlns:cc=\"" + kCore +
                            "\" xmlns:x=\"urn:example:x\"><cc:CustomResources><x:Thing a=\"1\">t</x:Thing>"
                            "</cc:CustomResources></cc:CxF>";
    cxf3_test::elmx_error code = -1;
    cc::CxF root(cc::CxF::ConstructFromString, doc, &code);
    ASSERT_EQ(code, 0);
    std::string text;
    ASSERT_EQ(root.MarshalToString(text), 0);
    EXPECT_NE(text.find("<cc:CustomResources xmlns:x=\"urn:example:x\">"), std::string::npos) << text;
    cc::CxF back(cc::CxF::ConstructFromString, text, &code);
    ASSERT_EQ(code, 0) << text;
    ASSERT_NE(back.FindCustomResources(), nullptr);
    ASSERT_EQ(back.FindCustomResources()->Size(), 1u);
    EXPECT_EQ(back.FindCustomResources()->Get(0).GetElement().text,
              root.FindCustomResources()->Get(0).GetElement().text);
}

}  // namespace

namespace {

// An item of the difference or device colour groups whose alternative holds no object (or an
// empty list) writes nothing and gives 0: the group element stays the empty element.
TEST(Cxf3ChoiceWriting, GroupItemsWithoutValueWriteNothing) {
    cc::ColorDifferenceValues diff;
    diff.AppendItems();
    diff.LastItems().SelectDeltaCIELab();
    std::string text;
    ASSERT_EQ(diff.MarshalToString(text), 0);
    EXPECT_NE(text.find("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/>\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("DeltaCIELab"), std::string::npos) << text;
    cc::DeviceColorValues device;
    device.AppendItems();
    device.LastItems().SelectColorHTML();
    ASSERT_EQ(device.MarshalToString(text), 0);
    EXPECT_EQ(text.find("ColorHTML"), std::string::npos) << text;
    // A profile reference that is set but empty is written as the empty element.
    cc::Profile profile;
    profile.SetId(u"p");
    profile.SetDirectionEnum(3);
    profile.GetProfileChoice().SetProfileURI(u"");
    ASSERT_EQ(profile.MarshalToString(text), 0);
    EXPECT_NE(text.find("<cc:ProfileChoice>\n\t\t<cc:ProfileURI/>\n\t</cc:ProfileChoice>\n"), std::string::npos)
        << text;
}

}  // namespace
