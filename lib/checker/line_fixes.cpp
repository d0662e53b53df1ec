// LineFixer: the fixes of a page source, piece by piece.
#include "checker/line_fixes.h"

#include "checker/ascii_forms.h"
#include "tolv/text.h"

#include <algorithm>  // std::min, std::all_of
#include <cstring>    // std::memcpy, std::strlen

namespace tolv {
namespace {

// Tab stops are 8 columns apart, from the line's first.
constexpr int tab_width = 8;

// The longest a fixed line is built: every byte of a piece a tab of 8 columns.
constexpr int longest_fixed_line = piece_max * tab_width;

// A character that stands where no ASCII form is.
constexpr char stand_in[] = "?";

Edit edit_of(std::uint64_t start, std::uint64_t end, std::string_view text) {
  Edit edit;
  edit.start = start;
  edit.end = end;
  edit.size = static_cast<int>(std::min(text.size(), sizeof edit.text));
  std::memcpy(edit.text, text.data(), static_cast<std::size_t>(edit.size));
  return edit;
}

bool is_text(unsigned char c) { return c != ' ' && c != '\r' && c != '\n' && c != 0; }

// The bytes of a line that are lost to a row: its text past column 39 that is no blank, and what
// follows a CR or NUL that cuts its text, but blanks, line ends and NULs.
int lost_of(const unsigned char* line, int size) {
  int lost = 0;
  int text_end = 0;
  while (text_end < size && !ends_text(line[text_end])) ++text_end;
  for (int i = grid_columns; i < text_end; ++i) lost += line[i] != ' ';
  for (int i = text_end; i < size; ++i) lost += is_text(line[i]);
  return lost;
}

// The line as its edits leave it, into `fixed`; returns its size.
int fixed_line(const SourcePiece& piece, const PieceEdits& edits, unsigned char* fixed) {
  int size = 0;
  std::uint64_t at = piece.offset;
  const std::uint64_t end = piece.offset + static_cast<std::uint64_t>(piece.size);
  for (int i = 0; i < edits.count; ++i) {
    const Edit& edit = edits.edits[static_cast<std::size_t>(i)];
    for (; at < edit.start; ++at) fixed[size++] = piece.bytes[at - piece.offset];
    std::memcpy(fixed + size, edit.text, static_cast<std::size_t>(edit.size));
    size += edit.size;
    at = edit.end;
  }
  for (; at < end; ++at) fixed[size++] = piece.bytes[at - piece.offset];
  return size;
}

// Whether a row line gives its record a character: its text up to its first CR, LF or NUL holds
// a byte other than a blank within 39 columns.
bool holds_character(const unsigned char* line, int size) {
  for (int i = 0; i < std::min(size, grid_columns) && !ends_text(line[i]); ++i) {
    if (line[i] != ' ') return true;
  }
  return false;
}

// Whether the edits of a row line that is one piece leave every row on its row, and every page
// on its page: in a page that holds nothing before it, whether the row holds a character decides
// whether the next separator ends the page, and that stays as it is.
bool keeps_row(const SourcePiece& piece, const PieceEdits& edits) {
  unsigned char fixed[longest_fixed_line + piece_max];
  const int size = fixed_line(piece, edits, fixed);
  if (size > piece_max) return false;
  if (size > 0 && fixed[0] == separator_mark && piece.bytes[0] != separator_mark) return false;
  if (!piece.page_held &&
      holds_character(fixed, size) != holds_character(piece.bytes, piece.size)) {
    return false;
  }
  return lost_of(fixed, size) <= lost_of(piece.bytes, piece.size);
}

// Whether the edits of a title line that is one piece leave its title a title: no longer than 41
// bytes, not empty, without a blank, not beginning with a backtick.
bool keeps_title(const SourcePiece& piece, const PieceEdits& edits) {
  unsigned char fixed[longest_fixed_line + piece_max];
  const int size = fixed_line(piece, edits, fixed);
  if (size > piece_max) return false;
  if (size == 0 || fixed[0] == separator_mark || ends_text(fixed[0])) return false;
  for (int i = 0; i < edits.count; ++i) {
    const Edit& edit = edits.edits[static_cast<std::size_t>(i)];
    const std::string_view text = edit.replacement();
    if (text.find(' ') != std::string_view::npos) return false;
  }
  // The title ends where it did, at the fixed bytes of the first blank or line end after it.
  int title = 0;
  while (title < size && fixed[title] != ' ' && !ends_text(fixed[title])) ++title;
  return title > 0;
}

}  // namespace

SourceCharacter character_at(const unsigned char* bytes, int available) {
  const Utf8Sequence sequence = utf8_sequence(bytes, static_cast<std::size_t>(available));
  if (sequence.length > 1) return {sequence.code, static_cast<int>(sequence.length), true};
  return {bytes[0], 1, false};
}

const Edit* PieceEdits::at(std::uint64_t offset) const {
  for (int i = 0; i < count; ++i) {
    if (edits[static_cast<std::size_t>(i)].start == offset) return &edits[static_cast<std::size_t>(i)];
  }
  return nullptr;
}

void LineFixer::edits_of(const SourcePiece& piece, PieceEdits& out) {
  out.count = 0;
  note_line(piece);
  const bool ends_line = piece.size > 0 && piece.bytes[piece.size - 1] == '\n';
  const bool whole_line = piece.column == 1 && (ends_line || piece.next < 0);
  const int from = covered_until_ > piece.offset
                       ? static_cast<int>(std::min<std::uint64_t>(
                             covered_until_ - piece.offset, static_cast<std::uint64_t>(piece.size)))
                       : 0;
  out.from = from;
  std::array<bool, piece_max + 1> loses_a_letter{};
  // An edit of a kind whose fixes are made; one of a kind that is not leaves the bytes as they are.
  const auto add = [&](FindingKind kind, int at, int size, std::string_view text) {
    if (!kinds_[static_cast<std::size_t>(kind)]) return;
    const std::uint64_t start = piece.offset + static_cast<std::uint64_t>(at);
    Edit& edit = out.edits[static_cast<std::size_t>(out.count++)];
    edit = edit_of(start, start + static_cast<std::uint64_t>(size), text);
    edit.kind = kind;
    line_shift_ += static_cast<long>(text.size()) - size;
  };
  // A character of 0x80 and above, written in ASCII, or as "?" where it has no ASCII form and
  // every fix is made; returns its size.
  const auto ascii = [&](int at) {
    const int available = piece.size - at + piece.following;
    const SourceCharacter character = character_at(piece.bytes + at, available);
    // A byte order mark that starts the file is no text of it: taken out.
    const bool bom = at == 0 && starts_with_bom(piece);
    const char* form = bom ? "" : ascii_form(character.code, forms_);
    if (form == nullptr && tier_ == Fixes::all) {
      loses_a_letter[static_cast<std::size_t>(out.count)] = true;
      form = stand_in;
    }
    if (form != nullptr) add(bom ? FindingKind::bom : FindingKind::high_byte, at, character.size, form);
    covered_until_ = piece.offset + static_cast<std::uint64_t>(at + character.size);
    return character.size;
  };

  // A row's bytes: a row line's, all of them, whatever the reader makes of the pieces after its
  // first (a rest that begins with a backtick is a separator to tolvpack), and a row's that is the
  // rest of a longer title line.
  const bool in_row = piece.kind == LineKind::row || (piece.column > 1 && in_row_line_);
  if (piece.kind == LineKind::title) {
    for (int i = from; i < piece.kept;) i += piece.bytes[i] >= 0x80 ? ascii(i) : 1;
  } else if (in_row) {
    // The row's bytes but its line end: a line feed, and a CR before it.
    int end = ends_line ? piece.size - 1 : piece.size;
    if (ends_line && end > 0 && piece.bytes[end - 1] == '\r') --end;
    for (int i = from; i < end;) {
      const unsigned char byte = piece.bytes[i];
      const long column = static_cast<long>(piece.column) - 1 + i + line_shift_;
      if (byte == '\t') {
        const int spaces = tab_width - static_cast<int>(column % tab_width);
        add(FindingKind::control_char, i, 1,
            std::string_view("        ", static_cast<std::size_t>(spaces)));
        ++i;
      } else if (byte >= 0x80) {
        i += ascii(i);
      } else if (byte == '\r' && cr_line_ends_) {
        add(FindingKind::lone_cr, i, 1, "\n");
        line_shift_ = -(static_cast<long>(piece.column) + i);  // the next byte is at column 0
        ++i;
      } else if (ends_text(byte)) {
        // A CR or NUL that cuts the row is taken out, where text of the row follows it: of the
        // piece, as the rest of a longer line is a row of its own.
        if (std::any_of(piece.bytes + i + 1, piece.bytes + end, is_text)) {
          add(FindingKind::cut_row, i, 1, "");
        }
        ++i;
      } else {
        ++i;
      }
    }
  }
  const bool safe = out.count > 0 && whole_line &&
                    (piece.kind == LineKind::title ? keeps_title(piece, out)
                                                   : keeps_row(piece, out));
  if (cr_line_ends_ && !in_row) {
    // Where lines end with CR alone, every CR is a line end: a line feed.
    const int start = piece.kind == LineKind::title ? std::max(from, piece.kept) : from;
    for (int i = start; i < piece.size; ++i) {
      if (piece.bytes[i] == '\r') add(FindingKind::lone_cr, i, 1, "\n");
    }
  }
  // Read as lines, such a source has line feeds for them: each is the fix of its CR.
  if (cr_line_ends_ && ends_line) add(FindingKind::lone_cr, piece.size - 1, 1, "\n");
  for (int i = 0; i < out.count; ++i) {
    Edit& edit = out.edits[static_cast<std::size_t>(i)];
    const bool line_end = cr_line_ends_ && edit.replacement() == "\n";
    const bool keeps = (safe || line_end) && !loses_a_letter[static_cast<std::size_t>(i)];
    edit.safety = keeps ? Safety::safe : Safety::unsafe;
  }
}

void LineFixer::tell(const SourcePiece& piece, const PieceEdits& edits, Fixes fixes,
                     PackEvents& events) {
  if (fixes == Fixes::none) return;
  const bool starts_row = piece.column == 1 && piece.kind == LineKind::row;
  const bool ends_line = piece.size > 0 && piece.bytes[piece.size - 1] == '\n';
  if (starts_row && edits.count == 0 && (ends_line || piece.next < 0) &&
      piece.text_size <= grid_columns) {
    return;  // a row of one piece that fits as it is: nothing to wrap, and nothing to tell
  }
  const bool wraps = fixes == Fixes::all && kinds_[static_cast<std::size_t>(FindingKind::long_row)];
  if (wraps && (starts_row || (wrapping_ && piece.column > 1))) {
    wrapping_ = true;
    take_row_bytes(piece, edits, events);
    return;
  }
  for (int i = 0; i < edits.count; ++i) {
    const Edit& edit = edits.edits[static_cast<std::size_t>(i)];
    if (fixes == Fixes::all || edit.safety == Safety::safe) events.edited(edit);
  }
}

void LineFixer::finish(PackEvents& events) {
  tell_units(events);
  wrapping_ = false;
}

// The bytes of a row's piece, each an original one or an edit's replacement, go to the wrapping;
// at the end of its line, what is held is told.
void LineFixer::take_row_bytes(const SourcePiece& piece, const PieceEdits& edits,
                               PackEvents& events) {
  if (piece.column == 1) {
    text_ended_ = false;
    column_ = 0;
    run_ = 0;
    leading_ = 0;
    in_indent_ = true;
  }
  const bool ends_line = piece.size > 0 && piece.bytes[piece.size - 1] == '\n';
  const std::uint64_t end = piece.offset + static_cast<std::uint64_t>(piece.size);
  std::uint64_t at = piece.offset + static_cast<std::uint64_t>(edits.from);
  int next_edit = 0;
  std::deque<Edit> after_text;  // the edits past the row's text, told in their turn
  for (; at < end;) {
    const unsigned char byte = piece.bytes[at - piece.offset];
    const Edit* edit = next_edit < edits.count ? &edits.edits[static_cast<std::size_t>(next_edit)]
                                               : nullptr;
    if (edit != nullptr && edit->start == at) {
      ++next_edit;
      if (text_ended_ || edit->replacement() == "\n") {
        after_text.push_back(*edit);
      } else {
        const std::string_view text = edit->replacement();
        const bool blank = !text.empty() && std::all_of(text.begin(), text.end(),
                                                        [](char c) { return c == ' '; });
        add_unit({edit->start, edit->end, static_cast<int>(text.size()), blank, true, *edit},
                 events);
      }
      at = edit->end;
      continue;
    }
    if (ends_text(byte)) text_ended_ = true;  // a line end, or a CR or NUL that stays
    if (!text_ended_) add_unit({at, at + 1, 1, byte == ' ', false, Edit{}}, events);
    ++at;
  }
  for (; next_edit < edits.count; ++next_edit) {
    after_text.push_back(edits.edits[static_cast<std::size_t>(next_edit)]);
  }
  if (ends_line || piece.next < 0) {
    tell_units(events);
    wrapping_ = false;
  }
  if (after_text.empty()) return;
  tell_units(events);  // what comes before them, held no longer
  for (const Edit& edit : after_text) events.edited(edit);
}

// A unit of the row's text: where a character would pass column 39, the row breaks before it, at
// the last run of blanks, or at the character where there is none.
void LineFixer::add_unit(const Unit& unit, PackEvents& events) {
  if (!unit.blank && unit.width > 0) in_indent_ = false;
  if (unit.blank && in_indent_) leading_ += unit.width;
  if (unit.blank) {
    const bool in_run = run_ > 0 && run_ == units_.size();
    if (!in_run) {
      // A new run: what comes before it can no longer be where the row breaks.
      tell_units(events);
    }
    units_.push_back(unit);
    // A run that begins the row's text is no place to break it.
    if (in_run || column_ > 0) run_ = units_.size();
    column_ += unit.width;
    return;
  }
  if (unit.width > 0 && column_ + unit.width > grid_columns) {
    if (run_ > 0) {
      break_row(events);
    }
    if (column_ + unit.width > grid_columns && indent_.size > 0) {
      // An indent that leaves the row it begins no room for this word is not given.
      column_ -= indent_.size;
      indent_.size = 0;
    }
    if (column_ + unit.width > grid_columns) {
      // Still too long, with no blank to break at: cut before this character.
      tell_units(events);
      Edit cut = edit_of(unit.start, unit.start, line_break_);
      cut.safety = Safety::unsafe;
      cut.kind = FindingKind::long_row;
      events.edited(cut);
      column_ = indent_row(unit.start, unit.width);
    }
  }
  units_.push_back(unit);
  column_ += unit.width;
}

// The row breaks at its run of blanks: they become one line end, and the units after them begin
// the next row.
void LineFixer::break_row(PackEvents& events) {
  tell_indent(events);
  const std::uint64_t next_row = units_[run_ - 1].end;
  Edit line_break = edit_of(units_.front().start, next_row, line_break_);
  line_break.safety = Safety::unsafe;
  line_break.kind = FindingKind::long_row;
  events.edited(line_break);
  units_.erase(units_.begin(), units_.begin() + static_cast<std::ptrdiff_t>(run_));
  run_ = 0;
  int rest = 0;
  for (const Unit& unit : units_) rest += unit.width;
  column_ = indent_row(next_row, rest) + rest;
}

// A row that a wrap begins starts with the blanks that the row it wraps starts with, where they
// leave room for `rest` columns of its text: held, to be inserted at `at` once the row's first
// word shows that it fits beside them. Returns the indent.
int LineFixer::indent_row(std::uint64_t at, int rest) {
  const bool room = leading_ > 0 && leading_ + rest <= grid_columns;
  indent_ = {at, room ? leading_ : 0};
  return indent_.size;
}

// The indent held, told as edits of at most 8 blanks.
void LineFixer::tell_indent(PackEvents& events) {
  constexpr char blanks[] = "        ";
  for (int left = indent_.size; left > 0;) {
    const int size = left < 8 ? left : 8;
    Edit indent = edit_of(indent_.at, indent_.at,
                          std::string_view(blanks, static_cast<std::size_t>(size)));
    indent.safety = Safety::unsafe;
    indent.kind = FindingKind::long_row;
    events.edited(indent);
    left -= size;
  }
  indent_.size = 0;
}

void LineFixer::tell_units(PackEvents& events) {
  tell_indent(events);
  for (const Unit& unit : units_) {
    if (unit.edited) events.edited(unit.edit);
  }
  units_.clear();
  run_ = 0;
}

}  // namespace tolv
