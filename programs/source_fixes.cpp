// tolvcheck --fix and --diff.
#include "source_fixes.h"

#include "file_streams.h"
#include "output_file.h"
#include "source_input.h"
#include "tolv/fix.h"
#include "unified_diff.h"

#include <sys/stat.h>
#include <unistd.h>  // STDERR_FILENO

#include <cerrno>
#include <cstdio>
#include <cstring>  // std::memchr, std::strerror
#include <memory>
#include <string>
#include <vector>

namespace tolv {
namespace {

int trouble(const char* name, const char* what, const std::string& why) {
  std::fprintf(stderr, "tolvcheck: %s: %s%s%s\n", name, what, why.empty() ? "" : ": ",
               why.c_str());
  return status_trouble;
}

void say_fixes(const char* name, std::uint64_t fixes) {
  if (fixes == 0) {
    std::fprintf(stderr, "tolvcheck: %s: nothing to fix\n", name);
    return;
  }
  std::fprintf(stderr, "tolvcheck: %s: %llu %s\n", name, static_cast<unsigned long long>(fixes),
               fixes == 1 ? "fix made" : "fixes made");
}

EncodeOptions fixing(const SourceInput& input, const Tool& tool, const FixSettings& settings) {
  EncodeOptions options;
  options.check = true;
  options.kernel = tool.kernel;
  options.fixes = settings.fixes;
  // Read as it streams, a source is told apart by its CRs alone: the fixes of rows past column 39,
  // which end them as the source's lines end, are made in memory (fix_until_stable()).
  options.line_ends = input.cr_line_ends() ? LineEnds::cr : LineEnds::lf;
  return options;
}

bool write_bytes(ByteSink& sink, const std::string& bytes) {
  return sink.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The source fixed in memory, pass after pass until nothing is left to fix: the unsafe fixes
// move rows, and what a row is with them; standard input is in memory anyway. False on a read
// error, with errno set.
bool fix_in_memory(const SourceInput& input, const Tool& tool, const FixSettings& settings,
                   std::string& fixed, std::uint64_t& made,
                   std::vector<std::uint32_t>* lines = nullptr, std::string* source = nullptr) {
  std::string bytes;
  if (!input.read_whole(bytes)) return false;
  fixed = fix_until_stable(bytes, settings.fixes, tool.kernel, made, lines);
  if (source != nullptr) *source = std::move(bytes);
  return true;
}

// Standard input fixed: to standard output, and what is left on standard error.
int fix_stdin(const SourceInput& input, const Tool& tool, const FixSettings& settings,
              std::uint64_t& found, std::uint64_t& errors) {
  std::string fixed;
  std::uint64_t made = 0;
  fix_in_memory(input, tool, settings, fixed, made);  // standard input is read already
  FileSink stdout_sink(tool.streams.output_fd());
  if (!write_bytes(stdout_sink, fixed)) return write_error(tool, stdout_sink.error());
  say_fixes(input.name(), made);
  FileSink stderr_sink(STDERR_FILENO);
  BufferedSink left(stderr_sink, 16 * 1024);
  MemorySource written(fixed);
  return check_text(written, input.name(), LineEnds::lf, settings, tool, left, found, errors);
}

// Writes the file's source fixed to `output`: with the safe fixes, as it is read, in one pass.
// Returns 0, or the trouble's status, with `output` discarded.
int write_fixed(const SourceInput& input, const Tool& tool, const FixSettings& settings,
                OutputFile& output, std::uint64_t& made) {
  FileSink sink(output.fd());
  if (settings.fixes != Fixes::safe) {
    std::string fixed;
    if (!fix_in_memory(input, tool, settings, fixed, made)) {
      output.discard();
      return trouble(input.name(), "read error", std::strerror(errno));
    }
    if (made > 0 && !write_bytes(sink, fixed)) {
      output.discard();
      return trouble(input.name(), "write error", std::strerror(sink.error()));
    }
    return status_ok;
  }
  const std::unique_ptr<ByteSource> first = input.reading();
  const std::unique_ptr<ByteSource> again = input.reading();
  FixWriter writer(*again, sink);
  const bool read = check_source(*first, writer, fixing(input, tool, settings));
  const bool written = writer.finish();
  made = writer.edits();
  if (!read || writer.read_failed()) {
    output.discard();
    return trouble(input.name(), "read error", std::strerror(EIO));
  }
  if (!written) {
    output.discard();
    return trouble(input.name(), "write error", std::strerror(sink.error()));
  }
  return status_ok;
}

}  // namespace

int check_text(ByteSource& source, const char* name, LineEnds line_ends,
               const FixSettings& settings, const Tool& tool, BufferedSink& out,
               std::uint64_t& found, std::uint64_t& errors) {
  CheckText text(out, name, *settings.reported, settings.text);
  EncodeOptions options;
  options.kernel = tool.kernel;
  options.line_ends = line_ends;
  const bool read = check_source(source, text, options);
  if (read) text.finish();
  out.flush();
  found += text.count();
  errors += text.errors();
  if (!read) return -1;
  return text.count() > 0 ? status_found : status_ok;
}

bool cr_line_ends_of(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  PositionedSource source(fd);
  return cr_line_ends_in(source);
}

int fix_file(const char* argument, const Tool& tool, const FixSettings& settings,
             BufferedSink& out, std::uint64_t& found, std::uint64_t& errors) {
  SourceInput input;
  if (!input.open(argument, tool.streams.input_closed)) {
    std::fprintf(stderr, "tolvcheck: cannot open '%s': %s\n", input.name(), std::strerror(errno));
    return status_trouble;
  }
  if (input.is_stdin()) return fix_stdin(input, tool, settings, found, errors);

  OutputFile output(input.name());
  output.replaces_source();
  switch (output.open(input.info())) {
    case OutputFile::Opened::yes:
      break;
    case OutputFile::Opened::failed:
    case OutputFile::Opened::is_source:
      return trouble(input.name(), "cannot write it", output.why());
  }
  std::uint64_t made = 0;
  if (const int status = write_fixed(input, tool, settings, output, made); status != status_ok) {
    return status;
  }
  if (made == 0) {
    output.discard();  // a file with nothing to fix is not written at all
  } else if (!output.commit()) {
    return trouble(input.name(), "write error", output.why());
  }
  say_fixes(input.name(), made);

  SourceInput fixed;
  if (!fixed.open(input.name(), false)) {
    return trouble(input.name(), "cannot read it again", std::strerror(errno));
  }
  const std::unique_ptr<ByteSource> left = fixed.reading();
  const int status =
      check_text(*left, input.name(), LineEnds::lf, settings, tool, out, found, errors);
  return status >= 0 ? status : trouble(input.name(), "read error", std::strerror(EIO));
}

int diff_file(const char* argument, const Tool& tool, const FixSettings& settings,
              BufferedSink& out) {
  SourceInput input;
  if (!input.open(argument, tool.streams.input_closed)) {
    std::fprintf(stderr, "tolvcheck: cannot open '%s': %s\n", input.name(), std::strerror(errno));
    return status_trouble;
  }
  // The diff goes into the output's own blocks, written as it grows.
  class Into : public ByteSink {
   public:
    explicit Into(BufferedSink& out) : out_(out) {}
    bool write(const unsigned char* data, std::size_t size) override {
      out_.append(data, size);
      return !out_.failed();
    }

   private:
    BufferedSink& out_;
  } into(out);
  if (settings.fixes != Fixes::safe) {
    std::string source;
    std::string fixed;
    std::uint64_t made = 0;
    std::vector<std::uint32_t> lines;
    if (!fix_in_memory(input, tool, settings, fixed, made, &lines, &source)) {
      return trouble(input.name(), "read error", std::strerror(errno));
    }
    write_unified_diff(source, fixed, lines, into, input.name());
    return made > 0 ? status_found : status_ok;
  }
  const std::unique_ptr<ByteSource> first = input.reading();
  const std::unique_ptr<ByteSource> again = input.reading();
  DiffWriter diff(*again, into, input.name());
  const bool read = check_source(*first, diff, fixing(input, tool, settings));
  diff.finish();
  if (!read || diff.read_failed()) return trouble(input.name(), "read error", std::strerror(EIO));
  return diff.edits() > 0 ? status_found : status_ok;
}

}  // namespace tolv
