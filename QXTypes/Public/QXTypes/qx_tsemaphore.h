// QX_TSemaphore: a counting semaphore (default count 1, maximum 65535).
#pragma once

#include <QXTypes/qx_tobject.h>

#include <condition_variable>
#include <mutex>

class QX_TSemaphore : public QX_TObject {
  QX_DECLARE_CLASS(QX_TSemaphore)

 public:
  QX_TSemaphore() : QX_TSemaphore(1, 65535) {}
  // Raises QX_ECouldNotCreateSemaphore when the counts make no semaphore (initial > maximum, maximum < 1).
  QX_TSemaphore(QX_TInt32 initialCount, QX_TInt32 maximumCount);
  QX_TSemaphore(const QX_TSemaphore&) = delete;
  QX_TSemaphore& operator=(const QX_TSemaphore&) = delete;
  ~QX_TSemaphore() override = default;

  // Waits without time limit for a count and takes it.
  virtual void Wait();
  // Waits at most timeoutMs; true when a count was taken.
  virtual bool Wait(QX_TInt32 timeoutMs);
  // Gives a count back; raises QX_ECouldNotUnlockSemaphore when the count is already at its maximum.
  virtual void Post();
  virtual QX_TInt32 GetCount() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  QX_TInt32 m_count;
  QX_TInt32 m_maximum;
};
