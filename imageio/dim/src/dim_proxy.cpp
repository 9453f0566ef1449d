#include <dim/dim_proxy.h>

#include <iobase/iob_image_ticket.h>
#include <reuse/lwq_messages.h>

#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

QX_IMPLEMENT_CLASS(DIM_TProxyWrap, QX_TObject, nullptr, DIM_IWrap)

namespace {

constexpr QX_TUInt32 kMask = DIM_kTraceMask;
constexpr QX_TUInt32 kMaxText = 1u << 20;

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

enum Answer : QX_TUInt8 { kResult = 0, kRaised = 1, kUnreadable = 2 };

// A connection or frame failure: the socket family's "could not read" with what went wrong.
[[noreturn]] void Broken(const std::string& what) {
  QX_Raise(QX_ECouldNotReadFromSocket(QX_TString(("DIM server connection: " + what).c_str())), "dim_proxy", __LINE__);
}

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
    const QX_TUInt32 n = socket.Read(length + got, 0, 4 - got);
    if (n == 0) {
      if (got == 0) return false;
      Broken("the connection ended inside a frame length");
    }
    got += n;
  }
  const QX_TUInt32 size = length[0] | length[1] << 8 | length[2] << 16 | static_cast<QX_TUInt32>(length[3]) << 24;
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
  s.UnpackBlock(utf8, 0, kMaxText);
  return QX_TString(utf8.c_str(), static_cast<int>(utf8.size()));
}
void PutURL(QX_TDataStream& s, const QX_TURL& url) { PutText(s, url.GetText()); }
QX_TURL GetURL(QX_TDataStream& s) {
  const QX_TString text = GetText(s);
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
  std::lock_guard<std::mutex> hold(lock);
  QX_TMemoryStream body;
  {
    QX_TDataStream out(&body);
    out.PackUInt8(op);
    put(out);
    out.Flush();
  }
  SendFrame(socket, body);
  std::vector<QX_TUInt8> frame;
  if (!ReceiveFrame(socket, frame)) Broken("the server closed the connection");
  QX_TMemoryStream answer(frame.data(), static_cast<QX_TUInt32>(frame.size()));
  QX_TDataStream in(&answer);
  QX_TUInt8 kind = 0;
  in.UnpackUInt8(kind);
  if (kind == kResult) {
    get(in);
    return;
  }
  if (kind == kRaised) {
    std::unique_ptr<QX_IPackable> object(in.GetObject(false));
    const auto* throwable = object ? static_cast<const QX_IThrowable*>(object->DynamicCast("QX_IThrowable")) : nullptr;
    if (throwable) throwable->Throw();
    Broken("the server raised an exception of no known class");
  }
  if (kind == kUnreadable) Broken(std::string("the server could not read the request: ") + GetText(in).ToUTF8());
  Broken("an answer of unknown kind " + std::to_string(kind));
}

}  // namespace

bool DIM_ParseServerAddress(const std::string& text, std::string& host, QX_TUInt16& port) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
  unsigned value = 0;
  const char* begin = text.data() + colon + 1;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || at != end || value == 0 || value > 65535) return false;
  host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  port = static_cast<QX_TUInt16>(value);
  return true;
}

DIM_TProxyWrap::DIM_TProxyWrap(const QX_TString& host, QX_TUInt16 port, QX_TUInt32 timeoutMs)
    : socket(std::make_unique<QX_TSocket>()) {
  socket->Connect(host, port);
  socket->SetTimeout(timeoutMs);
  LWQ_Trace(kMask, 16, "DIM_TProxyWrap: connected to %s:%u\n", host.ToUTF8(), static_cast<unsigned>(port));
}

DIM_TProxyWrap::DIM_TProxyWrap(std::unique_ptr<QX_TSocket> connection) : socket(std::move(connection)) {}

DIM_TProxyWrap::~DIM_TProxyWrap() = default;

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

// Reads one request and packs its answer's result part (after the answer kind) into `out`.
void Answer(DIM_IWrap& manager, QX_TDataStream& in, QX_TDataStream& out) {
  QX_TUInt8 op = 0;
  in.UnpackUInt8(op);
  switch (op) {
    case kAddToList: {
      QX_TDict configuration;
      in.UnpackObject(configuration);
      const QX_TURL file = GetURL(in);
      const QX_TUInt32 position = GetUInt(in);
      const bool accurate = GetBool(in);
      const QX_TInt32 type = GetInt(in);
      const QX_TURL job = GetURL(in);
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
      const bool made = manager.AddDisplayImagesP(configuration, proxy, accurate, type, job);
      out.PackUInt8(kResult);
      out.PackBool(made);
      out.PackObject(proxy);
      return;
    }
    case kCreateForFile: {
      QX_TDict configuration, options;
      in.UnpackObject(configuration);
      QX_TURL made_url = GetURL(in);
      const QX_TURL file = GetURL(in);
      const QX_TUInt32 position = GetUInt(in);
      in.UnpackObject(options);
      const bool accurate = GetBool(in), skipin = GetBool(in);
      const QX_TInt32 type = GetInt(in);
      const QX_TURL requested = GetURL(in);
      const QX_TString text = GetText(in);
      const QX_TURL job = GetURL(in);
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
      QX_TURL name;
      const bool made = manager.GetUniqueFileNameP(configuration, name, file, position, type, job);
      out.PackUInt8(kResult);
      out.PackBool(made);
      PutURL(out, name);
      return;
    }
    case kReleaseName: {
      const QX_TURL name = GetURL(in);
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
      Broken("unknown operation " + std::to_string(op));
  }
}

}  // namespace

void DIM_ServeConnection(DIM_IWrap& manager, QX_TSocket& connection) {
  std::vector<QX_TUInt8> frame;
  for (;;) {
    try {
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
        try {
          Answer(manager, in, out);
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
    if (!readable) return;
  }
}
