# GoogleTest for both targets: the system's on Linux, built from the Debian
# source package for the Windows cross build.
if(WIN32)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Newer GoogleTest sources define these aliases themselves.
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
else()
  find_package(GTest REQUIRED)
endif()

set(LM_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/tests)

# lm_test(name sources... LIBS libs...): one test binary, registered as one
# CTest test that writes a GoogleTest XML report for the summary of ./test.
function(lm_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  lm_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main lmtest_support)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LM_TEST_BIN_DIR})
  lm_test_platform(${name})
  # The report path is relative to the working directory, so that it means
  # the same folder to a Windows program under Wine.
  add_test(NAME ${name}
           COMMAND ${name} --gtest_output=xml:../reports/${name}.xml
           WORKING_DIRECTORY ${LM_TEST_BIN_DIR})
  # TERM=dumb keeps dialogs off the terminal ./test or ctest may run in:
  # natively a dialog without a test script would otherwise wait for keys
  # there. Tests of the terminal dialogs give their pseudo-terminals a TERM.
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "LM_BUILD_DIR=${CMAKE_BINARY_DIR};LM_SOURCE_DIR=${CMAKE_SOURCE_DIR};TERM=dumb")
endfunction()
