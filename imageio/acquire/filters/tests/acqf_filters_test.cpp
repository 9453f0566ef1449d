// The basic filters on the synthetic images of the test producer, in every interleaving, depth
// and compression they take, against reference bytes computed by numpy.
#include "acq_test_producer.h"

#include <acqfilters/acqf_filters.h>
#include <iobase/iob_dynamic_loader.h>
#include <iobase/iob_utils.h>
#include <reuse/lwq_messages.h>

using namespace acqtest;

namespace {

struct Filters : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__()); }
};

QX_TDict One(const char* key, const QX_TAny& value) {
  QX_TDict d;
  d.Set(key, value);
  return d;
}

std::unique_ptr<ACQ_TFilter> Make(const char* name, ACQ_TDataTransfer* previous, const QX_TDict& params) {
  return std::unique_ptr<ACQ_TFilter>(ACQ_CreateFilter(QX_TString(name), previous, params));
}

Shape Of(QX_TUInt16 planes, QX_TUInt8 bits, QX_TInt32 interleave, QX_TUInt32 rows = 3, QX_TUInt32 columns = 21) {
  Shape s;
  s.planes = planes;
  s.bits = bits;
  s.interleave = interleave;
  s.rows = rows;
  s.columns = columns;
  return s;
}

}  // namespace

TEST_F(Filters, InterleavingAgreesWithNumpyForEveryDepthAndPlaneCount) {
  const QX_TUInt8 depths[] = {8, 16, 1};
  const QX_TUInt16 counts[] = {1, 2, 3, 4, 5, 8, 10};
  for (QX_TUInt8 bits : depths)
    for (QX_TUInt16 planes : counts) {
      if (bits != 1 && planes > 5) continue;
      for (QX_TInt32 from : {ACQ_cLineInterleaved, ACQ_cPixelInterleaved}) {
        const QX_TInt32 to = from == ACQ_cLineInterleaved ? ACQ_cPixelInterleaved : ACQ_cLineInterleaved;
        for (QX_TUInt32 columns : {21u, 5u}) {
          SCOPED_TRACE(::testing::Message()
                       << "bits " << int(bits) << " planes " << planes << " from " << from << " columns " << columns);
          const Shape s = Of(planes, bits, from, 3, columns);
          TestProducer producer(nullptr, s);
          auto filter = Make("ACQF_TInterleaved", &producer, One("Interleaved.DstInterleaving", QX_TAny(to)));
          EXPECT_EQ(filter->PlaneInfo()->interleave, to);
          EXPECT_EQ(Drain(*filter), Reference(s, to == ACQ_cPixelInterleaved ? "pixel" : "line"));
        }
      }
    }
}

TEST_F(Filters, InterleavingPicksItsClassAndRefusesWhatItCannotDo) {
  TestProducer cmyk(nullptr, Of(4, 1, ACQ_cLineInterleaved));
  auto f = Make("ACQF_TInterleaved", &cmyk, One("Interleaved.DstInterleaving", QX_TAny(QX_TInt32{1})));
  EXPECT_NE(dynamic_cast<ACQF_TInterleaved_Bitmap_CMYK*>(f.get()), nullptr);
  TestProducer three(nullptr, Of(3, 1, ACQ_cLineInterleaved));
  EXPECT_NE(dynamic_cast<ACQF_TInterleaved_Bitmap_2or3*>(
                Make("ACQF_TInterleaved", &three, One("Interleaved.DstInterleaving", QX_TAny(QX_TInt32{1}))).get()),
            nullptr);
  EXPECT_THROW(Make("ACQF_TInterleaved", &three, QX_TDict()), ACQF_EInterleavedNoMode);
  EXPECT_THROW(Make("ACQF_TInterleaved", &three, One("Interleaved.DstInterleaving", QX_TAny(QX_TInt32{3}))),
               ACQF_EInterleavedWrongMode);
  TestProducer planar(nullptr, Of(3, 8, ACQ_cPlaneInterleaved));
  try {
    Make("ACQF_TInterleaved", &planar, One("Interleaved.DstInterleaving", QX_TAny(QX_TInt32{1})));
    ADD_FAILURE();
  } catch (const ACQ_EFilterInvalidPrevious& e) {
    EXPECT_EQ(std::string(e.GetMessage().ToUTF8()), "NOINTERLEAVED ");
  }
  // The same interleaving: the caller's list goes straight to the producer.
  TestProducer same(nullptr, Of(3, 8, ACQ_cLineInterleaved));
  auto pass = Make("ACQF_TInterleaved", &same, One("Interleaved.DstInterleaving", QX_TAny(QX_TInt32{2})));
  EXPECT_TRUE(static_cast<ACQF_TInterleaved*>(pass.get())->IsPassThrough());
  EXPECT_EQ(Drain(*pass), Reference(Of(3, 8, ACQ_cLineInterleaved), "line"));
  // A caller's list too small is refused before a line is pulled: no line is lost.
  TestProducer two(nullptr, Of(2, 8, ACQ_cLineInterleaved));
  auto merge = Make("ACQF_TInterleaved", &two, One("Interleaved.DstInterleaving", QX_TAny(QX_TInt32{1})));
  IOB_TMemoryBuffer tiny(4, nullptr);
  std::unique_ptr<ACQ_TBufferList> small(merge->NewBufferList(tiny, 2));
  ACQ_TBufferList* given = small.get();
  EXPECT_THROW(merge->GetNext(given), ACQ_EProducerBufferListToSmall);
  EXPECT_EQ(two.NextRegion()->t, 0u);
}

TEST_F(Filters, TableEntriesOfTheOneBitClasses) {
  std::array<std::uint64_t, 256> tables[8];
  ACQF_TInterleaved_Bitmap::BuildMergeTables(4, tables);
  EXPECT_EQ(tables[1][0x80], 0x40u);
  EXPECT_EQ(tables[3][0x01], std::uint64_t{0x01} << 24);
  EXPECT_EQ(tables[0][0xFF], 0x88888888u);
  ACQF_TInterleaved_Bitmap::BuildMergeTables(5, tables);
  EXPECT_EQ(tables[3][0x40], 0x80u << 8);  // stream position 8
  QX_TUInt8 masks[8][8];
  std::array<QX_TUInt8, 256> split[8];
  ACQF_TInterleaved_Bitmap::BuildSplitTables(3, masks, split);
  EXPECT_EQ(masks[0][0], 0x92);
  EXPECT_EQ(masks[1][2], 0x92);
  EXPECT_EQ(masks[2][1], 0x92);
  ACQF_TInterleaved_Bitmap::BuildSplitTables(4, masks, split);
  EXPECT_EQ(split[0][0x88], 0xC0);
  EXPECT_EQ(split[3][0x08], 0x01);
  EXPECT_THROW(ACQF_TInterleaved_Bitmap::BuildMergeTables(0, tables), ACQF_EInvalidNumberOfPlanes);
}

TEST_F(Filters, PlaneSelectionFromEveryInterleaving) {
  for (QX_TInt32 interleave : {ACQ_cLineInterleaved, ACQ_cPixelInterleaved, ACQ_cPlaneInterleaved})
    for (QX_TUInt8 bits : {QX_TUInt8{8}, QX_TUInt8{1}}) {
      if (bits == 1 && interleave == ACQ_cPixelInterleaved) continue;
      for (QX_TUInt8 k : {QX_TUInt8{0}, QX_TUInt8{2}}) {
        for (bool callerList : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "interleave " << interleave << " bits " << int(bits) << " plane "
                                            << int(k) << " caller list " << callerList);
          const Shape s = Of(4, bits, interleave, 4, 19);
          TestProducer producer(nullptr, s);
          producer.InkInfo()->SetProcessCMYK();
          auto f = Make("ACQF_TPlaneSelection", &producer, One("PlaneSelection.PlaneInkNr", QX_TAny(k)));
          EXPECT_EQ(f->PlaneInfo()->Count(), 1u);
          EXPECT_EQ(f->ImageFlags(), ACQ_cImagePlaneSelection);
          EXPECT_EQ(f->ChannelEncoding(), bits == 1 ? 2u : 8u);
          EXPECT_EQ(f->InkInfo()->Count(), 1u);
          EXPECT_EQ((*f->InkInfo())[0].name, QX_TString(k == 2 ? "yellow" : "cyan"));
          std::vector<QX_TUInt8> got;
          ACQ_TBufferList* list = callerList ? f->NewBufferList(0) : nullptr;
          while (f->GetNext(list)) {
            const QX_TUInt8* d = (*list)[0];
            got.insert(got.end(), d, d + ACQ_BufferSize(0, 19, bits));
          }
          delete list;
          EXPECT_EQ(got, Reference(s, "select " + std::to_string(k)));
        }
      }
    }
}

TEST_F(Filters, PlaneSelectionCasesOfItsOwn) {
  TestProducer bitmap(nullptr, Of(4, 1, ACQ_cPixelInterleaved));
  EXPECT_THROW(Make("ACQF_TPlaneSelection", &bitmap, One("PlaneSelection.PlaneInkNr", QX_TAny(QX_TUInt8{1}))),
               ACQF_EPlaneSelectionWrongPlane);
  TestProducer three(nullptr, Of(3, 8, ACQ_cLineInterleaved));
  EXPECT_THROW(Make("ACQF_TPlaneSelection", &three, One("PlaneSelection.PlaneInkNr", QX_TAny(QX_TUInt8{3}))),
               ACQF_EPlaneSelectionWrongPlane);
  EXPECT_THROW(Make("ACQF_TPlaneSelection", &three, QX_TDict()), ACQF_EPlaneSelectionNoPlane);
  // Plane-interleaved: the transfers of the planes before are skipped first.
  Shape planar = Of(4, 8, ACQ_cPlaneInterleaved, 10, 6);
  TestProducer producer(nullptr, planar);
  auto f = Make("ACQF_TPlaneSelection", &producer, One("PlaneSelection.PlaneOrdNr", QX_TAny(QX_TUInt8{2})));
  EXPECT_EQ(f->SourceLinesPerLine(), 21u);
  ACQ_TBufferList* list = nullptr;
  int delivered = 0;
  while (f->GetNext(list)) ++delivered;
  EXPECT_EQ(delivered, 10);
  EXPECT_TRUE(f->Restart());
  EXPECT_EQ(f->SourceLinesPerLine(), 21u);
  EXPECT_EQ(f->SkipNext(list, 4), 1);
  delivered = 0;
  while (f->GetNext(list)) ++delivered;
  EXPECT_EQ(delivered, 6);
  delete list;
  // One plane: everything passes.
  TestProducer grey(nullptr, Of(1, 8, ACQ_cLineInterleaved));
  auto only = Make("ACQF_TPlaneSelection", &grey, One("PlaneSelection.PlaneOrdNr", QX_TAny(QX_TUInt8{0})));
  EXPECT_EQ(only->ImageFlags(), 0u);
  EXPECT_EQ(only->PlaneInfo(), grey.PlaneInfo());
}

TEST_F(Filters, RectangleSelectionCropsEveryDepthAndLayout) {
  struct Case {
    QX_TUInt16 planes;
    QX_TUInt8 bits;
    QX_TInt32 interleave;
  } cases[] = {{4, 8, ACQ_cLineInterleaved}, {3, 16, ACQ_cLineInterleaved}, {1, 1, ACQ_cLineInterleaved},
               {2, 1, ACQ_cLineInterleaved}, {3, 8, ACQ_cPixelInterleaved}, {1, 32, ACQ_cLineInterleaved}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "planes " << c.planes << " bits " << int(c.bits));
    const Shape s = Of(c.planes, c.bits, c.interleave, 12, 30);
    TestProducer producer(nullptr, s);
    const ACQ_TRRectangle r(3, 5, 6, 17, 0);
    QX_TDict params;
    params.Set("RectSelection.Rectangle", QX_TAny(static_cast<const QX_IPackable&>(r)));
    auto f = Make("ACQF_TRectSelection", &producer, params);
    EXPECT_EQ(f->ImageInfo()->rows, 6u);
    EXPECT_EQ(f->ImageInfo()->columns, 17u);
    const std::vector<QX_TUInt8> got = Drain(*f);
    std::vector<QX_TUInt8> want = Reference(s, "crop 3 5 6 17");
    if (c.interleave == ACQ_cPixelInterleaved) {
      // numpy's crop is line-interleaved: interleave it for the comparison
      std::vector<QX_TUInt8> pixel(want.size());
      for (QX_TUInt32 y = 0; y < 6; ++y)
        for (QX_TUInt32 p = 0; p < c.planes; ++p)
          for (QX_TUInt32 x = 0; x < 17; ++x) pixel[(y * 17 + x) * c.planes + p] = want[(y * c.planes + p) * 17 + x];
      want = pixel;
    }
    EXPECT_EQ(got, want);
  }
  // Negative heights count upwards; a rectangle outside the image is refused.
  TestProducer producer(nullptr, Of(1, 8, ACQ_cLineInterleaved, 60, 10));
  QX_TDict up;
  up.Set("RectSelection.Rectangle", QX_TAny(static_cast<const QX_IPackable&>(ACQ_TRRectangle(50, 0, -10, 10, 0))));
  auto f = Make("ACQF_TRectSelection", &producer, up);
  EXPECT_EQ(static_cast<ACQF_TRectSelection*>(f.get())->RowOffset(), 40u);
  QX_TDict away;
  away.Set("RectSelection.Rectangle", QX_TAny(static_cast<const QX_IPackable&>(ACQ_TRRectangle(0, -20, 5, 10, 0))));
  EXPECT_THROW(Make("ACQF_TRectSelection", &producer, away), ACQF_ERectSelectionInvalidInputValue);
  EXPECT_THROW(Make("ACQF_TRectSelection", &producer, QX_TDict()), ACQF_ERectSelectionInvalidParameters);
}

TEST_F(Filters, CompressionIntoRunsAgreesWithNumpy) {
  for (QX_TUInt16 planes : {QX_TUInt16{1}, QX_TUInt16{3}}) {
    for (QX_TUInt32 run : {1u, 3u}) {
      Shape s = Of(planes, 1, ACQ_cLineInterleaved, 5, 37);
      s.run = run;
      s.encoding = planes == 1 ? 1 : 11;
      TestProducer producer(nullptr, s);
      auto f = Make("ACQF_TCompress", &producer, One("Compress.DstType", QX_TAny(QX_TInt32{ACQ_cTransitions4})));
      EXPECT_EQ(f->PlaneInfo()->compression, ACQ_cTransitions4);
      EXPECT_EQ(Drain(*f), Reference(s, "trans4"));
    }
  }
  for (QX_TUInt8 bits : {QX_TUInt8{8}, QX_TUInt8{16}, QX_TUInt8{32}}) {
    Shape s = Of(1, bits, ACQ_cLineInterleaved, 4, 29);
    s.run = 4;
    s.encoding = 3;  // IndexedRgb
    TestProducer producer(nullptr, s);
    auto f = Make("ACQF_TCompress", &producer, One("Compress.DstType", QX_TAny(QX_TInt32{ACQ_cColorTransitions44})));
    EXPECT_EQ(Drain(*f), Reference(s, "ct44"));
  }
  // Value changes are recorded for one plane only: two 8-bit Intensity planes pass the
  // filter's capabilities and are refused when it is made.
  Shape two = Of(2, 8, ACQ_cLineInterleaved);
  two.encoding = 6;  // Intensity
  TestProducer pair(nullptr, two);
  EXPECT_THROW(Make("ACQF_TCompress", &pair, One("Compress.DstType", QX_TAny(QX_TInt32{ACQ_cColorTransitions44}))),
               ACQ_ECompressColorTransitions44TooMuchPlanes);
  TestProducer eight(nullptr, Of(1, 8, ACQ_cLineInterleaved));
  try {
    Make("ACQF_TCompress", &eight, One("Compress.DstType", QX_TAny(QX_TInt32{0})));
    ADD_FAILURE();
  } catch (const ACQF_ECompressWrongCompressType& e) {
    EXPECT_NE(std::string(IOB_PrintToString(e).ToUTF8()).find("NoCompress"), std::string::npos);
    EXPECT_EQ(e.GetMessage(), QX_TString("Wrong or unsupported compress type: NoCompress"));
  }
  try {
    Make("ACQF_TCompress", &eight, One("Compress.DstType", QX_TAny(QX_TInt32{ACQ_cRunLength4})));
    ADD_FAILURE();
  } catch (const ACQF_ECompressWrongCompressType& e) {
    EXPECT_EQ(e.GetMessage(), QX_TString("Wrong or unsupported compress type: RunLength4"));
  }
  EXPECT_THROW(Make("ACQF_TCompress", &eight, QX_TDict()), ACQF_ECompressWrongCompressType);
}

TEST_F(Filters, RunFormatsOfSmallLines) {
  std::uint32_t out[40];
  const QX_TUInt8 msb[] = {0x0F, 0xFF, 0x80};
  const QX_TUInt8 lsb[] = {0xF0, 0xFF, 0x01};
  ASSERT_EQ(ACQ_EncodeTransitions4(msb, 24, true, out, 39), 2u);
  EXPECT_EQ(out[1], 4u);
  EXPECT_EQ(out[2], 17u);
  ASSERT_EQ(ACQ_EncodeTransitions4(lsb, 24, false, out, 39), 2u);
  EXPECT_EQ(out[1], 4u);
  EXPECT_EQ(out[2], 17u);
  const QX_TUInt8 ones[] = {0xFF, 0xFF};
  ACQ_EncodeTransitions4(ones, 11, true, out, 39);  // bits past the line's end are ignored
  EXPECT_EQ(out[0], 2u);
  EXPECT_EQ(out[2], 11u);
  const QX_TUInt8 alternate[] = {0xAA};  // 1 0 1 0 1: an odd line keeps its last run
  ACQ_EncodeTransitions4(alternate, 5, true, out, 39);
  EXPECT_EQ(out[0], 6u);
  EXPECT_EQ(out[5], 4u);
  const QX_TUInt8 values[] = {5, 5, 0, 0, 7};
  ASSERT_EQ(ACQ_EncodeColorTransitions44(values, 5, 1, out, 19), 3u);
  EXPECT_EQ(out[1], 5u);
  EXPECT_EQ(out[2], 2u);
  EXPECT_EQ(out[6], 5u);
  const QX_TUInt8 trailing[] = {5, 5, 0, 0, 0};
  EXPECT_EQ(ACQ_EncodeColorTransitions44(trailing, 5, 1, out, 19), 1u);
  // N4: two records of 3 colour bytes.
  QX_TUInt8 in[4 + 2 * 7] = {};
  const std::uint32_t two = 2, four = 4, six = 6;
  std::memcpy(in, &two, 4);
  const QX_TUInt8 first[] = {11, 22, 33}, second[] = {44, 55, 66};
  std::memcpy(in + 4, first, 3);
  std::memcpy(in + 7, &four, 4);
  std::memcpy(in + 11, second, 3);
  std::memcpy(in + 14, &six, 4);
  QX_TUInt8 pixels[3 * 8];
  std::memset(pixels, 0xEE, sizeof pixels);
  EXPECT_EQ(ACQ_DecodeColorTransitionsN4(in, sizeof in, 3, pixels, 8), 2u);
  EXPECT_EQ(pixels[9], 11);
  EXPECT_EQ(pixels[12], 44);
  EXPECT_EQ(pixels[18], 0);  // after the last end: cleared
  // A count larger than the input holds reads only what is there.
  const std::uint32_t many = 1000;
  std::memcpy(in, &many, 4);
  EXPECT_EQ(ACQ_DecodeColorTransitionsN4(in, sizeof in, 3, pixels, 8), 2u);
}

TEST_F(Filters, ColourRecordsDecodeAndCropAgainstNumpy) {
  Shape s = Of(3, 8, ACQ_cLineInterleaved, 4, 23);
  s.colorN4 = true;
  s.run = 3;
  s.encoding = 10;
  TestProducer producer(nullptr, s);
  auto f = Make("ACQF_TCompress", &producer, One("Compress.DstType", QX_TAny(QX_TInt32{0})));
  EXPECT_EQ(f->PlaneInfo()->interleave, ACQ_cPixelInterleaved);
  EXPECT_EQ(f->PlaneInfo()->Count(), 3u);
  std::vector<QX_TUInt8> got = Drain(*f);
  EXPECT_EQ(got, Reference(s, "pixel"));

  // Cropped in their compressed form, then decoded.
  TestProducer again(nullptr, s);
  QX_TDict params;
  params.Set("RectSelection.Rectangle", QX_TAny(static_cast<const QX_IPackable&>(ACQ_TRRectangle(1, 4, 2, 13, 0))));
  auto crop = Make("ACQF_TRectSelection", &again, params);
  auto decode = Make("ACQF_TCompress", crop.get(), One("Compress.DstType", QX_TAny(QX_TInt32{0})));
  got = Drain(*decode);
  std::vector<QX_TUInt8> want = Reference(s, "pixel");
  std::vector<QX_TUInt8> cut;
  for (QX_TUInt32 y = 1; y < 3; ++y)
    cut.insert(cut.end(), want.begin() + (y * 23 + 4) * 3, want.begin() + (y * 23 + 17) * 3);
  EXPECT_EQ(got, cut);
}

TEST_F(Filters, RunsCroppedWithoutDecoding) {
  Shape s = Of(1, 1, ACQ_cLineInterleaved, 6, 40);
  s.run = 3;
  s.encoding = 1;
  TestProducer producer(nullptr, s);
  auto runs = Make("ACQF_TCompress", &producer, One("Compress.DstType", QX_TAny(QX_TInt32{ACQ_cTransitions4})));
  QX_TDict params;
  params.Set("RectSelection.Rectangle", QX_TAny(static_cast<const QX_IPackable&>(ACQ_TRRectangle(2, 7, 3, 20, 0))));
  auto crop = Make("ACQF_TRectSelection", runs.get(), params);
  const std::vector<QX_TUInt8> got = Drain(*crop);
  // Reference: the runs of the cropped bits.
  std::vector<QX_TUInt8> want;
  const std::vector<QX_TUInt8> bits = Reference(s, "crop 2 7 3 20");
  for (QX_TUInt32 y = 0; y < 3; ++y) {
    std::uint32_t out[32];
    ACQ_EncodeTransitions4(bits.data() + y * 3, 20, true, out, 31);
    const auto* b = reinterpret_cast<const QX_TUInt8*>(out);
    want.insert(want.end(), b, b + 4 * (out[0] + 1));
  }
  EXPECT_EQ(got, want);
}

TEST_F(Filters, AlphaPlaneAddedDroppedAndPremultiplied) {
  for (QX_TInt32 interleave : {ACQ_cLineInterleaved, ACQ_cPixelInterleaved}) {
    const Shape s = Of(3, 8, interleave, 3, 11);
    TestProducer producer(nullptr, s);
    auto add = Make("ACQF_TAlphaPlane", &producer, One("AlphaPlane.DstAlphaPlane", QX_TAny(QX_TInt32{1})));
    EXPECT_EQ(add->PlaneInfo()->Count(), 4u);
    EXPECT_EQ(Drain(*add), Reference(s, "addalpha " + std::to_string(interleave)));
  }
  // Normal alpha (the last plane) premultiplied.
  Shape s = Of(4, 8, ACQ_cLineInterleaved, 3, 11);
  s.alpha = 1;
  TestProducer producer(nullptr, s);
  auto pre = Make("ACQF_TAlphaPlane", &producer, One("AlphaPlane.DstAlphaPlane", QX_TAny(QX_TInt32{2})));
  EXPECT_EQ(Drain(*pre), Reference(s, "premultiply"));
  // Dropped: the colour planes alone.
  TestProducer again(nullptr, s);
  auto drop = Make("ACQF_TAlphaPlane", &again, One("AlphaPlane.DstAlphaPlane", QX_TAny(QX_TInt32{0})));
  EXPECT_EQ(drop->PlaneInfo()->Count(), 3u);
  const std::vector<QX_TUInt8> all = Reference(s, "line");
  std::vector<QX_TUInt8> colours;
  for (QX_TUInt32 y = 0; y < 3; ++y) colours.insert(colours.end(), all.begin() + y * 44, all.begin() + y * 44 + 33);
  EXPECT_EQ(Drain(*drop), colours);
  EXPECT_THROW(Make("ACQF_TAlphaPlane", &again, One("AlphaPlane.DstAlphaPlane", QX_TAny(QX_TInt32{3}))),
               ACQ_EFilterInvalidParameters);
  EXPECT_THROW(Make("ACQF_TAlphaPlane", &again, QX_TDict()), ACQ_EFilterInvalidParameters);
  EXPECT_EQ(ACQF_TAlphaPlane::Multiply(255, 128), 128);
  EXPECT_EQ(ACQF_TAlphaPlane::Divide(64, 128), 128);
  EXPECT_EQ(ACQF_TAlphaPlane::Divide(200, 100), 255);
}

TEST_F(Filters, PaletteIndicesBecomeTrueColour) {
  Shape s = Of(1, 8, ACQ_cLineInterleaved, 3, 17);
  s.encoding = 3;  // IndexedRgb
  TestProducer producer(nullptr, s);
  producer.InkInfo()->inks.resize(3);
  auto palette = std::make_unique<ACQ_TPaletteInfo>(3, 256, false, false);
  for (QX_TUInt32 i = 0; i < 256 * 3; ++i) palette->colortable[i] = static_cast<QX_TUInt8>(i * 37 % 251);
  producer.SetPalette(std::move(palette));
  auto f = Make("ACQF_TIndex2TrueColor", &producer, QX_TDict());
  EXPECT_EQ(f->ChannelEncoding(), 10u);
  EXPECT_EQ(f->PlaneInfo()->Count(), 3u);
  EXPECT_EQ(Drain(*f), Reference(s, "palette 3 256"));
  // An index beyond the colours in use is refused.
  TestProducer small(nullptr, s);
  small.InkInfo()->inks.resize(3);
  small.SetPalette(std::make_unique<ACQ_TPaletteInfo>(3, 4, false, false));
  auto g = Make("ACQF_TIndex2TrueColor", &small, QX_TDict());
  ACQ_TBufferList* list = nullptr;
  EXPECT_THROW(g->GetNext(list), ACQF_EIndex2TrueColorWrongIndex);
  delete list;
  TestProducer none(nullptr, s);
  none.SetPalette(std::make_unique<ACQ_TPaletteInfo>(3, 0, false, false));
  EXPECT_THROW(Make("ACQF_TIndex2TrueColor", &none, QX_TDict()), ACQF_EIndex2TrueColorInvalidPalette);
}

TEST_F(Filters, RectangleSelectionOfPlaneInterleavedData) {
  const Shape s = Of(3, 8, ACQ_cPlaneInterleaved, 100, 12);
  TestProducer producer(nullptr, s);
  QX_TDict params;
  params.Set("RectSelection.Rectangle", QX_TAny(static_cast<const QX_IPackable&>(ACQ_TRRectangle(10, 2, 10, 7, 0))));
  auto f = Make("ACQF_TRectSelection", &producer, params);
  std::vector<QX_TUInt32> tops;
  std::vector<QX_TUInt8> got;
  ACQ_TBufferList* list = nullptr;
  for (;;) {
    tops.push_back(f->NextRegion()->t);
    if (!f->GetNext(list)) break;
    got.insert(got.end(), list->GetBuffer(0).Data(), list->GetBuffer(0).Data() + 7);
  }
  delete list;
  EXPECT_EQ(got.size(), 3u * 10 * 7);
  const std::vector<QX_TUInt8> all = Reference(s, "plane");
  std::vector<QX_TUInt8> want;
  for (QX_TUInt32 p = 0; p < 3; ++p)
    for (QX_TUInt32 y = 10; y < 20; ++y)
      want.insert(want.end(), all.begin() + (p * 100 + y) * 12 + 2, all.begin() + (p * 100 + y) * 12 + 9);
  EXPECT_EQ(got, want);
  EXPECT_EQ(tops.front(), 0u);
  EXPECT_EQ(tops[10], 0u);  // numbered from 0 again for the next plane
  TestProducer again(nullptr, s);
  auto g = Make("ACQF_TRectSelection", &again, params);
  ACQ_TBufferList* none = nullptr;
  EXPECT_EQ(g->SkipNext(none, 0), 1);
}

TEST_F(Filters, PlaneSelectionOfRunLines) {
  Shape s = Of(3, 1, ACQ_cLineInterleaved, 4, 45);
  s.run = 2;
  s.encoding = 11;
  TestProducer producer(nullptr, s);
  producer.InkInfo()->SetDisplayRGB();
  auto runs = Make("ACQF_TCompress", &producer, One("Compress.DstType", QX_TAny(QX_TInt32{ACQ_cTransitions4})));
  auto f = Make("ACQF_TPlaneSelection", runs.get(), One("PlaneSelection.PlaneInkNr", QX_TAny(QX_TUInt8{1})));
  EXPECT_EQ(f->PlaneInfo()->compression, ACQ_cTransitions4);
  const std::vector<QX_TUInt8> all = Reference(s, "trans4");
  // numpy's records of plane 1 only: walk the records of each line
  std::vector<QX_TUInt8> want;
  std::size_t at = 0;
  for (QX_TUInt32 y = 0; y < 4; ++y)
    for (QX_TUInt32 p = 0; p < 3; ++p) {
      std::uint32_t words;
      std::memcpy(&words, all.data() + at, 4);
      const std::size_t n = 4 * (words + 1);
      if (p == 1)
        want.insert(want.end(), all.begin() + static_cast<std::ptrdiff_t>(at),
                    all.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
    }
  EXPECT_EQ(Drain(*f), want);
}

// A palette whose counts claim more colours than its table holds: indices past the table are
// refused, never read from beyond it.
TEST_F(Filters, PaletteIndicesStayInsideTheColourTable) {
  Shape s = Of(1, 8, ACQ_cLineInterleaved, 2, 9);  // indices 0 .. 8 along each line
  s.encoding = 3;                                  // IndexedRgb
  TestProducer producer(nullptr, s);
  producer.InkInfo()->inks.resize(3);
  auto palette = std::make_unique<ACQ_TPaletteInfo>(3, 256, false, false);
  palette->colortable.resize(3 * 4);  // four colours stored, 256 claimed
  producer.SetPalette(std::move(palette));
  auto f = Make("ACQF_TIndex2TrueColor", &producer, QX_TDict());
  ACQ_TBufferList* list = nullptr;
  EXPECT_THROW(f->GetNext(list), ACQF_EIndex2TrueColorWrongIndex);
  delete list;
}

// The module start registers each of the six basic filters by its class name, twice (creator and
// flags), and no variant class; a filter class made by name has no previous stage and fails.
TEST_F(Filters, TheModuleRegistersTheSixFiltersByName) {
  EXPECT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());  // a second start: done already
  for (const char* name : {"ACQF_TPlaneSelection", "ACQF_TInterleaved", "ACQF_TAlphaPlane", "ACQF_TIndex2TrueColor",
                           "ACQF_TCompress", "ACQF_TRectSelection"}) {
    EXPECT_NE(IOB_DynamicLoaderInstance->Creator(QX_TString("ACQ_TFilter"), QX_TString(name)), nullptr) << name;
    EXPECT_NE(IOB_DynamicLoaderInstance->Creator(QX_TString("ACQ_TFilter_Flags"), QX_TString(name)), nullptr) << name;
    EXPECT_NE(ACQ_GetFilterFlags(QX_TString(name)), nullptr) << name;
    EXPECT_THROW(std::unique_ptr<QX_TObject>(QX_TClassInfo::Find(name)->CreateInstance()), ACQ_EFilterNoPrevious)
        << name;
  }
  for (const char* variant :
       {"ACQF_TInterleaved_16bit", "ACQF_TInterleaved_Bitmap", "ACQF_TInterleaved_Bitmap_CMYK",
        "ACQF_TInterleaved_Bitmap_2or3", "ACQF_TInterleaved_Bitmap_5to8", "ACQF_TCompressTransitions4",
        "ACQF_TCompressColorTransitions44", "ACQF_TCompressColorTransitionsN4"}) {
    EXPECT_THROW(IOB_DynamicLoaderInstance->Creator(QX_TString("ACQ_TFilter"), QX_TString(variant)),
                 IOB_EDynamicLoaderNoSuchCreator)
        << variant;
    EXPECT_NE(QX_TClassInfo::Find(variant), nullptr) << variant;
  }
  const ACQF_EAlphaPlaneNoInkPlanes e;
  EXPECT_NE(e.CastByName("ACQF_EAlphaPlane"), nullptr);
  EXPECT_EQ(e.CastByName("ACQ_EFilter"), nullptr);
}

// Rectangles partly above the image are clipped to it; pixel sizes round to the nearest line;
// skipping no lines answers 1.
TEST_F(Filters, RectangleSelectionClipsAndRounds) {
  TestProducer producer(nullptr, Of(1, 8, ACQ_cLineInterleaved, 60, 10));
  auto rect = [](QX_TDouble top, QX_TDouble height) {
    QX_TDict d;
    d.Set("RectSelection.Rectangle", QX_TAny(static_cast<const QX_IPackable&>(ACQ_TRRectangle(top, 0, height, 10, 0))));
    return d;
  };
  auto above = Make("ACQF_TRectSelection", &producer, rect(-3, 8));
  EXPECT_EQ(static_cast<ACQF_TRectSelection*>(above.get())->RowOffset(), 0u);
  // -3 + 0.5 truncates toward zero to -2: of the 8 lines asked for, 6 lie in the image.
  EXPECT_EQ(above->ImageInfo()->rows, 6u);
  ACQ_TBufferList* list = nullptr;
  ASSERT_EQ(above->GetNext(list), 1);
  EXPECT_EQ(producer.NextRegion()->t, 1u);  // the image's first line was the first delivered
  EXPECT_EQ(above->SkipNext(list, 0), 1);
  delete list;
  producer.Restart();
  auto half = Make("ACQF_TRectSelection", &producer, rect(4, 0.5));
  EXPECT_EQ(half->ImageInfo()->rows, 1u);
  EXPECT_THROW(Make("ACQF_TRectSelection", &producer, rect(4, 0.4)), ACQF_ERectSelectionInvalidInputValue);
}

namespace {
// The test producer's lines with the first plane's bytes replaced by fixed ones.
class FixedLine : public TestProducer {
 public:
  FixedLine(const Shape& s, std::vector<QX_TUInt8> bytes) : TestProducer(nullptr, s), line(std::move(bytes)) {}
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    const QX_TInt32 r = TestProducer::GetNext(list);
    if (r) std::memcpy((*list)[0], line.data(), line.size());
    return r;
  }
  std::vector<QX_TUInt8> line;
};

std::vector<std::uint32_t> Words(ACQ_TDataTransfer& t, QX_TUInt32 perRecord) {
  ACQ_TBufferList* list = nullptr;
  std::vector<std::uint32_t> out;
  if (t.GetNext(list)) {
    std::uint32_t count;
    std::memcpy(&count, (*list)[0], 4);
    out.resize(1 + count * perRecord);
    std::memcpy(out.data(), (*list)[0], out.size() * 4);
  }
  delete list;
  return out;
}

QX_TDict Rect(QX_TDouble left, QX_TDouble width) {
  QX_TDict d;
  d.Set("RectSelection.Rectangle", QX_TAny(static_cast<const QX_IPackable&>(ACQ_TRRectangle(0, left, 1, width, 0))));
  return d;
}
}  // namespace

// The crops of the line forms at their edges: runs cut inside and at a run's end, a trailing
// pair of 0 left out, bits beyond the selection cleared.
TEST_F(Filters, RectangleSelectionCropsLineFormsAtTheirEdges) {
  Shape bits = Of(1, 1, ACQ_cLineInterleaved, 1, 16);
  bits.encoding = 1;
  {
    FixedLine producer(bits, {0x39, 0x80});  // pixels 2-4 and 7-8: the runs (2, 5) and (7, 9)
    auto runs = Make("ACQF_TCompress", &producer, One("Compress.DstType", QX_TAny(QX_TInt32{ACQ_cTransitions4})));
    auto crop = Make("ACQF_TRectSelection", runs.get(), Rect(4, 4));
    EXPECT_EQ(Words(*crop, 1), (std::vector<std::uint32_t>{4, 0, 1, 3, 4}));
  }
  {
    FixedLine producer(bits, {0x70, 0x00});  // the run (1, 4) ends where the selection starts
    auto runs = Make("ACQF_TCompress", &producer, One("Compress.DstType", QX_TAny(QX_TInt32{ACQ_cTransitions4})));
    auto crop = Make("ACQF_TRectSelection", runs.get(), Rect(4, 4));
    EXPECT_EQ(Words(*crop, 1), (std::vector<std::uint32_t>{2, 0, 0}));
  }
  {
    FixedLine producer(bits, {0xFF, 0xFF});
    auto crop = Make("ACQF_TRectSelection", &producer, Rect(3, 10));
    ACQ_TBufferList* list = nullptr;
    ASSERT_EQ(crop->GetNext(list), 1);
    EXPECT_EQ((*list)[0][0], 0xFF);
    EXPECT_EQ((*list)[0][1], 0xC0);  // pixels 10 to 15 of the byte pair are clear
    delete list;
  }
  Shape values = Of(1, 8, ACQ_cLineInterleaved, 1, 8);
  values.encoding = 6;
  {
    FixedLine producer(values, {5, 5, 0, 0, 0, 0, 7, 7});  // the pairs (5, 2), (0, 6), (7, 8)
    auto pairs =
        Make("ACQF_TCompress", &producer, One("Compress.DstType", QX_TAny(QX_TInt32{ACQ_cColorTransitions44})));
    EXPECT_EQ(Words(*pairs, 2), (std::vector<std::uint32_t>{3, 5, 2, 0, 6, 7, 8}));
    producer.Restart();
    auto crop = Make("ACQF_TRectSelection", pairs.get(), Rect(1, 3));
    EXPECT_EQ(Words(*crop, 2), (std::vector<std::uint32_t>{1, 5, 1}));
  }
}

namespace {
// Two 8-bit planes, colour and alpha, of fixed samples (line- or pixel-interleaved).
class ColourAndAlpha : public TestProducer {
 public:
  ColourAndAlpha(QX_TInt32 alpha, QX_TInt32 interleave, std::vector<QX_TUInt8> c, std::vector<QX_TUInt8> a)
      : TestProducer(nullptr, Shape2(alpha, interleave, static_cast<QX_TUInt32>(c.size()))),
        colour(std::move(c)),
        opacity(std::move(a)) {}
  static Shape Shape2(QX_TInt32 alpha, QX_TInt32 interleave, QX_TUInt32 columns) {
    Shape s = Of(2, 8, interleave, 1, columns);
    s.alpha = alpha;
    s.encoding = 6;
    return s;
  }
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    const QX_TInt32 r = TestProducer::GetNext(list);
    if (!r) return r;
    for (std::size_t j = 0; j < colour.size(); ++j) {
      if (shape.interleave == ACQ_cPixelInterleaved) {
        (*list)[0][2 * j] = colour[j];
        (*list)[0][2 * j + 1] = opacity[j];
      } else {
        (*list)[0][j] = colour[j];
        (*list)[1][j] = opacity[j];
      }
    }
    return r;
  }
  std::vector<QX_TUInt8> colour, opacity;
};

QX_TDict Alpha(QX_TInt32 wanted, QX_TUInt8 background = 0, bool ignore = false) {
  QX_TDict d;
  d.Set("AlphaPlane.DstAlphaPlane", QX_TAny(wanted));
  d.Set("AlphaPlane.Background", QX_TAny(background));
  d.Set("AlphaPlane.IgnorePremultiplied", QX_TAny(ignore));
  return d;
}

// The samples of one output plane (its index) of the first line.
std::vector<QX_TUInt8> PlaneOf(ACQ_TDataTransfer& t, QX_TUInt16 plane, std::size_t count) {
  ACQ_TBufferList* list = nullptr;
  std::vector<QX_TUInt8> out;
  if (t.GetNext(list)) {
    const std::size_t step = (*t.PlaneInfo())[t.PlaneInfo()->GetPosition(plane)].inc / 8u;
    for (std::size_t j = 0; j < count; ++j) out.push_back((*list)[plane][j * step]);
  }
  delete list;
  return out;
}
}  // namespace

// The alpha conversions sample by sample, in both layouts, and the kinds the filter refuses.
TEST_F(Filters, AlphaPlaneConversionsAndRefusals) {
  for (QX_TInt32 interleave : {ACQ_cLineInterleaved, ACQ_cPixelInterleaved}) {
    SCOPED_TRACE(interleave);
    const std::vector<QX_TUInt8> c{200, 200, 200, 200}, a{128, 128, 0, 255};
    {
      ColourAndAlpha p(IOB_cAlphaNormal, interleave, c, a);
      auto f = Make("ACQF_TAlphaPlane", &p, Alpha(IOB_cAlphaPremultiplied));
      EXPECT_EQ(PlaneOf(*f, 0, 4), (std::vector<QX_TUInt8>{100, 100, 0, 200}));
      EXPECT_EQ(f->PlaneInfo()->alpha, IOB_cAlphaPremultiplied);
    }
    {
      ColourAndAlpha p(IOB_cAlphaNormal, interleave, c, a);
      auto f = Make("ACQF_TAlphaPlane", &p, Alpha(IOB_cAlphaPremultiplied, 255));
      EXPECT_EQ(PlaneOf(*f, 0, 4), (std::vector<QX_TUInt8>{227, 227, 255, 200}));
    }
    const std::vector<QX_TUInt8> pc{100, 50, 200}, pa{128, 0, 100};
    {
      ColourAndAlpha p(IOB_cAlphaPremultiplied, interleave, pc, pa);
      auto f = Make("ACQF_TAlphaPlane", &p, Alpha(IOB_cAlphaNormal));
      EXPECT_EQ(PlaneOf(*f, 0, 3), (std::vector<QX_TUInt8>{199, 0, 255}));
    }
    {
      // Dropped and de-premultiplied: one plane of colours.
      ColourAndAlpha p(IOB_cAlphaPremultiplied, interleave, pc, pa);
      auto f = Make("ACQF_TAlphaPlane", &p, Alpha(IOB_cAlphaNone));
      EXPECT_EQ(f->PlaneInfo()->Count(), 1u);
      EXPECT_EQ(PlaneOf(*f, 0, 3), (std::vector<QX_TUInt8>{199, 0, 255}));
    }
    {
      // Dropped only: the colours as they were, the background not applied.
      ColourAndAlpha p(IOB_cAlphaPremultiplied, interleave, pc, pa);
      auto f = Make("ACQF_TAlphaPlane", &p, Alpha(IOB_cAlphaNone, 255, true));
      EXPECT_EQ(PlaneOf(*f, 0, 3), pc);
    }
    {
      // Relabelled only.
      ColourAndAlpha p(IOB_cAlphaPremultiplied, interleave, pc, pa);
      auto f = Make("ACQF_TAlphaPlane", &p, Alpha(IOB_cAlphaNormal, 0, true));
      EXPECT_EQ(f->PlaneInfo()->alpha, IOB_cAlphaNormal);
      EXPECT_EQ(PlaneOf(*f, 0, 3), pc);
    }
    for (QX_TInt32 wanted : {IOB_cAlphaNormal, IOB_cAlphaPremultiplied}) {
      ColourAndAlpha p(IOB_cAlphaOne, interleave, pc, pa);
      auto f = Make("ACQF_TAlphaPlane", &p, Alpha(wanted));
      EXPECT_EQ(f->PlaneInfo()->alpha, wanted);
      EXPECT_EQ(PlaneOf(*f, 0, 3), pc);
    }
    ColourAndAlpha p(IOB_cAlphaNormal, interleave, pc, pa);
    for (QX_TInt32 wanted : {4, 9, -1})
      EXPECT_THROW(Make("ACQF_TAlphaPlane", &p, Alpha(wanted)), ACQ_EFilterInvalidParameters) << wanted;
  }
  // An alpha plane alone has no colours to keep.
  Shape only = Of(1, 8, ACQ_cLineInterleaved, 1, 4);
  only.alpha = IOB_cAlphaNormal;
  only.encoding = 6;
  TestProducer lone(nullptr, only);
  EXPECT_THROW(Make("ACQF_TAlphaPlane", &lone, Alpha(IOB_cAlphaNone)), ACQF_EAlphaPlaneNoInkPlanes);
}

namespace {
std::vector<std::string> g_reports;
void KeepReport(const char* line) { g_reports.emplace_back(line); }
}  // namespace

// Index to true colour: output layouts, index widths, the alpha plane, the lost transparency
// and the refusals.
TEST_F(Filters, PaletteIndicesLayoutsAndRefusals) {
  Shape s = Of(1, 16, ACQ_cLineInterleaved, 2, 5);
  s.encoding = 3;  // IndexedRgb, 16-bit indices
  {
    TestProducer producer(nullptr, s);
    producer.InkInfo()->inks.resize(3);
    auto palette = std::make_unique<ACQ_TPaletteInfo>(3, 65536, false, false);
    for (std::size_t i = 0; i < palette->colortable.size(); ++i) palette->colortable[i] = static_cast<QX_TUInt8>(i * 7);
    producer.SetPalette(std::move(palette));
    auto line = Make("ACQF_TIndex2TrueColor", &producer, QX_TDict());  // no key: line-interleaved
    EXPECT_EQ(line->PlaneInfo()->Count(), 3u);
    EXPECT_EQ(line->PlaneInfo()->interleave, ACQ_cLineInterleaved);
    EXPECT_EQ((*line->PlaneInfo())[0].nrbits, 8u);
    EXPECT_EQ(line->PaletteInfo()->HasColorTable(), false);
  }
  {
    // A palette of six named inks, pixel-interleaved: 6 bytes per pixel, 7 with alpha.
    Shape named = Of(2, 8, ACQ_cLineInterleaved, 2, 5);
    named.encoding = 5;
    named.alpha = IOB_cAlphaNormal;
    TestProducer producer(nullptr, named);
    producer.InkInfo()->inks.resize(6);
    producer.SetPalette(std::make_unique<ACQ_TPaletteInfo>(6, 256, true, false));
    g_reports.clear();
    const LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, nullptr, &KeepReport});
    auto f = Make("ACQF_TIndex2TrueColor", &producer,
                  One("Index2TrueColor.DstInterleaving", QX_TAny(QX_TInt32{ACQ_cPixelInterleaved})));
    LWQ_SetMessageSinks(old);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "WARNING: The transparency information is lost\n");
    EXPECT_EQ(f->ChannelEncoding(), 16u);  // NamedMultichannel
    EXPECT_EQ(f->PlaneInfo()->Count(), 7u);
    EXPECT_EQ((*f->PlaneInfo())[0].inc, 56u);
    EXPECT_EQ(f->PlaneInfo()->alpha, IOB_cAlphaNormal);
    EXPECT_FALSE(f->PaletteInfo()->HasTransparency());
    const std::vector<QX_TUInt8> out = Drain(*f);
    EXPECT_EQ(out.size(), 2u * 5u * 7u);
  }
  TestProducer producer(nullptr, s);
  producer.InkInfo()->inks.resize(3);
  producer.SetPalette(std::make_unique<ACQ_TPaletteInfo>(3, 4, false, false));
  EXPECT_THROW(Make("ACQF_TIndex2TrueColor", &producer,
                    One("Index2TrueColor.DstInterleaving", QX_TAny(QX_TInt32{ACQ_cPlaneInterleaved}))),
               ACQF_EIndex2TrueColorWrongInterleaveMode);
  // A 16-bit alpha plane is refused.
  Shape wide = Of(2, 16, ACQ_cLineInterleaved, 2, 5);
  wide.encoding = 3;
  wide.alpha = IOB_cAlphaNormal;
  TestProducer alpha16(nullptr, wide);
  alpha16.InkInfo()->inks.resize(3);
  alpha16.SetPalette(std::make_unique<ACQ_TPaletteInfo>(3, 4, false, false));
  EXPECT_THROW(Make("ACQF_TIndex2TrueColor", &alpha16, QX_TDict()), ACQF_EIndex2TrueColorWrongAlpha);
  // At the end of the previous transfer a null list stays null.
  Shape empty = Of(1, 8, ACQ_cLineInterleaved, 0, 5);
  empty.encoding = 3;
  TestProducer done(nullptr, empty);
  done.InkInfo()->inks.resize(3);
  done.SetPalette(std::make_unique<ACQ_TPaletteInfo>(3, 4, false, false));
  auto g = Make("ACQF_TIndex2TrueColor", &done, QX_TDict());
  ACQ_TBufferList* list = nullptr;
  EXPECT_EQ(g->GetNext(list), 0);
  EXPECT_EQ(list, nullptr);
}

// A grey image of one ink without type and an alpha plane: the grey plane keeps the whole ink
// information, the alpha plane has no ink; both are intensities (a 1-bit grey plane a bitmap).
TEST_F(Filters, PlaneSelectionOfAGreyImageWithAlpha) {
  for (QX_TUInt8 bits : {QX_TUInt8{8}, QX_TUInt8{1}}) {
    SCOPED_TRACE(int(bits));
    Shape s = Of(2, bits, ACQ_cLineInterleaved, 2, 9);
    s.alpha = IOB_cAlphaNormal;
    s.encoding = 7;
    TestProducer producer(nullptr, s);
    producer.InkInfo()->inks.resize(1);
    ASSERT_TRUE((*producer.InkInfo())[0].type.IsEmpty());
    auto grey = Make("ACQF_TPlaneSelection", &producer, One("PlaneSelection.PlaneOrdNr", QX_TAny(QX_TUInt8{0})));
    EXPECT_EQ(grey->ChannelEncoding(), bits == 1 ? 1u : 6u);
    EXPECT_EQ(grey->InkInfo()->Count(), 1u);
    EXPECT_EQ(grey->PlaneInfo()->alpha, IOB_cAlphaNone);
    auto alpha = Make("ACQF_TPlaneSelection", &producer, One("PlaneSelection.PlaneOrdNr", QX_TAny(QX_TUInt8{1})));
    EXPECT_EQ(alpha->ChannelEncoding(), 6u);
    EXPECT_EQ(alpha->InkInfo()->Count(), 0u);
    EXPECT_EQ(alpha->PaletteInfo()->inks, 0u);
    // Both keys: the ink number is used.
    QX_TDict both = One("PlaneSelection.PlaneInkNr", QX_TAny(QX_TUInt8{1}));
    both.Set("PlaneSelection.PlaneOrdNr", QX_TAny(QX_TUInt8{0}));
    auto byInk = Make("ACQF_TPlaneSelection", &producer, both);
    EXPECT_EQ(byInk->InkInfo()->Count(), 0u);
  }
  // The wrong plane's data: the number and the plane count.
  TestProducer three(nullptr, Of(3, 8, ACQ_cLineInterleaved));
  try {
    Make("ACQF_TPlaneSelection", &three, One("PlaneSelection.PlaneInkNr", QX_TAny(QX_TUInt8{3})));
    ADD_FAILURE();
  } catch (const ACQF_EPlaneSelectionWrongPlane& e) {
    EXPECT_EQ(e.GetMessage(), QX_TString("Plane number %d out of range (image planes=%d)"));
  }
}

// Input already in the requested run format passes through: the caller's list goes to the
// previous transfer, for lines and for skips.
TEST_F(Filters, CompressionOfRunsIntoRunsPassesThrough) {
  Shape s = Of(1, 1, ACQ_cLineInterleaved, 5, 40);
  s.run = 3;
  s.encoding = 1;
  TestProducer producer(nullptr, s);
  auto runs = Make("ACQF_TCompress", &producer, One("Compress.DstType", QX_TAny(QX_TInt32{ACQ_cTransitions4})));
  const std::vector<QX_TUInt8> once = Drain(*runs);
  ASSERT_TRUE(runs->Restart());
  auto again = Make("ACQF_TCompress", runs.get(), One("Compress.DstType", QX_TAny(QX_TInt32{ACQ_cTransitions4})));
  EXPECT_EQ(again->PlaneInfo(), runs->PlaneInfo());  // nothing of its own
  EXPECT_EQ(Drain(*again), once);
  ASSERT_TRUE(again->Restart());
  ACQ_TBufferList* list = nullptr;
  EXPECT_EQ(again->SkipNext(list, 2), 1);
  EXPECT_EQ(producer.NextRegion()->t, 2u);
  delete list;
}

namespace {

// Two 8-bit inks delivered pixel-interleaved with their index fields the other way round: the
// plane at position 0 (ink 0) has index 1 and lies in sample slot 1 of each pixel, the plane
// at position 1 (ink 1) has index 0 and lies in slot 0.
class SwappedSlots : public TestProducer {
 public:
  SwappedSlots() : TestProducer(nullptr, Of(2, 8, ACQ_cPixelInterleaved, 2, 6)) {
    (*planeinfo)[0].index = 1;
    (*planeinfo)[1].index = 0;
    inkinfo->inks[0].name = QX_TString("first");
    inkinfo->inks[1].name = QX_TString("second");
  }
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    if (nextregion->t >= shape.rows) return 0;
    if (!list) list = NewBufferList(0);
    for (QX_TUInt32 c = 0; c < shape.columns; ++c) {
      (*list)[0][2 * c] = static_cast<QX_TUInt8>(0xA0 + c);      // slot 0: the plane of index 0 (ink 1)
      (*list)[0][2 * c + 1] = static_cast<QX_TUInt8>(0xB0 + c);  // slot 1: index 1 (ink 0)
    }
    ++nextregion->t;
    return 1;
  }
};

}  // namespace

// A plane picked by its ink number is read from the sample slot its index field names, and
// keeps its own ink, whatever its position among the planes.
TEST_F(Filters, PlaneSelectionReadsTheSlotOfTheSelectedPlane) {
  SwappedSlots producer;
  auto byInk = Make("ACQF_TPlaneSelection", &producer, One("PlaneSelection.PlaneInkNr", QX_TAny(QX_TUInt8{1})));
  ASSERT_EQ(byInk->InkInfo()->Count(), 1u);
  EXPECT_EQ(byInk->InkInfo()->inks[0].name, QX_TString("second"));
  std::vector<QX_TUInt8> want;
  for (int line = 0; line < 2; ++line)
    for (QX_TUInt8 c = 0; c < 6; ++c) want.push_back(static_cast<QX_TUInt8>(0xA0 + c));
  EXPECT_EQ(Drain(*byInk), want);
  // The same plane by its ordinal (index 0).
  ASSERT_TRUE(producer.Restart());
  auto byOrdinal = Make("ACQF_TPlaneSelection", &producer, One("PlaneSelection.PlaneOrdNr", QX_TAny(QX_TUInt8{0})));
  EXPECT_EQ(byOrdinal->InkInfo()->inks[0].name, QX_TString("second"));
  EXPECT_EQ(Drain(*byOrdinal), want);
}

// Plane-interleaved input: a skip hands its whole count to the previous transfer, as far as
// that goes; the selected plane is finished once as many transfers as it has were passed.
TEST_F(Filters, PlaneSelectionSkipsTheWholeCountOfThePreviousTransfer) {
  TestProducer producer(nullptr, Of(4, 8, ACQ_cPlaneInterleaved, 10, 6));
  auto f = Make("ACQF_TPlaneSelection", &producer, One("PlaneSelection.PlaneOrdNr", QX_TAny(QX_TUInt8{1})));
  ACQ_TBufferList* list = nullptr;
  EXPECT_EQ(f->SkipNext(list, 15), 1);
  // Plane 0's ten transfers, then fifteen more: the previous transfer stands at line 5 of plane 2.
  EXPECT_EQ(producer.plane, 2u);
  EXPECT_EQ(producer.NextRegion()->t, 5u);
  EXPECT_EQ(f->GetNext(list), 0);
  EXPECT_EQ(f->SkipNext(list, 1), 0);
  delete list;
}

namespace {

// A line of 8-bit colour indices stored in 16-bit elements whose high byte is padding (0xFF).
class PaddedIndices : public TestProducer {
 public:
  PaddedIndices() : TestProducer(nullptr, Shape()) {
    shape.rows = 1;
    shape.columns = 4;
    imageinfo->rows = 1;
    imageinfo->columns = 4;
    imageinfo->transfers = 1;
    channelencoding = 3;  // IndexedRgb
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(1, 8, 16, 0, ACQ_cLineInterleaved, ACQ_cNoCompress, 4, true);
    inkinfo = std::make_unique<ACQ_TInkInfo>(3, 8, 0, 255);
    nextregion->w = 4;
    auto palette = std::make_unique<ACQ_TPaletteInfo>(3, 4, false, false);
    for (std::size_t i = 0; i < palette->colortable.size(); ++i)
      palette->colortable[i] = static_cast<QX_TUInt8>(10 + i);
    paletteinfo = std::move(palette);
  }
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    if (nextregion->t >= 1) return 0;
    if (!list) list = NewBufferList(0);
    const QX_TUInt8 indices[4] = {3, 0, 2, 1};
    for (int c = 0; c < 4; ++c) {
      (*list)[0][2 * c] = indices[c];
      (*list)[0][2 * c + 1] = 0xFF;
    }
    ++nextregion->t;
    return 1;
  }
};

}  // namespace

// Index to true colour: an index is as wide as its samples; the element increment only says
// where the next one starts.
TEST_F(Filters, PaletteIndicesAreAsWideAsTheirSamples) {
  PaddedIndices producer;
  auto f = Make("ACQF_TIndex2TrueColor", &producer, QX_TDict());
  const std::vector<QX_TUInt8> want = {19, 10, 16, 13,   // red of colours 3, 0, 2, 1
                                       20, 11, 17, 14,   // green
                                       21, 12, 18, 15};  // blue
  EXPECT_EQ(Drain(*f), want);
}

namespace {

// Two line-interleaved planes of different depths (8 and 16 bits).
class MixedDepths : public TestProducer {
 public:
  MixedDepths() : TestProducer(nullptr, Of(2, 8, ACQ_cLineInterleaved, 2, 4)) {
    (*planeinfo)[1].nrbits = 16;
    (*planeinfo)[1].inc = 16;
    channelencoding = 15;  // Multichannel
  }
};

}  // namespace

// An interleaving filter that changes nothing passes data of any depths through; converting
// planes of different depths is refused.
TEST_F(Filters, InterleavingPassesMixedDepthsThroughWhenNothingChanges) {
  MixedDepths producer;
  auto same = Make("ACQF_TInterleaved", &producer, One("Interleaved.DstInterleaving", QX_TAny(ACQ_cLineInterleaved)));
  EXPECT_EQ(same->PlaneInfo()->interleave, ACQ_cLineInterleaved);
  EXPECT_EQ((*same->PlaneInfo())[1].nrbits, 16u);
  ACQ_TBufferList* list = nullptr;
  EXPECT_EQ(same->GetNext(list), 1);
  EXPECT_EQ(producer.NextRegion()->t, 1u);
  delete list;
  EXPECT_THROW(Make("ACQF_TInterleaved", &producer, One("Interleaved.DstInterleaving", QX_TAny(ACQ_cPixelInterleaved))),
               ACQ_EFilterInvalidPrevious);
}

namespace {
// The test producer's lines from a source that cannot be read again.
class ReadOnce : public TestProducer {
 public:
  using TestProducer::TestProducer;
  bool Restart() override { return false; }
};
}  // namespace

// A selection down to the image's last line, over a previous transfer that stays at its end
// when asked to restart: the next pull asks the previous transfer and ends, for lines and skips.
TEST_F(Filters, RectangleSelectionEndsWithAPreviousThatCannotRestart) {
  ReadOnce producer(nullptr, Of(1, 8, ACQ_cLineInterleaved, 12, 10));
  QX_TDict d;
  d.Set("RectSelection.Rectangle", QX_TAny(static_cast<const QX_IPackable&>(ACQ_TRRectangle(6, 2, 6, 5, 0))));
  auto f = Make("ACQF_TRectSelection", &producer, d);
  EXPECT_EQ(Drain(*f).size(), 6u * 5u);
  EXPECT_FALSE(f->Restart());
  ACQ_TBufferList* list = nullptr;
  EXPECT_EQ(f->GetNext(list), 0);
  EXPECT_EQ(f->SkipNext(list, 1), 0);
  delete list;
}
