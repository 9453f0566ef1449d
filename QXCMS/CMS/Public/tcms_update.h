// Update of a colour-management data tree from another: the steps that carry files of the read
// tree of a source library into the read tree of a destination library (layout database files,
// test images, illuminants). Each step writes one line per file to standard output ("+ - "
// done, "- - " skipped or failed).
//
// A file is copied to a temporary name beside its target and renamed over it, so a step cut
// short at any file leaves every target either old or new and complete; the copy keeps the
// source's modification time, so a step run again finds nothing newer and copies nothing.
#pragma once

#include "tcms_base.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

// The two libraries of an update, the source first.
struct TCMSLibraryPair {
    TCMSLibraryHandle source;
    TCMSLibraryHandle destination;
};

// The file-status call on a path; 0, or non-zero when the file has no status.
int32_t TCMS_GetFileStatus(const char *path, struct stat *status);

// The names of the regular files of the read tree's folder tim.
std::vector<std::string> TCMS_ListTestImages(TCMSLibraryHandle h);
// The *.ill files of the read tree's folder cmn, with their extension.
std::vector<std::string> TCMS_ListIlluminants(TCMSLibraryHandle h);
// Those of the layout database files of cmn that the library has in either tree, in the order
// "calib.res", "gradation.res", "location.res", "page.res", "pattern.res", "spectros.res",
// "table.res".
std::vector<std::string> ListLayoutDbFiles(TCMSLibraryHandle h);

// Each copies the files of its list that the destination lacks or holds in an older form
// (modification time earlier than the source's). 0; 0 at once when either handle is empty.
int32_t TCMS_UpdateLayoutDbFiles(TCMSLibraryPair pair);
int32_t TCMS_UpdateTestImages(TCMSLibraryPair pair);
int32_t TCMS_UpdateIlluminants(TCMSLibraryPair pair);
