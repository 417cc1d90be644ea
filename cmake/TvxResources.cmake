# Resources of the programs. Every producer registers its file with tvx_add_resource(); the
# registered set then becomes the Linux embedded table of a program (a generated source) or, on
# Windows, the RCDATA statements of its resource script.
#
#   tvx_add_resource(NAME WIN10STYLE FILE ${CMAKE_CURRENT_BINARY_DIR}/Win10Style.bin DEPENDS target)
#   tvx_add_form(TForm2 TEXT Form2.txt [UNIT Unit2.cpp ...]
#                [STYLES <container file> <style text> ...] [PROGRAM <target>])
#   tvx_embed_resources(TARGET tvx_resources_embedded [PROGRAM <target>] [NOFORMS])
#
# A resource belongs to every program unless it is a form's: a form belongs to the main program
# (Tolvanex) or to the PROGRAM named when it was added.
include_guard(GLOBAL)

# Each form's text is checked against the class tables of its program when it is compiled (an
# unknown class, property or identifier, or a component on a field of another class, fails the
# build at the text's line and column); TVX_STRICT_FORMS makes the binding warnings failures too.
# Cross builds take their texts as the Linux build checked them.
option(TVX_STRICT_FORMS "Fail the build on a form's binding warnings" OFF)
set(TVX_CHECK_FORMS OFF)
if(NOT TVX_HOST_TOOLS_DIR AND NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  set(TVX_CHECK_FORMS ON)
endif()

# The resource tool that compiles texts: the one built here, or on cross builds the host's.
# Built here, the styles and containers are made by tvx-rescomp (the same commands without the
# program's classes), and the forms, checked against those classes, by tolvanex-res itself:
# tolvanex-res cannot be built without its preview (tools/preview), whose default styles are
# made by the tool, so the tool that makes them is not tolvanex-res.
if(TVX_HOST_TOOLS_DIR)
  set(TVX_RES_TOOL ${TVX_HOST_TOOLS_DIR}/tolvanex-res${CMAKE_HOST_EXECUTABLE_SUFFIX})
  set(TVX_RES_TOOL_DEPENDS ${TVX_RES_TOOL})
  set(TVX_FORM_TOOL ${TVX_RES_TOOL})
  set(TVX_FORM_TOOL_DEPENDS ${TVX_RES_TOOL_DEPENDS})
else()
  set(TVX_RES_TOOL $<TARGET_FILE:tvx-rescomp>)
  set(TVX_RES_TOOL_DEPENDS tvx-rescomp)
  set(TVX_FORM_TOOL $<TARGET_FILE:tolvanex-res>)
  set(TVX_FORM_TOOL_DEPENDS tolvanex-res)
endif()

# Registers FILE as the RCDATA resource NAME. DEPENDS: the target that produces FILE. FORM_OF:
# the program a form's definition belongs to ("main" for the main program); other resources
# belong to every program.
function(tvx_add_resource)
  cmake_parse_arguments(R "" "NAME;FILE;FORM_OF" "DEPENDS" ${ARGN})
  if(NOT R_FORM_OF)
    set(R_FORM_OF "*")
  endif()
  set_property(GLOBAL APPEND PROPERTY TVX_RESOURCE_NAMES ${R_NAME})
  set_property(GLOBAL APPEND PROPERTY TVX_RESOURCE_FILES ${R_FILE})
  set_property(GLOBAL APPEND PROPERTY TVX_RESOURCE_OWNERS ${R_FORM_OF})
  # One entry per resource (its producer, or "-"), so that a program's selection takes the
  # producers of its own resources only.
  if(NOT R_DEPENDS)
    set(R_DEPENDS "-")
  endif()
  list(JOIN R_DEPENDS "," deps)
  set_property(GLOBAL APPEND PROPERTY TVX_RESOURCE_DEPENDS ${deps})
endfunction()

# The checking compiler of the forms of PROGRAM (a program other than the main one, whose classes
# tolvanex-res knows): tolvanex-res built with that program's form units instead of the main
# program's. Sets `var` to its target.
function(tvx_form_checker program var)
  set(target tvx_formcheck_${program})
  if(NOT TARGET ${target})
    add_executable(${target} ${CMAKE_SOURCE_DIR}/tools/res/main.cpp)
    target_link_libraries(${target} PRIVATE tvx_res_check tvx_platform_headless)
    target_compile_definitions(${target} PRIVATE TVX_RES_CHECK=1)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                          ${CMAKE_BINARY_DIR}/formcheck)
  endif()
  set(${var} ${target} PARENT_SCOPE)
endfunction()

# The one step that adds a form: compiles its text (and the style container its style book
# names, if any) with tolvanex-res, registers the result as the RCDATA resource named after the
# class, and adds the unit's sources to the program. Relative TEXT and STYLES paths are taken
# from the calling folder; relative UNIT paths from the folder of the target they join
# (tvx_forms, the main program's form units, or the PROGRAM target).
function(tvx_add_form class)
  cmake_parse_arguments(F "" "TEXT;PROGRAM" "UNIT;STYLES" ${ARGN})
  if(NOT F_TEXT OR F_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "usage: tvx_add_form(<class> TEXT <file> [UNIT <source>...] "
                        "[STYLES <container> <style text>...] [PROGRAM <target>])")
  endif()
  string(TOUPPER "${class}" name)
  if(F_PROGRAM)
    set(owner ${F_PROGRAM})
    set(unit_target ${F_PROGRAM})
    set(form_target tvx_form_${F_PROGRAM}_${name})
  else()
    set(owner main)
    set(unit_target tvx_forms)
    set(form_target tvx_form_${name})
  endif()
  get_filename_component(text "${F_TEXT}" ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  set(inputs ${text})
  set(outputs ${out}/${name}.bin)
  if(F_STYLES)
    list(POP_FRONT F_STYLES container)
    set(style_texts "")
    foreach(s IN LISTS F_STYLES)
      get_filename_component(s "${s}" ABSOLUTE)
      list(APPEND style_texts ${s})
    endforeach()
    add_custom_command(
      OUTPUT ${out}/${container}
      COMMAND ${TVX_RES_TOOL} container -o ${out}/${container} ${style_texts}
      DEPENDS ${style_texts} ${TVX_RES_TOOL_DEPENDS}
      COMMENT "Building the style container ${container} of ${class}"
      VERBATIM)
    list(APPEND inputs ${out}/${container})
    list(APPEND outputs ${out}/${container})
  endif()
  # The compiler of the text: with the check, a tool that knows the program's own classes.
  set(compiler ${TVX_RES_TOOL})
  set(compiler_depends ${TVX_RES_TOOL_DEPENDS})
  set(check "")
  if(TVX_CHECK_FORMS)
    set(compiler ${TVX_FORM_TOOL})
    set(compiler_depends ${TVX_FORM_TOOL_DEPENDS})
    set(check --check)
    if(TVX_STRICT_FORMS)
      list(APPEND check --strict)
    endif()
    if(F_PROGRAM)
      tvx_form_checker(${F_PROGRAM} checker)
      set(compiler $<TARGET_FILE:${checker}>)
      set(compiler_depends ${checker})
    endif()
  endif()
  add_custom_command(
    OUTPUT ${out}/${name}.bin
    COMMAND ${compiler} compile ${text} -o ${out}/${name}.bin -I ${out} ${check}
    DEPENDS ${inputs} ${compiler_depends}
    COMMENT "Compiling the form definition ${name}"
    VERBATIM)
  add_custom_target(${form_target} ALL DEPENDS ${outputs})
  tvx_add_resource(NAME ${name} FILE ${out}/${name}.bin DEPENDS ${form_target} FORM_OF ${owner})
  if(F_UNIT)
    get_target_property(unit_dir ${unit_target} SOURCE_DIR)
    set(sources "")
    foreach(u IN LISTS F_UNIT)
      get_filename_component(u "${u}" ABSOLUTE BASE_DIR ${unit_dir})
      list(APPEND sources ${u})
    endforeach()
    target_sources(${unit_target} PRIVATE ${sources})
    if(TVX_CHECK_FORMS AND F_PROGRAM)
      target_sources(${checker} PRIVATE ${sources})
    endif()
  endif()
  if(F_PROGRAM)
    add_dependencies(${F_PROGRAM} ${form_target})
  endif()
endfunction()

# The registered resources for PROGRAM (default: the main program): every shared resource and
# that program's forms, or with NOFORMS the shared ones only. Sets <prefix>_NAMES,
# <prefix>_FILES and <prefix>_DEPENDS in the caller.
function(tvx_program_resources prefix)
  cmake_parse_arguments(P "NOFORMS" "PROGRAM" "" ${ARGN})
  if(NOT P_PROGRAM)
    set(P_PROGRAM main)
  endif()
  get_property(names GLOBAL PROPERTY TVX_RESOURCE_NAMES)
  get_property(files GLOBAL PROPERTY TVX_RESOURCE_FILES)
  get_property(owners GLOBAL PROPERTY TVX_RESOURCE_OWNERS)
  get_property(deps GLOBAL PROPERTY TVX_RESOURCE_DEPENDS)
  set(out_names "")
  set(out_files "")
  set(out_deps "")
  list(LENGTH names n)
  if(n GREATER 0)
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      list(GET owners ${i} owner)
      if(owner STREQUAL "*" OR (owner STREQUAL P_PROGRAM AND NOT P_NOFORMS))
        list(GET names ${i} name)
        list(GET files ${i} file)
        list(GET deps ${i} dep)
        list(APPEND out_names ${name})
        list(APPEND out_files ${file})
        if(NOT dep STREQUAL "-")
          string(REPLACE "," ";" dep "${dep}")
          list(APPEND out_deps ${dep})
        endif()
      endif()
    endforeach()
  endif()
  set(${prefix}_NAMES ${out_names} PARENT_SCOPE)
  set(${prefix}_FILES ${out_files} PARENT_SCOPE)
  list(REMOVE_DUPLICATES out_deps)
  set(${prefix}_DEPENDS ${out_deps} PARENT_SCOPE)
endfunction()

# A library whose only object installs the table of a program's resources at start-up (see
# tvx_program_resources for PROGRAM and NOFORMS). Link it as an object library.
function(tvx_embed_resources)
  cmake_parse_arguments(E "NOFORMS" "TARGET;PROGRAM" "" ${ARGN})
  set(select "")
  if(E_PROGRAM)
    list(APPEND select PROGRAM ${E_PROGRAM})
  endif()
  if(E_NOFORMS)
    list(APPEND select NOFORMS)
  endif()
  tvx_program_resources(res ${select})
  set(pairs "")
  foreach(name file IN ZIP_LISTS res_NAMES res_FILES)
    list(APPEND pairs "${name}=${file}")
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} "-DPAIRS=${pairs}" -P ${CMAKE_SOURCE_DIR}/cmake/EmbedResources.cmake
    DEPENDS ${res_FILES} ${CMAKE_SOURCE_DIR}/cmake/EmbedResources.cmake
    COMMENT "Embedding resources into ${E_TARGET}"
    VERBATIM)
  add_library(${E_TARGET} OBJECT ${out})
  target_link_libraries(${E_TARGET} PUBLIC tvx_rtl)
  if(res_DEPENDS)
    add_dependencies(${E_TARGET} ${res_DEPENDS})
  endif()
endfunction()
