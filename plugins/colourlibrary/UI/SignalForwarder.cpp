/*
 * Connects a Qt signal, looked up at run time by its signature, to a Boost call-back. connect
 * makes a forwarder as the sender's child and wires the signal to a method number just past
 * QObject's own. On emission Qt calls qt_metacall with that number, and the call-back runs there.
 */
#include "SignalForwarder.h"

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>

namespace sigfwd {
namespace impl {

signal_forwarder::signal_forwarder(QObject* sender, boost::function<void()> callback)
    : QObject(sender), callback_(std::move(callback)) {}

int signal_forwarder::MethodIndex() { return QObject::staticMetaObject.methodCount(); }

int signal_forwarder::qt_metacall(QMetaObject::Call call, int id, void** arguments) {
  // QObject takes its own method count off id, so with N methods the number N from MethodIndex
  // arrives here as 0. A negative id means QObject has handled the call itself.
  id = QObject::qt_metacall(call, id, arguments);
  if (id < 0) return id;
  if (call == QMetaObject::InvokeMetaMethod) {
    if (id == 0) {
      try {
        callback_();
      } catch (...) {
        // A call-back's failure stays inside the forwarder.
      }
    }
    --id;
  }
  return id;
}

}  // namespace impl

int connect(QObject* sender, const char* signal, const boost::function<void()>& callback, Qt::ConnectionType type,
            bool checkArguments) {
  if (!sender || !signal) return -1;
  auto* forwarder = new impl::signal_forwarder(sender, callback);
  // SIGNAL(x) gives "2x".
  if (*signal >= '0' && *signal <= '9') ++signal;
  const QByteArray normalized = QMetaObject::normalizedSignature(signal);
  const int index = sender->metaObject()->indexOfSignal(normalized.constData());
  if (index < 0 || (checkArguments && !QMetaObject::checkConnectArgs(normalized.constData(), "f()"))) {
    delete forwarder;
    return -1;
  }
  if (!QMetaObject::connect(sender, index, forwarder, impl::signal_forwarder::MethodIndex(), type)) {
    delete forwarder;
    return -1;
  }
  return index;
}

}  // namespace sigfwd
