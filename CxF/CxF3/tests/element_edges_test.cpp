// Edge cases of the sample, spectrum, profile, image, observer and illuminant elements: the
// codes that reading gives, and what writing an incomplete object leaves.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cxf3_test_support.h"

namespace {

using namespace cxf3_test;

// A profile whose only parameter has the name and the integer value given.
std::string ProfileWith(const std::string& name, const std::string& integer) {
    // The text is joined in without escaping, so both arguments must be legal XML content. Id,
    // Direction and a filled ProfileChoice are supplied because reading would otherwise stop at
    // them: an empty choice gives 32 in the table below, before the parameter counts.
    return Doc("Profile", "Id=\"i\" Direction=\"Profile_Input\"",
               "<cc:ProfileChoice><cc:ProfileURI>u</cc:ProfileURI></cc:ProfileChoice><cc:Parameters><cc:Name>" + name +
                   "</cc:Name><cc:ValueChoice><cc:IntegerValue>" + integer +
                   "</cc:IntegerValue></cc:ValueChoice></cc:Parameters>");
}

// Both values are strings, not numbers, so that a row can pass text such as "380.5" or "-5"
// exactly as it would stand in a document.
std::string Range(const std::string& start, const std::string& increment) {
    return Doc("WavelengthRange", "StartWL=\"" + start + "\" Increment=\"" + increment + "\"", "");
}

// Each row pairs one small document with the code its reading must return, 0 meaning that it was
// read. The same fault gives the same code across classes: a missing required attribute 25 with
// the class as item, an attribute the class does not know 39, text that does not parse as its type
// 35, a number above its range 36 and below it 37, a word outside an enumeration 38.
TEST(Cxf3ElementEdges, ReadingCodes) {
    // Shared by the spectrum and private data rows. The attribute is required, so a row without it
    // would end with 25, as "spectrum without specification" does, and never reach the fault it is
    // meant to show.
    const std::string cs = "ColorSpecification=\"c\"";
    // Limits are tested on both sides. StartWL takes 360 and 400 but refuses 359 and 401, so its
    // range is inclusive; Increment has no such lower limit, as 0 and -5 pass, and fails only at
    // 32768. A parameter name is one character long, counted in characters and not bytes: the four
    // UTF-8 bytes of the last name row are still one. Namespaces match by URI, so a default
    // namespace serves as well as the cc prefix. Blanks around a number are dropped, but a blank
    // after an enumeration word makes it a different word.
    const std::vector<ReadCase> cases = {
        {"width without units", As<cc::Width>(), Doc("Width", "", "1"), 25, "Width"},
        {"quantity without units", As<cc::Quantity>(), Doc("Quantity", "", "1"), 0, ""},
        {"width under a default namespace", As<cc::Width>(), "<Width xmlns=\"" + kCore + "\" Units=\"m\"> 2.5 </Width>",
         0, ""},
        {"width without namespace", As<cc::Width>(), "<Width Units=\"m\">2</Width>", 16, ""},
        {"width in another namespace", As<cc::Width>(), "<x:Width xmlns:x=\"urn:o\" Units=\"m\">2</x:Width>", 16, ""},
        {"target other", As<cc::TargetType>(), Doc("TargetType", "OtherType=\"z\"", "Other"), 0, ""},
        {"target outside", As<cc::TargetType>(), Doc("TargetType", "", "Foo"), 38, ""},
        {"finish in lower case", As<cc::FinishType>(), Doc("FinishType", "", "glossy"), 38, ""},
        {"date without time", As<cc::CreationDate>(), Doc("CreationDate", "", "2020-01-01"), 35, ""},
        {"date with an attribute", As<cc::CreationDate>(), Doc("CreationDate", "a=\"1\"", "2020-01-01T10:00:00"), 39,
         ""},
        {"azimuth before aspecular", As<cc::BRDFAngle>(),
         Doc("BRDFAngle", "Notation=\"x\"",
             "<cc:IlluminationAngle>1</cc:IlluminationAngle><cc:Azimuth>2</cc:Azimuth><cc:Aspecular>3</cc:Aspecular>"),
         21, ""},
        {"empty opacity", As<cc::Opacity>(), Doc("Opacity", "", ""), 35, ""},
        {"custom string without label", As<cc::CustomAttributeString>(), Doc("CustomAttributeString", "", ""), 25,
         "CustomAttributeString"},
        {"tag with name only", As<cc::Tag>(), Doc("Tag", "Name=\"n\"", ""), 25, "Tag"},
        {"substrate with an attribute", As<cc::Substrate>(), Doc("Substrate", "a=\"b\"", "x"), 39, ""},
        {"start 360", As<cc::WavelengthRange>(), Range("360", "10"), 0, ""},
        {"start 400", As<cc::WavelengthRange>(), Range("400", "10"), 0, ""},
        {"start 359", As<cc::WavelengthRange>(), Range("359", "10"), 37, ""},
        {"start 401", As<cc::WavelengthRange>(), Range("401", "10"), 36, ""},
        {"start -1", As<cc::WavelengthRange>(), Range("-1", "10"), 37, ""},
        {"start 380.5", As<cc::WavelengthRange>(), Range("380.5", "10"), 35, ""},
        {"increment 0", As<cc::WavelengthRange>(), Range("380", "0"), 0, ""},
        {"increment -5", As<cc::WavelengthRange>(), Range("380", "-5"), 0, ""},
        {"increment 32768", As<cc::WavelengthRange>(), Range("380", "32768"), 36, ""},
        {"range without increment", As<cc::WavelengthRange>(), Doc("WavelengthRange", "StartWL=\"380\"", ""), 25,
         "WavelengthRange"},
        {"comma separated spectrum", As<cc::ReflectanceSpectrum>(), Doc("ReflectanceSpectrum", cs, "0.1,0.2"), 35, ""},
        {"spectrum without specification", As<cc::ReflectanceSpectrum>(), Doc("ReflectanceSpectrum", "", "0.1"), 25,
         "ReflectanceSpectrum"},
        {"spectrum starting at 350", As<cc::ReflectanceSpectrum>(),
         Doc("ReflectanceSpectrum", cs + " StartWL=\"350\"", "0.1"), 37, ""},
        {"custom spectrum without points", As<cc::CustomSpectrum>(), Doc("CustomSpectrum", cs, "<cc:Foo/>"), 21, ""},
        {"five base64 characters", As<cc::PrivateColorValues>(),
         Doc("PrivateColorValues", "KeyID=\"k\" " + cs, "QUJDR"), 35, ""},
        {"private spectrum without key", As<cc::PrivateSpectrum>(), Doc("PrivateSpectrum", cs, "QUJD"), 25,
         "PrivateSpectrum"},
        {"private spectrum with a bad date", As<cc::PrivateSpectrum>(),
         Doc("PrivateSpectrum", "KeyID=\"k\" " + cs + " MeasureDate=\"x\"", "QUJD"), 35, ""},
        {"direction in lower case", As<cc::Profile>(),
         Doc("Profile", "Id=\"i\" Direction=\"profile_input\"",
             "<cc:ProfileChoice><cc:ProfileURI>u</cc:ProfileURI></cc:ProfileChoice>"),
         38, ""},
        {"parameter name of two characters", As<cc::Profile>(), ProfileWith("ab", "1"), 19, ""},
        {"empty parameter name", As<cc::Profile>(), ProfileWith("", "1"), 20, ""},
        {"parameter name of one non-ASCII character", As<cc::Profile>(), ProfileWith("\xc3\xa9", "1"), 0, ""},
        {"parameter name of one character outside the basic plane", As<cc::Profile>(),
         ProfileWith("\xf0\x9f\x98\x80", "1"), 0, ""},
        {"integer +5", As<cc::Profile>(), ProfileWith("a", "+5"), 0, ""},
        {"integer with blanks", As<cc::Profile>(), ProfileWith("a", " 7 "), 0, ""},
        {"integer 5.0", As<cc::Profile>(), ProfileWith("a", "5.0"), 35, ""},
        {"integer 2147483648", As<cc::Profile>(), ProfileWith("a", "2147483648"), 36, ""},
        {"integer -2147483649", As<cc::Profile>(), ProfileWith("a", "-2147483649"), 37, ""},
        {"file and URI in one choice", As<cc::Profile>(),
         Doc("Profile", "Id=\"i\" Direction=\"Profile_Input\"",
             "<cc:ProfileChoice><cc:ProfileFile>QUJD</cc:ProfileFile><cc:ProfileURI>u</cc:ProfileURI></"
             "cc:ProfileChoice>"),
         10, ""},
        {"created before the parameters", As<cc::Profile>(),
         Doc("Profile", "Id=\"i\" Direction=\"Profile_Input\"",
             "<cc:ProfileChoice><cc:ProfileURI>u</cc:ProfileURI></cc:ProfileChoice><cc:Created>2020-01-01T00:00:00"
             "</cc:Created><cc:Parameters><cc:Name>a</cc:Name><cc:ValueChoice><cc:IntegerValue>1</cc:IntegerValue>"
             "</cc:ValueChoice></cc:Parameters>"),
         10, ""},
        {"empty profile", As<cc::Profile>(), Doc("Profile", "Id=\"i\" Direction=\"Profile_Input\"", ""), 32, ""},
        {"empty profile choice", As<cc::Profile>(),
         Doc("Profile", "Id=\"i\" Direction=\"Profile_Input\"", "<cc:ProfileChoice/>"), 32, ""},
        {"self-closed profile collection", As<cc::ProfileCollection>(),
         "<cc:ProfileCollection xmlns:cc=\"" + kCore + "\"/>", 0, ""},
        {"image without file name", As<cc::Image>(), Doc("Image", "", "QUJD"), 25, "ImageType"},
        {"image body with a star", As<cc::Image>(), Doc("Image", "ImageFileName=\"f\"", "QU*D"), 35, ""},
        {"observer in lower case", As<cc::Observer>(), Doc("Observer", "", "2_degree"), 38, ""},
        {"observer with a trailing blank", As<cc::Observer>(), Doc("Observer", "", "2_Degree "), 38, ""},
        {"observer angle 10.0", As<cc::Observer>(), Doc("Observer", "Angle=\"10.0\"", "2_Degree"), 35, ""},
        {"observer age 40000", As<cc::Observer>(), Doc("Observer", "Age=\"40000\"", "2_Degree"), 36, ""},
        {"illuminant in lower case", As<cc::Illuminant>(), Doc("Illuminant", "", "custom"), 38, ""},
        {"illuminant F1", As<cc::Illuminant>(), Doc("Illuminant", "", "F1"), 38, ""},
        {"power list with 0", As<cc::CustomIlluminant>(), Doc("CustomIlluminant", "", "<cc:SPDList>1 0 3</cc:SPDList>"),
         37, ""},
        {"power list with a word", As<cc::CustomIlluminant>(),
         Doc("CustomIlluminant", "", "<cc:SPDList>1 x 3</cc:SPDList>"), 35, ""},
        {"negative increment", As<cc::CustomIlluminant>(), Doc("CustomIlluminant", "List_Increment=\"-5\"", ""), 0, ""},
        {"start above 32767", As<cc::CustomIlluminant>(), Doc("CustomIlluminant", "WLStart=\"40000\"", ""), 36, ""},
    };
    // The checks are EXPECT, so one failing row does not hide those after it, and c.what tells
    // which row failed.
    for (const ReadCase& c : cases) {
        // Declared inside the loop so that an item left by an earlier row cannot satisfy the check
        // of a later one.
        lmx::ErrorDetails d;
        EXPECT_EQ(c.read(c.doc, &d), c.code) << c.what;
        // An empty item in a row means that the item is not checked, not that it must be empty. A
        // row that should pin the item has to name it.
        if (!c.item.empty()) {
            EXPECT_EQ(d.item, c.item) << c.what;
        }
    }
}

// Successful readings, looking at the stored values and not just the code. ASSERT guards each
// read, because the getters would say nothing useful after a failed one.
TEST(Cxf3ElementEdges, ValuesRead) {
    cc::Observer o;
    // A leading plus sign is accepted in an integer and lost in the value, so "+10" is stored as
    // 10. The table above refuses "10.0" for the same attribute with 35.
    ASSERT_EQ(Read(o, Doc("Observer", "Angle=\"+10\"", "2_Degree")), 0);
    EXPECT_EQ(o.GetAngle(), 10);
    EXPECT_EQ(o.GetValueEnum(), 1);
    cc::Method m;
    // Lower case is the accepted spelling here, unlike the observer, illuminant and finish rows
    // above, where it gives 38.
    ASSERT_EQ(Read(m, Doc("Method", "", "unknown")), 0);
    EXPECT_EQ(m.GetValueEnum(), 4);
    cc::Process p;
    // Process is free text, so its outer blanks are part of the value and must survive reading;
    // trimming here would change user data.
    ASSERT_EQ(Read(p, Doc("Process", "", " Offset ")), 0);
    EXPECT_EQ(p.GetValue(), u" Offset ");
    cc::ReflectanceSpectrum s;
    // A newline, a tab and blanks all separate list items, also in a run such as newline plus
    // blank. The trailing blank must not add a fourth, empty item.
    ASSERT_EQ(Read(s, Doc("ReflectanceSpectrum", "ColorSpecification=\"c\"", "0.1\n 0.2\t0.3 ")), 0);
    ASSERT_EQ(s.GetValue().size(), 3u);
    // EXPECT_EQ compares doubles exactly, so parsing "0.3" has to give the very same double as the
    // literal.
    EXPECT_EQ(s.GetValue()[2], 0.3);
    cc::PrivateColorValues pv;
    // The line break between the two groups of four characters is skipped. Eight characters
    // remain, which give six bytes; five characters, as in the table above, give 35.
    ASSERT_EQ(Read(pv, Doc("PrivateColorValues", "KeyID=\"k\" ColorSpecification=\"c\"", "QUJD\nREVG")), 0);
    EXPECT_EQ(pv.GetValue(), (std::vector<std::uint8_t>{'A', 'B', 'C', 'D', 'E', 'F'}));
    cc::CustomIlluminant ci;
    ASSERT_EQ(Read(ci, Doc("CustomIlluminant", "", "<cc:SPDList>1 2\n3</cc:SPDList>")), 0);
    EXPECT_EQ(ci.GetSPDList().size(), 3u);
    cc::CustomIlluminant grown;
    // Setting an item past the end grows the list and fills the gap with the value being set, not
    // with zero: index 3 on an empty list gives four items of 2.0. Zeros would make a list that
    // reading refuses, since a 0 in SPDList gives 37.
    grown.SetSPDListItem(3, 2.0);
    EXPECT_EQ(grown.GetSPDList(), (std::vector<double>{2.0, 2.0, 2.0, 2.0}));
}

// Marshal checks as it goes and does not take back what it has written. How much text a failed
// write leaves therefore depends on where the missing member sits, which is what the four parts
// below compare.
TEST(Cxf3ElementEdges, IncompleteObjectsStopTheWriting) {
    // A profile with Id and Direction is complete, but its empty choice stops the writing after
    // the start tag and the attributes.
    cc::ProfileType profile;
    profile.SetId(u"i");
    profile.SetDirectionEnum(1);
    // IsComplete does not look into the choice, so true is no promise that Marshal will succeed.
    // Callers still have to check the code of the write.
    EXPECT_TRUE(profile.IsComplete());
    std::ostringstream os;
    // Each part uses its own stream and writer, so neither text nor error details carry over from
    // the failure before it.
    lmx::c_xml_writer w(os, 0);
    EXPECT_EQ(profile.Marshal(w, "cc:Profile"), 46);
    // The enumeration number 1 set above comes out as its word. Finding it here proves that the
    // attributes had gone out before the empty choice was met.
    EXPECT_NE(os.str().find("Direction=\"Profile_Input\""), std::string::npos) << os.str();
    EXPECT_EQ(os.str().find("ProfileChoice"), std::string::npos) << os.str();
    // A choice with none chosen: 7 with the class name as item from its content writer.
    std::ostringstream os2;
    lmx::c_xml_writer w2(os2, 0);
    cc::ValueChoice none;
    // The content writer is called directly to see its own code, 7; the profile above, whose
    // choice is empty too, reports 46 from its Marshal.
    EXPECT_EQ(none.MarshalChildren(w2), 7);
    EXPECT_EQ(w2.GetErrorDetails().item, "ValueChoice");
    // A custom spectrum whose second point lacks WL: the first point is written, the element
    // stays open.
    cc::CustomSpectrum spectrum;
    spectrum.SetColorSpecification(u"c");
    std::string text;
    // With no point at all the write already fails, so the specification alone is not enough. The
    // points added next move the failure further into the element.
    EXPECT_EQ(spectrum.MarshalToString(text), 46);
    spectrum.AppendSpectralPoint().SetWL(400);
    // LastSpectralPoint reaches the point appended on the line before, since the reference that
    // the append returned was not kept.
    spectrum.LastSpectralPoint().SetValue(1);
    // This point has a value but no WL, which makes it the one that stops the write.
    spectrum.AppendSpectralPoint().SetValue(2);
    std::ostringstream os3;
    lmx::c_xml_writer w3(os3, 0);
    EXPECT_EQ(spectrum.Marshal(w3), 46);
    // A complete point stays in the output although the call as a whole fails.
    EXPECT_NE(os3.str().find("<cc:SpectralPoint WL=\"400\">1</cc:SpectralPoint>"), std::string::npos) << os3.str();
    EXPECT_EQ(os3.str().find("</cc:CustomSpectrum>"), std::string::npos) << os3.str();
    // An observer with only attributes writes nothing.
    cc::Observer observer;
    observer.SetName(u"n");
    observer.SetAngle(2);
    std::ostringstream os4;
    lmx::c_xml_writer w4(os4, 0);
    // The missing value is noticed before the start tag, so the stream stays empty, whereas the
    // profile and the spectrum above leave an open element behind.
    EXPECT_EQ(observer.Marshal(w4), 46);
    EXPECT_EQ(os4.str(), "");
}

}  // namespace
