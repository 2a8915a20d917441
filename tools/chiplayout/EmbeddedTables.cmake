# The first-platform chip layout tables are generated at build time and
# compiled into zelvor_common as byte arrays (declared in
# common/zelvor/primary/ChipLayoutTables.h). Only the generator is kept in the
# repository; its output is deterministic.
set(_chiplayout_generator ${CMAKE_SOURCE_DIR}/tools/chiplayout/make_tables.py)
set(_chiplayout_tables ${CMAKE_BINARY_DIR}/generated/ChipLayoutTables.cpp)
add_custom_command(
  OUTPUT ${_chiplayout_tables}
  COMMAND ${SYSTEM_PYTHON3} ${_chiplayout_generator} ${_chiplayout_tables}
  DEPENDS ${_chiplayout_generator}
  COMMENT "Generating the embedded chip layout tables"
  VERBATIM)
target_sources(zelvor_common PRIVATE ${_chiplayout_tables})
