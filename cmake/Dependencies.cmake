# Third-party libraries. All of them are Debian packages (scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HTSLIB REQUIRED IMPORTED_TARGET htslib)
pkg_check_modules(ZMQ REQUIRED IMPORTED_TARGET libzmq)
# libzmq's pkg-config file gives "-isystem <dir>" as two words, which CMake
# takes for an include directory when it first configures a build folder and
# for a compile option at every later run: each file that uses the target
# was compiled again after the second configure. The target gets the same
# flags each time, the -isystem folders as its (system) include directories.
set(_zmq_system "")
set(_zmq_other "")
set(_zmq_next_is_system FALSE)
foreach(_flag IN LISTS ZMQ_CFLAGS_OTHER)
  if(_zmq_next_is_system)
    list(APPEND _zmq_system ${_flag})
    set(_zmq_next_is_system FALSE)
  elseif(_flag STREQUAL "-isystem")
    set(_zmq_next_is_system TRUE)
  else()
    list(APPEND _zmq_other ${_flag})
  endif()
endforeach()
set_target_properties(PkgConfig::ZMQ PROPERTIES
  INTERFACE_COMPILE_OPTIONS "${_zmq_other}"
  INTERFACE_INCLUDE_DIRECTORIES "${ZMQ_INCLUDE_DIRS};${_zmq_system}")
find_package(Boost 1.74 REQUIRED COMPONENTS log log_setup iostreams thread filesystem regex date_time)
find_package(pugixml REQUIRED)
find_package(jsoncpp REQUIRED)
find_package(GTest REQUIRED)
find_path(SEQAN_INCLUDE_DIR seqan/basic.h REQUIRED)
find_program(SAMTOOLS_EXECUTABLE samtools)
find_program(XMLLINT_EXECUTABLE xmllint)
set(SYSTEM_PYTHON3 /usr/bin/python3)

# SeqAn 2 is header-only; expose it as a target so its headers are SYSTEM includes.
add_library(zelvor_seqan INTERFACE)
target_include_directories(zelvor_seqan SYSTEM INTERFACE ${SEQAN_INCLUDE_DIR})
target_compile_definitions(zelvor_seqan INTERFACE SEQAN_HAS_ZLIB=1)
