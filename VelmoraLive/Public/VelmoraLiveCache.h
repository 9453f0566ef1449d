// The client's local cache file VelmoraLiveCache.res (folder velmoraLIVE of the colour
// database's data trees): the last user of the service and, per downloaded library, its
// identifier, name and downloaded version. A resource file of the form
//   [General]            userid=<user>
//   [library <id>]       libraryId=<id>  libraryName=<name>  Version=<n>
// Every operation reads the file anew and every change replaces it whole (written beside it
// and renamed over it). Texts of more than 255 bytes, texts holding control characters and
// identifiers holding "]" cannot be stored: the writer refuses them and writes nothing.
// Results: 0 for success, -1 for failure (reported through reuse_error).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "InkBookStore.h"
#include "VelmoraLiveLimits.h"

namespace VelmoraLive {
// True when text can stand in the cache file as a value (and, with asTopic, in a topic name).
bool CacheTextAllowed(const std::string& text, bool asTopic);
}  // namespace VelmoraLive

int32_t Cache_Read_Cachefile(VelmoraLive::LibraryHandle library, std::string& user, std::vector<std::string>& names,
                             std::vector<std::string>& ids, std::vector<int32_t>& versions);
int32_t Cache_Write_Cachefile(VelmoraLive::LibraryHandle library, const std::string& user,
                              const std::vector<std::string>& names, const std::vector<std::string>& ids,
                              const std::vector<int32_t>& versions);
// With the client library (the one of the current login).
int32_t Cache_Get_LastUsed_UserId(std::string& user);
int32_t Cache_Set_LastUsed_UserId(const std::string& user);
int32_t VelmoraLive_ReadCachedLibraries(VelmoraLive::LibraryHandle library, std::vector<std::string>& names,
                                        std::vector<std::string>& ids, std::vector<int32_t>& versions);
