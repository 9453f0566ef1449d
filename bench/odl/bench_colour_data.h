// The test colour database of the graphics-stream benchmarks: copied once per run into a folder
// of the temporary folder (removed at the exit), with an empty ink book folder.
#pragma once

#include <string>

// The colour root of the copy, or "" when it could not be made.
const std::string& BenchColourRoot();
