// Random page sources whose records must come back byte for byte: every byte below 0x80, every
// page with a title.
#pragma once

#include <random>
#include <string>

namespace tolv::testing {

// Built from what makes the format's corners: blank rows, runs of blanks, CRs, NULs, tabs,
// backticks inside rows, long titles and lines past 39 and 41 bytes, pages past 24 rows.
std::string random_titled_source(std::mt19937& rng);

}  // namespace tolv::testing
