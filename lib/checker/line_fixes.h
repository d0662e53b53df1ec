// LineFixer: the fixes of a page source, piece by piece as the source reader hands them out: each
// piece's edits of its own bytes (tabs, characters of 0x80 and above, a CR or NUL that cuts a
// row, a line end that is a CR), safe where the line keeps its place, and, where every fix is
// asked for, the wrapping of rows past column 39.
#pragma once

#include "source/source_reader.h"
#include "tolv/findings.h"
#include "tolv/pack.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string_view>

namespace tolv {

// The file starts at `piece` with a UTF-8 byte order mark, EF BB BF, which an editor writes when
// it saves "with BOM".
inline bool starts_with_bom(const SourcePiece& piece) {
  return piece.offset == 0 && piece.size + piece.following >= 3 && piece.bytes[0] == 0xEF &&
         piece.bytes[1] == 0xBB && piece.bytes[2] == 0xBF;
}

// A character of the source: UTF-8 where its bytes are, else one byte read as Latin-1.
struct SourceCharacter {
  std::uint32_t code;
  int size;
  bool utf8;
};

// The character that starts at `bytes`, of which `available` (at least 1) may be read.
SourceCharacter character_at(const unsigned char* bytes, int available);

// The edits of one piece, in the order of their bytes.
struct PieceEdits {
  // A piece of 41 tabs gives 41 edits; a line end that is a CR one more.
  std::array<Edit, piece_max + 1> edits;
  int count = 0;
  int from = 0;  // the piece's first bytes, a character begun in the piece before took them

  // The edit that starts at `offset`, or null.
  const Edit* at(std::uint64_t offset) const;
};

class LineFixer {
 public:
  // How the source's lines end, which fixes are made and of which kinds: see CheckOptions.
  explicit LineFixer(const CheckOptions& options)
      : cr_line_ends_(options.line_ends == LineEnds::cr),
        line_break_(options.line_ends == LineEnds::cr_lf ? "\r\n" : "\n"),
        tier_(options.fixes == Fixes::none ? options.noted : options.fixes),
        kinds_(options.fixed_kinds),
        forms_(options.forms) {}

  // Takes note of where the piece stands in its line, for a piece whose edits are not asked for.
  void note_line(const SourcePiece& piece) {
    if (piece.column != 1) return;
    line_shift_ = 0;
    in_row_line_ = piece.kind == LineKind::row;
  }

  // The edits of the piece's own bytes, each safe where the line, fixed, keeps every row on its
  // row: it is one piece, stays within 41 bytes, loses no more text past column 39, and neither
  // begins a row with a backtick nor leaves a title empty or with a blank. A "?" for a character
  // without an ASCII form is never safe, and made only where every fix is.
  void edits_of(const SourcePiece& piece, PieceEdits& edits);

  // Tells `events` the edits of `piece` that `fixes` asks for, in the order of their bytes. With
  // every fix, a row past column 39 is wrapped at its last run of blanks at or before column 40,
  // or cut at 39 where it has none, the rest going on as the next row, indented as the row was
  // where that leaves the rest room, and again till it fits: a row's edits are held until its
  // line ends, or a blank shows that they stand.
  void tell(const SourcePiece& piece, const PieceEdits& edits, Fixes fixes, PackEvents& events);

  // At the end of the source: tells what is held.
  void finish(PackEvents& events);

 private:
  // A part of a row's text as fixed: an original byte, or the replacement of an edit.
  struct Unit {
    std::uint64_t start;
    std::uint64_t end;
    int width;
    bool blank;
    bool edited;
    Edit edit;  // where edited
  };

  void take_row_bytes(const SourcePiece& piece, const PieceEdits& edits, PackEvents& events);
  void add_unit(const Unit& unit, PackEvents& events);
  void tell_units(PackEvents& events);
  void break_row(PackEvents& events);
  int indent_row(std::uint64_t at, int rest);
  void tell_indent(PackEvents& events);

  bool cr_line_ends_;          // the source's lines end with CR alone
  std::string_view line_break_;  // what ends a row that a fix wraps
  Fixes tier_;                   // the fixes made: safe or all
  KindSet kinds_;                // the kinds of finding whose fixes are made
  const CharacterForms* forms_;  // of one's own, or null
  std::uint64_t covered_until_ = 0;  // a character begun in an earlier piece takes bytes to here
  long line_shift_ = 0;              // how much the line's fixes so far lengthen it, or move its
                                     // columns
  bool in_row_line_ = false;         // the line's first piece is a row

  // The row being wrapped: its units not yet told, the run of blanks among their first at which it
  // may break (`run` of them; 0 for none), and the column of its text.
  bool wrapping_ = false;
  bool text_ended_ = false;  // a CR or NUL that stays ends the row's text: it wraps no more
  std::deque<Unit> units_;
  std::size_t run_ = 0;
  int column_ = 0;
  int leading_ = 0;          // the columns of blanks the row's text starts with
  bool in_indent_ = true;    // no character of the row's text yet
  struct {
    std::uint64_t at = 0;
    int size = 0;
  } indent_;                 // of the row a wrap began, held until its first word fits
};

}  // namespace tolv
