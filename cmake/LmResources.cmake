# Module resources on POSIX. On Windows a module lists its resource script
# among its sources and windres compiles it; natively the same script goes
# through lmrc (platform/rc) into a generated C++ source that defines the
# module's exported resource table (lmplat/resources.h).
#
#   lm_native_resources(<target> <script.rc>)
#
# Does nothing on Windows. A script lmrc refuses fails the build with the
# file, the line and the reason.
function(lm_native_resources target script)
  if(WIN32)
    return()
  endif()
  get_filename_component(abs ${script} ABSOLUTE)
  get_filename_component(stem ${script} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}_resources.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND lmrc ${abs} ${out}
    DEPENDS lmrc ${abs}
    COMMENT "Resources of ${target} from ${script}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE lmplat_headers)
endfunction()
