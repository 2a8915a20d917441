# Our own code is built with every warning shown, as an error in the project's
# own builds; third-party headers come in as SYSTEM includes so their warnings
# do not count.
set(ZELVOR_WARNING_FLAGS -Wall -Wextra)
if(MORVANE_WERROR)
  list(APPEND ZELVOR_WARNING_FLAGS -Werror)
endif()
add_library(zelvor_warnings INTERFACE)
target_compile_options(zelvor_warnings INTERFACE ${ZELVOR_WARNING_FLAGS})
target_include_directories(zelvor_warnings INTERFACE
  ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)

# Fuzzing instruments every library for coverage and memory errors; only the
# fuzz targets link the fuzzer's own main. The tests of such a build run under
# the same sanitizers, so one build serves both the sanitizer tests and the
# fuzz targets.
if(MORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MORVANE_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(MORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The instrumented programs are large (the tool alone is 150 MB with its debug
# information); lld links them in a third of the default linker's time.
if((MORVANE_FUZZ OR MORVANE_SANITIZE) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_program(ZELVOR_LLD ld.lld)
  if(ZELVOR_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# CMake's Release is -O3 throughout, where RelWithDebInfo is -O2 with the
# libraries raised to -O3 below. Release keeps RelWithDebInfo's levels, so that
# it builds what the tests of the make targets checked; -O3 everywhere would
# also bring GCC 12's false alarms about string concatenation into the tests
# and tools. Set before any target is made: targets take their directory's
# options when they are created.
add_compile_options($<$<CONFIG:Release>:-O2>)

# One static library per top-level folder. Sources are found by glob so that
# adding a file to a subsystem needs no edit here.
function(zelvor_library name folder)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER _sources EXCLUDE REGEX ".*/main\\.cpp$")
  if(NOT _sources)
    set(_stub ${CMAKE_BINARY_DIR}/generated/${name}_empty.cpp)
    file(WRITE ${_stub} "// ${name} has no sources yet\n")
    set(_sources ${_stub})
  endif()
  add_library(${name} STATIC ${_sources})
  target_link_libraries(${name} PUBLIC zelvor_warnings)
  if(NOT MORVANE_FUZZ)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O3>)
  endif()
endfunction()

# The optimised builds compile the libraries at -O3: its cost model turns the
# per-base loops that move bases and values between records and event columns
# into vector instructions, which -O2's cheaper model left scalar (a run
# executes some 7% fewer instructions). What the tests check is what ships:
# they link the same libraries. Release is RelWithDebInfo without the debug
# information, at the same levels (see above). The sanitizer build keeps its
# own level.
#
# GCC 12 at -O3 takes the string concatenations and the interval sets of these
# files for overlapping or overflowing copies, which they are not; none of
# them runs per base, so they stay at -O2.
foreach(_file
    bam/dataset/DataSetGenomicIntervals.cpp
    bam/file/Publication.cpp
    bam/file/PublicationJournal.cpp
    common/api/BackTrace.cpp
    common/process/OptionParser.cpp
    postprimary/application/RunFactsParser.cpp)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/${_file} PROPERTIES
    COMPILE_OPTIONS $<$<CONFIG:Release,RelWithDebInfo>:-O2>)
endforeach()

zelvor_library(zelvor_common common)
target_link_libraries(zelvor_common PUBLIC
  Boost::log Boost::log_setup Boost::thread Boost::filesystem Boost::date_time
  Boost::regex Boost::iostreams Boost::headers
  PkgConfig::ZMQ JsonCpp::JsonCpp pugixml::pugixml ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
include(${CMAKE_SOURCE_DIR}/tools/chiplayout/EmbeddedTables.cmake)

zelvor_library(zelvor_bam bam)
target_link_libraries(zelvor_bam PUBLIC
  PkgConfig::HTSLIB pugixml::pugixml Boost::headers ZLIB::ZLIB Threads::Threads)

zelvor_library(zelvor_postprimary postprimary)
target_link_libraries(zelvor_postprimary PUBLIC
  zelvor_bam zelvor_common zelvor_seqan JsonCpp::JsonCpp Boost::iostreams)

add_executable(morvane ${CMAKE_SOURCE_DIR}/postprimary/application/main.cpp)
target_link_libraries(morvane PRIVATE zelvor_postprimary)
