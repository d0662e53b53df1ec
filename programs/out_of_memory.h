// Running out of memory, in every tool: said, and the run ended with the tool's status for it.
#pragma once

namespace tolv {

// From now on, an allocation that fails ends the run at once: "TOOL: out of memory" on standard
// error, then tidy(), where given, then the exit `status`. Nothing is thrown: where memory is that
// short, even the exception may not be made, and the C++ runtime would abort instead.
void end_runs_out_of_memory(const char* tool, int status, void (*tidy)() = nullptr);

}  // namespace tolv
