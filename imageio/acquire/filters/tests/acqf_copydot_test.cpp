// Copydot detection: the data registers on their own, and the filter made by class name through
// a real pipe over a producer of transition lines.
#include "acq_test_producer.h"

#include <acqfilters/acqf_copydot.h>
#include <acqfilters/acqf_filters.h>
#include <acqfilters/acqf_optional.h>
#include <acquire/acq_pipe.h>

#include <cstring>

using namespace acqtest;

namespace {

// Asks the register for its report and copies each rectangle out by value, so the results outlive
// the local list. The cast result is dereferenced without a check, so it suits registers that
// report ACQ_TRRectangle entries. Each call also checks that Report's return value agrees with
// whether the list holds anything.
std::vector<ACQ_TRRectangle> Areas(ACQF_TDataRegister& reg) {
  QX_TList list;
  const bool any = reg.Report(list);
  std::vector<ACQ_TRRectangle> out;
  for (QX_TUInt32 i = 0; i < list.GetCount(); ++i)
    out.push_back(*dynamic_cast<const ACQ_TRRectangle*>(list[i].GetPackable()));
  EXPECT_EQ(any, !out.empty());
  return out;
}

// Feeds one complete line of a single plane: its spans first, then the end of the plane, then the
// end of the line. The order matters because registers evaluate the spans collected so far when
// the plane ends. An empty list still advances the register by one line.
void Line(ACQF_TDataRegister& reg, std::initializer_list<std::pair<QX_TUInt32, QX_TUInt32>> spans) {
  for (const auto& s : spans) reg.AddSpan(s.first, s.second, 1);
  reg.EndPlane();
  reg.EndLine();
}

}  // namespace

// The arguments are cluster width 10, a window of 1 line and threshold 0, so a single marked line
// already makes a cluster.
TEST(CopydotRegisters, BoundingBoxOfAOneLineWindow) {
  ACQF_TDataBBoxRegister reg(10, 1, 0, 1);
  reg.Reset();
  Line(reg, {{0, 5}});  // narrower than the cluster width minus 1: no mark
  EXPECT_TRUE(Areas(reg).empty());
  // Span 20 to 29 has an end minus start of 9, exactly the width minus 1, so it qualifies where 0
  // to 5 did not. This is the second line fed, hence the expected top of 1.
  Line(reg, {{20, 29}, {40, 50}});
  const auto first = Areas(reg);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].top, 1);
  EXPECT_EQ(first[0].height, 1);
  EXPECT_EQ(first[0].left, 20);
  // Both ends count: 50 - 20 + 1 = 31. The gap between the two spans is part of the box.
  EXPECT_EQ(first[0].width, 31);  // to the end of the line's last qualifying span
  Line(reg, {{10, 30}});
  const auto grown = Areas(reg);
  EXPECT_EQ(grown[0].left, 10);
  EXPECT_EQ(grown[0].height, 2);
  reg.Reset();
  EXPECT_TRUE(Areas(reg).empty());
}

TEST(CopydotRegisters, ClusterNeedsMoreThanThresholdLinesOfTheWindow) {
  ACQF_TDataBBoxRegister reg(4, 4, 2, 1);
  reg.Reset();
  Line(reg, {});
  Line(reg, {{0, 10}});
  Line(reg, {{2, 12}});
  EXPECT_TRUE(Areas(reg).empty());  // two marked lines of four: not more than 2
  Line(reg, {{1, 11}});
  const auto box = Areas(reg);
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(box[0].top, 1);  // the oldest marked line of the window
  EXPECT_EQ(box[0].height, 3);
}

TEST(CopydotRegisters, ErrorRegisterRaisesAtTheFirstSpanOnceTheClusterCoversTwoLines) {
  ACQF_TDataErrorRegister reg(1, 1, 0, 1);
  reg.Reset();
  Line(reg, {{0, 9}});  // confirms the cluster in its end of plane, without raising
  // The second line is fed call by call rather than through Line, to show that neither the span
  // nor the end of the plane raises. The exception comes from the next AddSpan, after the box has
  // grown to two lines.
  reg.AddSpan(0, 9, 1);
  reg.EndPlane();  // the box now covers lines 0 and 1
  reg.EndLine();
  EXPECT_THROW(reg.AddSpan(0, 9, 1), ACQF_ECopydotTransferContainsScreenedData);
}

// Image 40 x 40 with cells of 10 pixels, so the columns run from 0 to 3. An end position of 40
// divides to cell 4, one past the grid, and has to be held to cell 3.
TEST(CopydotRegisters, SpanToTheLastColumnStaysInTheLastCell) {
  ACQF_TDataIslandsRegisterSingleplane reg(40, 40, 10, 1, 1, 0, 1, 2);
  reg.Reset();
  reg.AddSpan(35, 40, 1);
  EXPECT_EQ(reg.Hits(3, 0), 1u);
  EXPECT_EQ(reg.CellColumns(), 4);
  // An end far outside the image is held to the last column in the same way. Cell 3 already has a
  // hit from the first span, so the loop asks for at least one hit, not exactly one.
  reg.AddSpan(0, 1000, 1);
  for (int c = 0; c < 4; ++c) EXPECT_GE(reg.Hits(c, 0), 1u);
}

namespace {

// Fills cells [c0, c1) x [r0, r1) with `hits` hits each through spans of whole cell rows.
void Fill(ACQF_TDataIslandsRegisterSingleplane& reg, QX_TInt32 rows, std::vector<std::array<QX_TInt32, 5>> boxes) {
  const QX_TUInt32 s = reg.CellSize();
  for (QX_TInt32 r = 0; r < rows; ++r) {
    for (QX_TUInt32 y = 0; y < s; ++y) {
      // Hits go in on the first pixel line of a cell row alone; the other lines are ended empty. A
      // cell thus gets exactly b[4] hits whatever the cell size. The - 1 keeps the span's end
      // inside the last cell: with s = 2, columns 2 to 5 become pixels 4 to 11, while 12 would
      // also count column 6.
      for (const auto& b : boxes)
        if (r >= b[2] && r < b[3] && y == 0)
          for (QX_TInt32 k = 0; k < b[4]; ++k)
            reg.AddSpan(static_cast<QX_TUInt32>(b[0]) * s, static_cast<QX_TUInt32>(b[1]) * s - 1, 1);
      reg.EndPlane();
      reg.EndLine();
    }
  }
}

}  // namespace

TEST(CopydotRegisters, SmallIslandIsSkippedAndSearchedAgainNextTime) {
  // 20 x 20 cells of 2 pixels; an island of 4 x 4 cells, minimum size 5, distance 2.
  ACQF_TDataIslandsRegisterSingleplane small(40, 40, 2, 4, 1, 2, 5, 2);
  small.Reset();
  Fill(small, 20, {{2, 6, 2, 6, 4}});
  EXPECT_TRUE(Areas(small).empty());

  // Under reporting 0 the periodic search ending just below it resumes at its row.
  ACQF_TDataIslandsRegisterSingleplane watch(40, 40, 2, 4, 1, 2, 5, 0);
  watch.Reset();
  // A search over an empty range of rows, with no list to report into, must do nothing.
  EXPECT_NO_THROW(watch.FindIslands(0, 0, nullptr));
  // Stopping after 7 cell rows leaves the island, rows 2 to 5, close to the end of what has been
  // fed. It may still grow, so it is neither dropped nor raised but kept for the next search.
  Fill(watch, 7, {{2, 6, 2, 6, 4}});  // 14 lines: one search at line 10 (period 2 x 5)
  EXPECT_EQ(watch.ResumeRow(), 2);
  EXPECT_NO_THROW(watch.FindIslands(watch.ResumeRow(), 7, nullptr));
  EXPECT_EQ(watch.ResumeRow(), 2);  // still within the distance of the end row

  // Grown to 5 x 5 it is reported; under reporting 0 it raises.
  ACQF_TDataIslandsRegisterSingleplane big(40, 40, 2, 4, 1, 2, 5, 2);
  big.Reset();
  // Columns and rows 2 to 6 are filled, five cells each way, which just meets the minimum size. In
  // pixels that is an offset of 2 x 2 = 4 and a width of 5 x 2 = 10.
  Fill(big, 20, {{2, 7, 2, 7, 4}});
  const auto areas = Areas(big);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].top, 4);
  EXPECT_EQ(areas[0].left, 4);
  EXPECT_EQ(areas[0].width, 10);
  ACQF_TDataIslandsRegisterSingleplane raise(40, 40, 2, 4, 1, 2, 5, 0);
  raise.Reset();
  // The same island raises while the lines are still being fed; no report has to be asked for.
  EXPECT_THROW(Fill(raise, 20, {{2, 7, 2, 7, 4}}), ACQF_ECopydotTransferContainsScreenedData);
}

TEST(CopydotRegisters, NearCoreJoinsTheIslandWithItsSkin) {
  // Core 4, skin 1, distance 2 cells, minimum size 1: a 2 x 2 core at columns 2-3, a second
  // core cell two columns right of it (within the distance) with a skin run behind it, and a far core of its own.
  ACQF_TDataIslandsRegisterSingleplane reg(80, 40, 2, 4, 1, 2, 1, 2);
  reg.Reset();
  // Four hits reach the core limit, while the run over columns 6 to 9 has one hit and reaches the
  // skin limit alone. Column 5 is two away from column 3, so it joins the first island; columns 30
  // and 31 are far beyond the distance.
  Fill(reg, 20, {{2, 4, 2, 4, 4}, {5, 6, 3, 4, 4}, {6, 10, 3, 4, 1}, {30, 32, 10, 12, 4}});
  const auto areas = Areas(reg);
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(areas[0].left, 4);
  // Columns 2 to 9 are eight cells of 2 pixels, hence 16. The height stays at rows 2 and 3,
  // because the joined cells lie in row 3.
  EXPECT_EQ(areas[0].width, 16);  // columns 2 to 9: the joined core's skin widens the box
  EXPECT_EQ(areas[0].height, 4);
  EXPECT_EQ(areas[1].left, 60);

  // Reporting 1: one union rectangle.
  ACQF_TDataIslandsRegisterSingleplane one(80, 40, 2, 4, 1, 2, 1, 1);
  one.Reset();
  Fill(one, 20, {{2, 4, 2, 4, 4}, {30, 32, 10, 12, 4}});
  const auto all = Areas(one);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].left, 4);
  // From the first island's left edge at 4 to the second one's right edge at 32 x 2 = 64, so 60
  // pixels including the empty cells between them.
  EXPECT_EQ(all[0].width, 60);
}

TEST(CopydotRegisters, MultiplaneTakesTheLargestPlaneCount) {
  // Two planes over an image of 20 x 5 pixels with cells of 5 pixels, which makes one row of four
  // cells. The fifth line completes that row.
  ACQF_TDataIslandsRegisterMultiplane reg(2, 20, 5, 5, 3, 1, 0, 1, 2);
  reg.Reset();
  for (int y = 0; y < 5; ++y) {
    reg.AddSpan(0, 4, 1);  // plane 0: column 0
    reg.EndPlane();
    reg.AddSpan(5, 9, 1);  // plane 1: column 1, twice
    reg.AddSpan(5, 9, 1);
    reg.EndPlane();
    reg.EndLine();
  }
  // Five lines with one span each give 5 for column 0, and two spans each give 10 for column 1.
  // The planes are counted separately, so EndPlane has to follow each plane's spans, before
  // EndLine.
  EXPECT_EQ(reg.Hits(0, 0), 5u);
  EXPECT_EQ(reg.Hits(1, 0), 10u);
  EXPECT_EQ(reg.Hits(2, 0), 0u);
}

TEST(CopydotRegisters, GridTooLargeForTheImageIsRefused) {
  // Cells of one pixel would need 100000 x 100000 = 10,000,000,000 counters. The constructor
  // refuses this itself, so no object comes into being.
  EXPECT_THROW(ACQF_TDataIslandsRegisterSingleplane(100000, 100000, 1, 1, 1, 0, 1, 2), ACQF_ECopydotInvalidMethod);
  ACQF_TDataIslandsRegisterSingleplane zero(10, 10, 0, 1, 1, 0, 0, 0);  // a cell of 0 pixels is one pixel
  EXPECT_EQ(zero.CellColumns(), 10);
}

// The islands register the filter makes: one plane gives the single-plane register, more the
// several-plane one, each with the image's size in cells of the working cell size.
TEST(CopydotRegisters, IslandsRegisterForThePlaneCount) {
  ACQF_TCopydot::Values values;
  values.cellsize = 4;
  values.core = 3;
  values.skin = 1;
  values.mindist = 1;
  values.minsize = 1;
  values.reporting = 2;
  for (QX_TUInt32 planes : {1u, 3u}) {
    const std::unique_ptr<ACQF_TDataRegister> reg = ACQF_TCopydot::NewIslandsRegister(values, planes, 30, 9);
    // This cast must succeed for three planes as well: the several-plane register derives from the
    // single-plane one. The next check is therefore what tells the two apart.
    const auto* islands = dynamic_cast<const ACQF_TDataIslandsRegisterSingleplane*>(reg.get());
    ASSERT_NE(islands, nullptr) << planes;
    EXPECT_EQ(dynamic_cast<const ACQF_TDataIslandsRegisterMultiplane*>(reg.get()) != nullptr, planes > 1) << planes;
    // Partly filled cells count as whole ones: 30 / 4 gives 8 columns and 9 / 4 gives 3 rows.
    EXPECT_EQ(islands->CellColumns(), 8) << planes;
    EXPECT_EQ(islands->CellRows(), 3) << planes;
    EXPECT_EQ(islands->CellSize(), 4u) << planes;
  }
  EXPECT_THROW(ACQF_TCopydot::NewIslandsRegister(values, 1, 1u << 30, 1u << 30), ACQF_ECopydotInvalidMethod);
}

// ---- The filter ---------------------------------------------------------------------------------

namespace {

// Starts both filter modules before each test, as the filter is later made by its class name. The
// start functions must also answer true when repeated in the same process. A failed assertion here
// keeps the test body from running.
struct Copydot : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQFILTERS__());
  }
};

// Lines of transition records: per line and plane, the records' colour bytes and end positions.
struct Record {
  std::vector<QX_TUInt8> colour;
  QX_TUInt32 end;
};
using Lines = std::vector<std::vector<std::vector<Record>>>;  // line, plane, record

class RunProducer : public TestProducer {
 public:
  RunProducer(ACQ_TFactory* f, const Shape& s, QX_TInt32 compression, QX_TUInt32 colourbytes, Lines l)
      : TestProducer(f, s), lines(std::move(l)) {
    // Replaces the base class's plane layout, since an element here is a whole record: the colour
    // bytes plus a 4-byte end. The columns + 2 elements leave room for the leading count and for a
    // record at every column.
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(s.planes, s.bits, static_cast<QX_TUInt16>(8 * (colourbytes + 4)), 0,
                                                 ACQ_cLineInterleaved, compression, s.columns + 2, true);
    imageinfo->hrealsize = s.columns;
  }
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    // The next region's top doubles as the read position in lines. Each line must hold an entry
    // for every plane, as it is indexed without a check.
    if (nextregion->t >= shape.rows) return 0;
    if (!list) list = NewBufferList(0);
    const ACQ_TPlaneInfo& info = *planeinfo;
    for (QX_TUInt32 p = 0; p < info.Count(); ++p) {
      QX_TUInt8* out = (*list)[info[p].index];
      const auto& recs = lines[nextregion->t][p];
      const QX_TUInt32 n = static_cast<QX_TUInt32>(recs.size());
      // Buffer layout: a 4-byte record count, then the records back to back without padding. An
      // odd number of colour bytes puts the ends at unaligned addresses, which is why they are
      // written with memcpy.
      std::memcpy(out, &n, 4);
      QX_TUInt8* at = out + 4;
      for (const Record& r : recs) {
        // The data pointer of an empty vector may be null, which memcpy must not be given even for
        // zero bytes.
        if (!r.colour.empty()) std::memcpy(at, r.colour.data(), r.colour.size());
        std::memcpy(at + r.colour.size(), &r.end, 4);
        at += r.colour.size() + 4;
      }
    }
    ++nextregion->t;
    return 1;
  }
  Lines lines;
};

class RunFactory : public TestFactory {
 public:
  RunFactory(const Shape& s, QX_TInt32 c, QX_TUInt32 bytes, Lines l, QX_TInt32 zero, QX_TInt32 hundred)
      : TestFactory(s, {s.interleave}, {c}),
        compression(c),
        colourbytes(bytes),
        lines(std::move(l)),
        zero(zero),
        hundred(hundred) {}
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest&) override {
    // The lines are copied, not moved, so the factory can make further producers with the same
    // content.
    auto* p = new RunProducer(this, shape, compression, colourbytes, lines);
    for (ACQ_TInk& ink : p->InkInfo()->inks) ink.zero = zero, ink.hundred = hundred;
    return p;
  }
  QX_TInt32 compression;
  QX_TUInt32 colourbytes;
  Lines lines;
  QX_TInt32 zero, hundred;
};

struct RunPipe {
  std::unique_ptr<ACQ_TPipeFactory> pipes;
  RunPipe(QX_TUInt32 columns, QX_TUInt16 planes, QX_TInt32 compression, QX_TUInt32 bytes, Lines lines,
          QX_TInt32 zero = 0, QX_TInt32 hundred = 255, QX_TInt32 encoding = 1) {
    Shape s;
    // Must be read before lines is moved into the factory below; afterwards the size would no
    // longer be reliable.
    s.rows = static_cast<QX_TUInt32>(lines.size());
    s.columns = columns;
    s.planes = planes;
    s.bits = compression == ACQ_cTransitions4 ? 1 : 8;
    s.encoding = encoding;
    pipes = std::make_unique<ACQ_TPipeFactory>(
        std::make_unique<RunFactory>(s, compression, bytes, std::move(lines), zero, hundred), 1);
    ACQ_ProducerRequest r;
    r.compression = compression;
    r.transfertype = ACQ_cLineByLine;
    r.interleaving = ACQ_cLineInterleaved;
    pipes->CreatePixelData(r, 0, 0);
  }
  // With complete set, missing parameters are filled into the local copy of the dictionary.
  // Without it the filter sees exactly the entries given, which the refusal tests need. The
  // returned reference is to the pipe's current last stage, and the cast throws if that is not the
  // copydot filter.
  ACQF_TCopydot& Add(QX_TDict params, bool complete = true) {
    if (complete) ACQ_AddMandatoryParams(QX_TString("ACQF_TCopydot"), pipes->GetPipe(0), ACQ_TPipeTarget(), params);
    pipes->CreateFilter(0, QX_TString("ACQF_TCopydot"), params, 0);
    return dynamic_cast<ACQF_TCopydot&>(*pipes->GetPipe(0));
  }
  void Pull() {
    ACQ_TBufferList* list = nullptr;
    // Holds a reference to the pointer, because the list is still null here and is set by the
    // first GetNext. Its destructor frees the buffers even when the filter raises in the middle of
    // the image.
    struct Owner {
      ACQ_TBufferList*& l;
      ~Owner() { delete l; }
    } owner{list};
    while (pipes->GetPipe(0)->GetNext(list)) {
    }
  }
};

// A one-bit line with transitions at the positions given.
std::vector<std::vector<Record>> Bits(std::initializer_list<QX_TUInt32> positions) {
  std::vector<Record> recs;
  for (QX_TUInt32 p : positions) recs.push_back({{}, p});
  return {recs};
}

QX_TDict Dict(std::initializer_list<std::pair<const char*, QX_TAny>> entries) {
  QX_TDict d;
  for (const auto& e : entries) d.Set(QX_TString(e.first), e.second);
  return d;
}

}  // namespace

TEST_F(Copydot, DefaultsAtTheImageResolution) {
  // 2540 columns over 72 pixels of real size: 2540 pixels per inch.
  RunPipe pipe(2540, 1, ACQ_cTransitions4, 0, {Bits({10})});
  // The real size has to be changed before the defaults are asked for, as they are worked out from
  // the resolution. RunProducer's own setting, real size equal to the columns, would stand for 72
  // pixels per inch.
  pipe.pipes->GetPipe(0)->ImageInfo()->hrealsize = 72;
  QX_TDict d = Dict({{"Copydot.Detection", QX_TAny(QX_TUInt8{3})}, {"Copydot.Reporting", QX_TAny(QX_TUInt8{0})}});
  ASSERT_TRUE(ACQ_GetFilterParams(QX_TString("ACQF_TCopydot"))(pipe.pipes->GetPipe(0), ACQ_TPipeTarget(), d));
  EXPECT_NEAR(d.Find("Copydot.2D.CellSize")->GetDouble(), 127, 1e-9);
  EXPECT_EQ(d.Find("Copydot.2D.Core")->GetUInt32(), 360u);
  EXPECT_EQ(d.Find("Copydot.2D.Skin")->GetUInt32(), 90u);
  EXPECT_NEAR(d.Find("Copydot.2D.Distance")->GetDouble(), 635, 1e-9);
  EXPECT_NEAR(d.Find("Copydot.2D.MinSize")->GetDouble(), 635, 1e-9);
  EXPECT_NEAR(d.Find("Copydot.Cluster.Width")->GetDouble(), 800, 1e-9);
  EXPECT_NEAR(d.Find("Copydot.VScan.Window")->GetDouble(), 635, 1e-9);
  EXPECT_NEAR(d.Find("Copydot.Edge.RetypeLen")->GetDouble(), 25.4, 1e-9);
  EXPECT_EQ(d.Find("Copydot.Reporting")->GetUInt8(), 0);
  ACQF_TCopydot& f = pipe.Add(d, false);
  EXPECT_EQ(f.WorkingValues().kind, 2);  // the edge method always counts islands
  EXPECT_EQ(f.WorkingValues().cellsize, 127u);
  // Distances become whole cells: 635 / 127 = 5. The retype length of 25.4 is cut to 25 pixels.
  EXPECT_EQ(f.WorkingValues().mindist, 5);
  EXPECT_EQ(f.WorkingValues().retypelen, 25u);
}

TEST_F(Copydot, RefusalsInTheirOrder) {
  RunPipe pipe(100, 1, ACQ_cTransitions4, 0, {Bits({10})});
  // Returns the text of the exception, or a marker if the filter was accepted. The same pipe
  // serves all the attempts, so a refused filter must leave it usable.
  auto message = [&](const QX_TDict& d) -> std::string {
    try {
      pipe.Add(d, false);
    } catch (const QX_EException& e) {
      return e.GetMessage().ToUTF8();
    }
    return "(nothing raised)";
  };
  // The message is the unfilled template; the name of the missing key travels in the exception's
  // data, as checked further down.
  EXPECT_EQ(message(QX_TDict()), "A mandatory parameter is missing: \"%s\"");
  EXPECT_EQ(message(Dict({{"Copydot.Detection", QX_TAny(QX_TUInt8{4})}})), "Invalid detection method");
  // The Copydot.2D entries are missing here too, yet it is the reporting value that gets refused.
  EXPECT_EQ(message(Dict({{"Copydot.Detection", QX_TAny(QX_TUInt8{3})},
                          {"Copydot.Edge.RetypeLen", QX_TAny(1.0)},
                          {"Copydot.Reporting", QX_TAny(QX_TUInt8{3})}})),
            "Invalid reporting method");
  try {
    pipe.Add(Dict({{"Copydot.Detection", QX_TAny(QX_TUInt8{0})}, {"Copydot.TrCnt.Min", QX_TAny(QX_TUInt32{3})}}),
             false);
    ADD_FAILURE() << "accepted";
  } catch (const ACQ_EFilterInvalidParameters& e) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.GetData().GetUTF8Text())), "Copydot.TrLen.Limit");
  }
  // Uncompressed one-bit data without basic filters inserted.
  Shape s;
  s.rows = 1;
  s.columns = 16;
  s.planes = 1;
  s.bits = 1;
  s.encoding = 1;
  ACQ_TPipeFactory plain(std::unique_ptr<ACQ_TFactory>(new TestFactory(s, {ACQ_cLineInterleaved})), 1);
  ACQ_ProducerRequest r;
  r.compression = ACQ_cNoCompress;
  r.transfertype = ACQ_cLineByLine;
  r.interleaving = ACQ_cLineInterleaved;
  plain.CreatePixelData(r, 0, 0);
  QX_TDict d;
  // The parameters are completed first, so that the refusal can be put down to the form of the
  // incoming data.
  ACQ_AddMandatoryParams(QX_TString("ACQF_TCopydot"), plain.GetPipe(0), ACQ_TPipeTarget(), d);
  try {
    plain.CreateFilter(0, QX_TString("ACQF_TCopydot"), d, 0);
    ADD_FAILURE() << "accepted";
  } catch (const ACQ_EFilterInvalidPrevious& e) {
    EXPECT_EQ(std::string(e.GetMessage().ToUTF8()), "NOCOMPRESS ");
  }
}

TEST_F(Copydot, TransitionCountMinimum) {
  // 3 transitions over 10 pixels: dense enough at a limit of 0.
  for (QX_TUInt32 minimum : {0u, 1u, 2u, 3u}) {
    RunPipe pipe(100, 1, ACQ_cTransitions4, 0, {Bits({10, 15, 20})});
    QX_TDict d = Dict({{"Copydot.Detection", QX_TAny(QX_TUInt8{0})},
                       {"Copydot.Reporting", QX_TAny(QX_TUInt8{1})},
                       {"Copydot.TrCnt.Min", QX_TAny(minimum)},
                       {"Copydot.TrLen.Limit", QX_TAny(0.0)},
                       {"Copydot.Cluster.Width", QX_TAny(1.0)},
                       {"Copydot.VScan.Window", QX_TAny(1.0)},
                       {"Copydot.VScan.Threshold", QX_TAny(QX_TUInt32{0})}});
    ACQF_TCopydot& f = pipe.Add(d);
    pipe.Pull();
    QX_TList list;
    // The count has to exceed the minimum: three transitions pass for 0, 1 and 2 but not for 3.
    // Width 1, window 1 and threshold 0 let this single line form a cluster.
    EXPECT_EQ(f.Register(0).Report(list), minimum < 3) << minimum;
  }
}

TEST_F(Copydot, FrameNeedsTwiceItsLength) {
  for (QX_TUInt32 length : {2u, 3u}) {
    // Five transitions two pixels apart.
    RunPipe pipe(100, 1, ACQ_cTransitions4, 0, {Bits({10, 12, 14, 16, 18})});
    QX_TDict d = Dict({{"Copydot.Detection", QX_TAny(QX_TUInt8{1})},
                       {"Copydot.Reporting", QX_TAny(QX_TUInt8{1})},
                       {"Copydot.Frame.Length", QX_TAny(length)},
                       {"Copydot.Frame.Width", QX_TAny(10.0)},
                       {"Copydot.Cluster.Width", QX_TAny(1.0)},
                       {"Copydot.VScan.Window", QX_TAny(1.0)},
                       {"Copydot.VScan.Threshold", QX_TAny(QX_TUInt32{0})}});
    ACQF_TCopydot& f = pipe.Add(d);
    pipe.Pull();
    QX_TList list;
    // A frame of 2 needs 4 transitions and finds 5; a frame of 3 needs 6 and finds too few. The
    // distance from 10 to 18 is 8 pixels, within the frame width of 10.
    EXPECT_EQ(f.Register(0).Report(list), length == 2) << length;
  }
}

TEST_F(Copydot, EdgeMethodFirstLineAgainstAnEmptyLine) {
  // One-bit: runs off [0,10), on [10,30), off [30,50), on [50,100): the on runs are spans.
  RunPipe pipe(100, 1, ACQ_cTransitions4, 0, {Bits({10, 30, 50, 100})});
  QX_TDict d = Dict({{"Copydot.Detection", QX_TAny(QX_TUInt8{3})},
                     {"Copydot.Reporting", QX_TAny(QX_TUInt8{2})},
                     {"Copydot.Edge.RetypeLen", QX_TAny(1.0)},
                     {"Copydot.2D.CellSize", QX_TAny(10.0)},
                     {"Copydot.2D.Core", QX_TAny(QX_TUInt32{1})},
                     {"Copydot.2D.Skin", QX_TAny(QX_TUInt32{1})},
                     {"Copydot.2D.Distance", QX_TAny(0.0)},
                     {"Copydot.2D.MinSize", QX_TAny(10.0)}});
  ACQF_TCopydot& f = pipe.Add(d);
  pipe.Pull();
  auto& reg = dynamic_cast<ACQF_TDataIslandsRegisterSingleplane&>(f.Register(0));
  // With cells of 10 pixels, the span 10 to 30 touches cells 1, 2 and 3. The span 50 to 100
  // touches cells 5 to 9, its end being held to the last cell.
  const std::vector<QX_TUInt32> want = {0, 1, 1, 1, 0, 1, 1, 1, 1, 1};  // span ends count their cell
  for (QX_TInt32 c = 0; c < 10; ++c) EXPECT_EQ(reg.Hits(c, 0), want[static_cast<std::size_t>(c)]) << c;
}

// The value 128 lies between zero and hundred in either direction, while 255 is an end of both
// ranges. So 128 must reach the tint register and 255 the solid one, whichever way the range runs.
TEST_F(Copydot, InvertedInkRangeFlagsTheSameTints) {
  for (const auto& range : {std::pair<QX_TInt32, QX_TInt32>{255, 0}, {0, 255}}) {
    // One ink (N4, one colour byte): a run of 128 (a tint), then of 255 (solid).
    std::vector<std::vector<Record>> line = {{{{128}, 40}, {{255}, 80}, {{0}, 100}}};
    RunPipe pipe(100, 1, ACQ_cColorTransitionsN4, 1, {line}, range.first, range.second, 2);
    pipe.pipes->GetPipe(0)->InkInfo()->inks.resize(1);
    // Resizing may add a default ink, so the range is written again, before the filter is made.
    for (ACQ_TInk& ink : pipe.pipes->GetPipe(0)->InkInfo()->inks) ink.zero = range.first, ink.hundred = range.second;
    QX_TDict d = Dict({{"Copydot.Detection", QX_TAny(QX_TUInt8{3})},
                       {"Copydot.Edge.RetypeLen", QX_TAny(1.0)},
                       {"Copydot.2D.CellSize", QX_TAny(10.0)}});
    ACQF_TCopydot& f = pipe.Add(d);
    pipe.Pull();
    auto& solid = dynamic_cast<ACQF_TDataIslandsRegisterSingleplane&>(f.Register(0));
    auto& tint = dynamic_cast<ACQF_TDataIslandsRegisterSingleplane&>(f.Register(1));
    // Cell 0 lies in the 128 run, columns 0 to 39, and cell 5 in the 255 run, columns 40 to 79.
    // Register 0 takes the solid runs and register 1 the tints.
    EXPECT_EQ(tint.Hits(0, 0), 1u) << range.first;
    EXPECT_EQ(tint.Hits(5, 0), 0u);
    EXPECT_EQ(solid.Hits(5, 0), 1u);
    EXPECT_EQ(solid.Hits(0, 0), 0u);
  }
}

TEST_F(Copydot, ScreenedDataRaisesUnderReportingZero) {
  // Ten lines of dense transitions: a cluster under a one-line window raises at line 2.
  Lines lines;
  for (int y = 0; y < 10; ++y) lines.push_back(Bits({10, 12, 14, 16, 18, 20, 22, 24, 26, 28}));
  RunPipe pipe(100, 1, ACQ_cTransitions4, 0, lines);
  // No reporting entry is given: the test relies on the value that Add fills in being the one that
  // raises.
  QX_TDict d = Dict({{"Copydot.Detection", QX_TAny(QX_TUInt8{0})},
                     {"Copydot.TrCnt.Min", QX_TAny(QX_TUInt32{3})},
                     {"Copydot.TrLen.Limit", QX_TAny(0.1)},
                     {"Copydot.Cluster.Width", QX_TAny(5.0)},
                     {"Copydot.VScan.Window", QX_TAny(1.0)},
                     {"Copydot.VScan.Threshold", QX_TAny(QX_TUInt32{0})}});
  pipe.Add(d);
  EXPECT_THROW(pipe.Pull(), ACQF_ECopydotTransferContainsScreenedData);
  // Restart forgets what was seen; the lines pass through unchanged.
  ACQ_TDataTransfer& t = *pipe.pipes->GetPipe(0);
  EXPECT_TRUE(t.Restart());
  ACQ_TBufferList* list = nullptr;
  // The first line must come through again without raising, which a cluster left over from the
  // interrupted pass would prevent. Its record count of 10 shows that the data was not altered.
  ASSERT_EQ(t.GetNext(list), 1);
  QX_TUInt32 n = 0;
  std::memcpy(&n, (*list)[0], 4);
  EXPECT_EQ(n, 10u);
  delete list;
}
