// An independent reading of a page source into pages: titles and cell grids, no records.
#include "source_reader.h"

#include <algorithm>
#include <cstring>

namespace tolv::testing {
namespace {

// The next piece of `source` from `at`: through the next line feed, at most 41 bytes.
std::string next_piece(const std::string& source, std::size_t at) {
  const std::size_t line_feed = source.find('\n', at);
  const std::size_t end = std::min(
      {line_feed == std::string::npos ? source.size() : line_feed + 1, at + 41, source.size()});
  return source.substr(at, end - at);
}

std::string cut_at_any(const std::string& piece, const char* stops) {
  return piece.substr(0, std::min(piece.find_first_of(std::string(stops, 4)), piece.size()));
}

}  // namespace

Page blank_page(std::string_view title) {
  Page page{};
  page.title_size = title.size();
  std::memcpy(page.title, title.data(), title.size());
  std::memset(page.cells, ' ', sizeof page.cells);
  return page;
}

std::vector<Page> read_source_pages(const std::string& source) {
  std::vector<Page> pages;
  bool in_page = false;
  int rows = 0;
  for (std::size_t at = 0; at < source.size();) {
    const std::string piece = next_piece(source, at);
    at += piece.size();
    if (piece[0] == '`') {
      in_page = false;
    } else if (!in_page) {
      pages.push_back(blank_page(cut_at_any(piece, " \r\n\0")));
      in_page = true;
      rows = 0;
    } else if (rows < 24) {
      const std::string row = cut_at_any(piece, "\r\n\0\0");
      for (std::size_t column = 0; column < std::min<std::size_t>(row.size(), 39); ++column) {
        pages.back().cells[static_cast<std::size_t>(rows) * 39 + column] =
            static_cast<unsigned char>(row[column]);
      }
      ++rows;
    }
  }
  return pages;
}

}  // namespace tolv::testing
