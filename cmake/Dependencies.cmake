# Third-party libraries. All of them are Debian packages (scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HTSLIB REQUIRED IMPORTED_TARGET htslib)
pkg_check_modules(ZMQ REQUIRED IMPORTED_TARGET libzmq)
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
