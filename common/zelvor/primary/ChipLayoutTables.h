#pragma once

#include <cstdint>

// The first-platform layout tables compiled into the program: each is one
// gzip member holding a CSV text of 1208 lines (CR LF) of 1088 comma-separated
// type ids. The definitions are generated at build time by
// tools/chiplayout/make_tables.py.
namespace Zelvor::Primary {

extern const unsigned char Matrices_Full_csv_gz[];
extern const std::uint32_t Matrices_Full_csv_gz_len;

extern const unsigned char OstrEl_4_0_KBX3_csv_gz[];
extern const std::uint32_t OstrEl_4_0_KBX3_csv_gz_len;

}  // namespace Zelvor::Primary
