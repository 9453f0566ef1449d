// QX_TThread: a thread of the class libraries, with named values kept per thread object.
//
// A thread object is made not started; Start runs its function (or runnable) on a new thread.
// QX_TThread::GetCurrent gives the calling thread's object, made on first use for threads the
// library did not start (and deleted when such a thread ends).
//
// Destroying a thread object whose thread still runs asks the thread to stop
// (IsStopRequested) and waits for it to end: forcing a thread off at an arbitrary point would
// leave the locks and heap blocks it holds in an undefined state.
#pragma once

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tobject.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QX_TString;

class QX_TThread : public QX_TObject, public virtual QX_IRunnable {
  QX_DECLARE_CLASS(QX_TThread)

 public:
  typedef void (*Function)(void* argument);

  QX_TThread();
  QX_TThread(Function function, void* argument);
  // The runnable is borrowed: it must outlive the thread's run.
  explicit QX_TThread(QX_IRunnable* runnable);
  QX_TThread(const QX_TThread&) = delete;
  QX_TThread& operator=(const QX_TThread&) = delete;
  ~QX_TThread() override;

  // Starts the thread. A thread already started raises QX_EThreadAlreadyStarted; a failure to
  // create it raises QX_ECouldNotCreateThread.
  virtual void Start();
  // Waits for the thread's end (no-op for a thread not started). Waiting on the calling thread
  // itself raises QX_EThreadException.
  virtual void Wait();
  virtual bool IsStarted() const { return m_started; }
  virtual bool IsRunning() const { return m_running.load(); }
  virtual void RequestStop() { m_stopRequested.store(true); }
  virtual bool IsStopRequested() const { return m_stopRequested.load(); }

  // Named values of this thread object; GetValue gives null for an absent name.
  virtual const QX_TAny* GetValue(const QX_TString& name) const;
  virtual void SetValue(const QX_TString& name, const QX_TAny& value);
  virtual void RemoveValue(const QX_TString& name);

  // The thread's work: the runnable's Run, else the function with its argument (nothing when
  // neither was given). Start runs it on the new thread.
  void Run() override;

  // The calling thread's object.
  static QX_TThread& GetCurrent();
  // Reserves the thread-local slot once; always true.
  static bool InitialiseClass();

 private:
  void Body();
  Function m_function = nullptr;
  void* m_argument = nullptr;
  QX_IRunnable* m_runnable = nullptr;
  std::thread m_thread;
  bool m_started = false;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stopRequested{false};
  mutable std::mutex m_valuesMutex;
  std::map<std::string, QX_TAny> m_values;  // keyed by the name's UTF-8 form
};
