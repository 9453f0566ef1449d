// Mutexes, events, semaphores and the reader/writer lock.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tevent.h>
#include <QXTypes/qx_tmutex.h>
#include <QXTypes/qx_trwlock.h>
#include <QXTypes/qx_tsemaphore.h>

#include <chrono>

namespace {
// Thread coordination built on standard mutexes and condition variables: a lock with an optional
// time limit, an event, a counting semaphore and a reader/writer lock. In the last three, a
// private mutex guards plain state, and waiters sleep until a predicate over that state holds, so
// spurious wake-ups do no harm. Changes that can free waiters are made under the mutex and
// announced afterwards. A negative time-out means waiting without limit.
const char kSemaphoreFile[] = "QXTypes/Private/Source/qx_tsemaphore";
const char kRWLockFile[] = "QXTypes/Private/Source/qx_trwlock";
}  // namespace

QX_IMPLEMENT_CLASS(QX_TMutex, QX_TObject, nullptr)
QX_IMPLEMENT_CLASS(QX_TEvent, QX_TObject, nullptr)
QX_IMPLEMENT_CLASS(QX_TSemaphore, QX_TObject, nullptr)
QX_IMPLEMENT_CLASS(QX_TRWLock, QX_TObject, nullptr)

// ---------------------------------------------------------------- QX_TMutex

bool QX_TMutex::Lock(QX_TInt32 timeoutMs) {
  if (timeoutMs < 0) {
    m_mutex.lock();
    return true;
  }
  return m_mutex.try_lock_for(std::chrono::milliseconds(timeoutMs));
}

// Built on first use and never destroyed, so that they outlive every static object that may
// take them during process exit.
QX_TMutex& QX_TMutex::ThreadRegistryMutex() {
  static QX_TMutex* m = new QX_TMutex;
  return *m;
}
QX_TMutex& QX_TMutex::TempRingMutex() {
  static QX_TMutex* m = new QX_TMutex;
  return *m;
}
QX_TMutex& QX_TMutex::SmallBlockMutex() {
  static QX_TMutex* m = new QX_TMutex;
  return *m;
}

// Built at program load, as the callers expect of them.
namespace {
[[maybe_unused]] const bool g_mutexesBuilt =
    (QX_TMutex::ThreadRegistryMutex(), QX_TMutex::TempRingMutex(), QX_TMutex::SmallBlockMutex(), true);
}

// ---------------------------------------------------------------- QX_TEvent

QX_TEvent::QX_TEvent(bool manualReset, bool initiallySignalled)
    : m_manual(manualReset), m_signalled(initiallySignalled) {}

void QX_TEvent::Signal() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = true;
  }
  // A manual event stays set, so all waiters may go; otherwise a single waiter consumes the
  // signal. It is a flag, not a count: two signals with nobody waiting release just one later Wait
  // on an automatic event.
  if (m_manual)
    m_cond.notify_all();
  else
    m_cond.notify_one();
}

void QX_TEvent::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signalled = false;
}

bool QX_TEvent::Wait(QX_TInt32 timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto ready = [this] { return m_signalled; };
  if (timeoutMs < 0)
    m_cond.wait(lock, ready);
  else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
    return false;
  if (!m_manual) m_signalled = false;
  return true;
}

bool QX_TEvent::IsSignalled() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_signalled;
}

// ---------------------------------------------------------------- QX_TSemaphore

QX_TSemaphore::QX_TSemaphore(QX_TInt32 initialCount, QX_TInt32 maximumCount)
    : m_count(initialCount), m_maximum(maximumCount) {
  if (maximumCount < 1 || initialCount < 0 || initialCount > maximumCount)
    QX_RAISE_AT(QX_ECouldNotCreateSemaphore(QX_TString("QX_TSemaphore: illegal counts")), kSemaphoreFile);
}

void QX_TSemaphore::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cond.wait(lock, [this] { return m_count > 0; });
  --m_count;
}

bool QX_TSemaphore::Wait(QX_TInt32 timeoutMs) {
  if (timeoutMs < 0) {
    Wait();
    return true;
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_count > 0; })) return false;
  --m_count;
  return true;
}

void QX_TSemaphore::Post() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Checked before the increment, so a Post beyond m_maximum raises and leaves the count
    // unchanged.
    if (m_count >= m_maximum)
      QX_RAISE_AT(QX_ECouldNotUnlockSemaphore(QX_TString("QX_TSemaphore: count at its maximum")), kSemaphoreFile);
    ++m_count;
  }
  m_cond.notify_one();
}

QX_TInt32 QX_TSemaphore::GetCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_count;
}

// ---------------------------------------------------------------- QX_TRWLock

QX_TRWLock::QX_TRWLock() : m_initialised(true) {}

QX_TRWLock::~QX_TRWLock() { m_initialised = false; }

void QX_TRWLock::CheckInitialised() const {
  if (!m_initialised) QX_RAISE_AT(QX_ERWLockException(QX_TString("QX_TRWLock not initialized")), kRWLockFile);
}

// The thread that holds the write lock passes at once and may read too. m_readers is a plain count
// without owners, so each LockRead needs its own UnlockRead.
void QX_TRWLock::LockRead(QX_TInt32 timeoutMs) {
  CheckInitialised();
  std::unique_lock<std::mutex> lock(m_mutex);
  const std::thread::id me = std::this_thread::get_id();
  // Readers wait while another thread holds, or waits for, the write lock.
  auto free = [&] { return m_writeDepth == 0 || m_writer == me; };
  if (timeoutMs < 0) {
    m_cond.wait(lock, free);
  } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), free)) {
    lock.unlock();
    QX_RAISE_AT(QX_ERWLockException(QX_TString("QX_TRWLock: time-out waiting for the read lock")), kRWLockFile);
  }
  ++m_readers;
}

void QX_TRWLock::UnlockRead() {
  CheckInitialised();
  std::unique_lock<std::mutex> lock(m_mutex);
  // Only the last reader can free a waiting writer. Readers and writers share m_cond, so all are
  // woken: a single wake-up could reach a thread that cannot proceed.
  if (m_readers > 0 && --m_readers == 0) {
    lock.unlock();
    m_cond.notify_all();
  }
}

// The holder may lock again; m_writeDepth counts the levels. Another thread claims the writer's
// place, then waits for m_readers to reach 0, its own read locks included, so it must release
// those before calling.
void QX_TRWLock::LockWrite(QX_TInt32 timeoutMs) {
  CheckInitialised();
  std::unique_lock<std::mutex> lock(m_mutex);
  const std::thread::id me = std::this_thread::get_id();
  if (m_writeDepth > 0 && m_writer == me) {
    ++m_writeDepth;
    return;
  }
  // One deadline spans both waits: of 500 ms, 300 spent behind another writer leave 200 for the
  // readers.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  auto timedOut = [&] {
    lock.unlock();
    QX_RAISE_AT(QX_ERWLockException(QX_TString("QX_TRWLock: time-out waiting for the write lock")), kRWLockFile);
  };
  // First the writer's place (which keeps new readers out), then the readers' leave.
  auto noWriter = [&] { return m_writeDepth == 0; };
  if (timeoutMs < 0)
    m_cond.wait(lock, noWriter);
  else if (!m_cond.wait_until(lock, deadline, noWriter))
    timedOut();
  m_writer = me;
  m_writeDepth = 1;
  auto noReaders = [&] { return m_readers == 0; };
  if (timeoutMs < 0) {
    m_cond.wait(lock, noReaders);
  } else if (!m_cond.wait_until(lock, deadline, noReaders)) {
    // Giving up must undo the claim and wake everyone, since new readers and writers are held back
    // by m_writeDepth.
    m_writeDepth = 0;
    m_writer = std::thread::id();
    lock.unlock();
    m_cond.notify_all();
    // timedOut unlocks the lock itself, and unlocking one that is not held would throw
    // std::system_error.
    lock.lock();
    timedOut();
  }
}

void QX_TRWLock::UnlockWrite() {
  CheckInitialised();
  std::unique_lock<std::mutex> lock(m_mutex);
  // A call from a thread that is not the writer is ignored. After two LockWrite calls, the first
  // UnlockWrite takes the depth from 2 to 1 and keeps the lock.
  if (m_writeDepth == 0 || m_writer != std::this_thread::get_id()) return;
  if (--m_writeDepth == 0) {
    m_writer = std::thread::id();
    lock.unlock();
    m_cond.notify_all();
  }
}
