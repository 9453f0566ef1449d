// Qt signals reaching Boost call-backs: a small forwarder object, a child of the signal's
// sender, whose meta-call runs the call-back when the signal is emitted. The forwarder is
// deleted with its sender.
#pragma once

#include <QObject>
#include <boost/function.hpp>

namespace sigfwd {
namespace impl {

// Receives one signal of its parent and runs the call-back. An exception the call-back throws
// (among them Boost's bad_function_call, "call to empty boost::function", of an empty
// call-back) is swallowed here: it never unwinds through Qt's event loop.
class signal_forwarder : public QObject {
 public:
  signal_forwarder(QObject* sender, boost::function<void()> callback);
  // The meta-call of the forwarder's one method (after those of QObject) runs the call-back.
  int qt_metacall(QMetaObject::Call call, int id, void** arguments) override;
  // The index the connection gives the forwarder's method.
  static int MethodIndex();

 private:
  boost::function<void()> callback_;
};

}  // namespace impl

// Connects the signal (a normalisable signature, with or without the code SIGNAL() puts
// before it) of the sender to the call-back, which takes no arguments ("f()"). Answers the
// sender's index of the signal, or -1 when the sender has no such signal or, with
// checkArguments, when the signal's arguments do not fit "f()"; the forwarder is then deleted.
int connect(QObject* sender, const char* signal, const boost::function<void()>& callback,
            Qt::ConnectionType type = Qt::AutoConnection, bool checkArguments = true);

}  // namespace sigfwd
