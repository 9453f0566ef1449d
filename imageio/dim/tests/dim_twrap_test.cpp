// The display-image manager front end: the configuration it reads from the configuration store
// and the manager it connects to.
#include <dim/dim_core.h>
#include <dim/dim_proxy.h>
#include <dim/dim_twrap.h>

#include <iobase/iob_cfswrap.h>

#include <QXTypes/qx_tdatastream.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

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

TEST(DimFrontEnd, ServerWantedButAbsentIsNoLocalCore) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIM__());
  Store(true);
  EXPECT_THROW(DIM_TWrap(QX_TString("Default")), DIM_EWrapCannotConnectDIM);
  ::unsetenv("QX_SERVER");
  IOB_ResetCfsForTesting();
}

namespace {

// A stand-in for the display-image server, which lives outside the system: a loopback listener
// that answers one connection with a manager core of this process.
struct StandInServer {
  QX_TSocket listener;
  DIM_TCore core;
  std::thread thread;
  StandInServer() {
    listener.Listen(0);
    thread = std::thread([this] {
      try {
        std::unique_ptr<QX_TSocket> connection(listener.Accept(20000));
        if (connection) DIM_ServeConnection(core, *connection);
      } catch (const QX_EException&) {
      }
    });
  }
  ~StandInServer() { thread.join(); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(listener.GetLocalPort()); }
};

}  // namespace

TEST(DimFrontEnd, ServerAddressesAreHostAndPort) {
  std::string host;
  QX_TUInt16 port = 0;
  EXPECT_TRUE(DIM_ParseServerAddress("dim.example:4711", host, port));
  EXPECT_EQ(host, "dim.example");
  EXPECT_EQ(port, 4711);
  EXPECT_TRUE(DIM_ParseServerAddress("[::1]:80", host, port));
  EXPECT_EQ(host, "::1");
  for (const char* bad : {"", "host", ":80", "host:", "host:0", "host:65536", "host:8x", "host:-1"})
    EXPECT_FALSE(DIM_ParseServerAddress(bad, host, port)) << bad;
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
    StandInServer server;
    ::setenv("QX_DIM_SERVER", server.Address().c_str(), 1);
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
  }
  ::unsetenv("QX_DIM_SERVER");
  IOB_ResetCfsForTesting();
  fs::remove_all(dir);
}

TEST(DimFrontEnd, ServerModuleWithoutAServerGivesNoManager) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIM__());
  // A port nobody listens on: the listener is closed before the front end connects.
  std::string address;
  {
    QX_TSocket listener;
    listener.Listen(0);
    address = "127.0.0.1:" + std::to_string(listener.GetLocalPort());
  }
  ::setenv("QX_DIM_SERVER", address.c_str(), 1);
  Store(true);
  EXPECT_THROW(DIM_TWrap(QX_TString("Default")), DIM_EWrapCannotConnectDIM);
  ::setenv("QX_DIM_SERVER", "no port", 1);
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
    QX_TSocket listener;
    listener.Listen(0);
    std::thread client([&, port = listener.GetLocalPort()] {
      QX_TSocket s;
      s.Connect(QX_TString("127.0.0.1"), port);
      if (!bytes.empty()) s.Write(bytes.data(), static_cast<QX_TUInt32>(bytes.size()));
      s.ShutdownOutput();
      std::vector<QX_TUInt8> answer(64);
      while (s.Read(answer.data(), 0, 64) != 0) {
      }
    });
    std::unique_ptr<QX_TSocket> connection(listener.Accept(20000));
    ASSERT_NE(connection, nullptr);
    DIM_ServeConnection(core, *connection);  // returns once the client is done
    connection.reset();
    client.join();
  };
  serve({0xFF, 0xFF, 0xFF, 0xFF});                      // over the limit
  serve({0x02, 0x00});                                  // a cut length
  serve({0x05, 0x00, 0x00, 0x00, 0x01});                // a cut frame
  serve({0x02, 0x00, 0x00, 0x00, 0x01, 0x63});          // not a request
  serve({});
}
