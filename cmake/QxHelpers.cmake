# qx_add_gtest(<name> LABEL <label> SOURCES <files...> LIBS <targets...> [ENVIRONMENT <VAR=value>])
# One GoogleTest program per library, discovered by CTest and labelled with the library's name.
# Tests find the committed fixtures and samples (all inside the checkout) through
# QX_TESTDATA_DIR; generated inputs go below the build folder (QX_TEST_TMP_DIR). ENVIRONMENT
# sets one variable for every test of the program (e.g. sanitizer options).
function(qx_add_gtest name)
  cmake_parse_arguments(ARG "" "LABEL;ENVIRONMENT" "SOURCES;LIBS" ${ARGN})
  if(NOT QX_TESTS)
    return()
  endif()
  # Every test program puts the PDF library's cache and Qt's runtime folder into the build's
  # scratch folder, not into $TMPDIR (testsupport/qx_test_scratch_env.cpp).
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/testsupport/qx_test_scratch_env.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QX_TEST_SCRATCH_DIR="${CMAKE_BINARY_DIR}/test-scratch"
    QX_TESTDATA_DIR="${QX_TESTDATA_DIR}"
    QX_TEST_TMP_DIR="${CMAKE_CURRENT_BINARY_DIR}/tmp"
    QX_PYTHON3="${QX_PYTHON3}")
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
  target_compile_definitions(${name} PRIVATE
    QX_TESTDATA_DIR="${QX_TESTDATA_DIR}")
endfunction()
