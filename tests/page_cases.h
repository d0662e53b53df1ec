// Page sources with the exact records and messages they must give, shared by every test runner.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tolv::testing {

struct PageCase {
  const char* name;
  std::string source;
  std::string records;   // the record file's bytes
  std::string messages;  // what the encoder prints
};

const std::vector<PageCase>& page_cases();

// Test names and failure reports show a case by its name.
inline void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

// Bytes from hexadecimal pairs separated by white space: "0C 00 FF".
std::string hex(std::string_view pairs);

// `text` repeated `times` times.
std::string times(int times, std::string_view text);

// The name of a table row, for test names.
template <typename Info>
std::string case_name(const Info& info) {
  return info.param.name;
}

}  // namespace tolv::testing
