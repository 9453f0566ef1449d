// The optional filters made by class name through a real pipe over the synthetic producer:
// the module start, the filter conventions, gradation (against the curve numpy applies) and
// RGB to CMYK.
#include "acq_test_producer.h"

#include <acqfilters/acqf_filters.h>
#include <acqfilters/acqf_optional.h>
#include <acquire/acq_pipe.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_dynamic_loader.h>
#include <reuse/lwq_messages.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include <unistd.h>

using namespace acqtest;

namespace {

// Starts both filter modules before a test body runs. SetUp is called anew for each test of the
// fixture, so the start functions have to answer true on repeated calls too, and a failed
// assertion here keeps the test body from running.
struct Optional : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQFILTERS__());
  }
};

// A pipe factory over the synthetic image with its producer made, and the producer itself.
struct Pipe {
  // Takes over the factory and holds the pipe under construction. The references returned by Add
  // and Last point into it, so they must not be used after this object is gone.
  std::unique_ptr<ACQ_TPipeFactory> pipes;
  // Borrowed pointer to the bottom stage. It is kept so that a test can change the palette, ink or
  // plane information, or read the delivery count, after filters have been put on top.
  TestProducer* producer = nullptr;

  explicit Pipe(const Shape& s) {
    auto* f = new TestFactory(s, {s.interleave});
    pipes = std::make_unique<ACQ_TPipeFactory>(std::unique_ptr<ACQ_TFactory>(f), 1);
    // The request repeats the interleave of the shape, so the producer is not asked for a layout
    // other than its own. Tests that need transition lines put a compress stage on top with
    // InsertCompress or bring their own producer.
    ACQ_ProducerRequest r;
    r.compression = ACQ_cNoCompress;
    r.transfertype = ACQ_cLineByLine;
    r.interleaving = s.interleave;
    pipes->CreatePixelData(r, 0, 0);
    // This has to happen before the first filter is added: GetPipe(0) answers with the last stage
    // of the pipe, which is the producer only at this moment. The cast gives null if the stage is
    // of another class.
    producer = dynamic_cast<TestProducer*>(pipes->GetPipe(0));
  }
  // Puts a filter on top of pipe 0 and returns the new last stage. Exceptions of the creator pass
  // through, which the refusal tests build on, and after such a failure the former last stage is
  // still the end of the pipe. A tryinsert of 1 lets a converting filter be placed in front, as
  // the indexed RGB to CMYK test shows.
  ACQ_TDataTransfer& Add(const char* name, const QX_TDict& params = QX_TDict(), QX_TInt32 tryinsert = 0) {
    pipes->CreateFilter(0, QX_TString(name), params, tryinsert);
    return *pipes->GetPipe(0);
  }
  ACQ_TDataTransfer& Last() { return *pipes->GetPipe(0); }
  // Sets every ink's (and the global) 0% and 100% values of the producer.
  void Range(QX_TInt32 zero, QX_TInt32 hundred) {
    // Call this before Add: creators such as that of the gradation compare tables with the range
    // while they run, so a later change would not take part in the decision. RGB data uses (255,
    // 0), because full light means 0% ink.
    ACQ_TInkInfo& inks = *producer->InkInfo();
    inks.SetRange(zero, hundred);
    for (ACQ_TInk& ink : inks.inks) {
      ink.zero = zero;
      ink.hundred = hundred;
    }
  }
};

// The samples of plane p of line-interleaved 8-bit output, line after line.
std::vector<std::vector<QX_TUInt8>> Planes(ACQ_TDataTransfer& t) {
  // The outer vector is sized once from the plane information of the transfer, so alpha counts as
  // a plane of its own here, after the inks.
  std::vector<std::vector<QX_TUInt8>> planes(t.PlaneInfo()->Count());
  ACQ_TBufferList* list = nullptr;
  for (;;) {
    // NextRegion describes the delivery still to come. Its width has to be read before GetNext
    // moves the region on.
    const QX_TUInt32 w = t.NextRegion()->w;
    if (t.GetNext(list) == 0) break;
    const ACQ_TPlaneInfo& info = *t.PlaneInfo();
    for (QX_TUInt32 p = 0; p < info.Count(); ++p) {
      // The index leads to the first sample of the plane in both layouts: a buffer of its own for
      // line-interleaved data, an offset into the shared buffer for pixel-interleaved data.
      const QX_TUInt8* d = (*list)[info[p].index];
      // The increment is given in bits. Four interleaved 8-bit planes have inc 32 and so a step of
      // 4 bytes, separate planes have inc 8 and a step of 1.
      const QX_TUInt32 step = info[p].inc / 8;
      // One row of w samples is taken per delivery and the height of the region is not looked at,
      // so a strip of several rows has to be read by the test itself, as the single-output buffer
      // tests do.
      for (QX_TUInt32 e = 0; e < w; ++e) planes[p].push_back(d[e * step]);
    }
  }
  // The list was made by the transfer on the first call, when the pointer was null, and belongs to
  // the caller. Deleting it is also right when nothing was delivered and it is still null.
  delete list;
  return planes;
}

// The C++ type wrapped in each QX_TAny is part of the test input: the creators check the kind of a
// value as well as the value, so QX_TInt32{1} and true are not interchangeable.
QX_TDict Dict(std::initializer_list<std::pair<const char*, QX_TAny>> entries) {
  QX_TDict d;
  for (const auto& e : entries) d.Set(QX_TString(e.first), e.second);
  return d;
}

std::string Message(const QX_EException& e) { return e.GetMessage().ToUTF8(); }

// Runs f and returns the text of an exception of type E or of a class derived from it. Exceptions
// of other types are not caught here and fail the calling test, so one comparison checks both the
// class and the message.
template <class E, class F>
std::string RaisedWith(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return Message(e);
  }
  // This text differs from the messages the tests compare with, so a call that unexpectedly
  // succeeds shows up as a mismatch instead of passing unnoticed.
  return "(nothing raised)";
}

}  // namespace

// ---- Module and conventions -----------------------------------------------------------------

TEST_F(Optional, ModuleStartsOnceAndRegistersThreeEntriesPerFilter) {
  // The fixture has already started the module, so this is a repeated start, which must succeed as
  // well.
  EXPECT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQFILTERS__());
  for (const char* name : {"ACQF_TGradation", "ACQF_TRgb2cmyk", "ACQF_TPixelPick", "ACQF_TAverage8x8",
                           "ACQF_TAddBorder", "ACQF_TBuffer"}) {
    for (const char* provider : {"ACQ_TFilter", "ACQ_TFilter_Flags", "ACQ_TFilter_Params"})
      EXPECT_NE(ACQ_FindCreator(QX_TString(provider), QX_TString(name)), nullptr) << provider << " " << name;
  }
  // ACQF_TBmp2Index is looked up apart from the others because it has no ACQ_TFilter_Params entry,
  // and asking for that one raises instead of returning null.
  EXPECT_NE(ACQ_FindCreator(QX_TString("ACQ_TFilter"), QX_TString("ACQF_TBmp2Index")), nullptr);
  EXPECT_NE(ACQ_FindCreator(QX_TString("ACQ_TFilter_Flags"), QX_TString("ACQF_TBmp2Index")), nullptr);
  for (const char* name : {"ACQF_TGradation", "ACQF_TRgb2cmyk", "ACQF_TBuffer"}) {
    QX_TDict params;
    // The provider is called with no previous transfer and an empty target. Filters without
    // mandatory parameters must answer true and leave the dictionary empty rather than touch the
    // null pointer.
    EXPECT_TRUE(ACQ_GetFilterParams(QX_TString(name))(nullptr, ACQ_TPipeTarget(), params));
    EXPECT_EQ(params.GetCount(), 0u);
  }
}

TEST_F(Optional, RegistryFactoryHasNoPreviousAndRaises) {
  for (const char* name :
       {"ACQF_TGradation", "ACQF_TRgb2cmyk", "ACQF_TPixelPick", "ACQF_TAverage8x8", "ACQF_TAddBorder", "ACQF_TBuffer",
        "ACQF_TLineBuffer", "ACQF_TFullBuffer", "ACQF_TBmp2Index"}) {
    QX_TClassInfo* info = QX_TClassInfo::Find(name);
    ASSERT_NE(info, nullptr) << name;
    // An instance made through the class information has no transfer to read from, so its
    // constructor has to raise. The delete frees the object should the creation succeed against
    // expectation, and never runs when it raises.
    EXPECT_THROW(delete info->CreateInstance(), ACQ_EFilterNoPrevious) << name;
  }
}

TEST_F(Optional, PlaneSelectionIsRefusedByTheColourConversionMask) {
  Shape s;
  s.planes = 3;
  s.encoding = 10;
  Pipe pipe(s);
  pipe.Range(255, 0);
  pipe.Add("ACQF_TPlaneSelection", Dict({{"PlaneSelection.PlaneInkNr", QX_TAny(QX_TUInt8{0})}}));
  // The text lists every reason in a row, each followed by a blank, and is compared whole. Both
  // the encoding and the image flags left by the plane selection are refused here.
  EXPECT_EQ(RaisedWith<ACQ_EFilterInvalidPrevious>([&] { pipe.Add("ACQF_TRgb2cmyk"); }), "NOENCODING NOIMAGEFLAGS ");
  // The failed creation left the pipe as it was.
  EXPECT_NE(pipe.Last().CastByName("ACQF_TPlaneSelection"), nullptr);
}

TEST_F(Optional, IndexedInputGetsIndexToTrueColourInFront) {
  Shape s;
  s.planes = 1;
  s.encoding = 3;  // IndexedRgb
  Pipe pipe(s);
  // Indexed data has one plane but a palette of three components per colour. The values c * 3 + k
  // wrap at 256, for example colour 100 starts at 300 - 256 = 44.
  auto palette = std::make_unique<ACQ_TPaletteInfo>(3, 256, false, false);
  for (QX_TUInt32 c = 0; c < 256; ++c)
    for (QX_TUInt32 k = 0; k < 3; ++k) palette->GetColor(c)[k] = static_cast<QX_TUInt8>(c * 3 + k);
  pipe.producer->SetPalette(std::move(palette));
  // The single index plane stands for three colour components, so the ink information is widened
  // to three entries before the range is set on all of them.
  pipe.producer->InkInfo()->inks.resize(3);
  pipe.Range(255, 0);
  // The last argument allows the insertion: the RGB to CMYK filter cannot read indices itself, so
  // the pipe becomes producer, ACQF_TIndex2TrueColor, ACQF_TRgb2cmyk.
  ACQ_TDataTransfer& cmyk = pipe.Add("ACQF_TRgb2cmyk", QX_TDict(), 1);
  auto* below = dynamic_cast<ACQ_TFilter*>(&cmyk)->Previous();
  EXPECT_NE(below->CastByName("ACQF_TIndex2TrueColor"), nullptr);
  EXPECT_EQ(cmyk.ChannelEncoding(), 11u);
}

TEST_F(Optional, NoListIsCreatedAndHandedBackThenReused) {
  Shape s;
  s.planes = 4;
  Pipe pipe(s);
  // With Invert the first byte of a line tells which row it came from, as 255 minus the sample.
  ACQ_TDataTransfer& t = pipe.Add("ACQF_TGradation", Dict({{"Gradation.Invert", QX_TAny(true)}}));
  ACQ_TBufferList* list = nullptr;
  ASSERT_EQ(t.GetNext(list), 1);
  ASSERT_NE(list, nullptr);
  ACQ_TBufferList* same = list;
  // The second call gets the list of the first one back and must fill it in place. The pointer
  // stays the same while the content moves on to row 1, which the sample check below confirms.
  EXPECT_EQ(t.GetNext(list), 1);
  EXPECT_EQ(list, same);
  EXPECT_EQ(list->GetBuffer(0).Data()[0], 255 - Sample(1, 0, 0, 8));
  delete list;
}

TEST_F(Optional, WrongValueKindsEndTheCreator) {
  Shape s;
  s.planes = 3;
  s.encoding = 10;
  Pipe pipe(s);
  pipe.Range(255, 0);
  // Each of these values has the wrong kind for its key, such as a 32-bit integer for a flag or an
  // unsigned value for a signed key. The creator has to raise before it changes the pipe, since
  // the following calls all start from the same producer.
  EXPECT_THROW(pipe.Add("ACQF_TRgb2cmyk", Dict({{"Rgb2cmyk.NoAlpha", QX_TAny(QX_TInt32{1})}})), QX_EIllegalCastFromAny);
  EXPECT_THROW(pipe.Add("ACQF_TRgb2cmyk", Dict({{"Rgb2cmyk.SkelKStart", QX_TAny(QX_TInt32{40})}})),
               QX_EIllegalCastFromAny);
  EXPECT_THROW(pipe.Add("ACQF_TRgb2cmyk", Dict({{"Rgb2cmyk.Dot0", QX_TAny(QX_TUInt32{1})}})), QX_EIllegalCastFromAny);
  EXPECT_THROW(pipe.Add("ACQF_TGradation", Dict({{"Gradation.ValTab", QX_TAny(QX_TInt32{1})}})),
               QX_EIllegalCastFromAny);
  EXPECT_THROW(pipe.Add("ACQF_TGradation", Dict({{"Gradation.ExtTab.Ascend", QX_TAny(QX_TInt32{1})}})),
               QX_EIllegalCastFromAny);
  // 8- and 16-bit signed values are taken by a 32-bit key; the pipe is still the producer.
  EXPECT_EQ(pipe.Last().CastByName("ACQF_TRgb2cmyk"), nullptr);
  pipe.Add("ACQF_TRgb2cmyk",
           Dict({{"Rgb2cmyk.Dot0", QX_TAny(QX_TInt8{0})}, {"Rgb2cmyk.Dot100", QX_TAny(QX_TInt16{255})}}));
}

// ---- Gradation ------------------------------------------------------------------------------

TEST_F(Optional, GradationAppliesTheImageGammaTableAsNumpyDoes) {
  for (QX_TInt32 interleave : {ACQ_cLineInterleaved, ACQ_cPixelInterleaved}) {
    Shape s;
    s.rows = 6;
    s.columns = 37;
    s.planes = 4;
    s.interleave = interleave;
    Pipe pipe(s);
    ACQ_TInkInfo& inks = *pipe.producer->InkInfo();
    // The table hangs on the image-wide ink information and not on a single ink, so all four
    // planes are translated by it. Each entry is rounded half up: for i = 128 the power gives
    // about 55.98, so the entry is 56.
    inks.gamma = std::make_unique<std::vector<QX_TUInt8>>(256);
    for (int i = 0; i < 256; ++i)
      (*inks.gamma)[i] = static_cast<QX_TUInt8>(std::floor(255.0 * std::pow(i / 255.0, 2.2) + 0.5));
    ACQ_TDataTransfer& t = pipe.Add("ACQF_TGradation");
    // The output samples already have the curve applied. If the table were still announced, a
    // later stage could apply it a second time.
    EXPECT_FALSE(t.InkInfo()->gamma);
    // The last figure in the text is 1 for pixel-interleaved and 0 for line-interleaved data, so
    // the reference bytes come in the same order as the drained ones.
    EXPECT_EQ(Drain(t), Reference(s, interleave == ACQ_cPixelInterleaved ? "curve 220 1" : "curve 220 0"));
  }
}

TEST_F(Optional, GradationPlaneInterleavedUsesEachPlanesTable) {
  Shape s;
  s.rows = 3;
  s.columns = 9;
  s.planes = 3;
  s.interleave = ACQ_cPlaneInterleaved;
  s.encoding = 10;
  Pipe pipe(s);
  // The three tables differ by 10 per plane and wrap at 256, so entry 250 of the first is 4. A
  // plane translated with the table of another plane is therefore noticed.
  std::array<std::array<QX_TUInt8, 256>, 3> tables;
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 256; ++i) tables[p][i] = static_cast<QX_TUInt8>(i + 10 * (p + 1));
  // The dictionary carries the address of this pointer array, not the tables. The array and the
  // tables are locals that stay alive through both passes below.
  const QX_TUInt8* array[3] = {tables[0].data(), tables[1].data(), tables[2].data()};
  ACQ_TDataTransfer& t =
      pipe.Add("ACQF_TGradation", Dict({{"Gradation.ExtTab.Ascend", QX_TAny(static_cast<QX_TPointer>(array))}}));
  // Plane-interleaved lines arrive as all rows of plane 0, then of plane 1, then of plane 2, so
  // the filter has to follow the plane it is in. The second pass checks that Restart takes it back
  // to the first table.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<QX_TUInt8> out = Drain(t);
    ASSERT_EQ(out.size(), 3u * 3 * 9);
    for (QX_TUInt32 p = 0, k = 0; p < 3; ++p)
      for (QX_TUInt32 y = 0; y < 3; ++y)
        for (QX_TUInt32 x = 0; x < 9; ++x, ++k) EXPECT_EQ(out[k], tables[p][Sample(y, x, p, 8)]) << p << y << x;
    ASSERT_TRUE(t.Restart());
  }
}

TEST_F(Optional, GradationInvertMovesTheInkRange) {
  Shape s;
  s.planes = 4;
  Pipe pipe(s);
  // An empty value under the key is enough to switch the inversion on; true is not required.
  ACQ_TDataTransfer& t = pipe.Add("ACQF_TGradation", Dict({{"Gradation.Invert", QX_TAny()}}));
  // Samples become 255 - v, so the values standing for 0% and 100% must move with them: a range of
  // 0 to 255 turns into 255 to 0 and each sample still means the same amount of ink.
  for (const ACQ_TInk& ink : t.InkInfo()->inks) {
    EXPECT_EQ(ink.zero, 255);
    EXPECT_EQ(ink.hundred, 0);
  }
  auto planes = Planes(t);
  for (QX_TUInt32 p = 0; p < 4; ++p)
    for (QX_TUInt32 k = 0; k < planes[p].size(); ++k)
      EXPECT_EQ(planes[p][k], 255 - Sample(k / s.columns, k % s.columns, p, 8));
}

TEST_F(Optional, GradationSharedFirstTableAndBuiltIns) {
  Shape s;
  s.planes = 3;
  s.encoding = 10;
  Pipe pipe(s);
  std::array<QX_TUInt8, 256> half{};
  for (int i = 0; i < 256; ++i) half[i] = static_cast<QX_TUInt8>(i / 2);
  // The null second entry says that the first table serves all planes, so the array may be shorter
  // than the plane count. A sample of 201 becomes 100 in each of the three planes.
  const QX_TUInt8* array[2] = {half.data(), nullptr};
  auto planes = Planes(
      pipe.Add("ACQF_TGradation", Dict({{"Gradation.ExtTab.Ascend", QX_TAny(static_cast<QX_TPointer>(array))}})));
  for (QX_TUInt32 p = 0; p < 3; ++p)
    for (QX_TUInt32 k = 0; k < planes[p].size(); ++k)
      EXPECT_EQ(planes[p][k], Sample(k / s.columns, k % s.columns, p, 8) / 2);

  // TiffHC on greyscale: only 1 becomes 0. QXCTV2 folds 127 onto 127 and 255 onto 0.
  const QX_TUInt8* hc = ACQF_TGradation::TiffHCTables()[0];
  const QX_TUInt8* v2 = ACQF_TGradation::QXCTV2Tables()[0];
  for (int i = 0; i < 256; ++i) EXPECT_EQ(hc[i], i == 1 ? 0 : i);
  EXPECT_EQ(v2[0], 255);
  // Below the middle the table inverts exactly, 255 - 126 = 129. Near the top it lies one lower
  // than a plain inversion, so that 254 already gives 0.
  EXPECT_EQ(v2[126], 129);
  EXPECT_EQ(v2[127], 127);
  EXPECT_EQ(v2[254], 0);
  EXPECT_EQ(v2[255], 0);
  Shape grey;
  grey.planes = 1;
  grey.encoding = 7;
  grey.columns = 64;
  Pipe gp(grey);
  auto g = Planes(gp.Add("ACQF_TGradation", Dict({{"Gradation.TiffHC", QX_TAny(true)}})));
  for (QX_TUInt32 k = 0; k < g[0].size(); ++k) {
    const QX_TUInt32 v = Sample(k / grey.columns, k % grey.columns, 0, 8);
    EXPECT_EQ(g[0][k], v == 1 ? 0u : v);
  }
}

TEST_F(Optional, GradationRefusals) {
  Shape s;
  s.planes = 4;
  Pipe pipe(s);
  // With no option given the filter falls back on the gamma table of the image, and this producer
  // has none.
  EXPECT_EQ(RaisedWith<ACQF_EGradationNoGammaTable>([&] { pipe.Add("ACQF_TGradation"); }),
            "The image has no gamma table");
  EXPECT_EQ(
      RaisedWith<ACQF_EGradationTooManyOptions>([&] {
        // The options are counted by the presence of their keys: ValTab is false here and still
        // collides with Invert.
        pipe.Add("ACQF_TGradation", Dict({{"Gradation.Invert", QX_TAny(true)}, {"Gradation.ValTab", QX_TAny(false)}}));
      }),
      "Multiple options determining the translation table(s)");
  // A gamma table whose entry 0 is 5 while the range starts at 10.
  pipe.Range(10, 250);
  ACQ_TInkInfo& inks = *pipe.producer->InkInfo();
  // This table belongs to the first ink alone. It is the identity except for entry 0, which is
  // changed between the two attempts below.
  inks.inks[0].gamma = std::make_unique<std::vector<QX_TUInt8>>(256);
  for (int i = 0; i < 256; ++i) (*inks.inks[0].gamma)[i] = static_cast<QX_TUInt8>(i);
  (*inks.inks[0].gamma)[0] = 5;
  EXPECT_EQ(RaisedWith<ACQF_EGradationWrongGammaTable>([&] {
              pipe.Add("ACQF_TGradation", Dict({{"Gradation.ValTab", QX_TAny(true)}}));
            }),
            "Color parameters are not valid");
  // Without the check the same table is applied.
  (*inks.inks[0].gamma)[0] = 0;
  (*inks.inks[0].gamma)[100] = 120;
  // ValTab is still on in this call. With entry 0 back at 0 the table is accepted, although entry
  // 100 now gives 120: a bend inside the range is no ground for refusal.
  ACQ_TDataTransfer& ok = pipe.Add("ACQF_TGradation", Dict({{"Gradation.ValTab", QX_TAny(true)}}));
  EXPECT_NE(ok.CastByName("ACQF_TGradation"), nullptr);
  // A colour-converted input is refused by the mask 0x37.
  Shape rgb;
  rgb.planes = 3;
  rgb.encoding = 10;
  Pipe conv(rgb);
  conv.Range(255, 0);
  // The conversion sets the colour conversion flag on its output, and that flag alone makes the
  // gradation refuse, as the single reason in the message shows.
  conv.Add("ACQF_TRgb2cmyk");
  EXPECT_EQ(RaisedWith<ACQ_EFilterInvalidPrevious>([&] {
              conv.Add("ACQF_TGradation", Dict({{"Gradation.Invert", QX_TAny(true)}}));
            }),
            "NOIMAGEFLAGS ");
}

TEST_F(Optional, GradationIndexedTranslatesOnlyThePalette) {
  Shape s;
  s.planes = 1;
  s.encoding = 3;
  Pipe pipe(s);
  // Here the palette also carries transparency values. The colour values stay below 256, the
  // largest being 15 * 11 + 2 = 167, so the inverted ones can be computed without wrapping.
  auto palette = std::make_unique<ACQ_TPaletteInfo>(3, 16, true, false);
  for (QX_TUInt32 c = 0; c < 16; ++c)
    for (QX_TUInt32 k = 0; k < 3; ++k) {
      palette->GetColor(c)[k] = static_cast<QX_TUInt8>(c * 11 + k);
      palette->GetTransparency(c)[k] = static_cast<QX_TUInt8>(c);
    }
  pipe.producer->SetPalette(std::move(palette));
  pipe.producer->InkInfo()->inks.resize(3);
  // The untouched index bytes come from a second pipe of the same shape, because draining the pipe
  // under test would use up its lines before the filter is added. The index bytes do not depend on
  // the palette, so the second pipe needs none.
  const std::vector<QX_TUInt8> before = [&] {
    Pipe plain(s);
    return Drain(plain.Last());
  }();
  ACQ_TDataTransfer& t = pipe.Add("ACQF_TGradation", Dict({{"Gradation.Invert", QX_TAny(true)}}));
  const ACQ_TPaletteInfo& out = *t.PaletteInfo();
  ASSERT_EQ(out.colors, 16u);
  for (QX_TUInt32 c = 0; c < 16; ++c)
    for (QX_TUInt32 k = 0; k < 3; ++k) {
      // The colours are inverted, for example 167 to 88, while the transparency of each entry
      // keeps its value. The index bytes must pass unchanged, since translating them as well would
      // point at other colours.
      EXPECT_EQ(out.GetColor(c)[k], 255 - (c * 11 + k));
      EXPECT_EQ(out.transparency[c * 3 + k], c);
    }
  EXPECT_EQ(Drain(t), before);
}

// ColorTransitions44 lines: of indexed data only the palette is translated and the index
// transitions pass unchanged; of grey data every run's value is translated, and the trailing run
// of 0 that the lines leave out gets a record of its own where the table moves 0.
TEST_F(Optional, GradationColorTransitions44IndexedAndGrey) {
  Shape s;
  s.rows = 4;
  s.columns = 10;
  s.planes = 1;
  s.encoding = 3;
  s.run = 3;
  // Builds a fresh pipe for each use, since a drained pipe has no lines left. The compress stage
  // goes on last, so the gradation added afterwards reads transition lines and not plain indices.
  auto indexed = [&] {
    auto pipe = std::make_unique<Pipe>(s);
    auto palette = std::make_unique<ACQ_TPaletteInfo>(3, 16, false, false);
    for (QX_TUInt32 c = 0; c < 16; ++c)
      for (QX_TUInt32 k = 0; k < 3; ++k) palette->GetColor(c)[k] = static_cast<QX_TUInt8>(c * 11 + k);
    pipe->producer->SetPalette(std::move(palette));
    pipe->producer->InkInfo()->inks.resize(3);
    pipe->pipes->InsertCompress(0, ACQ_cColorTransitions44);
    return pipe;
  };
  // The temporary pipe lives until the end of this statement, so the reference from Last stays
  // valid while Drain reads it.
  const std::vector<QX_TUInt8> before = Drain(indexed()->Last());
  auto pipe = indexed();
  ACQ_TDataTransfer& t = pipe->Add("ACQF_TGradation", Dict({{"Gradation.Invert", QX_TAny(true)}}));
  EXPECT_EQ(t.PlaneInfo()->compression, ACQ_cColorTransitions44);
  for (QX_TUInt32 c = 0; c < 16; ++c)
    for (QX_TUInt32 k = 0; k < 3; ++k) EXPECT_EQ(t.PaletteInfo()->GetColor(c)[k], 255 - (c * 11 + k));
  EXPECT_EQ(Drain(t), before);

  // Row 37 of the first shape ends in a run of 0; row 0 of the second is 0 throughout.
  for (const auto& [rows, columns, run] : {std::tuple{38u, 12u, 1u}, std::tuple{2u, 3u, 3u}}) {
    SCOPED_TRACE(columns);
    Shape g;
    g.rows = rows;
    g.columns = columns;
    g.run = run;
    g.planes = 1;
    g.encoding = 6;
    Pipe grey(g);
    grey.pipes->InsertCompress(0, ACQ_cColorTransitions44);
    ACQ_TDataTransfer& u = grey.Add("ACQF_TGradation", Dict({{"Gradation.Invert", QX_TAny(true)}}));
    ACQ_TBufferList* list = nullptr;
    for (QX_TUInt32 y = 0; y < rows; ++y) {
      ASSERT_EQ(u.GetNext(list), 1);
      // A line is a count followed by pairs of a value and the position where its run ends. A run
      // starts where the one before it ended, the first at 0.
      const std::uint32_t* w = reinterpret_cast<const std::uint32_t*>(list->GetBuffer(0).Data());
      // Pixels that no run covers keep 0. If the filter left out the record for a trailing run,
      // those pixels would read 0 here instead of the 255 that an inverted 0 has to give.
      std::vector<QX_TUInt32> pixels(columns, 0);
      // The start is moved to the end of the current run before r is increased, so the order in
      // the loop header matters. The line {1, 255, 3} gives three pixels of 255.
      for (QX_TUInt32 r = 0, start = 0; r < w[0]; start = w[2 + 2 * r], ++r)
        for (QX_TUInt32 x = start; x < w[2 + 2 * r] && x < columns; ++x) pixels[x] = w[1 + 2 * r];
      for (QX_TUInt32 x = 0; x < columns; ++x) EXPECT_EQ(pixels[x], 255 - Sample(y, x, 0, 8, run)) << y << " " << x;
    }
    EXPECT_EQ(u.GetNext(list), 0);
    delete list;
  }
}

TEST_F(Optional, GradationTransitionsN4TranslatesColourBytesOnly) {
  Shape s;
  s.planes = 3;
  s.encoding = 10;
  s.columns = 40;
  s.run = 4;
  s.colorN4 = true;
  Pipe pipe(s);
  std::vector<QX_TUInt8> plain = Drain(pipe.Last());
  ACQ_TDataTransfer& t = pipe.Add("ACQF_TGradation", Dict({{"Gradation.Invert", QX_TAny(true)}}));
  // The producer's lines were used up by the drain above, so the pass has to be started again
  // through the new filter before it can be compared.
  ASSERT_TRUE(t.Restart());
  std::vector<QX_TUInt8> out = Drain(t);
  ASSERT_EQ(out.size(), plain.size());
  // A line is a 4-byte count followed by records of 7 bytes: three colour bytes and a 4-byte
  // position. A line with two records takes 4 + 14 = 18 bytes. The position is advanced inside the
  // loop, by the count and then by each record.
  for (std::size_t at = 0; at < plain.size();) {
    std::uint32_t count;
    // Copied instead of read through a pointer, because 7-byte records leave later counts at
    // addresses that need not be aligned for 32 bits.
    std::memcpy(&count, plain.data() + at, 4);
    EXPECT_EQ(std::memcmp(out.data() + at, plain.data() + at, 4), 0);
    at += 4;
    for (std::uint32_t r = 0; r < count; ++r, at += 7) {
      for (int j = 0; j < 3; ++j) EXPECT_EQ(out[at + j], 255 - plain[at + j]);
      // The run position is not colour data. Inverting it would move the transitions, so these
      // four bytes must be identical.
      EXPECT_EQ(std::memcmp(out.data() + at + 3, plain.data() + at + 3, 4), 0);
    }
  }
}

// ---- RGB to CMYK ----------------------------------------------------------------------------

namespace {
// A one-line RGB(A) image whose pixels the test writes itself.
class RgbProducer : public TestProducer {
 public:
  RgbProducer(ACQ_TFactory* f, const Shape& s, std::vector<std::array<QX_TUInt8, 4>> px)
      : TestProducer(f, s), pixels(std::move(px)) {}
  // Follows the contract the filters rely on: 0 at the end of the image, a new list when the
  // caller brings none, and the region moved on once the line is written. Every row would get the
  // same pixels, so the class is meant for shapes of one row.
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    if (nextregion->t >= shape.rows) return 0;
    if (!list) list = NewBufferList(0);
    const ACQ_TPlaneInfo& info = *planeinfo;
    // Start index and increment of the plane information decide where a sample goes, so the same
    // loop serves line- and pixel-interleaved output. The fourth value of a pixel is written only
    // when the shape has a fourth plane, the alpha.
    for (QX_TUInt32 p = 0; p < info.Count(); ++p)
      for (QX_TUInt32 c = 0; c < shape.columns; ++c) (*list)[info[p].index][c * (info[p].inc / 8)] = pixels[c][p];
    ++nextregion->t;
    return 1;
  }
  std::vector<std::array<QX_TUInt8, 4>> pixels;
};

// Hands the given pixels to each producer it makes. The request is ignored, so the shape must
// already match what the caller asks for.
class RgbFactory : public TestFactory {
 public:
  RgbFactory(const Shape& s, std::vector<std::array<QX_TUInt8, 4>> px)
      : TestFactory(s, {s.interleave}), pixels(std::move(px)) {}
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest&) override {
    auto* p = new RgbProducer(this, shape, pixels);
    // Alpha is a plane but not an ink, so the count stays at three also for images of four planes.
    // The conversion refuses RGB with any other ink count, as a later test shows.
    p->InkInfo()->inks.resize(3);
    for (ACQ_TInk& ink : p->InkInfo()->inks) {
      ink.zero = 255;
      ink.hundred = 0;
    }
    return p;
  }
  std::vector<std::array<QX_TUInt8, 4>> pixels;
};

// Runs one line of RGB or RGBA pixels through the conversion and returns the output planes. The
// pointer stored in keep is usable only if the caller also takes the pipe through own; otherwise
// the filter is destroyed on return.
std::vector<std::vector<QX_TUInt8>> Cmyk(std::vector<std::array<QX_TUInt8, 4>> px, const QX_TDict& params,
                                         QX_TInt32 interleave = ACQ_cLineInterleaved, QX_TInt32 alpha = 0,
                                         ACQ_TDataTransfer** keep = nullptr,
                                         std::unique_ptr<ACQ_TPipeFactory>* own = nullptr) {
  Shape s;
  s.rows = 1;
  s.columns = static_cast<QX_TUInt32>(px.size());
  s.planes = alpha ? 4 : 3;
  s.encoding = 10;
  s.alpha = alpha;
  s.interleave = interleave;
  auto pipes = std::make_unique<ACQ_TPipeFactory>(std::make_unique<RgbFactory>(s, px), 1);
  ACQ_ProducerRequest r;
  r.compression = ACQ_cNoCompress;
  r.transfertype = ACQ_cLineByLine;
  r.interleaving = interleave;
  pipes->CreatePixelData(r, 0, 0);
  pipes->CreateFilter(0, QX_TString("ACQF_TRgb2cmyk"), params, 0);
  auto planes = Planes(*pipes->GetPipe(0));
  // The filter keeps its address when the unique_ptr is moved to the caller below, so the pointer
  // stays good. If own held an earlier pipe, that one is destroyed, and pointers into it have to
  // be fetched again.
  if (keep) *keep = pipes->GetPipe(0);
  if (own) *own = std::move(pipes);
  return planes;
}
}  // namespace

TEST_F(Optional, Rgb2cmykDefaultsOnWhiteBlackAndGrey) {
  for (QX_TInt32 interleave : {ACQ_cLineInterleaved, ACQ_cPixelInterleaved}) {
    ACQ_TDataTransfer* t = nullptr;
    std::unique_ptr<ACQ_TPipeFactory> pipes;
    auto planes = Cmyk({{255, 255, 255, 0}, {0, 0, 0, 0}, {128, 128, 128, 0}, {10, 200, 100, 0}}, QX_TDict(),
                       interleave, 0, &t, &pipes);
    ASSERT_EQ(planes.size(), 4u);
    // Each colour is 255 minus the input, and black comes from the table entry of the smallest of
    // the three inks. The pixel (10, 200, 100) has inks 245, 55 and 155; entry 55 is 0, so it gets
    // no black. Full black has grey 255 and gets 178.
    const std::vector<std::array<int, 4>> want = {
        {0, 0, 0, 0}, {255, 255, 255, 178}, {127, 127, 127, 16}, {245, 55, 155, 0}};
    for (std::size_t px = 0; px < want.size(); ++px)
      for (int p = 0; p < 4; ++p) EXPECT_EQ(planes[p][px], want[px][p]) << interleave << " " << px << " " << p;
    EXPECT_EQ(t->ChannelEncoding(), 11u);
    EXPECT_EQ(t->ImageFlags() & ACQ_cImageColorConversion, ACQ_cImageColorConversion);
    // An RGB profile would not describe CMYK samples, so none may be passed on.
    EXPECT_EQ(t->CMSProfile(), nullptr);
    const ACQ_TInkInfo& inks = *t->InkInfo();
    ASSERT_EQ(inks.Count(), 4u);
    EXPECT_EQ(inks[0].name.ToUTF8(), std::string("cyan"));
    EXPECT_EQ(inks[3].name.ToUTF8(), std::string("black"));
    EXPECT_EQ(inks[3].type.ToUTF8(), std::string("process"));
    EXPECT_EQ(t->PlaneInfo()->interleave, interleave);
    // Four 8-bit samples side by side make 32 bits per pixel, while separate planes keep 8.
    EXPECT_EQ((*t->PlaneInfo())[0].inc, interleave == ACQ_cPixelInterleaved ? 32 : 8);
  }
}

TEST_F(Optional, Rgb2cmykTables) {
  // Black table of the defaults: nothing up to 114, 178 at 255, linear between.
  ACQ_TDataTransfer* t = nullptr;
  std::unique_ptr<ACQ_TPipeFactory> pipes;
  Cmyk({{0, 0, 0, 0}}, QX_TDict(), ACQ_cLineInterleaved, 0, &t, &pipes);
  auto* f = dynamic_cast<ACQF_TRgb2cmyk*>(t);
  ASSERT_NE(f, nullptr);
  for (int i = 0; i <= 114; ++i) EXPECT_EQ(f->BlackTable()[i], 0) << i;
  EXPECT_EQ(f->BlackTable()[255], 178);
  // Halfway check on the slope: 13 steps above 114 out of the 141 up to 255 give 178 * 13 / 141,
  // about 16.4, stored as 16.
  EXPECT_EQ(f->BlackTable()[127], 16);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(f->ColorTable()[i], 255 - i);

  // SkelKStart 100: only full grey gets black.
  Cmyk({{0, 0, 0, 0}}, Dict({{"Rgb2cmyk.SkelKStart", QX_TAny(QX_TUInt8{100})}}), ACQ_cLineInterleaved, 0, &t, &pipes);
  f = dynamic_cast<ACQF_TRgb2cmyk*>(t);
  for (int i = 0; i < 255; ++i) EXPECT_EQ(f->BlackTable()[i], 0) << i;
  EXPECT_EQ(f->BlackTable()[255], 178);

  // Inverted output: identity colour table, grey is the largest ink, black from 77 to 255.
  auto planes = Cmyk({{255, 255, 255, 0}, {0, 0, 0, 0}, {10, 200, 100, 0}},
                     Dict({{"Rgb2cmyk.Dot0", QX_TAny(QX_TInt32{255})}, {"Rgb2cmyk.Dot100", QX_TAny(QX_TInt32{0})}}),
                     ACQ_cLineInterleaved, 0, &t, &pipes);
  f = dynamic_cast<ACQF_TRgb2cmyk*>(t);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(f->ColorTable()[i], i);
  // The table is the default one mirrored in index and value: 255 - 178 = 77 at grey 0, and the
  // part without black that ended at 114 now starts at 255 - 114 = 141.
  EXPECT_EQ(f->BlackTable()[0], 77);
  for (int i = 141; i < 256; ++i) EXPECT_EQ(f->BlackTable()[i], 255);
  EXPECT_EQ(planes[0][0], 255);
  EXPECT_EQ(planes[3][0], 255);                   // white: grey 255 -> 255 (no black ink)
  EXPECT_EQ(planes[3][1], 77);                    // black: grey 0 -> top
  EXPECT_EQ(planes[3][2], f->BlackTable()[200]);  // the largest of 10, 200, 100
}

TEST_F(Optional, Rgb2cmykAlphaKeptOrDropped) {
  for (QX_TInt32 interleave : {ACQ_cLineInterleaved, ACQ_cPixelInterleaved}) {
    ACQ_TDataTransfer* t = nullptr;
    std::unique_ptr<ACQ_TPipeFactory> pipes;
    // The alpha values 7 and 200 must come out as they went in, behind the four inks. With pixel
    // interleave the fifth sample widens the pixel to 40 bits.
    auto planes = Cmyk({{0, 0, 0, 7}, {255, 255, 255, 200}}, QX_TDict(), interleave, 1, &t, &pipes);
    ASSERT_EQ(planes.size(), 5u);
    EXPECT_EQ(planes[4], (std::vector<QX_TUInt8>{7, 200}));
    EXPECT_EQ(t->PlaneInfo()->alpha, 1);
    EXPECT_EQ((*t->PlaneInfo())[0].inc, interleave == ACQ_cPixelInterleaved ? 40 : 8);
    // The results of the first conversion have been checked by now, because this call destroys the
    // earlier pipe and sets t to the new filter.
    planes = Cmyk({{0, 0, 0, 7}}, Dict({{"Rgb2cmyk.NoAlpha", QX_TAny(true)}}), interleave, 1, &t, &pipes);
    EXPECT_EQ(planes.size(), 4u);
    EXPECT_EQ(t->PlaneInfo()->alpha, 0);
  }
}

TEST_F(Optional, Rgb2cmykRefusesCmykAnd16BitInput) {
  // The default shape is CMYK with four planes, which the conversion refuses by its encoding. The
  // shapes below change one property or two at a time to reach the next check.
  Shape cmyk;
  Pipe a(cmyk);
  EXPECT_EQ(RaisedWith<ACQ_EFilterInvalidPrevious>([&] { a.Add("ACQF_TRgb2cmyk"); }), "NOENCODING ");
  Shape wide;
  wide.planes = 3;
  wide.encoding = 10;
  wide.bits = 16;
  Pipe b(wide);
  EXPECT_EQ(RaisedWith<ACQ_EFilterInvalidPrevious>([&] { b.Add("ACQF_TRgb2cmyk"); }), "NOBPP ");
  // RGB encoding but four inks: "Ink info".
  Shape four;
  four.encoding = 10;
  Pipe c(four);
  EXPECT_EQ(RaisedWith<ACQ_EFilterInvalidPrevious>([&] { c.Add("ACQF_TRgb2cmyk"); }), "Ink info");
  // A caller's list too small for a delivery.
  Shape rgb;
  rgb.planes = 3;
  rgb.encoding = 10;
  rgb.columns = 300;
  Pipe d(rgb);
  d.Range(255, 0);
  ACQ_TDataTransfer& t = d.Add("ACQF_TRgb2cmyk");
  // The unique_ptr keeps the ownership while GetNext works on a second pointer to the same list.
  // Room for one element cannot hold 300 columns, and the filter has to raise instead of writing
  // past the end or exchanging the list.
  std::unique_ptr<ACQ_TBufferList> small(t.NewBufferList(1));
  ACQ_TBufferList* list = small.get();
  EXPECT_THROW(t.GetNext(list), ACQ_EProducerBufferListToSmall);
}

// ---- Pixel pick -----------------------------------------------------------------------------

namespace {
// The rows come first here, whereas BorderSize further down takes the columns first.
QX_TDict Size(QX_TInt32 rows, QX_TInt32 cols) {
  return Dict({{"PixelPick.OutRows", QX_TAny(rows)}, {"PixelPick.OutCols", QX_TAny(cols)}});
}
}  // namespace

// Reduces 100 x 100 to 10 x 10. The grid reaches from the first to the last line and column, so
// the step is 99 / 9 = 11 and not 10, and the picked positions are 0, 11, 22 up to 99.
TEST_F(Optional, PixelPickDownOnTheEvenGrid) {
  for (QX_TInt32 interleave : {ACQ_cLineInterleaved, ACQ_cPixelInterleaved, ACQ_cPlaneInterleaved}) {
    Shape s;
    s.rows = 100;
    s.columns = 100;
    s.planes = 3;
    s.encoding = 10;
    s.interleave = interleave;
    Pipe pipe(s);
    ACQ_TDataTransfer& t = pipe.Add("ACQF_TPixelPick", Size(10, 10));
    EXPECT_EQ(t.ImageInfo()->rows, 10u);
    EXPECT_EQ(t.ImageFlags() & ACQ_cImageSubsampled, ACQ_cImageSubsampled);
    std::vector<QX_TUInt8> out = Drain(t);
    ASSERT_EQ(out.size(), 3u * 100) << interleave;
    for (QX_TUInt32 k = 0; k < out.size(); ++k) {
      // Splits the running number according to the byte order of each layout. Number 137 is plane
      // 1, row 3, column 7 when plane-interleaved, row 4, plane 1, column 7 when line-interleaved,
      // and row 4, column 5, plane 2 when pixel-interleaved.
      QX_TUInt32 p, r, j;
      if (interleave == ACQ_cPlaneInterleaved) {
        p = k / 100, r = k / 10 % 10, j = k % 10;
      } else if (interleave == ACQ_cLineInterleaved) {
        r = k / 30, p = k / 10 % 3, j = k % 10;
      } else {
        r = k / 30, j = k / 3 % 10, p = k % 3;
      }
      ASSERT_EQ(out[k], Sample(11 * r, 11 * j, p, 8)) << interleave << " " << k;
    }
  }
}

TEST_F(Optional, PixelPickUpReadsEachInputLineOnce) {
  Shape s;
  s.rows = 2;
  s.columns = 3;
  s.planes = 1;
  s.encoding = 7;
  Pipe pipe(s);
  ACQ_TDataTransfer& t = pipe.Add("ACQF_TPixelPick", Size(5, 3));
  auto planes = Planes(t);
  std::vector<QX_TUInt8> want;
  // Two rows become five with a step of 1 / 4, so the source positions are 0, 0.25, 0.5, 0.75 and
  // 1. Rounded with the half going up they pick the rows 0, 0, 1, 1, 1.
  for (QX_TUInt32 r : {0u, 0u, 1u, 1u, 1u})
    for (QX_TUInt32 j = 0; j < 3; ++j) want.push_back(static_cast<QX_TUInt8>(Sample(r, j, 0, 8)));
  EXPECT_EQ(planes[0], want);
  // Repeated output rows must come from the line already held, since the transfer below cannot be
  // asked for the same line again without a restart.
  EXPECT_EQ(pipe.producer->delivered, 2u);
  // One row and one column: the first of each.
  Shape big;
  big.rows = 7;
  big.columns = 9;
  big.planes = 1;
  big.encoding = 7;
  // With a single output row or column the even grid has no step, as its divisor out - 1 would be
  // 0, so this size needs a rule of its own.
  Pipe one(big);
  EXPECT_EQ(Planes(one.Add("ACQF_TPixelPick", Size(1, 1)))[0],
            (std::vector<QX_TUInt8>{static_cast<QX_TUInt8>(Sample(0, 0, 0, 8))}));
}

TEST_F(Optional, PixelPickEqualSizeForwards) {
  Shape s;
  Pipe pipe(s);
  // The default shape has 3 rows and 5 columns, so nothing has to be picked. The information
  // objects handed out are then the producer's own, compared by address, and the subsampled flag
  // stays off.
  ACQ_TDataTransfer& t = pipe.Add("ACQF_TPixelPick", Size(3, 5));
  EXPECT_TRUE(dynamic_cast<ACQF_TPixelPick&>(t).IsPassThrough());
  EXPECT_EQ(t.ImageInfo(), pipe.producer->ImageInfo());
  EXPECT_EQ(t.PlaneInfo(), pipe.producer->PlaneInfo());
  EXPECT_EQ(t.ImageFlags() & ACQ_cImageSubsampled, 0);
  EXPECT_EQ(Drain(t), Reference(s, "line"));
}

TEST_F(Optional, PixelPickStepsParametersAndRefusals) {
  Shape s;
  s.rows = 100;
  s.columns = 40;
  s.planes = 1;
  s.encoding = 7;
  Pipe pipe(s);
  // Steps give the output size, 100 / 2 = 50 rows and 40 / 4 = 10 columns. The step is then worked
  // out again from the size so that the last row is reached, 99 / 49 instead of 2. A step may be a
  // floating or a 32-bit integer value.
  auto& t = dynamic_cast<ACQF_TPixelPick&>(pipe.Add(
      "ACQF_TPixelPick", Dict({{"PixelPick.RowStep", QX_TAny(2.0)}, {"PixelPick.ColStep", QX_TAny(QX_TInt32{4})}})));
  EXPECT_EQ(t.ImageInfo()->rows, 50u);
  EXPECT_EQ(t.ImageInfo()->columns, 10u);
  EXPECT_DOUBLE_EQ(t.RowStep(), 99.0 / 49.0);
  // Takes the pipe back to its producer so that the attempts below start from the full image. The
  // filter behind t is no longer part of the pipe after this.
  pipe.pipes->RollBackPipe(0, pipe.producer);
  EXPECT_THROW(
      pipe.Add("ACQF_TPixelPick", Dict({{"PixelPick.RowStep", QX_TAny(0.0)}, {"PixelPick.ColStep", QX_TAny(1.0)}})),
      ACQF_EPixelPickNegativeStepValue);
  // The sizes are accepted only as a pair, must be above 0 and must be signed 32-bit values; the
  // three calls from here on break one rule each.
  EXPECT_THROW(pipe.Add("ACQF_TPixelPick", Dict({{"PixelPick.OutRows", QX_TAny(QX_TInt32{4})}})),
               ACQ_EFilterInvalidParameters);
  EXPECT_THROW(pipe.Add("ACQF_TPixelPick", Size(0, 4)), ACQ_EFilterInvalidParameters);
  EXPECT_THROW(pipe.Add("ACQF_TPixelPick", Dict({{"PixelPick.OutRows", QX_TAny(QX_TUInt32{4})},
                                                 {"PixelPick.OutCols", QX_TAny(QX_TInt32{4})}})),
               QX_EIllegalCastFromAny);
  EXPECT_EQ(pipe.Last().CastByName("ACQF_TPixelPick"), nullptr);

  // The mandatory sizes: real size x resolution rounded, at least 1; given sizes are kept.
  pipe.producer->ImageInfo()->vrealsize = 2.0;
  pipe.producer->ImageInfo()->hrealsize = 0.1;
  ACQ_TPipeTarget target;
  target.vresolution = 12.3;
  target.hresolution = 4.0;
  QX_TDict params;
  EXPECT_TRUE(ACQ_GetFilterParams(QX_TString("ACQF_TPixelPick"))(&pipe.Last(), target, params));
  EXPECT_EQ(params.Find("PixelPick.OutRows")->GetInt32(), 25);
  EXPECT_EQ(params.Find("PixelPick.OutCols")->GetInt32(), 1);
  QX_TDict given = Size(7, 8);
  EXPECT_TRUE(ACQ_GetFilterParams(QX_TString("ACQF_TPixelPick"))(&pipe.Last(), target, given));
  EXPECT_EQ(given.Find("PixelPick.OutRows")->GetInt32(), 7);

  // Segments are refused by the mask 0x3B.
  Shape segs;
  Pipe seg(segs);
  seg.producer->SetImageFlags(ACQ_cImageSegments);
  EXPECT_EQ(RaisedWith<ACQ_EFilterInvalidPrevious>([&] { seg.Add("ACQF_TPixelPick", Size(2, 2)); }), "NOIMAGEFLAGS ");
}

TEST_F(Optional, PixelPickOneBitKeepsTheBitOrder) {
  for (bool msb : {true, false}) {
    Shape s;
    s.rows = 4;
    s.columns = 21;
    s.planes = 1;
    s.bits = 1;
    s.encoding = 1;
    s.msbfirst = msb;
    Pipe pipe(s);
    // The steps are (4 - 1) / (2 - 1) = 3 rows and (21 - 1) / (11 - 1) = 2 columns. Eleven output
    // bits do not fill whole bytes, and they must be packed from the same end of the byte as the
    // input.
    ACQ_TDataTransfer& t = pipe.Add("ACQF_TPixelPick", Size(2, 11));
    ACQ_TBufferList* list = nullptr;
    for (QX_TUInt32 r = 0; r < 2; ++r) {
      ASSERT_EQ(t.GetNext(list), 1);
      for (QX_TUInt32 j = 0; j < 11; ++j)
        EXPECT_EQ(GetBits(list->GetBuffer(0).Data(), j, 1, msb), Sample(3 * r, 2 * j, 0, 1)) << msb << r << j;
    }
    EXPECT_EQ(t.GetNext(list), 0);
    delete list;
  }
}

// ---- 8x8 average ----------------------------------------------------------------------------

TEST_F(Optional, Average8x8CellsWithRepeatedBottomAndMaskedEdge) {
  for (bool msb : {true, false}) {
    Shape s;
    s.rows = 20;
    s.columns = 20;
    s.planes = 1;
    s.bits = 1;
    s.encoding = 1;
    s.msbfirst = msb;
    Pipe pipe(s);
    ACQ_TDataTransfer& t = pipe.Add("ACQF_TAverage8x8");
    // The last cell of a row covers only the columns 16 to 19. The mask keeps those four bits and
    // drops the padding, and their place in the byte depends on the bit order.
    EXPECT_EQ(dynamic_cast<ACQF_TAverage8x8&>(t).EdgeMask(), msb ? 0xF0 : 0x0F);
    EXPECT_EQ(t.ImageInfo()->rows, 3u);
    EXPECT_EQ(t.ImageInfo()->columns, 3u);
    EXPECT_EQ(t.ChannelEncoding(), 6u);
    EXPECT_EQ(t.SourceLinesPerLine(), 8u);
    auto planes = Planes(t);
    ASSERT_EQ(planes[0].size(), 9u);
    for (QX_TUInt32 R = 0; R < 3; ++R)
      for (QX_TUInt32 C = 0; C < 3; ++C) {
        QX_TUInt32 set = 0, n = 0;
        // n is the number of image columns in the cell: 8, 8 and 4 for a width of 20.
        for (QX_TUInt32 x = 8 * C; x < 8 * C + 8 && x < 20; ++x) ++n;
        // The rows 20 to 23 of the last cell row do not exist; row 19 stands in for them, so each
        // cell counts eight rows.
        for (QX_TUInt32 y = 8 * R; y < 8 * R + 8; ++y)
          for (QX_TUInt32 x = 8 * C; x < 8 * C + 8 && x < 20; ++x) set += Sample(std::min(y, 19u), x, 0, 1);
        // The mean is scaled to 256 steps and a full cell is held at 255. With n = 8 a cell of 10
        // set bits gives 32 * 10 / 8 = 40; with n = 4 there are 32 bits and each counts 8.
        const QX_TUInt32 want = set >= 8 * n ? 255 : 32 * set / n;
        EXPECT_EQ(planes[0][R * 3 + C], want) << msb << " " << R << " " << C;
      }
  }
}

namespace {
// A 16 x 8 bitmap whose first cell has `ones` set bits and whose second is full.
class CellProducer : public TestProducer {
 public:
  CellProducer(ACQ_TFactory* f, const Shape& s, QX_TUInt32 n) : TestProducer(f, s), ones(n) {}
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    if (nextregion->t >= shape.rows) return 0;
    if (!list) list = NewBufferList(0);
    QX_TUInt8* d = (*list)[0];
    const QX_TUInt32 y = nextregion->t;
    // The ones fill the rows from the top, eight per row. The comparison comes first because the
    // subtraction is unsigned and would wrap in rows past the last set bit. With 63 ones the last
    // row gets 63 - 56 = 7.
    QX_TUInt32 bits = ones > 8 * y ? std::min(ones - 8 * y, 8u) : 0;
    // Shifting moves that many set bits into the low byte from its high end: 7 gives 0xFE, 0 gives
    // 0x00 and 8 gives 0xFF.
    d[0] = static_cast<QX_TUInt8>(0xFF00u >> bits);
    d[1] = 0xFF;
    ++nextregion->t;
    return 1;
  }
  QX_TUInt32 ones;
};
class CellFactory : public TestFactory {
 public:
  CellFactory(const Shape& s, QX_TUInt32 n) : TestFactory(s, {s.interleave}), ones(n) {}
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest&) override { return new CellProducer(this, shape, ones); }
  QX_TUInt32 ones;
};
}  // namespace

TEST_F(Optional, Average8x8FullNearlyFullAndEmptyCells) {
  for (QX_TUInt32 ones : {64u, 63u, 0u}) {
    Shape s;
    s.rows = 8;
    s.columns = 16;
    s.planes = 1;
    s.bits = 1;
    s.encoding = 1;
    // The pipe is put together by hand because the Pipe helper makes its own TestFactory and could
    // not bring in the cell producer.
    ACQ_TPipeFactory pipes(std::make_unique<CellFactory>(s, ones), 1);
    ACQ_ProducerRequest r;
    r.compression = ACQ_cNoCompress;
    r.transfertype = ACQ_cLineByLine;
    r.interleaving = s.interleave;
    pipes.CreatePixelData(r, 0, 0);
    pipes.CreateFilter(0, QX_TString("ACQF_TAverage8x8"), QX_TDict(), 0);
    auto planes = Planes(*pipes.GetPipe(0));
    // Each set bit counts 4, so 63 give 252 and none gives 0. All 64 would give 256, which does
    // not fit a byte, so a full cell is 255.
    EXPECT_EQ(planes[0], (std::vector<QX_TUInt8>{static_cast<QX_TUInt8>(ones == 64 ? 255 : 4 * ones), 255}));
  }
}

TEST_F(Optional, Average8x8Encodings) {
  Shape s;
  s.rows = 8;
  s.columns = 8;
  s.planes = 1;
  s.bits = 1;
  s.encoding = 1;
  Pipe bitmap(s);
  // With Bmp2Gray the result counts as greyscale instead of encoding 6, the outcome without
  // options in the cell test above. The ink information is then set up anew with one 8-bit process
  // black.
  ACQ_TDataTransfer& g = bitmap.Add("ACQF_TAverage8x8", Dict({{"Average8x8.Bmp2Gray", QX_TAny(true)}}));
  EXPECT_EQ(g.ChannelEncoding(), 7u);
  ASSERT_EQ(g.InkInfo()->Count(), 1u);
  EXPECT_EQ((*g.InkInfo())[0].name.ToUTF8(), std::string("black"));
  EXPECT_EQ((*g.InkInfo())[0].type.ToUTF8(), std::string("process"));
  EXPECT_EQ((*g.InkInfo())[0].nrbits, 8);
  EXPECT_EQ((*g.InkInfo())[0].hundred, 255);
  Pipe cmyk(s);
  EXPECT_EQ(RaisedWith<ACQF_EWrongBmpEncoding>([&] {
              // The message is the name of the refused encoding, not a sentence.
              cmyk.Add("ACQF_TAverage8x8", Dict({{"Average8x8.BmpEncoding", QX_TAny(QX_TInt32{11})}}));
            }),
            "Cmyk");

  Shape colored = s;
  colored.encoding = 2;
  Pipe black(colored);
  (*black.producer->InkInfo())[0].name = QX_TString("BLACK");
  (*black.producer->InkInfo())[0].type = QX_TString("PROCESS");
  // A coloured bitmap becomes greyscale only if its ink is the process black. Name and type are
  // written in capitals here, so the comparison must not depend on the case.
  EXPECT_EQ(black.Add("ACQF_TAverage8x8").ChannelEncoding(), 7u);
  Pipe spot(colored);
  (*spot.producer->InkInfo())[0].name = QX_TString("Pantone 300");
  (*spot.producer->InkInfo())[0].type = QX_TString("process");
  EXPECT_EQ(spot.Add("ACQF_TAverage8x8").ChannelEncoding(), 8u);
  // The filter is removed first, so that the next attempt sees the bitmap with its spot ink and
  // not the averaged 8-bit image.
  spot.pipes->RollBackPipe(0, spot.producer);
  EXPECT_EQ(RaisedWith<ACQF_EWrongBmpEncoding>([&] {
              // Greyscale asked for a spot ink is refused. The value is given as an 8-bit integer,
              // which the key accepts, so the encoding itself is the ground for the refusal.
              spot.Add("ACQF_TAverage8x8", Dict({{"Average8x8.BmpEncoding", QX_TAny(QX_TInt8{7})}}));
            }),
            "Grayscale");

  // Mandatory parameters: a bitmap asked for nothing in particular becomes Grayscale.
  QX_TDict params;
  ACQ_TPipeTarget target;
  EXPECT_TRUE(ACQ_GetFilterParams(QX_TString("ACQF_TAverage8x8"))(bitmap.producer, target, params));
  EXPECT_EQ(params.Find("Average8x8.BmpEncoding")->GetInt32(), 7);
  QX_TDict none;
  // A target that asks for encoding 6 gets what the filter produces without options, so the
  // provider has nothing to add.
  target.encoding = 6;
  EXPECT_TRUE(ACQ_GetFilterParams(QX_TString("ACQF_TAverage8x8"))(bitmap.producer, target, none));
  EXPECT_EQ(none.GetCount(), 0u);

  Shape eight;
  eight.planes = 1;
  eight.encoding = 7;
  Pipe wide(eight);
  EXPECT_EQ(RaisedWith<ACQ_EFilterInvalidPrevious>([&] { wide.Add("ACQF_TAverage8x8"); }), "NOBPP ");
}

// ---- Border ---------------------------------------------------------------------------------

namespace {
// The columns come first, unlike in Size above; swapped arguments would compile without notice.
QX_TDict BorderSize(QX_TInt32 cols, QX_TInt32 rows) {
  return Dict({{"AddBorder.OutCols", QX_TAny(cols)}, {"AddBorder.OutRows", QX_TAny(rows)}});
}
}  // namespace

TEST_F(Optional, BorderCentresTheImageWithTheOddPixelBottomRight) {
  for (QX_TInt32 interleave : {ACQ_cLineInterleaved, ACQ_cPixelInterleaved, ACQ_cPlaneInterleaved}) {
    Shape s;
    s.rows = 50;
    s.columns = 100;
    s.planes = 4;
    s.interleave = interleave;
    Pipe pipe(s);
    pipe.producer->ImageInfo()->vrealsize = 5.0;
    pipe.producer->ImageInfo()->hrealsize = 10.0;
    // The 5 extra columns split into 2 on the left and 3 on the right, the 3 extra rows into 1 at
    // the top and 2 at the bottom.
    auto& t = dynamic_cast<ACQF_TAddBorder&>(pipe.Add("ACQF_TAddBorder", BorderSize(105, 53)));
    EXPECT_EQ(t.TopBorder(), 1u);
    EXPECT_EQ(t.LeftBorder(), 2u);
    // The real size grows in the same ratio as the pixel count, so the resolution of the image
    // stays as it was.
    EXPECT_DOUBLE_EQ(t.ImageInfo()->vrealsize, 5.0 * 53 / 50);
    EXPECT_DOUBLE_EQ(t.ImageInfo()->hrealsize, 10.0 * 105 / 100);
    EXPECT_EQ(t.ImageFlags() & ACQ_cImageBorderAdded, ACQ_cImageBorderAdded);
    std::vector<QX_TUInt8> out = Drain(t);
    ASSERT_EQ(out.size(), 4u * 105 * 53);
    for (QX_TUInt32 k = 0; k < out.size(); ++k) {
      QX_TUInt32 p, y, x;
      if (interleave == ACQ_cPlaneInterleaved) {
        p = k / (105 * 53), y = k / 105 % 53, x = k % 105;
      } else if (interleave == ACQ_cLineInterleaved) {
        y = k / (4 * 105), p = k / 105 % 4, x = k % 105;
      } else {
        y = k / (4 * 105), x = k / 4 % 105, p = k % 4;
      }
      const bool inside = y >= 1 && y < 51 && x >= 2 && x < 102;
      // With no colour given and a range of 0 to 255 the border gets the middle value, 128, in
      // every plane.
      ASSERT_EQ(out[k], inside ? Sample(y - 1, x - 2, p, 8) : 128u) << interleave << " " << k;
    }
  }
}

TEST_F(Optional, BorderPairsEqualSizesAndAlpha) {
  Shape s;
  s.rows = 4;
  s.columns = 6;
  s.planes = 1;
  s.encoding = 7;
  Pipe pairs(s);
  // Width and height are added on both sides, so 6 columns become 6 + 2 * 10 = 26, and a height of
  // 0 leaves the 4 rows alone. The height is passed as a 16-bit value, which the 32-bit key
  // accepts.
  auto& wide = dynamic_cast<ACQF_TAddBorder&>(pairs.Add(
      "ACQF_TAddBorder",
      Dict({{"AddBorder.BorderWidth", QX_TAny(QX_TInt32{10})}, {"AddBorder.BorderHeight", QX_TAny(QX_TInt16{0})}})));
  EXPECT_EQ(wide.ImageInfo()->columns, 26u);
  EXPECT_EQ(wide.ImageInfo()->rows, 4u);
  EXPECT_EQ(wide.TopBorder(), 0u);
  auto planes = Planes(wide);
  for (QX_TUInt32 k = 0; k < planes[0].size(); ++k) {
    const QX_TUInt32 y = k / 26, x = k % 26;
    EXPECT_EQ(planes[0][k], x >= 10 && x < 16 ? Sample(y, x - 10, 0, 8) : 128u) << k;
  }

  // Equal sizes: forwarded, but with the filter's plane information and flag.
  Pipe same(s);
  auto& pass = dynamic_cast<ACQF_TAddBorder&>(same.Add("ACQF_TAddBorder", BorderSize(6, 4)));
  EXPECT_TRUE(pass.IsPassThrough());
  EXPECT_EQ(pass.ImageInfo(), same.producer->ImageInfo());
  EXPECT_NE(pass.PlaneInfo(), same.producer->PlaneInfo());
  EXPECT_EQ(pass.ImageFlags() & ACQ_cImageBorderAdded, ACQ_cImageBorderAdded);
  EXPECT_EQ(Drain(pass), Reference(s, "line"));

  // Equal sizes and NoAlpha on an image with alpha: one plane fewer, alpha kind 0.
  for (QX_TInt32 interleave : {ACQ_cLineInterleaved, ACQ_cPixelInterleaved}) {
    Shape a;
    a.rows = 3;
    a.columns = 5;
    a.planes = 4;
    a.encoding = 10;
    a.alpha = 1;
    a.interleave = interleave;
    Pipe alpha(a);
    // The size does not change, but dropping a plane does change the data, so this must not be
    // treated as plain forwarding. With pixel interleave the remaining three samples have to be
    // moved together.
    QX_TDict d = BorderSize(5, 3);
    d.Set(QX_TString("AddBorder.NoAlpha"), QX_TAny(true));
    ACQ_TDataTransfer& t = alpha.Add("ACQF_TAddBorder", d);
    EXPECT_EQ(t.PlaneInfo()->Count(), 3u);
    EXPECT_EQ(t.PlaneInfo()->alpha, 0);
    auto rgb = Planes(t);
    ASSERT_EQ(rgb.size(), 3u);
    for (QX_TUInt32 p = 0; p < 3; ++p)
      for (QX_TUInt32 k = 0; k < rgb[p].size(); ++k) EXPECT_EQ(rgb[p][k], Sample(k / 5, k % 5, p, 8)) << interleave;
  }
}

// The image samples of a bordered row are written once, by the previous transfer, into the
// caller's buffers at the left border; only pixel-interleaved data without its alpha plane is
// copied. The rows are the same either way.
TEST_F(Optional, BorderImageSamplesGoStraightIntoTheCallersBuffers) {
  // Notes the address it is given before the base class writes there. This shows whether the
  // border filter lets the producer write into the caller's buffer or into one of its own.
  struct Watch : TestProducer {
    using TestProducer::TestProducer;
    std::vector<const QX_TUInt8*> given;  // the first buffer of every list handed in
    QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
      given.push_back(list ? list->GetBuffer(0).Data() : nullptr);
      return TestProducer::GetNext(list);
    }
  };
  struct Case {
    QX_TInt32 interleave;
    QX_TInt32 alpha;
    bool noalpha;
    bool direct;
  };
  for (const Case c : {Case{ACQ_cLineInterleaved, 0, false, true}, Case{ACQ_cPixelInterleaved, 0, false, true},
                       Case{ACQ_cPlaneInterleaved, 0, false, true}, Case{ACQ_cLineInterleaved, 1, true, true},
                       Case{ACQ_cPixelInterleaved, 1, true, false}}) {
    SCOPED_TRACE(c.interleave * 10 + c.alpha);
    Shape s;
    s.rows = 2;
    s.columns = 3;
    s.planes = 3;
    s.encoding = 10;
    s.alpha = c.alpha;
    s.interleave = c.interleave;
    Watch producer(nullptr, s);
    // The filter is made without a pipe, directly on the producer, with 2 columns on the left and
    // 1 row on top. The 3 x 2 image thus grows to 7 columns and 4 rows. The producer is declared
    // first and so outlives the filter.
    ACQF_TAddBorder border(&producer, 2, 1, c.noalpha, QX_TArray(), false);
    const ACQ_TPlaneInfo& out = *border.PlaneInfo();
    const QX_TUInt32 planes = c.noalpha ? 2 : 3, w = 7;
    const std::size_t e = out[0].inc / 8u;
    ACQ_TBufferList* list = nullptr;
    // Plane-interleaved data: every row of plane 0, then of plane 1, and so on.
    for (QX_TUInt32 pass = 0; pass < (c.interleave == ACQ_cPlaneInterleaved ? planes : 1u); ++pass) {
      for (QX_TUInt32 y = 0; y < 4; ++y) {
        ASSERT_EQ(border.GetNext(list), 1);
        // Only the output rows 1 and 2 contain image samples; for the border rows 0 and 3 no line
        // of the producer belongs to the row.
        if (y == 1 || y == 2) {
          ASSERT_FALSE(producer.given.empty());
          // Directly written rows start 2 elements into the caller's buffer, behind the left
          // border, where an element is e bytes wide. With the alpha dropped from interleaved
          // pixels the source pixel is wider than the output pixel, so the producer needs a buffer
          // of its own.
          if (c.direct)
            EXPECT_EQ(producer.given.back(), list->GetBuffer(0).Data() + 2 * e);
          else
            EXPECT_NE(producer.given.back(), list->GetBuffer(0).Data() + 2 * e);
        }
        for (QX_TUInt32 p = 0; p < (c.interleave == ACQ_cPlaneInterleaved ? 1u : planes); ++p) {
          const QX_TUInt32 plane = c.interleave == ACQ_cPlaneInterleaved ? pass : p;
          const QX_TUInt8* row =
              c.interleave == ACQ_cPlaneInterleaved ? list->GetBuffer(0).Data() : (*list)[out[p].index];
          for (QX_TUInt32 x = 0; x < w; ++x) {
            const bool image = y >= 1 && y <= 2 && x >= 2 && x < 5;
            EXPECT_EQ(row[x * e], image ? Sample(y - 1, x - 2, plane, 8) : 128u) << y << " " << x << " " << plane;
          }
        }
      }
    }
    delete list;
  }
}

TEST_F(Optional, BorderColoursAndRefusals) {
  // 16-bit RGB with alpha, range 0..65535, no colour given: 0x8000 and an opaque alpha.
  Shape s;
  s.rows = 2;
  s.columns = 2;
  s.planes = 4;
  s.bits = 16;
  s.encoding = 10;
  s.alpha = 1;
  Pipe deep(s);
  auto& t = dynamic_cast<ACQF_TAddBorder&>(deep.Add("ACQF_TAddBorder", BorderSize(4, 4)));
  // The middle of the range is right for the colour planes but would make the border half
  // transparent, so alpha gets the full value instead.
  EXPECT_EQ(t.BorderColor(), (std::vector<QX_TUInt32>{0x8000, 0x8000, 0x8000, 0xFFFF}));
  ACQ_TBufferList* list = nullptr;
  ASSERT_EQ(t.GetNext(list), 1);
  std::uint16_t v;
  // The buffers are handed out as bytes, so the 16-bit samples are copied into a variable for the
  // comparison.
  std::memcpy(&v, (*list)[3], 2);
  EXPECT_EQ(v, 0xFFFF);
  std::memcpy(&v, (*list)[0], 2);
  EXPECT_EQ(v, 0x8000);
  delete list;

  Shape cmyk;
  cmyk.rows = 2;
  cmyk.columns = 2;
  Pipe pipe(cmyk);
  QX_TArray three;
  // One value per plane is needed: three for a CMYK image are refused, and so is an empty array.
  // The fourth value appended further down makes the list complete.
  for (int i = 0; i < 3; ++i) three.Append(QX_TAny(QX_TUInt8{0}));
  QX_TDict d = BorderSize(4, 4);
  d.Set(QX_TString("AddBorder.BorderColor"), QX_TAny(static_cast<const QX_IPackable&>(three)));
  EXPECT_EQ(RaisedWith<ACQF_EAddBorderInvalidColor>([&] { pipe.Add("ACQF_TAddBorder", d); }),
            "Color parameters are not valid");
  d.Set(QX_TString("AddBorder.BorderColor"), QX_TAny(static_cast<const QX_IPackable&>(QX_TArray())));
  EXPECT_EQ(RaisedWith<ACQF_EAddBorderInvalidColor>([&] { pipe.Add("ACQF_TAddBorder", d); }),
            "Color parameters are not valid");
  three.Append(QX_TAny(QX_TUInt8{9}));
  d.Set(QX_TString("AddBorder.BorderColor"), QX_TAny(static_cast<const QX_IPackable&>(three)));
  auto& given = dynamic_cast<ACQF_TAddBorder&>(pipe.Add("ACQF_TAddBorder", d));
  EXPECT_EQ(given.BorderColor(), (std::vector<QX_TUInt32>{0, 0, 0, 9}));
  pipe.pipes->RollBackPipe(0, pipe.producer);
  three.Append(QX_TAny(QX_TInt32{9}));
  QX_TArray wrong;
  // The count is right this time but the elements are signed 32-bit values, which are refused as
  // the wrong kind. A value that is not an array at all raises a different class, checked next.
  for (int i = 0; i < 4; ++i) wrong.Append(QX_TAny(QX_TInt32{1}));
  d.Set(QX_TString("AddBorder.BorderColor"), QX_TAny(static_cast<const QX_IPackable&>(wrong)));
  EXPECT_THROW(pipe.Add("ACQF_TAddBorder", d), QX_EIllegalCastFromAny);
  d.Set(QX_TString("AddBorder.BorderColor"), QX_TAny(QX_TInt32{1}));
  EXPECT_THROW(pipe.Add("ACQF_TAddBorder", d), QX_EIllegalCast);

  // The output may not be smaller than the image in either direction: the columns are equal here,
  // but 1 row is fewer than 2.
  EXPECT_EQ(RaisedWith<ACQF_EAddBorderInvalidSize>([&] { pipe.Add("ACQF_TAddBorder", BorderSize(2, 1)); }),
            "The size parameter is not valid");
  EXPECT_EQ(RaisedWith<ACQF_EAddBorderInvalidParameters>([&] {
              pipe.Add("ACQF_TAddBorder", Dict({{"AddBorder.OutCols", QX_TAny(QX_TInt32{3})}}));
            }),
            "A mandatory parameter is missing");
  QX_TDict none;
  // The provider cannot work out a border size by itself, so it answers false until both sizes are
  // in the dictionary.
  EXPECT_FALSE(ACQ_GetFilterParams(QX_TString("ACQF_TAddBorder"))(pipe.producer, ACQ_TPipeTarget(), none));
  QX_TDict sized = BorderSize(3, 3);
  EXPECT_TRUE(ACQ_GetFilterParams(QX_TString("ACQF_TAddBorder"))(pipe.producer, ACQ_TPipeTarget(), sized));

  Shape bits;
  bits.planes = 1;
  bits.bits = 1;
  bits.encoding = 1;
  Pipe bitmap(bits);
  try {
    bitmap.Add("ACQF_TAddBorder", BorderSize(9, 9));
    ADD_FAILURE() << "a bitmap was taken";
  } catch (const ACQ_EFilterInvalidPrevious& e) {
    EXPECT_EQ(Message(e), "Invalid previous: %s");
  }
}

TEST_F(Optional, BorderBeforeAverageKeepsThePassesOfThePipe) {
  // A pass-through border follows the lines of the previous transfer, so a stage after it
  // that watches for the end of a pass sees the real lines.
  Shape s;
  s.rows = 16;
  s.columns = 16;
  s.planes = 1;
  s.bits = 8;
  s.encoding = 7;
  Pipe pipe(s);
  pipe.Add("ACQF_TAddBorder", BorderSize(16, 16));
  ACQ_TDataTransfer& t = pipe.Add("ACQF_TPixelPick", Size(8, 8));
  EXPECT_EQ(Planes(t)[0].size(), 64u);
  // The pick reduces 16 rows to 8 but has to pull all 16 lines through the forwarding border,
  // because its grid ends on the last row.
  EXPECT_EQ(pipe.producer->delivered, 16u);
}

// ---- Buffer and rotation --------------------------------------------------------------------

namespace {
// The lines of a one-plane 8-bit transfer as rows of samples.
std::vector<std::vector<QX_TUInt32>> Rows(ACQ_TDataTransfer& t) {
  std::vector<std::vector<QX_TUInt32>> rows;
  auto planes = Planes(t);
  const QX_TUInt32 w = t.ImageInfo()->columns;
  // Steps by the output width, so the sample count has to be a whole number of lines.
  for (QX_TUInt32 k = 0; k < planes[0].size(); k += w)
    rows.emplace_back(planes[0].begin() + k, planes[0].begin() + k + w);
  return rows;
}

QX_TDict Rotate(QX_TInt32 to) { return Dict({{"Buffer.DstRotation", QX_TAny(to)}}); }

// Runs ImageMagick's convert with `operation` on a binary PPM and returns the pixels it writes.
std::vector<QX_TUInt8> Magick(const std::vector<QX_TUInt8>& rgb, QX_TUInt32 w, QX_TUInt32 h,
                              const std::string& operation, QX_TUInt32& outw, QX_TUInt32& outh) {
  // The process id keeps the files of test runs going on at the same time apart.
  const std::string base = ::testing::TempDir() + "acqf_rotate_" + std::to_string(getpid());
  {
    // The block ends with the file closed, so all pixels are on disk before the external program
    // reads them.
    FILE* f = std::fopen((base + "_in.ppm").c_str(), "wb");
    std::fprintf(f, "P6\n%u %u\n255\n", w, h);
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    std::fclose(f);
  }
  const std::string command = "convert " + base + "_in.ppm " + operation + " " + base + "_out.ppm";
  // This needs the convert program on the search path. A failed run is recorded here, and the
  // function goes on to return an empty vector if there is no output file.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  FILE* f = std::fopen((base + "_out.ppm").c_str(), "rb");
  std::vector<QX_TUInt8> out;
  if (!f) return out;
  unsigned maxval = 0;
  // The size comes from a file, so it is limited before memory is reserved for it. With an
  // unexpected header the result stays empty and the comparison in the test fails.
  if (std::fscanf(f, "P6 %u %u %u", &outw, &outh, &maxval) == 3 && maxval == 255 && outw <= 4096 && outh <= 4096) {
    // One whitespace character separates the header from the pixels and has to be skipped, or all
    // samples would be shifted by a byte.
    std::fgetc(f);
    out.resize(std::size_t{outw} * outh * 3);
    // The second resize cuts the vector to the bytes really read, so a short file shows up as a
    // wrong length and not as zero samples.
    out.resize(std::fread(out.data(), 1, out.size(), f));
  }
  std::fclose(f);
  std::remove((base + "_in.ppm").c_str());
  std::remove((base + "_out.ppm").c_str());
  return out;
}
}  // namespace

TEST_F(Optional, BufferTurnsTheSmallImageBothWays) {
  Shape s;
  s.rows = 2;
  s.columns = 3;
  s.planes = 1;
  s.encoding = 7;
  // The image is a b c over d e f, which makes the expected rows below readable as pictures.
  const QX_TUInt32 a = Sample(0, 0, 0, 8), b = Sample(0, 1, 0, 8), c = Sample(0, 2, 0, 8);
  const QX_TUInt32 d = Sample(1, 0, 0, 8), e = Sample(1, 1, 0, 8), f = Sample(1, 2, 0, 8);
  Pipe up(s);
  // The source says it is already turned once and orientation 0 is asked for, so the buffer turns
  // it back: a quarter turn anticlockwise, with c over b over a in the first column.
  up.producer->ImageInfo()->rotation = 1;
  ACQ_TDataTransfer& t = up.Add("ACQF_TBuffer", Rotate(0));
  ASSERT_NE(t.CastByName("ACQF_TLineBuffer"), nullptr);
  EXPECT_EQ(t.ImageInfo()->rows, 3u);
  EXPECT_EQ(t.ImageInfo()->rotation, 0);
  using V = std::vector<std::vector<QX_TUInt32>>;
  EXPECT_EQ(Rows(t), (V{{c, f}, {b, e}, {a, d}}));
  ACQ_TBufferList* list = nullptr;
  EXPECT_EQ(t.GetNext(list), 0);
  delete list;
  ASSERT_TRUE(t.Restart());
  EXPECT_EQ(Rows(t), (V{{c, f}, {b, e}, {a, d}}));

  Pipe turn(s);
  // The opposite case: an upright source and orientation 1 asked for, which is a quarter turn
  // clockwise and brings the last row to the front.
  EXPECT_EQ(Rows(turn.Add("ACQF_TBuffer", Rotate(1))), (V{{d, a}, {e, b}, {f, c}}));

  // The same orientation: an interleaving filter, no buffer.
  Pipe same(s);
  ACQ_TDataTransfer& i = same.Add("ACQF_TBuffer", Rotate(0));
  EXPECT_NE(i.CastByName("ACQF_TInterleaved"), nullptr);
  EXPECT_EQ(i.CastByName("ACQF_TBuffer"), nullptr);
}

TEST_F(Optional, BufferAgreesWithImageMagick) {
  Shape s;
  s.rows = 7;
  s.columns = 11;
  s.planes = 3;
  s.encoding = 10;
  s.interleave = ACQ_cPixelInterleaved;
  std::vector<QX_TUInt8> source;
  for (QX_TUInt32 y = 0; y < s.rows; ++y)
    for (QX_TUInt32 x = 0; x < s.columns; ++x)
      for (QX_TUInt32 p = 0; p < 3; ++p) source.push_back(static_cast<QX_TUInt8>(Sample(y, x, p, 8)));
  // The position in this table is the orientation number of the filter. Entry 0 is left empty and
  // skipped by the loop, because equal orientations do not create a buffer.
  const char* operations[8] = {"",      "-rotate 90",  "-rotate 180", "-rotate 270",
                               "-flop", "-transverse", "-flip",       "-transpose"};
  for (QX_TInt32 kind = 1; kind < 8; ++kind)
    for (bool single : {false, true}) {
      Pipe pipe(s);
      QX_TDict d = Rotate(kind);
      if (single) d.Set(QX_TString("Buffer.SingleOutput"), QX_TAny(true));
      ACQ_TDataTransfer& t = pipe.Add("ACQF_TBuffer", d);
      QX_TUInt32 w = 0, h = 0;
      const std::vector<QX_TUInt8> want = Magick(source, s.columns, s.rows, operations[kind], w, h);
      EXPECT_EQ(t.ImageInfo()->columns, w) << kind;
      EXPECT_EQ(t.ImageInfo()->rows, h) << kind;
      std::vector<QX_TUInt8> got;
      ACQ_TBufferList* list = nullptr;
      while (t.GetNext(list)) {
        const QX_TUInt8* data = list->GetBuffer(0).Data();
        // With a single output the one delivery holds the whole image, height times width pixels.
        // Otherwise it holds one line, as wide as the turned image.
        const QX_TUInt32 n = t.NextRegion()->h * t.NextRegion()->w;
        got.insert(got.end(), data, data + std::size_t{single ? n : w} * 3);
      }
      delete list;
      EXPECT_EQ(got, want) << operations[kind] << (single ? " single" : "");
    }
}

TEST_F(Optional, BufferInterleaveAndSingleStrip) {
  Shape s;
  s.rows = 4;
  s.columns = 5;
  s.planes = 4;
  Pipe bad(s);
  EXPECT_EQ(RaisedWith<ACQF_EBufferNotSupported>([&] {
              bad.Add("ACQF_TBuffer", Dict({{"Buffer.DstRotation", QX_TAny(QX_TInt32{2})},
                                            {"Buffer.DstInterleave", QX_TAny(QX_TInt32{3})}}));
            }),
            "Plane interleaving output is not supported");
  Pipe keep(s);
  ACQ_TDataTransfer& k =
      keep.Add("ACQF_TBuffer",
               Dict({{"Buffer.DstRotation", QX_TAny(QX_TInt32{2})}, {"Buffer.DstInterleave", QX_TAny(QX_TInt32{0})}}));
  EXPECT_EQ(k.PlaneInfo()->interleave, ACQ_cLineInterleaved);

  // Line- to pixel-interleaved on the way, turned half round: the last pixel comes first.
  Pipe pix(s);
  ACQ_TDataTransfer& p =
      pix.Add("ACQF_TBuffer", Dict({{"Buffer.DstRotation", QX_TAny(QX_TInt32{2})},
                                    {"Buffer.DstInterleave", QX_TAny(QX_TInt32{ACQ_cPixelInterleaved})}}));
  EXPECT_EQ(p.PlaneInfo()->interleave, ACQ_cPixelInterleaved);
  EXPECT_EQ((*p.PlaneInfo())[0].inc, 32);
  auto planes = Planes(p);
  for (QX_TUInt32 q = 0; q < 4; ++q) EXPECT_EQ(planes[q][0], Sample(3, 4, q, 8));

  // One strip: delivered once, again after Restart.
  Pipe full(s);
  // Orientation 0 alone would give an interleaving filter. Asking for a single strip makes the
  // full buffer necessary even though nothing is turned.
  ACQ_TDataTransfer& f = full.Add(
      "ACQF_TBuffer", Dict({{"Buffer.DstRotation", QX_TAny(QX_TInt32{0})}, {"Buffer.SingleOutput", QX_TAny(true)}}));
  EXPECT_NE(f.CastByName("ACQF_TFullBuffer"), nullptr);
  EXPECT_EQ(f.DataInfo()->transfertype, ACQ_cStripByStrip);
  EXPECT_EQ(f.ImageInfo()->transfers, 1u);
  ACQ_TBufferList* list = nullptr;
  EXPECT_EQ(f.GetNext(list), 1);
  // Rows follow each other within the strip, so row 1, column 2 of plane 1 lies 5 + 2 elements
  // into the second buffer.
  EXPECT_EQ(list->GetBuffer(1).Data()[5 + 2], Sample(1, 2, 1, 8));
  EXPECT_EQ(f.GetNext(list), 0);
  ASSERT_TRUE(f.Restart());
  EXPECT_EQ(f.GetNext(list), 1);
  delete list;
}

// The single strip (each source element put where its kind sends it) equals the line-by-line
// delivery (each output element got from where its kind takes it) for every orientation.
TEST_F(Optional, BufferStripEqualsTheLinesInEveryOrientation) {
  Shape s;
  s.rows = 3;
  s.columns = 5;
  s.planes = 2;
  for (QX_TInt32 d = 1; d < 8; ++d) {
    SCOPED_TRACE(d);
    Pipe lines(s), strip(s);
    ACQ_TDataTransfer& l = lines.Add("ACQF_TBuffer", Dict({{"Buffer.DstRotation", QX_TAny(d)}}));
    ACQ_TDataTransfer& f =
        strip.Add("ACQF_TBuffer", Dict({{"Buffer.DstRotation", QX_TAny(d)}, {"Buffer.SingleOutput", QX_TAny(true)}}));
    EXPECT_NE(l.CastByName("ACQF_TLineBuffer"), nullptr);
    EXPECT_EQ(f.ImageInfo()->rows, l.ImageInfo()->rows);
    // The odd orientations exchange rows and columns, so the 3 x 5 image has 5 rows there and
    // keeps 3 for the even ones.
    EXPECT_EQ(f.ImageInfo()->rows, d % 2 ? 5u : 3u);
    // The strip's planes, all its rows.
    std::vector<std::vector<QX_TUInt8>> all(2);
    const QX_TUInt32 n = f.NextRegion()->h * f.NextRegion()->w;
    ACQ_TBufferList* list = nullptr;
    ASSERT_EQ(f.GetNext(list), 1);
    for (QX_TUInt32 p = 0; p < 2; ++p) {
      // Line-interleaved planes have a buffer each, so a plane of the strip is one run of n bytes
      // and can be compared with the collected lines directly.
      const QX_TUInt8* data = (*list)[(*f.PlaneInfo())[p].index];
      all[p].assign(data, data + n);
    }
    delete list;
    EXPECT_EQ(all, Planes(l));
  }
}

// The pixel movers by element size: 8, 16, 32 and 64 bits have their own, any other whole
// number of bytes is copied as a block, both ways.
TEST_F(Optional, PixelMoversByElementSize) {
  // A minimal image of 16 bytes in which a position is a byte offset and the plane is ignored, so
  // the effect of a mover can be read straight from the array.
  struct Image : ACQ_TBufferImage {
    QX_TUInt8 bytes[16] = {};
    void SetLine(QX_TUInt32) override {}
    QX_TUInt8* Pixel(QX_TUInt32 position, QX_TUInt32) override { return bytes + position; }
    QX_TUInt8* PixelInverse(QX_TUInt32 position, QX_TUInt32 plane) override { return Pixel(position, plane); }
  } image;
  EXPECT_NE(dynamic_cast<ACQ_TMovePixel8*>(ACQ_NewMovePixel(image, 8).get()), nullptr);
  EXPECT_NE(dynamic_cast<ACQ_TMovePixel16*>(ACQ_NewMovePixel(image, 16).get()), nullptr);
  EXPECT_NE(dynamic_cast<ACQ_TMovePixel32*>(ACQ_NewMovePixel(image, 32).get()), nullptr);
  EXPECT_NE(dynamic_cast<ACQ_TMovePixel64*>(ACQ_NewMovePixel(image, 64).get()), nullptr);
  const std::unique_ptr<ACQ_TMovePixel> any = ACQ_NewMovePixel(image, 24);
  ASSERT_NE(dynamic_cast<ACQ_TMovePixelAny*>(any.get()), nullptr);
  // The fourth value lies behind the 3-byte element. It must not appear after Put, and the fourth
  // byte of back must stay 0 after Get, which proves that exactly three bytes are moved.
  const QX_TUInt8 three[4] = {7, 8, 9, 10};
  any->Put(three, 2, 0);
  EXPECT_EQ((std::vector<QX_TUInt8>(image.bytes, image.bytes + 6)), (std::vector<QX_TUInt8>{0, 0, 7, 8, 9, 0}));
  QX_TUInt8 back[4] = {};
  any->Get(back, 2, 0);
  EXPECT_EQ((std::vector<QX_TUInt8>(back, back + 4)), (std::vector<QX_TUInt8>{7, 8, 9, 0}));
}

// The buffer filter's refusals: an input the capability record refuses (the mismatch text), an
// element step off whole bytes, a caller's list too small for one delivery of either variant,
// and an exception of the source while the image is buffered, which passes through and leaves
// nothing behind.
TEST_F(Optional, BufferRefusalsAndTheSourcesException) {
  Shape s;
  s.rows = 3;
  s.columns = 4;
  s.planes = 2;
  Pipe segments(s);
  segments.producer->SetImageFlags(4);
  EXPECT_EQ(RaisedWith<ACQ_EFilterInvalidPrevious>([&] { segments.Add("ACQF_TBuffer", Rotate(1)); }), "NOIMAGEFLAGS ");

  // The second plane gets an increment of 12 bits, which is not a whole number of bytes, so no
  // pixel mover could address it.
  Pipe odd(s);
  (*odd.producer->PlaneInfo())[1].inc = 12;
  EXPECT_EQ(RaisedWith<ACQF_EBufferNotSupported>([&] { odd.Add("ACQF_TBuffer", Rotate(1)); }),
            "Non byte aligned input is not supported");

  // Lists are sized in 64-bit units: a line of 20 elements is more than one unit holds.
  Shape tall = s;
  tall.rows = 20;
  for (bool single : {false, true}) {
    SCOPED_TRACE(single);
    Pipe pipe(tall);
    QX_TDict d = Rotate(1);
    if (single) d.Set(QX_TString("Buffer.SingleOutput"), QX_TAny(true));
    ACQ_TDataTransfer& t = pipe.Add("ACQF_TBuffer", d);
    // Room for one element where a delivery needs a line (20 elements) or the image (80).
    auto* small = new ACQ_TBufferList(*t.PlaneInfo(), 1, QX_TArray());
    ACQ_TBufferList* list = small;
    EXPECT_THROW(t.GetNext(list), ACQ_EProducerBufferListToSmall);
    // Deletes through the original pointer; the failed call is expected to have left the list with
    // the caller.
    delete small;
  }

  for (bool single : {false, true}) {
    SCOPED_TRACE(single);
    Pipe pipe(s);
    // The first line of a turned image needs samples of every source row, so the whole image is
    // read during the first GetNext. The failure of the source therefore appears in that call for
    // both variants.
    pipe.producer->failAt = 2;
    QX_TDict d = Rotate(3);
    if (single) d.Set(QX_TString("Buffer.SingleOutput"), QX_TAny(true));
    ACQ_TDataTransfer& t = pipe.Add("ACQF_TBuffer", d);
    ACQ_TBufferList* list = nullptr;
    EXPECT_THROW(t.GetNext(list), ACQ_EProducerCannotSetRequestedParameters);
    delete list;
  }
}

// ---- Bitmap to index ------------------------------------------------------------------------

TEST_F(Optional, Bmp2IndexPixelsAndPalette) {
  for (QX_TInt32 interleave : {ACQ_cLineInterleaved, ACQ_cPixelInterleaved}) {
    Shape s;
    s.rows = 3;
    s.columns = 19;
    s.planes = 3;
    s.bits = 1;
    s.encoding = 1;
    s.interleave = interleave;
    Pipe pipe(s);
    ACQ_TDataTransfer& t = pipe.Add("ACQF_TBmp2Index");
    EXPECT_EQ(t.ChannelEncoding(), 3u);
    EXPECT_EQ((*t.InkInfo())[0].name.ToUTF8(), std::string("red"));
    EXPECT_EQ((*t.InkInfo())[2].type.ToUTF8(), std::string("display"));
    const QX_TUInt8* five = t.PaletteInfo()->GetColor(5);
    // Colour 5 is binary 101 and the first plane is the highest bit, so red and blue are on and
    // green is off.
    EXPECT_EQ(std::vector<int>(five, five + 3), (std::vector<int>{255, 0, 255}));
    auto planes = Planes(t);
    ASSERT_EQ(planes[0].size(), 3u * 19);
    for (QX_TUInt32 k = 0; k < planes[0].size(); ++k) {
      const QX_TUInt32 y = k / 19, x = k % 19;
      // The index is built in the same order: plane 0 counts 4, plane 1 counts 2 and plane 2
      // counts 1.
      const QX_TUInt32 want = Sample(y, x, 0, 1) << 2 | Sample(y, x, 1, 1) << 1 | Sample(y, x, 2, 1);
      EXPECT_EQ(planes[0][k], want) << interleave << " " << k;
    }
  }
}

// The unpacking schedule repeats after 8 / gcd(N, 8) pixels; each step loads the bytes that
// bring the unconsumed bits to N and shifts the pixel's bits down.
TEST_F(Optional, Bmp2IndexUnpackSchedule) {
  using Step = std::pair<int, int>;  // bytes, shift
  // Traced for 3 bits: one byte brings 8 bits, the first pixel is shifted down by 5 and the second
  // by 2. Two bits remain, too few, so the next byte makes 10 and the shift is 7. After 8 pixels
  // the 24 bits of 3 bytes are used up.
  const std::vector<std::pair<QX_TUInt16, std::vector<Step>>> cases = {
      {1, {{1, 7}, {0, 6}, {0, 5}, {0, 4}, {0, 3}, {0, 2}, {0, 1}, {0, 0}}}, {2, {{1, 6}, {0, 4}, {0, 2}, {0, 0}}},
      {3, {{1, 5}, {0, 2}, {1, 7}, {0, 4}, {0, 1}, {1, 6}, {0, 3}, {0, 0}}}, {4, {{1, 4}, {0, 0}}},
      {5, {{1, 3}, {1, 6}, {0, 1}, {1, 4}, {1, 7}, {0, 2}, {1, 5}, {0, 0}}}, {6, {{1, 2}, {1, 4}, {1, 6}, {0, 0}}},
      {7, {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {0, 0}}}, {8, {{1, 0}}},
  };
  for (const auto& [bits, want] : cases) {
    std::vector<Step> got;
    for (const auto& step : ACQF_TBmp2Index::UnpackSchedule(bits)) got.emplace_back(step.bytes, step.shift);
    EXPECT_EQ(got, want) << bits;
  }
  // An index has to fit a byte, so 1 to 8 bits are the valid range, and other widths get an empty
  // schedule.
  EXPECT_TRUE(ACQF_TBmp2Index::UnpackSchedule(0).empty());
  EXPECT_TRUE(ACQF_TBmp2Index::UnpackSchedule(9).empty());
  // The filter on packed four-plane pixels runs the schedule of 4 bits.
  Shape s;
  s.rows = 2;
  s.columns = 9;
  s.planes = 4;
  s.bits = 1;
  s.encoding = 11;
  Pipe pipe(s);
  auto& filter = dynamic_cast<ACQF_TBmp2Index&>(pipe.Add("ACQF_TBmp2Index"));
  // Four planes give 8 / gcd(4, 8) = 2 steps, the high half of the byte and then the low half.
  EXPECT_EQ(filter.UnpackTable().size(), 2u);
  auto planes = Planes(filter);
  ASSERT_EQ(planes[0].size(), 2u * 9);
  for (QX_TUInt32 k = 0; k < planes[0].size(); ++k) {
    const QX_TUInt32 y = k / 9, x = k % 9;
    QX_TUInt32 want = 0;
    for (QX_TUInt32 p = 0; p < 4; ++p) want = want << 1 | Sample(y, x, p, 1);
    EXPECT_EQ(planes[0][k], want) << k;
  }
}

TEST_F(Optional, Bmp2IndexTransitionsAgreeWithThePixels) {
  Shape s;
  s.rows = 5;
  s.columns = 37;
  s.planes = 4;
  s.bits = 1;
  s.encoding = 11;
  s.run = 3;
  Pipe pipe(s);
  // The input is now one list of transitions per plane. The filter has to merge the four lists
  // into runs of a common index instead of unpacking bits.
  pipe.pipes->InsertCompress(0, ACQ_cTransitions4);
  ACQ_TDataTransfer& t = pipe.Add("ACQF_TBmp2Index");
  EXPECT_EQ(t.PlaneInfo()->compression, ACQ_cColorTransitions44);
  EXPECT_EQ(t.ChannelEncoding(), 4u);
  ACQ_TBufferList* list = nullptr;
  for (QX_TUInt32 y = 0; y < s.rows; ++y) {
    ASSERT_EQ(t.GetNext(list), 1);
    const std::uint32_t* w = reinterpret_cast<const std::uint32_t*>(list->GetBuffer(0).Data());
    std::vector<QX_TUInt32> pixels(s.columns, 0);
    QX_TUInt32 start = 0;
    for (QX_TUInt32 r = 0; r < w[0]; ++r) {
      for (QX_TUInt32 x = start; x < w[2 + 2 * r] && x < s.columns; ++x) pixels[x] = w[1 + 2 * r];
      start = w[2 + 2 * r];
    }
    for (QX_TUInt32 x = 0; x < s.columns; ++x) {
      QX_TUInt32 want = 0;
      // The sample is asked for with the same run length of 3 as the shape, otherwise the expected
      // bits would differ from those the producer compressed.
      for (QX_TUInt32 p = 0; p < 4; ++p) want = want << 1 | Sample(y, x, p, 1, 3);
      EXPECT_EQ(pixels[x], want) << y << " " << x;
    }
  }
  delete list;
}

namespace {
// Transitions4 lines of two planes over 10 columns, as the test gives them.
class RunsProducer : public TestProducer {
 public:
  RunsProducer(ACQ_TFactory* f, const Shape& s, std::vector<std::vector<std::uint32_t>> r)
      : TestProducer(f, s), runs(std::move(r)) {
    planeinfo->compression = ACQ_cTransitions4;
    // Room for the leading count and for up to one transition in each column.
    planeinfo->maxelements = s.columns + 1;
    // Transitions4 lines are 32-bit values, as the compressor announces them.
    for (QX_TUInt32 p = 0; p < planeinfo->Count(); ++p) (*planeinfo)[p].inc = 32;
  }
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    if (nextregion->t >= shape.rows) return 0;
    if (!list) list = NewBufferList(0);
    // Each plane's line is the number of its transitions followed by their columns. The first one
    // switches the plane on, the next one off, so {2, 5} sets the columns 2 to 4.
    for (QX_TUInt32 p = 0; p < runs.size(); ++p) {
      std::uint32_t* w = reinterpret_cast<std::uint32_t*>((*list)[p]);
      w[0] = static_cast<std::uint32_t>(runs[p].size());
      for (std::size_t i = 0; i < runs[p].size(); ++i) w[1 + i] = runs[p][i];
    }
    ++nextregion->t;
    return 1;
  }
  std::vector<std::vector<std::uint32_t>> runs;
};
class RunsFactory : public TestFactory {
 public:
  RunsFactory(const Shape& s, std::vector<std::vector<std::uint32_t>> r)
      : TestFactory(s, {s.interleave}, {ACQ_cTransitions4}), runs(std::move(r)) {}
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest&) override { return new RunsProducer(this, shape, runs); }
  std::vector<std::vector<std::uint32_t>> runs;
};

// The records of one line; elements > 0: into a caller's own buffer of exactly that many
// elements.
std::vector<std::uint32_t> IndexRecords(std::vector<std::vector<std::uint32_t>> runs, QX_TUInt32 elements = 0) {
  Shape s;
  s.rows = 1;
  s.columns = 10;
  s.planes = static_cast<QX_TUInt16>(runs.size());
  s.bits = 1;
  s.encoding = 11;
  ACQ_TPipeFactory pipes(std::make_unique<RunsFactory>(s, runs), 1);
  ACQ_ProducerRequest r;
  r.compression = ACQ_cTransitions4;
  r.transfertype = ACQ_cLineByLine;
  r.interleaving = s.interleave;
  pipes.CreatePixelData(r, 0, 0);
  (*pipes.GetPipe(0)->InkInfo())[0].type = QX_TString("process");
  pipes.CreateFilter(0, QX_TString("ACQF_TBmp2Index"), QX_TDict(), 0);
  std::vector<QX_TUInt8> own;
  std::unique_ptr<IOB_TMemoryRef> buffer;
  ACQ_TBufferList* list = nullptr;
  if (elements) {
    // A record is a 32-bit value and a 32-bit end, hence 64 bits per element.
    own.assign(ACQ_BufferSize(ACQ_cColorTransitions44, elements, 64), 0);
    // Refers to the bytes in own without holding them. The vector is declared first so that it
    // outlives the reference, and the reference outlives the list that uses it.
    buffer = std::make_unique<IOB_TMemoryRef>(static_cast<QX_TUInt32>(own.size()), own.data());
    QX_TArray supplied;
    supplied.Append(QX_TAny(static_cast<QX_TPointer>(buffer.get())));
    list = pipes.GetPipe(0)->NewBufferList(supplied, elements);
  }
  // Deletes the list however the function is left. It holds a reference to the pointer because
  // GetNext may create the list later, and it is declared last so that the list goes before its
  // memory. The returned vector is copied before that happens.
  struct Owner {
    ACQ_TBufferList*& l;
    ~Owner() { delete l; }
  } owner{list};
  EXPECT_EQ(pipes.GetPipe(0)->GetNext(list), 1);
  const std::uint32_t* w = reinterpret_cast<const std::uint32_t*>(list->GetBuffer(0).Data());
  return std::vector<std::uint32_t>(w, w + 1 + 2 * w[0]);
}
}  // namespace

// Input of 8-bit planes is refused by the capability record, a caller's list too small for the
// delivery by the producer error, and a single bitmap plane goes through with a log line.
TEST_F(Optional, Bmp2IndexRefusalsAndTheSinglePlaneLog) {
  Shape wide;
  wide.planes = 3;
  wide.bits = 8;
  wide.encoding = 10;
  Pipe a(wide);
  EXPECT_EQ(RaisedWith<ACQ_EFilterInvalidPrevious>([&] { a.Add("ACQF_TBmp2Index"); }), "NOBPP ");
  Shape bits;
  bits.planes = 3;
  bits.bits = 1;
  bits.encoding = 1;
  bits.columns = 40;
  Pipe b(bits);
  ACQ_TDataTransfer& t = b.Add("ACQF_TBmp2Index");
  std::unique_ptr<ACQ_TBufferList> small(t.NewBufferList(1));
  ACQ_TBufferList* list = small.get();
  EXPECT_THROW(t.GetNext(list), ACQ_EProducerBufferListToSmall);

  // Static because the sink below is a plain function pointer: its lambda may not capture, but it
  // can use a variable of static duration.
  static std::vector<std::string> logged;
  logged.clear();
  const LWQ_TMessageSinks old =
      LWQ_SetMessageSinks({nullptr, [](const char* line) { logged.push_back(line); }, nullptr});
  Shape one;
  one.planes = 1;
  one.bits = 1;
  one.encoding = 1;
  Pipe c(one);
  c.Add("ACQF_TBmp2Index");
  // Puts the former sinks back before the result is checked, so that later tests do not write into
  // this vector.
  LWQ_SetMessageSinks(old);
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      std::string("LOG: Performance leak: ACQF_TBmp2Index filter used for a single-plane bitmap\n")),
            logged.end());
}

TEST_F(Optional, Bmp2IndexTransitionRecordsAndRefusals) {
  // Plane 0 is on from 2 to 5 and plane 1 from 4 to 8. The index is 0 up to 2, 2 up to 4, 3 up to
  // 5 and 1 up to 8. The 0 from 8 to the end is left out, so there are four records, and a line
  // without transitions has none.
  EXPECT_EQ(IndexRecords({{2, 5}, {4, 8}}), (std::vector<std::uint32_t>{4, 0, 2, 2, 4, 3, 5, 1, 8}));
  EXPECT_EQ(IndexRecords({{}, {}}), (std::vector<std::uint32_t>{0}));
  // A run reaching the end of the line is closed at the columns.
  EXPECT_EQ(IndexRecords({{0}, {6}}), (std::vector<std::uint32_t>{2, 2, 6, 3, 10}));
  // A caller's list that holds the region's elements (one line of 10 columns) takes the records.
  EXPECT_EQ(IndexRecords({{2, 5}, {4, 8}}, 10), (std::vector<std::uint32_t>{4, 0, 2, 2, 4, 3, 5, 1, 8}));
  // The densest line: plane 0 changes at each column, which gives nine records with the trailing 0
  // left out. The count and the records take 19 values of 32 bits and must fit a buffer made for
  // 10 elements.
  EXPECT_EQ(IndexRecords({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}}, 10),
            (std::vector<std::uint32_t>{9, 2, 1, 0, 2, 2, 3, 0, 4, 2, 5, 0, 6, 2, 7, 0, 8, 2, 9}));

  Shape nine;
  // Nine planes would need a 9-bit index, one more than a byte holds.
  nine.planes = 9;
  nine.bits = 1;
  nine.encoding = 15;
  Pipe many(nine);
  EXPECT_THROW(many.Add("ACQF_TBmp2Index"), ACQF_EBmp2IndexTooManyPlanes);
  Shape two;
  two.planes = 2;
  two.bits = 1;
  two.encoding = 15;
  Pipe pair(two);
  // With this encoding the colours cannot be derived from the encoding alone, and the ink
  // information does not supply them either, so no palette can be built.
  EXPECT_THROW(pair.Add("ACQF_TBmp2Index"), ACQF_EBmp2IndexMissingInkInfo);
  // No mandatory-parameter provider is registered.
  EXPECT_THROW(ACQ_FindCreator(QX_TString("ACQ_TFilter_Params"), QX_TString("ACQF_TBmp2Index")), QX_EException);

  Shape one;
  one.planes = 1;
  one.bits = 1;
  one.encoding = 1;
  one.columns = 9;
  Pipe single(one);
  ACQ_TDataTransfer& t = single.Add("ACQF_TBmp2Index");
  // With one plane the index is the bit itself, 0 or 1, and the two palette entries carry the
  // meaning.
  EXPECT_EQ(t.ChannelEncoding(), 5u);
  EXPECT_EQ(t.PaletteInfo()->GetColor(1)[0], 255);
  auto planes = Planes(t);
  for (QX_TUInt32 k = 0; k < planes[0].size(); ++k) EXPECT_EQ(planes[0][k], Sample(k / 9, k % 9, 0, 1));
}
