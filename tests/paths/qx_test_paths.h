// The folders and files a test, fuzz or benchmark program takes from its checkout and its build
// (the test data, its scratch folder, the plug-in modules and programs it starts, the scripts of
// the peers): read when the program runs from the file "<program>.paths" that the build writes
// beside the program (one NAME=VALUE a line), never compiled into an object. So no object
// carries the path of one checkout, and a second checkout of the same commit in another folder
// reuses every object the first one left in ccache.
//
// The build defines each name a program has (QX_TESTDATA_DIR, QX_TEST_TMP_DIR, QX_HOSTSIM, ...)
// as QX_TEST_PATH(NAME), and this header is included into every C++ unit of such a program, so
// a name is used as before: `defined(QX_HOSTSIM)` says whether the build has it, and
// `std::string(QX_TESTDATA_DIR) + "/host"` or `QX_HOSTSIM + std::string(" run")` work as they
// did. Only the joining of a name with string literals by adjacency ("QX_TESTDATA_DIR "/x"")
// cannot work at run time: qx_test::Join(QX_TESTDATA_DIR, "/x") gives that text instead.
#pragma once
#ifdef __cplusplus

namespace qx_test {

// The value of a name in the program's paths file, a text that lives as long as the program.
// A name the file lacks (or a missing file) ends the program with a message naming both: the
// build wrote the file with every name it defines, so that is a stale or moved build.
const char* Path(const char* name) noexcept;

// The texts joined, as one text that lives as long as the program (like a string literal):
// the run-time form of "QX_TESTDATA_DIR "/host"".
const char* JoinTexts(const char* const* texts, unsigned count) noexcept;
template <class... Texts>
const char* Join(const Texts&... texts) noexcept {
  const char* const all[] = {static_cast<const char*>(texts)...};
  return JoinTexts(all, sizeof...(Texts));
}

}  // namespace qx_test

#define QX_TEST_PATH(name) (::qx_test::Path(#name))

#endif
