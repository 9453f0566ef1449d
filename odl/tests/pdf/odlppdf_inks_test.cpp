// The job's ink list: the ticket's inks against the ink database, look-ups of PDF colorants,
// ink kinds and colours.
#include <gtest/gtest.h>

#include "jobmeta/xmp_jobmeta.h"
#include "odlppdf_job.h"
#include "pdf_test_support.h"

using namespace pdftest;

namespace {

class PdfInks : public PdfProducerTest {
 protected:
  XMPInk Ink(const std::string& name, const std::string& type, const std::string& book, const std::string& zrName,
             const std::string& attribute = "normal") {
    XMPInk ink;
    ink.name = name;
    ink.type = type;
    ink.book = book;
    ink.zrName = zrName;
    ink.attribute = attribute;
    ink.red = 0.25;
    ink.green = 0.5;
    ink.blue = 1;
    return ink;
  }
  // The list loaded from a ticket (read back from its packet, as the job reads it).
  JobInkList_t Loaded(const std::vector<XMPInk>& inks) {
    XMPJobMeta written;
    written.WriteVersion(202);
    EXPECT_TRUE(written.WriteInks(inks, true));
    XMPJobMeta ticket;
    ticket.ParseFromBuffer(written.SerializeToString());
    JobInkList_t list;
    list.LoadFromTicket(ticket);
    return list;
  }
};

}  // namespace

TEST_F(PdfInks, SpecialColorantsWithoutTicket) {
  JobInkList_t list;
  std::string book, name;
  list.Lookup(producer, PDFATOM("All"), &book, &name, false);
  EXPECT_EQ(book, "$special");
  EXPECT_EQ(name, "Registration");
  list.Lookup(producer, PDFATOM("None"), &book, &name, true);
  EXPECT_EQ(book, "$technical");
  EXPECT_EQ(name, "None");
  JobInkKind_t kind{5, 5};
  EXPECT_EQ(list.GetInkKind("Registration", "$special", &kind), 1);
  EXPECT_EQ(kind.opacity, 0);
  EXPECT_EQ(kind.kind, 0);
  double rgb[3];
  EXPECT_EQ(list.GetInkRGB("None", "$technical", rgb), 0);
}

TEST_F(PdfInks, TicketInks) {
  Log log(env);
  JobInkList_t list =
      Loaded({Ink("TCS01", "spot", "TCS", "TCS01"), Ink("Gold", "spot", "nosuchbook", "Gold"),
              Ink("Varnish", "varnish", "", "", "varnish"), Ink("Mask", "spot", "none", "Mask", "omask")});
  ASSERT_FALSE(list.NotLoaded);
  ASSERT_EQ(list.Entries.size(), 4u);
  EXPECT_EQ(list.Entries[2].Book, "varnish");  // no book: the type serves
  EXPECT_TRUE(list.Entries[2].FromType);
  EXPECT_EQ(list.Entries[3].Book, "");
  EXPECT_EQ(list.Entries[3].Kind, "normal");
  std::string book, name;
  // An ink the database knows: the ticket's book and name, without a message.
  list.Lookup(producer, list.Entries[0].DisplayName, &book, &name, true);
  EXPECT_EQ(book, "TCS");
  EXPECT_EQ(name, "TCS01");
  EXPECT_FALSE(log.Has("-INKMISMATCH"));
  // A book the database lacks: reported once, then unregistered silently.
  list.Lookup(producer, list.Entries[1].DisplayName, &book, &name, true);
  list.Lookup(producer, list.Entries[1].DisplayName, &book, &name, true);
  EXPECT_EQ(book, "");
  EXPECT_EQ(name, list.Entries[1].DisplayName);
  EXPECT_EQ(log.Count("-INKMISMATCH- Ink <Gold> is not found in the Book <nosuchbook> specified in XMP. Forcing "
                      "unregistered."),
            1u);
  // A colorant the ticket does not list goes to the ink database.
  list.Lookup(producer, "Other", &book, &name, true);
  EXPECT_TRUE(log.Has("-INKMISMATCH2- Ink <Other> missing in the XMP inklist"));
  EXPECT_EQ(name, "Other");
  // Without the ticket flag the list is not consulted.
  list.Lookup(producer, "Another", &book, &name, false);
  EXPECT_FALSE(log.Has("Ink <Another> missing"));
  // 8-bit colorant names are looked up in their UTF-8 form.
  list.Lookup(producer, std::string("Gr\xFCn"), &book, &name, false);
  EXPECT_EQ(name, "Gr\xC3\xBCn");
  // A name that is valid UTF-8 already keeps its bytes (not read as code-page text a second time).
  list.Lookup(producer, std::string("Gr\xC3\xBCn"), &book, &name, false);
  EXPECT_EQ(name, "Gr\xC3\xBCn");
  // The ink database does not know it either: the colorant's own text with no book.
  EXPECT_EQ(book, "");
}

TEST_F(PdfInks, KindsAndColours) {
  JobInkList_t list = Loaded({Ink("Spot", "spot", "", "", "opaque"), Ink("Spot", "spot", "", "", "normal"),
                              Ink("Lacquer", "varnish", "", "", "varnish")});
  const JobInk_t& spot = list.Entries[0];
  JobInkKind_t kind;
  EXPECT_EQ(list.GetInkKind(spot.ResolvedName, spot.ResolvedBook, &kind), 2);  // the ticket contradicts itself
  EXPECT_EQ(kind.opacity, 100);
  EXPECT_EQ(kind.kind, 0);
  const JobInk_t& lacquer = list.Entries[2];
  EXPECT_EQ(list.GetInkKind(lacquer.ResolvedName, lacquer.ResolvedBook, &kind), 1);
  EXPECT_EQ(kind.kind, 1);
  EXPECT_EQ(list.GetInkKind("Unknown", "", &kind), 0);
  double rgb[3] = {};
  ASSERT_TRUE(lacquer.ResolvedBook.empty());
  EXPECT_EQ(list.GetInkRGB(lacquer.ResolvedName, "", rgb), 1);
  EXPECT_EQ(rgb[0], 25);
  EXPECT_EQ(rgb[1], 50);
  EXPECT_EQ(rgb[2], 100);
  EXPECT_EQ(list.GetInkRGB(lacquer.ResolvedName, "somebook", rgb), 0);
}
