// Every limit the cloud client puts on what it sends, receives and stores, in one place.
// Texts and bodies beyond a limit are refused, never cut, except log lines (cut at a whole
// character) and the service's error texts (kept up to their limit).
#pragma once

#include <cstddef>
#include <cstdint>

namespace VelmoraLive {

// Requests.
constexpr std::size_t kMaxFormBody = 1023;    // escaped form body of one request
constexpr std::size_t kMaxProxyText = 259;    // proxy "host[:port]", proxy user, proxy password
constexpr std::size_t kMaxUrlPart = 1023;     // host name and path of a URL
constexpr std::size_t kMaxRequestPath = 63;   // request path of a REST call
constexpr std::size_t kMaxNumberSegment = 7;  // "/n" number segment of a colour-data path
constexpr std::size_t kMaxLoginText = 255;    // user id, password, server address, proxy texts

// Answers.
constexpr std::size_t kMaxAnswerBytes = std::size_t(16) << 20;     // body of a REST answer
constexpr std::size_t kMaxPackedBytes = std::size_t(256) << 20;    // a library file as received
constexpr std::size_t kMaxUnpackedBytes = std::size_t(512) << 20;  // its unpacked text
constexpr std::size_t kMaxErrorText = 2047;                        // the service's error text
constexpr std::size_t kAnswerPiece = 5120;                         // bytes handed to a sink at once

// Storage.
constexpr std::size_t kMaxCacheText = 255;  // user, name, identifier, topic name
constexpr std::uint64_t kMaxCacheFileBytes = std::uint64_t(16) << 20;
constexpr std::size_t kBookNameSize = 256;  // book-name buffers (with the zero)
constexpr int kPathSize = 256;              // path buffers (with the zero)

// Log.
constexpr int kLogLineSize = 1024;  // a formatted line holds at most kLogLineSize - 1 bytes

}  // namespace VelmoraLive
