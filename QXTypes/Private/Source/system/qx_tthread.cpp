// Threads of the class libraries.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tmutex.h>
#include <QXTypes/qx_tstring.h>
#include <QXTypes/qx_tthread.h>

#include <system_error>

namespace {

const char kSourceFile[] = "QXTypes/Private/Source/qx_tthread";

// The calling thread's object: set by Body for threads the library starts; made by GetCurrent
// for other threads, owned by `t_adopted` and deleted when the thread ends.
thread_local QX_TThread* t_current = nullptr;
thread_local std::unique_ptr<QX_TThread> t_adopted;

}  // namespace

QX_IMPLEMENT_CLASS(QX_TThread, QX_TObject, &QX_TThread::InitialiseClass, QX_IRunnable)

bool QX_TThread::InitialiseClass() {
  // The thread-local slot is the language's own; taking the registry mutex once makes sure it exists.
  QX_TMutex::ThreadRegistryMutex();
  return true;
}

QX_TThread::QX_TThread() = default;

QX_TThread::QX_TThread(Function function, void* argument) : m_function(function), m_argument(argument) {}

QX_TThread::QX_TThread(QX_IRunnable* runnable) : m_runnable(runnable) {}

QX_TThread::~QX_TThread() {
  if (m_thread.joinable()) {
    if (m_thread.get_id() == std::this_thread::get_id()) {
      m_thread.detach();
    } else {
      m_stopRequested.store(true);
      m_thread.join();
    }
  }
}

void QX_TThread::Run() {
  if (m_runnable)
    m_runnable->Run();
  else if (m_function)
    m_function(m_argument);
}

void QX_TThread::Body() {
  t_current = this;
  try {
    Run();
  } catch (...) {
    // An exception must not leave a thread's body: the process would end.
  }
  t_current = nullptr;
  m_running.store(false);
}

void QX_TThread::Start() {
  QX_TMutexLock lock(QX_TMutex::ThreadRegistryMutex());
  if (m_started) QX_RAISE_AT(QX_EThreadAlreadyStarted(), kSourceFile);
  m_running.store(true);
  try {
    m_thread = std::thread(&QX_TThread::Body, this);
  } catch (const std::system_error& e) {
    m_running.store(false);
    QX_RAISE_AT(QX_ECouldNotCreateThread(QX_TString(e.what())), kSourceFile);
  }
  m_started = true;
}

void QX_TThread::Wait() {
  if (!m_thread.joinable()) return;
  if (m_thread.get_id() == std::this_thread::get_id())
    QX_RAISE_AT(QX_EThreadException(QX_TString("a thread cannot wait for its own end")), kSourceFile);
  m_thread.join();
}

const QX_TAny* QX_TThread::GetValue(const QX_TString& name) const {
  std::lock_guard<std::mutex> lock(m_valuesMutex);
  auto it = m_values.find(name.ToUTF8());
  return it == m_values.end() ? nullptr : &it->second;
}

void QX_TThread::SetValue(const QX_TString& name, const QX_TAny& value) {
  std::lock_guard<std::mutex> lock(m_valuesMutex);
  m_values[name.ToUTF8()] = value;
}

void QX_TThread::RemoveValue(const QX_TString& name) {
  std::lock_guard<std::mutex> lock(m_valuesMutex);
  m_values.erase(name.ToUTF8());
}

QX_TThread& QX_TThread::GetCurrent() {
  if (!t_current) {
    t_adopted = std::make_unique<QX_TThread>();
    t_adopted->m_started = true;
    t_adopted->m_running.store(true);
    t_current = t_adopted.get();
  }
  return *t_current;
}
