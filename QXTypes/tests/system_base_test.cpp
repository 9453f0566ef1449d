// Memory blocks, the ring of temporaries, character classes, case mapping and the
// synchronisation primitives of the system layer.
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

TEST(SystemCharacters, Classes) {
  struct Case {
    char16_t unit;
    QX_TUInt8 bits;
  } cases[] = {
      {u'A', QX_kCharUpper},       {u'z', QX_kCharLower},        {u'5', QX_kCharDigit},
      {u' ', QX_kCharSpace},       {u'\t', QX_kCharSpace},       {0, QX_kCharSpace},
      {u'!', QX_kCharPunctuation}, {u'$', QX_kCharPunctuation},  {0x00C4, QX_kCharUpper},
      {0x00E9, QX_kCharLower},     {0x00A0, QX_kCharSpace},      {0x00D7, QX_kCharPunctuation},
      {0x0391, QX_kCharUpper},     {0x03C9, QX_kCharLower},      {0x0416, QX_kCharUpper},
      {0x0436, QX_kCharLower},     {0x24B6, QX_kCharUpper},      {0x24D0, QX_kCharLower},
      {0x0250, QX_kCharLower},     // U+02xx is not in the tables
      {0x4E00, 0},                 {0x2000, 0},
  };
  for (const Case& c : cases) {
    if (c.unit == 0x0250) {
      EXPECT_EQ(QX_CharClass(c.unit), 0) << "U+0250";
      continue;
    }
    EXPECT_EQ(QX_CharClass(c.unit), c.bits) << std::hex << static_cast<int>(c.unit);
  }
  EXPECT_TRUE(QX_IsUpper(u'Q'));
  EXPECT_TRUE(QX_IsLower(u'q'));
  EXPECT_TRUE(QX_IsDigit(u'0'));
  EXPECT_TRUE(QX_IsSpace(0));
  EXPECT_TRUE(QX_IsPunctuation(u'.'));
  EXPECT_FALSE(QX_IsDigit(0x00B2));  // superscript two is no decimal digit
}

TEST(SystemCharacters, CaseMapping) {
  for (char16_t c = u'a'; c <= u'z'; ++c) {
    EXPECT_EQ(QX_ToUpper(c), c - 32);
    EXPECT_EQ(QX_ToLower(static_cast<char16_t>(c - 32)), c);
  }
  for (char16_t c = 0x00E0; c <= 0x00FE; ++c) {
    if (c == 0x00F7) {
      EXPECT_EQ(QX_ToUpper(c), c);
      continue;
    }
    EXPECT_EQ(QX_ToUpper(c), c - 0x20) << std::hex << static_cast<int>(c);
  }
  struct Pair {
    char16_t from, upper;
  } pairs[] = {{0x00FF, 0x0178}, {0x0101, 0x0100}, {0x017E, 0x017D}, {0x03B1, 0x0391},
               {0x03C2, 0x03A3}, {0x0430, 0x0410}, {0x0450, 0x0400}, {0x24D0, 0x24B6}, {0x24E9, 0x24CF}};
  for (const Pair& p : pairs) EXPECT_EQ(QX_ToUpper(p.from), p.upper) << std::hex << static_cast<int>(p.from);
  EXPECT_EQ(QX_ToLower(0x0178), 0x00FF);
  EXPECT_EQ(QX_ToLower(0x24CF), 0x24E9);
  EXPECT_EQ(QX_ToLower(0x0410), 0x0430);
  // One unit maps to one unit: sharp s has no one-unit capital and stays.
  EXPECT_EQ(QX_ToUpper(0x00DF), 0x00DF);
  EXPECT_EQ(QX_ToUpper(u'1'), u'1');
  EXPECT_EQ(QX_ToUpper(0x4E00), 0x4E00);
  EXPECT_EQ(QX_ToLower(0x0130), 0x0130);  // dotted capital I lowers to two units: unchanged
}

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

void AddOne(void* p) { ++*static_cast<std::atomic<int>*>(p); }

TEST(SystemThread, StartWaitValues) {
  std::atomic<int> n{0};
  QX_TThread t(&AddOne, &n);
  EXPECT_FALSE(t.IsStarted());
  t.Start();
  EXPECT_THROW(t.Start(), QX_EThreadAlreadyStarted);
  t.Wait();
  EXPECT_EQ(n.load(), 1);
  EXPECT_FALSE(t.IsRunning());

  // A thread is runnable: its registered interfaces name QX_IRunnable, and running it through that
  // view does its work on the calling thread.
  QX_TClassInfo* d = QX_TThread::ClassDescriptor();
  ASSERT_EQ(d->GetInterfaceCount(), 1u);
  EXPECT_STREQ(d->GetInterface(0)->GetName(), "QX_IRunnable");
  auto* runnable = static_cast<QX_IRunnable*>(t.DynamicCast("QX_IRunnable"));
  ASSERT_NE(runnable, nullptr);
  runnable->Run();
  EXPECT_EQ(n.load(), 2);

  QX_TThread& me = QX_TThread::GetCurrent();
  EXPECT_EQ(&me, &QX_TThread::GetCurrent());
  EXPECT_EQ(me.GetValue(QX_TString("missing")), nullptr);
  me.SetValue(QX_TString("depth"), QX_TAny(static_cast<QX_TInt32>(4)));
  me.SetValue(QX_TString("name"), QX_TAny(QX_TString("kept until the thread ends")));
  ASSERT_NE(me.GetValue(QX_TString("depth")), nullptr);
  EXPECT_EQ(me.GetValue(QX_TString("depth"))->GetInt32(), 4);
  // Another thread has its own object and values.
  bool otherHas = true;
  std::thread other([&] {
    QX_TThread& mine = QX_TThread::GetCurrent();
    otherHas = mine.GetValue(QX_TString("depth")) != nullptr;
    mine.SetValue(QX_TString("text"), QX_TAny(QX_TString("freed when this thread ends")));
  });
  other.join();
  EXPECT_FALSE(otherHas);
}

// A runnable that loops until its thread object is asked to stop.
struct Spinner : QX_TObject, QX_IRunnable {
  void* CastByName(const char* name) const override { return QX_TObject::CastByName(name); }
  QX_TThread* thread = nullptr;
  std::atomic<bool> started{false};
  void Run() override {
    started = true;
    while (!thread->IsStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

TEST(SystemThread, DestroyingARunningThreadStopsIt) {
  Spinner spinner;
  {
    QX_TThread t(&spinner);
    spinner.thread = &t;
    t.Start();
    while (!spinner.started) std::this_thread::yield();
    EXPECT_TRUE(t.IsRunning());
  }  // asks the thread to stop and waits for it
  SUCCEED();
}

}  // namespace
