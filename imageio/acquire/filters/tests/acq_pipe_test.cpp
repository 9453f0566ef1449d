// The pipe factory: negotiation inserts the basic filters in their order, filters are fitted
// to what they accept, and every failure leaves the pipes as they were.
#include "acq_test_producer.h"

#include <acqfilters/acqf_filters.h>
#include <acquire/acq_pipe.h>

using namespace acqtest;

namespace {

// Builds pipes on a test producer and checks which filters the pipe factory puts in, in which
// order, and what is left after a failure. Each test describes an image with a Shape, makes a
// factory that offers certain interleavings and compressions, and creates pixel data or filters on
// it. Chain then shows the structure of the pipe, and Drain is compared with reference bytes to
// show that the data is right as well. SetUp must register the basic filters and the test filters
// first, since the factory is asked for the latter by name.
struct Pipes : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
    RegisterTestFilters();
  }
  static void RegisterTestFilters();
};

// A consumer-side filter that accepts what its flags say and changes nothing.
ACQ_TFilterFlags g_lineOnly, g_sixteenBits, g_rgbOnly;

class Accepting : public ACQ_TFilter {
 public:
  Accepting(ACQ_TDataTransfer* previous, const ACQ_TFilterFlags& flags) : ACQ_TFilter(previous) {
    const ACQ_TValidityFlags v = previous->MatchFilterFlags(flags);
    if (v) IOG_RAISE(ACQ_EFilterInvalidPrevious(QX_TString(ACQ_ValidityFlagsText(v).c_str())));
  }
};

// Appends to the lists without clearing them, so it must run once per record. Uncompressed,
// line-by-line data without alpha is common to the test filters; interleaving, bits and encoding
// are what they differ in.
void Fill(ACQ_TFilterFlags& f, std::initializer_list<QX_TInt32> interleavings, std::initializer_list<QX_TUInt8> bits,
          std::initializer_list<QX_TInt32> encodings) {
  f.imageflags = 0x3F;
  f.compressions.Append(QX_TAny(QX_TInt32{0}));
  f.transfertypes.Append(QX_TAny(QX_TInt32{1}));
  for (QX_TInt32 i : interleavings) f.interleavings.Append(QX_TAny(i));
  for (QX_TUInt8 b : bits) f.bits.Append(QX_TAny(b));
  for (QX_TInt32 e : encodings) f.encodings.Append(QX_TAny(e));
  f.alphas.Append(QX_TAny(QX_TInt32{0}));
}

void Pipes::RegisterTestFilters() {
  // SetUp runs before each test, but the flag records and registrations are global. Without this
  // guard a second test would append the same values again.
  static bool done = false;
  if (done) return;
  done = true;
  Fill(g_lineOnly, {ACQ_cLineInterleaved}, {8}, {11});
  Fill(g_sixteenBits, {ACQ_cLineInterleaved, ACQ_cPixelInterleaved}, {16}, {11});
  Fill(g_rgbOnly, {ACQ_cLineInterleaved}, {8}, {10});
  // A filter is registered in two parts under one name: a creator, and a function returning its
  // flags. Both use the same global record, which outlives the pipes made in the tests.
  ACQ_RegisterFilter(QX_TString("TEST_TLineOnly"), [](ACQ_TDataTransfer* p, const QX_TDict&) -> ACQ_TFilter* {
    return new Accepting(p, g_lineOnly);
  });
  ACQ_RegisterFilterFlags(QX_TString("TEST_TLineOnly"), []() -> const ACQ_TFilterFlags* { return &g_lineOnly; });
  ACQ_RegisterFilter(QX_TString("TEST_TSixteen"), [](ACQ_TDataTransfer* p, const QX_TDict&) -> ACQ_TFilter* {
    return new Accepting(p, g_sixteenBits);
  });
  ACQ_RegisterFilterFlags(QX_TString("TEST_TSixteen"), []() -> const ACQ_TFilterFlags* { return &g_sixteenBits; });
  ACQ_RegisterFilter(QX_TString("TEST_TRgbOnly"),
                     [](ACQ_TDataTransfer* p, const QX_TDict&) -> ACQ_TFilter* { return new Accepting(p, g_rgbOnly); });
  ACQ_RegisterFilterFlags(QX_TString("TEST_TRgbOnly"), []() -> const ACQ_TFilterFlags* { return &g_rgbOnly; });
}

// The classes of a pipe from its last transfer down to the producer.
std::vector<std::string> Chain(ACQ_TDataTransfer* t) {
  std::vector<std::string> names;
  while (t) {
    // The basic filters are told apart by class name. They are filters too, so the general test
    // for ACQ_TFilter has to come after the named ones.
    names.emplace_back(t->CastByName("ACQF_TInterleaved")       ? "Interleaved"
                       : t->CastByName("ACQF_TCompress")        ? "Compress"
                       : t->CastByName("ACQF_TPlaneSelection")  ? "PlaneSelection"
                       : t->CastByName("ACQF_TRectSelection")   ? "RectSelection"
                       : t->CastByName("ACQF_TIndex2TrueColor") ? "Index2TrueColor"
                       : t->CastByName("ACQF_TAlphaPlane")      ? "AlphaPlane"
                       : dynamic_cast<ACQ_TFilter*>(t)          ? "Filter"
                                                                : "Producer");
    // A transfer that is not a filter has no previous one and ends the walk, which makes the
    // producer the last name in the list.
    auto* f = dynamic_cast<ACQ_TFilter*>(t);
    t = f ? f->Previous() : nullptr;
  }
  return names;
}

struct Made {
  TestFactory* factory;  // owned by the pipe factory
  std::unique_ptr<ACQ_TPipeFactory> pipes;
};

Made MakePipes(const Shape& s, std::initializer_list<QX_TInt32> interleavings,
               std::initializer_list<QX_TInt32> compressions = {ACQ_cNoCompress}, QX_TUInt8 canflags = 0,
               QX_TUInt8 maxprod = 1) {
  // The plain pointer is kept because ownership passes to the pipe factory on the next line. It
  // lets a test read lastRequest, but is valid only as long as pipes lives.
  auto* f = new TestFactory(s, interleavings, compressions, canflags);
  return {f, std::make_unique<ACQ_TPipeFactory>(std::unique_ptr<ACQ_TFactory>(f), maxprod)};
}

ACQ_ProducerRequest Request(QX_TInt32 interleaving, QX_TInt32 compression = ACQ_cNoCompress) {
  ACQ_ProducerRequest r;
  r.index = 0;
  r.compression = compression;
  r.transfertype = ACQ_cLineByLine;
  r.interleaving = interleaving;
  return r;
}

}  // namespace

TEST_F(Pipes, NegotiationInsertsTheBasicFiltersInTheirOrder) {
  Shape s;
  // The producer offers pixel interleaving only and the request asks for lines, so the factory has
  // to bridge the gap with a filter.
  s.interleave = ACQ_cPixelInterleaved;
  s.columns = 13;
  Made m = MakePipes(s, {ACQ_cPixelInterleaved});
  // The result is the new pipe's number, and the last argument comes back as its tag.
  EXPECT_EQ(m.pipes->CreatePixelData(Request(ACQ_cLineInterleaved), 1, 3), 0);
  EXPECT_EQ(m.pipes->GetNumberOfPipes(), 1u);
  EXPECT_EQ(m.pipes->GetPipeTag(0), 3);
  // The producer must be asked for what it can deliver, not for what the caller wanted.
  EXPECT_EQ(m.factory->lastRequest.interleaving, ACQ_cPixelInterleaved);
  EXPECT_EQ(Chain(m.pipes->GetPipe(0)), (std::vector<std::string>{"Interleaved", "Producer"}));
  Shape asLine = s;
  asLine.interleave = ACQ_cLineInterleaved;
  EXPECT_EQ(Drain(*m.pipes->GetPipe(0)), Reference(asLine, "line"));
  EXPECT_THROW(m.pipes->GetPipe(1), ACQ_EPipeNotValidIndex);
  // MakePipes allows one producer by default, so a second request is refused even though it is
  // valid in itself.
  EXPECT_THROW(m.pipes->CreatePixelData(Request(ACQ_cLineInterleaved), 1, 3), ACQ_EPipeTooManyProducers);

  // Both an interleaving and a compression: the interleaving comes first.
  Shape bits = s;
  // Transition runs describe 1-bit data, so this image has three planes of one bit each.
  bits.bits = 1;
  bits.planes = 3;
  bits.encoding = 11;
  Made two = MakePipes(bits, {ACQ_cPixelInterleaved});
  two.pipes->CreatePixelData(Request(ACQ_cLineInterleaved, ACQ_cTransitions4), 1, 0);
  EXPECT_EQ(two.factory->lastRequest.compression, ACQ_cNoCompress);
  // Chain lists from the output end, so Compress standing first means that it runs last, on lines
  // that are already separated by plane.
  EXPECT_EQ(Chain(two.pipes->GetPipe(0)), (std::vector<std::string>{"Compress", "Interleaved", "Producer"}));
  Shape bitsLine = bits;
  bitsLine.interleave = ACQ_cLineInterleaved;
  EXPECT_EQ(Drain(*two.pipes->GetPipe(0)), Reference(bitsLine, "trans4"));

  // Plane and rectangle selection, which the producer cannot do, come before the others; the
  // producer sees neither key.
  Made sel = MakePipes(s, {ACQ_cPixelInterleaved});
  ACQ_ProducerRequest r = Request(ACQ_cPixelInterleaved);
  r.parameters.Set("PlaneSelection", QX_TAny(QX_TInt32{2}));
  // Top 1, left 2, height 2 and width 5; the last 0 stands for pixels as the unit.
  r.parameters.Set("RectSelection", QX_TAny(static_cast<const QX_IPackable&>(ACQ_TRRectangle(1, 2, 2, 5, 0))));
  sel.pipes->CreatePixelData(r, 1, 0);
  EXPECT_TRUE(sel.factory->lastRequest.parameters.IsEmpty());
  EXPECT_EQ(Chain(sel.pipes->GetPipe(0)), (std::vector<std::string>{"RectSelection", "PlaneSelection", "Producer"}));
  const std::vector<QX_TUInt8> plane = Reference(s, "select 2");
  std::vector<QX_TUInt8> want;
  // A row of the selected plane has 13 bytes. Rows 1 and 2 with columns 2 to 6 are bytes 15 to 19
  // and 28 to 32, so 10 bytes are expected.
  for (QX_TUInt32 y = 1; y < 3; ++y) want.insert(want.end(), plane.begin() + y * 13 + 2, plane.begin() + y * 13 + 7);
  EXPECT_EQ(Drain(*sel.pipes->GetPipe(0)), want);
}

TEST_F(Pipes, WithoutNegotiationTheRequestGoesUnchanged) {
  Shape s;
  Made m = MakePipes(s, {ACQ_cLineInterleaved});
  ACQ_ProducerRequest r = Request(ACQ_cPixelInterleaved, ACQ_cTransitions4);
  r.parameters.Set("MSB", QX_TAny(true));
  // The 0 turns negotiation off. The producer does not offer this interleaving or compression, yet
  // it must receive both as they were asked for, and no filter may be added.
  m.pipes->CreatePixelData(r, 0, 0);
  EXPECT_EQ(m.factory->lastRequest.interleaving, ACQ_cPixelInterleaved);
  EXPECT_EQ(m.factory->lastRequest.compression, ACQ_cTransitions4);
  EXPECT_EQ(Chain(m.pipes->GetPipe(0)), (std::vector<std::string>{"Producer"}));

  Made msb = MakePipes(s, {ACQ_cLineInterleaved});
  try {
    // The same request with negotiation on must fail. The message is compared too, because the
    // exception type is shared by other missing filters.
    msb.pipes->CreatePixelData(r, 1, 0);
    ADD_FAILURE();
  } catch (const ACQ_EPipeNoAvailableBasicFilter& e) {
    EXPECT_EQ(std::string(e.GetMessage().ToUTF8()), "A basic filter is not available: Negotiation substitution");
  }
  EXPECT_EQ(msb.pipes->GetNumberOfPipes(), 0u);
  // A limit of 0 producers and a missing factory are both refused at construction, with different
  // exceptions.
  EXPECT_THROW(ACQ_TPipeFactory(std::make_unique<TestFactory>(s), 0), ACQ_EPipeInvalidParameter);
  EXPECT_THROW(ACQ_TPipeFactory(), ACQ_EPipeNoFactory);
}

TEST_F(Pipes, AFailedInsertionRemovesTheWholeNewPipe) {
  Shape s;
  s.interleave = ACQ_cPixelInterleaved;
  Made m = MakePipes(s, {ACQ_cPixelInterleaved});
  ACQ_ProducerRequest r = Request(ACQ_cLineInterleaved);
  r.parameters.Set("PlaneSelection", QX_TAny(QX_TInt32{9}));  // no such plane
  // The filter's own exception must reach the caller unchanged instead of being replaced by a
  // general pipe error.
  EXPECT_THROW(m.pipes->CreatePixelData(r, 1, 0), ACQF_EPlaneSelectionWrongPlane);
  EXPECT_EQ(m.pipes->GetNumberOfPipes(), 0u);
  // With a limit of one producer this call would throw if the failed pipe were still counted.
  EXPECT_EQ(m.pipes->CreatePixelData(Request(ACQ_cLineInterleaved), 1, 0), 0);  // number 0 again
  EXPECT_EQ(m.pipes->GetNumberOfPipes(), 1u);
  // A rectangle selection that is no rectangle fails the checked cast; no pipe is added.
  Made n = MakePipes(s, {ACQ_cPixelInterleaved});
  ACQ_ProducerRequest q = Request(ACQ_cPixelInterleaved);
  q.parameters.Set("RectSelection", QX_TAny(QX_TInt32{4}));
  EXPECT_THROW(n.pipes->CreatePixelData(q, 1, 0), QX_EIllegalCast);
  EXPECT_EQ(n.pipes->GetNumberOfPipes(), 0u);
}

TEST_F(Pipes, FiltersAreFittedToWhatTheyAcceptOrRefusedWithTheirPipeKept) {
  Shape s;
  s.interleave = ACQ_cPixelInterleaved;
  // The limit of 3 leaves room for a second pipe, which the refusals below are tried on after the
  // first has been drained.
  Made m = MakePipes(s, {ACQ_cPixelInterleaved}, {ACQ_cNoCompress}, 0, 3);
  m.pipes->CreatePixelData(Request(ACQ_cPixelInterleaved), 1, 0);
  // The filter takes lines and the pipe delivers pixels. The final 1 asks for fitting, so an
  // interleaving filter has to appear between the two.
  m.pipes->CreateFilter(0, QX_TString("TEST_TLineOnly"), QX_TDict(), 1);
  EXPECT_EQ(Chain(m.pipes->GetPipe(0)), (std::vector<std::string>{"Filter", "Interleaved", "Producer"}));
  Shape asLine = s;
  asLine.interleave = ACQ_cLineInterleaved;
  EXPECT_EQ(Drain(*m.pipes->GetPipe(0)), Reference(asLine, "line"));

  // Other bits per plane have no basic filter: refused, and the pipe is as it was.
  m.pipes->CreatePixelData(Request(ACQ_cPixelInterleaved), 1, 0);
  // The pipe's last transfer is remembered by address, so the later comparisons show that the very
  // same object is in place and not a rebuilt one.
  ACQ_TDataTransfer* before = m.pipes->GetPipe(1);
  try {
    m.pipes->CreateFilter(1, QX_TString("TEST_TSixteen"), QX_TDict(), 1);
    ADD_FAILURE();
  } catch (const ACQ_EPipeNoAvailableBasicFilter& e) {
    EXPECT_EQ(std::string(e.GetMessage().ToUTF8()), "A basic filter is not available: Bits per plane transformation");
  }
  EXPECT_EQ(m.pipes->GetPipe(1), before);
  // A refused encoding asks for index to true colour first; here the image has no palette,
  // so that fails and the pipe is rolled back to where it was.
  EXPECT_THROW(m.pipes->CreateFilter(1, QX_TString("TEST_TRgbOnly"), QX_TDict(), 1), QX_EException);
  EXPECT_EQ(m.pipes->GetPipe(1), before);
  // Two pipes exist, with numbers 0 and 1, so 2 is the first invalid index.
  EXPECT_THROW(m.pipes->CreateFilter(2, QX_TString("TEST_TLineOnly"), QX_TDict(), 1), ACQ_EPipeNotValidIndex);
  // Runs the pipes once more after the refusals; an exception here would fail the test.
  m.pipes->ProcessAllData();
}

TEST_F(Pipes, APaletteImageGetsTrueColourBeforeAFilterThatWantsIt) {
  Shape s;
  s.planes = 1;
  s.encoding = 3;  // IndexedRgb
  s.interleave = ACQ_cLineInterleaved;
  auto* f = new TestFactory(s, {ACQ_cLineInterleaved});
  ACQ_TPipeFactory pipes(std::unique_ptr<ACQ_TFactory>(f), 1);
  pipes.CreatePixelData(Request(ACQ_cLineInterleaved), 1, 0);
  // The cast is valid only at this point: no filter has been added yet, so the pipe's last
  // transfer is still the producer.
  auto* producer = static_cast<TestProducer*>(pipes.GetPipe(0));
  producer->InkInfo()->inks.resize(3);
  auto palette = std::make_unique<ACQ_TPaletteInfo>(3, 256, false, false);
  // The palette holds 3 channels of 256 entries, 768 values in a fixed pattern: entry 1 is 37 and
  // entry 7 is 259 % 251 = 8. The reference bytes depend on these values, so the formula cannot be
  // changed here alone.
  for (QX_TUInt32 i = 0; i < 256 * 3; ++i) palette->colortable[i] = static_cast<QX_TUInt8>(i * 37 % 251);
  // The palette must be in place before the filter is requested, because the conversion to true
  // colour cannot be inserted without one.
  producer->SetPalette(std::move(palette));
  pipes.CreateFilter(0, QX_TString("TEST_TRgbOnly"), QX_TDict(), 1);
  // The filter refuses the palette encoding, and the factory answers by placing the conversion
  // ahead of it.
  EXPECT_EQ(Chain(pipes.GetPipe(0)), (std::vector<std::string>{"Filter", "Index2TrueColor", "Producer"}));
  EXPECT_EQ(Drain(*pipes.GetPipe(0)), Reference(s, "palette 3 256"));
}
