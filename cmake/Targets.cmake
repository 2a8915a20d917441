# Our own code is built with every warning as an error; third-party headers
# come in as SYSTEM includes so their warnings do not count.
add_library(zelvor_warnings INTERFACE)
target_compile_options(zelvor_warnings INTERFACE -Wall -Wextra -Werror)
target_include_directories(zelvor_warnings INTERFACE
  ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)

# Fuzzing instruments every library for coverage and memory errors; only the
# fuzz targets link the fuzzer's own main.
if(MORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MORVANE_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(MORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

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
    target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O3>)
  endif()
endfunction()

# The optimised build compiles the libraries at -O3: its cost model turns the
# per-base loops that move bases and values between records and event columns
# into vector instructions, which -O2's cheaper model left scalar (a run
# executes some 7% fewer instructions). What the tests check is what ships:
# they link the same libraries. The sanitizer build keeps its Debug level and
# the fuzz build its own.
#
# GCC 12 at -O3 takes the string concatenations and the interval sets of these
# files for overlapping or overflowing copies, which they are not; none of
# them runs per base, so they keep the configuration's level.
foreach(_file
    bam/dataset/DataSetGenomicIntervals.cpp
    bam/file/Publication.cpp
    bam/file/PublicationJournal.cpp
    common/api/BackTrace.cpp
    common/process/OptionParser.cpp
    postprimary/application/RunFactsParser.cpp)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/${_file} PROPERTIES
    COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-O2>)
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
