// Small file helpers shared by the colour-database components.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Modification time of a file or folder in nanoseconds, 0 when it does not exist.
int64_t cms_file_stamp(const std::string &path);
// Names of the entries of a folder (no names starting with '.'), sorted without ASCII case.
std::vector<std::string> cms_folder_entries(const std::string &folder, bool folders_only);
