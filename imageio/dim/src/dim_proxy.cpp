/*
 * Carries the calls of a display-image manager over a local Unix socket and holds both ends of the
 * conversation. On the client side, the DIM_TProxyWrap calls give Exchange one function that packs
 * the arguments behind an operation byte and one that reads the result. On the server side,
 * DIM_ServeConnection takes one frame at a time and passes it to Answer, which unpacks the
 * arguments in the same order, checks paths through Roots, calls the manager and packs the result.
 * Exceptions raised there are packed too and thrown again in the client. Both ends share the
 * framing and text helpers, so a change to the format affects both.
 */
#include <dim/dim_proxy.h>

#include <dim/dim_core.h>

#include <iobase/iob_exceptions.h>
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_utils.h>
#include <reuse/lwq_messages.h>

#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

DIM_PROXY_EXCEPTION_FAMILY(IOB_IMPLEMENT_EXCEPTION)
QX_IMPLEMENT_CLASS(DIM_TProxyWrap, QX_TObject, nullptr, DIM_IWrap)

bool DIM_RegisterProxyClasses() {
// Expands to one Initialise() call per exception class, each followed by &&, so the chain stops at
// the first class that fails and the function returns false.
#define DIM_REGISTER(C, P) C::ClassDescriptor()->Initialise()&&
  return DIM_PROXY_EXCEPTION_FAMILY(DIM_REGISTER) DIM_TProxyWrap::ClassDescriptor()->Initialise();
#undef DIM_REGISTER
}

namespace {

constexpr QX_TUInt32 kMask = DIM_kTraceMask;
// Limit of 1 MiB (1048576 bytes) that GetText passes when it unpacks a string from the other side.
constexpr QX_TUInt32 kMaxText = 1u << 20;

// These values are sent as the first byte of a request, so client and server must agree on them. A
// new operation needs a number of its own, a case in Answer and a matching Exchange call.
enum Operation : QX_TUInt8 {
  kAddToList = 1,
  kAddToProxy = 2,
  kCreateForFile = 3,
  kCreateForProxy = 4,
  kGetText = 5,
  kUniqueName = 6,
  kReleaseName = 7,
  kGetState = 8,
};

// First byte of an answer, which decides what follows it: the result fields for kResult, a packed
// exception object for kRaised, a plain message text for kUnreadable.
enum Answer : QX_TUInt8 { kResult = 0, kRaised = 1, kUnreadable = 2 };

// A connection or frame failure: the socket family's "could not read" with what went wrong.
[[noreturn]] void Broken(const std::string& what) {
  QX_Raise(QX_ECouldNotReadFromSocket(QX_TString(("DIM server connection: " + what).c_str())), "dim_proxy", __LINE__);
}

// A frame is a four-byte length, lowest byte first, followed by the body. A body of 300 bytes is
// announced as 2C 01 00 00. The bytes are split by hand so that the format does not depend on the
// machine's byte order.
void SendFrame(QX_TSocket& socket, const QX_TMemoryStream& body) {
  const QX_TUInt32 n = body.GetSize();
  const QX_TUInt8 length[4] = {static_cast<QX_TUInt8>(n), static_cast<QX_TUInt8>(n >> 8),
                               static_cast<QX_TUInt8>(n >> 16), static_cast<QX_TUInt8>(n >> 24)};
  socket.Write(length, 4);
  if (n) socket.Write(body.GetData(), n);
  socket.Flush();
}

// The next frame; false when the other side closed the connection before one began.
bool ReceiveFrame(QX_TSocket& socket, std::vector<QX_TUInt8>& frame) {
  QX_TUInt8 length[4];
  QX_TUInt32 got = 0;
  while (got < 4) {
    // A stream socket may deliver fewer bytes than asked for, so the loop continues behind what
    // has arrived. A read of zero means the other side closed: before the first byte that is a
    // normal end, later it is an error.
    const QX_TUInt32 n = socket.Read(length + got, 0, 4 - got);
    if (n == 0) {
      if (got == 0) return false;
      Broken("the connection ended inside a frame length");
    }
    got += n;
  }
  // The top byte is cast before its shift because it would otherwise be promoted to a signed int,
  // where a value of 128 or more shifted by 24 does not fit. The bytes 2C 01 00 00 give 0x2C +
  // 0x100 = 300.
  const QX_TUInt32 size = length[0] | length[1] << 8 | length[2] << 16 | static_cast<QX_TUInt32>(length[3]) << 24;
  // Checked before the resize, so an oversized length is rejected without allocating memory for
  // it.
  if (size > DIM_kMaxFrame) Broken("a frame of " + std::to_string(size) + " bytes is over the limit");
  frame.resize(size);
  for (got = 0; got < size;) {
    const QX_TUInt32 n = socket.Read(frame.data() + got, 0, size - got);
    if (n == 0) Broken("the connection ended inside a frame");
    got += n;
  }
  return true;
}

void PutText(QX_TDataStream& s, const QX_TString& text) {
  const std::string utf8 = text.ToUTF8();
  s.PackBytes(utf8.data(), static_cast<QX_TUInt32>(utf8.size()));
}
QX_TString GetText(QX_TDataStream& s) {
  std::string utf8;
  // The string is filled with its byte count and converted with an explicit size, so the
  // conversion does not depend on a terminating zero.
  s.UnpackBlock(utf8, 0, kMaxText);
  return QX_TString(utf8.c_str(), static_cast<int>(utf8.size()));
}
void PutURL(QX_TDataStream& s, const QX_TURL& url) { PutText(s, url.GetText()); }
QX_TURL GetURL(QX_TDataStream& s) {
  const QX_TString text = GetText(s);
  // Empty text becomes a default URL without going through the parser; this is how an unset job or
  // requested URL crosses the connection.
  return text.IsEmpty() ? QX_TURL() : QX_TURL(text);
}
bool GetBool(QX_TDataStream& s) {
  QX_TBool v = false;
  s.UnpackBool(v);
  return v;
}
QX_TInt32 GetInt(QX_TDataStream& s) {
  QX_TInt32 v = 0;
  s.UnpackInt32(v);
  return v;
}
QX_TUInt32 GetUInt(QX_TDataStream& s) {
  QX_TUInt32 v = 0;
  s.UnpackUInt32(v);
  return v;
}

// One request and its answer on the connection: `put` packs the arguments after the operation,
// `get` reads what follows a result. An exception of the manager is raised again here.
template <typename Put, typename Get>
void Exchange(QX_TSocket& socket, std::mutex& lock, Operation op, Put&& put, Get&& get) {
  // Held from packing until the answer is decoded. Frames carry no request number, so an answer is
  // matched to its request only by order; two threads interleaving here could read each other's
  // answers.
  std::lock_guard<std::mutex> hold(lock);
  QX_TMemoryStream body;
  {
    // The inner scope ends the data stream, after its flush, before SendFrame takes the size and
    // bytes of `body`.
    QX_TDataStream out(&body);
    out.PackUInt8(op);
    put(out);
    out.Flush();
  }
  SendFrame(socket, body);
  std::vector<QX_TUInt8> frame;
  if (!ReceiveFrame(socket, frame)) Broken("the server closed the connection");
  // The whole answer is already off the socket at this point, so a `get` that throws while
  // decoding leaves no remainder of this frame for the next exchange.
  QX_TMemoryStream answer(frame.data(), static_cast<QX_TUInt32>(frame.size()));
  QX_TDataStream in(&answer);
  QX_TUInt8 kind = 0;
  in.UnpackUInt8(kind);
  if (kind == kResult) {
    get(in);
    return;
  }
  if (kind == kRaised) {
    // The unique_ptr takes ownership of the unpacked exception object. Throw() is reached through
    // the QX_IThrowable interface, so the caller can catch the concrete class; an empty or
    // unsuitable object ends in Broken instead.
    std::unique_ptr<QX_IPackable> object(in.GetObject(false));
    const auto* throwable = object ? static_cast<const QX_IThrowable*>(object->DynamicCast("QX_IThrowable")) : nullptr;
    if (throwable) throwable->Throw();
    Broken("the server raised an exception of no known class");
  }
  if (kind == kUnreadable) Broken(std::string("the server could not read the request: ") + GetText(in).ToUTF8());
  Broken("an answer of unknown kind " + std::to_string(kind));
}

}  // namespace

// The length must be strictly below the size of sun_path to leave room for the terminating zero:
// with the 108 bytes Linux provides, 107 characters pass and 108 do not. An embedded zero is
// rejected because the system would end the path there.
bool DIM_IsServerSocketPath(const std::string& text) {
  return !text.empty() && text.front() == '/' && text.size() < sizeof(sockaddr_un{}.sun_path) &&
         text.find('\0') == std::string::npos;
}

// Accepts a peer that runs under this process's effective user or as root, and fills `why` only
// when it returns false. Both ends use it: the client on the server it reached, the server on each
// connection it is asked to serve.
bool DIM_PeerIsTrusted(int descriptor, std::string& why) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // The family is tested first because SO_PEERCRED describes a process only for local sockets.
  if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.ss_family != AF_UNIX) {
    why = "the connection is not a local socket";
    return false;
  }
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
    why = std::string("the peer's credentials cannot be read: ") + std::strerror(errno);
    return false;
  }
  if (peer.uid != ::geteuid() && peer.uid != 0) {
    why = "the peer (process " + std::to_string(peer.pid) + ") runs as user " + std::to_string(peer.uid) +
          ", not as this user or root";
    return false;
  }
  return true;
}

namespace {

// Returns a raw descriptor that the caller owns; both callers put it into a QX_TSocket at once.
// Nothing can raise between the creation of the socket and the return, so no descriptor is lost
// here.
int LocalSocket(const std::string& path, sockaddr_un& address) {
  if (!DIM_IsServerSocketPath(path))
    QX_Raise(QX_ECouldNotCreateSocket(QX_TString(("DIM server socket: not an absolute socket path: " + path).c_str())),
             "dim_proxy", __LINE__);
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  // Copies the terminating zero too; the path check above guarantees that it fits.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    QX_Raise(QX_ECouldNotCreateSocket(QX_TString((std::string("DIM server socket: ") + std::strerror(errno)).c_str())),
             "dim_proxy", __LINE__);
  return fd;
}

}  // namespace

std::unique_ptr<QX_TSocket> DIM_ListenLocal(const std::string& path, int backlog) {
  sockaddr_un address;
  const int fd = LocalSocket(path, address);
  auto socket = std::make_unique<QX_TSocket>(fd);
  ::unlink(path.c_str());
  // Only this user may connect; the peer check stands behind the mode.
  const mode_t mask = ::umask(0077);
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // Copied before any other call can overwrite errno. The old mask is restored before the result
  // is tested, so a failed bind does not leave the whole process with mask 0077.
  const int error = errno;
  ::umask(mask);
  if (bound != 0)
    QX_Raise(QX_ECouldNotBindSocket(QX_TString(("DIM server socket " + path + ": " + std::strerror(error)).c_str())),
             "dim_proxy", __LINE__);
  if (::listen(fd, backlog) != 0)
    QX_Raise(
        QX_ECouldNotListenOnSocket(QX_TString(("DIM server socket " + path + ": " + std::strerror(errno)).c_str())),
        "dim_proxy", __LINE__);
  return socket;
}

// Connects, checks who is on the other end, and only then sets the timeout, so no request can go
// to a server that failed the check. If any step raises, the language destroys the `socket` member
// already built.
DIM_TProxyWrap::DIM_TProxyWrap(const std::string& socketPath, QX_TUInt32 timeoutMs) {
  sockaddr_un address;
  socket = std::make_unique<QX_TSocket>(LocalSocket(socketPath, address));
  if (::connect(socket->GetDescriptor(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    QX_Raise(QX_ECouldNotCreateSocket(
                 QX_TString(("DIM server socket " + socketPath + ": cannot connect: " + std::strerror(errno)).c_str())),
             "dim_proxy", __LINE__);
  std::string why;
  if (!DIM_PeerIsTrusted(socket->GetDescriptor(), why))
    QX_Raise(QX_ECouldNotCreateSocket(QX_TString(("DIM server socket " + socketPath + ": " + why).c_str())),
             "dim_proxy", __LINE__);
  socket->SetTimeout(timeoutMs);
  LWQ_Trace(kMask, 16, "DIM_TProxyWrap: connected to %s\n", socketPath.c_str());
}

// Takes over a connection that is already open; the peer check and the timeout of the other
// constructor are not applied here.
DIM_TProxyWrap::DIM_TProxyWrap(std::unique_ptr<QX_TSocket> connection) : socket(std::move(connection)) {}

DIM_TProxyWrap::~DIM_TProxyWrap() = default;

// The packing order must match the kAddToList case in Answer. The caller's list is not sent: the
// server starts with an empty one, and the answer replaces the content of `result`.
bool DIM_TProxyWrap::AddDisplayImagesP(const QX_TDict& configuration, QX_TList& result, const QX_TURL& file,
                                       QX_TUInt32 position, bool accurate, QX_TInt32 type, const QX_TURL& job) {
  bool made = false;
  Exchange(
      *socket, lock, kAddToList,
      [&](QX_TDataStream& s) {
        s.PackObject(configuration);
        PutURL(s, file);
        s.PackUInt32(position);
        s.PackBool(accurate);
        s.PackInt32(type);
        PutURL(s, job);
      },
      [&](QX_TDataStream& s) {
        made = GetBool(s);
        // Read into an object of this side's classes, then handed over: the caller's objects may
        // come from another copy of the class library (a module), whose descriptors differ.
        QX_TList answered;
        s.UnpackObject(answered);
        result = answered;
      });
  return made;
}

// The proxy travels in both directions, since the manager changes it in the server's process and
// the caller's object sees nothing of that until the answer is copied back.
bool DIM_TProxyWrap::AddDisplayImagesP(const QX_TDict& configuration, IOB_TImageProxy& proxy, bool accurate,
                                       QX_TInt32 type, const QX_TURL& job) {
  bool made = false;
  Exchange(
      *socket, lock, kAddToProxy,
      [&](QX_TDataStream& s) {
        s.PackObject(configuration);
        s.PackObject(proxy);
        s.PackBool(accurate);
        s.PackInt32(type);
        PutURL(s, job);
      },
      [&](QX_TDataStream& s) {
        made = GetBool(s);
        IOB_TImageProxy answered;
        s.UnpackObject(answered);
        proxy = answered;  // only a whole answer replaces the caller's proxy
      });
  return made;
}

bool DIM_TProxyWrap::CreateDisplayImageP(const QX_TDict& configuration, QX_TURL& out, const QX_TURL& file,
                                         QX_TUInt32 position, const QX_TDict& options, bool accurate, bool skipin,
                                         QX_TInt32 type, const QX_TURL& requested, const QX_TString& text,
                                         const QX_TURL& job) {
  bool made = false;
  Exchange(
      *socket, lock, kCreateForFile,
      [&](QX_TDataStream& s) {
        s.PackObject(configuration);
        // `out` is both input and output: its current value is sent as a starting value for the
        // manager, and the answer overwrites it even when the returned flag is false.
        PutURL(s, out);
        PutURL(s, file);
        s.PackUInt32(position);
        s.PackObject(options);
        s.PackBool(accurate);
        s.PackBool(skipin);
        s.PackInt32(type);
        PutURL(s, requested);
        PutText(s, text);
        PutURL(s, job);
      },
      [&](QX_TDataStream& s) {
        made = GetBool(s);
        out = GetURL(s);
      });
  return made;
}

bool DIM_TProxyWrap::CreateDisplayImageP(const QX_TDict& configuration, IOB_TImageProxy& proxy, const QX_TDict& options,
                                         bool accurate, bool skipin, QX_TInt32 type, const QX_TURL& requested,
                                         const QX_TString& text, const QX_TURL& job) {
  bool made = false;
  Exchange(
      *socket, lock, kCreateForProxy,
      [&](QX_TDataStream& s) {
        s.PackObject(configuration);
        s.PackObject(proxy);
        s.PackObject(options);
        s.PackBool(accurate);
        s.PackBool(skipin);
        s.PackInt32(type);
        PutURL(s, requested);
        PutText(s, text);
        PutURL(s, job);
      },
      [&](QX_TDataStream& s) {
        made = GetBool(s);
        IOB_TImageProxy answered;
        s.UnpackObject(answered);
        proxy = answered;
      });
  return made;
}

QX_TString DIM_TProxyWrap::GetText() {
  QX_TString text;
  // The leading :: is needed because this method hides the free GetText of the same name. The
  // request has no arguments, so its pack function is empty and the frame holds just the operation
  // byte.
  Exchange(
      *socket, lock, kGetText, [](QX_TDataStream&) {}, [&](QX_TDataStream& s) { text = ::GetText(s); });
  return text;
}

bool DIM_TProxyWrap::GetUniqueFileNameP(const QX_TDict& configuration, QX_TURL& out, const QX_TURL& file,
                                        QX_TUInt32 position, QX_TInt32 type, const QX_TURL& job) {
  bool made = false;
  Exchange(
      *socket, lock, kUniqueName,
      [&](QX_TDataStream& s) {
        s.PackObject(configuration);
        PutURL(s, file);
        s.PackUInt32(position);
        s.PackInt32(type);
        PutURL(s, job);
      },
      [&](QX_TDataStream& s) {
        made = GetBool(s);
        // Unlike in CreateDisplayImageP, the caller's `out` is not sent; it is purely a result.
        out = GetURL(s);
      });
  return made;
}

bool DIM_TProxyWrap::ReleaseUniqueFileNameP(const QX_TURL& displayimage) {
  bool done = false;
  Exchange(
      *socket, lock, kReleaseName, [&](QX_TDataStream& s) { PutURL(s, displayimage); },
      [&](QX_TDataStream& s) { done = GetBool(s); });
  return done;
}

QX_TInt32 DIM_TProxyWrap::GetState() {
  QX_TInt32 state = 0;
  Exchange(
      *socket, lock, kGetState, [](QX_TDataStream&) {}, [&](QX_TDataStream& s) { state = GetInt(s); });
  return state;
}

// ---- The server's side --------------------------------------------------------------------------

namespace {

namespace fs = std::filesystem;

// The folders a server serves, and the checks of every path a request names against them.
class Roots {
 public:
  // Resolves the folders once, so that later comparisons are between paths in the same form. A
  // folder that cannot be resolved, or stays relative, is left out; if none remains, every path
  // checked is refused.
  explicit Roots(const std::vector<std::string>& roots) {
    for (const std::string& r : roots) {
      std::error_code error;
      const fs::path canonical = fs::weakly_canonical(fs::path(r), error);
      if (!error && canonical.is_absolute()) folders.push_back(canonical);
    }
  }
  // Raises DIM_EPathNotServed unless the local path is inside a root (links and ".." resolved).
  void Path(const std::string& local) const {
    std::error_code error;
    // The weak form also accepts a path that does not exist yet, such as an image still to be
    // created: the existing part is resolved and the rest is normalised.
    const fs::path p = fs::weakly_canonical(fs::path(local), error);
    if (!error && p.is_absolute())
      for (const fs::path& root : folders) {
        // Compares whole path elements, not characters. With root /data/job, the path /data/job/a
        // gives "a" and passes, the root itself gives "." and passes, while /data/jobs/a gives
        // "../jobs/a" and is refused, although a plain prefix test would let it through.
        const fs::path rel = p.lexically_relative(root);
        if (!rel.empty() && *rel.begin() != "..") return;
      }
    Refuse(local);
  }
  // An empty URL names nothing; any other must be a local file (an embedded image's file counts).
  void URL(const QX_TURL& url) const {
    if (url.GetPath().IsEmpty()) return;
    std::string local;
    try {
      local = IOB_MakeFileURL(url).GetLocalName().ToUTF8();
    } catch (const QX_EException&) {
      Refuse(url.GetText().ToUTF8());
    }
    Path(local);
  }
  // The display-image folder and the search folders the configuration gives for this file.
  void Configuration(const QX_TDict& configuration, const QX_TURL& file, const QX_TURL& job) const {
    URL(file);
    URL(job);
    // Without a file there is no base folder to resolve the configured entries against, so the
    // check ends after the two URLs.
    if (file.GetPath().IsEmpty()) return;
    const QX_TString base = DIM_TCore::BaseFolder(file);
    QX_TString dip;
    // Resolved with the same DIM_TCore functions for file and job, because the raw setting need
    // not be a finished path. `dip` stays empty without the setting and is passed on as such to
    // the search-path entries below.
    if (configuration.Find("DIP")) {
      dip = DIM_TCore::DIPOf(configuration, file, job);
      Path(dip.ToUTF8());
    }
    const QX_TAny* search = configuration.Find("SearchPath");
    // A SearchPath that is absent or not a list leaves `list` null, and there are no entries to
    // check.
    const auto* list = search ? static_cast<const QX_TList*>(search->DynamicCast("QX_TList")) : nullptr;
    if (!list) return;
    for (QX_TUInt32 i = 0; i < list->GetCount(); ++i) {
      const char* element = reinterpret_cast<const char*>((*list)[i].GetUTF8Text());
      QX_TString folder;
      try {
        folder = DIM_TCore::ResolvePath(QX_TString(element), base, job, dip);
      } catch (const DIM_ECore&) {
        continue;  // an entry the manager passes over
      }
      Path(folder.ToUTF8());
    }
  }
  // Checks the proxy's own URL and the file of every ticket. The configuration is resolved only
  // against the current ticket, and only if there are tickets at all. `job` is checked separately
  // at the end because the Configuration call, which also covers it, is skipped for a proxy
  // without tickets.
  void Proxy(const QX_TDict& configuration, const IOB_TImageProxy& proxy, const QX_TURL& job) const {
    URL(proxy.URL());
    for (const QX_TListNode* n = proxy.Tickets().GetFirstNode(); n; n = n->next)
      if (const IOB_TImageTicket* ticket = IOB_TImageProxy::TicketOfNode(const_cast<QX_TListNode*>(n)))
        URL(ticket->File);
    if (proxy.Tickets().GetCount()) Configuration(configuration, proxy.GetCurrentTicket().File, job);
    URL(job);
  }

 private:
  [[noreturn]] static void Refuse(const std::string& what) {
    // The refused name goes into the message text and, as a separate value, into the exception, so
    // a handler can read it without parsing the text.
    QX_Raise(DIM_EPathNotServed(QX_TString(("The display-image server does not serve " + what).c_str()),
                                QX_TAny(QX_TString(what.c_str()))),
             "dim_proxy", __LINE__);
  }
  std::vector<fs::path> folders;
};

// Reads one request and packs its answer's result part (after the answer kind) into `out`.
void Answer(DIM_IWrap& manager, const Roots& roots, QX_TDataStream& in, QX_TDataStream& out) {
  QX_TUInt8 op = 0;
  in.UnpackUInt8(op);
  // Each case keeps the same order: read the arguments in the client's packing order, check the
  // paths, call the manager, then pack. kResult is written only after the manager has returned, so
  // an exception from it leaves no result in `out`.
  switch (op) {
    case kAddToList: {
      QX_TDict configuration;
      in.UnpackObject(configuration);
      const QX_TURL file = GetURL(in);
      const QX_TUInt32 position = GetUInt(in);
      const bool accurate = GetBool(in);
      const QX_TInt32 type = GetInt(in);
      const QX_TURL job = GetURL(in);
      // Must come after the last argument is read, since the folders depend on both file and job,
      // and before the manager touches the file system.
      roots.Configuration(configuration, file, job);
      QX_TList result;
      const bool made = manager.AddDisplayImagesP(configuration, result, file, position, accurate, type, job);
      out.PackUInt8(kResult);
      out.PackBool(made);
      out.PackObject(result);
      return;
    }
    case kAddToProxy: {
      QX_TDict configuration;
      IOB_TImageProxy proxy;
      in.UnpackObject(configuration);
      in.UnpackObject(proxy);
      const bool accurate = GetBool(in);
      const QX_TInt32 type = GetInt(in);
      const QX_TURL job = GetURL(in);
      roots.Proxy(configuration, proxy, job);
      const bool made = manager.AddDisplayImagesP(configuration, proxy, accurate, type, job);
      out.PackUInt8(kResult);
      out.PackBool(made);
      out.PackObject(proxy);
      return;
    }
    case kCreateForFile: {
      QX_TDict configuration, options;
      in.UnpackObject(configuration);
      // Holds the caller's current `out` value on entry and the manager's answer afterwards, so it
      // is checked below like the other URLs before the call.
      QX_TURL made_url = GetURL(in);
      const QX_TURL file = GetURL(in);
      const QX_TUInt32 position = GetUInt(in);
      in.UnpackObject(options);
      // Declarators in one declaration are evaluated from left to right, so accurate is read
      // before skipin. As arguments of a single call the two reads would have no fixed order.
      const bool accurate = GetBool(in), skipin = GetBool(in);
      const QX_TInt32 type = GetInt(in);
      const QX_TURL requested = GetURL(in);
      const QX_TString text = GetText(in);
      const QX_TURL job = GetURL(in);
      roots.Configuration(configuration, file, job);
      roots.URL(made_url);
      roots.URL(requested);
      const bool made = manager.CreateDisplayImageP(configuration, made_url, file, position, options, accurate, skipin,
                                                    type, requested, text, job);
      out.PackUInt8(kResult);
      out.PackBool(made);
      PutURL(out, made_url);
      return;
    }
    case kCreateForProxy: {
      QX_TDict configuration, options;
      IOB_TImageProxy proxy;
      in.UnpackObject(configuration);
      in.UnpackObject(proxy);
      in.UnpackObject(options);
      const bool accurate = GetBool(in), skipin = GetBool(in);
      const QX_TInt32 type = GetInt(in);
      const QX_TURL requested = GetURL(in);
      const QX_TString text = GetText(in);
      const QX_TURL job = GetURL(in);
      roots.Proxy(configuration, proxy, job);
      roots.URL(requested);
      const bool made =
          manager.CreateDisplayImageP(configuration, proxy, options, accurate, skipin, type, requested, text, job);
      out.PackUInt8(kResult);
      out.PackBool(made);
      out.PackObject(proxy);
      return;
    }
    case kGetText: {
      const QX_TString text = manager.GetText();
      out.PackUInt8(kResult);
      PutText(out, text);
      return;
    }
    case kUniqueName: {
      QX_TDict configuration;
      in.UnpackObject(configuration);
      const QX_TURL file = GetURL(in);
      const QX_TUInt32 position = GetUInt(in);
      const QX_TInt32 type = GetInt(in);
      const QX_TURL job = GetURL(in);
      roots.Configuration(configuration, file, job);
      // Starts empty because the client sends no value for it.
      QX_TURL name;
      const bool made = manager.GetUniqueFileNameP(configuration, name, file, position, type, job);
      out.PackUInt8(kResult);
      out.PackBool(made);
      PutURL(out, name);
      return;
    }
    case kReleaseName: {
      const QX_TURL name = GetURL(in);
      roots.URL(name);
      const bool done = manager.ReleaseUniqueFileNameP(name);
      out.PackUInt8(kResult);
      out.PackBool(done);
      return;
    }
    case kGetState: {
      const QX_TInt32 state = manager.GetState();
      out.PackUInt8(kResult);
      out.PackInt32(state);
      return;
    }
    default:
      // Raised within Answer, so DIM_ServeConnection returns it to the client as a kRaised answer
      // and goes on to the next request.
      Broken("unknown operation " + std::to_string(op));
  }
}

}  // namespace

// Serves one connection until the other side closes it, a frame cannot be received or sent, or an
// exception could not be packed. Requests are handled strictly one after another, and a peer that
// fails the check gets no answer, only a log entry.
void DIM_ServeConnection(DIM_IWrap& manager, QX_TSocket& connection, const std::vector<std::string>& served) {
  std::string why;
  if (!DIM_PeerIsTrusted(connection.GetDescriptor(), why)) {
    LWQ_Log(("DIM server: connection refused: " + why).c_str());
    return;
  }
  const Roots roots(served);
  std::vector<QX_TUInt8> frame;
  for (;;) {
    try {
      // The buffer is reused from request to request; ReceiveFrame resizes it to the exact length
      // each time.
      if (!ReceiveFrame(connection, frame)) return;
    } catch (const QX_EException&) {
      return;  // a connection that cannot carry frames any more
    }
    QX_TMemoryStream answer;
    bool readable = true;
    {
      QX_TDataStream out(&answer);
      QX_TMemoryStream request(frame.data(), static_cast<QX_TUInt32>(frame.size()));
      QX_TDataStream in(&request);
      try {
        // Two levels are needed because packing the exception can fail as well. The inner handler
        // reports errors from Answer as kRaised; if that packing raises, the outer one discards
        // the partial answer and sends just the message text as kUnreadable.
        try {
          Answer(manager, roots, in, out);
        } catch (const QX_EException& e) {
          // Raised by the manager, or by reading the request: either way it travels back.
          answer.Clear();
          answer.Seek(0);
          QX_TDataStream again(&answer);
          again.PackUInt8(kRaised);
          again.PackObject(e);
          again.Flush();
        }
      } catch (const QX_EException& e) {
        readable = false;
        // Bytes of the failed attempt may already be in the buffer, so it is emptied and rewound;
        // the client takes the first byte as the answer kind.
        answer.Clear();
        answer.Seek(0);
        QX_TDataStream again(&answer);
        again.PackUInt8(kUnreadable);
        PutText(again, e.GetMessage());
        again.Flush();
      }
      if (readable) out.Flush();
    }
    try {
      SendFrame(connection, answer);
    } catch (const QX_EException&) {
      return;
    }
    // After a kUnreadable answer the connection is given up, but only once the message has been
    // sent; after kRaised the loop continues.
    if (!readable) return;
  }
}
