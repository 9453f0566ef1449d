// Job-metadata objects created, copied, parsed, written and destroyed on eight threads at once:
// the process-wide table of toolkit objects and its lock keep every slot counted right. Run
// under ThreadSanitizer by scripts/tsan-jobmeta.
#include <jobmeta/xmp_jobmeta.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(XMPJobMetaThreads, EightThreadsCreateCopyAndDestroy) {
  XMPJobMeta prototype;
  ASSERT_TRUE(prototype.WriteNrPages(4));
  const std::string packet = prototype.SerializeToString();
  const std::int32_t shared = prototype.Slot();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        // Copies of the prototype share its slot; the prototype itself is only read.
        XMPJobMeta copy(prototype);
        if (copy.Slot() != shared) ++failures;
        XMPJobMeta own;
        if (!own.ParseFromBuffer(packet) || !own.GetErrorText().empty()) ++failures;
        std::int32_t pages = 0;
        if (!own.ReadNrPages(pages) || pages != 4) ++failures;
        if (!own.WriteLayers({{"thread " + std::to_string(t), true, false}})) ++failures;
        XMPJobMeta second(own);
        XMPJobMeta third;
        third = second;
        std::vector<XMPLayer> layers;
        if (!third.ReadLayers(layers) || layers.size() != 1) ++failures;
        if (third.SerializeNoWrapper().empty()) ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Only the prototype holds its slot again, and no other slot is left taken.
  EXPECT_EQ(XMPJobMeta::SlotHolders(shared), 1);
  for (std::int32_t slot = 0; slot < 64; ++slot) {
    if (slot != shared) {
      EXPECT_EQ(XMPJobMeta::SlotHolders(slot), 0) << slot;
    }
  }
}

}  // namespace
