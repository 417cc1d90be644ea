# Writes OUT: the application icon's shape description (SOURCE, the one the Windows icon is drawn
# from) with its list of images replaced by one PNG image of each size in SIZES, so that
# tvx-icongen draws the same icon at the sizes of the desktop's icon theme.
#
#   cmake -DSOURCE=Tolvanex-icon.txt -DOUT=linux-icon.txt "-DSIZES=16;24;32" -P IconDescription.cmake
file(STRINGS "${SOURCE}" lines)
set(body "# Generated from ${SOURCE} by IconDescription.cmake. Do not edit.\n")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[ \t]*image[ \t]")
    string(APPEND body "${line}\n")
  endif()
endforeach()
foreach(size IN LISTS SIZES)
  string(APPEND body "image ${size} png\n")
endforeach()
file(WRITE "${OUT}" "${body}")
