// The exact text that the element classes' own writing operations give for the colour,
// recipe, difference, object and physical-attribute classes, and where a missing member
// stops them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cxf3_test_support.h"

using lmx::elmx_error;

namespace {

using namespace cxf3_test;

// MarshalToStream writes this before it looks at the element. A result equal to kDecl alone
// therefore means that the top element was refused before its start tag.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// The root element carries these two declarations ahead of its own attributes. Further attributes
// go on new lines with two tabs at the root and three one level down, as the Tag in the recipe
// test shows.
const std::string kNs = " xmlns:cc=\"" + kCore + "\"\n\t\txmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// Seconds are not set and have to come out as 00, and utc gives the trailing Z: the text expected
// below is 2020-03-04T05:06:00Z.
lmx::c_datetime Date() {
    lmx::c_datetime d;
    d.year = 2020;
    d.month = 3;
    d.day = 4;
    d.hour = 5;
    d.minute = 6;
    d.utc = true;
    return d;
}

// Returns the text even when the write fails, so that a test can look at what was left. Pass the
// expected code for an incomplete object; the default 0 demands a full write.
template <class T>
std::string Text(const T& obj, elmx_error expected = 0) {
    std::ostringstream os;
    EXPECT_EQ(obj.MarshalToStream(os), expected);
    return os.str();
}

// The setters run in another order than the output on purpose. Name is set first, yet
// ProfileSpecification is written first: the class fixes the order, not the calls.
TEST(Cxf3ElementWriters, SixColourValuesInTheirOrder) {
    cc::ColorVelmoraPolytinta p;
    p.SetName(u"n");
    p.SetColorSpecification(u"cs");
    p.SetProfileSpecification(u"ps");
    p.SetCyan(1);
    p.SetMagenta(2);
    p.SetYellow(3);
    p.SetBlack(4);
    p.SetOrange(5);
    EXPECT_EQ(Text(p, 46), kDecl);  // green missing: nothing of the element
    p.SetGreen(6.5);
    EXPECT_EQ(Text(p), kDecl + "<cc:ColorVelmoraPolytinta" + kNs +
                           "\n\t\tProfileSpecification=\"ps\"\n\t\tName=\"n\"\n\t\tColorSpecification=\"cs\">\n"
                           "\t<cc:Cyan>1</cc:Cyan>\n\t<cc:Magenta>2</cc:Magenta>\n\t<cc:Yellow>3</cc:Yellow>\n"
                           "\t<cc:Black>4</cc:Black>\n\t<cc:Orange>5</cc:Orange>\n\t<cc:Green>6.5</cc:Green>\n"
                           "</cc:ColorVelmoraPolytinta>\n");
}

TEST(Cxf3ElementWriters, DensityEnumerationsAsStored) {
    cc::ColorDensity d;
    d.SetColorSpecification(u"cs");
    d.SetDensity(1.25);
    d.SetStatus(u"T");
    EXPECT_EQ(Text(d, 46), kDecl);  // no filter
    d.SetFilter(u"");               // enumerations are written as stored, an empty one as "/>"
    // Zero counts as a set value and is written as "0.0", while other whole numbers, such as the 4
    // of Black above, have no decimal point.
    d.SetBaseOffset(0);
    EXPECT_EQ(Text(d), kDecl + "<cc:ColorDensity" + kNs +
                           "\n\t\tColorSpecification=\"cs\">\n"
                           "\t<cc:Density>1.25</cc:Density>\n\t<cc:Status>T</cc:Status>\n\t<cc:Filter/>\n"
                           "\t<cc:BaseOffset>0.0</cc:BaseOffset>\n</cc:ColorDensity>\n");
}

// Covers repeated children, an element that is set but empty, and a nil child, in one recipe.
TEST(Cxf3ElementWriters, RecipeTagsAndColorants) {
    cc::ColorRecipe r;
    r.SetUnits(u"%");
    r.SetName(u"r");
    r.SetColorSpecification(u"cs");
    r.SetCreationDate(Date());
    cc::Tag& t = r.AppendTag();
    t.SetName(u"k");
    t.SetValue(u"v");
    r.SetProcess(u"");
    cc::Colorant& c = r.AppendColorant();
    c.SetName(u"Cyan");
    c.SetIsBase(true);
    // A nil density needs no number: it is written as an empty element with xsi:nil, which relies
    // on the xsi prefix declared at the root.
    c.GetDensity().SetNil(true);
    c.SetValue(40);
    EXPECT_EQ(Text(r), kDecl + "<cc:ColorRecipe" + kNs +
                           "\n\t\tUnits=\"%\"\n\t\tName=\"r\"\n\t\tColorSpecification=\"cs\">\n"
                           "\t<cc:CreationDate>2020-03-04T05:06:00Z</cc:CreationDate>\n"
                           "\t<cc:Tag Name=\"k\"\n\t\t\tValue=\"v\"/>\n"
                           "\t<cc:Process/>\n"
                           "\t<cc:Colorant Name=\"Cyan\"\n\t\t\tisBase=\"true\">\n"
                           "\t\t<cc:Density xsi:nil=\"true\"/>\n"
                           "\t\t<cc:Value>40</cc:Value>\n"
                           "\t</cc:Colorant>\n"
                           "</cc:ColorRecipe>\n");
    // A second tag without its value stops the write after the first tag.
    r.AppendTag().SetName(u"lonely");
    const std::string partial = Text(r, 46);
    EXPECT_NE(partial.find("Value=\"v\"/>\n"), std::string::npos) << partial;
    EXPECT_EQ(partial.find("lonely"), std::string::npos) << partial;
    // The colorant is complete, but it comes after the tags in the element and so is never
    // reached.
    EXPECT_EQ(partial.find("cc:Colorant"), std::string::npos) << partial;
}

TEST(Cxf3ElementWriters, CustomSpaceAndDifferences) {
    cc::CustomColorSpace space;
    space.SetName(u"s");
    space.SetColorSpecification(u"cs");
    EXPECT_EQ(Text(space, 46), kDecl);  // at least one value
    cc::CustomDataType& v = space.AppendValue();
    v.SetLabel(u"a");
    v.SetValue(0.5);
    EXPECT_EQ(Text(space), kDecl + "<cc:CustomColorSpace" + kNs +
                               "\n\t\tName=\"s\"\n\t\tColorSpecification=\"cs\">\n"
                               "\t<cc:Value Label=\"a\">0.5</cc:Value>\n</cc:CustomColorSpace>\n");

    cc::DeltaCIELab lab;
    lab.SetColorSpecification(u"cs");
    lab.SetStandardRef(u"ref");
    lab.SetDE(1.5);
    // Setting the ratio through the getter is enough to make the optional dEcmc part of the
    // object. From then on it must have a value too, or the whole write fails.
    lab.GetDEcmc().SetLRatio(2);
    EXPECT_EQ(Text(lab, 46).find("<cc:dEcmc"), std::string::npos);  // dEcmc without its value
    lab.GetDEcmc().SetValue(0.75);
    lab.GetDE2000().SetLRatio(1);
    lab.GetDE2000().SetValue(0.25);
    EXPECT_EQ(Text(lab), kDecl + "<cc:DeltaCIELab" + kNs +
                             "\n\t\tColorSpecification=\"cs\"\n\t\tStandardRef=\"ref\">\n"
                             "\t<cc:dE>1.5</cc:dE>\n"
                             "\t<cc:dEcmc LRatio=\"2\">0.75</cc:dEcmc>\n"
                             "\t<cc:dE2000 LRatio=\"1\">0.25</cc:dE2000>\n</cc:DeltaCIELab>\n");

    cc::DeltaCustom custom;
    custom.SetColorSpecification(u"cs");
    custom.SetStandardRef(u"ref");
    // No values at all is a complete DeltaCustom and gives the empty-element form, unlike
    // CustomColorSpace above, which needs at least one.
    EXPECT_EQ(Text(custom),
              kDecl + "<cc:DeltaCustom" + kNs + "\n\t\tColorSpecification=\"cs\"\n\t\tStandardRef=\"ref\"/>\n");
    custom.AppendDeltaValue().SetLabel(u"d");
    const std::string partial = Text(custom, 46);  // an item without its value
    EXPECT_EQ(partial.find("cc:DeltaValue"), std::string::npos) << partial;
    // Index 0 is the item that had only a label, so filling it in repairs the object in place. The
    // sign of negative zero must survive: -0.0 is written as "-0.0", not "0.0".
    custom.GetDeltaValue(0).SetValue(-0.0);
    EXPECT_NE(Text(custom).find("\t<cc:DeltaValue Label=\"d\">-0.0</cc:DeltaValue>\n</cc:DeltaCustom>\n"),
              std::string::npos);
}

TEST(Cxf3ElementWriters, ObjectChildrenAndPhysicalAttributes) {
    cc::Object o;
    o.SetObjectType(u"Target");
    o.SetName(u"o");
    o.SetId(u"1");
    o.SetCreationDate(Date());
    o.SetComment(u"");  // an empty comment is the empty-element form
    // The getter supplies the PhysicalAttributes element to append to, with no separate step to
    // create it.
    cc::Opacity& op = o.GetPhysicalAttributes().AppendOpacity();
    op.SetMethod(u"m");
    op.SetValue(0);
    EXPECT_EQ(Text(o), kDecl + "<cc:Object" + kNs +
                           "\n\t\tObjectType=\"Target\"\n\t\tName=\"o\"\n\t\tId=\"1\">\n"
                           "\t<cc:CreationDate>2020-03-04T05:06:00Z</cc:CreationDate>\n"
                           "\t<cc:Comment/>\n"
                           "\t<cc:PhysicalAttributes>\n"
                           "\t\t<cc:Opacity Method=\"m\">0.0</cc:Opacity>\n"
                           "\t</cc:PhysicalAttributes>\n"
                           "</cc:Object>\n");
    // A tag collection without its name stops the write before its start tag; the physical
    // attributes after it are not written.
    o.AppendTagCollection();
    const std::string partial = Text(o, 46);
    EXPECT_NE(partial.find("<cc:Comment/>"), std::string::npos) << partial;
    EXPECT_EQ(partial.find("TagCollection"), std::string::npos) << partial;
    // The collection was appended last but has its place between the comment and the physical
    // attributes, so complete content that was written a moment ago is now cut off.
    EXPECT_EQ(partial.find("PhysicalAttributes"), std::string::npos) << partial;
}

TEST(Cxf3ElementWriters, SpecificationWithoutItsMeasurementSpec) {
    cc::ColorSpecification spec;
    spec.SetId(u"cs");
    EXPECT_EQ(Text(spec, 46), kDecl);  // no measurement spec yet
    // The getter creates the missing measurement spec, and m refers to the object that the
    // specification holds.
    cc::MeasurementSpec& m = spec.GetMeasurementSpec();
    m.SetMeasurementType(u"Spectrum_Reflectance");
    m.GetGeometryChoice().SetSphereGeometry(u"Diffuse");
    EXPECT_EQ(Text(spec), kDecl + "<cc:ColorSpecification" + kNs +
                              "\n\t\tId=\"cs\">\n"
                              "\t<cc:MeasurementSpec>\n"
                              "\t\t<cc:MeasurementType>Spectrum_Reflectance</cc:MeasurementType>\n"
                              "\t\t<cc:GeometryChoice>\n\t\t\t<cc:SphereGeometry>Diffuse</cc:SphereGeometry>\n"
                              "\t\t</cc:GeometryChoice>\n"
                              "\t</cc:MeasurementSpec>\n"
                              "</cc:ColorSpecification>\n");
    // Assigning null hands the old object back to the caller, who must delete it. The reference m
    // refers to that object and must not be used after this line.
    delete spec.AssignMeasurementSpec(nullptr);  // released: the colour specification element has none again
    // Same result as before the getter was first called, so the removal leaves no empty
    // MeasurementSpec behind.
    EXPECT_EQ(Text(spec, 46), kDecl);
}

}  // namespace
