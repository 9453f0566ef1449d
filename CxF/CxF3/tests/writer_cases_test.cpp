// Writing element classes one by one: the code each gives for objects that are complete,
// empty or missing a member, and the text the writer leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cxf3_test_support.h"

using lmx::elmx_error;

namespace {

using namespace cxf3_test;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// These are the attributes as the writer lays them out in the first start tag, with a line break
// and two tabs between them. Cases that put "/>" or ">" straight after this text also prove that
// no further attribute was written.
const std::string kNs = " xmlns:cc=\"" + kCore + "\"\n\t\txmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// One writing case: the object is made by a function and written to a stream; the code, a
// text the stream must hold (empty: nothing is asked) and a text it must not hold.
struct WriteCase {
    // This label is printed with a failing check and is the only thing that tells the cases apart
    // in the output.
    const char* what;
    std::function<elmx_error(std::ostream&)> write;
    // The expected result: 0 for a complete object, 46 in the cases where something required is
    // missing.
    elmx_error code;
    std::string holds;
    std::string lacks;
};

// Turns a function that fills an object into one that makes, fills and writes it. T has to be
// named by the caller, because it cannot be deduced from a lambda; naming it also gives the
// generic lambdas in the table their parameter type.
template <class T>
std::function<elmx_error(std::ostream&)> Writes(std::function<void(T&)> fill) {
    // The filling function is captured by value, since the returned function is called later, when
    // the parameter is gone. The object is made anew in every call, so no state passes from one
    // case to another.
    return [fill](std::ostream& os) {
        T obj;
        fill(obj);
        return obj.MarshalToStream(os);
    };
}

// A fixed moment, 1 July 2014 at 12:00 UTC, for the cases that need a complete date. The fields
// not set here keep the defaults of the type.
lmx::c_datetime Date() {
    lmx::c_datetime d;
    d.year = 2014;
    d.month = 7;
    d.day = 1;
    d.hour = 12;
    d.utc = true;
    return d;
}

// For code 46 the table also fixes how far the output got. An element that lacks something of its
// own is refused before its start tag, so its name must be absent; a fault in a child comes up
// after the parent's start tag is out, which leaves the parent open in the text.
TEST(Cxf3WriterCases, CodesAndText) {
    const std::vector<WriteCase> cases = {
        // Colour values from BRDFAngle to ColorRecipe.
        {"BRDF angle without azimuth", Writes<cc::BRDFAngle>([](auto& o) {
             // Azimuth is left out on purpose and is optional, so the code is 0. The expected text
             // also fixes the number format: 45 has no fraction, while a floating zero is written
             // as 0.0.
             o.SetNotation(u"n");
             o.SetIlluminationAngle(45);
             o.SetAspecular(0);
         }),
         0, "\t<cc:IlluminationAngle>45</cc:IlluminationAngle>\n\t<cc:Aspecular>0.0</cc:Aspecular>\n</cc:BRDFAngle>\n",
         "Azimuth"},
        {"recipe without colorant", Writes<cc::ColorRecipe>([](auto& o) {
             // Everything but the colorant is set, so the 46 can come only from the empty colorant
             // list.
             o.SetUnits(u"g");
             o.SetName(u"r");
             o.SetCreationDate(Date());
         }),
         46, "", "cc:ColorRecipe"},
        {"custom colour without spots", Writes<cc::ColorCustom>([](auto& o) {
             // A custom colour needs at least one spot colour. The next case shows that the CMYK+N
             // colour does not: without spots it is written with code 0.
             o.SetName(u"n");
             o.SetColorSpecification(u"CS");
         }),
         46, "", "cc:ColorCustom"},
        {"CMYK+N without spots", Writes<cc::ColorCMYKPlusN>([](auto& o) {
             o.SetColorSpecification(u"CS");
             o.SetCyan(1);
             o.SetMagenta(2);
             o.SetYellow(3);
             o.SetBlack(4);
         }),
         0, "\t<cc:Black>4</cc:Black>\n</cc:ColorCMYKPlusN>\n", "SpotColor"},
        {"difference group of no alternative", Writes<cc::ColorDifferenceValues>([](auto& o) { o.AppendItems(); }), 0,
         "<cc:ColorDifferenceValues" + kNs + "/>\n", ""},
        {"RGB values", Writes<cc::ColorRGB>([](auto& o) {
             // Zero and a negative number are both written as given. Here zero appears as 0 and
             // not as 0.0, unlike the aspecular angle above.
             o.SetColorSpecification(u"CS");
             o.SetR(255);
             o.SetG(0);
             o.SetB(-1);
         }),
         0, "\t<cc:R>255</cc:R>\n\t<cc:G>0</cc:G>\n\t<cc:B>-1</cc:B>\n", ""},
        // ColorSRGB to DeltaCustom.
        {"empty specification collection", Writes<cc::ColorSpecificationCollection>([](auto&) {}), 46, "",
         "cc:ColorSpecificationCollection"},
        {"custom spectrum without points", Writes<cc::CustomSpectrum>([](auto& o) { o.SetColorSpecification(u"CS"); }),
         46, "", "cc:CustomSpectrum"},
        {"delta custom without values", Writes<cc::DeltaCustom>([](auto& o) {
             // An empty value list is allowed for this class, and the element then closes itself
             // after its attributes.
             o.SetColorSpecification(u"CS");
             o.SetStandardRef(u"s");
         }),
         0, "\t\tStandardRef=\"s\"/>\n", ""},
        {"colour values of no alternative", Writes<cc::ColorValues>([](auto& o) { o.AppendItems(); }), 0,
         "<cc:ColorValues" + kNs + "/>\n", ""},
        {"delta Lab whose dEcmc lacks LRatio", Writes<cc::DeltaCIELab>([](auto& o) {
             o.SetColorSpecification(u"CS");
             o.SetStandardRef(u"s");
             o.SetDE(1);
             // The call is made for its effect: it creates the member without filling it, and that
             // incomplete member is what makes the write fail.
             o.GetDEcmc();
             // This member comes after the failing one. Its absence from the text shows that the
             // writer stops at the first error, while dE, written before it, is already in the
             // stream.
             o.GetDE2000().SetLRatio(1);
         }),
         46, "\t<cc:dE>1</cc:dE>\n", "dE2000"},
        {"custom illuminant with an empty list", Writes<cc::CustomIlluminant>([](auto& o) { o.SetSPDList({}); }), 0,
         "\t<cc:SPDList/>\n", ""},
        // Device to MeasurementSpec.
        {"height without value", Writes<cc::Height>([](auto& o) { o.SetUnits(u"mm"); }), 46, "", "cc:Height"},
        {"gloss of zero", Writes<cc::Gloss>([](auto& o) { o.SetValue(0); }), 0, kNs + ">0.0</cc:Gloss>\n", "Method"},
        {"device class set empty", Writes<cc::DeviceClass>([](auto& o) { o.SetValue(u""); }), 0,
         "<cc:DeviceClass" + kNs + "/>\n", ""},
        {"device class never set", Writes<cc::DeviceClass>([](auto&) {}), 46, "", "cc:DeviceClass"},
        {"empty device colour values", Writes<cc::DeviceColorValues>([](auto&) {}), 0,
         "<cc:DeviceColorValues" + kNs + "/>\n", ""},
        {"file information with a tag without value", Writes<cc::FileInformation>([](auto& o) {
             // The first tag is complete and is written; the second has no value and is refused
             // before its start tag, so "b" must not appear.
             o.SetCreator(u"c");
             o.AppendTag().SetName(u"a");
             o.GetTag(0).SetValue(u"1");
             o.AppendTag().SetName(u"b");
         }),
         46, "\t<cc:Tag Name=\"a\"", "\"b\""},
        {"geometry of no alternative", Writes<cc::GeometryChoice>([](auto&) {}), 46, "", "cc:GeometryChoice"},
        {"multi-angle group without angles",
         Writes<cc::GeometryChoice>([](auto& o) { o.GetMultiAngle().AppendGroups(); }), 46, "\t<cc:MultiAngle",
         "</cc:MultiAngle>"},
        {"emissive spectrum of two values", Writes<cc::EmissiveSpectrum>([](auto& o) {
             // List values are joined by one blank, with no blank at either end: 0.5 and 1 give
             // "0.5 1".
             o.SetColorSpecification(u"CS");
             o.AppendValue(0.5);
             o.AppendValue(1);
         }),
         0, ">0.5 1</cc:EmissiveSpectrum>\n", ""},
        {"emissive spectrum never set", Writes<cc::EmissiveSpectrum>([](auto& o) { o.SetColorSpecification(u"CS"); }),
         46, "", "cc:EmissiveSpectrum"},
        // MeasurementType to ReflectanceSpectrum.
        {"process set empty", Writes<cc::Process>([](auto& o) { o.SetValue(u""); }), 0, "<cc:Process" + kNs + "/>\n",
         ""},
        {"process never set", Writes<cc::Process>([](auto&) {}), 46, "", "cc:Process"},
        {"opacity of zero", Writes<cc::Opacity>([](auto& o) { o.SetValue(0); }), 0, kNs + ">0.0</cc:Opacity>\n", ""},
        {"observer of a negative angle", Writes<cc::Observer>([](auto& o) {
             o.SetValue(u"2_Degree");
             o.SetAngle(-2);
         }),
         0, "Angle=\"-2\"", ""},
        {"reflectance spectrum set empty", Writes<cc::ReflectanceSpectrum>([](auto& o) {
             // Setting an empty list counts as setting the value, so the element is written empty
             // with code 0. The emissive spectrum above, whose value was never set, gives 46: the
             // writer tells "empty" from "not set".
             o.SetColorSpecification(u"CS");
             o.SetValue({});
         }),
         0, "ColorSpecification=\"CS\"/>\n", ""},
        {"reflectance spectrum of two values", Writes<cc::ReflectanceSpectrum>([](auto& o) {
             o.SetColorSpecification(u"CS");
             o.SetValue({0.5, 0.25});
         }),
         0, "ColorSpecification=\"CS\">0.5 0.25</cc:ReflectanceSpectrum>\n", ""},
        {"private spectrum set empty", Writes<cc::PrivateSpectrum>([](auto& o) {
             // This case and the next form a pair that differs only in the call to SetValue: with
             // an empty list the code is 0, without the call it is 46.
             o.SetKeyID(u"k");
             o.SetColorSpecification(u"CS");
             o.SetValue({});
         }),
         0, "ColorSpecification=\"CS\"/>\n", ""},
        {"private spectrum never set", Writes<cc::PrivateSpectrum>([](auto& o) {
             o.SetKeyID(u"k");
             o.SetColorSpecification(u"CS");
         }),
         46, "", "cc:PrivateSpectrum"},
        {"object collection without objects", Writes<cc::ObjectCollection>([](auto&) {}), 46, "",
         "cc:ObjectCollection"},
        {"second object without date", Writes<cc::ObjectCollection>([](auto& o) {
             // Both objects are made without a date, and the line after the loop dates only the
             // first. The text must then hold the start tag with Id 1 and nothing of the object
             // with Id 2.
             for (const char16_t* id : {u"1", u"2"}) {
                 cc::Object& obj = o.AppendObject();
                 obj.SetObjectType(u"T");
                 obj.SetName(u"N");
                 obj.SetId(id);
             }
             o.GetObject(0).SetCreationDate(Date());
         }),
         46, "Id=\"1\">\n", "Id=\"2\""},
        {"empty physical attributes", Writes<cc::PhysicalAttributes>([](auto&) {}), 0,
         "<cc:PhysicalAttributes" + kNs + "/>\n", ""},
        {"empty profile collection", Writes<cc::ProfileCollection>([](auto&) {}), 0,
         "<cc:ProfileCollection" + kNs + "/>\n", ""},
        // Resources to Width.
        {"wavelength range", Writes<cc::WavelengthRange>([](auto& o) {
             // The expected text fixes the attribute layout: the second attribute goes on a line
             // of its own, indented by two tabs.
             o.SetStartWL(380);
             o.SetIncrement(10);
         }),
         0, "StartWL=\"380\"\n\t\tIncrement=\"10\"/>\n", ""},
        {"wavelength range without increment", Writes<cc::WavelengthRange>([](auto& o) { o.SetStartWL(380); }), 46, "",
         "cc:WavelengthRange"},
        {"spectral point of negative zero", Writes<cc::SpectralPoint>([](auto& o) {
             // The sign of a negative zero must survive, so a change to the number format that
             // compares with 0 and writes a plain zero would fail here.
             o.SetWL(400);
             o.SetValue(-0.0);
         }),
         0, "WL=\"400\">-0.0</cc:SpectralPoint>\n", ""},
        {"tag collection without tags", Writes<cc::TagCollection>([](auto& o) { o.SetName(u"t"); }), 0,
         "Name=\"t\"/>\n", ""},
        {"spot colour of an empty name", Writes<cc::SpotColor>([](auto& o) {
             // An empty name that was set is valid and gives an empty element, where a name never
             // set would be a different state.
             o.SetName(u"");
             o.SetPercentage(50);
         }),
         0, "\t<cc:Name/>\n\t<cc:Percentage>50</cc:Percentage>\n", ""},
        {"tristimulus without method",
         Writes<cc::TristimulusSpec>([](auto& o) { o.GetIlluminantChoice().GetIlluminant(); }), 46, "",
         "cc:TristimulusSpec"},
        {"resources with an empty object collection", Writes<cc::Resources>([](auto& o) { o.GetObjectCollection(); }),
         46, "<cc:Resources", "<cc:ObjectCollection"},
        {"resources with an empty profile collection", Writes<cc::Resources>([](auto& o) { o.GetProfileCollection(); }),
         0, "\t<cc:ProfileCollection/>\n</cc:Resources>\n", ""},
    };
    // The checks in this loop are EXPECTs, so a failing case does not hide the results of those
    // after it.
    for (const WriteCase& c : cases) {
        std::ostringstream os;
        EXPECT_EQ(c.write(os), c.code) << c.what;
        const std::string text = os.str();
        // The declaration is expected for failing cases too. A caller that gets 46 must therefore
        // reckon with a partial document in its stream.
        EXPECT_EQ(text.rfind(kDecl, 0), 0u) << c.what;
        if (!c.holds.empty()) {
            EXPECT_NE(text.find(c.holds), std::string::npos) << c.what << "\n" << text;
        }
        // The guard is needed: an empty text is found at position 0 of any string, so a case that
        // asks nothing would fail without it.
        if (!c.lacks.empty()) {
            EXPECT_EQ(text.find(c.lacks), std::string::npos) << c.what << "\n" << text;
        }
    }
}

// One writer gives the namespace declarations on its first element only; a stream that holds
// text already gets the document after it.
TEST(Cxf3WriterCases, DeclarationsOnceAndStreamsAppended) {
    cc::Tag tag;
    tag.SetName(u"n");
    tag.SetValue(u"v");
    std::ostringstream os;
    {
        // Both calls share this writer, which is what the test is about. The block ends its life
        // before the stream's text is examined.
        lmx::c_xml_writer w(os);
        ASSERT_EQ(tag.Marshal(w, "cc:Tag"), 0);
        // The same object goes out a second time as a second top-level element, so the text is not
        // one well-formed document; only the placing of the declarations matters here.
        ASSERT_EQ(tag.Marshal(w, "cc:Tag"), 0);
    }
    const std::string text = os.str();
    const std::size_t first = text.find("xmlns:cc=");
    ASSERT_NE(first, std::string::npos) << text;
    // The search starts one character past the first hit, so finding nothing means that the prefix
    // was declared exactly once.
    EXPECT_EQ(text.find("xmlns:cc=", first + 1), std::string::npos) << text;
    // The inner searches find the second start tag by looking one character past the first. From
    // there on, no declaration of the xsi prefix may follow.
    EXPECT_EQ(text.find("xmlns:xsi=", text.find("<cc:Tag", text.find("<cc:Tag") + 1)), std::string::npos) << text;
    std::ostringstream held;
    held << "before\n";
    ASSERT_EQ(tag.MarshalToStream(held), 0);
    // Unlike the shared writer above, MarshalToStream begins a document of its own with an XML
    // declaration. The anchored search proves that the earlier text is still at the front and that
    // the document follows it directly.
    EXPECT_EQ(held.str().rfind("before\n" + kDecl + "<cc:Tag", 0), 0u) << held.str();
}

}  // namespace
