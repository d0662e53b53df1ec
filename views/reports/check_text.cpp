// tolvcheck's text form.
#include "check_text.h"

#include "escape.h"
#include "read_back_text.h"

#include "tolv/text.h"

#include <algorithm>  // std::copy, std::min
#include <charconv>   // std::to_chars
#include <utility>    // std::pair

namespace tolv {
namespace {

// GCC's colours: the place in bold; error, warning and note in bold red, magenta and cyan; the
// caret in bold green.
constexpr std::string_view bold = "\x1b[01m";
constexpr std::string_view red = "\x1b[01;31m";
constexpr std::string_view magenta = "\x1b[01;35m";
constexpr std::string_view cyan = "\x1b[01;36m";
constexpr std::string_view green = "\x1b[01;32m";
constexpr std::string_view plain = "\x1b[m";

// A line longer than this is shown in a window about its finding.
constexpr std::uint64_t shown_line = 160;

// The bytes a finding covers from its first, on a line that ends at `line_end`: the rest of the
// line where that is what it loses, its edit's, where the edit starts there, a character's, or
// one.
std::uint64_t covered(const Finding& finding, std::uint64_t line_end) {
  const FindingKind kind = finding.kind;
  if (kind == FindingKind::long_row || kind == FindingKind::split_line ||
      kind == FindingKind::extra_row) {
    return line_end > finding.place.offset ? line_end - finding.place.offset : 1;
  }
  if (finding.has_edit && finding.edit.start == finding.place.offset &&
      finding.edit.end > finding.edit.start) {
    return finding.edit.end - finding.edit.start;
  }
  if (finding.kind == FindingKind::high_byte && finding.character_size > 1) {
    return static_cast<std::uint64_t>(finding.character_size);
  }
  if (finding.kind == FindingKind::bom) return 3;
  return 1;
}

}  // namespace

void append_source_lines(std::string& out, std::string_view source, const Finding& finding,
                         bool color) {
  const std::uint64_t offset = finding.place.offset;
  if (finding.place.column == 0 || offset > source.size() || finding.place.column - 1 > offset) {
    return;
  }
  const std::uint64_t line_start = offset - (finding.place.column - 1);
  std::uint64_t line_end = source.find('\n', line_start);
  if (line_end == std::string_view::npos) line_end = source.size();
  if (line_end > line_start && source[line_end - 1] == '\r') --line_end;  // a CR LF line end
  // The window shown: the line, or, of a long one, the bytes about the finding.
  std::uint64_t from = line_start;
  if (line_end - line_start > shown_line && offset - line_start > shown_line / 2) {
    from = offset - shown_line / 2;
  }
  const std::uint64_t to = std::min(line_end, from + shown_line);
  std::string gutter = std::to_string(finding.place.line);
  if (gutter.size() < 5) gutter.insert(0, 5 - gutter.size(), ' ');
  out += gutter;
  out += " | ";
  std::string marks(gutter.size(), ' ');
  marks += " | ";
  std::string under;  // the caret line's marks, a column for each column of the line shown
  if (from > line_start) {
    out += "...";
    under += "   ";
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(source.data());
  const std::uint64_t cover_end = offset + covered(finding, line_end);
  const bool row = finding.row >= 0 && line_end - line_start > grid_columns;
  const std::uint64_t limit = line_start + grid_columns;  // the first byte past column 39
  for (std::uint64_t at = from; at < to;) {
    std::size_t size = 1;
    std::size_t width;
    if (bytes[at] >= 0x80) {
      const Utf8Sequence character =
          utf8_sequence(bytes + at, static_cast<std::size_t>(line_end - at));
      // What a terminal does not show as itself is shown as its bytes.
      size = shows_as_itself(character.code) ? character.length : 1;
    }
    if (size > 1) {
      out.append(source.substr(at, size));
      width = 1;
    } else {
      size = 1;
      char escaped[max_escaped];
      char* const end = put_escaped(escaped, bytes[at]);
      out.append(escaped, static_cast<std::size_t>(end - escaped));
      width = static_cast<std::size_t>(end - escaped);
    }
    char mark = ' ';
    if (at == offset) {
      mark = '^';
    } else if (at > offset && at < cover_end) {
      mark = '~';
    } else if (row && at == limit) {
      mark = '|';
    }
    under += mark;
    under.append(width - 1, mark == '^' || mark == '~' ? '~' : ' ');
    at += size;
  }
  if (to < line_end) out += "...";
  if (offset >= to && offset == line_end) under += '^';  // at the line's end
  while (!under.empty() && under.back() == ' ') under.pop_back();
  out += '\n';
  out += marks;
  if (color) {
    const std::size_t caret = under.find_first_of("^~");
    if (caret != std::string::npos) {
      const std::size_t caret_end = under.find_last_of("^~") + 1;
      out.append(under, 0, caret);
      out += green;
      out.append(under, caret, caret_end - caret);
      out += plain;
      out.append(under, caret_end, std::string::npos);
    } else {
      out += under;
    }
  } else {
    out += under;
  }
  out += '\n';
}

CheckText::CheckText(BufferedSink& out, std::string_view name, const KindSet& reported,
                     CheckTextOptions options)
    : name_(name), reported_(reported), options_(options), line_(out) {
  if (options_.color) place_ += bold;
  place_ += name_;
  name_size_ = place_.size();
  // " warning: ", after a place, for each Severity, in its order.
  constexpr std::array<std::pair<std::string_view, std::string_view>, 3> severities = {
      {{"error", red}, {"warning", magenta}, {"note", cyan}}};
  for (std::size_t i = 0; i < severities.size(); ++i) {
    std::string& tail = severity_tails_[i];
    tail = " ";
    if (options_.color) tail += severities[i].second;
    tail += severities[i].first;
    tail += ':';
    if (options_.color) tail += plain;
    tail += ' ';
  }
  // " [-Wlong-row]", and the line's end: the same for every finding of a kind.
  for (const FindingKindInfo& info : finding_kinds) {
    std::string& tag = kind_tags_[static_cast<std::size_t>(info.kind)];
    tag = " [";
    if (options_.color) tag += info.is_error ? red : magenta;
    tag += "-W";
    tag += info.name;
    if (options_.color) tag += plain;
    tag += "]\n";
  }
}

void CheckText::closed(const RecordClosed& record) {
  ++records_;
  if (record.issue == nullptr || record.issue->kind != ReadBackKind::faulty) return;
  if (first_faulty_ != no_record) return;
  first_faulty_ = record.number;
  faulty_place_ = record.issue->place;
}

void CheckText::found(const Finding& finding) {
  const auto kind = static_cast<std::size_t>(finding.kind);
  if (!reported_[kind]) return;
  ++count_;
  errors_ += info_of(finding.kind).is_error;
  if (finding.record != page_) start_page(finding.record);
  Unlisted& unlisted = unlisted_[kind];
  if (unlisted.listed == max_per_page) {
    if (unlisted.more++ == 0) {
      unlisted.first = finding.place;
      any_unlisted_ = true;
    }
    return;
  }
  ++unlisted.listed;
  write_fixits_before(finding.place.line);
  const FindingKindInfo& info = info_of(finding.kind);
  const std::string_view place = place_text(finding.place);
  write_line(place, info.is_error ? Severity::error : Severity::warning);
  append_finding_words(line_, finding);
  line_ += kind_tags_[kind];
  if (!options_.source.empty()) {
    words_.clear();
    append_source_lines(words_, options_.source, finding, options_.color);
    line_ += words_;
  }
  write_line(place, Severity::note);
  append_note_words(line_, finding);
  line_ += '\n';
  write_fixits_before(finding.place.line + 1);
}

void CheckText::finish() {
  write_fixits_before(~std::uint64_t{0});
  write_unlisted();
  if (first_faulty_ == no_record) return;
  write_line(place_text(faulty_place_), Severity::note);
  words_.clear();
  append_pages_lost_words(words_, first_faulty_, records_);
  line_ += words_;
  line_ += '\n';
}

void CheckText::start_page(std::uint64_t record) {
  write_unlisted();
  page_ = record;
  // The counts alone: a first place is read only where a count says there is one.
  for (Unlisted& unlisted : unlisted_) {
    unlisted.listed = 0;
    unlisted.more = 0;
  }
}

// "and 12 more findings of -Wsplit-line on this page", at the first of them.
void CheckText::write_unlisted() {
  if (!any_unlisted_) return;
  any_unlisted_ = false;
  for (const FindingKindInfo& kind : finding_kinds) {
    const Unlisted& unlisted = unlisted_[static_cast<std::size_t>(kind.kind)];
    if (unlisted.more == 0) continue;
    write_line(place_text(unlisted.first), Severity::note);
    line_ += "and " + std::to_string(unlisted.more) + " more findings of -W" + kind.name +
             " on this page, not listed\n";
  }
}

// The fix-it hints of the edits that begin before line `line`, not yet written.
void CheckText::write_fixits(std::uint64_t line) {
  const std::vector<SourceEdit>& edits = *options_.fixits;
  for (; fixits_written_ < edits.size() && edits[fixits_written_].start.line < line;
       ++fixits_written_) {
    words_.clear();
    append_fixit(words_, name_, edits[fixits_written_]);
    line_ += words_;
    line_ += '\n';
  }
}

// "NAME:LINE:COLUMN:" of `place`, in bold where coloured: the name is kept from line to line, and
// the numbers put after it. Valid until the next call.
std::string_view CheckText::place_text(const SourcePlace& place) {
  place_.resize(name_size_);
  char text[64];  // two numbers of at most 20 digits, their colons and the colour's end
  char* end = text;
  *end++ = ':';
  end = std::to_chars(end, text + 21, place.line).ptr;
  *end++ = ':';
  end = std::to_chars(end, text + 42, place.column).ptr;
  *end++ = ':';
  if (options_.color) end = std::copy(plain.begin(), plain.end(), end);
  place_.append(text, static_cast<std::size_t>(end - text));
  return place_;
}

// Starts a line of `severity` at the place whose text is `place`:
// "NAME:LINE:COLUMN: SEVERITY: ".
void CheckText::write_line(std::string_view place, Severity severity) {
  line_ += place;
  line_ += severity_tails_[static_cast<std::size_t>(severity)];
}

}  // namespace tolv
