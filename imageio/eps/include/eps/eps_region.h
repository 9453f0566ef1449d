// Where the bytes of an EPS image lie: a whole local file, or a section of one that an "embed"
// URL names (a plate inside a DCS master, an EPS section inside another file). Offsets that the
// comment scan records are relative to the start of the section.
#pragma once

#include <QXTypes/qx_turl.h>

#include <cstdint>
#include <string>

struct EPS_TFileRegion {
  std::string path;        // the local file; empty when the URL names none
  std::uint64_t base = 0;  // where the section starts in the file
  std::uint64_t size = 0;  // the section's length, never past the end of the file
};

// The region of `url`: a "file" URL gives the whole file, an "embed" URL its section cut to the
// file's end. A URL naming no local file, or a section that starts past the end, gives an empty
// path.
EPS_TFileRegion EPS_FileRegionOfURL(const QX_TURL& url);
