// The job: file check, page selection, the ticket's version, document settings, live text and
// the embedded form of a job.
#include "odlppdf_job.h"

#include <gtest/gtest.h>

#include "jobmeta/xmp_jobmeta.h"
#include "pdf_test_support.h"

using namespace pdftest;

namespace {

// Selection drives the page parser directly on a Job_t with no file opened, while the tests below
// that call Run take a whole PDF through the producer and judge it by what the recorder and the
// log received.
class PdfJob : public PdfProducerTest {
 protected:
  // The pages a selection gives, or "BDPGRG" when it is refused.
  std::string Selection(const char* text, bool readerSpread = false, bool physical = false) {
    Log log(env);
    SetInt("PHYSICALPAGESELECTION", physical ? 1 : 0);
    // The setting is in place before the job is built, so it holds whether the job reads it on
    // construction or while parsing.
    Job_t job(producer);
    job.ReaderSpread = readerSpread;
    try {
      job.ParsePageSelection(text);
    } catch (const WPDFLibException& e) {
      // A refusal has to show both signs, the producer's cancel code in the exception and the
      // message in the log. Without the message the result is "?", which no case expects, so the
      // case fails.
      EXPECT_EQ(e.Code(), producer->CancelCode());
      return log.Has("-BDPGRG- Incorrect page selection") ? "BDPGRG" : "?";
    }
    std::string pages;
    // With no file open, nothing ends an open range, so the walk stops after eight pages: "2-"
    // gives 2 to 9 and "-" gives 1 to 8. A closed selection ends earlier, at -1.
    for (int i = 0; i < 8; ++i) {
      const int32_t page = job.NextSelectedPage();
      if (page == -1) break;
      pages += (pages.empty() ? "" : " ") + std::to_string(page);
    }
    return pages;
  }
  // A one-page file whose metadata is the ticket.
  std::string Ticketed(const std::string& name, XMPJobMeta& ticket, const std::string& catalog = "") {
    // The extra objects are numbered from 5, so 5 0 R in the catalog is the metadata stream given
    // in the list.
    return OnePagePdf(name, "", "/Metadata 5 0 R " + catalog,
                      {Stream("/Type /Metadata /Subtype /XML", ticket.SerializeToString())});
  }
};

}  // namespace

TEST_F(PdfJob, PageSelections) {
  // Starts may repeat but not go back: "1,1-3" gives page 1 twice, "3,2" is refused. A trailing
  // comma is accepted, a leading one is not, and nothing may follow an open range. With reader
  // spreads, pages 2-3 and 4-5 pair up and each pair is given once by its odd page, so "1-4" gives
  // 1, 3 and 5, page 4 bringing in 5. Physical selection turns this pairing off.
  struct Case {
    const char* text;
    bool readerSpread, physical;
    const char* pages;
  } cases[] = {
      {"3", false, false, "3"},
      {"2-", false, false, "2 3 4 5 6 7 8 9"},
      {"-2", false, false, "1 2"},
      {"-", false, false, "1 2 3 4 5 6 7 8"},
      {"1,1-3", false, false, "1 1 2 3"},
      {"1,3,", false, false, "1 3"},
      {"2-5", true, false, "3 5"},
      {"1-4", true, false, "1 3 5"},
      {"2-5", true, true, "2 3 4 5"},
      {"3,2", false, false, "BDPGRG"},
      {"4-2", false, false, "BDPGRG"},
      {"1,a", false, false, "BDPGRG"},
      {"1;2", false, false, "BDPGRG"},
      {"1, 2", false, false, "BDPGRG"},
      {"2-,5", false, false, "BDPGRG"},
      {",1", false, false, "BDPGRG"},
      {"99999999999", false, false, "BDPGRG"},
  };
  for (const Case& c : cases) EXPECT_EQ(Selection(c.text, c.readerSpread, c.physical), c.pages) << c.text;
  Job_t job(producer);
  job.ParsePageSelection("");
  EXPECT_TRUE(job.AllPages);
}

TEST_F(PdfJob, SelectionWalksThePagesThatExist) {
  const std::string pdf = GhostscriptPdf("three", "showpage showpage showpage\n");
  Log log(env);
  // Page 1 is named twice but begins once, and "5-" starts beyond the three pages, so it adds
  // none.
  SetText("PAGELIST", "1,1-2,5-");
  Run(pdf);
  EXPECT_EQ(recorder->Only({"JobStructure BEGINPAGE"}),
            (std::vector<std::string>{"JobStructure BEGINPAGE 1", "JobStructure BEGINPAGE 2"}));
  EXPECT_TRUE(recorder->Has("JobStructure ENDJOB null"));
  SetText("PAGELIST", "3,2");
  Run(pdf);
  EXPECT_TRUE(log.Has("-BDPGRG- Incorrect page selection"));
  EXPECT_TRUE(log.Has("-PDFRENDERCANCEL-"));
  // The selection is read before the job opens: nothing of the job is sent.
  EXPECT_EQ(recorder->Count("JobStructure"), 0u);
}

TEST_F(PdfJob, MissingFileSendsNothing) {
  Log log(env);
  Run("/nonexistent/file.pdf");
  EXPECT_TRUE(log.Has("-FILENOTFOUND- file: /nonexistent/file.pdf is not found."));
  EXPECT_TRUE(recorder->ops.empty());
}

TEST_F(PdfJob, TicketVersions) {
  struct Case {
    int32_t version, limit;
    const char* message;
  } cases[] = {
      {203, 202, "-PDFNATMNDFF- Normalized PDF file <%s> has a minor version number difference (203 vs 202)."},
      {301, 202,
       "-PDFNAT2NEW- Normalized PDF file <%s> has a too new version number (301 vs 202).  Output might be "
       "incorrect."},
      // The limit is capped at 300; 3.50 against 3.00 is a minor difference of the same major version.
      {350, 450, "-PDFNATMNDFF- Normalized PDF file <%s> has a minor version number difference (350 vs 300)."},
      {401, 450,
       "-PDFNAT2NEW- Normalized PDF file <%s> has a too new version number (401 vs 300).  Output might be "
       "incorrect."},
      {202, 202, nullptr},
  };
  for (const Case& c : cases) {
    XMPJobMeta ticket;
    ASSERT_TRUE(ticket.WriteVersion(c.version));
    const std::string pdf = Ticketed("v" + std::to_string(c.version) + ".pdf", ticket);
    SetInt("MAXIMUMSUPPORTEDPDFNVERSION", c.limit);
    // A fresh log for each case keeps the message of an earlier version from satisfying or
    // spoiling this one.
    Log log(env);
    Run(pdf);
    EXPECT_TRUE(recorder->Has("JobInfo XMP ticket"));
    if (c.message) {
      char text[512];
      // The table's text is the format itself, so each message must hold exactly one %s, for the
      // file's path, and no other percent sign.
      std::snprintf(text, sizeof text, c.message, pdf.c_str());
      EXPECT_TRUE(log.Has(text)) << c.version;
    } else {
      // This prefix is common to both version messages, so equal versions must give neither.
      EXPECT_FALSE(log.Has("-PDFNAT")) << c.version;
    }
    EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), 1u);
  }
}

TEST_F(PdfJob, MetadataThatIsNoTicket) {
  // Unreadable metadata costs the job its ticket but not its page.
  const std::string pdf = OnePagePdf("badxmp.pdf", "", "/Metadata 5 0 R", {Stream("", "<x:xmpmeta <<< not xml")});
  Log log(env);
  Run(pdf);
  EXPECT_TRUE(log.Has("-BADXMP- Unable to use XMP data: "));
  EXPECT_FALSE(recorder->Has("JobInfo XMP ticket"));
  EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), 1u);
}

TEST_F(PdfJob, DocumentSettingsAndLiveText) {
  const std::string pdf = OnePagePdf("settings.pdf", "", "/VornPNDS << /A 1 /B true /C [0.5 /X] >> /VornPNLT 5 0 R",
                                     {Stream("", "live text bytes")});
  Log log(env);
  Run(pdf);
  // The name /X inside the array arrives as the string (X).
  EXPECT_TRUE(recorder->Has("JobInfo DOCUMENTSETTINGS << /A 1 /B true /C [ 0.5 (X) ] >>"));
  ASSERT_EQ(recorder->Count("JobInfo LIVETEXT"), 1u);
  // The file was handed during the call and is gone afterwards.
  const std::string op = recorder->Only({"JobInfo LIVETEXT"})[0];
  // The path stands between the first parenthesis and the closing one at the end of the record.
  // The 2 taken off the length drops both: in "X (ab)", of size 6 with the parenthesis at 2, two
  // characters are taken from position 3.
  const std::string file = op.substr(op.find('(') + 1, op.size() - op.find('(') - 2);
  EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

// Live text that cannot be put into a temporary file is reported and not handed on. The message
// is a cancel: the controller stops the job at its next check, and the job still ends.
TEST_F(PdfJob, LiveTextWithoutATemporaryFileIsReportedAndNotHandedOn) {
  const std::string pdf = OnePagePdf("livetext.pdf", "", "/VornPNLT2 5 0 R", {Stream("", "live text bytes")});
  const char* before = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer getenv returned.
  const std::string saved = before ? before : "";
  setenv("TMPDIR", Scratch("no-such-folder").c_str(), 1);
  Log log(env);
  Run(pdf);
  // The environment belongs to the whole process, so it is put back before the checks. A variable
  // that was not set is removed again, as an empty one is not the same.
  if (before)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_EQ(log.Count("-LVTXTPR1- Failed to extract the live text data"), 1u) << log.Text();
  EXPECT_EQ(recorder->Count("JobInfo LIVETEXT"), 0u);
  EXPECT_TRUE(log.Has("-PDFRENDERCANCEL-"));
  EXPECT_EQ(recorder->Count("JobStructure ENDJOB"), 1u);
}

TEST_F(PdfJob, EmbeddedJobs) {
  XMPJobMeta ticket;
  ticket.WriteVersion(202);
  const std::string pdf = Ticketed("embedded.pdf", ticket, "/VornPNDS << /A 1 >>");
  SetInt("EMBEDDED", 1);
  Log log(env);
  Run(pdf);
  // An embedded job leaves out the job structure, ticket and page count, even though this file
  // carries a ticket, but still passes on the document settings.
  EXPECT_EQ(recorder->Count("JobStructure"), 0u);
  EXPECT_FALSE(recorder->Has("JobInfo XMP ticket"));
  EXPECT_FALSE(recorder->Has("JobInfo PAGES 1"));
  EXPECT_TRUE(recorder->Has("JobInfo DOCUMENTSETTINGS << /A 1 >>"));
  EXPECT_EQ(recorder->matrices.size(), 1u);
  EXPECT_FALSE(log.Has("-PAGE- Parsing page"));
}
