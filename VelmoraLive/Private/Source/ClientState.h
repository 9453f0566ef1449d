// The cloud client's process-wide state, shared by the units of the connect API. It has no
// lock: every call runs on the host's user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "InkBookStore.h"
#include "Session.h"

namespace VelmoraLive {

struct ClientState {
  int32_t loginCount = 0;
  std::unique_ptr<Session> session;
  LibraryHandle library;  // the client library
  std::string lastUserId;
  // Settings of the last complete successful login (the digest, never the password).
  std::string rememberedDigest, rememberedServer, rememberedProxyHost, rememberedProxyUser, rememberedProxyPassword;
  uint16_t rememberedProxyPort = 0;
  // The current library: the one whose ink book was made last.
  std::string currentLibraryId;
  std::string currentBookName;
  int32_t shadeCount = 0;
};

ClientState& State();

}  // namespace VelmoraLive
