// The options of the PDF producer: defaults, bounds, types, truncation and the container
// options.
#include <gtest/gtest.h>

#include <cstring>

#include "odl/twm_colorconvertor.h"
#include "pdf_test_support.h"

using namespace pdftest;

namespace {

// Adds one helper to the shared producer fixture, for the options whose value is an array object
// (halftone entries and the pattern matrix).
class PdfOptions : public PdfProducerTest {
 protected:
  // Index -2 appends, so the array keeps the order of the list; the tests rely on that, as an
  // element's position decides its meaning.
  VURO_Object* Array(std::initializer_list<double> values) {
    VURO_Object* a = VURO_New(VURO_ArrayClass());
    for (double v : values) VURO_ArPutDoubleAt(a, v, -2);
    return a;
  }
};

}  // namespace

TEST_F(PdfOptions, Defaults) {
  // Reset comes first so that the values read below are the ones it restores, not something set on
  // the producer earlier.
  producer->Reset();
  const PDFProducerOptions_t& o = producer->Options();
  EXPECT_STREQ(o.infile, "");
  EXPECT_NE(std::strstr(o.jobdir, "quor"), nullptr);
  EXPECT_EQ(o.screen, 1);
  EXPECT_EQ(o.translateByLLOfTrimBox, 1);
  EXPECT_EQ(o.maximumSupportedPDFNVersion, 202);
  EXPECT_STREQ(o.substituteFont, "Courier");
  EXPECT_STREQ(o.substituteFontJ, "Ryumin-Light");
  EXPECT_EQ(o.hscale, 1);
  EXPECT_EQ(o.vscale, 1);
  EXPECT_EQ(o.embedded, 0);
  // The outputs start at values other than the expected ones, so the checks fail if the lookup
  // returns true without writing them.
  double frequency = 0, angle = -1;
  std::string spot = "x";
  // With no table set, even an unknown name succeeds and gets the built-in screen: 150 at angle 0
  // with an empty spot function name.
  EXPECT_TRUE(producer->FindDefaultHalftone("anything", &frequency, &angle, &spot));
  EXPECT_EQ(frequency, 150);
  EXPECT_EQ(angle, 0);
  EXPECT_EQ(spot, "");
}

TEST_F(PdfOptions, ChecksOfTheRecordOptions) {
  Log log(env);
  // The type selects which of integer, real and text is passed; a boolean travels in integer. A
  // null warning means that none is looked for by text, but the total at the end still catches an
  // unexpected one.
  struct Case {
    const char* name;
    int32_t type;
    int32_t integer;
    double real;
    const char* text;
    int32_t result;
    const char* warning;
  };
  // The cases share one producer, so their order matters: SCREEN is set to 2 and then refused at
  // 3, and the final check expects 2 to have survived. Names match in any letter case and with a
  // leading slash.
  const Case cases[] = {
      {"SCREEN", ODL_TYPE_INT, 2, 0, nullptr, 0, nullptr},
      {"SCREEN", ODL_TYPE_INT, 3, 0, nullptr, 1, "Option <SCREEN> value out of bounds in ODLP_TPDF"},
      {"SETDOCUMENTPROFILE", ODL_TYPE_INT, 2, 0, nullptr, 0, nullptr},
      {"USEOUTPUTINTENT", ODL_TYPE_INT, 2, 0, nullptr, 1, "Option <USEOUTPUTINTENT> value out of bounds in ODLP_TPDF"},
      {"EMBEDDED", ODL_TYPE_INT, 5, 0, nullptr, 0, nullptr},
      {"embedded", ODL_TYPE_REAL, 0, 1.0, nullptr, 1, "Option <embedded> has wrong type in ODLP_TPDF"},
      {"/PhysicalPageSelection", ODL_TYPE_BOOLEAN, 1, 0, nullptr, 0, nullptr},
      {"PAGE", ODL_TYPE_INT, 3, 0, nullptr, 0, nullptr},
      {"PAGE", ODL_TYPE_TEXT2, 0, 0, "7", 0, nullptr},  // no table option: the base ignores it
      {"NOSUCHOPTION", ODL_TYPE_INT, 1, 0, nullptr, 0, nullptr},
  };
  for (const Case& c : cases) {
    // SetOption takes an untyped pointer: numbers are passed by address, while a text is passed as
    // the character pointer itself.
    const void* value = c.type == ODL_TYPE_REAL    ? static_cast<const void*>(&c.real)
                        : c.type == ODL_TYPE_TEXT2 ? static_cast<const void*>(c.text)
                                                   : static_cast<const void*>(&c.integer);
    // The result is 1 for a refused value and 0 otherwise, and an ignored or unknown option also
    // gives 0.
    EXPECT_EQ(producer->SetOption(c.name, value, c.type), c.result) << c.name;
    if (c.warning) {
      // The warning repeats the name as the caller spelled it, hence <embedded> in lower case.
      EXPECT_TRUE(log.Has(std::string("-OPTIONWARN- ") + c.warning)) << c.name;
    }
  }
  const PDFProducerOptions_t& o = producer->Options();
  EXPECT_EQ(o.screen, 2);
  EXPECT_EQ(o.setDocumentProfile, 2);
  EXPECT_EQ(o.useOutputIntent, 0);
  // EMBEDDED was given as 5 and is stored as 1: a nonzero value is accepted as a flag instead of
  // being checked against bounds.
  EXPECT_EQ(o.embedded, 1);
  EXPECT_EQ(o.physicalPageSelection, 1);
  // PAGE given as the integer 3 ends up as the text "3"; the later text "7" left it alone.
  EXPECT_STREQ(o.pagelist, "3");
  // The three are SCREEN 3, USEOUTPUTINTENT 2 and the real-typed embedded.
  EXPECT_EQ(log.Count("-OPTIONWARN-"), 3u);
}

TEST_F(PdfOptions, LongTextsAreCut) {
  Log log(env);
  const std::string name(600, 'a');
  // A nonzero result does not mean the value was dropped here: of the 600 characters the first 511
  // are still stored.
  EXPECT_NE(producer->SetOption("INFILE", name.c_str(), ODL_TYPE_TEXT2), 0);
  EXPECT_EQ(std::strlen(producer->Options().infile), 511u);
  EXPECT_TRUE(log.Has("-OPTIONWARN- Truncation of option <INFILE> value occured by ODLP_TPDF"));
}

TEST_F(PdfOptions, DefaultHalftones) {
  Log log(env);
  VURO_Object* dict = VURO_New(VURO_DictClass());
  // An entry is angle, then frequency, then an optional spot function name, whereas
  // FindDefaultHalftone hands back frequency before angle: {45, 133} is read as f = 133, a = 45.
  VURO_Object* standard = Array({45, 133});
  VURO_DiPutStringKey(dict, standard, kVURO_ObjectCopy, "Default");
  VURO_Object* fine = Array({15, 175});
  VURO_ArPutStringCopyAt(fine, "Round", -2);
  VURO_DiPutStringKey(dict, fine, kVURO_ObjectCopy, "Fine");
  EXPECT_EQ(producer->SetOption("DEFAULTHALFTONE", dict, ODL_TYPE_OBJECT_GIVEN), 0);
  double f = 0, a = 0;
  std::string spot;
  ASSERT_TRUE(producer->FindDefaultHalftone("default", &f, &a, &spot));
  EXPECT_EQ(f, 133);
  EXPECT_EQ(a, 45);
  ASSERT_TRUE(producer->FindDefaultHalftone("FINE", &f, &a, &spot));
  EXPECT_EQ(f, 175);
  EXPECT_EQ(a, 15);
  EXPECT_EQ(spot, "Round");
  // A name missing from the table falls back to its "Default" entry, not to the built-in 150.
  ASSERT_TRUE(producer->FindDefaultHalftone("other", &f, &a, &spot));
  EXPECT_EQ(f, 133);
  // Reset keeps the table.
  producer->Reset();
  ASSERT_TRUE(producer->FindDefaultHalftone("fine", &f, &a, &spot));
  EXPECT_EQ(f, 175);

  // Without "Default" the option is malformed: only the built-in default remains.
  VURO_Object* bad = VURO_New(VURO_DictClass());
  VURO_DiPutStringKey(bad, Array({15, 175}), kVURO_ObjectCopy, "Fine");
  EXPECT_NE(producer->SetOption("DEFAULTHALFTONE", bad, ODL_TYPE_OBJECT_GIVEN), 0);
  EXPECT_TRUE(log.Has("-OPTIONWARN- Malformed option <DEFAULTHALFTONE> in ODLP_TPDF"));
  // The malformed option also discards the earlier table: "fine" gave 175 before and now gives the
  // built-in 150.
  ASSERT_TRUE(producer->FindDefaultHalftone("fine", &f, &a, &spot));
  EXPECT_EQ(f, 150);
  EXPECT_EQ(a, 0);
  const int32_t one = 1;
  EXPECT_NE(producer->SetOption("DEFAULTHALFTONE", &one, ODL_TYPE_INT), 0);
  EXPECT_TRUE(log.Has("-OPTIONWARN- Option <DEFAULTHALFTONE> has wrong type in ODLP_TPDF"));
}

TEST_F(PdfOptions, TransformAndPatternMatrix) {
  Log log(env);
  VURO_Object* transform = VURO_New(VURO_DictClass());
  VURO_DiPutDoubleStringKey(transform, 0.5, "hscale");
  VURO_DiPutIntStringKey(transform, 3, "VSCALE");  // an integer is not taken
  VURO_DiPutDoubleStringKey(transform, 90, "ROTATE");
  // An entry of the wrong number type is skipped without failing the option, so VSCALE stays at 1
  // while its neighbours are applied.
  EXPECT_EQ(producer->SetOption("TRANSFORM", transform, ODL_TYPE_OBJECT_GIVEN), 0);
  EXPECT_EQ(producer->Options().hscale, 0.5);
  EXPECT_EQ(producer->Options().vscale, 1);
  EXPECT_EQ(producer->Options().rotate, 90);
  VURO_Object* offsets = VURO_New(VURO_DictClass());
  VURO_DiPutDoubleStringKey(offsets, 12.5, "HTranslate");
  // The literal is an integer, but the call stores a double, so unlike VSCALE above it is taken.
  VURO_DiPutDoubleStringKey(offsets, -4, "vtranslate");
  EXPECT_EQ(producer->SetOption("TRANSFORM", offsets, ODL_TYPE_OBJECT_GIVEN), 0);
  EXPECT_EQ(producer->Options().htranslate, 12.5);
  EXPECT_EQ(producer->Options().vtranslate, -4);
  EXPECT_EQ(producer->Options().hscale, 0.5);  // entries not given stay

  producer->SetOption("PATTERNMATRIX", Array({2, 0, 0, 3, 4, 5}), ODL_TYPE_OBJECT_GIVEN);
  ExpectMatrix(producer->PatternMatrix(), {2, 0, 0, 3, 4, 5});
  producer->Reset();  // does not touch the pattern matrix
  ExpectMatrix(producer->PatternMatrix(), {2, 0, 0, 3, 4, 5});
  // Five numbers instead of six put the identity back; the previous matrix is not kept.
  producer->SetOption("PATTERNMATRIX", Array({2, 0, 0, 3, 4}), ODL_TYPE_OBJECT_GIVEN);
  ExpectMatrix(producer->PatternMatrix(), {1, 0, 0, 1, 0, 0});
  producer->SetOption("PATTERNMATRIX", VURO_New(VURO_DictClass()), ODL_TYPE_OBJECT_GIVEN);
  EXPECT_TRUE(log.Has("-OPTIONWARN- Option <PATTERNMATRIX> has wrong type in ODLP_TPDF"));
}

TEST_F(PdfOptions, ColourManagementLivesUntilTheEndOfTheRun) {
  VURO_Object* first = VURO_New(VURO_DictClass());
  VURO_DiPutStringKey(first, "first_profile", kVURO_StringCopy, "DESTINATIONPROFILE");
  producer->SetOption("COLORMGT", first, ODL_TYPE_OBJECT_GIVEN);
  VURO_Object* second = VURO_New(VURO_DictClass());
  // One COLORMGT dictionary feeds two places: SETDOCUMENTPROFILE lands in the option record,
  // CMYKTAG in the colour convertor.
  VURO_DiPutIntStringKey(second, 1, "SETDOCUMENTPROFILE");
  VURO_DiPutIntStringKey(second, 1, "CMYKTAG");
  producer->SetOption("COLORMGT", second, ODL_TYPE_OBJECT_GIVEN);
  ASSERT_NE(producer->ColorConvertor(), nullptr);
  EXPECT_EQ(producer->ColorConvertor()->GetDestinationProfile(), "first_profile");  // accumulated
  EXPECT_TRUE(producer->ColorConvertor()->GetCMYKTag());
  EXPECT_EQ(producer->Options().setDocumentProfile, 1);
  // The gray tag, the destination's kind and the record option USEOUTPUTINTENT, in any letter case.
  VURO_Object* third = VURO_New(VURO_DictClass());
  VURO_DiPutIntStringKey(third, 1, "graytag");
  VURO_DiPutIntStringKey(third, 3, "DestinationColorSpace");
  VURO_DiPutIntStringKey(third, 1, "USEOUTPUTINTENT");
  producer->SetOption("COLORMGT", third, ODL_TYPE_OBJECT_GIVEN);
  EXPECT_TRUE(producer->ColorConvertor()->GetGrayTag());
  EXPECT_EQ(producer->ColorConvertor()->GetDestinationColorSpace(), 3);
  EXPECT_EQ(producer->Options().useOutputIntent, 1);
  // Running the job drops the convertor, so settings made through COLORMGT do not carry over to
  // the next job.
  Run(OnePagePdf("page.pdf", ""));
  EXPECT_EQ(producer->ColorConvertor(), nullptr);
  // The first option after the run starts from a new convertor.
  producer->SetOption("COLORMGT", VURO_New(VURO_DictClass()), ODL_TYPE_OBJECT_GIVEN);
  // An empty dictionary is enough to create a convertor, and it has the default profile, not
  // "first_profile" from before the run.
  EXPECT_EQ(producer->ColorConvertor()->GetDestinationProfile(), "crom_offs");
}
