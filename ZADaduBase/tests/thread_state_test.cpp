// The run time's state on several threads at once: exception modes, the run-list builder, the
// flattening of run lists and the last raise are each the calling thread's own.
#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "ZADaduBase/LWQRuns.h"

namespace {

constexpr int kThreads = 4;
constexpr int kLists = 40;

// Builds list index: random runs on random rows; every fifth list is large enough to grow the
// builder's buffer, and every tenth to hand the buffer itself over.
LWQ_TRunList* BuildList(int index) {
  std::mt19937 g(static_cast<std::uint32_t>(index * 7919 + 1));
  const int rows = index % 10 == 9 ? 3000 : (index % 5 == 4 ? 900 : 1 + index * 3);
  const int runsPerRow = index % 10 == 9 ? 120 : (index % 5 == 4 ? 40 : 1 + index % 6);
  LWQ_RunsBegin();
  for (int r = 0; r < rows; ++r) {
    if (g() % 5 == 0) continue;  // rows left out
    LWQ_RunsRow(r + index);
    int column = static_cast<int>(g() % 50);
    for (int k = 0; k < runsPerRow && column < 60000; ++k) {
      const int length = static_cast<int>(g() % 30);
      LWQ_RunsSpan(column, column + length);
      column += length + 2 + static_cast<int>(g() % 40);
    }
  }
  return LWQ_RunsEnd();
}

struct TResult {
  std::vector<std::uint8_t> list;  // the block, header included
  std::vector<int> pixels;         // set pixels of the flattened bitmap, row and column
};

TResult Make(int index) {
  TResult r;
  LWQ_TRunList* list = BuildList(index);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(list);
  r.list.assign(bytes, bytes + list->size);
  if (list->endRow > list->firstRow) {
    const int r0 = list->firstRow, r1 = std::min(list->endRow - 1, r0 + 60);
    const int c0 = list->firstColumn, c1 = std::min(list->endColumn - 1, c0 + 400);
    LWQ_TBitmap* b = LWQ_BitmapWrapRuns(r0, r1, c0, c1, list);
    list = nullptr;  // the bitmap owns it
    EXPECT_EQ(LWQ_BitmapFlatten(b), 1);
    for (int y = r0; y <= r1; ++y)
      for (int x = c0; x <= c1; ++x)
        if (LWQ_BitmapTestPixel(b, y, x)) r.pixels.insert(r.pixels.end(), {y, x});
    LWQ_BitmapFree(&b);
  }
  LWQ_RunsFree(list);
  return r;
}

TEST(RunTimeThreads, EachThreadBuildsAndFlattensWhatOneThreadDoesAlone) {
  std::vector<TResult> expected(kLists);
  for (int i = 0; i < kLists; ++i) expected[i] = Make(i);

  std::vector<std::vector<TResult>> got(kThreads, std::vector<TResult>(kLists));
  std::vector<int> modesKept(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &got, &modesKept] {
      std::vector<int> order(kLists);
      for (int i = 0; i < kLists; ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<std::uint32_t>(t + 3)));
      bool ok = LWQ_GetExceptionMode() == 1 && LWQ_ExceptionModeDepth() == 0;
      int depth = 0;
      for (int i : order) {
        // Modes pushed and popped around the lists, a thread's stack growing as it goes.
        LWQ_PushExceptionMode((i + t) % 2);
        ++depth;
        got[t][i] = Make(i);
        ok = ok && LWQ_GetExceptionMode() == (i + t) % 2 && LWQ_ExceptionModeDepth() == depth;
        if (i % 3 == 0) {
          LWQ_PopExceptionMode();
          --depth;
        }
      }
      while (depth-- > 0) LWQ_PopExceptionMode();
      modesKept[t] = ok && LWQ_GetExceptionMode() == 1 && LWQ_ExceptionModeDepth() == 0;
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(modesKept[t]) << "thread " << t;
    for (int i = 0; i < kLists; ++i) {
      EXPECT_EQ(got[t][i].list, expected[i].list) << "thread " << t << ", list " << i;
      EXPECT_EQ(got[t][i].pixels, expected[i].pixels) << "thread " << t << ", list " << i;
    }
  }
}

TEST(RunTimeThreads, AThreadReraisesItsOwnError) {
  std::barrier meet(kThreads);
  std::vector<int> own(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      LWQ_TExceptionModeScope mode(1);
      const std::int32_t code = kLWQ_ErrorAllocation + t;
      try {
        LWQ_Raise("dir/thread.cpp", 100 + t, code);
      } catch (LWQ_EKernelError) {
      }
      meet.arrive_and_wait();  // every thread has raised before any reads back
      const LWQ_TRaiseRecord* last = LWQ_LastRaise();
      bool ok = last->line == 100 + t && last->code == code && std::strcmp(last->file, "thread.cpp") == 0;
      try {
        LWQ_Reraise();
      } catch (LWQ_EKernelError e) {
        ok = ok && static_cast<std::int32_t>(e) == code;
      }
      own[t] = ok;
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(own[t]) << "thread " << t;
}

}  // namespace
