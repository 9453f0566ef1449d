// QX_TRWLock: a reader/writer lock. Many readers, or one writer; the writer's thread may take
// the write lock again (and read while it writes). A writer that waits for the readers to leave
// keeps new readers out, so writers are not starved.
//
// The lock operations wait without time limit by default; with a time-out, a wait that runs
// out raises QX_ERWLockException.
#pragma once

#include <QXTypes/qx_tobject.h>

#include <condition_variable>
#include <mutex>
#include <thread>

class QX_TRWLock : public QX_TObject {
  QX_DECLARE_CLASS(QX_TRWLock)

 public:
  QX_TRWLock();
  QX_TRWLock(const QX_TRWLock&) = delete;
  QX_TRWLock& operator=(const QX_TRWLock&) = delete;
  ~QX_TRWLock() override;

  virtual void LockRead(QX_TInt32 timeoutMs = -1);
  virtual void UnlockRead();
  virtual void LockWrite(QX_TInt32 timeoutMs = -1);
  virtual void UnlockWrite();

 private:
  void CheckInitialised() const;
  bool m_initialised = false;
  std::mutex m_mutex;
  std::condition_variable m_cond;
  QX_TInt32 m_readers = 0;
  QX_TInt32 m_writeDepth = 0;
  std::thread::id m_writer;
};

// Scoped read and write holds.
class QX_TReadLock {
 public:
  explicit QX_TReadLock(QX_TRWLock& l) : m_lock(l) { m_lock.LockRead(); }
  ~QX_TReadLock() { m_lock.UnlockRead(); }
  QX_TReadLock(const QX_TReadLock&) = delete;
  QX_TReadLock& operator=(const QX_TReadLock&) = delete;
 private:
  QX_TRWLock& m_lock;
};
class QX_TWriteLock {
 public:
  explicit QX_TWriteLock(QX_TRWLock& l) : m_lock(l) { m_lock.LockWrite(); }
  ~QX_TWriteLock() { m_lock.UnlockWrite(); }
  QX_TWriteLock(const QX_TWriteLock&) = delete;
  QX_TWriteLock& operator=(const QX_TWriteLock&) = delete;
 private:
  QX_TRWLock& m_lock;
};
