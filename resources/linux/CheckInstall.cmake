# Test: installs the build into a scratch prefix and checks what a desktop needs to list the
# program in its menu with its name and icon, and the programs' manual pages.
#
#   cmake -DBUILD_DIR=build/linux -DPREFIX=/tmp/x "-DSIZES=16;24" -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

foreach(name Tolvanex tolvanex-res tolvanex-preview)
  set(program "${PREFIX}/bin/${name}")
  if(NOT EXISTS "${program}" OR IS_DIRECTORY "${program}")
    message(FATAL_ERROR "not installed: ${program}")
  endif()
  # Each program has its manual page, gzip-compressed.
  set(page "${PREFIX}/share/man/man1/${name}.1.gz")
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "no manual page: ${page}")
  endif()
  file(READ "${page}" magic HEX LIMIT 2)
  if(NOT magic STREQUAL "1f8b")
    message(FATAL_ERROR "${page} is not gzip-compressed")
  endif()
endforeach()
file(GLOB installed_programs RELATIVE "${PREFIX}/bin" "${PREFIX}/bin/*")
list(SORT installed_programs)
if(NOT installed_programs STREQUAL "Tolvanex;tolvanex-preview;tolvanex-res")
  message(FATAL_ERROR "bin/ should hold Tolvanex, tolvanex-res and tolvanex-preview only: "
                      "${installed_programs}")
endif()
# The accessibility module (when the build has it), where the installed program looks for it.
if(EXISTS "${BUILD_DIR}/bin/libtolvanex-atk.so" AND
   NOT EXISTS "${PREFIX}/lib/tolvanex/modules/libtolvanex-atk.so")
  message(FATAL_ERROR "the accessibility module is not in lib/tolvanex/modules")
endif()
if(NOT EXISTS "${PREFIX}/share/doc/tolvanex/copyright")
  message(FATAL_ERROR "no copyright file in share/doc/tolvanex")
endif()
# The Debian changelog belongs to the package only.
if(EXISTS "${PREFIX}/share/doc/tolvanex/changelog.Debian.gz")
  message(FATAL_ERROR "a plain install holds the package's changelog.Debian.gz")
endif()

set(entry "${PREFIX}/share/applications/tolvanex.desktop")
if(NOT EXISTS "${entry}")
  message(FATAL_ERROR "no menu entry: ${entry}")
endif()
file(STRINGS "${entry}" lines)
foreach(expected "[Desktop Entry]" "Type=Application" "Name=Tolvanex" "Exec=Tolvanex"
                 "Icon=tolvanex" "Terminal=false")
  if(NOT expected IN_LIST lines)
    message(FATAL_ERROR "${entry} lacks the line '${expected}'")
  endif()
endforeach()
find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND ${VALIDATE} "${entry}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR out MATCHES "error")
    message(FATAL_ERROR "desktop-file-validate: ${out}")
  endif()
endif()

foreach(size IN LISTS SIZES)
  set(icon "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/tolvanex.png")
  if(NOT EXISTS "${icon}")
    message(FATAL_ERROR "no ${size} px icon: ${icon}")
  endif()
  # PNG signature, then the IHDR chunk: width and height, 4 bytes each, big-endian.
  file(READ "${icon}" head HEX LIMIT 24)
  string(SUBSTRING "${head}" 0 16 signature)
  string(SUBSTRING "${head}" 32 8 width_hex)
  string(SUBSTRING "${head}" 40 8 height_hex)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT width EQUAL size OR NOT height EQUAL size)
    message(FATAL_ERROR "${icon}: not a ${size} x ${size} PNG (${signature}, ${width} x ${height})")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "installed tree holds the program, tolvanex-res, their manual pages, the menu "
               "entry and ${SIZES} px icons")
