// Render contexts: threads that render each in a context of their own share none of the scan
// converter's, the compositor's, the mask stack's or the noise's state, and each gets what the
// process's context gives alone; the process's context is left as it was.
#include "tools/rendercontext.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "compositing/bmpcomp.h"
#include "compositing/clutcomp.h"
#include "compositing/compo.h"
#include "compositing/cvscan.h"
#include "compositing/dbtrafo.h"
#include "compositing/mask.h"
#include "compositing/pdfcomp.h"
#include "compositing/rgbacomp.h"
#include "compositing/scan_test_util.h"
#include "compositing/vigmask.h"
#include "compositing/vigstack.h"
#include "tools/contour.h"
#include "tools/proofwin.h"
#include "tools/render.h"

namespace {

using namespace scantest;

// The pixels the converter gives to the calling thread.
struct Pixels {
  int y0 = 0, x0 = 0, w = 0, row = 0;
  std::vector<std::uint8_t> on;
};
thread_local Pixels* tPixels = nullptr;
void PixelRow(int r) { tPixels->row = r; }
void PixelSpan(int a, int b) {
  for (int c = a; c <= b; ++c)
    tPixels->on[size_t(tPixels->row - tPixels->y0) * size_t(tPixels->w) + size_t(c - tPixels->x0)] = 1;
}

// What one job draws: a polygon filled under a rule in a clip, a window and a plate of the
// compositor, a mask pushed, and noise from a band's first row.
struct Job {
  Poly poly;
  int rule, y0, y1, x0, x1, plate, band;
};

struct Drawn {
  std::vector<std::uint8_t> pixels;
  int window[4] = {};
  int plate = 0, maskDepth = 0;
  std::vector<std::uint32_t> noise;
};

Drawn Draw(const Job& j) {
  Drawn d;
  CVSCAN_init();
  CVSCAN_set_mode(2);
  CVSCAN_set_clip(j.y0, j.y1, j.x0, j.x1);
  Pixels px{j.y0, j.x0, j.x1 - j.x0, 0, std::vector<std::uint8_t>(size_t(j.y1 - j.y0) * size_t(j.x1 - j.x0), 0)};
  tPixels = &px;
  Feed(j.poly);
  CVSCAN_fill(j.rule, nullptr, PixelRow, PixelSpan, nullptr);
  tPixels = nullptr;
  d.pixels = std::move(px.on);
  COMPO_set_window(j.y0, j.y1, j.x0, j.x1);
  COMPO_get_window(&d.window[0], &d.window[1], &d.window[2], &d.window[3]);
  COMPO_use_plate_colours(j.plate);
  d.plate = COMPO_colour_plate();
  MASK_push();
  d.maskDepth = MASK_depth();
  MASK_pop();
  VIG_noise_seed_row(j.band);
  for (int i = 0; i < 64; ++i) d.noise.push_back(VIG_noise_next());
  return d;
}

std::vector<Job> Jobs(int count) {
  std::mt19937 rng(20270103);
  std::vector<Job> jobs;
  for (int k = 0; k < count; ++k)
    jobs.push_back(Job{RandomPoly(rng, 1 + k % 3, 3 + k % 7, -10, 80), k % 8, -3 + k % 5, 60 + k % 7, 2 - k % 4,
                       70 + k % 3, k % 4, 197 * k});
  return jobs;
}

TEST(RenderContext, ThreadsInContextsOfTheirOwnDrawWhatOneContextDrawsAlone) {
  const std::vector<Job> jobs = Jobs(48);
  std::vector<Drawn> alone;
  for (const Job& j : jobs) alone.push_back(Draw(j));
  // The process's context as a caller leaves it before the threads start.
  CVSCAN_init();
  CVSCAN_set_clip(1, 2, 3, 4);
  COMPO_use_plate_colours(2);
  VIG_noise_seed_row(5);
  const std::uint32_t nextBefore = [] {
    const std::uint32_t v = VIG_noise_next();
    VIG_noise_seed_row(5);
    return v;
  }();
  constexpr int kThreads = 4;
  std::vector<std::vector<Drawn>> drawn(kThreads, std::vector<Drawn>(jobs.size()));
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        RENDER_CONTEXT context;
        RENDER_CONTEXT_SCOPE scope(&context);
        // Each thread takes the jobs in an order of its own: what a job draws depends on nothing
        // drawn before it in the same context.
        constexpr size_t kSteps[kThreads] = {1, 5, 7, 11};  // each prime to the count of jobs
        for (size_t i = 0; i < jobs.size(); ++i) {
          const size_t k = (i * kSteps[t] + size_t(t)) % jobs.size();
          drawn[size_t(t)][k] = Draw(jobs[k]);
        }
      });
  }
  for (int t = 0; t < kThreads; ++t)
    for (size_t k = 0; k < jobs.size(); ++k) {
      const Drawn& d = drawn[size_t(t)][k];
      ASSERT_EQ(d.pixels, alone[k].pixels) << "thread " << t << " job " << k;
      ASSERT_EQ(std::vector<int>(d.window, d.window + 4), std::vector<int>(alone[k].window, alone[k].window + 4))
          << "thread " << t << " job " << k;
      ASSERT_EQ(d.plate, alone[k].plate) << "thread " << t << " job " << k;
      ASSERT_EQ(d.maskDepth, alone[k].maskDepth) << "thread " << t << " job " << k;
      ASSERT_EQ(d.noise, alone[k].noise) << "thread " << t << " job " << k;
    }
  int clip[4];
  CVSCAN_get_clip(&clip[0], &clip[1], &clip[2], &clip[3]);
  EXPECT_EQ(clip[0], 1);
  EXPECT_EQ(clip[1], 2);
  EXPECT_EQ(clip[2], 3);
  EXPECT_EQ(clip[3], 4);
  EXPECT_EQ(COMPO_colour_plate(), 2);
  EXPECT_EQ(VIG_noise_next(), nextBefore);
  COMPO_use_composite_colours();
  CVSCAN_init();
}

// The stacks and settings a render keeps (the compositors', the device transforms', the
// modifiers' frames, the renderer's paint filter and replacement mode, the contours' feed): each
// thread's context holds its own while the others change theirs, and the process's is untouched.
TEST(RenderContext, EachContextKeepsItsOwnStacksAndSettings) {
  constexpr int kThreads = 4;
  const int filter = RENDER_get_paint_filter();
  const CNT_RENDER_FEED* const feed = CNT_render_feed();
  std::vector<CNT_RENDER_FEED> feeds(kThreads);
  std::vector<int> wrong(kThreads, 0);
  std::barrier sync(kThreads);
  // The proof window's module is bound once for the process (the device transforms tell it their
  // scale), before any band: the bands then only read it.
  PROOFWIN_bind();
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        RENDER_CONTEXT context;
        RENDER_CONTEXT_SCOPE scope(&context);
        for (int i = 0; i <= t; ++i) {
          dbtrafo_push_identity();
          VIGSTACK_save_frame();
          PDFCOMP_push();
          CLUTCOMP_push();
          RGBACOMP_push();
          BMPCOMP_push();
          PDFCOMP_count_extended_blend();
        }
        RENDER_set_paint_filter(t % 3);
        RENDER_set_replacement_mode(t & 1);
        CNT_set_render_feed(&feeds[size_t(t)]);
        sync.arrive_and_wait();  // every thread has set its own
        const int depths[] = {
            dbtrafo_depth(), VIGSTACK_frame_depth(),        PDFCOMP_depth(), CLUTCOMP_depth(), RGBACOMP_depth(),
            BMPCOMP_depth(), PDFCOMP_extended_blend_count()};
        for (int d : depths) wrong[size_t(t)] += d != t + 1;
        wrong[size_t(t)] += RENDER_get_paint_filter() != t % 3;
        wrong[size_t(t)] += RENDER_replacement_mode() != (t & 1);
        wrong[size_t(t)] += CNT_render_feed() != &feeds[size_t(t)];
        for (int i = 0; i <= t; ++i) {
          BMPCOMP_pop();
          RGBACOMP_pop();
          CLUTCOMP_pop();
          PDFCOMP_pop();
          VIGSTACK_restore_frame();
          dbtrafo_pop();
        }
        wrong[size_t(t)] += dbtrafo_depth() + VIGSTACK_frame_depth() + PDFCOMP_depth() + CLUTCOMP_depth() +
                            RGBACOMP_depth() + BMPCOMP_depth();
      });
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
  EXPECT_EQ(dbtrafo_depth(), 0);
  EXPECT_EQ(VIGSTACK_frame_depth(), 0);
  EXPECT_EQ(PDFCOMP_depth(), 0);
  EXPECT_EQ(RENDER_get_paint_filter(), filter);
  EXPECT_EQ(CNT_render_feed(), feed);
}

TEST(RenderContext, AScopeGivesBackTheContextItReplaced) {
  RENDER_CONTEXT outer, inner;
  EXPECT_EQ(&RENDER_context(), &RENDER_context());
  RENDER_CONTEXT* const process = &RENDER_context();
  {
    RENDER_CONTEXT_SCOPE a(&outer);
    EXPECT_EQ(&RENDER_context(), &outer);
    {
      RENDER_CONTEXT_SCOPE b(&inner);
      EXPECT_EQ(&RENDER_context(), &inner);
      RENDER_CONTEXT_SCOPE c(nullptr);
      EXPECT_EQ(&RENDER_context(), process);
    }
    EXPECT_EQ(&RENDER_context(), &outer);
  }
  EXPECT_EQ(&RENDER_context(), process);
  // Another thread starts in the process's context.
  RENDER_CONTEXT* seen = nullptr;
  std::jthread([&] { seen = &RENDER_context(); }).join();
  EXPECT_EQ(seen, process);
}

}  // namespace
