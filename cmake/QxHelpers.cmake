# qx_test_paths(<program> <NAME=path>...)
# The folders and files a test, fuzz or benchmark program takes from the checkout or the build,
# given to it when it runs, never compiled in: each NAME=path goes into the file
# "<program>.paths" beside the program (paths may be generator expressions such as
# $<TARGET_FILE:hostsim>), and NAME is defined for the program's units as QX_TEST_PATH(NAME),
# which reads that file (tests/paths/qx_test_paths.h, included into every C++ unit of the
# program). So no object file holds a path of one checkout or build folder, and a second clone
# of the same commit in another folder reuses every object ccache keeps of the first. A NAME is
# used as before (`defined(NAME)`, `std::string(NAME) + "/x"`), except that joining it to string
# literals by adjacency needs qx_test::Join(NAME, "/x").
function(qx_test_paths program)
  foreach(pair IN LISTS ARGN)
    string(FIND "${pair}" "=" eq)
    if(eq LESS 1)
      message(FATAL_ERROR "qx_test_paths(${program}): \"${pair}\" is not NAME=path")
    endif()
    string(SUBSTRING "${pair}" 0 ${eq} path_name)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${pair}" ${from} -1 path_value)
    target_compile_definitions(${program} PRIVATE "${path_name}=QX_TEST_PATH(${path_name})")
    set_property(TARGET ${program} APPEND PROPERTY QX_TEST_PATHS "${path_name}=${path_value}")
  endforeach()
  get_target_property(written ${program} QX_TEST_PATHS_WRITTEN)
  if(NOT written)
    set_target_properties(${program} PROPERTIES QX_TEST_PATHS_WRITTEN ON)
    target_link_libraries(${program} PRIVATE qxtestpaths)
    target_compile_options(${program} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include qx_test_paths.h>")
    # Written when the build is generated, with every NAME given for the program so far or later.
    file(GENERATE OUTPUT "$<TARGET_FILE:${program}>.paths"
      CONTENT "$<JOIN:$<TARGET_GENEX_EVAL:${program},$<TARGET_PROPERTY:${program},QX_TEST_PATHS>>,\n>\n"
      TARGET ${program})
  endif()
endfunction()

# qx_add_gtest(<name> LABEL <label> SOURCES <files...> LIBS <targets...> [ENVIRONMENT <VAR=value>])
# One GoogleTest program per library, discovered by CTest and labelled with the library's name.
# Tests find the committed fixtures and samples (all inside the checkout) through
# QX_TESTDATA_DIR; generated inputs go below the build folder (QX_TEST_TMP_DIR); both are
# given at run time (qx_test_paths). ENVIRONMENT sets one variable for every test of the program
# (e.g. sanitizer options).
function(qx_add_gtest name)
  cmake_parse_arguments(ARG "" "LABEL;ENVIRONMENT" "SOURCES;LIBS" ${ARGN})
  if(NOT QX_TESTS)
    return()
  endif()
  # Every test program puts the PDF library's cache and Qt's runtime folder into the build's
  # scratch folder, not into $TMPDIR (testsupport/qx_test_scratch_env.cpp).
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/testsupport/qx_test_scratch_env.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE QX_PYTHON3="${QX_PYTHON3}")
  qx_test_paths(${name} "QX_TESTDATA_DIR=${QX_TESTDATA_DIR}" "QX_TEST_TMP_DIR=${CMAKE_CURRENT_BINARY_DIR}/tmp"
    "QX_TEST_SCRATCH_DIR=${CMAKE_BINARY_DIR}/test-scratch")
  # Qt's test library would give every unit the build folder (QT_TESTCASE_BUILDDIR, for
  # QFINDTESTDATA, which no test uses): a path in every object of the Qt tests.
  if("Qt5::Test" IN_LIST ARG_LIBS AND TARGET Qt5::Test)
    get_target_property(qt_test_definitions Qt5::Test INTERFACE_COMPILE_DEFINITIONS)
    if(qt_test_definitions)
      list(FILTER qt_test_definitions EXCLUDE REGEX "^QT_TESTCASE_BUILDDIR=")
      set_target_properties(Qt5::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${qt_test_definitions}")
    endif()
  endif()
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/tmp)
  # Tests that start Qt draw into memory (Qt's offscreen platform), so a plain ctest passes
  # with no display as well as with one; a test that wants no Qt platform unsets it itself.
  # A program given its own ENVIRONMENT (the damaged-file readers' sanitizer bounds) starts no Qt.
  set(environment ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_ENVIRONMENT)
    set(environment ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT 600 ${environment}
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# qx_add_bench(<name> SOURCES <files...> LIBS <targets...>)
# A Google Benchmark program, built by scripts/build only. Each makes its files in a scratch
# folder of its own under $TMPDIR, removed when it ends (bench/common/bench_scratch.h).
function(qx_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/bench/common/bench_scratch.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/common)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  qx_test_paths(${name} "QX_TESTDATA_DIR=${QX_TESTDATA_DIR}")
endfunction()

# qx_test_lsan_suppressions(<file>)
# The leak checker's suppressions file copied beside the folder's test programs, where the
# relative "suppressions=NAME" of their __lsan_default_options finds it (the leak checker looks
# beside the program for a relative name), so no object holds the checkout's path.
function(qx_test_lsan_suppressions file)
  get_filename_component(file_name ${file} NAME)
  configure_file(${file} ${CMAKE_CURRENT_BINARY_DIR}/${file_name} COPYONLY)
endfunction()
