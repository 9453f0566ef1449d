// The host's colour settings taken into the colour management: the host's working CMYK profile,
// known by its name, becomes the process in which "QD InkBook Suite" gives working-space CMYK
// values of book colours.
#pragma once

#include <string>

#include "qxhost/ai_types.h"
// The rendering intent and black point compensation are the kernel's settings (COCOSFM_*).
#include "tools/cocosfm.h"

// Takes the host's colour-conversion settings ("Override AI Color Conversion Suite") into the
// kernel: its rendering intent and black point compensation, then its working CMYK profile
// (profile kind 2), whose process becomes the working CMYK process; without a profile, or when
// no process is found for it, the working process is cleared; with the monitor's profile (the
// host's setting) mapped to a process too, the working CMYK becomes the kernel's print process
// and the monitor's its screen process. 1.
int QuorPlugin_SyncColorSettings();

// The kernel's intent for the host's: 0 (perceptual) -> 2, 2 (saturation) -> 4, 3 (absolute)
// -> 5, 1 (relative) and anything else -> 3.
int QuorPlugin_KernelRenderingIntent(ASInt32 hostIntent);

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
