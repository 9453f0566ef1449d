// Sockets: TCP connections and listeners (QX_TSocket, a byte stream), connected pairs of local
// sockets (QX_TSocketPair) and sets of sockets to wait on (QX_TSocketSet).
//
// Failures raise the socket family: QX_ECouldNotCreateSocket (creating, connecting or setting
// up), QX_ECouldNotBindSocket, QX_ECouldNotListenOnSocket (also a failing wait on a set),
// QX_ENoConnectionForAccept, QX_ECouldNotReadFromSocket, QX_ESocketTimeOutException (a receive
// time-out ran out) and QX_ECouldNotWriteToSocket.
#pragma once

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tstring.h>

#include <vector>

class QX_TSocket : public QX_TStreamBase {
  QX_DECLARE_CLASS(QX_TSocket)

 public:
  QX_TSocket() = default;
  // Takes over an open socket descriptor.
  explicit QX_TSocket(int descriptor) : m_fd(descriptor) {}
  QX_TSocket(const QX_TSocket&) = delete;
  QX_TSocket& operator=(const QX_TSocket&) = delete;
  ~QX_TSocket() override;

  // Connects to host:port (a name or a numeric address, IPv4 or IPv6).
  virtual void Connect(const QX_TString& host, QX_TUInt16 port);
  // Binds to the port on the loopback interface (or on every interface when `anyAddress`) and
  // listens; port 0 picks a free port (see GetLocalPort).
  virtual void Listen(QX_TUInt16 port, bool anyAddress = false, int backlog = 16);
  // Waits for a connection (at most timeoutMs; negative: no limit) and returns it, owned by the caller.
  virtual QX_TSocket* Accept(QX_TInt32 timeoutMs = -1);
  QX_TUInt16 GetLocalPort() const;
  // Receive time-out in milliseconds (0: none).
  virtual void SetTimeout(QX_TUInt32 milliseconds) { m_timeoutMs = milliseconds; }
  int GetDescriptor() const { return m_fd; }
  // Closes the socket held and takes over the descriptor.
  virtual void Attach(int descriptor);
  bool IsOpen() const { return m_fd >= 0; }
  // Ends the sending direction (the peer reads the end of the stream).
  virtual void ShutdownOutput();

  bool Close() override;
  bool IsReadable() const override { return m_fd >= 0; }
  bool IsWritable() const override { return m_fd >= 0; }
  QX_TUInt32 Available() override;

  // This machine's host name, asked once and kept (at most 79 bytes); "localhost" when it cannot
  // be read. The short form ends before the first ".".
  static QX_TString GetHostName(bool shortForm = false);
  // Nothing to start on this platform; always true.
  static bool InitialiseClass();

 protected:
  QX_TUInt32 ReadSome(void* buffer, QX_TUInt32 maximum) override;
  void WriteAll(const void* data, QX_TUInt32 length) override;

 private:
  int m_fd = -1;
  QX_TUInt32 m_timeoutMs = 0;
};

// The host name of the socket layer (the same as QX_TSocket::GetHostName).
QX_TString QX_HostName(bool shortForm = false);

// Two connected local sockets: what one writes the other reads.
class QX_TSocketPair : public QX_TObject {
  QX_DECLARE_CLASS(QX_TSocketPair)

 public:
  // Creates the pair; failure raises QX_ECouldNotCreateSocket.
  QX_TSocketPair();
  QX_TSocketPair(const QX_TSocketPair&) = delete;
  QX_TSocketPair& operator=(const QX_TSocketPair&) = delete;
  QX_TSocket& GetFirst() { return m_first; }
  QX_TSocket& GetSecond() { return m_second; }

 private:
  QX_TSocket m_first, m_second;
};

// Sockets (borrowed) to wait on together.
class QX_TSocketSet : public QX_TObject {
  QX_DECLARE_CLASS(QX_TSocketSet)

 public:
  QX_TSocketSet() = default;
  virtual void Add(QX_TSocket* socket);
  virtual void Remove(QX_TSocket* socket);
  QX_TUInt32 GetCount() const { return static_cast<QX_TUInt32>(m_sockets.size()); }
  // Waits until at least one socket can be read (data, a connection to accept, or its end) or
  // timeoutMs (negative: no limit) has passed; returns the readable ones.
  virtual std::vector<QX_TSocket*> WaitReadable(QX_TInt32 timeoutMs = -1);

 private:
  std::vector<QX_TSocket*> m_sockets;
};
