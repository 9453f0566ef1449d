// Threads of the system layer.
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
