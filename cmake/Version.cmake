# The version text is the project version followed by a build label: the git
# description of the source tree when there is one, a fixed label otherwise.
set(MORVANE_BUILD_LABEL "nogit")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} describe --always --dirty
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE _label
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE _rc)
  if(_rc EQUAL 0 AND NOT _label STREQUAL "")
    set(MORVANE_BUILD_LABEL ${_label})
  endif()
endif()
set(MORVANE_VERSION_TEXT "${PROJECT_VERSION}.${MORVANE_BUILD_LABEL}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildInfo.h.in
               ${CMAKE_BINARY_DIR}/generated/BuildInfo.h @ONLY)
