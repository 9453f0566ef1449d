// Memory blocks and the ring of temporaries of the system layer.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_memory.h>
#include <QXTypes/qx_tevent.h>
#include <QXTypes/qx_tmutex.h>
#include <QXTypes/qx_trwlock.h>
#include <QXTypes/qx_tsemaphore.h>
#include <QXTypes/qx_tstring.h>
#include <QXTypes/qx_tthread.h>
#include <QXTypes/qx_unicodetables.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

// Counts its own destruction, to see when the ring lets an object go.
class QX_TTempProbe : public QX_TObject {
  QX_DECLARE_CLASS(QX_TTempProbe)
 public:
  explicit QX_TTempProbe(int* deaths = nullptr) : m_deaths(deaths) {}
  ~QX_TTempProbe() override {
    if (m_deaths) ++*m_deaths;
  }

 private:
  int* m_deaths;
};
QX_IMPLEMENT_CLASS(QX_TTempProbe, QX_TObject, nullptr)

namespace {

TEST(SystemMemory, AllocReallocFree) {
  EXPECT_EQ(QX_MemAlloc(0), nullptr);
  char* p = static_cast<char*>(QX_MemAlloc(16));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "0123456789abcdef", 16);
  p = static_cast<char*>(QX_MemRealloc(p, 100000));
  EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
  EXPECT_EQ(QX_MemRealloc(p, 0), nullptr);  // frees
  void* q = QX_MemRealloc(nullptr, 8);      // allocates
  EXPECT_NE(q, nullptr);
  QX_MemFree(q);
  QX_MemFree(nullptr);
}

TEST(SystemMemory, ImpossibleSizesRaiseOutOfMemory) {
  EXPECT_THROW(QX_MemAlloc(SIZE_MAX - 16), QX_EOutOfMemory);
  void* p = QX_MemAlloc(32);
  EXPECT_THROW(QX_MemRealloc(p, SIZE_MAX - 16), QX_EOutOfMemory);
  QX_MemFree(p);  // the old block stayed valid
  EXPECT_THROW(QX_TempAlloc(SIZE_MAX - 16), QX_EOutOfMemory);
}

TEST(SystemMemory, RingKeepsTemporariesFor2048Turns) {
  int deaths = 0;
  QX_TempObject(new QX_TTempProbe(&deaths));
  char* first = static_cast<char*>(QX_TempAlloc(8));
  std::strcpy(first, "kept");
  for (std::size_t i = 0; i < QX_kTempRingSize - 2; ++i) QX_TempAlloc(16);
  EXPECT_EQ(deaths, 0);
  EXPECT_STREQ(first, "kept");  // still valid: fewer than 2048 further temporaries taken
  QX_TempAlloc(16);             // the object's place comes round again
  EXPECT_EQ(deaths, 1);
}

TEST(SystemMemory, RingFromManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&bad, t] {
      for (int i = 0; i < 2000; ++i) {
        char* p = static_cast<char*>(QX_TempAlloc(32));
        std::memset(p, 'a' + t, 32);
        if (p[31] != 'a' + t) ++bad;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
