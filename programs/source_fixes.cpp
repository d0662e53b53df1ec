// tolvcheck --fix and --diff.
#include "source_fixes.h"

#include "file_streams.h"
#include "output_file.h"
#include "source_input.h"
#include "tolv/fix.h"
#include "unified_diff.h"

#include <sys/stat.h>
#include <unistd.h>  // STDERR_FILENO, pread

#include <cerrno>
#include <cstdio>
#include <cstring>  // std::strerror
#include <string>
#include <vector>

namespace tolv {
namespace {

// Fixes, diffs or checks a page source and turns the outcome into an exit status. The entry points
// that take an argument first read the whole source through read_source and give up with its
// status if that fails, so no fix is worked out from a partial read. The text checks all meet in
// check_as_text_with, which adds to the caller's found and errors without resetting them, so one
// pair of counters can run over several sources. The fixed text is checked from memory, after it
// has been written out.
int trouble(const char* name, const char* what, const std::string& why) {
  std::fprintf(stderr, "tolvcheck: %s: %s%s%s\n", name, what, why.empty() ? "" : ": ", why.c_str());
  return status_trouble;
}

// Zero has its own wording, and one takes the singular: 1 gives "1 fix made", 2 gives "2 fixes
// made". The cast matches %llu, as std::uint64_t may be a different type on some platforms.
void say_fixes(const char* name, std::uint64_t fixes) {
  if (fixes == 0) {
    std::fprintf(stderr, "tolvcheck: %s: nothing to fix\n", name);
    return;
  }
  std::fprintf(stderr, "tolvcheck: %s: %llu %s\n", name, static_cast<unsigned long long>(fixes),
               fixes == 1 ? "fix made" : "fixes made");
}

}  // namespace

// settings.reported is null by default and is dereferenced here, so the caller must have set it.
// The fixes, kinds and forms are the same ones fix_options passes on, which keeps the notes in
// step with the fixes really made.
CheckOptions check_options(const Tool& tool, const FixSettings& settings, LineEnds line_ends) {
  return {.kernel = tool.kernel,
          .line_ends = line_ends,
          .noted = settings.fixes,  // the notes tell the fixes that the run would make
          .fixed_kinds = *settings.reported,
          .forms = settings.forms};
}

namespace {

FixOptions fix_options(const Tool& tool, const FixSettings& settings) {
  return {.kernel = tool.kernel,
          .fixes = settings.fixes,
          .kinds = *settings.reported,  // a kind not reported is not fixed either
          .forms = settings.forms};
}

// Reads the source `argument` names whole into `input`: 0, or the trouble's status, said.
int read_source(const char* argument, const Tool& tool, SourceInput& input) {
  // read() leaves its reason in errno, so each failing case uses errno before making a call that
  // could change it.
  switch (input.read(argument, tool.streams.input_closed, max_fixed_source)) {
    case SourceInput::Read::ok:
      return status_ok;
    case SourceInput::Read::cannot_open:
      return cannot_open(tool, argument, errno);
    case SourceInput::Read::failed:
      return trouble(input.name(), "read error", std::strerror(errno));
    case SourceInput::Read::too_large:
      // The shift by 20 divides by 1,048,576, turning bytes into MiB: a limit of 8,388,608 would
      // be shown as 8.
      return trouble(input.name(), "not fixed",
                     "it holds more than " + std::to_string(max_fixed_source >> 20) +
                         " MiB, the most that is fixed in memory; nothing was written");
  }
  return status_trouble;
}

// Runs one check and writes its findings as text. `fixits` may be null, for no hints, and
// `source_bytes` matters only where settings.show_source is on. If reading fails, finish() is
// skipped, but the findings so far are still flushed and counted before -1 is returned; that value
// stands apart from the statuses for clean and found.
int check_as_text_with(ByteSource& source, const char* name, LineEnds line_ends,
                       const FixSettings& settings, const Tool& tool, BufferedSink& out,
                       std::uint64_t& found, std::uint64_t& errors,
                       const std::vector<SourceEdit>* fixits, std::string_view source_bytes) {
  CheckText text(
      out, name, *settings.reported,
      CheckTextOptions{.fixits = fixits,
                       .source = settings.show_source ? source_bytes : std::string_view(),
                       .color = settings.color});
  const bool read = check_source(source, text, check_options(tool, settings, line_ends));
  if (read) text.finish();
  out.flush();
  found += text.count();
  errors += text.errors();
  if (!read) return -1;
  return text.count() > 0 ? status_found : status_ok;
}

// Passes the length along with the pointer, as a string_view need not end in a zero byte and may
// hold some.
bool write_bytes(ByteSink& sink, std::string_view bytes) {
  return sink.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The source fixed, to standard output, and what is left, on standard error.
int fix_to_output(const SourceInput& input, const FixedSource& fixed, const Tool& tool,
                  const FixSettings& settings, std::uint64_t& found, std::uint64_t& errors) {
  FileSink stdout_sink(tool.streams.output_fd());
  // The source goes out before anything is said of it, so a failed write is never followed by a
  // claim that fixes were made.
  if (!write_bytes(stdout_sink, fixed.text)) return write_error(tool, stdout_sink.error());
  say_fixes(input.name(), fixed.made);
  FileSink stderr_sink(STDERR_FILENO);
  // Gathers the findings into blocks, as the sink beneath writes straight to the descriptor.
  // check_as_text_with flushes it before returning.
  BufferedSink left(stderr_sink, 16 * 1024);
  return check_bytes_as_text(fixed.text, input.name(), settings, tool, left, found, errors);
}

// Puts the fixed text in the source's place: 0, or the trouble's status, said, with the source
// as it was.
int replace_source(const SourceInput& input, const FixedSource& fixed) {
  OutputFile output(input.name(), OutputFile::Holds::fixed_source);
  // input.info() is the stat taken when the source was opened, which lets open() refuse a file
  // that has changed since its bytes were read.
  if (output.open(input.info()) != OutputFile::Opened::yes) {
    return trouble(input.name(), "not fixed", output.why());
  }
  FileSink sink(output.fd());
  // The write's error is kept by the sink, not by `output`, so the reason comes from sink.error()
  // here and from output.why() for opening and committing.
  if (!write_bytes(sink, fixed.text)) {
    output.discard();
    return trouble(
        input.name(), "not fixed",
        std::string("write error: ") + std::strerror(sink.error()) + "; it is left as it was");
  }
  if (!output.commit()) return trouble(input.name(), "not fixed", output.why());
  return status_ok;
}

}  // namespace

int check_as_text(ByteSource& source, const char* name, LineEnds line_ends,
                  const FixSettings& settings, const Tool& tool, BufferedSink& out,
                  std::uint64_t& found, std::uint64_t& errors) {
  return check_as_text_with(source, name, line_ends, settings, tool, out, found, errors, nullptr,
                            {});
}

int check_bytes_as_text(std::string_view source, const char* name, const FixSettings& settings,
                        const Tool& tool, BufferedSink& out, std::uint64_t& found,
                        std::uint64_t& errors) {
  // Declared outside the condition because the check below is handed a pointer to its edits, which
  // must live until that check is over. Without the setting the pointer is null, not an empty
  // list.
  FixedSource fixits;
  if (settings.fixits) fixits = fix_source(source, fix_options(tool, settings));
  MemorySource in(reinterpret_cast<const unsigned char*>(source.data()), source.size());
  return check_as_text_with(in, name, line_ends_in(source), settings, tool, out, found, errors,
                            settings.fixits ? &fixits.edits : nullptr, source);
}

int check_with_fixits(const char* argument, const Tool& tool, const FixSettings& settings,
                      BufferedSink& out, std::uint64_t& found, std::uint64_t& errors) {
  SourceInput input;
  if (const int status = read_source(argument, tool, input); status != status_ok) return status;
  return check_bytes_as_text(input.bytes(), input.name(), settings, tool, out, found, errors);
}

int check_as_data(const char* argument, const Tool& tool, const FixSettings& settings,
                  CheckDocument& document, std::uint64_t& found, std::uint64_t& errors) {
  SourceInput input;
  if (const int status = read_source(argument, tool, input); status != status_ok) return status;
  const std::string_view bytes = input.bytes();
  // The fixes are worked out before the check but handed over only in finish(), once the findings
  // are all in.
  const FixedSource fixed = fix_source(bytes, fix_options(tool, settings));
  CheckData data(document, input.name(), *settings.reported, bytes);
  MemorySource in(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // From memory: it can't fail to read.
  check_source(in, data, check_options(tool, settings, line_ends_in(bytes)));
  data.finish(fixed.edits);
  found += data.count();
  errors += data.errors();
  return data.count() > 0 ? status_found : status_ok;
}

// Anything but a regular file is turned away first, since pread fails on a pipe and what is read
// from one can't be read again.
bool cr_line_ends_of(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // By position, so that the reading of the file goes on from its start.
  class Positioned : public ByteSource {
   public:
    explicit Positioned(int fd) : fd_(fd) {}
    std::ptrdiff_t read(unsigned char* into, std::size_t room) override {
      ssize_t got;
      do {
        // A read cut short by a signal is tried again at the same offset.
        got = ::pread(fd_, into, room, offset_);
      } while (got < 0 && errno == EINTR);
      // Only bytes really read move the offset: after reads of 4096 and 100 the next starts at
      // 4196. End of file (0) and an error (-1) leave it alone and are passed on.
      if (got > 0) offset_ += got;
      return got;
    }

   private:
    int fd_;
    off_t offset_ = 0;
  } source(fd);
  return cr_line_ends_in(source);
}

int fix_file(const char* argument, const Tool& tool, const FixSettings& settings, BufferedSink& out,
             std::uint64_t& found, std::uint64_t& errors) {
  SourceInput input;
  if (const int status = read_source(argument, tool, input); status != status_ok) return status;
  const FixedSource fixed = fix_source(input.bytes(), fix_options(tool, settings));
  // Tested before the count of fixes: a source from a pipe is written out even when nothing was
  // fixed, so that the next command still gets its text.
  if (!input.is_file()) return fix_to_output(input, fixed, tool, settings, found, errors);
  if (fixed.made > 0) {
    if (const int status = replace_source(input, fixed); status != status_ok) return status;
  }
  // Reached only when the replacement succeeded or none was needed, so the count never tells of
  // fixes that did not reach the file.
  say_fixes(input.name(), fixed.made);
  return check_bytes_as_text(fixed.text, input.name(), settings, tool, out, found, errors);
}

int diff_file(const char* argument, const Tool& tool, const FixSettings& settings,
              BufferedSink& out) {
  SourceInput input;
  if (const int status = read_source(argument, tool, input); status != status_ok) return status;
  const FixedSource fixed = fix_source(input.bytes(), fix_options(tool, settings));
  // With no fixes, nothing at all is printed, not even a diff header.
  if (fixed.made == 0) return status_ok;
  // The diff goes into the output's own blocks, written as it grows.
  class Into : public ByteSink {
   public:
    explicit Into(BufferedSink& out) : out_(out) {}
    bool write(const unsigned char* data, std::size_t size) override {
      out_.append(data, size);
      // Success is judged from the state of the shared output, so a failure there is handed back
      // to the diff writer.
      return !out_.failed();
    }

   private:
    BufferedSink& out_;
  } into(out);
  write_unified_diff(input.bytes(), fixed.text, fixed.lines, into, input.name());
  return status_found;
}

}  // namespace tolv
