// The display-image manager over a connection: DIM_TProxyWrap forwards the eight DIM_IWrap
// operations to a display-image server, and DIM_ServeConnection answers them on the server's
// side with a manager of its own. The module "DIM_PROXYWRAP" makes a DIM_TProxyWrap for the
// local (Unix-domain) socket whose path is in the environment variable QX_DIM_SERVER.
//
// The connection is local only, and each side checks the other's credentials (SO_PEERCRED):
// the peer runs as the same user, or as root; anyone else is refused. The server takes no
// folder from the client as it is: every path a request names (the image file, the job, the
// requested and released names, the proxy's tickets, and the display-image and search folders
// the configuration resolves to) must lie inside one of the server's own display-image roots,
// or the request raises DIM_EPathNotServed.
//
// Each request and each answer is one frame: its length (4 bytes, little-endian, at most
// DIM_kMaxFrame) and that many bytes of the packed data stream. A request holds the operation
// number (1 to 8) and the operation's arguments in their order; dictionaries, lists and image
// proxies as packed objects, texts and URLs as UTF-8 blocks. An answer holds 0 and the result
// with the arguments the operation changes (the list, the URL or the proxy), or 1 and the
// exception raised by the manager or by reading the request, which the proxy raises again, or
// 2 and a text when not even that could be packed. Everything read from the other side is
// bounded by its frame.
#pragma once

#include <dim/dim_fileinfo.h>
#include <dim/dim_wrap.h>

#include <QXTypes/qx_tsocket.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#define DIM_PROXY_EXCEPTION_FAMILY(X) X(DIM_EPathNotServed, QX_EException)
DIM_PROXY_EXCEPTION_FAMILY(QX_DECLARE_EXCEPTION)

inline constexpr QX_TUInt32 DIM_kMaxFrame = 64u << 20;
// How long the proxy waits for an answer (a preview of a large image takes a while).
inline constexpr QX_TUInt32 DIM_kAnswerTimeoutMs = 600000;

class DIM_TProxyWrap : public QX_TObject, public virtual DIM_IWrap {
  QX_DECLARE_CLASS(DIM_TProxyWrap)

 public:
  // Connects to the server's local socket and checks who runs it; raises the socket family
  // when it cannot connect or the server is not of this user (or root).
  explicit DIM_TProxyWrap(const std::string& socketPath, QX_TUInt32 timeoutMs = DIM_kAnswerTimeoutMs);
  // Takes over a connected socket (its peer already checked).
  explicit DIM_TProxyWrap(std::unique_ptr<QX_TSocket> connection);
  ~DIM_TProxyWrap() override;

  bool AddDisplayImagesP(const QX_TDict& configuration, QX_TList& result, const QX_TURL& file, QX_TUInt32 position,
                         bool accurate, QX_TInt32 type, const QX_TURL& job) override;
  bool AddDisplayImagesP(const QX_TDict& configuration, IOB_TImageProxy& proxy, bool accurate, QX_TInt32 type,
                         const QX_TURL& job) override;
  bool CreateDisplayImageP(const QX_TDict& configuration, QX_TURL& out, const QX_TURL& file, QX_TUInt32 position,
                           const QX_TDict& options, bool accurate, bool skipin, QX_TInt32 type,
                           const QX_TURL& requested, const QX_TString& text, const QX_TURL& job) override;
  bool CreateDisplayImageP(const QX_TDict& configuration, IOB_TImageProxy& proxy, const QX_TDict& options,
                           bool accurate, bool skipin, QX_TInt32 type, const QX_TURL& requested, const QX_TString& text,
                           const QX_TURL& job) override;
  QX_TString GetText() override;
  bool GetUniqueFileNameP(const QX_TDict& configuration, QX_TURL& out, const QX_TURL& file, QX_TUInt32 position,
                          QX_TInt32 type, const QX_TURL& job) override;
  bool ReleaseUniqueFileNameP(const QX_TURL& displayimage) override;
  QX_TInt32 GetState() override;

 private:
  std::unique_ptr<QX_TSocket> socket;
  std::mutex lock;  // one request at a time on the connection
};

// Answers the requests of one connection with `manager` until the other side closes it; a
// frame that cannot be read ends the connection (after an answer 2 when one can still be sent).
// A connection that is not local or whose peer is another user (not root) is closed unanswered.
// `roots` are the folders the server makes and finds display images in: a request naming a
// path outside all of them raises DIM_EPathNotServed back to the client; no roots, no paths.
void DIM_ServeConnection(DIM_IWrap& manager, QX_TSocket& connection, const std::vector<std::string>& roots);

// Whether the peer of a connected local socket runs as this process's user or as root; `why`
// says what is wrong otherwise (not a local socket, credentials unreadable, another user).
bool DIM_PeerIsTrusted(int descriptor, std::string& why);

// A local socket listening at `path` (an existing file there is replaced), mode 0600.
std::unique_ptr<QX_TSocket> DIM_ListenLocal(const std::string& path, int backlog = 16);

// Whether the text can name the server's socket: an absolute path that fits a socket address.
bool DIM_IsServerSocketPath(const std::string& text);

// Registers the proxy's exception class.
bool DIM_RegisterProxyClasses();
