// Acquisition data types: texts, plane queries, inks and previews, palettes, rectangles and
// the request checks of negotiation.
#include <acquire/acq_transfer.h>

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_thumanreadablestream.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <utility>

// Codes outside a vocabulary still get a text, an "Unknown..." word, so the text functions can be
// called on unchecked values. The flag texts put a blank after each word, the last one included,
// and the comparisons below count that blank.
TEST(AcqTypes, TextsOfEnumerationsAndFlags) {
  EXPECT_STREQ(ACQ_CompressTypeText(12), "UnknownCompress");
  EXPECT_STREQ(ACQ_CompressTypeText(6), "Transitions4");
  EXPECT_STREQ(ACQ_TransferTypeText(4), "KnotByKnot");
  EXPECT_STREQ(ACQ_ProducerTypeText(9), "UnknownProducer");
  // A negative code is not out of range here: -1 has a text of its own, so a bounds check that
  // turned away everything below zero would break it.
  EXPECT_STREQ(ACQ_SubpathOpText(-1), "SubPathUseLast");
  EXPECT_STREQ(ACQ_FillRuleText(3), "UnknownLWMaskFillRule");
  EXPECT_EQ(ACQ_ImageFlagsText(0), "NATURAL ");
  // 0x103 has three bits set (0x100, 0x2 and 0x1) but gives two words, so the words cannot be
  // counted to find how many bits are set.
  EXPECT_EQ(ACQ_ImageFlagsText(0x103), "PLANE_SELECTION RECT_SELECTION ");
  EXPECT_EQ(ACQ_ValidityFlagsText(0), "VALIDALL ");
  // Without capabilities the text is empty, whereas the image and validity flags have a word for
  // zero.
  EXPECT_EQ(ACQ_CanFlagsText(0), "");
  EXPECT_EQ(ACQ_CanFlagsText(0x31), "PLANE_SELECTION MSB SEGMENTS ");
}

TEST(AcqTypes, PlaneQueriesConsiderTheAlphaPlane) {
  ACQ_TPlaneInfo none(0, 8, 8, 0, ACQ_cLineInterleaved, 0, 10, true);
  // Without planes the yes/no queries answer false, not true for want of a counterexample, and the
  // largest increment is 0.
  EXPECT_FALSE(none.IsByteAligned(false, false));
  EXPECT_FALSE(none.HasUniformNrBits(0, false));
  EXPECT_EQ(none.GetMaxIncrement(), 0u);
  // Four planes of one bit, the last of them alpha. Plane 3 is then widened to 8 bits, so the
  // answers depend on whether alpha is counted.
  ACQ_TPlaneInfo bits(4, 1, 1, 1, ACQ_cLineInterleaved, 0, 10, true);
  bits[3].nrbits = 8;
  bits[3].inc = 8;
  // The second argument leaves the alpha plane out. A first argument of 0 asks for no particular
  // depth, only that the planes agree: 1, 1, 1 passes, while 1, 1, 1, 8 fails on the next line.
  EXPECT_TRUE(bits.HasUniformNrBits(0, true));
  EXPECT_FALSE(bits.HasUniformNrBits(0, false));
  EXPECT_FALSE(bits.IsByteAligned(false, true));
  // The largest increment counts alpha too: the colour planes have 1, plane 3 has 8.
  EXPECT_EQ(bits.GetMaxIncrement(), 8u);
  ACQ_TPlaneInfo copy(bits);
  EXPECT_EQ(copy[3].inc, 8u);
  // The nines mark entries that GetIndexMap leaves alone: asked for three planes it writes map[0]
  // to map[2], and map[3] keeps its 9.
  QX_TUInt32 map[4] = {9, 9, 9, 9};
  copy[0].index = 3;
  copy[3].index = 0;
  copy.GetIndexMap(3, map);
  EXPECT_EQ(map[0], 3u);
  EXPECT_EQ(map[1], 1u);
  EXPECT_EQ(map[3], 9u);
  // GetPosition is the reverse lookup: plane 0 carries index 3, so index 3 is found at position 0.
  // An index that no plane carries, such as 7, raises.
  EXPECT_EQ(copy.GetPosition(3), 0u);
  EXPECT_THROW(copy.GetPosition(7), ACQ_EProducerPlaneIndexOutOfBounds);
}

// The filters ask the plane, ink and buffer-count queries by other names; each answers as the
// query it stands for, alpha plane, buffer order and errors included.
TEST(AcqTypes, TheFiltersNamesOfTheQueriesAnswerAlike) {
  ACQ_TPlaneInfo planes(3, 8, 8, 1, ACQ_cLineInterleaved, 0, 10, true);
  planes[2].nrbits = 1;
  planes[2].inc = 1;
  // Planes 0 and 2 exchange their buffers, so buffer 0 is found at position 2 while buffer 1 stays
  // at position 1.
  planes[0].index = 2;
  planes[2].index = 0;
  EXPECT_TRUE(planes.AllPlanesHaveBits(8, true));
  EXPECT_FALSE(planes.AllPlanesHaveBits(8, false));
  // Zero accepts any common depth, but alpha is counted when the second argument is omitted, and
  // 8, 8, 1 do not agree.
  EXPECT_FALSE(planes.AllPlanesHaveBits(0));
  EXPECT_TRUE(planes.AllPlanesHaveIncrement(0, true));
  EXPECT_FALSE(planes.AllPlanesHaveIncrement(8, false));
  EXPECT_TRUE(planes.IncrementsWholeBytes(true, true));
  EXPECT_FALSE(planes.IncrementsWholeBytes(false, false));
  EXPECT_EQ(planes.PositionOfBuffer(0), 2u);
  EXPECT_EQ(planes.PositionOfBuffer(1), 1u);
  EXPECT_THROW(planes.PositionOfBuffer(3), ACQ_EProducerPlaneIndexOutOfBounds);

  ACQ_TInkInfo four(4, 8);
  EXPECT_TRUE(four.AllInksEqualDots());
  // One ink whose 100% value differs from the table's is enough to make the answer false.
  four[2].hundred = 200;
  EXPECT_FALSE(four.AllInksEqualDots());
  four.SetDots(3, 250);
  EXPECT_EQ(four.zero, 3);
  EXPECT_EQ(four.hundred, 250);
  EXPECT_FALSE(four.IsDisplayRGB());
  // The names are still empty here, and after IsProcessCMYK answers true ink 3 is "black" of type
  // "process". The query therefore also fills in the inks, and the order of these lines matters.
  EXPECT_TRUE(four[0].name.ToUTF8() == std::string(""));
  EXPECT_TRUE(four.IsProcessCMYK());
  EXPECT_EQ(four[3].name.ToUTF8(), std::string("black"));
  EXPECT_EQ(four[3].type.ToUTF8(), std::string("process"));
  ACQ_TInkInfo three(3, 8);
  // The refused CMYK query does not keep the three inks from being taken as display RGB on the
  // next line, which names them.
  EXPECT_FALSE(three.IsProcessCMYK());
  EXPECT_TRUE(three.IsDisplayRGB());
  EXPECT_EQ(three[1].name.ToUTF8(), std::string("green"));
  EXPECT_EQ(three[1].type.ToUTF8(), std::string("display"));

  // A preview set by its kind replaces the ink's one and is handed back to be filled.
  three[0].SetPreview(ACQ_TInkPreview(10));
  const struct {
    QX_TInt32 kind;
    QX_TUInt32 values;
  } previews[] = {{10, 3}, {11, 4}, {12, 3}, {14, 3}};
  for (const auto& p : previews) {
    // The returned pointer is owned by the ink's smart pointer. It must not be deleted, and the
    // next SetPreview on the ink replaces the preview it points to.
    ACQ_TInkPreview* fresh = three[0].SetPreview(p.kind);
    ASSERT_EQ(fresh, three[0].preview.get());
    EXPECT_EQ(fresh->type, p.kind);
    EXPECT_EQ(fresh->GetNumberOfValues(), p.values);
  }

  // Only line interleaving needs a buffer per plane, here 4; pixel and plane interleaving deliver
  // all planes through one.
  const struct {
    QX_TInt32 interleave;
    QX_TUInt32 planes, buffers;
  } counts[] = {{ACQ_cPixelInterleaved, 4, 1}, {ACQ_cLineInterleaved, 4, 4}, {ACQ_cPlaneInterleaved, 4, 1}};
  for (const auto& c : counts) EXPECT_EQ(ACQ_BufferCount(c.interleave, c.planes), c.buffers) << c.interleave;
  EXPECT_THROW(ACQ_BufferCount(0, 4), ACQ_EProducerInterleavedTypeNotDefined);
  EXPECT_THROW(ACQ_BufferCount(4, 4), ACQ_EProducerInterleavedTypeNotDefined);
}

// HSV to RGB against Python's colorsys.hsv_to_rgb (the values below are its answers), with the
// clamping, hue 1 and grey cases, and an ink preview of type 14 converted to RGB and CMYK.
TEST(AcqTypes, HsvPreviewsConvertAsColorsys) {
  struct Case {
    double h, s, v, r, g, b;
  };
  // Worked through for the third row: 0.25 x 6 = 1.5, so sector 1 with fraction 0.5. Green is the
  // value 0.8, blue is 0.8 x (1 - 0.5) = 0.4 and red is 0.8 x (1 - 0.5 x 0.5) = 0.6.
  const Case cases[] = {
      {0.0, 1, 1, 1, 0, 0},
      {1.0 / 6, 1, 1, 1, 1, 0},
      {0.25, 0.5, 0.8, 0.6, 0.8, 0.4},
      {0.5, 1, 0.5, 0, 0.5, 0.5},
      {0.7, 0.3, 0.9, 0.684, 0.63, 0.9},
      {0.95, 0.6, 0.4, 0.4, 0.16, 0.232},
      {0.999, 1, 1, 1, 0, 0.006},
      {1.0, 1, 1, 1, 0, 0},              // hue 1 is hue 0
      {0.3, 0, 0.45, 0.45, 0.45, 0.45},  // no saturation: grey at the value
      {-0.5, 2, 1.5, 1, 0, 0},           // clamped to hue 0, saturation 1, value 1
  };
  for (const Case& c : cases) {
    // Starting at -1, outside the range of any result, makes an output that the call leaves
    // unwritten fail the comparison.
    double r = -1, g = -1, b = -1;
    PSD_HsvToRgb(c.h, c.s, c.v, r, g, b);
    EXPECT_NEAR(r, c.r, 1e-9) << c.h << " " << c.s << " " << c.v;
    EXPECT_NEAR(g, c.g, 1e-9) << c.h << " " << c.s << " " << c.v;
    EXPECT_NEAR(b, c.b, 1e-9) << c.h << " " << c.s << " " << c.v;
  }
  ACQ_TInkPreview hsv(14);
  ASSERT_EQ(hsv.GetNumberOfValues(), 3u);
  hsv.values = {0.25, 0.5, 0.8};
  auto rgb = hsv.ConvertTo(10);
  ASSERT_TRUE(rgb);
  const double wantRgb[] = {0.6, 0.8, 0.4};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb->values[i], wantRgb[i], 1e-9);
  auto cmyk = hsv.ConvertTo(11);
  ASSERT_TRUE(cmyk);
  // Black is 1 minus the largest of 0.6, 0.8, 0.4, which is 0.2. Each ink is 1 minus its channel
  // minus black: 0.2, 0 and 0.4. The inks are not divided by 1 - black, which would make cyan
  // 0.25.
  const double wantCmyk[] = {0.2, 0, 0.4, 0.2};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(cmyk->values[i], wantCmyk[i], 1e-9);
}

TEST(AcqTypes, InksPreviewsAndGammaTables) {
  ACQ_TInkPreview cmyk(11);
  cmyk.values = {0.2, 0.3, 0.4, 0.9};
  auto rgb = cmyk.ConvertTo(10);
  ASSERT_TRUE(rgb);
  // Every ink plus black exceeds 1 (1.1, 1.2, 1.3), so 1 - ink - black would be negative. All
  // three channels come out as 1 - 0.9 = 0.1 instead.
  for (double v : rgb->values) EXPECT_NEAR(v, 0.1, 1e-12);
  ACQ_TInkPreview orange(10);
  orange.values = {1, 0.5, 0};
  auto back = orange.ConvertTo(11);
  ASSERT_TRUE(back);
  const double want[] = {0, 0.5, 1, 0};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(back->values[i], want[i], 1e-12);
  ACQ_TInkPreview lab(12);
  lab.values = {1 - 16.0 / 116, 0, 0};  // fy = 1: white
  auto white = lab.ConvertTo(10);
  ASSERT_TRUE(white);
  EXPECT_NEAR(white->values[1], 1.0, 2e-3);
  // A conversion that is not offered answers an empty pointer and does not raise, so callers must
  // test the result before reading its values.
  EXPECT_FALSE(lab.ConvertTo(11));
  EXPECT_FALSE(orange.ConvertTo(12));
  EXPECT_EQ(ACQ_TInkPreview(99).GetNumberOfValues(), 0u);

  ACQ_TInkInfo info(4, 8);
  EXPECT_TRUE(info.SetProcessCMYK());
  // Four inks cannot become display RGB. The refusal changes nothing: ink 3 is still "black" on
  // the next line.
  EXPECT_FALSE(info.SetDisplayRGB());
  EXPECT_EQ(info[3].name, QX_TString("black"));
  EXPECT_THROW(info[4], ACQ_EProducerInkIndexOutOfBounds);
  // The index operations' raise points, as the pipe's peers know them.
  try {
    (void)info[4];
    ADD_FAILURE() << "no exception";
  } catch (const ACQ_EProducer& e) {
    EXPECT_STREQ(e.GetRaisedAtFile().ToUTF8(), "acq_typedefs");
    // The raise point is compared exactly, so the file text and the number must stay as they are
    // even when the raising code moves.
    EXPECT_EQ(e.GetRaisedAtLine(), 941u);
  }
  ACQ_TPlaneInfo three(3, 8, 8, 0, ACQ_cLineInterleaved, ACQ_cNoCompress, 9, true);
  try {
    (void)three[3];
    ADD_FAILURE() << "no exception";
  } catch (const QX_EException& e) {
    // The handler catches the base class, so the cast is what proves the precise exception type.
    EXPECT_NE(dynamic_cast<const ACQ_EProducerPlaneIndexOutOfBounds*>(&e), nullptr);
    EXPECT_STREQ(e.GetRaisedAtFile().ToUTF8(), "acq_typedefs");
    EXPECT_EQ(e.GetRaisedAtLine(), 684u);
  }
  // The typed 4 selects the constructor that copies one ink by index. A bare int could convert
  // equally well to the bool of the constructor used further down.
  EXPECT_THROW(ACQ_TInkInfo(info, QX_TUInt32{4}), ACQ_EProducerInkIndexOutOfBounds);
  // With true the whole table shares a single gamma table. With false each of the four inks gets
  // its own and the shared one is dropped, so info.gamma is empty.
  info.MakeGammaTables(true);
  EXPECT_EQ(info.CountGammaTables(), 1u);
  info.MakeGammaTables(false);
  EXPECT_EQ(info.CountGammaTables(), 4u);
  EXPECT_FALSE(info.gamma);
  ACQ_TInkInfo plain(info, false);
  EXPECT_EQ(plain.CountGammaTables(), 0u);
  // A copy of one ink keeps that ink's gamma table, unlike the copy above that was made with
  // false.
  ACQ_TInkInfo one(info, QX_TUInt32{2});
  EXPECT_EQ(one.Count(), 1u);
  EXPECT_EQ(one[0].name, QX_TString("yellow"));
  EXPECT_TRUE(one[0].gamma);
  ACQ_TInk target = info[0];
  ASSERT_TRUE(target.gamma);
  target = plain[0];
  EXPECT_FALSE(target.gamma);  // assigned from an ink without a table
  info[1].zero = 3;
  EXPECT_FALSE(info.HasUniformRange());
  QX_TList names, types;
  names.Append(QX_TAny("a"));
  types.Append(QX_TAny("b"));
  // One name for four inks is refused before anything is written, so ink 0 is still "cyan".
  EXPECT_FALSE(info.SetNames(names, types));
  EXPECT_EQ(info[0].name, QX_TString("cyan"));
  // One name and one type per ink: every ink takes its own.
  ACQ_TInkInfo pair(2, 8);
  EXPECT_FALSE(pair.SetNamesAndTypes(names, types));
  names.Append(QX_TAny("Pantone 300"));
  EXPECT_FALSE(pair.SetNamesAndTypes(names, types));  // two names, one type
  types.Append(QX_TAny("designer"));
  EXPECT_TRUE(pair.SetNamesAndTypes(names, types));
  EXPECT_EQ(pair[0].name, QX_TString("a"));
  EXPECT_EQ(pair[0].type, QX_TString("b"));
  EXPECT_EQ(pair[1].name, QX_TString("Pantone 300"));
  EXPECT_EQ(pair[1].type, QX_TString("designer"));
  pair[1].SetNameAndType(QX_TString("orange"), QX_TString("process"));
  EXPECT_EQ(pair[1].name, QX_TString("orange"));
  EXPECT_EQ(pair[1].type, QX_TString("process"));
  EXPECT_EQ(pair[0].name, QX_TString("a"));
}

TEST(AcqTypes, PaletteEntriesAreBounded) {
  ACQ_TPaletteInfo pal(3, 2, true, false);
  pal.GetColor(1)[2] = 200;
  // Entries lie one after another with three components each: entry 1, component 2 is at 1 x 3 + 2
  // = 5.
  EXPECT_EQ(pal.colortable[5], 200);
  EXPECT_THROW(pal.GetColor(2), ACQ_EProducerColorIndexOutOfBounds);
  // Index access is the same entry, bounded the same way.
  EXPECT_EQ(pal[1], pal.GetColor(1));
  // The const view selects the const index operator, which must reach the same stored value.
  EXPECT_EQ(std::as_const(pal)[1][2], 200);
  EXPECT_THROW(pal[2], ACQ_EProducerColorIndexOutOfBounds);
  ACQ_TPaletteInfo bare(3, 2, false, false);
  // Entry 0 exists as a colour, but this palette was made without a transparency table, so even a
  // valid index raises.
  EXPECT_THROW(bare.GetTransparency(0), ACQ_EProducerColorIndexOutOfBounds);
  // Both a missing table and an entry beyond the table raise at the records' header.
  ACQ_TPaletteInfo masked(3, 2, true, false);
  // Transparency is stored per component, like the colours, so entry 1 starts at offset 3.
  EXPECT_EQ(masked.GetTransparency(1), masked.transparency.data() + 3);
  for (ACQ_TPaletteInfo* p : {&bare, &masked}) {
    try {
      p->GetTransparency(2);
      ADD_FAILURE() << "no raise";
    } catch (const ACQ_EProducerColorIndexOutOfBounds& e) {
      EXPECT_STREQ(e.GetRaisedAtFile().ToUTF8(), "acq_typedefs");
    }
  }
  ACQ_TPaletteInfo none(3, 0, false, false);
  EXPECT_THROW(none[0], ACQ_EProducerColorIndexOutOfBounds);
  std::ostringstream out;
  pal.Print(out, 0);
  EXPECT_NE(out.str().find("Color/transparency table:\n"), std::string::npos) << out.str();
  // With a transparency table each component prints as colour:transparency, so the 200 set above
  // shows as "200:   0".
  EXPECT_NE(out.str().find("   1:    0:   0    0:   0  200:   0\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("Smooth transparency: FALSE\n"), std::string::npos);
  bare.GetColor(0)[0] = 5;
  std::ostringstream plain;
  bare.Print(plain, 0);
  EXPECT_NE(plain.str().find("  Color table:\n     0:    5    0    0\n"), std::string::npos) << plain.str();
  // The smooth transparency line belongs to the transparency table and is left out with it.
  EXPECT_EQ(plain.str().find("Smooth"), std::string::npos) << plain.str();
}

// The factory the descriptor records makes an empty rectangle in inches.
TEST(AcqTypes, TheRealRectangleFactoryMakesAnEmptyRectangleInInches) {
  std::unique_ptr<QX_TObject> made(ACQ_TRRectangle::ClassDescriptor()->CreateInstance());
  ASSERT_TRUE(made);
  const auto& r = dynamic_cast<const ACQ_TRRectangle&>(*made);
  // Unit code 3 is inches; the text "INCH" reads back as the same code further down.
  EXPECT_EQ(r.units, 3);
  EXPECT_EQ(r.top + r.left + r.height + r.width, 0.0);
  std::unique_ptr<QX_TObject> again(ACQ_TRRectangle::NewInstance());
  EXPECT_EQ(dynamic_cast<const ACQ_TRRectangle&>(*again).units, 3);
}

TEST(AcqTypes, RealRectanglesPackAndReadBack) {
  ACQ_TRRectangle r(1.5, 2, 30, 40.25, 1);
  QX_TPackage package;
  package.PackObject(r);
  package.Rewind();
  std::unique_ptr<QX_IPackable> copy(package.GetObject(false));
  EXPECT_TRUE(r.IsEqual(*copy));
  // Equality includes the unit: the same four numbers with unit 2 instead of 1 are a different
  // rectangle.
  ACQ_TRRectangle other(1.5, 2, 30, 40.25, 2);
  EXPECT_FALSE(r.IsEqual(other));

  std::ostringstream printed;
  r.Print(printed);
  EXPECT_EQ(printed.str(), "ACQ_TRRectangle { Top: 1.5 Left: 2 Height: 30 Width: 40.25 MM }");
  // The reader also takes the bare form without labels, in the order top, left, height, width, so
  // the last number becomes the width.
  const std::string good = "ACQ_TRRectangle { 1, 2, 3, 4 INCH }";
  QX_TMemoryStream memory(good.data(), static_cast<QX_TUInt32>(good.size()));
  QX_THumanReadableStream in(&memory);
  ACQ_TRRectangle read;
  in.ReadHumanReadable(read);
  EXPECT_EQ(read.width, 4);
  EXPECT_EQ(read.units, 3);
  const std::string bad = "ACQ_TRRectangle { 1, 2, 3, 4 FEET }";
  QX_TMemoryStream memory2(bad.data(), static_cast<QX_TUInt32>(bad.size()));
  QX_THumanReadableStream in2(&memory2);
  EXPECT_THROW(in2.ReadHumanReadable(read), QX_EException);
  // What a rectangle writes it reads back.
  QX_TMemoryStream written;
  QX_THumanReadableStream out(&written);
  out.WriteHumanReadable(r);
  // The writer is flushed before the data and size are taken, so that no text is still held back
  // in it.
  out.Flush();
  const std::string text(reinterpret_cast<const char*>(written.GetData()), written.GetSize());
  EXPECT_NE(text.find(" MM }"), std::string::npos) << text;
  QX_TMemoryStream again(text.data(), static_cast<QX_TUInt32>(text.size()));
  QX_THumanReadableStream in3(&again);
  ACQ_TRRectangle round;
  in3.ReadHumanReadable(round);
  EXPECT_TRUE(round.IsEqual(r));
  // The unit words are written as the units' texts ("Pixel", "Inch", "Mil") and read in any
  // case, so every unit reads back what it wrote.
  for (QX_TInt32 units = 0; units < 5; ++units) {
    SCOPED_TRACE(units);
    const ACQ_TRRectangle u(1, 2, 3, 4, units);
    QX_TMemoryStream w;
    QX_THumanReadableStream wout(&w);
    wout.WriteHumanReadable(u);
    wout.Flush();
    const std::string t(reinterpret_cast<const char*>(w.GetData()), w.GetSize());
    QX_TMemoryStream back(t.data(), static_cast<QX_TUInt32>(t.size()));
    QX_THumanReadableStream bin(&back);
    ACQ_TRRectangle b;
    bin.ReadHumanReadable(b);
    EXPECT_TRUE(b.IsEqual(u)) << t;
  }
}

TEST(AcqTypes, RequestsAreInitialisedAndCheckedAgainstTheOffer) {
  ACQ_TProducerFlags flags;
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, flags, 0);
  // An empty offer leaves nothing to choose, so the request gets the unknown compression and
  // interleaving 0.
  EXPECT_EQ(request.compression, ACQ_cUnknownCompress);
  EXPECT_EQ(request.interleaving, 0);
  flags.number = 1;
  flags.compressions.Append(QX_TAny(QX_TInt32{0}));
  flags.transfertypes.Append(QX_TAny(QX_TInt32{1}));
  flags.interleavings.Append(QX_TAny(QX_TInt32{1}));
  // Now that each list offers an entry, initialising again yields a request that passes the check
  // unaltered.
  ACQ_InitProducerRequest(request, flags, 0);
  EXPECT_TRUE(ACQ_CheckProducerRequest(request, flags));
  request.parameters.Set(QX_TString("PlaneSelection"), QX_TAny(QX_TInt32{1}));
  // A selection in the parameters needs the matching capability: the same request passes once
  // canflags has the plane selection bit.
  EXPECT_FALSE(ACQ_CheckProducerRequest(request, flags));
  flags.canflags = ACQ_cCanPlaneSelection;
  EXPECT_TRUE(ACQ_CheckProducerRequest(request, flags));
  request.index = 1;
  // The index counts from 0 and must stay below the number offered: with one image only 0 is
  // valid.
  EXPECT_FALSE(ACQ_CheckProducerRequest(request, flags));

  ACQ_TLWProducerFlags lw;
  ACQ_LWMaskRequest lwr;
  // The 5 is a leftover that initialising must overwrite, with 0 when the offer is empty.
  lwr.index = 5;
  ACQ_InitLWMaskRequest(lwr, lw);
  EXPECT_EQ(lwr.index, 0u);
  lw.clipid = 2;
  lw.number = 3;
  lw.transfertypes.Append(QX_TAny(QX_TInt32{4}));
  ACQ_InitLWMaskRequest(lwr, lw);
  // The initial choice is the offer's clip path, 2, which is valid because three masks are
  // offered.
  EXPECT_EQ(lwr.index, 2u);
  EXPECT_TRUE(ACQ_CheckLWMaskRequest(lwr, lw));
}

TEST(AcqTypes, PrintedFormsOfTheRecords) {
  ACQ_TRectangle r{1, 2, 3, 4};
  std::ostringstream rect;
  r.Print(rect, 0);
  EXPECT_EQ(rect.str(), "ACQ_TRectangle { t: 1 l: 2 h: 3 w: 4 }");
  ACQ_TLWMaskInfo masks;
  masks.entries.push_back({7, ACQ_cFillNonZeroWinding, ACQ_cSubPathUnion});
  std::ostringstream lw;
  masks.Print(lw, 2);
  // The indentation of 2 applies to the closing brace, and the members are two blanks further in.
  // The opening line is not indented, so it can follow other text. An entry prints its operation
  // before its fill rule, the reverse of the order in the initialiser above.
  EXPECT_EQ(lw.str(),
            "ACQ_TLWMaskInfo {\n    InitialRule: FillEvenOdd\n    Entries: 1\n"
            "    Entry #0 { 7, SubPathUnion,FillNonZeroWinding }\n  }");
  ACQ_TDataInfo data;
  data.producertype = 1;
  data.transfertype = 1;
  std::ostringstream di;
  data.Print(di, 0);
  EXPECT_NE(di.str().find("  Producer type: PixelDataProducer\n  Index: 0\n  Name: \n  Transfer type: LineByLine\n"),
            std::string::npos)
      << di.str();
  ACQ_TPlaneInfo planes(2, 8, 16, 0, ACQ_cPixelInterleaved, 0, 10, false);
  std::ostringstream pi;
  planes.Print(pi, 40);  // indentation is capped at 20 blanks
  EXPECT_NE(pi.str().find(std::string(20, ' ') + "ACQ_TPlane { index: 1 nrbits: 8 inc: 16 }\n"), std::string::npos)
      << pi.str();
  // Planes write "False" where the palette writes "FALSE"; both spellings are part of the printed
  // form.
  EXPECT_NE(pi.str().find("MSB first: False"), std::string::npos);
  ACQ_TInk ink;
  ink.name = QX_TString("cyan");
  ink.type = QX_TString("process");
  ink.nrbits = 8;
  ink.zero = 0;
  ink.hundred = 255;
  std::ostringstream ik;
  ink.Print(ik, 0);
  EXPECT_NE(ik.str().find("  Name: cyan Type: process\n  NrBits: 8 0%: 0 100%: 255 Applied alpha: "), std::string::npos)
      << ik.str();
  ACQ_TInkPreview none(0);
  std::ostringstream ip;
  none.Print(ip, 0);
  // A preview of a kind without values prints NULL in their place; the last seven characters are
  // exactly " NULL }".
  EXPECT_EQ(ip.str().substr(ip.str().size() - 7), " NULL }");
}
