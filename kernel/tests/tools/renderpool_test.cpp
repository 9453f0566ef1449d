// The render pool: bands drawn side by side on the pool's threads, each in a context of its own
// that starts from the caller's set-up; on the calling thread, in order, with one thread, with
// work-time hooks installed, inside a render, and for a document whose bands sent messages; a
// band's error raised again to the caller.
#include "tools/renderpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"

#include "compositing/compo.h"
#include "compositing/worktime.h"
#include "document/kmessage.h"
#include "model/object.h"
#include "model/render_format.h"
#include "tools/glyphcache.h"
#include "tools/render.h"
#include "tools/render_state.h"
#include "tools/rendercontext.h"

namespace {

// What a band saw of its thread and its context.
struct Seen {
  std::thread::id thread;
  const RENDER_CONTEXT* context = nullptr;
  const RENDER_SETTINGS* settingsAt = nullptr;
  RENDER_SETTINGS settings{};
  int textLevel = -1, previewMode = -1, displayFlag = -1, glyphCacheOff = -1, order = -1;
};

Seen Look(int order) {
  Seen s;
  s.thread = std::this_thread::get_id();
  s.context = &RENDER_context();
  s.settingsAt = RENDER_get_settings();
  if (s.settingsAt) s.settings = *s.settingsAt;
  s.textLevel = TEXT_get_level();
  s.previewMode = COMPO_get_preview_mode();
  s.displayFlag = COMPO_get_display_flag();
  s.glyphCacheOff = RENDER_state().glyphCacheOff;
  s.order = order;
  return s;
}

// The caller's set-up for one test, and the process's context as it was afterwards.
class RenderPool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process's renderer is set up before any render (the kernel's start does it).
    RENDER_init_once();
    SETTINGS_init(&record, 8, 2, 1, 4);
    RENDER_set_settings(&record);
    TEXT_set_level(3);
    COMPO_set_preview_mode(2);
    COMPO_set_display_flag(1);
    RENDER_set_glyph_cache(0);
  }
  void TearDown() override {
    RENDER_set_settings(nullptr);
    TEXT_set_level(0);
    COMPO_set_preview_mode(0);
    COMPO_set_display_flag(0);
    RENDER_set_glyph_cache(1);
    RENDERPOOL_set_threads(0);
  }
  RENDER_SETTINGS record{};
};

TEST_F(RenderPool, BandsDrawSideBySideInContextsOfTheirOwnSetUpAsTheCallers) {
  RENDERPOOL_set_threads(4);
  if (RENDERPOOL_threads() < 4) GTEST_SKIP() << "fewer than four cores";
  for (int run = 0; run < 3; ++run) {
    std::vector<Seen> seen(64);
    // The first four bands wait for each other: four threads draw at once.
    std::latch together(4);
    const long long before = RENDERPOOL_runs_side_by_side();
    const RENDERPOOL_TMode mode = RENDERPOOL_run(int(seen.size()), [&](int i) {
      if (i < 4) together.arrive_and_wait();
      seen[size_t(i)] = Look(i);
    });
    EXPECT_EQ(mode, kRENDERPOOL_SideBySide);
    EXPECT_EQ(RENDERPOOL_runs_side_by_side(), before + 1);
    std::set<std::thread::id> threads;
    std::set<const RENDER_CONTEXT*> contexts;
    for (const Seen& s : seen) {
      ASSERT_EQ(s.order >= 0, true) << "a band was not drawn";
      threads.insert(s.thread);
      contexts.insert(s.context);
      EXPECT_NE(s.thread, std::this_thread::get_id());
      EXPECT_NE(s.context, &RENDER_context());
      // The caller's settings, in a record of the worker's own.
      ASSERT_NE(s.settingsAt, nullptr);
      EXPECT_NE(s.settingsAt, &record);
      EXPECT_EQ(s.settings.depth, record.depth);
      EXPECT_EQ(s.settings.level, record.level);
      EXPECT_EQ(s.settings.format_flags, record.format_flags);
      EXPECT_EQ(s.textLevel, 3);
      EXPECT_EQ(s.previewMode, 2);
      EXPECT_EQ(s.displayFlag, 1);
      EXPECT_EQ(s.glyphCacheOff, 1);
    }
    EXPECT_EQ(threads.size(), 4u);
    EXPECT_EQ(contexts.size(), 4u);
    // The caller's own set-up is untouched.
    EXPECT_EQ(RENDER_get_settings(), &record);
    EXPECT_EQ(TEXT_get_level(), 3);
    // A change of the caller's set-up reaches the next run.
    TEXT_set_level(4 + run);
    COMPO_set_preview_mode(3 + run);
    std::vector<Seen> after(8);
    RENDERPOOL_run(int(after.size()), [&](int i) { after[size_t(i)] = Look(i); });
    for (const Seen& s : after) {
      EXPECT_EQ(s.textLevel, 4 + run);
      EXPECT_EQ(s.previewMode, 3 + run);
    }
    TEXT_set_level(3);
    COMPO_set_preview_mode(2);
  }
}

TEST_F(RenderPool, OneThreadOrOneBandDrawsInOrderOnTheCallingThread) {
  for (const auto& [threads, count] : {std::pair{1, 16}, std::pair{4, 1}}) {
    RENDERPOOL_set_threads(threads);
    std::vector<Seen> seen;
    EXPECT_EQ(RENDERPOOL_run(count, [&](int i) { seen.push_back(Look(i)); }), kRENDERPOOL_OneThread);
    ASSERT_EQ(int(seen.size()), count);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(seen[size_t(i)].order, i);
      EXPECT_EQ(seen[size_t(i)].thread, std::this_thread::get_id());
      EXPECT_EQ(seen[size_t(i)].context, &RENDER_context());
      EXPECT_EQ(seen[size_t(i)].settingsAt, &record);
    }
  }
}

TEST_F(RenderPool, HooksARenderOrMessagesKeepTheBandsOnTheCallingThread) {
  RENDERPOOL_set_threads(4);
  if (RENDERPOOL_threads() < 2) GTEST_SKIP() << "one core";
  auto here = [&](int count) {
    std::atomic<int> away = 0, drawn = 0;
    const std::thread::id me = std::this_thread::get_id();
    const RENDERPOOL_TMode mode = RENDERPOOL_run(count, [&](int) {
      ++drawn;
      if (std::this_thread::get_id() != me) ++away;
    });
    EXPECT_EQ(drawn, count);
    return std::pair{mode, away.load()};
  };
  // Work-time hooks installed.
  WT_HOOKS hooks{};
  hooks.status = [](const char*) {};
  WT_set_hooks(&hooks);
  EXPECT_EQ(here(8), std::pair(kRENDERPOOL_Hooks, 0));
  WT_set_hooks(nullptr);
  // Inside a render.
  RENDER_push();
  EXPECT_EQ(here(8), std::pair(kRENDERPOOL_Nested, 0));
  RENDER_pop();
  EXPECT_EQ(here(8).first, kRENDERPOOL_SideBySide);
  // The caller's pass before the bands: run only when the bands would go side by side; when it
  // finds what they cannot share they stay here.
  int prepared = 0;
  std::atomic<int> away = 0;
  const std::thread::id caller = std::this_thread::get_id();
  auto band = [&](int) {
    if (std::this_thread::get_id() != caller) ++away;
  };
  EXPECT_EQ(RENDERPOOL_run(8, band, [&] { return ++prepared, false; }), kRENDERPOOL_Unsafe);
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(away, 0);
  EXPECT_EQ(RENDERPOOL_run(8, band, [&] { return ++prepared, true; }), kRENDERPOOL_SideBySide);
  EXPECT_EQ(prepared, 2);
  EXPECT_GT(away, 0);
  RENDERPOOL_set_threads(1);
  EXPECT_EQ(RENDERPOOL_run(8, band, [&] { return ++prepared, true; }), kRENDERPOOL_OneThread);
  EXPECT_EQ(prepared, 2);
  RENDERPOOL_set_threads(4);
  // A band that sends a message: every band is drawn again here, and so are the next runs while
  // the document stays as it is.
  static std::atomic<int> received = 0;
  received = 0;
  const MSG_handler count = [](void*) { ++received; };
  add_message_handler(1000, count);
  std::atomic<int> onCaller = 0;
  const std::thread::id me = std::this_thread::get_id();
  EXPECT_EQ(RENDERPOOL_run(8,
                           [&](int i) {
                             if (std::this_thread::get_id() == me)
                               ++onCaller;
                             else if (i == 0)
                               send_message(1000);
                           }),
            kRENDERPOOL_Messages);
  EXPECT_EQ(onCaller, 8);
  EXPECT_EQ(received, 1);
  remove_message_handler(1000, count);
  EXPECT_EQ(here(8), std::pair(kRENDERPOOL_Messages, 0));
  OBJ_note_change();
  EXPECT_EQ(here(8).first, kRENDERPOOL_SideBySide);
}

TEST_F(RenderPool, ABandsErrorIsRaisedToTheCallerOnceTheOtherBandsEnded) {
  RENDERPOOL_set_threads(4);
  if (RENDERPOOL_threads() < 2) GTEST_SKIP() << "one core";
  for (const int threads : {1, 4}) {
    RENDERPOOL_set_threads(threads);
    std::atomic<int> running = 0, drawn = 0;
    EXPECT_THROW(RENDERPOOL_run(64,
                                [&](int i) {
                                  ++running;
                                  if (i == 3) {
                                    --running;
                                    throw std::runtime_error("band 3");
                                  }
                                  ++drawn;
                                  --running;
                                }),
                 std::runtime_error);
    // No band of the run is still drawing when the error reaches the caller; on one thread the
    // bands after the error are not begun.
    EXPECT_EQ(running, 0);
    if (threads == 1) {
      EXPECT_EQ(drawn, 3);
    }
    EXPECT_LT(drawn, 64);
    // The pool draws the next run whole.
    std::atomic<int> next = 0;
    RENDERPOOL_run(16, [&](int) { ++next; });
    EXPECT_EQ(next, 16);
  }
}

// A kernel error raised in a band takes the form the caller's exception mode gives it, on one
// thread and on many (each thread keeps its own mode).
TEST_F(RenderPool, ABandRaisesInTheCallersExceptionMode) {
  for (const int threads : {1, 4}) {
    RENDERPOOL_set_threads(threads);
    for (const int mode : {0, 1}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, mode " << mode);
      const LWQ_TExceptionModeScope scope(mode);
      int code = 0;
      bool system = false;
      try {
        RENDERPOOL_run(16, [](int i) {
          if (i == 5) LWQ_Raise(__FILE__, __LINE__, 4297);
        });
      } catch (const LWQ_TSystemException& e) {
        system = true;
        code = e.code;
      } catch (LWQ_EKernelError e) {
        code = int(e);
      }
      EXPECT_EQ(code, 4297);
      EXPECT_EQ(system, mode == 0);
      EXPECT_EQ(LWQ_GetExceptionMode(), mode);
    }
  }
}

}  // namespace
