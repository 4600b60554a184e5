# Fuzz targets as standalone libFuzzer executables (LM_FUZZ, clang only):
#   cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
#         -DCMAKE_C_COMPILER=clang -DLM_FUZZ=ON
#   cmake --build build/fuzz --target lm_fuzz_all
# scripts/fuzz does both and runs every target for a while.
#
# Every fuzz source defines extern "C" int lm_fuzz_<name>(const uint8_t*, size_t)
# and is compiled into its component's test binary, where a smoke test calls
# it (so it builds and runs in every ./test). With LM_FUZZ, lm_fuzz() also
# links it with tests/support/fuzz_main.cpp (libFuzzer's entry point calling
# lm_fuzz_<name>) into fuzz_<name> in <build>/fuzzers. The whole tree is then
# built with coverage instrumentation, AddressSanitizer and
# UndefinedBehaviorSanitizer, so the code under test is what libFuzzer sees.

if(LM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "LM_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  if(WIN32 OR LM_SANITIZE)
    message(FATAL_ERROR "LM_FUZZ is a native build of its own (no LM_SANITIZE, no cross build)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(lm_fuzz_all)
endif()

set(LM_FUZZ_BIN_DIR ${CMAKE_BINARY_DIR}/fuzzers)

# lm_fuzz(name SOURCES sources... LIBS libs... [INCLUDES dirs...]):
# fuzz_<name> from the fuzz source(s) defining lm_fuzz_<name>, linked with what
# they need (INCLUDES: private headers of a component). Nothing without LM_FUZZ.
function(lm_fuzz name)
  if(NOT LM_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  set(target fuzz_${name})
  add_executable(${target} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/fuzz_main.cpp)
  lm_warnings(${target})
  target_compile_definitions(${target} PRIVATE LM_FUZZ_ENTRY=lm_fuzz_${name})
  target_link_libraries(${target} PRIVATE ${F_LIBS})
  target_include_directories(${target} PRIVATE ${F_INCLUDES})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LM_FUZZ_BIN_DIR})
  lm_test_platform(${target})
  add_dependencies(lm_fuzz_all ${target})
endfunction()
