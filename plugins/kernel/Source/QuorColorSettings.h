// The host's colour settings taken into the colour management: the host's working CMYK profile,
// known by its name, becomes the process in which "QD InkBook Suite" gives working-space CMYK
// values of book colours.
#pragma once

#include <string>

// Reads the host's working CMYK profile ("Override AI Color Conversion Suite", profile kind 2)
// and sets the process it describes as the working CMYK process; without a profile, or when no
// process is found for it, the working process is cleared. 1 when a process was set, else 0.
int QuorPlugin_SyncColorSettings();

// The name of the process a profile describes, by the profile's name (a working space looked up
// in the profile-name map) or its full path; "" when none. Answers are kept for the process, a
// miss is asked again.
std::string QuorPlugin_ProcessOfProfile(const std::string& nameOrPath);

// The profile-name map: the profile file of a working space name: an ICC profile of the colour
// data's "icc" folders (the writable tree first) or, when given, of folder, whose file name or
// description is the name. "" when none.
std::string QuorPlugin_FindProfileFile(const std::string& name, const std::string& folder);

// The text of an ICC profile's description tag (a text description or the first record of a
// multi-localised text), read within the data's bounds; "" when it has none.
std::string QuorPlugin_ProfileDescription(const unsigned char* data, size_t size);
