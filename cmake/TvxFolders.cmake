# The folders a CMakeLists adds are part of the tree: one that is missing (or has no
# CMakeLists.txt) stops the configuration and names it, instead of configuring a smaller build.
#
#   tvx_require_folders(<kind> <dir>...)   dirs relative to the calling CMakeLists' folder;
#                                          "The <kind> folder <path> has no CMakeLists.txt"
function(tvx_require_folders kind)
  file(RELATIVE_PATH here ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(dir IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "The ${kind} folder ${here}/${dir} has no CMakeLists.txt")
    endif()
  endforeach()
endfunction()
