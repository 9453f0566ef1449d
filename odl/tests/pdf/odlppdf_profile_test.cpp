// The document colour profile: output intents as the options direct, and the ticket's profile.
#include "odlppdf_profile.h"

#include <gtest/gtest.h>

#include "jobmeta/xmp_jobmeta.h"
#include "odl/twm_colorconvertor.h"
#include "pdf_test_support.h"

using namespace pdftest;

namespace {

// Fixture for runs that differ only in output intents, ticket metadata and options. The helpers
// number PDF objects by position: the first entry of `more` becomes object 5, the next 6, then 7,
// so a reference in a dictionary must move whenever the list's order changes.
class PdfProfile : public PdfProducerTest {
 protected:
  std::string Icc(const char* name) { return ReadFile(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata/r/icc/" + name); }
  // A one-page file with the output intents (objects from 5 on: the profile streams).
  std::string WithIntents(const std::string& name, const std::string& intents, const std::vector<std::string>& more) {
    return OnePagePdf(name, "", "/OutputIntents " + intents, more);
  }
  // The default profile 5 fits a list whose first entry is the ICC stream; a caller that puts the
  // ticket packet first passes 6.
  std::string Intent(const std::string& s = "/GTS_PDFX", int profile = 5) {
    return "<< /Type /OutputIntent /S " + s + " /OutputConditionIdentifier (x) /DestOutputProfile " +
           std::to_string(profile) + " 0 R >>";
  }
  // The destination profile of the run's convertor, read while the page opens.
  std::string RunForProfile(const std::string& pdf) {
    // Stays empty when no page begins or no convertor exists at that moment, so a non-empty result
    // also proves that the page was reached.
    std::string seen;
    recorder->onBeginPage = [&] {
      if (producer->ColorConvertor()) seen = producer->ColorConvertor()->GetDestinationProfile();
    };
    Run(pdf);
    // The hook holds a reference to the local `seen`; left in place, the next run on this recorder
    // would write to a dead string.
    recorder->onBeginPage = nullptr;
    return seen;
  }
};

}  // namespace

// Mode 2 reports the adopted intent to the consumer, while mode 0 adopts the same profile
// silently.
TEST_F(PdfProfile, AdoptedOutputIntent) {
  const std::string pdf = WithIntents("pdfx.pdf", "[" + Intent() + "]", {Stream("/N 4", Icc("default_cmyk.icc"))});
  SetInt("USEOUTPUTINTENT", 1);
  SetInt("SETDOCUMENTPROFILE", 2);
  Log log(env);
  const std::string adopted = RunForProfile(pdf);
  ASSERT_EQ(recorder->Count("JobInfo OUTPUTINTENT"), 1u) << log.Text();
  EXPECT_FALSE(adopted.empty());
  // This is the configured name that the next test sees without an intent, so a different name
  // shows that the intent's profile replaced it.
  EXPECT_NE(adopted, "crom_offs");
  EXPECT_TRUE(recorder->Has("JobInfo OUTPUTINTENT (" + adopted + ")"));
  // Adopted without telling the consumer.
  SetInt("SETDOCUMENTPROFILE", 0);
  // The same profile must give the same name on a second run.
  EXPECT_EQ(RunForProfile(pdf), adopted);
  EXPECT_EQ(recorder->Count("JobInfo OUTPUTINTENT"), 0u);
}

// With intents off, mode 1 reports the configured profile's name, and mode 2 reports nothing.
TEST_F(PdfProfile, ConfiguredProfileWithoutOutputIntent) {
  SetInt("USEOUTPUTINTENT", 0);
  SetInt("SETDOCUMENTPROFILE", 1);
  Run(OnePagePdf("plain.pdf", ""));
  EXPECT_TRUE(recorder->Has("JobInfo OUTPUTINTENT (crom_offs)"));
  VURO_Object* colour = VURO_New(VURO_DictClass());
  VURO_DiPutStringKey(colour, "my_press", kVURO_StringCopy, "DESTINATIONPROFILE");
  producer->SetOption("COLORMGT", colour, ODL_TYPE_OBJECT_GIVEN);
  Run(OnePagePdf("plain.pdf", ""));
  EXPECT_TRUE(recorder->Has("JobInfo OUTPUTINTENT (my_press)"));
  // COLORMGT still names my_press, so the zero count below comes from the mode and not from a lack
  // of a configured profile.
  SetInt("SETDOCUMENTPROFILE", 2);
  Run(OnePagePdf("plain.pdf", ""));
  EXPECT_EQ(recorder->Count("JobInfo OUTPUTINTENT"), 0u);
}

// A refused intent costs one warning and no report to the consumer, but the page is still
// produced.
TEST_F(PdfProfile, RejectedOutputIntents) {
  SetInt("USEOUTPUTINTENT", 1);
  SetInt("SETDOCUMENTPROFILE", 2);
  struct Case {
    // Most cases spoil one property of an intent that would otherwise do. Two good intents sharing
    // object 5 are refused for their number alone, and [5] counts as empty because its entry is no
    // dictionary. The string /S case has no /Type and still gets the /S message, so only a wrong
    // /Type is refused as such. GTS_PDFA1 passes the subtype check and fails only for want of a
    // profile.
    std::string intents;
    std::vector<std::string> more;
    const char* id;
  } cases[] = {
      {"[" + Intent() + " " + Intent() + "]",
       {Stream("/N 4", Icc("default_cmyk.icc"))},
       "-OUTPUTINTENTSTOOMANY- The PDF file has more than one OutputIntent."},
      {"[]", {}, "-OUTPUTINTENTEMPTY-"},
      {"[5]", {}, "-OUTPUTINTENTEMPTY-"},
      {"[<< /Type /Other /S /GTS_PDFX >>]", {}, "-OUTPUTINTENTTYPE-"},
      {"[<< /S (GTS_PDFX) >>]", {}, "-OUTPUTINTENTSKEY-"},
      {"[" + Intent("/ISO_PDFE1") + "]", {Stream("/N 4", Icc("default_cmyk.icc"))}, "-OUTPUTINTENTGTS-"},
      {"[" + Intent() + "]",
       {Stream("/N 3", Icc("calibrator_srgb.icc"))},
       "-OUTPUTINTENTDIM- The PDF file contains an OutputIntent that is not a Gray nor a CMYK profile."},
      {"[" + Intent() + "]", {Stream("/N 4", "not an ICC profile")}, "-OUTPUTINTENTICCBLOB-"},
      {"[<< /Type /OutputIntent /S /GTS_PDFA1 >>]", {}, "-OUTPUTINTENTICCBLOB-"},
  };
  // Gives the cases separate files, intent0.pdf to intent8.pdf.
  int n = 0;
  for (const Case& c : cases) {
    Log log(env);
    Run(WithIntents("intent" + std::to_string(n++) + ".pdf", c.intents, c.more));
    EXPECT_EQ(log.Count(c.id), 1u) << c.intents;
    EXPECT_EQ(recorder->Count("JobInfo OUTPUTINTENT"), 0u) << c.intents;
    EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), 1u) << c.intents;
  }
}

// The files carry an intent that the first test adopts under the same options, so a zero count
// shows that the ticket's location overrides it.
TEST_F(PdfProfile, TicketProfiles) {
  // The packet is object 5 here, which moves the ICC stream to 6.
  auto ticketed = [&](const std::string& name, const XMPColorProfile& profile) {
    XMPJobMeta ticket;
    ticket.WriteVersion(202);
    EXPECT_TRUE(ticket.WriteColorProfile(profile));
    return OnePagePdf(
        name, "", "/Metadata 5 0 R /OutputIntents [" + Intent("/GTS_PDFX", 6) + "]",
        {Stream("/Type /Metadata /Subtype /XML", ticket.SerializeToString()), Stream("/N 4", Icc("default_cmyk.icc"))});
  };
  SetInt("USEOUTPUTINTENT", 1);
  SetInt("SETDOCUMENTPROFILE", 2);
  XMPColorProfile untagged;
  untagged.location = "Untagged";
  {
    Log log(env);
    Run(ticketed("untagged.pdf", untagged));
    EXPECT_EQ(recorder->Count("JobInfo OUTPUTINTENT"), 0u);  // whatever the output intents say
    // The prefix covers the DOC, COS and CMS warnings together.
    EXPECT_FALSE(log.Has("-ZREMBEDDED"));
  }
  XMPColorProfile removed;
  removed.location = "ZRDatabase";
  removed.name = "no_such_profile";
  {
    Log log(env);
    Run(ticketed("removed.pdf", removed));
    EXPECT_TRUE(
        log.Has("-ZREMBEDDEDDOC- PDF file refers to document color profile 'no_such_profile' which is no "
                "longer available on the system.  We treat this document as untagged."));
    EXPECT_EQ(recorder->Count("JobInfo OUTPUTINTENT"), 0u);
  }
  XMPColorProfile embedded;
  embedded.location = "ZREmbedded";
  {
    Log log(env);
    Run(ticketed("embedded.pdf", embedded));  // no private data: untagged, silently
    EXPECT_EQ(recorder->Count("JobInfo OUTPUTINTENT"), 0u);
    EXPECT_FALSE(log.Has("-ZREMBEDDED"));
  }
  // The private data's profile (object 7) that cannot be read or is no profile, and a location
  // of another letter case: each untagged with its warning.
  struct Case {
    const char* file;
    const char* location;  // as the packet gives it (the ticket writer knows only the exact ones)
    // The body of object 7. The bare number 42 is no stream and cannot be read, whereas the text
    // stream can be read but is not a profile. The letter-case entry reuses that text, yet expects
    // the location's warning instead of the CMS one.
    std::string profile;
    const char* message;
  } cases[] = {
      {"unreadable.pdf", "ZREmbedded", "42",
       "-ZREMBEDDEDCOS- This PDF file has an embedded document color profile, but that profile could not be read. "
       "We treat the document as untagged."},
      {"unknown.pdf", "ZREmbedded", Stream("", "not a colour profile at all"),
       "-ZREMBEDDEDCMS- This PDF file should have an embedded document color profile, but it is not recognised by "
       "the Lumivex Color Management System. We treat the document as untagged."},
      {"lettercase.pdf", "zrembedded", Stream("", "not a colour profile at all"),
       "-XMLCSINVALID- This PDF file has an invalid XML colorspace tag. We treat the document as untagged."},
  };
  for (const Case& c : cases) {
    XMPJobMeta ticket;
    ticket.WriteVersion(202);
    XMPColorProfile profile;
    profile.location = "ZREmbedded";
    EXPECT_TRUE(ticket.WriteColorProfile(profile));
    std::string packet = ticket.SerializeToString();
    // The writer emits the exact spelling, which is then patched in the serialised packet. The 10
    // below is the length of "ZREmbedded"; the first two cases put the same word back, leaving the
    // packet unchanged. Without the assertion, a failed search would make replace throw.
    const size_t at = packet.find("ZREmbedded");
    ASSERT_NE(at, std::string::npos);
    packet.replace(at, 10, c.location);
    Log log(env);
    Run(OnePagePdf(
        c.file, "",
        "/Metadata 5 0 R /OutputIntents [" + Intent("/GTS_PDFX", 6) +
            "] /PieceInfo << /VornPNPDFO << /Private << /DocumentColorProfile 7 0 R >> >> >>",
        {Stream("/Type /Metadata /Subtype /XML", packet), Stream("/N 4", Icc("default_cmyk.icc")), c.profile}));
    EXPECT_TRUE(log.Has(c.message)) << c.file << "\n" << log.Text();
    EXPECT_EQ(recorder->Count("JobInfo OUTPUTINTENT"), 0u) << c.file;
    // A bad document profile only leaves the file untagged; the page must still come out.
    EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), 1u) << c.file;
  }
}
