// The scratch folder of one benchmark program: made under $TMPDIR (default /tmp) when the
// program starts, named after the program, and removed with everything in it when the program
// ends, also when SIGINT, SIGTERM or SIGHUP ends it. The program's TMPDIR names it from then on,
// so every temporary file the program or the libraries it drives make (through TMPDIR or
// std::filesystem::temp_directory_path) lands in it.
#pragma once

#include <string>

// The folder's path (made on first use if the program's start did not make it yet).
const std::string& QX_BenchScratch();
