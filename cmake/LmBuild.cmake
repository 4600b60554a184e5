# Shared build rules: warnings, sanitizers, the Windows-directory layout.

if(WIN32)
  # One static runtime per module: nothing C++ crosses a module boundary.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# The asan test preset runs with ASAN_OPTIONS=intercept_tls_get_addr=0: GCC
# 12's leak checker, tracking the dynamic thread-local blocks of libraries
# loaded at run time, read a bogus block under glibc 2.36 and crashed at the
# exit of lmscan flash (which loads lmaspi32 itself). Static TLS and the
# threads' stacks are still scanned for leaks.
if(LM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(lm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  # GCC 12 at -O3 (the Release build of the benchmarks) reports overlaps and
  # over-reads in its own inlined std::string and std::vector code that cannot
  # happen (-Wrestrict, -Wstringop-overread, fixed in GCC 13); the other builds
  # keep the warnings.
  target_compile_options(${target} PRIVATE
    $<$<AND:$<CONFIG:Release>,$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict;-Wno-stringop-overread>)
endfunction()

# Place a shared library into the Windows directory layout under an exact file
# name (the same name on Windows and POSIX, e.g. "wnaspi32.dll").
function(lm_layout target dir filename)
  get_filename_component(stem ${filename} NAME_WE)
  get_filename_component(ext ${filename} EXT)
  # Import libraries go to a folder per target: several targets (test
  # fixtures) are laid out under the same file name in different folders.
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${stem} SUFFIX ${ext}
    LIBRARY_OUTPUT_DIRECTORY ${dir}
    RUNTIME_OUTPUT_DIRECTORY ${dir}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/${target})
  if(NOT WIN32)
    # Find lmplat in <windows>/system32 wherever the layout is moved.
    file(RELATIVE_PATH rel ${dir} ${LM_SYSTEM_DIR})
    if(rel STREQUAL "")
      set(rel ".")
    endif()
    set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN;$ORIGIN/${rel}")
  endif()
endfunction()

# A test program, test tool or benchmark: links the test build of the platform
# (the test controls of lmplat/control.h) in place of the shipped one, and
# natively finds it first. Modules it loads bind to the platform already in
# the process, so they run on the same one.
function(lm_test_platform target)
  set_target_properties(${target} PROPERTIES LM_TEST_PLATFORM ON)
  if(NOT WIN32)
    set_target_properties(${target} PROPERTIES
      BUILD_RPATH "${LM_TEST_PLATFORM_DIR};${LM_SYSTEM_DIR}")
  endif()
endfunction()
