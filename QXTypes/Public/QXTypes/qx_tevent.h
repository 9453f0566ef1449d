// QX_TEvent: an event that threads wait for. A manual-reset event stays signalled until Reset;
// an automatic one releases one waiter and resets itself.
#pragma once

#include <QXTypes/qx_tobject.h>

#include <condition_variable>
#include <mutex>

class QX_TEvent : public QX_TObject {
  QX_DECLARE_CLASS(QX_TEvent)

 public:
  // Default: automatic reset, not signalled.
  QX_TEvent() : QX_TEvent(false, false) {}
  QX_TEvent(bool manualReset, bool initiallySignalled);
  QX_TEvent(const QX_TEvent&) = delete;
  QX_TEvent& operator=(const QX_TEvent&) = delete;
  ~QX_TEvent() override = default;

  virtual void Signal();
  virtual void Reset();
  // Waits until the event is signalled or timeoutMs (negative: no limit) has passed; true when signalled.
  virtual bool Wait(QX_TInt32 timeoutMs = -1);
  virtual bool IsSignalled() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_manual;
  bool m_signalled;
};
