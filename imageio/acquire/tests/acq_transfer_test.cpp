// The data-transfer protocol: accessors of each kind, GetNext with caller lists, SkipNext,
// ProcessAllData, the printed forms, the producer factory and registration by name.
#include "acq_test_producer.h"

#include <ftd/ftd_core.h>

#include <QXTypes/qx_streams.h>

#include <sstream>

using namespace acqtest;

namespace {

// The module start runs before each test body, and the fatal assertion keeps the body from running
// if it fails.
struct Started : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQUIRE__()); }
};

using Transfer = Started;
using Factory = Started;

std::string Printed(const QX_IPrintable& p) {
  std::ostringstream out;
  p.Print(out);
  return out.str();
}

// A line-work source of three knots. Overriding one GetNext hides the inherited overloads, so the
// using declaration is needed for calls with a buffer list to reach the base and raise.
class Masks : public ACQ_TLWMaskTransfer {
 public:
  // Filling these two infos is what makes ImageInfo and LWMaskInfo answer; the transfer's other
  // accessors are left to the base class.
  explicit Masks(ACQ_TFactory* f) : ACQ_TLWMaskTransfer(f) {
    imageinfo = std::make_unique<ACQ_TImageInfo>();
    lwmaskinfo = std::make_unique<ACQ_TLWMaskInfo>();
  }
  using ACQ_TLWMaskTransfer::GetNext;
  QX_TInt32 GetNext(ACQ_TKnotRecord& knot) override {
    if (left == 0) return 0;
    --left;
    knot.kind = 1;
    return 1;
  }
  int left = 3;
};

}  // namespace

TEST_F(Transfer, EveryKindAnswersOrRaisesAsItsRoleSays) {
  // The root class raises the same error for any of these calls, in contrast to the derived
  // classes below, whose errors name the value that is absent.
  ACQ_TDataTransfer base;
  EXPECT_THROW(base.Factory(), ACQ_EProducerPureMethodCall);
  EXPECT_THROW(base.ImageInfo(), ACQ_EProducerPureMethodCall);
  EXPECT_THROW(base.Restart(), ACQ_EProducerPureMethodCall);
  ACQ_TBufferList* none = nullptr;
  EXPECT_THROW(base.GetNext(none), ACQ_EProducerPureMethodCall);

  ACQ_TPixelDataTransfer empty(nullptr);
  EXPECT_EQ(empty.DataInfo()->producertype, ACQ_cPixelDataProducer);
  EXPECT_THROW(empty.Factory(), ACQ_EProducerFactoryNotDefined);
  EXPECT_THROW(empty.ImageInfo(), ACQ_EProducerImageInfoNotDefined);
  EXPECT_THROW(empty.ChannelEncoding(), ACQ_EProducerChannelEncodingNotDefined);
  EXPECT_THROW(empty.PlaneInfo(), ACQ_EProducerPlaneInfoNotDefined);
  EXPECT_THROW(empty.InkInfo(), ACQ_EProducerInkInfoNotDefined);
  EXPECT_THROW(empty.PaletteInfo(), ACQ_EProducerPaletteInfoNotDefined);
  EXPECT_THROW(empty.NextRegion(), ACQ_EProducerNextRegionNotDefined);
  EXPECT_THROW(empty.GetNext(none), ACQ_EProducerPureMethodCall);
  // These three don't raise on an empty transfer: a profile may be absent, Restart reports refusal
  // by false, and one source line per line is the default.
  EXPECT_EQ(empty.CMSProfile(), nullptr);
  EXPECT_FALSE(empty.Restart());
  EXPECT_EQ(empty.SourceLinesPerLine(), 1u);
  EXPECT_EQ(ACQ_TPixelMaskTransfer(nullptr).DataInfo()->producertype, ACQ_cPixelMaskProducer);

  ACQ_TFactory factory;
  Masks masks(&factory);
  EXPECT_EQ(masks.Factory(), &factory);
  EXPECT_EQ(masks.DataInfo()->producertype, ACQ_cLWMaskProducer);
  EXPECT_NO_THROW(masks.ImageInfo());
  EXPECT_NO_THROW(masks.LWMaskInfo());
  // What a mask transfer can't have raises NotApplicable, not NotDefined, so a caller can tell a
  // wrong kind of transfer from one whose value was not set.
  EXPECT_THROW(masks.ChannelEncoding(), ACQ_EProducerNotApplicableToLWMask);
  EXPECT_THROW(masks.PlaneInfo(), ACQ_EProducerNotApplicableToLWMask);
  EXPECT_THROW(masks.CMSProfile(), ACQ_EProducerNotApplicableToLWMask);
  EXPECT_THROW(masks.GetNext(none), ACQ_EProducerNotApplicableToLWMask);
  EXPECT_THROW(masks.SkipNext(none, 1), ACQ_EProducerNotApplicableToLWMask);
  EXPECT_FALSE(masks.Restart());
  // For masks the run goes through the knot overload of GetNext until it answers 0, which brings
  // left from 3 down to 0.
  masks.ProcessAllData();
  EXPECT_EQ(masks.left, 0);
  const std::string text = Printed(masks);
  EXPECT_NE(text.find("ACQ_TLWMaskTransfer {"), std::string::npos);
  // Printing doesn't fail on an accessor that raises; the error's name stands in place of the
  // value.
  EXPECT_NE(text.find("Encoding: ACQ_EProducerNotApplicableToLWMask"), std::string::npos) << text;
}

TEST_F(Transfer, GetNextFillsTheCallersListAndRefusesASmallOne) {
  Shape shape;
  TestProducer producer(nullptr, shape);
  ACQ_TBufferList* list = nullptr;
  ASSERT_EQ(producer.GetNext(list), 1);
  ASSERT_NE(list, nullptr);
  ACQ_TBufferList* first = list;
  // The region already describes the line that the next call will deliver.
  EXPECT_EQ(producer.NextRegion()->t, 1u);
  EXPECT_EQ(list->Buffers(), 4u);
  // Line-interleaved data has one buffer per plane, so the first index is the plane and, at 8
  // bits, the second is the column.
  EXPECT_EQ((*list)[2][3], Sample(0, 3, 2, 8));
  ASSERT_EQ(producer.GetNext(list), 1);
  EXPECT_EQ(list, first);  // reused
  delete list;

  // Four buffers of 4 bytes are too narrow for lines of five 8-bit columns. They are declared
  // before the list that uses them and so outlive it.
  std::vector<std::unique_ptr<IOB_TMemoryBuffer>> bytes;
  QX_TArray supplied;
  for (int i = 0; i < 4; ++i) {
    bytes.push_back(std::make_unique<IOB_TMemoryBuffer>(4, nullptr));
    // The cast to IOB_IBuffer* comes first because the address must be that of the interface part;
    // once the type is dropped, it can't be adjusted.
    supplied.Append(QX_TAny(static_cast<QX_TPointer>(static_cast<IOB_IBuffer*>(bytes.back().get()))));
  }
  ACQ_TBufferList narrow(*producer.PlaneInfo(), 4, supplied);
  // This list lives on the stack, so unlike the others here it must not be deleted through the
  // pointer.
  ACQ_TBufferList* small = &narrow;
  EXPECT_THROW(producer.GetNext(small), ACQ_EProducerBufferListToSmall);
  EXPECT_EQ(producer.NextRegion()->t, 2u);  // the same line comes next
  ACQ_TBufferList* fresh = nullptr;
  ASSERT_EQ(producer.GetNext(fresh), 1);
  EXPECT_EQ((*fresh)[0][4], Sample(2, 4, 0, 8));
  EXPECT_EQ(producer.GetNext(fresh), 0);
  EXPECT_EQ(producer.GetNext(fresh), 0);  // and 0 again after the end
  delete fresh;

  Shape none;
  none.rows = 0;
  TestProducer nothing(nullptr, none);
  // At the end of the data GetNext returns before it makes a list, so a null pointer stays null
  // and there is nothing to free.
  ACQ_TBufferList* stays = nullptr;
  EXPECT_EQ(nothing.GetNext(stays), 0);
  EXPECT_EQ(stays, nullptr);
}

TEST_F(Transfer, SkipNextAndProcessAllDataWorkThroughGetNext) {
  Shape shape;
  shape.rows = 5;
  TestProducer producer(nullptr, shape);
  ACQ_TBufferList* list = nullptr;
  // Two of the five lines are passed over, and the answer 1 is that of the last GetNext.
  ASSERT_EQ(producer.SkipNext(list, 2), 1);
  producer.calls = 0;
  EXPECT_EQ(producer.SkipNext(list, 5), 0);  // three lines left: four calls
  EXPECT_EQ(producer.calls, 4u);
  delete list;

  EXPECT_TRUE(producer.Restart());
  producer.ProcessAllData();
  EXPECT_EQ(producer.NextRegion()->t, 5u);
  producer.calls = 0;
  producer.ProcessAllData();  // exhausted: one call
  EXPECT_EQ(producer.calls, 1u);

  // Two lines are delivered before the third call raises, so ProcessAllData already holds a list
  // of its own when the error passes through it.
  TestProducer failing(nullptr, shape);
  failing.failAt = 2;
  EXPECT_THROW(failing.ProcessAllData(), ACQ_EProducerCannotSetRequestedParameters);  // the list is freed (leak check)
}

TEST_F(Transfer, BufferListsFollowThePlaneInfo) {
  Shape shape;
  shape.interleave = ACQ_cPixelInterleaved;
  TestProducer producer(nullptr, shape);
  std::unique_ptr<ACQ_TBufferList> own(producer.NewBufferList(0));
  EXPECT_EQ(own->Buffers(), 1u);
  // Five pixels of four 8-bit planes need 20 bytes; a buffer the list makes itself has 8 spare
  // bytes on top.
  EXPECT_EQ(own->GetBuffer(0).Size(), 20u + 8u);
  // A width of 0 stands for the image's own columns, and the result leaves out the spare bytes: 5
  // * 4 = 20, and 100 * 4 = 400 for an explicit width.
  EXPECT_EQ(producer.BufferSize(0, 0), 20u);
  EXPECT_EQ(producer.BufferSize(3, 100), 400u);
  EXPECT_THROW(producer.BufferSize(4, 0), ACQ_EProducerPlaneIndexOutOfBounds);
  // The list works directly in this memory, so the buffer must outlive it; declaration order sees
  // to that.
  IOB_TMemoryBuffer mine(64, nullptr);
  std::unique_ptr<ACQ_TBufferList> over(producer.NewBufferList(mine, 0));
  EXPECT_EQ(over->GetBuffer(0).Data(), mine.Data());
  // Sixteen pixels take exactly the 64 supplied bytes and seventeen would take 68. The spare bytes
  // are not demanded of a supplied buffer.
  EXPECT_TRUE(producer.InitBufferList(*over, 16));
  EXPECT_FALSE(producer.InitBufferList(*over, 17));
}

// A list larger than the pipe's bound is refused with the sizes named, before any buffer is
// asked for; supplied buffers are the caller's and are not counted.
TEST_F(Transfer, BufferListsBeyondThePipesBoundAreRefused) {
  Shape shape;
  shape.interleave = ACQ_cLineInterleaved;
  TestProducer producer(nullptr, shape);
  EXPECT_EQ(ACQ_BufferListLimit(), QX_TUInt64{256} << 20);
  // Four 8-bit planes of 2^31 - 1 elements: 8 GiB, far past the bound.
  try {
    // The unique_ptr frees the list should the call succeed after all, so a failing test doesn't
    // keep the memory.
    std::unique_ptr<ACQ_TBufferList> huge(producer.NewBufferList(0x7FFFFFFFu));
    ADD_FAILURE() << "a list of 8 GiB was made";
  } catch (const ACQ_EProducerCannotSetRequestedParameters& e) {
    EXPECT_NE(std::string(e.GetMessage().ToUTF8()).find("passes the pipe's bound of 268435456 bytes"),
              std::string::npos)
        << e.GetMessage().ToUTF8();
  }
  // A bound set lower refuses a line that fits the default, and 0 restores the default.
  ACQ_SetBufferListLimit(4 * (1000 + 8) - 1);
  // Four planes of 1000 + 8 bytes make 4032. A bound of 4031 refuses the list and 4032 lets it
  // pass, so the spare bytes count and the bound itself is allowed.
  EXPECT_THROW(std::unique_ptr<ACQ_TBufferList>(producer.NewBufferList(1000)),
               ACQ_EProducerCannotSetRequestedParameters);
  ACQ_SetBufferListLimit(4 * (1000 + 8));
  EXPECT_NO_THROW(std::unique_ptr<ACQ_TBufferList>(producer.NewBufferList(1000)));
  // The bound is not tied to this producer, so it has to be put back before other tests make their
  // lists.
  ACQ_SetBufferListLimit(0);
  EXPECT_EQ(ACQ_BufferListLimit(), QX_TUInt64{256} << 20);
  std::unique_ptr<ACQ_TBufferList> line(producer.NewBufferList(1000));
  EXPECT_EQ(line->Buffers(), 4u);
}

TEST_F(Transfer, PrintedFormsNameEveryValueOrItsError) {
  Shape shape;
  TestProducer producer(nullptr, shape);
  const std::string text = Printed(producer);
  // A reverse search limited to position 0 matches just at the start, so this checks the prefix
  // without scanning the text.
  EXPECT_EQ(text.rfind("ACQ_TProducerTransfer {\n", 0), 0u) << text;
  EXPECT_NE(text.find("ACQ_TDataTransfer {"), std::string::npos);
  EXPECT_NE(text.find("Encoding: Cmyk"), std::string::npos) << text;
  EXPECT_NE(text.find("PaletteInfo: ACQ_EProducerPaletteInfoNotDefined"), std::string::npos);
  EXPECT_NE(text.find("ImageFlags: NATURAL "), std::string::npos);
  EXPECT_NE(text.find("DataInfo: "), std::string::npos);
  EXPECT_NE(text.find("Producer type: PixelDataProducer"), std::string::npos);

  ACQ_TPixelDataTransfer bare(nullptr);
  EXPECT_NE(Printed(bare).find("Encoding: ACQ_EProducerChannelEncodingNotDefined"), std::string::npos);
}

TEST_F(Transfer, MatchFilterFlagsNamesEveryDifference) {
  Shape shape;
  shape.planes = 2;
  TestProducer producer(nullptr, shape);
  // Each list holds the values a filter accepts. They are set to this producer's own values, so
  // the result starts at 0 and the changes below show one by one.
  ACQ_TFilterFlags flags;
  flags.compressions.Append(QX_TAny(QX_TInt32{0}));
  flags.transfertypes.Append(QX_TAny(QX_TInt32{1}));
  flags.interleavings.Append(QX_TAny(QX_TInt32{2}));
  flags.encodings.Append(QX_TAny(QX_TInt32{11}));
  flags.bits.Append(QX_TAny(QX_TUInt8{8}));
  flags.alphas.Append(QX_TAny(QX_TInt32{0}));
  flags.imageflags = 0xFF;
  EXPECT_EQ(producer.MatchFilterFlags(flags), 0u);
  (*producer.PlaneInfo())[1].nrbits = 16;
  // A single plane with a depth that is not listed is enough; plane 0 still has 8 bits here.
  EXPECT_EQ(producer.MatchFilterFlags(flags), ACQ_cNOBPP);
  (*producer.PlaneInfo())[1].nrbits = 8;
  producer.PlaneInfo()->compression = ACQ_cRunLength4;
  producer.PlaneInfo()->interleave = ACQ_cPixelInterleaved;
  producer.PlaneInfo()->alpha = 1;
  // Differences are collected as bits in one result instead of stopping at the first, and the text
  // form names them with a blank after each name.
  EXPECT_EQ(producer.MatchFilterFlags(flags), ACQ_cNOCOMPRESS | ACQ_cNOINTERLEAVED | ACQ_cNOALPHA);
  EXPECT_EQ(ACQ_ValidityFlagsText(producer.MatchFilterFlags(flags)), "NOCOMPRESS NOINTERLEAVED NOALPHA ");
}

// ---- The producer factory ------------------------------------------------------------------

namespace {

// Matches the signature that registration expects; the ticket plays no part in the result, and the
// caller owns the new factory.
ACQ_TFactory* MakeTestFactory(const IOB_TImageTicket& ticket) {
  auto* f = new TestFactory(Shape());
  (void)ticket;
  return f;
}

ACQ_TLWMaskTransfer* MakeMasks(ACQ_TFactory& factory, QX_TUInt32) { return new Masks(&factory); }

}  // namespace

TEST_F(Factory, FactoriesAndMaskTransfersAreFoundByName) {
  ACQ_RegisterFactory(QX_TString("TEST_TFactory"), &MakeTestFactory);
  IOB_TImageTicket ticket;
  // A ticket that names no processor has an error of its own, apart from the one for a name that
  // was not registered.
  EXPECT_THROW(ACQ_CreateFactory(ticket), ACQ_EProducerProcessorNotDefined);
  ticket.ImageProcessor = QX_TString("TEST_TFactory");
  std::unique_ptr<ACQ_TFactory> made(ACQ_CreateFactory(ticket));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->PixelDataFlags().number, 1u);
  ticket.ImageProcessor = QX_TString("NOSUCH_TFactory");
  EXPECT_THROW(ACQ_CreateFactory(ticket), QX_EException);

  // This must come before the registration below, which is what turns the answer to true.
  EXPECT_FALSE(ACQ_HasLWMaskTransfer(QX_TString("TEST_TLWMaskTransfer")));
  ACQ_RegisterLWMaskTransfer(QX_TString("TEST_TLWMaskTransfer"), &MakeMasks);
  EXPECT_TRUE(ACQ_HasLWMaskTransfer(QX_TString("TEST_TLWMaskTransfer")));
  // The transfer points back to the factory it was made with, so made is declared first and
  // destroyed last.
  std::unique_ptr<ACQ_TLWMaskTransfer> masks(ACQ_CreateLWMaskTransfer(QX_TString("TEST_TLWMaskTransfer"), *made, 0));
  EXPECT_EQ(masks->Factory(), made.get());
}

TEST_F(Factory, TheBaseOffersNothingAndKeepsItsTicket) {
  IOB_TImageTicket ticket;  // an empty path: not refreshed
  ticket.FillLevel = IOB_TImageTicket::kFullInfo;
  ticket.ImageProcessor = QX_TString("TIFF_TFactory");
  ACQ_TFactory factory(ticket, 6);
  EXPECT_EQ(factory.Ticket().ImageProcessor, ticket.ImageProcessor);
  ACQ_ProducerRequest request;
  ACQ_LWMaskRequest lw;
  // A factory that doesn't override these calls refuses each role with its own error, so a caller
  // can tell which kind of data is not on offer.
  EXPECT_THROW(factory.PixelData(request), ACQ_EProducerNoPixelData);
  EXPECT_THROW(factory.PixelMask(request), ACQ_EProducerNoPixelMask);
  EXPECT_THROW(factory.LWMask(lw), ACQ_EProducerNoLWMask);
  EXPECT_EQ(factory.LWMaskFlags().clipid, -1);
  const std::string text = Printed(factory);
  EXPECT_NE(text.find("PixelDataFlags: ACQ_TProducerFlags {"), std::string::npos) << text;
  EXPECT_NE(text.find("LWMaskFlags: ACQ_TLWProducerFlags {"), std::string::npos);
  EXPECT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQUIRE__());  // a second start changes nothing
}

#include <ioglue/iog_classes.h>

namespace {

// The module start initialises the pipe's classes in this order, so that the providers appear
// as the class initialisers make them: line-work transfers, factories, then filters.
TEST(AcquireStart, ThePipesClassesInTheirOrder) {
  std::vector<std::string> names;
  for (const IOG_TGlueEntry& e : ACQ_GlueTable()) names.emplace_back(e.name);
  // The whole list is compared in order, so a class added to the table, removed or moved needs the
  // same change here.
  EXPECT_EQ(names, (std::vector<std::string>{"ACQ_TRRectangle", "ACQ_TDataTransfer", "ACQ_TProducerTransfer",
                                             "ACQ_TPixelDataTransfer", "ACQ_TPixelMaskTransfer", "ACQ_TLWMaskTransfer",
                                             "ACQ_TFactory", "ACQ_TFilter", "ACQ_TPipeFactory", "ACQ_TFilterWrapper",
                                             "ACQ_TDataSplitter"}));
}

}  // namespace

#include <acquire/acq_pipe.h>
#include <iobase/iob_typedefs.h>

namespace {

// Casting by name: a view found through the parent is answered although the class's own
// descriptor lists no interface; a class without any interface has no QX_IInterface view.
TEST(AcquireCasts, ViewsFoundThroughTheParentAndClassesWithoutInterfaces) {
  // This suite has no fixture, so the test has to run the module start itself before it casts by
  // name.
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQUIRE__());
  ACQ_TPixelDataTransfer pixels(nullptr);
  // The expected address is that of the interface part, which may differ from the object's own,
  // hence the static_cast before comparing.
  EXPECT_EQ(pixels.CastByName("QX_IPrintable"), static_cast<QX_IPrintable*>(&pixels));
  // Implements looks at the class's own descriptor, while CastByName also goes through the
  // parents. The same name therefore gets false here and a valid pointer above; on the parent
  // class further down both succeed.
  EXPECT_FALSE(pixels.Implements("QX_IPrintable"));
  EXPECT_EQ(pixels.CastByName("ACQ_TProducerTransfer"), static_cast<void*>(&pixels));
  // A null name is a request for the class descriptor, not a failed cast; DynamicCast with null
  // does answer null.
  EXPECT_EQ(pixels.CastByName(nullptr), ACQ_TPixelDataTransfer::ClassDescriptor());
  EXPECT_EQ(pixels.DynamicCast(nullptr), nullptr);
  // Names must match exactly: a different case or a trailing blank finds nothing, and the answer
  // is null instead of an error.
  EXPECT_EQ(pixels.CastByName("acq_tpixeldatatransfer"), nullptr);
  EXPECT_EQ(pixels.CastByName("ACQ_TPixelDataTransfer "), nullptr);
  ACQ_TProducerTransfer producer(nullptr);
  EXPECT_TRUE(producer.Implements("QX_IPrintable"));
  EXPECT_NE(producer.CastByName("QX_IPrintable"), nullptr);

  acqtest::Shape shape;
  // The pipe factory takes over the test factory through the unique_ptr, so nothing here deletes
  // it.
  ACQ_TPipeFactory pipes(std::make_unique<acqtest::TestFactory>(shape), 1);
  EXPECT_EQ(pipes.CastByName("QX_IInterface"), nullptr);
  EXPECT_EQ(pipes.CastByName("QX_TObject"), static_cast<void*>(&pipes));
  // The counterpart to the pipe factory: a tag does have an interface, so the same name yields a
  // view of it.
  IOB_TTag tag;
  EXPECT_EQ(tag.CastByName("QX_IInterface"), static_cast<QX_IInterface*>(&tag));
}

}  // namespace
