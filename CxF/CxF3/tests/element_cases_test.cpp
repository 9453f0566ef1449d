// Element classes one by one: the codes that reading gives for the cases each class must
// accept or refuse, and what the accepted ones hold.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cxf3_test_support.h"

using lmx::elmx_error;

namespace {

using namespace cxf3_test;

// Has no blank at either end, so a caller that joins it to another attribute must add the
// separating space, as in "Name=\"n\" " + kCs.
const std::string kCs = "ColorSpecification=\"CS\"";
// Binds the xsi prefix. A document that uses xsi:nil needs it, since a prefix without a
// declaration is a namespace error.
const std::string kXsi = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// The three values are passed as text rather than as numbers, so that a case can hand over "NaN"
// or "-INF" exactly as it would stand in a document.
std::string Lab(const std::string& l, const std::string& a, const std::string& b) {
    return Doc("ColorCIELab", kCs, "<cc:L>" + l + "</cc:L><cc:A>" + a + "</cc:A><cc:B>" + b + "</cc:B>");
}
// Writes three children in the order given, which is the order the class has to see.
// Three("ColorCIExyY", "x", "y", "Y", "1", "0", "250") gives cc:x with 1, cc:y with 0 and cc:Y
// with 250; the names differ only by case there, so keep them exact.
std::string Three(const std::string& root, const char* n1, const char* n2, const char* n3, const std::string& v1,
                  const std::string& v2, const std::string& v3) {
    // The first piece is made a std::string because two char pointers cannot be added; from there
    // on each + appends to a string.
    auto e = [](const char* n, const std::string& v) { return std::string("<cc:") + n + ">" + v + "</cc:" + n + ">"; };
    return Doc(root, kCs, e(n1, v1) + e(n2, v2) + e(n3, v3));
}
// Cyan, magenta and yellow stay at 0, so a range error can come only from k. The text in rest
// lands after cc:Black, the place where ColorCMYKPlusN takes its spot colours.
std::string Cmyk(const std::string& root, const std::string& k, const std::string& rest = "") {
    return Doc(root, kCs,
               "<cc:Cyan>0</cc:Cyan><cc:Magenta>0</cc:Magenta><cc:Yellow>0</cc:Yellow><cc:Black>" + k + "</cc:Black>" +
                   rest);
}
// A complete child element with the cc prefix but no declaration for it, so it only works inside
// an element that declares cc.
std::string Spot(const std::string& name, const std::string& pct) {
    return "<cc:SpotColor><cc:Name>" + name + "</cc:Name><cc:Percentage>" + pct + "</cc:Percentage></cc:SpotColor>";
}
// For use as a child, as in the recipe cases. The cases that read a Colorant by itself build it
// with Doc, because the root has to declare the prefix.
std::string Colorant(const std::string& body) { return "<cc:Colorant Name=\"c\">" + body + "</cc:Colorant>"; }
// The one child that lets an Obj element be read with code 0. An object whose first child is
// cc:Comment instead is refused with 21.
const std::string kDate = "<cc:CreationDate>2014-07-01T12:00:00Z</cc:CreationDate>";
// The cc prefix is used but not declared here. Either put the result inside Doc, or insert a
// declaration into the start tag, as the tag collection check in ValuesAndAccessors does.
std::string Obj(const std::string& id, const std::string& body) {
    return "<cc:Object ObjectType=\"T\" Name=\"N\" Id=\"" + id + "\">" + body + "</cc:Object>";
}

// Table of cases: a label for failure messages, a reader for one class, the document, the expected
// code and the expected error item. Each row stands alone, so a row can be added or removed
// without touching the others.
TEST(Cxf3ElementCases, CodesAndItems) {
    // Codes in this table: 0 accepted; 10 a child left over after the sequence has moved on; 21 a
    // required child absent or another in its place; 25 a required attribute missing; 32 no
    // children where one is required; 35 text that does not parse; 36 above the maximum; 37 below
    // the minimum, also given for NaN in a percentage; 38 text outside the enumeration, where case
    // and trailing blanks count. Limits are inclusive: black 100 gives 0, 100.01 gives 36.
    const std::vector<ReadCase> cases = {
        // The element procedure.
        {"attribute on a value child", As<cc::ColorCMYK>(),
         Doc("ColorCMYK", kCs,
             "<cc:Cyan x=\"1\" cc:y=\"2\">0</cc:Cyan><cc:Magenta>0</cc:Magenta><cc:Yellow>0</cc:Yellow>"
             "<cc:Black>0</cc:Black>"),
         0, ""},
        {"after the document element", As<cc::CxF>(), Doc("CxF", "", "") + "<cc:CxF xmlns:cc=\"urn:x\" bad=\"1\"/>", 0,
         ""},
        {"self-closed with a required child", As<cc::ObjectCollection>(),
         "<cc:ObjectCollection xmlns:cc=\"" + kCore + "\"/>", 32, "cc:ObjectCollection"},
        {"required attribute before later errors", As<cc::ColorCMYKPlusN>(),
         Doc("ColorCMYKPlusN", "", "<cc:Cyan>500</cc:Cyan>"), 25, "ColorCMYKPlusN"},
        // Geometry and device elements.
        {"geometry single angle", As<cc::GeometryChoice>(),
         Doc("GeometryChoice", "",
             "<cc:SingleAngle><cc:SingleAngleConfiguration>Annular</cc:SingleAngleConfiguration>"
             "<cc:IlluminationAngle>45</cc:IlluminationAngle><cc:MeasurementAngle>0</cc:MeasurementAngle>"
             "</cc:SingleAngle>"),
         0, ""},
        {"geometry single angle case", As<cc::GeometryChoice>(),
         Doc("GeometryChoice", "",
             "<cc:SingleAngle><cc:SingleAngleConfiguration>annular</cc:SingleAngleConfiguration>"
             "<cc:IlluminationAngle>45</cc:IlluminationAngle><cc:MeasurementAngle>0</cc:MeasurementAngle>"
             "</cc:SingleAngle>"),
         38, "cc:SingleAngleConfiguration"},
        {"empty device", As<cc::Device>(), Doc("Device", "", ""), 0, ""},
        {"device polarization 1", As<cc::Device>(),
         Doc("Device", "", "<cc:DevicePolarization>1</cc:DevicePolarization>"), 0, ""},
        {"device polarization yes", As<cc::Device>(),
         Doc("Device", "", "<cc:DevicePolarization>yes</cc:DevicePolarization>"), 35, "cc:DevicePolarization"},
        {"illumination lower case", As<cc::Device>(),
         Doc("Device", "", "<cc:DeviceIllumination>m3_polarized</cc:DeviceIllumination>"), 38, "cc:DeviceIllumination"},
        {"filter position not a number", As<cc::DeviceFilter>(),
         Doc("DeviceFilter", "FilterPosition=\"left\"", "Filter_None"), 35, "FilterPosition"},
        {"height without units", As<cc::Height>(), Doc("Height", "", "2"), 25, "Height"},
        {"device class root", As<cc::DeviceClass>(), Doc("DeviceClass", "", "DeviceClass_Scanning"), 0, ""},
        // Densities and colorants.
        {"colorant name and value", As<cc::Colorant>(), Doc("Colorant", "Name=\"c\"", "<cc:Value>2</cc:Value>"), 0, ""},
        {"colorant density first", As<cc::Colorant>(),
         Doc("Colorant", "Name=\"c\"", "<cc:Density>1</cc:Density><cc:PartNumber>p</cc:PartNumber>"), 21, ""},
        {"colorant value first", As<cc::Colorant>(),
         Doc("Colorant", "Name=\"c\"", "<cc:Value>1</cc:Value><cc:PartNumber>p</cc:PartNumber>"), 10, "cc:Colorant"},
        {"colorant without name", As<cc::Colorant>(), Doc("Colorant", "", "<cc:Value>1</cc:Value>"), 25, "Colorant"},
        {"colorant empty", As<cc::Colorant>(), Doc("Colorant", "Name=\"c\"", ""), 32, "cc:Colorant"},
        {"density not a number", As<cc::Colorant>(),
         Doc("Colorant", "Name=\"c\"", "<cc:Density>x</cc:Density><cc:Value>1</cc:Value>"), 35, "cc:Density"},
        // Document root, resources and collections.
        {"self-closed root", As<cc::CxF>(), "<cc:CxF xmlns:cc=\"" + kCore + "\"/>", 0, ""},
        {"root members in order", As<cc::CxF>(),
         Doc("CxF", "", "<cc:FileInformation/><cc:Resources/><cc:CustomResources/>"), 0, ""},
        {"resources with specifications only", As<cc::Resources>(),
         Doc("Resources", "",
             "<cc:ColorSpecificationCollection><cc:ColorSpecification Id=\"CS\"><cc:MeasurementSpec>"
             "<cc:MeasurementType>Spectrum_Reflectance</cc:MeasurementType><cc:GeometryChoice><cc:SphereGeometry>"
             "Diffuse</cc:SphereGeometry></cc:GeometryChoice></cc:MeasurementSpec></cc:ColorSpecification>"
             "</cc:ColorSpecificationCollection>"),
         0, ""},
        {"collection second object fails", As<cc::ObjectCollection>(),
         Doc("ObjectCollection", "", Obj("1", kDate) + Obj("2", "<cc:Comment/>")), 21, ""},
        // File information, tags and objects.
        {"file information with date only", As<cc::FileInformation>(), Doc("FileInformation", "", kDate), 0, ""},
        {"empty file information", As<cc::FileInformation>(), Doc("FileInformation", "", ""), 0, ""},
        // Colour specifications, composite colours and differences.
        {"specification with tristimulus only", As<cc::ColorSpecification>(),
         Doc("ColorSpecification", "Id=\"CS\"",
             "<cc:TristimulusSpec><cc:Illuminant>D50</cc:Illuminant><cc:Observer>2_Degree</cc:Observer>"
             "<cc:Method>E308_Table5</cc:Method></cc:TristimulusSpec>"),
         21, ""},
        {"specification without children", As<cc::ColorSpecification>(), Doc("ColorSpecification", "Id=\"CS\"", ""), 32,
         "cc:ColorSpecification"},
        {"specification without Id", As<cc::ColorSpecification>(),
         Doc("ColorSpecification", "", "<cc:MeasurementSpec/>"), 25, "ColorSpecification"},
        {"CMYK+N black 100", As<cc::ColorCMYKPlusN>(), Cmyk("ColorCMYKPlusN", "100"), 0, ""},
        {"CMYK+N black 100.01", As<cc::ColorCMYKPlusN>(), Cmyk("ColorCMYKPlusN", "100.01"), 36, "cc:Black"},
        {"custom colour first child", As<cc::ColorCustom>(), Doc("ColorCustom", "Name=\"n\" " + kCs, "<cc:Comment/>"),
         21, ""},
        {"custom colour empty", As<cc::ColorCustom>(), Doc("ColorCustom", "Name=\"n\" " + kCs, ""), 32,
         "cc:ColorCustom"},
        {"custom colour without name", As<cc::ColorCustom>(), Doc("ColorCustom", kCs, Spot("s", "10")), 25,
         "ColorCustom"},
        {"custom colour space empty", As<cc::CustomColorSpace>(), Doc("CustomColorSpace", "Name=\"n\" " + kCs, ""), 32,
         "cc:CustomColorSpace"},
        {"custom colour space other child", As<cc::CustomColorSpace>(),
         Doc("CustomColorSpace", "Name=\"n\" " + kCs, "<cc:Comment/>"), 21, ""},
        {"self-closed delta Lab", As<cc::DeltaCIELab>(),
         "<cc:DeltaCIELab xmlns:cc=\"" + kCore + "\" " + kCs + " StandardRef=\"s\"/>", 0, ""},
        {"delta Lab without reference", As<cc::DeltaCIELab>(), Doc("DeltaCIELab", kCs, ""), 25, "DeltaCIELab"},
        {"delta Lab dE and dE2000", As<cc::DeltaCIELab>(),
         Doc("DeltaCIELab", kCs + " StandardRef=\"s\"", "<cc:dE>1</cc:dE><cc:dE2000 LRatio=\"1\">2</cc:dE2000>"), 0,
         ""},
        {"delta Lab dE2000 before dE", As<cc::DeltaCIELab>(),
         Doc("DeltaCIELab", kCs + " StandardRef=\"s\"", "<cc:dE2000 LRatio=\"1\">2</cc:dE2000><cc:dE>1</cc:dE>"), 10,
         "cc:DeltaCIELab"},
        {"delta custom without values", As<cc::DeltaCustom>(), Doc("DeltaCustom", kCs + " StandardRef=\"s\"", ""), 0,
         ""},
        // CIE and HSL values.
        {"LCh H 360", As<cc::ColorCIELCh>(), Three("ColorCIELCh", "L", "C", "H", "1", "1", "360"), 0, ""},
        {"LCh H -1", As<cc::ColorCIELCh>(), Three("ColorCIELCh", "L", "C", "H", "1", "1", "-1"), 37, "cc:H"},
        {"LCh C -0.5", As<cc::ColorCIELCh>(), Three("ColorCIELCh", "L", "C", "H", "1", "-0.5", "1"), 37, "cc:C"},
        {"Luv negative", As<cc::ColorCIELuv>(), Three("ColorCIELuv", "L", "U", "V", "1", "-500", "-1e9"), 0, ""},
        {"XYZ Y 150", As<cc::ColorCIEXYZ>(), Three("ColorCIEXYZ", "X", "Y", "Z", "1", "150", "1"), 0, ""},
        {"XYZ X -0.1", As<cc::ColorCIEXYZ>(), Three("ColorCIEXYZ", "X", "Y", "Z", "-0.1", "1", "1"), 37, "cc:X"},
        {"xyY edges", As<cc::ColorCIExyY>(), Three("ColorCIExyY", "x", "y", "Y", "1", "0", "250"), 0, ""},
        {"xyY x 1.2", As<cc::ColorCIExyY>(), Three("ColorCIExyY", "x", "y", "Y", "1.2", "0", "1"), 36, "cc:x"},
        {"HSL wide", As<cc::ColorHSL>(), Three("ColorHSL", "Hue", "Saturation", "Lightness", "1", "250", "100"), 0, ""},
        {"HSL hue 361", As<cc::ColorHSL>(), Three("ColorHSL", "Hue", "Saturation", "Lightness", "361", "1", "1"), 36,
         "cc:Hue"},
        {"Lab NaN in A and B", As<cc::ColorCIELab>(), Lab("1", "NaN", "NaN"), 0, ""},
        {"Lab INF in L", As<cc::ColorCIELab>(), Lab("INF", "0", "0"), 0, ""},
        {"Lab -INF in L", As<cc::ColorCIELab>(), Lab("-INF", "0", "0"), 37, "cc:L"},
        {"LCh INF in H", As<cc::ColorCIELCh>(), Three("ColorCIELCh", "L", "C", "H", "INF", "INF", "INF"), 36, "cc:H"},
        {"Lab without B", As<cc::ColorCIELab>(), Doc("ColorCIELab", kCs, "<cc:L>1</cc:L><cc:A>0</cc:A>"), 21, ""},
        // Device and named colour values.
        {"density SpectralX B", As<cc::ColorDensity>(),
         Doc("ColorDensity", kCs, "<cc:Density>1</cc:Density><cc:Status>SpectralX</cc:Status><cc:Filter>B</cc:Filter>"),
         0, ""},
        {"density status lower case", As<cc::ColorDensity>(),
         Doc("ColorDensity", kCs, "<cc:Density>1</cc:Density><cc:Status>spectralx</cc:Status><cc:Filter>B</cc:Filter>"),
         38, "cc:Status"},
        {"density filter blank", As<cc::ColorDensity>(),
         Doc("ColorDensity", kCs, "<cc:Density>1</cc:Density><cc:Status>T</cc:Status><cc:Filter>B </cc:Filter>"), 38,
         "cc:Filter"},
        {"RGB range 255", As<cc::ColorRGB>(),
         Doc("ColorRGB", kCs, "<cc:MaxRange>255</cc:MaxRange><cc:R>1000</cc:R><cc:G>-5</cc:G><cc:B>0</cc:B>"), 0, ""},
        {"sRGB without range", As<cc::ColorSRGB>(), Three("ColorSRGB", "R", "G", "B", "1", "2", "3"), 0, ""},
        {"CMYK black 100", As<cc::ColorCMYK>(), Cmyk("ColorCMYK", "100"), 0, ""},
        {"CMYK black -0.1", As<cc::ColorCMYK>(), Cmyk("ColorCMYK", "-0.1"), 37, "cc:Black"},
        {"polytinta without green", As<cc::ColorVelmoraPolytinta>(),
         Doc("ColorVelmoraPolytinta", kCs,
             "<cc:Cyan>0</cc:Cyan><cc:Magenta>0</cc:Magenta><cc:Yellow>0</cc:Yellow><cc:Black>0</cc:Black>"
             "<cc:Orange>0</cc:Orange>"),
         21, ""},
        {"Adobe RGB alpha 1", As<cc::ColorAdobeRGB>(),
         Doc("ColorAdobeRGB", kCs, "<cc:R>1</cc:R><cc:G>1</cc:G><cc:B>1</cc:B><cc:Alpha>1</cc:Alpha>"), 0, ""},
        {"Adobe RGB alpha 1.01", As<cc::ColorAdobeRGB>(),
         Doc("ColorAdobeRGB", kCs, "<cc:R>1</cc:R><cc:G>1</cc:G><cc:B>1</cc:B><cc:Alpha>1.01</cc:Alpha>"), 36,
         "cc:Alpha"},
        {"HTML without name", As<cc::ColorHTML>(),
         "<cc:ColorHTML xmlns:cc=\"" + kCore + "\" " + kCs + " HTML=\"no colour\"/>", 0, ""},
        {"HTML without HTML", As<cc::ColorHTML>(), "<cc:ColorHTML xmlns:cc=\"" + kCore + "\" " + kCs + "/>", 25,
         "ColorHTML"},
        {"notation without name", As<cc::ColorNotation>(),
         "<cc:ColorNotation xmlns:cc=\"" + kCore + "\" " + kCs + " Notation=\"x\"/>", 25, "ColorNotation"},
        {"recipe without units", As<cc::ColorRecipe>(),
         Doc("ColorRecipe", "Name=\"r\"", kDate + Colorant("<cc:Value>1</cc:Value>")), 25, "ColorRecipe"},
        {"recipe without specification", As<cc::ColorRecipe>(),
         Doc("ColorRecipe", "Name=\"r\" Units=\"g\"", kDate + Colorant("<cc:Value>1</cc:Value>")), 0, ""},
        {"recipe without colorant", As<cc::ColorRecipe>(),
         Doc("ColorRecipe", "Name=\"r\" Units=\"g\"", kDate + "<cc:Tag Name=\"t\" Value=\"v\"/>"), 21, ""},
        // Spot colours, angles, difference parameters.
        {"spot 100", As<cc::SpotColor>(),
         Doc("SpotColor", "", "<cc:Name>s</cc:Name><cc:Percentage>100</cc:Percentage>"), 0, ""},
        {"spot 100.5", As<cc::SpotColor>(),
         Doc("SpotColor", "", "<cc:Name>s</cc:Name><cc:Percentage>100.5</cc:Percentage>"), 36, "cc:Percentage"},
        {"spot -0.1", As<cc::SpotColor>(),
         Doc("SpotColor", "", "<cc:Name>s</cc:Name><cc:Percentage>-0.1</cc:Percentage>"), 37, "cc:Percentage"},
        {"spot NaN", As<cc::SpotColor>(),
         Doc("SpotColor", "", "<cc:Name>s</cc:Name><cc:Percentage>NaN</cc:Percentage>"), 37, "cc:Percentage"},
        // Measurement, tristimulus and physical specifications.
        {"gloss before height", As<cc::PhysicalAttributes>(),
         Doc("PhysicalAttributes", "", "<cc:Gloss>1</cc:Gloss><cc:Height Units=\"mm\">1</cc:Height>"), 10,
         "cc:PhysicalAttributes"},
    };
    // Only EXPECT checks are used in the loop, so one failing row does not keep the later rows
    // from running.
    for (const ReadCase& c : cases) {
        // A new object for each row, so that details left by a refused document cannot be taken
        // for those of the next one.
        lmx::ErrorDetails d;
        elmx_error code = c.read(c.doc, &d);
        // The first error met decides the code. ColorCMYKPlusN without its attribute and with Cyan
        // 500 gives 25 and not 36, because attributes are checked before the children are read.
        EXPECT_EQ(code, c.code) << c.what;
        // The details must agree with the returned code for accepted documents too, where both are
        // 0.
        EXPECT_EQ(d.code, c.code) << c.what;
        // An empty item means "not checked", not "expected to be empty"; the rows with 0 and with
        // 21 use it. Where it is checked, a missing attribute names the class without prefix
        // ("Height"), while errors in content name the element with its prefix ("cc:Black").
        if (!c.item.empty()) {
            EXPECT_EQ(d.item, c.item) << c.what;
        }
    }
}

// What accepted documents hold, and what the accessors of choices, groups and enumerated
// values do.
TEST(Cxf3ElementCases, ValuesAndAccessors) {
    // Geometry: a single angle, and the enumerated text alternatives.
    cc::GeometryChoice geo;
    // ASSERT rather than EXPECT, because the lines below dereference what FindSingleAngle returns
    // and would crash if the reading had failed.
    ASSERT_EQ(
        Read(geo, Doc("GeometryChoice", "",
                      "<cc:SingleAngle><cc:SingleAngleConfiguration>Uniplanar</cc:SingleAngleConfiguration>"
                      "<cc:IlluminationAngle>45</cc:IlluminationAngle><cc:MeasurementAngle>0</cc:MeasurementAngle>"
                      "</cc:SingleAngle>")),
        0);
    // Index tells which alternative the choice holds: 0 is the emissive mode, 1 the sphere
    // geometry, 2 the single angle.
    ASSERT_EQ(geo.Index(), 2);
    EXPECT_EQ(geo.FindSingleAngle()->GetSingleAngleConfigurationEnum(), 2);
    EXPECT_EQ(geo.FindSingleAngle()->GetIlluminationAngle(), 45);
    // Setting a value of another alternative switches the choice, here from 2 to 1. No separate
    // select call is needed.
    geo.SetSphereGeometryEnum(3);
    EXPECT_EQ(geo.Index(), 1);
    // The number is checked before the choice is switched: 4 is refused with false, and the index
    // stays at 1 instead of moving to 0.
    EXPECT_FALSE(geo.SetEmissiveModeEnum(4));
    EXPECT_EQ(geo.Index(), 1);
    // Shows two things: number 3 stands for the text "Diffuse", and the refused call before it
    // left the held value alone.
    EXPECT_EQ(geo.GetSphereGeometry(), u"Diffuse");
    EXPECT_TRUE(geo.SetEmissiveModeEnum(2));
    EXPECT_EQ(geo.Index(), 0);
    EXPECT_EQ(geo.GetEmissiveMode(), u"EmissiveMode_Reflected");
    // Get on an alternative that is not held selects and creates it. The group and its notation
    // give the choice real content to drop in the next switch.
    geo.GetMultiAngle().AppendGroups();
    geo.GetMultiAngle().LastGroups().AppendBRDFAngle().SetNotation(u"n");
    // Called only for its effect: it makes the single angle the held alternative, and the
    // multi-angle content is gone.
    geo.GetSingleAngle();
    EXPECT_EQ(geo.Index(), 2);
    // Find reports an alternative that is not held as nullptr and does not select it, so it can be
    // used to look without changing the choice.
    EXPECT_EQ(geo.FindMultiAngle(), nullptr);
    geo.GetSingleAngle().SetIlluminationAngle(10);
    geo.SelectSingleAngle();  // present already: kept
    EXPECT_EQ(geo.FindSingleAngle()->GetIlluminationAngle(), 10);
    cc::SingleAngleType angle;
    // The text setter takes a string outside the enumeration, and the index then reads 0, the
    // value for "no match". The reader refuses the same text with 38.
    angle.SetSingleAngleConfiguration(u"annular");
    EXPECT_EQ(angle.GetSingleAngleConfigurationEnum(), 0);

    // Device: empty, polarization as "1", illumination and filter.
    cc::Device device;
    // The same object is read into again further down. That works because this document leaves
    // nothing set in it.
    ASSERT_EQ(Read(device, Doc("Device", "", "")), 0);
    EXPECT_FALSE(device.IsSetManufacturer());
    EXPECT_EQ(device.FindDeviceFilter(), nullptr);
    std::string text;
    ASSERT_EQ(device.MarshalToString(text), 0);
    // The match needs "/>" straight after the namespace declaration, so it proves that an empty
    // device is written self-closed, with no attribute or child for members that are unset.
    EXPECT_NE(text.find("XMLSchema-instance\"/>"), std::string::npos) << text;
    ASSERT_EQ(Read(device, Doc("Device", "", "<cc:DevicePolarization>1</cc:DevicePolarization>")), 0);
    // The set flag is checked apart from the value, since a value of false alone could not be told
    // from an element that was absent.
    EXPECT_TRUE(device.IsSetDevicePolarization());
    EXPECT_TRUE(device.GetDevicePolarization());
    cc::Device lit;
    ASSERT_EQ(Read(lit, Doc("Device", "",
                            "<cc:DeviceFilter>Filter_UVD65</cc:DeviceFilter>"
                            "<cc:DeviceIllumination>M3_Polarized</cc:DeviceIllumination>")),
              0);
    ASSERT_NE(lit.FindDeviceFilter(), nullptr);
    // Enumeration numbers follow the position in the class's list of texts, so changing the order
    // of such a list would break the numbers checked here.
    EXPECT_EQ(lit.FindDeviceFilter()->GetValueEnum(), 3);
    EXPECT_FALSE(lit.FindDeviceFilter()->IsSetFilterDescription());
    EXPECT_FALSE(lit.FindDeviceFilter()->IsSetFilterPosition());
    EXPECT_EQ(lit.FindDeviceIllumination()->GetValueEnum(), 4);
    ASSERT_EQ(lit.MarshalToString(text), 0);
    // The start tag must close right after the name, which shows that the unset description and
    // position are not written as empty attributes.
    EXPECT_NE(text.find("<cc:DeviceFilter>Filter_UVD65</cc:DeviceFilter>"), std::string::npos) << text;
    cc::Height height;
    // The exponent form is accepted as a number: "1e3" is held as 1000.
    ASSERT_EQ(Read(height, Doc("Height", "Units=\"mm\"", "1e3")), 0);
    EXPECT_EQ(height.GetValue(), 1000);
    cc::DeviceClass dc;
    ASSERT_EQ(Read(dc, Doc("DeviceClass", "", "DeviceClass_Scanning")), 0);
    EXPECT_EQ(dc.GetValueEnum(), 2);

    // Colorant: name and value only.
    cc::Colorant colorant;
    ASSERT_EQ(Read(colorant, Doc("Colorant", "Name=\"c\"", "<cc:Value>2</cc:Value>")), 0);
    // Name and value are enough; ID, IsBase, PartNumber and Density are all unset below and do not
    // count as required.
    EXPECT_TRUE(colorant.HasRequiredMembers());
    EXPECT_FALSE(colorant.IsSetID());
    EXPECT_FALSE(colorant.IsSetIsBase());
    EXPECT_FALSE(colorant.IsSetPartNumber());
    EXPECT_FALSE(colorant.HasDensity());
    // None of these three texts makes the density nil, and its content 1.25 is still read. "yes"
    // is not a boolean, yet it does not make the reading fail, unlike in cc:DevicePolarization,
    // where it gives 35.
    for (const char* nil : {"false", "0", "yes"}) {
        cc::Colorant c;
        ASSERT_EQ(
            Read(c, Doc("Colorant", "Name=\"c\" " + kXsi,
                        std::string("<cc:Density xsi:nil=\"") + nil + "\">1.25</cc:Density><cc:Value>1</cc:Value>")),
            0)
            << nil;
        EXPECT_FALSE(c.FindDensity()->IsNil()) << nil;
        EXPECT_EQ(c.FindDensity()->GetValue(), 1.25) << nil;
    }

    // Root and collections.
    cc::CxF root;
    ASSERT_EQ(Read(root, "<cc:CxF xmlns:cc=\"" + kCore + "\"/>"), 0);
    EXPECT_FALSE(root.HasFileInformation());
    EXPECT_FALSE(root.HasResources());
    EXPECT_FALSE(root.HasCustomResources());
    cc::ObjectCollection oc;
    ASSERT_EQ(Read(oc, Doc("ObjectCollection", "", Obj("a", kDate) + Obj("b", kDate) + Obj("c", kDate))), 0);
    ASSERT_EQ(oc.CountObject(), 3u);
    // Indexes start at 0 and follow document order, so the third object is at 2.
    EXPECT_EQ(oc.GetObject(2).GetId(), u"c");
    cc::ColorSpecificationCollection csc;
    EXPECT_FALSE(csc.HasRequiredMembers());
    // The new specification has neither its Id nor any child, and still the collection counts as
    // complete. HasRequiredMembers looks at the collection's own members and does not go down into
    // the items.
    csc.AppendColorSpecification();
    EXPECT_TRUE(csc.HasRequiredMembers());

    // Objects: tag collections in order; writing without GUID or without a date.
    cc::Object obj;
    // "<cc:Object" is 10 characters long, so the declaration goes in right after the element name.
    // Obj does not declare the prefix itself, and here the object is the root.
    ASSERT_EQ(Read(obj, Obj("1", kDate + "<cc:TagCollection Name=\"a\"/><cc:TagCollection Name=\"b\"/>")
                            .insert(10, " xmlns:cc=\"" + kCore + "\"")),
              0);
    ASSERT_EQ(obj.CountTagCollection(), 2u);
    EXPECT_EQ(obj.GetTagCollection(1).GetName(), u"b");
    ASSERT_EQ(obj.MarshalToString(text), 0);
    EXPECT_EQ(text.find("GUID"), std::string::npos) << text;
    // Takes away a required member of an object that was complete, so that the next write has to
    // fail for this reason alone.
    obj.UnsetCreationDate();
    std::ostringstream os;
    EXPECT_EQ(obj.MarshalToStream(os), 46);
    // With 46 for the missing date, not even the start tag is in the stream: the check comes
    // before the object's own output. Compare the measurement at the end of this test, where a
    // part is already written.
    EXPECT_EQ(os.str().find("cc:Object"), std::string::npos) << os.str();

    // Composite colours.
    cc::ColorCMYKPlusN plus;
    ASSERT_EQ(Read(plus, Cmyk("ColorCMYKPlusN", "0")), 0);
    EXPECT_EQ(plus.CountSpotColor(), 0u);
    cc::ColorCMYKPlusN spots;
    // Spot colours are optional and may repeat; they follow cc:Black in the document and keep
    // their order.
    ASSERT_EQ(Read(spots, Cmyk("ColorCMYKPlusN", "0", Spot("a", "1") + Spot("b", "2") + Spot("c", "3"))), 0);
    ASSERT_EQ(spots.CountSpotColor(), 3u);
    EXPECT_EQ(spots.GetSpotColor(2).GetName(), u"c");
    cc::ColorCMYKPlusN set;
    // Returns 0 and stores 150, although reading anything above 100 is refused with 36. Code that
    // fills an object by hand has to keep the range itself.
    EXPECT_EQ(set.SetCyan(150), 0);
    EXPECT_TRUE(set.IsSetCyan());
    EXPECT_EQ(set.GetCyan(), 150);
    set.SetMagenta(0);
    set.SetYellow(0);
    set.SetBlack(0);
    set.SetColorSpecification(u"CS");
    // The four inks and the specification are enough, without a spot colour. Only presence counts:
    // the cyan of 150 does not make the result false.
    EXPECT_TRUE(set.HasRequiredMembers());
    cc::DeltaCustom delta;
    ASSERT_EQ(
        Read(delta, Doc("DeltaCustom", kCs + " StandardRef=\"s\"", "<cc:DeltaValue Label=\"a\">1.5</cc:DeltaValue>")),
        0);
    EXPECT_EQ(delta.GetDeltaValue(0).GetLabel(), u"a");
    EXPECT_EQ(delta.GetDeltaValue(0).GetValue(), 1.5);

    // CIE values keep what was read; set accessors check no range.
    cc::ColorCIELCh lch;
    ASSERT_EQ(Read(lch, Three("ColorCIELCh", "L", "C", "H", "1", "1", "360")), 0);
    // 360 is the upper limit and belongs to the range; it is kept as 360 and not turned into 0.
    EXPECT_EQ(lch.GetH(), 360);
    cc::ColorCIELab lab;
    EXPECT_FALSE(lab.HasRequiredMembers());
    EXPECT_EQ(lab.SetL(-5), 0);
    EXPECT_EQ(lab.GetL(), -5);
    lab.SetA(0);
    lab.SetB(0);
    lab.SetColorSpecification(u"CS");
    // Becomes true only after all three values and the specification are set; a value of 0 counts
    // as set.
    EXPECT_TRUE(lab.HasRequiredMembers());

    // Density status and filter as indexes.
    cc::ColorDensity density;
    // 0 is the index of a member without a valid text, here because nothing is set yet. Real
    // entries therefore start at 1.
    EXPECT_EQ(density.GetStatusEnum(), 0);
    EXPECT_EQ(density.GetFilterEnum(), 0);
    ASSERT_EQ(Read(density, Doc("ColorDensity", kCs,
                                "<cc:Density>1</cc:Density><cc:Status>SpectralX</cc:Status><cc:Filter>B</cc:Filter>")),
              0);
    EXPECT_EQ(density.GetStatusEnum(), 6);
    EXPECT_EQ(density.GetFilterEnum(), 10);
    // 0 can be returned but not set. It is refused like the numbers past the end of the list, 16
    // for the status and 11 for the filter.
    EXPECT_FALSE(density.SetStatusEnum(0));
    EXPECT_FALSE(density.SetStatusEnum(16));
    EXPECT_FALSE(density.SetFilterEnum(11));
    // The refused numbers changed nothing: the texts from the document are still held.
    EXPECT_EQ(density.GetStatus(), u"SpectralX");
    EXPECT_EQ(density.GetFilter(), u"B");
    // Unlike the setter by number, the one by text does not refuse an unknown string. It replaces
    // "SpectralX", and the index falls from 6 to 0.
    density.SetStatus(u"spectralx");
    EXPECT_EQ(density.GetStatusEnum(), 0);
    cc::ColorRecipe recipe;
    const std::string tag = "<cc:Tag Name=\"t\" Value=\"v\"/>";
    const std::string col = Colorant("<cc:Value>1</cc:Value>");
    // The order is date, tags, colorants. Tags may repeat, and at least one colorant must follow
    // them, or the reading ends with 21.
    ASSERT_EQ(Read(recipe, Doc("ColorRecipe", "Name=\"r\" Units=\"g\"", kDate + tag + tag + col + col + col)), 0);
    EXPECT_EQ(recipe.CountTag(), 2u);
    EXPECT_EQ(recipe.CountColorant(), 3u);

    // Multi-angle groups grow on access for change.
    cc::MultiAngleType multi;
    // Access to index 3 of an empty list creates the groups 0 to 3, so the count becomes 4. Check
    // CountGroups first where growing is not wanted.
    multi.GetGroups(3);
    EXPECT_EQ(multi.CountGroups(), 4u);

    // Tristimulus method as an index.
    cc::TristimulusSpec ts;
    ts.SetMethod(u"E308_1nm");
    EXPECT_EQ(ts.GetMethodEnum(), 3);
    // Matching is by exact case: the same method with a small "e" has no index and gives 0.
    ts.SetMethod(u"e308_1nm");
    EXPECT_EQ(ts.GetMethodEnum(), 0);

    // A measurement whose geometry has no alternative: 46 after the measurement type.
    cc::MeasurementSpec ms;
    ms.SetMeasurementType(u"Spectrum_Reflectance");
    // Called only to create the geometry element. It exists from here on but holds no alternative,
    // which is the state that the writer has to refuse.
    ms.GetGeometryChoice();
    std::ostringstream partial;
    EXPECT_EQ(ms.MarshalToStream(partial), 46);
    // The type stands in the stream although the call failed, because the geometry is reached only
    // after it. On a code other than 0 the output must be taken as incomplete.
    EXPECT_NE(partial.str().find("<cc:MeasurementType>Spectrum_Reflectance</cc:MeasurementType>"), std::string::npos)
        << partial.str();
}

// Colour-value groups: one item per single alternative, one item per run of a list
// alternative, document order across alternatives.
TEST(Cxf3ElementCases, GroupItems) {
    const std::string cmyk = "<cc:ColorCMYK " + kCs +
                             "><cc:Cyan>0</cc:Cyan><cc:Magenta>0</cc:Magenta><cc:Yellow>0</cc:Yellow>"
                             "<cc:Black>0</cc:Black></cc:ColorCMYK>";
    const std::string rgb = "<cc:ColorRGB " + kCs + "><cc:R>0</cc:R><cc:G>0</cc:G><cc:B>0</cc:B></cc:ColorRGB>";
    cc::DeviceColorValues dev;
    // Neighbours of the same kind share an item, and a different kind starts a new one: two CMYK,
    // one RGB, one CMYK give three items with counts 2, 1 and 1. The last CMYK does not join the
    // first run, since that would lose the document order.
    ASSERT_EQ(Read(dev, Doc("DeviceColorValues", "", cmyk + cmyk + rgb + cmyk)), 0);
    ASSERT_EQ(dev.CountItems(), 3u);
    EXPECT_EQ(dev.GetItems(0).Index(), 4);
    EXPECT_EQ(dev.GetItems(0).CountColorCMYK(), 2u);
    EXPECT_EQ(dev.GetItems(1).Index(), 2);
    EXPECT_EQ(dev.GetItems(1).CountColorRGB(), 1u);
    EXPECT_EQ(dev.GetItems(2).Index(), 4);
    EXPECT_EQ(dev.GetItems(2).CountColorCMYK(), 1u);
    // Clearing the list empties the item but does not remove it from the group; it then holds no
    // alternative.
    dev.GetItems(0).ClearColorCMYK();
    EXPECT_EQ(dev.GetItems(0).Index(), cc::inner_DeviceColorValues::kNone);
    // The index for "no alternative" differs from class to class: 10 here, 17 for the items of
    // ColorValues further down.
    EXPECT_EQ(cc::inner_DeviceColorValues::kNone, 10);

    cc::ColorDifferenceValues diff;
    ASSERT_EQ(Read(diff, Doc("ColorDifferenceValues", "",
                             "<cc:DeltaCustom " + kCs + " StandardRef=\"s\"/><cc:DeltaCIELab " + kCs +
                                 " StandardRef=\"s\"/>")),
              0);
    ASSERT_EQ(diff.CountItems(), 2u);
    // The indexes come out as 1 and then 0, so the items follow the document and not the numbering
    // of the alternatives.
    EXPECT_EQ(diff.GetItems(0).Index(), 1);
    EXPECT_EQ(diff.GetItems(1).Index(), 0);

    const std::string ps = "<cc:PrivateSpectrum KeyID=\"k\" " + kCs + ">QUJD</cc:PrivateSpectrum>";
    const std::string pcv = "<cc:PrivateColorValues KeyID=\"k\" " + kCs + ">QUJD</cc:PrivateColorValues>";
    cc::ColorValues values;
    // Two runs of two elements give two items, 14 and 15, each with a count of 2. The document is
    // printed if the reading fails.
    ASSERT_EQ(Read(values, Doc("ColorValues", "", ps + ps + pcv + pcv)), 0)
        << Doc("ColorValues", "", ps + ps + pcv + pcv);
    ASSERT_EQ(values.CountItems(), 2u);
    EXPECT_EQ(values.GetItems(0).Index(), 14);
    EXPECT_EQ(values.GetItems(0).CountPrivateSpectrum(), 2u);
    EXPECT_EQ(values.GetItems(1).Index(), 15);
    EXPECT_EQ(values.GetItems(1).CountPrivateColorValues(), 2u);

    cc::ColorValues one;
    ASSERT_EQ(
        Read(one, Doc("ColorValues", "", "<cc:ReflectanceSpectrum " + kCs + ">0.25 0.5</cc:ReflectanceSpectrum>")), 0);
    ASSERT_EQ(one.CountItems(), 1u);
    // A reference to the item inside the group, so the switch made through it below changes the
    // group itself.
    cc::inner_ColorValues& item = one.GetItems(0);
    ASSERT_EQ(item.Index(), 0);
    EXPECT_EQ(item.GetReflectanceSpectrum().CountValue(), 2u);
    // Asking for another single alternative replaces the spectrum by a new, empty Lab colour; the
    // two cannot be held together.
    item.GetColorCIELab();
    EXPECT_EQ(item.Index(), 6);
    EXPECT_EQ(item.FindReflectanceSpectrum(), nullptr);
    EXPECT_FALSE(item.GetColorCIELab().IsSetL());
    cc::ColorValues two;
    two.GetItems(1);
    // Access for change fills the gap: index 1 makes two items, index 5 then makes six. The added
    // ones hold no alternative, hence 17.
    two.GetItems(5);
    EXPECT_EQ(two.CountItems(), 6u);
    EXPECT_EQ(two.GetItems(5).Index(), 17);

    // The item operations of a group: adding gives 0, insertion before an index (appending
    // at or past the end), erasing, setting a copy and replacing.
    cc::ColorValues ops;
    // The result is a code and not the new item, so the item has to be fetched with LastItems.
    EXPECT_EQ(ops.AppendNewItems(), 0);
    ops.LastItems().GetColorCIELab().SetL(1);
    // Inserting at 0 moves the Lab item from 0 to 1 and puts an empty one in front.
    EXPECT_EQ(ops.InsertNewItems(0), 0);
    EXPECT_EQ(ops.GetItems(0).Index(), 17);
    EXPECT_EQ(ops.GetItems(1).Index(), 6);
    // With two items held, 9 is past the end, so the item goes to index 2 and no gap is filled. It
    // is a copy of the item above, which holds a Lab colour by now, hence index 6.
    EXPECT_EQ(ops.InsertItems(9, new cc::inner_ColorValues(one.GetItems(0))), 0);
    ASSERT_EQ(ops.CountItems(), 3u);
    EXPECT_EQ(ops.LastItems().Index(), 6);
    ops.SetItems(0, ops.GetItems(1));
    EXPECT_EQ(ops.GetItems(0).FindColorCIELab()->GetL(), 1);
    // Equal content at different addresses: SetItems stored a copy, so a later change to one item
    // does not show in the other.
    EXPECT_NE(ops.GetItems(0).FindColorCIELab(), ops.GetItems(1).FindColorCIELab());
    cc::inner_ColorValues* spectrum = new cc::inner_ColorValues;
    spectrum->GetReflectanceSpectrum().AppendValue(0.5);
    // Returns the pointer that was passed in. The Lab item that stood at 1 is gone, and the count
    // stays at 3.
    EXPECT_EQ(ops.ReplaceItems(1, spectrum), spectrum);
    EXPECT_EQ(ops.GetItems(1).Index(), 0);
    // The list was Lab, spectrum, Lab. Erasing the first moves the others down, so the spectrum is
    // now at 0.
    ops.EraseItems(0);
    ASSERT_EQ(ops.CountItems(), 2u);
    EXPECT_EQ(ops.GetItems(0).Index(), 0);
    // Appending, of a new item or of a given one, gives 0 too; the item is then the last.
    EXPECT_EQ(ops.AppendItems(), 0);
    EXPECT_EQ(ops.LastItems().Index(), 17);
    cc::inner_ColorValues* given = new cc::inner_ColorValues;
    given->GetColorCIELab();
    EXPECT_EQ(ops.AppendItems(given), 0);
    // The same address shows that the list holds the given object itself and not a copy. The test
    // therefore does not delete it.
    EXPECT_EQ(&ops.LastItems(), given);
    EXPECT_EQ(ops.CountItems(), 4u);
    cc::DeviceColorValues deviceOps;
    EXPECT_EQ(deviceOps.AppendItems(), 0);
    // Adding to a list alternative of an empty item also selects that alternative, so no select
    // call has to come first.
    EXPECT_EQ(deviceOps.LastItems().AppendNewColorCMYK(), 0);
    EXPECT_EQ(deviceOps.LastItems().Index(), 4);
}

// The group list of a multi-angle geometry: adding gives 0, and a group released at an index
// is given back there by replacing, the other groups staying where they were.
TEST(Cxf3ElementCases, MultiAngleGroupOperations) {
    cc::MultiAngleType multi;
    // Each group gets its own notation, so that the checks below can tell from the letter which
    // group stands at which index.
    for (const char16_t* n : {u"a", u"b", u"c"}) {
        ASSERT_EQ(multi.AppendGroups(), 0);
        multi.LastGroups().AppendBRDFAngle().SetNotation(n);
    }
    auto* given = new cc::inner_MultiAngleType;
    given->AppendBRDFAngle().SetNotation(u"d");
    EXPECT_EQ(multi.AppendGroups(given), 0);
    EXPECT_EQ(&multi.LastGroups(), given);
    // Puts an empty group in front and takes it out again below. After that the letters a, b, c, d
    // are back at 0 to 3, which the following indexes rely on.
    EXPECT_EQ(multi.InsertNewGroups(0), 0);
    EXPECT_EQ(multi.GetGroups(0).CountBRDFAngle(), 0u);
    multi.EraseGroups(0);
    ASSERT_EQ(multi.CountGroups(), 4u);
    // The released group belongs to the caller now; the unique_ptr deletes it if an assertion ends
    // the test before it is given back.
    std::unique_ptr<cc::inner_MultiAngleType> released(multi.ReleaseGroups(1));
    ASSERT_NE(released, nullptr);
    EXPECT_EQ(released->GetBRDFAngle(0).GetNotation(), u"b");
    ASSERT_EQ(multi.CountGroups(), 4u);
    EXPECT_EQ(multi.GetGroups(1).CountBRDFAngle(), 0u);  // a new group holds the slot
    // The capital letter marks this very object, so the check at index 1 below proves that it came
    // back with its change.
    released->GetBRDFAngle(0).SetNotation(u"B");
    // The unique_ptr has to let go before the list takes the pointer; otherwise both would delete
    // the same group.
    cc::inner_MultiAngleType* back = released.release();
    EXPECT_EQ(multi.ReplaceGroups(1, back), back);
    ASSERT_EQ(multi.CountGroups(), 4u);
    EXPECT_EQ(multi.GetGroups(0).GetBRDFAngle(0).GetNotation(), u"a");
    EXPECT_EQ(multi.GetGroups(1).GetBRDFAngle(0).GetNotation(), u"B");
    EXPECT_EQ(multi.GetGroups(2).GetBRDFAngle(0).GetNotation(), u"c");
    EXPECT_EQ(multi.GetGroups(3).GetBRDFAngle(0).GetNotation(), u"d");
    // With four groups held, index 4 is past the end. Releasing there gives nullptr, while
    // GetGroups with such an index would create the group.
    EXPECT_EQ(multi.ReleaseGroups(4), nullptr);
    cc::MultiAngleType none;
    // LastGroups does not create a group in an empty list. Append one first, as the loop at the
    // top does.
    EXPECT_THROW(none.LastGroups(), std::out_of_range);
    // The angle list of a group is a list of element objects: its item access grows nothing.
    EXPECT_THROW(multi.GetGroups(0).GetBRDFAngle(1), std::out_of_range);
    EXPECT_EQ(multi.GetGroups(0).CountBRDFAngle(), 1u);
}

}  // namespace

namespace {

// Reading into an object that holds data already: an attribute that is set is reported with
// code 3 and the attribute's name after an at sign; list items are appended to those held.
TEST(Cxf3ElementCases, ReadingIntoAFilledObject) {
    using namespace cxf3_test;
    // Left filled on purpose: the second reading below goes into this same object.
    cc::ColorCIELab lab;
    const std::string doc =
        Doc("ColorCIELab", "ColorSpecification=\"CS\"", "<cc:L>1</cc:L><cc:A>2</cc:A><cc:B>3</cc:B>");
    ASSERT_EQ(Read(lab, doc), 0);
    lmx::ErrorDetails d;
    // The attribute is already set from the first reading, so the same document that gave 0 now
    // gives 3. Use a new object for each document of such a class.
    EXPECT_EQ(Read(lab, doc, &d), 3);
    EXPECT_EQ(d.item, "@ColorSpecification");
    cc::ObjectCollection oc;
    const std::string objects =
        Doc("ObjectCollection", "",
            "<cc:Object ObjectType=\"T\" Name=\"N\" Id=\"1\"><cc:CreationDate>2014-07-01T12:00:00Z</cc:CreationDate>"
            "</cc:Object>");
    ASSERT_EQ(Read(oc, objects), 0);
    // This collection is read without attributes, so nothing clashes and the second reading
    // succeeds. It does not replace the first: one object from each reading makes two, both with
    // Id "1".
    ASSERT_EQ(Read(oc, objects), 0);
    EXPECT_EQ(oc.CountObject(), 2u);
}

}  // namespace
