# Resources of the program. Every producer registers its file with tvx_add_resource(); the
# resources folder then turns the registered set into the Linux embedded table (a generated
# source) or, on Windows, into RCDATA statements of the resource script.
#
#   tvx_add_resource(NAME TFORM1 FILE ${CMAKE_CURRENT_BINARY_DIR}/TFORM1.bin DEPENDS target)
#   tvx_embed_resources(TARGET tvx_resources_embedded [EXCLUDE TFORM1 ...])
include_guard(GLOBAL)

function(tvx_add_resource)
  cmake_parse_arguments(R "" "NAME;FILE" "DEPENDS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY TVX_RESOURCE_NAMES ${R_NAME})
  set_property(GLOBAL APPEND PROPERTY TVX_RESOURCE_FILES ${R_FILE})
  set_property(GLOBAL APPEND PROPERTY TVX_RESOURCE_DEPENDS ${R_DEPENDS})
endfunction()

# A static library whose only object installs the table of every registered resource (minus
# EXCLUDE) at start-up. Link it with WHOLE_ARCHIVE semantics via an object library.
function(tvx_embed_resources)
  cmake_parse_arguments(E "" "TARGET" "EXCLUDE" ${ARGN})
  get_property(names GLOBAL PROPERTY TVX_RESOURCE_NAMES)
  get_property(files GLOBAL PROPERTY TVX_RESOURCE_FILES)
  get_property(deps GLOBAL PROPERTY TVX_RESOURCE_DEPENDS)
  set(pairs "")
  set(inputs "")
  list(LENGTH names n)
  if(n GREATER 0)
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      list(GET names ${i} name)
      list(GET files ${i} file)
      if(NOT name IN_LIST E_EXCLUDE)
        list(APPEND pairs "${name}=${file}")
        list(APPEND inputs ${file})
      endif()
    endforeach()
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} "-DPAIRS=${pairs}" -P ${CMAKE_SOURCE_DIR}/cmake/EmbedResources.cmake
    DEPENDS ${inputs} ${deps} ${CMAKE_SOURCE_DIR}/cmake/EmbedResources.cmake
    COMMENT "Embedding resources into ${E_TARGET}"
    VERBATIM)
  add_library(${E_TARGET} OBJECT ${out})
  target_link_libraries(${E_TARGET} PUBLIC tvx_rtl)
endfunction()
