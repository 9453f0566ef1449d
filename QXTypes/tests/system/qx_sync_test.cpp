// The synchronisation primitives of the system layer: mutexes, events, semaphores, reader-writer locks.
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

namespace {

TEST(SystemSync, MutexIsRecursiveAndTimed) {
  QX_TMutex m;
  m.Lock();
  m.Lock();
  std::atomic<bool> got{true};
  std::thread other([&] { got = m.Lock(20); });
  other.join();
  EXPECT_FALSE(got.load());
  m.Unlock();
  m.Unlock();
  std::thread again([&] {
    got = m.Lock(1000);
    if (got) m.Unlock();
  });
  again.join();
  EXPECT_TRUE(got.load());
  EXPECT_NE(&QX_TMutex::TempRingMutex(), &QX_TMutex::ThreadRegistryMutex());
}

TEST(SystemSync, EventsAutomaticAndManual) {
  QX_TEvent automatic;
  EXPECT_FALSE(automatic.Wait(0));
  automatic.Signal();
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));  // reset itself

  QX_TEvent manual(true, false);
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (manual.Wait(5000)) ++woke;
    });
  manual.Signal();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke.load(), 3);
  EXPECT_TRUE(manual.IsSignalled());
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));
}

TEST(SystemSync, Semaphore) {
  QX_TSemaphore s;  // count 1, maximum 65535
  EXPECT_EQ(s.GetCount(), 1);
  s.Wait();
  EXPECT_FALSE(s.Wait(10));
  s.Post();
  EXPECT_TRUE(s.Wait(0));
  QX_TSemaphore full(2, 2);
  EXPECT_THROW(full.Post(), QX_ECouldNotUnlockSemaphore);
  EXPECT_THROW(QX_TSemaphore(3, 2), QX_ECouldNotCreateSemaphore);
}

TEST(SystemSync, ReaderWriterLock) {
  QX_TRWLock lock;
  lock.LockRead();
  lock.LockRead();
  // A writer waits for the readers; with a time-out it raises.
  std::atomic<bool> raised{false};
  std::thread writer([&] {
    try {
      lock.LockWrite(20);
    } catch (const QX_ERWLockException&) {
      raised = true;
    }
  });
  writer.join();
  EXPECT_TRUE(raised.load());
  lock.UnlockRead();
  lock.UnlockRead();

  // The writer may take the lock again and read while it writes.
  lock.LockWrite();
  lock.LockWrite();
  lock.LockRead();
  lock.UnlockRead();
  std::atomic<bool> readerIn{false};
  std::thread reader([&] {
    lock.LockRead();
    readerIn = true;
    lock.UnlockRead();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(readerIn.load());
  lock.UnlockWrite();
  EXPECT_FALSE(readerIn.load());
  lock.UnlockWrite();
  reader.join();
  EXPECT_TRUE(readerIn.load());
}

TEST(SystemSync, ReaderWriterLockCounts) {
  QX_TRWLock lock;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        QX_TWriteLock w(lock);
        ++counter;
        QX_TReadLock r(lock);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 2000);
}

}  // namespace
