// The data splitter: every slice sees every line in order, each line is read once, slices
// that stop early or fail leave the others going, and an input error reaches every slice
// without hanging the run. Run also under ThreadSanitizer (scripts/tsan-splitter).
#include "acq_test_producer.h"

#include <acquire/acq_splitter.h>

#include <atomic>

using namespace acqtest;

namespace {

struct Splitter : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQUIRE__());
    static bool registered = false;
    if (!registered) {
      registered = true;
      ACQ_RegisterFilter(QX_TString("TEST_TPass"),
                         [](ACQ_TDataTransfer* p, const QX_TDict&) -> ACQ_TFilter* { return new ACQ_TFilter(p); });
      // A creator that finds no memory for its filter answers null.
      ACQ_RegisterFilter(QX_TString("TEST_TNoMemory"),
                         [](ACQ_TDataTransfer*, const QX_TDict&) -> ACQ_TFilter* { return nullptr; });
    }
  }
};

// What one slice saw; written only by its own thread while it holds the turn.
struct Seen {
  std::vector<std::vector<QX_TUInt8>> lines;
  int stopAfter = -1;  // return after this many lines
  bool raiseAfterFirst = false;
  QX_TInt32 last = -1;
  bool inputError = false;
};

void Slice(ACQ_TDataTransfer* head, void* userdata) {
  auto& seen = *static_cast<Seen*>(userdata);
  ACQ_TBufferList* list = nullptr;
  try {
    for (;;) {
      seen.last = head->GetNext(list);
      if (seen.last == 0) break;
      const QX_TUInt8* d = list->GetBuffer(0).Data();
      seen.lines.emplace_back(d, d + 5);
      if (seen.raiseAfterFirst) IOG_RAISE(ACQ_EFilterInvalidParameters(QX_TString("slice stops")));
      if (seen.stopAfter >= 0 && static_cast<int>(seen.lines.size()) >= seen.stopAfter) break;
    }
  } catch (const ACQ_ESplitterInputError&) {
    seen.inputError = true;
    delete list;
    throw;
  } catch (...) {
    delete list;
    throw;
  }
  delete list;
}

std::vector<std::vector<QX_TUInt8>> Lines(const Shape& s) {
  TestProducer p(nullptr, s);
  std::vector<std::vector<QX_TUInt8>> out;
  ACQ_TBufferList* list = nullptr;
  while (p.GetNext(list)) out.emplace_back(list->GetBuffer(0).Data(), list->GetBuffer(0).Data() + 5);
  delete list;
  return out;
}

}  // namespace

TEST_F(Splitter, WithoutSlicesARunEndsAtOnce) {
  Shape s;
  TestProducer producer(nullptr, s);
  ACQ_TDataSplitter splitter(&producer);
  EXPECT_TRUE(splitter.Run());
  EXPECT_EQ(producer.calls, 0u);
  EXPECT_FALSE(splitter.Restart());
}

// Removing an index that no slice has changes nothing: not the slices, not the failed flag.
TEST_F(Splitter, RemovingAnUnknownSliceChangesNothing) {
  Shape s;
  TestProducer producer(nullptr, s);
  ACQ_TDataSplitter splitter(&producer);
  splitter.RemoveSlice(7, true);
  EXPECT_TRUE(splitter.Run());
  Seen a;
  splitter.AddSlice(&a, &Slice, nullptr);
  splitter.RemoveSlice(3, true);
  EXPECT_EQ(splitter.ActiveSlices(), 1u);
  EXPECT_TRUE(splitter.Run());
  EXPECT_EQ(a.lines, Lines(s));
}

TEST_F(Splitter, EverySliceSeesEveryLineReadOnce) {
  Shape s;
  s.columns = 5;
  TestProducer producer(nullptr, s);
  ACQ_TDataSplitter splitter(&producer);
  Seen a, b;
  splitter.AddSlice(&a, &Slice, nullptr);
  splitter.AddSlice(&b, &Slice, nullptr);
  EXPECT_TRUE(splitter.Run());
  EXPECT_EQ(producer.calls, 4u);  // three lines and the end
  EXPECT_EQ(a.lines, Lines(s));
  EXPECT_EQ(b.lines, Lines(s));
  EXPECT_EQ(a.last, 0);
  EXPECT_EQ(splitter.ActiveSlices(), 2u);
}

TEST_F(Splitter, ManySlicesThroughFiltersOfTheirOwn) {
  Shape s;
  s.rows = 60;
  s.columns = 5;
  TestProducer producer(nullptr, s);
  ACQ_TDataSplitter splitter(&producer);
  std::vector<Seen> seen(8);
  QX_TList params;
  QX_TDict filter;
  filter.Set("AcqSplitter.FilterName", QX_TAny("TEST_TPass"));
  params.Append(QX_TAny(static_cast<const QX_IPackable&>(filter)));
  params.Append(QX_TAny(static_cast<const QX_IPackable&>(QX_TDict())));
  params.Append(QX_TAny(static_cast<const QX_IPackable&>(filter)));
  const QX_TAny chain(static_cast<const QX_IPackable&>(params));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (i == 3) seen[i].stopAfter = 1;  // leaves early; the others go on
    splitter.AddSlice(&seen[i], &Slice, i % 2 ? &chain : nullptr);
  }
  EXPECT_TRUE(splitter.Run());
  EXPECT_EQ(producer.calls, 61u);
  const auto all = Lines(s);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (i == 3) {
      ASSERT_EQ(seen[i].lines.size(), 1u);
      EXPECT_EQ(seen[i].lines[0], all[0]);
    } else {
      EXPECT_EQ(seen[i].lines, all) << "slice " << i;
    }
  }
}

// A filter of a slice's chain that could not be made refuses the slice and takes down the
// filters already made for it.
TEST_F(Splitter, AFilterThatCouldNotBeMadeRefusesTheSlice) {
  TestProducer producer(nullptr, Shape{});
  ACQ_TDataSplitter splitter(&producer);
  Seen seen;
  QX_TList params;
  QX_TDict pass, none;
  pass.Set("AcqSplitter.FilterName", QX_TAny("TEST_TPass"));
  none.Set("AcqSplitter.FilterName", QX_TAny("TEST_TNoMemory"));
  params.Append(QX_TAny(static_cast<const QX_IPackable&>(pass)));
  params.Append(QX_TAny(static_cast<const QX_IPackable&>(none)));
  params.Append(QX_TAny(static_cast<const QX_IPackable&>(pass)));
  const QX_TAny chain(static_cast<const QX_IPackable&>(params));
  EXPECT_THROW(splitter.AddSlice(&seen, &Slice, &chain), ACQ_ESplitterInputError);
}

TEST_F(Splitter, AnInputErrorReachesEverySliceAndEndsTheRun) {
  Shape s;
  s.rows = 5;
  TestProducer producer(nullptr, s);
  producer.failAt = 2;
  ACQ_TDataSplitter splitter(&producer);
  Seen a, b;
  splitter.AddSlice(&a, &Slice, nullptr);
  splitter.AddSlice(&b, &Slice, nullptr);
  EXPECT_FALSE(splitter.Run());  // both slices failed; the run does not hang
  EXPECT_TRUE(a.inputError);
  EXPECT_TRUE(b.inputError);
  EXPECT_EQ(a.lines.size(), 2u);
  EXPECT_EQ(b.lines.size(), 2u);
  EXPECT_EQ(splitter.ActiveSlices(), 0u);  // failed slices leave the splitter
}

TEST_F(Splitter, AFailingSliceLeavesTheOthersGoing) {
  Shape s;
  s.rows = 6;
  TestProducer producer(nullptr, s);
  ACQ_TDataSplitter splitter(&producer);
  Seen a, b, c;
  b.raiseAfterFirst = true;
  splitter.AddSlice(&a, &Slice, nullptr);
  splitter.AddSlice(&b, &Slice, nullptr);
  splitter.AddSlice(&c, &Slice, nullptr);
  EXPECT_FALSE(splitter.Run());
  EXPECT_EQ(a.lines, Lines(s));
  EXPECT_EQ(c.lines, Lines(s));
  EXPECT_EQ(b.lines.size(), 1u);
  EXPECT_EQ(producer.calls, 7u);
}

TEST_F(Splitter, AListMadeElsewhereIsRefused) {
  Shape s;
  TestProducer producer(nullptr, s);
  ACQ_TDataSplitter splitter(&producer);
  ACQ_TBufferList* none = nullptr;
  EXPECT_THROW(splitter.GetNext(none), ACQ_ESplitterBadBufferList);  // not a slice's thread
  EXPECT_THROW(ACQ_TDataSplitter(nullptr), ACQ_EFilterNoPrevious);
}

namespace {

struct Joining {
  ACQ_TDataSplitter* splitter;
  Seen own, late;
};

// After its first line the slice adds another slice, which joins with the line at hand.
void AddingSlice(ACQ_TDataTransfer* head, void* userdata) {
  auto& j = *static_cast<Joining*>(userdata);
  ACQ_TBufferList* list = nullptr;
  while (head->GetNext(list)) {
    j.own.lines.emplace_back(list->GetBuffer(0).Data(), list->GetBuffer(0).Data() + 5);
    if (j.own.lines.size() == 1) j.splitter->AddSlice(&j.late, &Slice, nullptr);
  }
  delete list;
}

}  // namespace

TEST_F(Splitter, ASliceAddedDuringTheRunJoinsWithTheLineAtHand) {
  Shape s;
  s.rows = 7;
  TestProducer producer(nullptr, s);
  ACQ_TDataSplitter splitter(&producer);
  Joining j{&splitter, {}, {}};
  splitter.AddSlice(&j, &AddingSlice, nullptr);
  EXPECT_TRUE(splitter.Run());
  const auto all = Lines(s);
  EXPECT_EQ(j.own.lines, all);
  ASSERT_FALSE(j.late.lines.empty());
  EXPECT_EQ(j.late.lines.front(), all[0]);
  EXPECT_EQ(j.late.lines, all);
  EXPECT_EQ(producer.calls, 8u);
}

namespace {

struct Removing {
  ACQ_TDataSplitter* splitter;
  QX_TUInt32 victim;  // the slice to take out after the first line
  Seen own;
  bool nestedRunRefused = false;
};

// After its first line the slice takes a slice out of the run (itself, or one waiting for a
// line) and, when it removed itself, returns at once.
void RemovingSlice(ACQ_TDataTransfer* head, void* userdata) {
  auto& r = *static_cast<Removing*>(userdata);
  ACQ_TBufferList* list = nullptr;
  QX_TInt32 got;
  while ((got = head->GetNext(list)) != 0) {
    r.own.lines.emplace_back(list->GetBuffer(0).Data(), list->GetBuffer(0).Data() + 5);
    if (r.own.lines.size() == 1) {
      try {
        r.splitter->Run();
      } catch (const ACQ_ESplitterRestartNotImplemented&) {
        r.nestedRunRefused = true;
      }
      r.splitter->RemoveSlice(r.victim);
      if (r.victim == 0) break;  // removed itself
    }
  }
  r.own.last = got;
  // A removed slice asking again gets the end of the data at once.
  if (r.victim == 0) r.own.last = head->GetNext(list);
  delete list;
}

}  // namespace

TEST_F(Splitter, ASliceThatRemovesItselfIsCountedOffOnce) {
  Shape s;
  s.rows = 6;
  TestProducer producer(nullptr, s);
  ACQ_TDataSplitter splitter(&producer);
  Removing self{&splitter, 0, {}};
  Seen other;
  ASSERT_EQ(splitter.AddSlice(&self, &RemovingSlice, nullptr), 0u);
  splitter.AddSlice(&other, &Slice, nullptr);
  // Counted off twice, the run would end while the other slice still waits for its line.
  EXPECT_TRUE(splitter.Run());
  EXPECT_TRUE(self.nestedRunRefused);
  EXPECT_EQ(self.own.lines.size(), 1u);
  EXPECT_EQ(self.own.last, 0);
  EXPECT_EQ(other.lines, Lines(s));
  EXPECT_EQ(other.last, 0);
  EXPECT_EQ(producer.calls, 7u);
  EXPECT_EQ(splitter.ActiveSlices(), 1u);
}

TEST_F(Splitter, ASliceRemovedByAnotherEndsWithoutTheRestOfTheData) {
  Shape s;
  s.rows = 5;
  TestProducer producer(nullptr, s);
  ACQ_TDataSplitter splitter(&producer);
  Removing remover{&splitter, 1, {}};
  Seen removed;
  splitter.AddSlice(&remover, &RemovingSlice, nullptr);
  ASSERT_EQ(splitter.AddSlice(&removed, &Slice, nullptr), 1u);
  EXPECT_TRUE(splitter.Run());
  EXPECT_EQ(remover.own.lines, Lines(s));
  EXPECT_LE(removed.lines.size(), 1u);
  EXPECT_EQ(removed.last, 0);
  EXPECT_EQ(producer.calls, 6u);
  EXPECT_EQ(splitter.ActiveSlices(), 1u);
}

TEST_F(Splitter, ResetMakesAFailedSplitterRunAgain) {
  Shape s;
  s.rows = 4;
  TestProducer producer(nullptr, s);
  ACQ_TDataSplitter splitter(&producer);
  Seen a, b;
  b.raiseAfterFirst = true;
  splitter.AddSlice(&a, &Slice, nullptr);
  splitter.AddSlice(&b, &Slice, nullptr);
  EXPECT_FALSE(splitter.Run());
  EXPECT_EQ(a.lines, Lines(s));
  // The second run starts the remaining slice on a new thread; the data has ended, so the
  // slice gets the end at once and the run succeeds.
  splitter.Reset();
  a = Seen();
  EXPECT_TRUE(splitter.Run());
  EXPECT_TRUE(a.lines.empty());
  EXPECT_EQ(a.last, 0);
}
