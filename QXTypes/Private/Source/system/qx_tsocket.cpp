// Sockets over the POSIX socket interface.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tsocket.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <platform/os/os.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

// Wraps stream sockets so that each object holds one descriptor, negative when there is none, and
// closes it in its destructor. Connect, Listen and Attach first close what the object held, and a
// failed Connect or Listen leaves it closed. Accept turns a waiting connection into a new socket
// object. Reads may return less than asked for, while writes go on until all data is handed over.
// The socket set polls several sockets at once, and failing system calls mostly become exceptions
// built from errno.
const char kSourceFile[] = "QXTypes/Private/Source/qx_tsocket";

QX_TString SystemText(int e) { return QX_TString(qxos::ErrorText(e).c_str()); }

// E is the exception class to raise. The errno of the failed call must still be in place on entry,
// so callers that clean up first save and restore it.
template <class E>
[[noreturn]] void RaiseWithErrno(const char* what) {
  int e = errno;
  errno = 0;
  QX_RAISE_AT(E(QX_TString(what) + ": " + SystemText(e)), kSourceFile);
}

}  // namespace

QX_IMPLEMENT_CLASS(QX_TSocket, QX_TObject, &QX_TSocket::InitialiseClass, QX_IStream)
QX_IMPLEMENT_CLASS(QX_TSocketPair, QX_TObject, nullptr)
QX_IMPLEMENT_CLASS(QX_TSocketSet, QX_TObject, nullptr)

bool QX_TSocket::InitialiseClass() { return true; }

QX_TString QX_TSocket::GetHostName(bool shortForm) {
  static std::once_flag once;
  static char name[80];
  // The name is fetched once per process, and call_once makes concurrent first calls wait for it.
  std::call_once(once, [] {
    std::string host = qxos::HostName();
    // The buffer has room for 79 characters and the terminating zero, which the copy of size() + 1
    // bytes includes.
    if (host.empty() || host.size() > 79) host = "localhost";
    std::memcpy(name, host.c_str(), host.size() + 1);
  });
  if (!shortForm) return QX_TString(name);
  const char* dot = std::strchr(name, '.');
  // For "node7.lab" the dot is at offset 5, so the short form is "node7". A name without a dot is
  // returned whole.
  return dot ? QX_TString(name, static_cast<int>(dot - name)) : QX_TString(name);
}

QX_TString QX_HostName(bool shortForm) { return QX_TSocket::GetHostName(shortForm); }

QX_TSocket::~QX_TSocket() { Close(); }

// The object takes over the descriptor and will close it. It must not be the one already held,
// since that is closed first.
void QX_TSocket::Attach(int descriptor) {
  Close();
  m_fd = descriptor;
}

bool QX_TSocket::Close() {
  if (m_fd < 0) return true;
  int rc = ::close(m_fd);
  // Cleared even if close reports an error: the number may already belong to another file, and a
  // second close would hit that one.
  m_fd = -1;
  return rc == 0;
}

void QX_TSocket::Connect(const QX_TString& host, QX_TUInt16 port) {
  Close();
  addrinfo hints{};
  // Accepts both IPv4 and IPv6 addresses; the loop below tries them in the order the resolver
  // gives.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  std::string hostName = host.ToUTF8();
  int rc = ::getaddrinfo(hostName.c_str(), service.c_str(), &hints, &list);
  // The resolver returns its own error codes, which need gai_strerror rather than the errno text.
  if (rc != 0)
    QX_RAISE_AT(QX_ECouldNotCreateSocket(host + ": " + QX_TString(gai_strerror(rc))), kSourceFile);
  int lastError = ECONNREFUSED;
  for (addrinfo* a = list; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      m_fd = fd;
      break;
    }
    // Saved before close, which may change errno. If all addresses fail, the error of the last one
    // is reported.
    lastError = errno;
    ::close(fd);
  }
  ::freeaddrinfo(list);
  if (m_fd < 0) {
    errno = lastError;
    RaiseWithErrno<QX_ECouldNotCreateSocket>("connect");
  }
  // Switches off the delay that gathers small writes into larger packets. The result is not
  // checked, so the connection stands without the option.
  int one = 1;
  ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Listens on IPv4 only. With port 0 the system picks a free port, which GetLocalPort then tells.
void QX_TSocket::Listen(QX_TUInt16 port, bool anyAddress, int backlog) {
  Close();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) RaiseWithErrno<QX_ECouldNotCreateSocket>("socket");
  // Lets a restarted server bind its port while old connections on it are still in their closing
  // wait.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // The loopback address accepts connections from this machine only. Port and address must be in
  // network byte order.
  address.sin_addr.s_addr = htonl(anyAddress ? INADDR_ANY : INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    RaiseWithErrno<QX_ECouldNotBindSocket>("bind");
  }
  if (::listen(fd, backlog) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    RaiseWithErrno<QX_ECouldNotListenOnSocket>("listen");
  }
  // Stored only after every step has worked, so a failed Listen does not leave a half-prepared
  // socket in the object.
  m_fd = fd;
}

// A negative time-out waits without limit and 0 only checks. The caller receives a new object and
// has to delete it.
QX_TSocket* QX_TSocket::Accept(QX_TInt32 timeoutMs) {
  if (m_fd < 0) QX_RAISE_AT(QX_EStreamIsNotBound(), kSourceFile);
  pollfd p{m_fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) RaiseWithErrno<QX_ECouldNotListenOnSocket>("poll");
  if (rc == 0) QX_RAISE_AT(QX_ENoConnectionForAccept(QX_TString("no connection within the time-out")), kSourceFile);
  // The flag keeps the connection from being inherited by programs that this process executes.
  int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) RaiseWithErrno<QX_ENoConnectionForAccept>("accept");
  return new QX_TSocket(fd);
}

// Returns 0 when there is no socket, the query fails or the address is not an IP one.
QX_TUInt16 QX_TSocket::GetLocalPort() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return 0;
}

void QX_TSocket::ShutdownOutput() {
  // The peer sees the end of the data, while this side can still receive its answer.
  if (m_fd >= 0) ::shutdown(m_fd, SHUT_WR);
}

QX_TUInt32 QX_TSocket::Available() {
  int n = 0;
  // Failure also gives 0, so 0 does not tell that the stream has ended.
  if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<QX_TUInt32>(n);
}

// With m_timeoutMs at 0 the call goes straight to recv. A result of 0 for a non-zero maximum means
// that the peer has ended its output.
QX_TUInt32 QX_TSocket::ReadSome(void* buffer, QX_TUInt32 maximum) {
  if (m_fd < 0) QX_RAISE_AT(QX_EStreamIsNotBound(), kSourceFile);
  if (m_timeoutMs > 0) {
    pollfd p{m_fd, POLLIN, 0};
    int rc;
    do {
      // A setting of 3000000000 is cut to 2147483647; as an int it could turn negative, which poll
      // takes as no time limit.
      rc = ::poll(&p, 1, static_cast<int>(std::min<QX_TUInt32>(m_timeoutMs, INT32_MAX)));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) RaiseWithErrno<QX_ECouldNotReadFromSocket>("poll");
    if (rc == 0) QX_RAISE_AT(QX_ESocketTimeOutException(QX_TString("receive time-out")), kSourceFile);
  }
  for (;;) {
    ssize_t n = ::recv(m_fd, buffer, maximum, 0);
    if (n >= 0) return static_cast<QX_TUInt32>(n);
    if (errno != EINTR) RaiseWithErrno<QX_ECouldNotReadFromSocket>("recv");
  }
}

void QX_TSocket::WriteAll(const void* data, QX_TUInt32 length) {
  if (m_fd < 0) QX_RAISE_AT(QX_EStreamIsNotBound(), kSourceFile);
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    // No SIGPIPE when the peer has gone: the failure is reported as an exception.
    ssize_t n = ::send(m_fd, p, length, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseWithErrno<QX_ECouldNotWriteToSocket>("send");
    }
    // send may take part of the data, so the loop goes on with the rest.
    p += n;
    length -= static_cast<QX_TUInt32>(n);
  }
}

// Makes two local sockets joined to each other: what is written to one is read from the other.
QX_TSocketPair::QX_TSocketPair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    RaiseWithErrno<QX_ECouldNotCreateSocket>("socketpair");
  m_first.Attach(fds[0]);
  m_second.Attach(fds[1]);
}

void QX_TSocketSet::Add(QX_TSocket* socket) {
  // Null and sockets already present are ignored. The set keeps bare pointers that WaitReadable
  // follows, so a socket must be removed before it is destroyed.
  if (socket && std::find(m_sockets.begin(), m_sockets.end(), socket) == m_sockets.end()) m_sockets.push_back(socket);
}

void QX_TSocketSet::Remove(QX_TSocket* socket) {
  m_sockets.erase(std::remove(m_sockets.begin(), m_sockets.end(), socket), m_sockets.end());
}

std::vector<QX_TSocket*> QX_TSocketSet::WaitReadable(QX_TInt32 timeoutMs) {
  std::vector<pollfd> fds;
  // Entry i of fds belongs to m_sockets[i]; the loop that collects the results relies on this
  // order.
  for (QX_TSocket* s : m_sockets) fds.push_back(pollfd{s->GetDescriptor(), POLLIN, 0});
  int rc;
  do {
    rc = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : timeoutMs);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) RaiseWithErrno<QX_ECouldNotListenOnSocket>("poll");
  std::vector<QX_TSocket*> ready;
  // Hang-ups and errors count as ready too, because a read then reports them without blocking.
  // After a time-out the result is empty.
  for (std::size_t i = 0; i < fds.size(); ++i)
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ready.push_back(m_sockets[i]);
  return ready;
}
