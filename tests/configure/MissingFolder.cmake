# Configures a stand-in of the source tree: the top CMakeLists and cmake/ as they are, an empty
# CMakeLists for every layer it lists, and the layer folder MISSING left out. When MISSING lies
# inside a layer (resources/styles), that layer gets its real CMakeLists and each of its other
# folders with a CMakeLists a stand-in. The configure must stop
# with EXPECT in its output; with MISSING empty it must succeed (the stand-ins are enough).
#
#   cmake -DTVX_SOURCE_DIR=<repo> -DWORK_DIR=<scratch> -DMISSING=<folder> -DEXPECT=<text>
#         -P MissingFolder.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${TVX_SOURCE_DIR}/CMakeLists.txt ${TVX_SOURCE_DIR}/cmake DESTINATION ${WORK_DIR})
# The package rules read the changelog when the configure gets that far.
file(COPY ${TVX_SOURCE_DIR}/resources/linux/debian/changelog
     DESTINATION ${WORK_DIR}/resources/linux/debian)

file(READ ${TVX_SOURCE_DIR}/CMakeLists.txt top)
if(NOT top MATCHES "foreach\\(dir([^)]*)\\)")
  message(FATAL_ERROR "the top CMakeLists has no foreach(dir ...) list of layers")
endif()
string(REGEX REPLACE "[ \t\r\n]+" ";" layers "${CMAKE_MATCH_1}")
get_filename_component(parent "${MISSING}" DIRECTORY)
foreach(dir IN LISTS layers)
  if(NOT dir OR dir STREQUAL MISSING)
    continue()
  endif()
  if(dir STREQUAL parent)
    file(COPY ${TVX_SOURCE_DIR}/${dir}/CMakeLists.txt DESTINATION ${WORK_DIR}/${dir})
    file(GLOB inner RELATIVE ${TVX_SOURCE_DIR}/${dir} ${TVX_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
    foreach(file IN LISTS inner)
      get_filename_component(sub "${file}" DIRECTORY)
      if(NOT "${dir}/${sub}" STREQUAL MISSING)
        file(WRITE ${WORK_DIR}/${dir}/${sub}/CMakeLists.txt "# stand-in for the folder\n")
      endif()
    endforeach()
  else()
    file(WRITE ${WORK_DIR}/${dir}/CMakeLists.txt "# stand-in for the layer\n")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -G Ninja -S ${WORK_DIR} -B ${WORK_DIR}/build
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT MISSING)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the stand-in tree does not configure:\n${out}${err}")
  endif()
  message(STATUS "the stand-in tree configures")
  return()
endif()
if(rc EQUAL 0)
  message(FATAL_ERROR "configured without ${MISSING}")
endif()
string(FIND "${out}${err}" "${EXPECT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "configuring without ${MISSING} failed without naming it:\n${out}${err}")
endif()
message(STATUS "configuring without ${MISSING} stops: ${EXPECT}")
