// The page record format: the cell grid, the title mark, skip codes and the end mark.
#pragma once

#include "tolv.h"

namespace tolv {

// A page is a grid of 24 rows by 39 columns, taken row by row.
inline constexpr int grid_rows = TOLV_ROWS;
inline constexpr int grid_columns = TOLV_COLUMNS;
inline constexpr int grid_cells = TOLV_CELLS;
static_assert(grid_cells == grid_rows * grid_columns);

// A cell holding a space is blank.
inline constexpr unsigned char blank_cell = ' ';

// A record starts with its total size, two bytes, low byte first.
inline constexpr int length_field_size = 2;

// A title ends at its first byte with bit 7 set.
inline constexpr unsigned char title_mark = 0x80;
inline constexpr int max_title_size = TOLV_TITLE_MAX;

// 0x81 to 0xFE in a body: skip (byte - 0x80) blank cells. 0x80, a skip of 0, is never written.
inline constexpr unsigned char skip_base = 0x80;
inline constexpr int max_skip = 126;

// A skip of one cell: a lone blank between two characters.
inline constexpr unsigned char lone_blank = skip_base + 1;

// 0xFF ends a record.
inline constexpr unsigned char end_mark = 0xFF;

// Every byte of a body covers at least one cell, so a body is at most grid_cells bytes.
inline constexpr int min_record_size = length_field_size + 1 + 1;
inline constexpr int max_record_size = length_field_size + max_title_size + grid_cells + 1;
static_assert(max_record_size == TOLV_RECORD_MAX);

}  // namespace tolv
