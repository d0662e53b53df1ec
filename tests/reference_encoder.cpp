// A literal, piece-at-a-time page encoder: the yardstick the fast encoder is checked and timed by.
// It shares no code with the real encoder on purpose, so that the two check each other.
#include "reference_encoder.h"

#include <cstdlib>  // std::free
#include <utility>  // std::move

namespace tolv::reference {
namespace {

// Turns a page source into records by reading pieces of at most 41 bytes and handling each as a
// separator, a title or a row. The record grows in one buffer behind two bytes kept for its
// length, and is written out at a separator or at the end of the source. Blanks are only counted
// until a character follows them, across rows too. encode_string() runs the same loop over memory
// streams.
bool ends_row(char c) { return c == '\r' || c == '\n' || c == '\0'; }
bool ends_title(char c) { return c == ' ' || ends_row(c); }

}  // namespace

bool encode_pages(std::FILE* source, std::FILE* output, std::FILE* messages,
                  std::vector<Piece>* pieces) {
  // Large enough for the longest record, 980 bytes, since a skip code never takes more room than
  // the blanks it stands for.
  unsigned char record[1024] = {};
  std::uint64_t written = 0;
  int at = 2;
  bool title_seen = false;
  int blank_run = 0;
  int rows = 0;
  char line[43];

  const auto write_record = [&] {
    record[at++] = 0xFF;
    record[0] = static_cast<unsigned char>(at & 0xFF);
    record[1] = static_cast<unsigned char>(at >> 8);
    std::fwrite(record, 1, static_cast<std::size_t>(at), output);
    ++written;
  };

  while (!std::feof(source)) {
    const long offset = pieces != nullptr ? std::ftell(source) : 0;
    // After a final line feed the end shows only on this read, so a null result without an error
    // just ends the loop.
    if (std::fgets(line, 42, source) == nullptr) {
      if (std::ferror(source)) return false;
      continue;
    }
    if (pieces != nullptr) {
      // Noted before the record is written, so a separator that closes a page still gets that
      // page's number.
      pieces->push_back({offset, line[0] == '`' && !title_seen ? 0 : written + 1});
    }
    if (line[0] == '`') {
      blank_run = 0;
      // A page with no bytes yet is not closed: its title stays taken and its rows stay counted,
      // and only the blank run is cleared.
      if (at != 2) {
        write_record();
        at = 2;
        title_seen = false;
        rows = 0;
      }
    } else if (!title_seen) {
      int size = 0;
      while (!ends_title(line[size])) ++size;
      line[size] = '\0';
      std::fprintf(messages, "Tolvy Page: %s.\n", line);
      for (int i = 0; i < size; ++i) record[at++] = static_cast<unsigned char>(line[i]);
      if (size > 0) record[at - 1] |= 0x80;
      title_seen = true;
    } else {
      int cut = 0;
      while (!ends_row(line[cut])) ++cut;
      // Blanks out the line end and whatever an earlier piece left, so all 39 columns can be read.
      for (int i = cut; i <= 41; ++i) line[i] = ' ';
      if (rows >= 24) {
        std::fprintf(messages, "Too many lines, ignored.\n");
        continue;
      }
      for (int column = 0; column < 39; ++column) {
        if (line[column] == ' ') {
          ++blank_run;
          continue;
        }
        if (blank_run != 0) {
          // 126 blanks fit one code, 0xFE, which keeps 0xFF for the record's end; 127 become FE
          // 81.
          while (blank_run > 126) {
            record[at++] = 0xFE;
            blank_run -= 126;
          }
          record[at++] = static_cast<unsigned char>(0x80 + blank_run);
          blank_run = 0;
        }
        record[at++] = static_cast<unsigned char>(line[column]);
      }
      ++rows;
    }
  }
  if (at != 2) write_record();
  return true;
}

Encoded encode_string(const std::string& source) {
  std::FILE* in = source.empty()  // fmemopen refuses a size of 0
                      ? std::fopen("/dev/null", "rb")
                      : fmemopen(const_cast<char*>(source.data()), source.size(), "rb");
  char* records = nullptr;
  char* messages = nullptr;
  std::size_t records_size = 0;
  std::size_t messages_size = 0;
  std::FILE* records_out = open_memstream(&records, &records_size);
  std::FILE* messages_out = open_memstream(&messages, &messages_size);
  std::vector<Piece> pieces;
  encode_pages(in, records_out, messages_out, &pieces);  // reading memory does not fail
  // The buffers and sizes of open_memstream are settled only once the streams are closed, so this
  // comes before the copy.
  std::fclose(in);
  std::fclose(records_out);
  std::fclose(messages_out);
  Encoded out{std::string(records, records_size), std::string(messages, messages_size),
              std::move(pieces)};
  std::free(records);
  std::free(messages);
  return out;
}

}  // namespace tolv::reference
