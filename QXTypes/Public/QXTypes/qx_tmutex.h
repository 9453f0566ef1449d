// QX_TMutex: a recursive mutex (the thread that holds it may take it again), and the three
// process-wide mutexes of the system layer.
#pragma once

#include <QXTypes/qx_tobject.h>

#include <mutex>

class QX_TMutex : public QX_TObject {
  QX_DECLARE_CLASS(QX_TMutex)

 public:
  QX_TMutex() = default;
  QX_TMutex(const QX_TMutex&) = delete;
  QX_TMutex& operator=(const QX_TMutex&) = delete;
  ~QX_TMutex() override = default;

  virtual void Lock() { m_mutex.lock(); }
  // Waits at most timeoutMs milliseconds (negative: no limit); true when the mutex is held.
  virtual bool Lock(QX_TInt32 timeoutMs);
  virtual bool TryLock() { return m_mutex.try_lock(); }
  virtual void Unlock() { m_mutex.unlock(); }

  // std::lock_guard compatibility.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

  // The process-wide mutexes: the thread registry, the ring of temporaries and the small-block pool.
  // They exist for the whole life of the process.
  static QX_TMutex& ThreadRegistryMutex();
  static QX_TMutex& TempRingMutex();
  static QX_TMutex& SmallBlockMutex();

 private:
  std::recursive_timed_mutex m_mutex;
};

// Holds a QX_TMutex for the life of the guard.
class QX_TMutexLock {
 public:
  explicit QX_TMutexLock(QX_TMutex& m) : m_mutex(m) { m_mutex.Lock(); }
  ~QX_TMutexLock() { m_mutex.Unlock(); }
  QX_TMutexLock(const QX_TMutexLock&) = delete;
  QX_TMutexLock& operator=(const QX_TMutexLock&) = delete;

 private:
  QX_TMutex& m_mutex;
};
