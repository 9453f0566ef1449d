// CT_DEF and CT_OBJECT sections (their readers and writers are declared in grssections.h:
// the definition's header values, file name and name; the object's definition, placement and
// attributes; warp grids, channel paints and ink maps are not read or written yet). Old CMY and MSK separation files
// are converted into CT files by the outside programs "cmy6to7" or "msk6to7" and "cvw_to_ct" of the logical folder
// "QX_BIN:". The programs are started directly with their argument lists (no shell), so file
// names with blanks or shell characters reach them unchanged.
#pragma once

#include <string>

// Converts path (".cmy" or ".msk") into a CT file beside it, or takes a CT file of the same
// name that is already there; out receives the CT file's name. Nonzero on success.
int GRS_convert_cmy_file(const std::string& path, std::string* out);
