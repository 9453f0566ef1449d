// The kernel's image adapters: tickets as CT headers (the table of cases), the ink tables of
// tickets as kernel inks, and private copies of the bridge's proxy record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "acqv3/acqv3_proxy.h"
#include "iobase/iob_module.h"
#include "model/control_quor.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/superclass.h"
#include "reuse/qx_messages.h"

namespace {

// The tests build tickets by hand and check what the kernel makes of them. Ticket and SetKey
// prepare a ticket, and Record wraps it in a proxy record for the ink and copy tests. The header
// test needs no record: it reads the raw 512 bytes back through U16 and I32, which take the low
// byte first whatever the host's byte order. The tests that need the class table and the ink
// database run on the Adapters fixture.
std::uint32_t U16(const std::uint8_t* h, int at) { return h[at] | h[at + 1] << 8; }
std::int32_t I32(const std::uint8_t* h, int at) {
  // The bytes A0 FC FF 03 give 67108000. The top byte is cast to unsigned before its shift so that
  // a set high bit does not overflow an int.
  return static_cast<std::int32_t>(h[at] | h[at + 1] << 8 | h[at + 2] << 16 |
                                   static_cast<std::uint32_t>(h[at + 3]) << 24);
}

IOB_TImageTicket Ticket(QX_TInt32 encoding, double hsize, double vsize, QX_TInt32 units = 1) {
  IOB_TImageTicket t;
  t.FillLevel = IOB_TImageTicket::kFullInfo;  // copies keep every field
  t.ChannelEncoding = encoding;
  t.MeasurementUnits = units;
  t.HRealSize = hsize;
  t.VRealSize = vsize;
  t.NrRows = 500;
  t.NrColumns = 1000;
  // Encodings other than 10 and 11 get one ink here, so a test that wants more must set NrInks
  // itself afterwards.
  t.NrInks = encoding == 11 ? 4 : encoding == 10 ? 3 : 1;
  return t;
}

void SetKey(IOB_TImageTicket& t, const char* key, const QX_TAny& value) {
  // The dictionary is made with the first key; later calls add to the same one.
  if (!t.ExtendedInfoDict) t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  t.ExtendedInfoDict->Set(key, value);
}

// The header table: each row a ticket and the fields it must give (-1: not checked).
TEST(KernelAdapters, TicketsFillTheRasterHeader) {
  struct Row {
    const char* what;
    IOB_TImageTicket ticket;
    int result;
    // The vertical value comes before the horizontal one, the reverse of Ticket's arguments. A -1
    // skips the check only for the first five fields: level, flags, colours and the two references
    // are compared in every row whose result is 1.
    std::int32_t gupi, vsize, hsize, rows, cols, level, flags, colours, vref, href;
  };
  auto rotated = [] {
    IOB_TImageTicket t = Ticket(11, 100, 50);
    // The rotation swaps the two real sizes and sets flag 0x1000, but the counts stay at 500 rows
    // and 1000 columns.
    t.Rotation = 1;
    return t;
  };
  auto sizeless = [] { return Ticket(7, 0, 0); };
  auto counted = [] {
    IOB_TImageTicket t = Ticket(7, 1.0, 2.996, 3);  // inches
    // A row count of 0 makes the resolution decide both counts: 2.996 inches at 100 give 299.6,
    // rounded to 300 rows, and 1 inch gives 100 columns in place of the ticket's 1000.
    t.NrRows = 0;
    t.VResolution = 100;  // 299.6 rows
    t.HResolution = 100;
    return t;
  };
  auto uncountable = [] {
    IOB_TImageTicket t = Ticket(7, 1, 1, 3);
    t.NrColumns = 0;
    return t;
  };
  auto alpha = [](QX_TInt32 plane) {
    IOB_TImageTicket t = Ticket(10, 100, 50);
    // Each alpha plane value gives level 0x13 and leaves the colours at 3; only the flags tell 1,
    // 2 and 3 apart (0, 0x200, 0x400).
    t.AlphaPlane = plane;
    return t;
  };
  auto referenced = [](bool both) {
    IOB_TImageTicket t = Ticket(11, 100, 50);
    SetKey(t, "HReference", QX_TAny(QX_TDouble{10}));
    // The references count only as a pair. With HReference alone, flag 0x8000 stays clear and both
    // header fields are 0.
    if (both) SetKey(t, "VReference", QX_TAny(QX_TDouble{20}));
    return t;
  };
  auto pixels = [] { return Ticket(16, 720, 360, 0); };  // 72 per inch: 10 by 5 inches
  auto tiny = [] { return Ticket(11, 1e-9, 1e-9); };
  // Header units per inch for a longer side of 100 mm: 671080 units a millimetre times 25.4. The
  // 100 mm side then measures 67108000 units, just under 67108864.
  const std::int32_t g = 17045432;
  const Row rows[] = {
      {"cmyk 100 x 50 mm", Ticket(11, 100, 50), 1, g, 33554000, 67108000, 500, 1000, 4, 0, 4, 0, 0},
      {"rotated by 90", rotated(), 1, g, 67108000, 33554000, 500, 1000, 4, 0x1000, 4, 0, 0},
      {"no real size", sizeless(), 1, 254000, 0, 0, 500, 1000, 0, 0, 1, 0, 0},
      {"rows from the resolution", counted(), 1, -1, -1, -1, 300, 100, 0, 0, 1, 0, 0},
      {"rgb with alpha", alpha(1), 1, g, -1, -1, -1, -1, 0x13, 0, 3, 0, 0},
      {"rgb premultiplied", alpha(2), 1, g, -1, -1, -1, -1, 0x13, 0x200, 3, 0, 0},
      {"rgb alpha one", alpha(3), 1, g, -1, -1, -1, -1, 0x13, 0x400, 3, 0, 0},
      {"both reference keys", referenced(true), 1, g, -1, -1, -1, -1, 4, 0x8000, 4,
       static_cast<std::int32_t>(g * (20 / 25.4)), static_cast<std::int32_t>(g * (10 / 25.4))},
      {"one reference key", referenced(false), 1, g, -1, -1, -1, -1, 4, 0, 4, 0, 0},
      {"pixels at 72 per inch", pixels(), 1, 6710680, 33553400, 67106800, -1, -1, 1, 0, 1, 0, 0},
      {"lab", Ticket(12, 100, 50), 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
      {"columns unknown", uncountable(), 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
      // 67108864 / m leaves the 32-bit range: the call fails instead of wrapping.
      {"tiny real size", tiny(), 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::uint8_t h[512];
    // The filler is not 0, so a byte the call leaves unwritten fails the zero checks at the end.
    std::memset(h, 0xAA, sizeof h);
    ASSERT_EQ(Quor::FillRasterHeader(r.ticket, h), r.result);
    // This call writes into the same buffer, so the fields checked below are the ones it left.
    EXPECT_EQ(CTM_fill_raster_header(r.ticket, h), r.result);  // the older name
    if (!r.result) continue;
    EXPECT_EQ(U16(h, 0), 0x3149u);
    EXPECT_EQ(U16(h, 2), 6u);
    EXPECT_EQ(U16(h, 6), 5u);
    if (r.gupi >= 0) {
      EXPECT_EQ(I32(h, 16), r.gupi);
    }
    // Both directions have the same units per inch, which is checked even in rows that give no
    // value for it.
    EXPECT_EQ(I32(h, 20), I32(h, 16));
    if (r.vsize >= 0) {
      EXPECT_EQ(I32(h, 24), r.vsize);
    }
    if (r.hsize >= 0) {
      EXPECT_EQ(I32(h, 28), r.hsize);
    }
    if (r.rows >= 0) {
      EXPECT_EQ(I32(h, 32), r.rows);
    }
    if (r.cols >= 0) {
      EXPECT_EQ(I32(h, 36), r.cols);
    }
    EXPECT_EQ(static_cast<std::int32_t>(U16(h, 4)), r.level);
    EXPECT_EQ(static_cast<std::int32_t>(U16(h, 8)), r.flags);
    EXPECT_EQ(I32(h, 40), r.colours);
    EXPECT_EQ(static_cast<std::int32_t>(U16(h, 10)), r.colours);
    EXPECT_EQ(I32(h, 48), r.vref);
    EXPECT_EQ(I32(h, 52), r.href);
    // Every byte the header does not name is 0.
    for (int at = 56; at < 512; ++at) ASSERT_EQ(h[at], 0) << at;
    // These are the two gaps between the fields read above; the loop before covers everything from
    // byte 56 on.
    for (int at : {12, 13, 14, 15, 44, 45, 46, 47}) ASSERT_EQ(h[at], 0) << at;
  }
}

struct Adapters : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_IOBASE__());
    KERNEL_setup_classes();
    INKDB_init();
  }
  void TearDown() override { INKDB_exit(); }
};

// A record whose proxy holds one ticket.
std::unique_ptr<ACQV3_PROXY> Record(const IOB_TImageTicket& t) {
  auto r = std::make_unique<ACQV3_PROXY>();
  r->url = QX_TURL("file:///jobs/image.tif");
  r->proxy.SetURL(r->url);
  r->proxy.Tickets().Append(QX_TAny(static_cast<const QX_IPackable&>(t)));
  // A ticket must be in the list before it can be selected, so this follows the append.
  r->proxy.SelectTicket(0);
  return r;
}

QX_TArray Texts(std::initializer_list<const char*> texts) {
  QX_TArray a(static_cast<QX_TInt32>(texts.size()));
  QX_TInt32 i = 0;
  for (const char* t : texts) a[i++] = QX_TAny(QX_TString(t));
  return a;
}

// The caller owns both the inks and the array holding them: each ink goes first, then the array,
// which is released with std::free.
void FreeTable(INK** table, int n) {
  for (int i = 0; i < n; ++i) INK_free(&table[i]);
  std::free(table);
}

TEST_F(Adapters, ImportMakesTheInkTableOfEachEncoding) {
  struct Row {
    QX_TInt32 encoding;
    int count;
    std::string names;  // the inks' names, "," after each
  };
  const Row rows[] = {
      {1, 0, ""},
      {6, 0, ""},
      {7, 1, "K,"},
      {11, 4, "C,M,Y,K,"},
      {16, 3, "C,Spot A,K,"},
      {8, 3, "C,Spot A,K,"},
      {2, 3, "C,Spot A,K,"},
      {10, 0, ""},
      {12, 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.encoding);
    IOB_TImageTicket t = Ticket(r.encoding, 10, 10);
    // Three inks match the three names set below, which encodings 16, 8 and 2 use: the process
    // inks Cyan and Black come back as C and K, and Spot A keeps its name. Encodings 7 and 11 give
    // their fixed process inks whatever the names say.
    t.NrInks = r.encoding == 11 ? 4 : r.encoding == 7 ? 1 : 3;
    SetKey(t, "Ink.Names", QX_TAny(Texts({"Cyan", "Spot A", "Black"})));
    SetKey(t, "Ink.Types", QX_TAny(Texts({"process", "wqz1000c", "process"})));
    QX_TArray rulings(2), angles(2);
    rulings[0] = QX_TAny(QX_TDouble{150});
    angles[0] = QX_TAny(QX_TDouble{45});
    rulings[1] = QX_TAny(QX_TDouble{120});
    angles[1] = QX_TAny(QX_TDouble{75});
    SetKey(t, "Ink.LineaturesD", QX_TAny(rulings));
    SetKey(t, "Ink.AnglesD", QX_TAny(angles));
    auto record = Record(t);
    // The pointer starts as a non-null address that is never followed, so a null after the call
    // can only have come from Import.
    INK** table = reinterpret_cast<INK**>(&record);  // overwritten with none
    const int n = Quor::Import(record.get(), &table);
    ASSERT_EQ(n, r.count);
    if (!n) {
      EXPECT_EQ(table, nullptr);
      continue;
    }
    std::string names;
    for (int i = 0; i < n; ++i) names += std::string(table[i]->name) + ",";
    EXPECT_EQ(names, r.names);
    // Screening goes by position, not by name: magenta, second in the table, takes 120 and 75
    // although the ticket's second name is Spot A. Only two positions were given values, so only
    // those are checked.
    if (r.encoding == 11) {  // the screening of each position
      EXPECT_EQ(table[0]->lineature, 150);
      EXPECT_EQ(table[0]->angle, 45);
      EXPECT_EQ(table[1]->lineature, 120);
      EXPECT_EQ(table[1]->angle, 75);
    }
    FreeTable(table, n);
  }
  // A ticket that names fewer inks than it counts, and a proxy without tickets, give no table.
  IOB_TImageTicket fewer = Ticket(16, 10, 10);
  fewer.NrInks = 5;
  SetKey(fewer, "Ink.Names", QX_TAny(Texts({"A", "B"})));
  INK** table = nullptr;
  EXPECT_EQ(Quor::Import(Record(fewer).get(), &table), 0);
  EXPECT_EQ(table, nullptr);
  ACQV3_PROXY empty;
  EXPECT_EQ(Quor::Import(&empty, &table), 0);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(Quor::Import(nullptr, &table), 0);
}

TEST_F(Adapters, ACopyOfTheSharedRecordIsPrivate) {
  IOB_TImageTicket first = Ticket(11, 100, 50), second = Ticket(7, 10, 10);
  second.ImagePosition = 1;
  auto shared = Record(first);
  shared->proxy.Tickets().Append(QX_TAny(static_cast<const QX_IPackable&>(second)));
  shared->proxy.SelectTicket(1);
  // These three fields are set to 1 so that the copy's values show which are carried over
  // (current) and which are reset (shared and in_use).
  shared->current = 1;
  shared->shared = 1;
  shared->in_use = 1;
  // The copy is made with new because ACQV3_proxy_free destroys a record that is not shared.
  auto* copy = new Quor::AcqProxy(*shared, false);
  EXPECT_EQ(copy->shared, 0);
  EXPECT_EQ(copy->in_use, 0);
  EXPECT_EQ(copy->current, 1);
  EXPECT_STREQ(copy->url.GetText().ToUTF8(), shared->url.GetText().ToUTF8());
  EXPECT_EQ(copy->proxy.CurrentIndex(), 1u);
  EXPECT_EQ(copy->proxy.GetCurrentTicket().ChannelEncoding, 7);
  // The copy is its own: changing it leaves the shared record as it was, and freeing it
  // destroys it, while freeing the shared record only marks it not in use.
  copy->proxy.SelectTicket(0);
  EXPECT_EQ(shared->proxy.GetCurrentTicket().ChannelEncoding, 7);
  ACQV3_proxy_free(copy);
  // The unique_ptr still owns this record. Freeing a shared one clears in_use and leaves the
  // memory alone, so the next line may read it and the pointer destroys it once.
  ACQV3_proxy_free(shared.get());
  EXPECT_EQ(shared->in_use, 0);
  Quor::AcqProxy marked(*shared, true);
  EXPECT_EQ(marked.shared, 1);
}

// The handler is a plain function without a context argument, so it gathers its texts in a global
// that the test clears before each use.
std::string gKeys;
void CollectKeys(int32_t, const char* format, va_list) { gKeys += std::string(format) + "|"; }

TEST_F(Adapters, MessageRoutinesFormatTheirTexts) {
  ASSERT_TRUE(QX_PushMessageHandler(&CollectKeys));
  gKeys.clear();
  const std::string longText(200, 'x');
  report_formatted_message("%s", longText.c_str());
  // Of the 200 characters 119 arrive: a longer text is cut, not refused.
  EXPECT_EQ(gKeys, std::string(119, 'x') + "|");
  gKeys.clear();
  report_formatted_message("Assertion failed (no gro file open) %d%%", 5);
  // The text is formatted first, giving 5%, and its percent sign is doubled again because the
  // handler receives it as a format string.
  EXPECT_EQ(gKeys, "Assertion failed (no gro file open) 5%%|");
  QX_PopMessageHandler(&CollectKeys);
}

}  // namespace
