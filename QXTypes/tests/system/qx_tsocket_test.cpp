// Sockets, socket pairs and socket sets, for real.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tprocess.h>
#include <QXTypes/qx_tsocket.h>
#include <QXTypes/qx_tstring.h>

#include <gtest/gtest.h>

#include "stream_support.h"

#include <memory>
#include <string>
#include <thread>

namespace {

TEST(SystemSockets, HostName) {
  QX_TString full = QX_TSocket::GetHostName(false);
  QX_TString shortName = QX_HostName(true);
  EXPECT_FALSE(full.IsEmpty());
  EXPECT_LE(full.GetLength(), 79u);
  EXPECT_EQ(std::string(shortName.ToUTF8()).find('.'), std::string::npos);
  EXPECT_EQ(std::string(full.ToUTF8()).rfind(shortName.ToUTF8(), 0), 0u);
}

TEST(SystemSockets, PairCarriesPackedValues) {
  QX_TSocketPair pair;
  QX_TDataStream writer(&pair.GetFirst());
  writer.PackUInt32(77).PackBytes("payload", 7).PackObject(QX_TString("over the wire"));
  pair.GetFirst().ShutdownOutput();
  QX_TDataStream reader(&pair.GetSecond());
  QX_TUInt32 v;
  char buffer[7];
  reader.UnpackUInt32(v).UnpackBytes(buffer, 7);
  EXPECT_EQ(v, 77u);
  EXPECT_EQ(std::string(buffer, 7), "payload");
  QX_TString::ClassDescriptor()->Initialise();
  QX_TString text;
  reader.UnpackObject(text);
  EXPECT_EQ(text, QX_TString("over the wire"));
  EXPECT_THROW(reader.UnpackUInt8(*reinterpret_cast<QX_TUInt8*>(&v)), QX_EStreamEndReached);
}

TEST(SystemSockets, TimeOutAndSet) {
  QX_TSocketPair pair;
  pair.GetSecond().SetTimeout(20);
  EXPECT_THROW(pair.GetSecond().ReadChar(), QX_ESocketTimeOutException);
  QX_TSocketSet set;
  set.Add(&pair.GetSecond());
  EXPECT_TRUE(set.WaitReadable(10).empty());
  pair.GetFirst().WriteByte('x');
  auto ready = set.WaitReadable(5000);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0], &pair.GetSecond());
  EXPECT_EQ(pair.GetSecond().ReadChar(), 'x');
}

TEST(SystemSockets, TcpEcho) {
  QX_TSocket server;
  server.Listen(0);
  QX_TUInt16 port = server.GetLocalPort();
  ASSERT_NE(port, 0);
  std::thread echo([&server] {
    std::unique_ptr<QX_TSocket> connection(server.Accept(5000));
    char buffer[64];
    QX_TUInt32 n;
    while ((n = connection->Read(buffer, 0, sizeof buffer)) > 0) connection->Write(buffer, n);
  });
  QX_TSocket client;
  client.Connect(QX_TString("127.0.0.1"), port);
  client.Write("hello, echo", 11);
  client.ShutdownOutput();
  EXPECT_EQ(ReadAll(client), "hello, echo");
  echo.join();
  EXPECT_THROW(server.Accept(10), QX_ENoConnectionForAccept);

  QX_TSocket busy;
  EXPECT_THROW(busy.Listen(port), QX_ECouldNotBindSocket);  // still bound by the server
  server.Close();
  QX_TSocket refused;
  EXPECT_THROW(refused.Connect(QX_TString("127.0.0.1"), port), QX_ECouldNotCreateSocket);
  // Writing to a peer that has gone raises instead of ending the process.
  QX_TSocketPair pair;
  pair.GetSecond().Close();
  EXPECT_THROW(pair.GetFirst().Write("x", 1), QX_ECouldNotWriteToSocket);
}

}  // namespace
