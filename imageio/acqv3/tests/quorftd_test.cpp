// Foreign image description: hand-made tickets for the size and orientation rules (a Rot90
// ticket, pixel units, units from the resolution), the channel table and the process inks of a
// CMYK ticket without names; a separated TIFF of libtiff whose spot inks the books do not hold
// takes their colours from the image's producer; missing ink arrays raise.
#include "acqv3/quorftd.h"

#include <gtest/gtest.h>
#include <iobase/iob_exceptions.h>
#include <iobase/iob_image_ticket.h>
#include <tiff/tiff_acq.h>

#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdict.h>

#include <cstdlib>
#include <filesystem>

#include "acqv3/acqv3_proxy.h"
#include "kernel_test_util.h"
#include "model/ink.h"
#include "tiff_test_util.h"

using namespace tifftest;

namespace {

IOB_TImageTicket Ticket(int encoding, int units, double v, double h, unsigned rows, unsigned cols, int rotation = 0) {
  IOB_TImageTicket t;
  t.ImageType = 3;
  t.ImageSubtype = 1;
  t.ChannelEncoding = encoding;
  t.MeasurementUnits = units;
  t.VRealSize = v;
  t.HRealSize = h;
  t.NrRows = rows;
  t.NrColumns = cols;
  t.Rotation = rotation;
  t.FileFormat = QX_TString("TIFF-with-a-long-format-name");
  t.FileFormatVersion = QX_TString("6.0");
  t.File = QX_TURL::FromLocalName(QX_TString("/images/picture.tif"));
  return t;
}

class ForeignDescription : public KernelTest {};

TEST_F(ForeignDescription, SizesFollowTheUnitsAndTheRotation) {
  QUORFTD_INFO info;
  // Rot90, 100 x 200 pixels over 1 x 2 inches: 200 rows by 100 columns, 50.8 by 25.4 mm.
  ASSERT_EQ(QUORFTD_describe(&info, Ticket(10, 3, 1, 2, 100, 200, 1), 1), &info);
  EXPECT_EQ(info.valid, 1);
  EXPECT_EQ(info.rows, 200);
  EXPECT_EQ(info.columns, 100);
  EXPECT_DOUBLE_EQ(info.height, 50.8);
  EXPECT_DOUBLE_EQ(info.width, 25.4);
  EXPECT_EQ(info.rotation, 1);
  EXPECT_EQ(info.exchanged, 1);
  EXPECT_EQ(info.rgb, 1);
  EXPECT_EQ(info.full_image, 1);
  EXPECT_STREQ(info.file_name, "/images/picture.tif");
  EXPECT_STREQ(info.format, "TIFF-with-a-lon");
  EXPECT_STREQ(info.format_version, "6.0");
  EXPECT_DOUBLE_EQ(QUORFTD_resolution(&info), 100.0);
  // Pixel units: 720 x 360 pixels at 72 per inch are 254 by 127 millimetres.
  QUORFTD_describe(&info, Ticket(6, 0, 720, 360, 720, 360), 1);
  EXPECT_DOUBLE_EQ(info.height, 254.0);
  EXPECT_DOUBLE_EQ(info.width, 127.0);
  EXPECT_EQ(info.intensity, 1);
  // Millimetres without pixel counts: rows from the resolution (pixels per unit).
  IOB_TImageTicket t = Ticket(6, 1, 50, 20, 0, 0, 2);
  t.VResolution = t.HResolution = 4.001;
  QUORFTD_describe(&info, t, 1);
  EXPECT_EQ(info.rows, 200);
  EXPECT_EQ(info.columns, 80);
  EXPECT_DOUBLE_EQ(info.height, 50.0);
  EXPECT_EQ(info.exchanged, 0);
  // Previews and icons are not the full image; an unknown type leaves the kind alone.
  t.ImageType = 1;
  QUORFTD_describe(&info, t, 1);
  EXPECT_EQ(info.full_image, 0);
  t.ImageType = 9;
  QUORFTD_describe(&info, t, 1);
  EXPECT_EQ(info.channel_encoding, 0);
  EXPECT_EQ(info.valid, 1);
}

TEST_F(ForeignDescription, TheChannelTable) {
  struct Case {
    int encoding;
    int intensity, line_art, rgb, cmyk, unsupported, inks;
  };
  for (const Case c :
       {Case{1, 1, 1, 0, 0, 0, 0}, Case{6, 1, 0, 0, 0, 0, 0}, Case{7, 0, 0, 0, 0, 0, 1}, Case{10, 0, 0, 1, 0, 0, 0},
        Case{11, 0, 0, 0, 1, 0, 4}, Case{3, 0, 0, 0, 0, 1, 0}, Case{17, 0, 0, 0, 0, 1, 0}}) {
    QUORFTD_INFO info;
    QUORFTD_describe(&info, Ticket(c.encoding, 3, 1, 1, 10, 10), 2);
    EXPECT_EQ(info.intensity, c.intensity) << c.encoding;
    EXPECT_EQ(info.line_art, c.line_art) << c.encoding;
    EXPECT_EQ(info.rgb, c.rgb) << c.encoding;
    EXPECT_EQ(info.cmyk, c.cmyk) << c.encoding;
    EXPECT_EQ(info.unsupported, c.unsupported) << c.encoding;
    EXPECT_EQ(info.ink_count, c.inks) << c.encoding;
    QUORFTD_free(&info);
  }
  // A CMYK ticket without "Ink.Names": the process inks C, M, Y, K in that order.
  QUORFTD_INFO info;
  QUORFTD_describe(&info, Ticket(11, 3, 1, 1, 10, 10), 2);
  INK** inks = nullptr;
  ASSERT_EQ(QUORFTD_kernel_inks(&info, &inks), 4);
  const char* letters[4] = {"C", "M", "Y", "K"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(info.inks[i].process, 1);
    INK* want = INK_create_process(letters[i]);
    EXPECT_STREQ(inks[i]->name, want->name);
    INK_release(&want);
    INK_release(&inks[i]);
  }
  std::free(inks);
  QUORFTD_free(&info);
  // Detail 1 leaves the inks out; RGB descriptions have no kernel inks.
  QUORFTD_describe(&info, Ticket(11, 3, 1, 1, 10, 10), 1);
  EXPECT_EQ(info.inks, nullptr);
  EXPECT_EQ(info.ink_count, 4);
  QUORFTD_describe(&info, Ticket(10, 3, 1, 1, 10, 10), 2);
  EXPECT_EQ(QUORFTD_kernel_inks(&info, &inks), 0);
  EXPECT_EQ(inks, nullptr);
  // Named inks without the ink arrays raise the ticket's exception.
  IOB_TImageTicket named = Ticket(16, 3, 1, 1, 10, 10);
  named.NrInks = 2;
  named.ExtendedInfoDict = std::make_unique<QX_TDict>();
  EXPECT_THROW(QUORFTD_describe(&info, named, 2), IOB_EImageTicket);
}

TEST_F(ForeignDescription, InksTheBooksDoNotHoldTakeTheImagesColours) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ACQV3_init();
  ACQV3_clean_cache();
  Image img = MakeImage(9, 5, 6, 8, 5, 2);
  img.inkNames = std::string("Cyan\0Magenta\0Yellow\0Black\0Spot A\0Spot B\0", 40);
  const std::string dir = TmpDir() + "/quorftd";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/spots.tif";
  ASSERT_TRUE(WriteTiff(path, img, 5));
  ACQV3_PROXY* proxy = Quor::FillImageProxy(path.c_str());
  ASSERT_NE(proxy, nullptr);
  IOB_TImageTicket t(proxy->proxy.GetCurrentTicket());
  ACQV3_proxy_free(proxy);
  ASSERT_EQ(t.NrInks, 6);
  // The spot inks typed "designer", which that book does not hold, with display colours.
  QX_TDict& ext = t.ExtendedInfo();
  QX_TArray types, r, g, b;
  const double rgb[6][3] = {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0, 0, 0}, {0.25, 0.5, 0.75}, {0.9, 0.1, 0.2}};
  for (int i = 0; i < 6; ++i) {
    types.Append(QX_TAny(QX_TString(i < 4 ? "process" : "designer")));
    r.Append(QX_TAny(rgb[i][0]));
    g.Append(QX_TAny(rgb[i][1]));
    b.Append(QX_TAny(rgb[i][2]));
  }
  ext.Set("Ink.Types", QX_TAny(types));
  ext.Set("Ink.R", QX_TAny(r));
  ext.Set("Ink.G", QX_TAny(g));
  ext.Set("Ink.B", QX_TAny(b));
  QUORFTD_INFO info;
  QUORFTD_describe(&info, t, 2);
  ASSERT_EQ(info.ink_count, 6);
  ASSERT_NE(info.inks, nullptr);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(info.inks[i].book, INKBOOK_process()) << i;
    EXPECT_EQ(info.inks[i].process, 1) << i;
  }
  for (int i = 4; i < 6; ++i) {
    EXPECT_EQ(info.inks[i].book, nullptr) << i;
    EXPECT_STREQ(info.inks[i].name, i == 4 ? "Spot A" : "Spot B");
    ASSERT_TRUE(info.inks[i].colour_known || info.inks[i].cmyk_known) << i;
    if (info.inks[i].colour_known) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(info.inks[i].rgb[k], rgb[i][k], 1e-9) << i << " " << k;
    }
  }
  INK* spot = QUORFTD_ink_to_kernel(&info.inks[4]);
  ASSERT_NE(spot, nullptr);
  EXPECT_STREQ(spot->name, "Spot A");
  if (info.inks[4].colour_known) {
    EXPECT_NEAR(spot->rgb[2], 0.75, 1e-6);
  }
  INK_release(&spot);
  QUORFTD_free(&info);
  EXPECT_EQ(QUORFTD_ink_to_kernel(nullptr), nullptr);

  // The kernel's ink import of the same image makes its inks from these records: the process
  // inks from the process book, the spot inks with the image's own colours.
  t.ChannelEncoding = 16;  // named multichannel
  ACQV3_PROXY record;
  record.url = QX_TURL(("file://" + path).c_str());
  record.proxy.SetURL(record.url);
  record.proxy.Tickets().Append(QX_TAny(static_cast<const QX_IPackable&>(t)));
  record.proxy.SelectTicket(0);
  INK** table = nullptr;
  ASSERT_EQ(Quor::Import(&record, &table), 6);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(table[i]->book, INKBOOK_process()) << i;
  for (int i = 4; i < 6; ++i) {
    EXPECT_STREQ(table[i]->name, i == 4 ? "Spot A" : "Spot B");
    ASSERT_TRUE(table[i]->colour_flags & INK_RGB_VALID) << i;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(table[i]->rgb[k], rgb[i][k], 1e-6) << i << " " << k;
  }
  for (int i = 0; i < 6; ++i) INK_release(&table[i]);
  std::free(table);
  std::filesystem::remove_all(dir);
}

}  // namespace

TEST_F(ForeignDescription, TheStepsFillTheirOwnFields) {
  // The kind answers 0 and sets nothing for a type or subtype it does not know.
  struct Case {
    int type, subtype, answer, full, line_art;
  };
  const Case cases[] = {{0, 1, 0, 0, 0}, {4, 1, 0, 0, 0}, {1, 1, 1, 0, 0},
                        {3, 1, 1, 1, 0}, {3, 2, 1, 1, 1}, {3, 7, 0, 1, 0}};
  for (const Case& c : cases) {
    IOB_TImageTicket t = Ticket(6, 0, 720, 360, 720, 360);
    t.ImageType = c.type;
    t.ImageSubtype = c.subtype;
    QUORFTD_INFO info{};
    EXPECT_EQ(QUORFTD_kind(&info, t), c.answer) << c.type << " " << c.subtype;
    EXPECT_EQ(info.full_image, c.full) << c.type << " " << c.subtype;
    EXPECT_EQ(info.line_art, c.line_art) << c.type << " " << c.subtype;
    EXPECT_EQ(info.channel_encoding, c.answer ? 6 : 0);
  }
  // The four steps together are the description.
  const IOB_TImageTicket t = Ticket(10, 3, 1, 2, 100, 200, 1);
  QUORFTD_INFO whole, steps{};
  QUORFTD_describe(&whole, t, 1);
  QUORFTD_kind(&steps, t);
  QUORFTD_origin(&steps, t);
  QUORFTD_sizes(&steps, t);
  QUORFTD_channels(&steps, t, 1);
  EXPECT_EQ(steps.rows, whole.rows);
  EXPECT_EQ(steps.columns, whole.columns);
  EXPECT_DOUBLE_EQ(steps.height, whole.height);
  EXPECT_EQ(steps.rgb, whole.rgb);
  EXPECT_STREQ(steps.file_name, whole.file_name);
  EXPECT_STREQ(steps.format, whole.format);
  QUORFTD_free(&whole);
  QUORFTD_free(&steps);
}
