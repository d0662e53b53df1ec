// The tools' version: the release of the library they are built on, "MAJOR.MINOR".
#pragma once

#include "tolv.h"

#define TOLV_TOOL_TEXT(x) #x
#define TOLV_TOOL_VERSION(major, minor) TOLV_TOOL_TEXT(major) "." TOLV_TOOL_TEXT(minor)

namespace tolv {

inline constexpr char tool_version[] = TOLV_TOOL_VERSION(TOLV_VERSION_MAJOR, TOLV_VERSION_MINOR);

}  // namespace tolv
