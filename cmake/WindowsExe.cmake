# Linker settings and resources of the Windows executables.
#
#   tvx_windows_exe(<target> [NOFORM | OWN_FORMS])
#
# Makes <target> a statically linked GUI executable with the program's header settings and
# links the compiled resource script of resources/windows into it: the script with every
# resource of the main program, or with NOFORM the one that lacks its forms (the build that
# checks the start-up failure on a real executable), or with OWN_FORMS a script made for
# <target> with the forms added for it by tvx_add_form(... PROGRAM <target>) (call it after
# those).
#
# Header settings of the 32-bit file: i386, characteristics exactly "executable image" and
# "32-bit machine" (0x0102), GUI subsystem 6.0, OS version 6.0, DLL characteristics dynamic base,
# NX compatible and terminal-server aware (0x8140), image base 0x400000, stack 1 MiB reserved /
# 16 KiB committed, heap 1 MiB / 4 KiB, base relocations kept (dynamic base needs them). The
# 64-bit twin gets the same settings where they apply to PE32+ and keeps the linker's defaults
# for the image base and high-entropy addresses.
include_guard(GLOBAL)

function(tvx_windows_exe target)
  cmake_parse_arguments(W "NOFORM;OWN_FORMS" "" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  if(NOT TARGET tvx_winres)
    # The resources folder adds resources/windows after registering its resources; when it has
    # not done so, the scripts are made here with whatever is registered by now.
    add_subdirectory(${CMAKE_SOURCE_DIR}/resources/windows ${CMAKE_BINARY_DIR}/resources/windows)
  endif()
  _tvx_windows_link_settings(${target})
  if(W_OWN_FORMS)
    tvx_resource_script(tvx_winres_${target} ${target}.rc "The resources of ${target}."
                        PROGRAM ${target})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:tvx_winres_${target}>)
  elseif(W_NOFORM)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:tvx_winres_noform>)
  else()
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:tvx_winres>)
  endif()
endfunction()

function(_tvx_host_tool var name)
  if(CMAKE_CROSSCOMPILING)
    set(${var} ${TVX_HOST_TOOLS_DIR}/${name} PARENT_SCOPE)
  else()
    set(${var} $<TARGET_FILE:${name}> PARENT_SCOPE)
  endif()
endfunction()

function(_tvx_windows_link_settings target)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  target_link_options(${target} PRIVATE
    -static -static-libgcc -static-libstdc++ -s
    LINKER:--subsystem,windows:6.0
    LINKER:--major-subsystem-version,6 LINKER:--minor-subsystem-version,0
    LINKER:--major-os-version,6 LINKER:--minor-os-version,0
    LINKER:--dynamicbase LINKER:--nxcompat LINKER:--tsaware
    LINKER:--no-insert-timestamp
    "SHELL:-Xlinker --stack -Xlinker 1048576,16384"
    "SHELL:-Xlinker --heap -Xlinker 1048576,4096"
    # The link map (kept out of bin/): what was linked from which library, for the PE checks
    # (the stack protector's and the fortified calls' library among them; -s strips the
    # symbols from the file itself).
    LINKER:-Map=${CMAKE_BINARY_DIR}/maps/${target}.map)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/maps)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_link_options(${target} PRIVATE
      LINKER:--image-base,0x400000 LINKER:--disable-large-address-aware)
    # ld marks every image "line numbers stripped" (and, with -s, "local symbols stripped" and
    # "debug stripped"); the header is to carry exactly executable image + 32-bit machine.
    _tvx_host_tool(pefix tvx-pefix)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${pefix} $<TARGET_FILE:${target}> 0x0102
      VERBATIM)
  endif()
endfunction()
