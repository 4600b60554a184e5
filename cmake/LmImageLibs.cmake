# The image and PDF libraries, the same ones in both builds, as targets seen
# by the whole tree: ZLIB::ZLIB, JPEG::JPEG, PNG::PNG, TIFF::TIFF and
# qpdf::libqpdf.
#
# Natively they are Debian's -dev packages. Debian has no mingw builds of
# them, so the Windows build cross-builds them from Debian's source packages
# at configure time (scripts/mingw-libs, once per tree, into LM_WINDOWS_DEPS)
# and links them statically against Debian's mingw zlib: every module carries
# its own copy, as it does its C++ runtime.

if(NOT WIN32)
  foreach(lib ZLIB JPEG PNG TIFF)
    find_package(${lib} REQUIRED)
  endforeach()
  find_package(qpdf REQUIRED)
  foreach(target ZLIB::ZLIB JPEG::JPEG PNG::PNG TIFF::TIFF qpdf::libqpdf)
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES IMPORTED_GLOBAL TRUE)
    endif()
  endforeach()
  return()
endif()

set(LM_WINDOWS_DEPS ${CMAKE_SOURCE_DIR}/build/windows-deps
    CACHE PATH "Where scripts/mingw-libs fetches, builds and installs the Windows build's libraries")
message(STATUS "Windows libraries: scripts/mingw-libs ${LM_WINDOWS_DEPS}")
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/mingw-libs ${LM_WINDOWS_DEPS}
                RESULT_VARIABLE lm_deps_result)
if(NOT lm_deps_result EQUAL 0)
  message(FATAL_ERROR "scripts/mingw-libs failed (${lm_deps_result}): the Windows build has no "
                      "image libraries")
endif()

set(lm_prefix ${LM_WINDOWS_DEPS}/prefix)
set(lm_mingw /usr/i686-w64-mingw32)
# A changed script, or libraries removed, configure (and so build them) again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/scripts/mingw-libs ${lm_prefix}/lm-stamp)

# lm_static_library(<target> <archive> <include dir> [dependencies...])
function(lm_static_library target archive include)
  if(NOT EXISTS ${archive})
    message(FATAL_ERROR "${archive} is missing: remove ${LM_WINDOWS_DEPS} and configure again")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${archive}
    INTERFACE_INCLUDE_DIRECTORIES ${include}
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

lm_static_library(ZLIB::ZLIB ${lm_mingw}/lib/libz.a ${lm_mingw}/include)
lm_static_library(JPEG::JPEG ${lm_prefix}/lib/libjpeg.a ${lm_prefix}/include)
lm_static_library(PNG::PNG ${lm_prefix}/lib/libpng16.a ${lm_prefix}/include ZLIB::ZLIB)
lm_static_library(TIFF::TIFF ${lm_prefix}/lib/libtiff.a ${lm_prefix}/include JPEG::JPEG
                  ZLIB::ZLIB)
# Its secure random numbers come from the system's crypto provider.
lm_static_library(qpdf::libqpdf ${lm_prefix}/lib/libqpdf.a ${lm_prefix}/include JPEG::JPEG
                  ZLIB::ZLIB advapi32)
