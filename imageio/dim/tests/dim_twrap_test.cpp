// The display-image manager front end: the configuration it reads from the configuration store
// and the manager it connects to.
#include <dim/dim_core.h>
#include <dim/dim_proxy.h>
#include <dim/dim_twrap.h>

#include <iobase/iob_cfswrap.h>

#include <acqfilters/acqf_filters.h>
#include <ftd/ftd_core.h>
#include <reuse/lwq_messages.h>
#include <tiff/tiff_acq.h>

#include <QXTypes/qx_tdatastream.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QX_TDict Configuration() {
  QX_TList search;
  search.Append(QX_TAny(QX_TString("%DIP%")));
  QX_TDict d;
  d.Set(QX_TString("SearchPath"), QX_TAny(static_cast<const QX_IPackable&>(search)));
  d.Set(QX_TString("DIP"), QX_TAny(QX_TString("%BASE%/dip")));
  d.Set(QX_TString("IconSize"), QX_TAny(QX_TInt32{200}));
  d.Set(QX_TString("PreviewLow"), QX_TAny(72.0));
  d.Set(QX_TString("PreviewMedium"), QX_TAny(150.0));
  d.Set(QX_TString("PreviewHigh"), QX_TAny(300.0));
  d.Set(QX_TString("IconFormat"), QX_TAny(QX_TString("JPEG")));
  d.Set(QX_TString("PreviewFormat"), QX_TAny(QX_TString("QX_CT")));
  return d;
}

// A fresh configuration store (no store file; a server only when QX_SERVER is set) holding
// the configuration "Default".
void Store(bool server) {
  ::unsetenv("IOB_USE_CFS");
  if (server)
    ::setenv("QX_SERVER", "config.example", 1);
  else
    ::unsetenv("QX_SERVER");
  IOB_ResetCfsForTesting();
  IOB_CfsWrap()->SetAt(QX_TString("/Resources/Modules/DIM/Default"),
                       QX_TAny(static_cast<const QX_IPackable&>(Configuration())));
}

}  // namespace

TEST(DimFrontEnd, LocalCoreWithTheStoredConfiguration) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIM__());
  Store(false);
  DIM_TWrap wrap;
  EXPECT_FALSE(wrap.UsesServer());
  EXPECT_TRUE(DIM_IWrap::ValidateConfiguration(wrap.Configuration()));
  EXPECT_EQ(wrap.GetState(), 0);
  EXPECT_TRUE(wrap.GetText().IsEmpty());
  // A proxy whose image has no display images gets none.
  IOB_TImageProxy empty;
  EXPECT_EQ(wrap.AddDisplayImages(empty, true), 0u);
  try {
    DIM_TWrap missing(QX_TString("NoSuch"));
    ADD_FAILURE() << "constructed";
  } catch (const DIM_EWrapInvalidConfiguration& e) {
    EXPECT_EQ(std::string(e.GetMessage().ToUTF8()), "NoSuch");
  }
  IOB_ResetCfsForTesting();
}

// The front end traces its construction and each request for display images.
TEST(DimFrontEnd, ConstructionAndRequestsTraceTheirEntry) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIM__());
  Store(false);
  static std::vector<std::string> traced;
  traced.clear();
  setenv("QX_DEBUG_FLAGS", "131072", 1);
  setenv("QX_DEBUG_LEVEL", "16", 1);
  LWQ_ReloadTraceFilter();
  const LWQ_TMessageSinks old =
      LWQ_SetMessageSinks({[](const char* line) { traced.emplace_back(line); }, [](const char*) {}, nullptr});
  {
    DIM_TWrap wrap;
    IOB_TImageProxy empty;
    wrap.AddDisplayImages(empty, true);
  }
  LWQ_SetMessageSinks(old);
  unsetenv("QX_DEBUG_FLAGS");
  unsetenv("QX_DEBUG_LEVEL");
  LWQ_ReloadTraceFilter();
  IOB_ResetCfsForTesting();
  for (const char* entry : {"DIM_TWrap::DIM_TWrap(this=", "name=Default)", "DIM_TWrap::AddDisplayImages(proxy="}) {
    bool seen = false;
    for (const std::string& line : traced) seen = seen || line.find(entry) != std::string::npos;
    EXPECT_TRUE(seen) << entry;
  }
}

TEST(DimFrontEnd, ServerWantedButAbsentIsNoLocalCore) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIM__());
  Store(true);
  EXPECT_THROW(DIM_TWrap(QX_TString("Default")), DIM_EWrapCannotConnectDIM);
  ::unsetenv("QX_SERVER");
  IOB_ResetCfsForTesting();
}

namespace {

// A stand-in for the display-image server, which lives outside the system: a local socket in
// the test folder that answers one connection with a manager core of this process, serving the
// display-image roots given.
struct StandInServer {
  std::string path;
  std::unique_ptr<QX_TSocket> listener;
  DIM_TCore core;
  std::thread thread;
  explicit StandInServer(std::vector<std::string> roots) {
    path = std::string(QX_TEST_TMP_DIR) + "/dimserver_" + std::to_string(::getpid()) + ".sock";
    std::filesystem::create_directories(QX_TEST_TMP_DIR);
    listener = DIM_ListenLocal(path);
    thread = std::thread([this, roots] {
      try {
        std::unique_ptr<QX_TSocket> connection(listener->Accept(20000));
        if (connection) DIM_ServeConnection(core, *connection, roots);
      } catch (const QX_EException&) {
      }
    });
  }
  ~StandInServer() {
    thread.join();
    ::unlink(path.c_str());
  }
};

}  // namespace

TEST(DimFrontEnd, ServerSocketsAreAbsolutePaths) {
  EXPECT_TRUE(DIM_IsServerSocketPath("/run/user/1000/dim.sock"));
  for (const char* bad : {"", "dim.sock", "host:4711", "./dim.sock"}) EXPECT_FALSE(DIM_IsServerSocketPath(bad)) << bad;
  EXPECT_FALSE(DIM_IsServerSocketPath("/" + std::string(200, 'a')));  // longer than a socket address holds
}

// Through the server module, every operation reaches the server and comes back: names reserved
// and released there, a display image made there from a real file, the server's exceptions
// raised again here with their class and text.
TEST(DimFrontEnd, ServerModuleForwardsToTheDisplayImageServer) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIM__());
  namespace fs = std::filesystem;
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/dimproxy_" + std::to_string(::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir + "/job/links");
  std::ofstream(dir + "/job/links/photo.tif") << "not an image";
  const QX_TURL image = QX_TURL::FromLocalName(QX_TString((dir + "/job/links/photo.tif").c_str()));
  const QX_TURL job = QX_TURL::FromLocalName(QX_TString((dir + "/job").c_str()));
  {
    StandInServer server({dir + "/job"});
    ::setenv("QX_DIM_SERVER", server.path.c_str(), 1);
    Store(true);
    DIM_TWrap wrap;
    EXPECT_TRUE(wrap.UsesServer());
    EXPECT_EQ(wrap.GetState(), 0);
    EXPECT_TRUE(wrap.GetText().IsEmpty());
    const QX_TDict configuration = wrap.Configuration();
    QX_TURL name;
    ASSERT_TRUE(wrap.GetUniqueFileNameP(configuration, name, image, 0, 2, job));
    EXPECT_EQ(std::string(name.GetLocalName().ToUTF8()), dir + "/job/links/dip/photo_di_i_000");
    EXPECT_TRUE(DIM_TCore::IsReserved(name));  // reserved by the server's core
    EXPECT_TRUE(wrap.ReleaseUniqueFileNameP(name));
    EXPECT_FALSE(DIM_TCore::IsReserved(name));
    // Results and lists as a core of this process gives them.
    DIM_TCore local;
    QX_TList found, expected;
    EXPECT_EQ(wrap.AddDisplayImagesP(configuration, found, image, 0, true, 2, job),
              local.AddDisplayImagesP(configuration, expected, image, 0, true, 2, job));
    EXPECT_EQ(found.GetCount(), expected.GetCount());
    IOB_TImageProxy empty;
    EXPECT_EQ(wrap.AddDisplayImages(empty, true), 0u);
    // A file that is no image: the server's exception, with its class and text.
    const auto raised = [&](DIM_IWrap& manager) {
      QX_TURL made;
      try {
        manager.CreateDisplayImageP(configuration, made, image, 0, QX_TDict(), true, false, 2, QX_TURL(), QX_TString(),
                                    job);
      } catch (const QX_EException& e) {
        return std::string(e.GetClassName()) + ": " + e.GetMessage().ToUTF8();
      }
      return std::string("nothing raised");
    };
    const std::string there = raised(wrap), here = raised(local);
    EXPECT_NE(here, "nothing raised");
    EXPECT_EQ(there, here);
    // The connection still serves after an exception.
    EXPECT_EQ(wrap.GetState(), 0);
    // Paths outside the served roots are refused, whichever argument names them: the image, the
    // display-image folder of the configuration (also by ".."), a search folder, a name to release.
    std::ofstream(dir + "/outside.tif") << "x";
    const QX_TURL outside = QX_TURL::FromLocalName(QX_TString((dir + "/outside.tif").c_str()));
    QX_TDict elsewhere = configuration, climbing = configuration, searching = configuration;
    elsewhere.Set(QX_TString("DIP"), QX_TAny(QX_TString((dir + "/other").c_str())));
    climbing.Set(QX_TString("DIP"), QX_TAny(QX_TString("%BASE%/../../../other")));
    QX_TList search;
    search.Append(QX_TAny(QX_TString("/etc")));
    searching.Set(QX_TString("SearchPath"), QX_TAny(static_cast<const QX_IPackable&>(search)));
    const auto refused = [&](auto call) {
      try {
        call();
      } catch (const DIM_EPathNotServed& e) {
        return std::string(e.GetMessage().ToUTF8());
      } catch (const QX_EException& e) {
        return std::string("other: ") + e.GetClassName();
      }
      return std::string("nothing raised");
    };
    QX_TURL out;
    QX_TList list;
    EXPECT_EQ(refused([&] { wrap.GetUniqueFileNameP(configuration, out, outside, 0, 2, job); }),
              "The display-image server does not serve " + dir + "/outside.tif");
    EXPECT_EQ(refused([&] { wrap.GetUniqueFileNameP(elsewhere, out, image, 0, 2, job); }),
              "The display-image server does not serve " + dir + "/other");
    EXPECT_NE(refused([&] { wrap.GetUniqueFileNameP(climbing, out, image, 0, 2, job); }).find("does not serve"),
              std::string::npos);
    EXPECT_EQ(refused([&] { wrap.AddDisplayImagesP(searching, list, image, 0, true, 2, job); }),
              "The display-image server does not serve /etc");
    EXPECT_EQ(refused([&] { wrap.ReleaseUniqueFileNameP(QX_TURL::FromLocalName(QX_TString("/etc/passwd"))); }),
              "The display-image server does not serve /etc/passwd");
    EXPECT_FALSE(fs::exists(dir + "/other"));
    EXPECT_FALSE(fs::exists(dir + "/dip"));
    EXPECT_EQ(wrap.GetState(), 0);
  }
  ::unsetenv("QX_DIM_SERVER");
  IOB_ResetCfsForTesting();
  fs::remove_all(dir);
}

TEST(DimFrontEnd, ServerModuleWithoutAServerGivesNoManager) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIM__());
  // A socket nobody listens on: the listener is closed before the front end connects.
  const std::string address = std::string(QX_TEST_TMP_DIR) + "/nobody_" + std::to_string(::getpid()) + ".sock";
  std::filesystem::create_directories(QX_TEST_TMP_DIR);
  DIM_ListenLocal(address).reset();
  ::setenv("QX_DIM_SERVER", address.c_str(), 1);
  Store(true);
  EXPECT_THROW(DIM_TWrap(QX_TString("Default")), DIM_EWrapCannotConnectDIM);
  ::unlink(address.c_str());
  ::setenv("QX_DIM_SERVER", "127.0.0.1:4711", 1);  // network addresses are not taken
  Store(true);
  EXPECT_THROW(DIM_TWrap(QX_TString("Default")), DIM_EWrapCannotConnectDIM);
  ::unsetenv("QX_DIM_SERVER");
  IOB_ResetCfsForTesting();
}

// The server's side reads only whole frames within the limit: a frame over it, an unknown
// operation and a cut request end in an answer or a closed connection, never a hang.
TEST(DimFrontEnd, ServerRefusesFramesItCannotRead) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIM__());
  DIM_TCore core;
  const auto serve = [&](const std::vector<QX_TUInt8>& bytes) {
    QX_TSocketPair pair;
    std::thread client([&] {
      QX_TSocket& s = pair.GetFirst();
      if (!bytes.empty()) s.Write(bytes.data(), static_cast<QX_TUInt32>(bytes.size()));
      s.ShutdownOutput();
      std::vector<QX_TUInt8> answer(64);
      while (s.Read(answer.data(), 0, 64) != 0) {
      }
    });
    DIM_ServeConnection(core, pair.GetSecond(), {});  // returns once the client is done
    pair.GetSecond().Close();
    client.join();
  };
  serve({0xFF, 0xFF, 0xFF, 0xFF});              // over the limit
  serve({0x02, 0x00});                          // a cut length
  serve({0x05, 0x00, 0x00, 0x00, 0x01});        // a cut frame
  serve({0x02, 0x00, 0x00, 0x00, 0x01, 0x63});  // not a request
  serve({});
}

// Only local peers of this user (or root) are served, and the proxy connects only to such a
// server: a TCP connection is closed unanswered, and so is a peer running as another user.
TEST(DimFrontEnd, ServerAndProxyCheckTheirPeer) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIM__());
  DIM_TCore core;
  std::string why;
  {
    QX_TSocket listener;
    listener.Listen(0);
    QX_TSocket client;
    client.Connect(QX_TString("127.0.0.1"), listener.GetLocalPort());
    std::unique_ptr<QX_TSocket> connection(listener.Accept(20000));
    EXPECT_FALSE(DIM_PeerIsTrusted(connection->GetDescriptor(), why));
    EXPECT_EQ(why, "the connection is not a local socket");
    const QX_TUInt8 request[] = {1, 0, 0, 0, 8};  // GetState
    client.Write(request, sizeof request);
    client.Flush();
    DIM_ServeConnection(core, *connection, {});
    connection.reset();
    // Closed without an answer (a reset, as the request was left unread).
    QX_TUInt8 answer[8];
    QX_TUInt32 got = 0;
    try {
      got = client.Read(answer, 0, sizeof answer);
    } catch (const QX_ECouldNotReadFromSocket&) {
    }
    EXPECT_EQ(got, 0u);
  }
  {
    QX_TSocketPair pair;
    EXPECT_TRUE(DIM_PeerIsTrusted(pair.GetFirst().GetDescriptor(), why)) << why;
  }
  if (::geteuid() != 0) GTEST_SKIP() << "another user's peer needs root to make";
  // A child process running as "nobody" on each side of a local socket. The socket lies in a
  // folder of its own below /tmp: "nobody" may not pass through the folders above the build
  // tree (a tree below /root, as in a bare system or a chroot, is closed to other users).
  char folder[] = "/tmp/dimpeer.XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr) << std::strerror(errno);
  ::chmod(folder, 0777);
  const std::string path = std::string(folder) + "/peer.sock";
  std::unique_ptr<QX_TSocket> listener = DIM_ListenLocal(path);
  ::chmod(path.c_str(), 0777);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    // The server may refuse and close before the request is written: a write into the
    // closed connection is as good an answer as a read of nothing.
    ::signal(SIGPIPE, SIG_IGN);
    const QX_TUInt8 request[] = {1, 0, 0, 0, 8};
    if (::write(fd, request, sizeof request) != sizeof request) ::_exit(errno == EPIPE || errno == ECONNRESET ? 0 : 4);
    QX_TUInt8 answer[8];
    ::_exit(::read(fd, answer, sizeof answer) <= 0 ? 0 : 5);  // closed (or reset) unanswered
  }
  // The child connects at once; a child that could not connect has exited, which the wait
  // below reports, so the accept gives up after a short time.
  std::unique_ptr<QX_TSocket> connection;
  try {
    connection.reset(listener->Accept(5000));
  } catch (const QX_ENoConnectionForAccept&) {
  }
  int status = 0;
  if (!connection) {
    ::waitpid(child, &status, 0);
    ::rmdir(folder);
    FAIL() << "the child running as nobody did not connect (exit status " << status << ")";
  }
  EXPECT_FALSE(DIM_PeerIsTrusted(connection->GetDescriptor(), why));
  EXPECT_NE(why.find("runs as user 65534"), std::string::npos) << why;
  DIM_ServeConnection(core, *connection, {});
  connection.reset();
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  listener.reset();
  ::unlink(path.c_str());

  // A server run by "nobody": the proxy refuses it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t server = ::fork();
  if (server == 0) {
    if (::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) ::_exit(3);
    if (::write(ready[1], "r", 1) != 1) ::_exit(4);
    const int c = ::accept(fd, nullptr, nullptr);
    QX_TUInt8 byte;
    ::_exit(c >= 0 && ::read(c, &byte, 1) == 0 ? 0 : 5);  // the proxy sent nothing
  }
  // Only the child writes: a child that fails before it is ready closes the pipe, and the read
  // returns instead of waiting for ever.
  ::close(ready[1]);
  char r = 0;
  if (::read(ready[0], &r, 1) != 1) {
    ::waitpid(server, &status, 0);
    ::close(ready[0]);
    ::rmdir(folder);
    FAIL() << "the server running as nobody did not start (exit status " << status << ")";
  }
  try {
    DIM_TProxyWrap proxy(path);
    ADD_FAILURE() << "connected";
  } catch (const QX_ECouldNotCreateSocket& e) {
    EXPECT_NE(std::string(e.GetMessage().ToUTF8()).find("runs as user 65534"), std::string::npos);
  }
  ::waitpid(server, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(ready[0]);
  ::unlink(path.c_str());
  ::rmdir(folder);
}

namespace {
std::vector<std::string> g_logged;
}

// The front end answers how many display images it added to the proxy, and logs an exception of
// the manager instead of passing it on (counting none).
TEST(DimFrontEnd, AddDisplayImagesCountsWhatItAddedAndLogsFailures) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIM__());
  namespace fs = std::filesystem;
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/dimcount_" + std::to_string(::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir + "/links");
  const std::string tif = dir + "/links/photo.tif";
  ASSERT_EQ(
      std::system(
          ("convert -size 60x40 gradient:red-blue -depth 8 -type TrueColor -compress none '" + tif + "'").c_str()),
      0);
  const QX_TURL image = QX_TURL::FromLocalName(QX_TString(tif.c_str()));
  Store(false);
  DIM_TWrap wrap;
  IOB_TImageProxy proxy;
  FTD_TCore core;
  core.FillImageProxyFromURL(proxy, image, IOB_TImageTicket::kFullInfo, 7);
  proxy.SelectTicket(0);
  const QX_TUInt32 before = proxy.Tickets().GetCount();
  // An image without display images: none added, nothing logged.
  g_logged.clear();
  LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, [](const char* line) { g_logged.push_back(line); }, nullptr});
  EXPECT_EQ(wrap.AddDisplayImages(proxy, true), 0u);
  LWQ_SetMessageSinks(old);
  EXPECT_EQ(proxy.Tickets().GetCount(), before);
  EXPECT_TRUE(g_logged.empty());

  // A proxy without tickets makes the manager raise: logged, none added.
  old = LWQ_SetMessageSinks({nullptr, [](const char* line) { g_logged.push_back(line); }, nullptr});
  IOB_TImageProxy empty;
  const QX_TUInt32 added = wrap.AddDisplayImages(empty, true);
  LWQ_SetMessageSinks(old);
  EXPECT_EQ(added, 0u);
  ASSERT_EQ(g_logged.size(), 1u);
  // The exception's text form: its class, and its message when that says more.
  EXPECT_EQ(g_logged[0].rfind("LOG: Exception of class IOB_EImageProxyEmpty", 0), 0u) << g_logged[0];

  IOB_ResetCfsForTesting();
  fs::remove_all(dir);
}
