// Render contexts: threads that render each in a context of their own share none of the scan
// converter's, the compositor's, the mask stack's or the noise's state, nor the scratch buffers,
// the work's progress, the vignette paints' modifiers, the glyph cache or the last-child hint,
// and each gets what the process's context gives alone; the process's context is left as it was.
#include "tools/rendercontext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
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
#include "compositing/visu.h"
#include "compositing/worktime.h"
#include "compositing/xlibvisu.h"
#include "containers/kheap.h"
#include "kernel_test_util.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "model/vigpai.h"
#include "tools/contour.h"
#include "tools/glyphcache.h"
#include "tools/proofwin.h"
#include "tools/render.h"
#include "tools/render_state.h"
#include "tools/render_test_util.h"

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

// Runs body(t) on kThreads threads, each in a render context of its own, and waits for them.
constexpr int kThreads = 4;
template <class F>
void OnThreadsInTheirOwnContexts(F body) {
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&body, t] {
      RENDER_CONTEXT context;
      RENDER_CONTEXT_SCOPE scope(&context);
      body(t);
    });
}

// The scratch buffers (the image draw's rows, the proof window's, the native display images'
// lines and pixels) are the context's own: each thread fills both sized buffers, a big one and
// the line and pixel buffers with its own bytes, the others doing the same
// meanwhile, and finds its bytes still there; the window-buffer pool they come from is shared,
// and every buffer taken goes back to it with the contexts.
TEST(RenderContext, EachContextHasScratchBuffersOfItsOwn) {
  VISU_drop_scratch();
  const std::int64_t before = VISU_total_bytes();
  std::vector<int> wrong(kThreads, 0);
  std::barrier sync(kThreads);
  OnThreadsInTheirOwnContexts([&](int t) {
    for (int round = 0; round < 50; ++round) {
      const std::size_t bytes = 3000 + std::size_t(t) * 1000 + std::size_t(round) * 64;
      auto* a = static_cast<std::uint8_t*>(VISU_get_scratch(bytes));
      auto* b = static_cast<std::uint8_t*>(VISU_get_scratch(bytes / 2));
      auto* big = static_cast<std::uint8_t*>(VISU_get_bigbuf());
      // The line and pixel buffers of the native display images.
      std::uint8_t* line = XLIB_line_buffer(std::int64_t(bytes), 1);
      std::uint32_t* pixels = XLIB_pixel_buffer(std::int64_t(bytes));
      const std::uint8_t mark = std::uint8_t(16 * t + round % 16);
      if (a && b && big) {
        std::memset(a, mark, bytes);
        std::memset(b, mark ^ 0xFF, bytes / 2);
        std::memset(big, mark, 4096);
      }
      std::memset(line, mark, bytes);
      std::fill_n(pixels, bytes, std::uint32_t(mark) * 0x01010101u);
      if (round == 0) sync.arrive_and_wait();  // every thread holds its buffers
      if (!a || !b || !big) {
        ++wrong[size_t(t)];
        break;
      }
      for (std::size_t i = 0; i < bytes; ++i) wrong[size_t(t)] += a[i] != mark;
      for (std::size_t i = 0; i < bytes / 2; ++i) wrong[size_t(t)] += b[i] != std::uint8_t(mark ^ 0xFF);
      for (std::size_t i = 0; i < 4096; ++i) wrong[size_t(t)] += big[i] != mark;
      for (std::size_t i = 0; i < bytes; ++i) wrong[size_t(t)] += line[i] != mark;
      for (std::size_t i = 0; i < bytes; ++i) wrong[size_t(t)] += pixels[i] != std::uint32_t(mark) * 0x01010101u;
      VISU_release_bigbuf(big);
      VISU_release_scratch(b);
      VISU_release_scratch(a);
    }
    // What a window buffer of a band takes from the pool and gives back.
    VISU_BUFFER* window = VISU_new(0, 64, 0, 64 + t);
    if (!window) ++wrong[size_t(t)];
    VISU_release_buffer(&window);
  });
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
  EXPECT_EQ(VISU_total_bytes(), before) << "the contexts gave their scratch buffers back";
}

// The work's progress is the context's: a thread rendering in a context of its own times no
// work (its calls change nothing, report nothing), and the caller's progress stays its own.
TEST(RenderContext, TheWorksProgressIsTheCallersAlone) {
  WT_reset_for_tests();
  EXPECT_FALSE(WT_hooks_installed());
  WT_init(100);
  WT_add(25);
  std::vector<int> wrong(kThreads, 0);
  OnThreadsInTheirOwnContexts([&](int t) {
    wrong[size_t(t)] += WT_depth() != 0;
    for (int i = 0; i < 100; ++i) {
      WT_map(1, 10);
      WT_add(5);
      WT_endmap();
    }
    wrong[size_t(t)] += WT_depth() != 0 || WT_progress() != 0.0;
    wrong[size_t(t)] += WT_get_progress_hook() != 0;
  });
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
  EXPECT_EQ(WT_depth(), 1);
  EXPECT_DOUBLE_EQ(WT_progress(), 0.25);
  WT_HOOKS hooks{};
  hooks.check = [] { return 0; };
  WT_set_hooks(&hooks);
  EXPECT_TRUE(WT_hooks_installed()) << "the hooks are the process's";
  WT_end_time();
  WT_reset_for_tests();
  EXPECT_FALSE(WT_hooks_installed());
}

// The kernel's classes for the tests that build objects and paints.
class RenderContextObjects : public KernelTest {
 public:
  void SetUp() override {
    KERNEL_setup_classes();
    VIGSTACK_reset();
  }
  void TearDown() override { VIGSTACK_reset(); }
};

// One vignette paint of the document drawn under other modifiers by bands side by side: the
// modifier a walk installs on the paint is seen by that walk alone (the paint itself is not
// written), as in one context drawing each band in turn; the process's context keeps its own.
TEST_F(RenderContextObjects, EachContextSeesTheModifiersItsOwnWalkInstalls) {
  PAINT* vignette = VIGPAI_new_empty();
  std::vector<OBJ*> modifiers;
  for (int t = 0; t <= kThreads; ++t) {
    OBJ* o = VIGOBJ_new();
    OBJ_append_attribute(o, FILLPAINT_new_with(PAI_handle_new(vignette)));
    modifiers.push_back(o);
  }
  // One context, the bands in turn: what each walk sees.
  const auto walk = [&](int t, int* wrong) {
    for (int round = 0; round < 200; ++round) {
      VIGSTACK_ENTRY* mark = VIGSTACK_top();
      VIGSTACK_push(modifiers[size_t(t)]);
      *wrong += VIGSTACK_vignette_modifier(vignette) != modifiers[size_t(t)];
      *wrong += VIGSTACK_modifier_for(vignette) != modifiers[size_t(t)];
      VIGSTACK_pop_to(mark);
      *wrong += VIGSTACK_vignette_modifier(vignette) != nullptr;
    }
  };
  int alone = 0;
  for (int t = 0; t < kThreads; ++t) walk(t, &alone);
  EXPECT_EQ(alone, 0);
  // The process's walk holds its own override while the bands run.
  VIGSTACK_ENTRY* outer = VIGSTACK_top();
  VIGSTACK_push(modifiers[kThreads]);
  std::vector<int> wrong(kThreads, 0);
  OnThreadsInTheirOwnContexts([&](int t) {
    wrong[size_t(t)] += VIGSTACK_vignette_modifier(vignette) != nullptr;
    walk(t, &wrong[size_t(t)]);
  });
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
  EXPECT_EQ(VIGSTACK_vignette_modifier(vignette), modifiers[kThreads]);
  VIGSTACK_pop_to(outer);
  EXPECT_EQ(VIGSTACK_vignette_modifier(vignette), nullptr);
  for (OBJ*& o : modifiers) {
    // The fill handles do not own the test's vignette paint.
    if (ATTR* fill = OBJ_find_attribute(o, ATTR_is_fillpaint))
      if (PAINTREF* ref = ATTR_get_paint_ref(fill); ref && ref->paint) ref->paint->paint = nullptr;
    OBJ_delete(&o);
  }
  PAI_delete(&vignette);
}

// A paint's modifier set outside any walk goes with the paint: a paint made later at the same
// place starts without one.
TEST_F(RenderContextObjects, AReleasedPaintTakesItsModifierWithIt) {
  PAINT* vignette = VIGPAI_new_empty();
  OBJ* modifier = VIGOBJ_new();
  VIGSTACK_set_vignette_modifier(vignette, modifier);
  EXPECT_EQ(VIGSTACK_vignette_modifier(vignette), modifier);
  const PAINT* place = vignette;
  PAI_delete(&vignette);
  EXPECT_EQ(VIGSTACK_vignette_modifier(place), nullptr);
  OBJ_delete(&modifier);
}

// Walks side by side over their own groups: each thread's last-child hint is its own, so every
// answer is the group's last child, as one thread walking the groups in turn finds.
TEST_F(RenderContextObjects, EachThreadFindsTheLastChildOfTheGroupsItWalks) {
  std::vector<OBJ*> groups;
  for (int g = 0; g < 2 * kThreads; ++g) {
    OBJ* group = COMBI_new();
    for (int c = 0; c <= g; ++c) OBJ_insert_last(group, VIGOBJ_new());
    groups.push_back(group);
  }
  std::vector<OBJ*> last;
  for (OBJ* g : groups) {
    OBJ* c = OBJ_first_child(g);
    while (c->next) c = c->next;
    last.push_back(c);
  }
  std::vector<int> wrong(kThreads, 0);
  OnThreadsInTheirOwnContexts([&](int t) {
    for (int round = 0; round < 500; ++round) {
      const size_t g = size_t(round * (t + 1) + t) % groups.size();
      wrong[size_t(t)] += OBJ_last_child(groups[g]) != last[g];
      wrong[size_t(t)] += OBJ_last_child(groups[g]) != last[g];
    }
  });
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
  for (OBJ*& g : groups) OBJ_delete(&g);
}

// The caller holds the glyph cache over an area's renders and its bands render in contexts of
// their own: each context keeps its own cache from one band's render to the next while the
// hold lives, and after the hold ends a context's first render starts without it.
class RenderContextRenders : public RenderTest {};

TEST_F(RenderContextRenders, TheCallersHoldKeepsTheGlyphCacheOfEachBandsContext) {
  const auto keep = [](int t) {
    GLYPHCACHE_ENTRY e;
    e.outline = {0, 0, 1, 0, 1, double(t)};
    e.runs = {0, 0, 0};
    e.margin = 0.25;
    RENDER_GLYPH_CACHE* cache = RENDER_glyph_cache();
    return cache && cache->Add("key" + std::to_string(t), std::move(e));
  };
  const auto entries = [] { return RENDER_state().glyphCache ? RENDER_state().glyphCache->Entries() : 0; };
  std::optional<RENDER_GLYPH_CACHE_HOLD> area;
  area.emplace();
  std::barrier sync(kThreads + 1);
  std::vector<int> wrong(kThreads, 0);
  std::vector<const RENDER_GLYPH_CACHE*> caches(kThreads, nullptr);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        RENDER_CONTEXT context;
        RENDER_CONTEXT_SCOPE scope(&context);
        int& w = wrong[size_t(t)];
        for (int band = 0; band < 3; ++band) {
          RENDER_SCOPE render;
          if (band == 0) {
            w += !keep(t);
            caches[size_t(t)] = RENDER_state().glyphCache;
          }
          w += entries() != 1;
          w += RENDER_state().glyphCache != caches[size_t(t)];
        }
        w += entries() != 1;     // kept between the bands
        sync.arrive_and_wait();  // every band drawn
        sync.arrive_and_wait();  // the area ended
        w += entries() != 1;     // until the context's next render
        {
          RENDER_SCOPE render;
          w += RENDER_state().glyphCache != nullptr;
          w += !keep(t);
        }
        w += entries() != 0;  // no hold: it goes with the render
      });
    sync.arrive_and_wait();
    area.reset();
    sync.arrive_and_wait();
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
  EXPECT_EQ(std::set<const RENDER_GLYPH_CACHE*>(caches.begin(), caches.end()).size(), size_t(kThreads))
      << "a cache for each context";
  EXPECT_EQ(RENDER_glyph_cache_holds(), 0);
  EXPECT_EQ(entries(), 0u) << "the caller's context made none";
}

}  // namespace
