// LinePacker: tolvpack's encoder on AVX2 and AVX-512, reading lines rather than classifying every
// byte. Each stretch of the source read goes through two stages: first the positions of its line
// feeds and whether it holds a byte of 0x80 or above; then one loop over its lines, in which a
// common row (a whole line of one piece, in a page with rows to spare) is coded from its own
// bytes, and every other piece takes the page rules out of line. Where a piece stands in the
// source is worked out only for what is told of it.
#pragma once

#include "bits.h"
#include "encoder/read_back.h"
#include "encoder/record_output.h"
#include "encoder/row_coding.h"
#include "read_buffer.h"
#include "record_coding.h"
#include "simd/target.h"
#include "source/page_source.h"
#include "tolv/format.h"
#include "tolv/pack.h"
#include "tolv/streams.h"

#include <algorithm>  // std::min, std::max
#include <bit>        // std::countr_zero, std::popcount
#include <cstddef>    // std::size_t
#include <cstdint>    // std::uint64_t, std::uint32_t
#include <memory>     // std::unique_ptr

#if TOLV_X86
#include <immintrin.h>
#endif

namespace tolv::detail {

// What the first 64 bytes of a row hold, bit i for byte i: spaces, the CRs and NULs that end its
// text before its line feed, and bytes of 0x80 or above.
struct RowBits {
  std::uint64_t space = 0;
  std::uint64_t stop = 0;
  std::uint64_t high = 0;
};

// The bits that the positions of 64 bytes are taken from: line feeds and bytes of 0x80 or above.
struct ChunkFeeds {
  std::uint64_t line_feed = 0;
  std::uint64_t high = 0;
};

#if TOLV_X86
// Hides what `value` is from the compiler, which would otherwise end the stores of positions
// early, at a branch per chunk that no predictor learns.
inline void opaque(std::uint64_t& value) {
#if defined(__GNUC__)
  __asm__("" : "+r"(value));
#endif
}

// Stores at `out` the positions of the bits of `feeds`, each plus `at`, and returns the end.
// Most chunks hold fewer than eight: their positions go out without a branch. Up to eight
// positions more than there are bits are stored past the end.
inline std::uint32_t* bit_positions(std::uint64_t feeds, std::uint32_t at, std::uint32_t* out) {
  const int count = std::popcount(feeds);
  for (int i = 0; i < 8; ++i) {
    out[i] = at + static_cast<std::uint32_t>(std::countr_zero(feeds));
    feeds &= feeds - 1;
    opaque(feeds);
  }
  for (int i = 8; i < count; ++i) {
    out[i] = at + static_cast<std::uint32_t>(std::countr_zero(feeds));
    feeds &= feeds - 1;
  }
  return out + count;
}

// The bytes a row is compared with, 32 of each: loaded rather than built, since GCC builds a
// splat again for every row otherwise.
struct RowSplats {
  alignas(32) unsigned char space[32];
  alignas(32) unsigned char cr[32];
  constexpr RowSplats() : space(), cr() {
    for (int i = 0; i < 32; ++i) {
      space[i] = ' ';
      cr[i] = '\r';
    }
  }
};
inline constexpr RowSplats splats{};

// The scans, 32 bytes at a time: of the 64 bytes at `at` in the buffer `base`, the line feeds
// (chunk), and their positions (positions); of a row, its bits, from its own bytes (row). The
// scans read 64 bytes whatever the data's size.
struct Avx2Lines {
  static constexpr Kernel kernel = Kernel::avx2;
  static constexpr int row_view = 64;

  TOLV_TARGET_AVX2 static ChunkFeeds chunk(const unsigned char* base, std::size_t at) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + at + 32));
    return {both(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(high, lf)), both(low, high)};
  }

  TOLV_TARGET_AVX2 static std::uint32_t* positions(std::uint64_t feeds, std::uint32_t at,
                                                   std::uint32_t* out) {
    return bit_positions(feeds, at, out);
  }

  TOLV_TARGET_AVX2 static RowBits row(const unsigned char* bytes) {
    const __m256i space = _mm256_load_si256(reinterpret_cast<const __m256i*>(splats.space));
    const __m256i cr = _mm256_load_si256(reinterpret_cast<const __m256i*>(splats.cr));
    const __m256i nul = _mm256_setzero_si256();
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
    RowBits bits;
    bits.space = both(_mm256_cmpeq_epi8(low, space), _mm256_cmpeq_epi8(high, space));
    bits.stop = both(_mm256_or_si256(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(low, nul)),
                     _mm256_or_si256(_mm256_cmpeq_epi8(high, cr), _mm256_cmpeq_epi8(high, nul)));
    bits.high = both(low, high);
    return bits;
  }

  // The top bits of 64 bytes, bit i for byte i.
  TOLV_TARGET_AVX2 static std::uint64_t both(__m256i low, __m256i high) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
  }
};

// The same scans, 64 bytes at a time into mask registers.
struct Avx512Lines {
  static constexpr Kernel kernel = Kernel::avx512;
  static constexpr int row_view = 64;

  TOLV_TARGET_AVX512 static ChunkFeeds chunk(const unsigned char* base, std::size_t at) {
    const __m512i bytes = _mm512_loadu_si512(base + at);
    return {_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n')), _mm512_movepi8_mask(bytes)};
  }

  // The positions by one compress of the lane numbers: sixteen at a time, widened to 32 bits.
  // (The masked forms of the intrinsics, as GCC 12's unmasked ones warn of an undefined input.)
  TOLV_TARGET_AVX512 static std::uint32_t* positions(std::uint64_t feeds, std::uint32_t at,
                                                     std::uint32_t* out) {
    const __m512i lanes =
        _mm512_maskz_compress_epi8(feeds, _mm512_load_si512(CompressRowCoder::columns));
    const __m512i base = _mm512_set1_epi32(static_cast<int>(at));
    _mm512_storeu_si512(out, widen(_mm512_maskz_extracti32x4_epi32(0xF, lanes, 0), base));
    const int count = std::popcount(feeds);
    if (count > 16) [[unlikely]] {
      _mm512_storeu_si512(out + 16, widen(_mm512_maskz_extracti32x4_epi32(0xF, lanes, 1), base));
      _mm512_storeu_si512(out + 32, widen(_mm512_maskz_extracti32x4_epi32(0xF, lanes, 2), base));
      _mm512_storeu_si512(out + 48, widen(_mm512_maskz_extracti32x4_epi32(0xF, lanes, 3), base));
    }
    return out + count;
  }

  // Sixteen lane numbers, each plus `base`, as 32-bit positions.
  TOLV_TARGET_AVX512 static __m512i widen(__m128i lanes, __m512i base) {
    return _mm512_add_epi32(_mm512_maskz_cvtepu8_epi32(0xFFFF, lanes), base);
  }

  TOLV_TARGET_AVX512 static RowBits row(const unsigned char* bytes) {
    const __m512i in = _mm512_loadu_si512(bytes);
    return {_mm512_cmpeq_epi8_mask(in, _mm512_set1_epi8(' ')),
            _mm512_cmpeq_epi8_mask(in, _mm512_set1_epi8('\r')) | _mm512_testn_epi8_mask(in, in),
            _mm512_movepi8_mask(in)};
  }
};

// The pages of a page source, read from `source` and written as records with `Rows` through the
// scans of `Lines`; `Hooks` is told of each title (titled), each row dropped (dropped) and each
// record as it is closed (closed), in the order of the source.
template <class Lines, class Rows, class Hooks>
class LinePacker {
  static_assert(!Rows::needs_marked, "the row coder reads a marked copy, which is not made");

 public:
  LinePacker(ByteSource& source, ByteSink& records, Hooks hooks)
      : raw_(source, block, view),
        feeds_(new std::uint32_t[stretch + feed_slack]),
        records_(records, std::max(Rows::store_margin, title_copy), hooks),
        hooks_(hooks) {
    run_.out = records_.start_record();
  }

  // Reads until a whole piece is at hand or the source has ended; false when reading failed.
  bool refill() { return raw_.fill(piece_max); }

  // True once the source has ended and every piece has been taken.
  bool at_end() const { return raw_.at_end() && raw_.available() == 0; }

  // Takes every piece at hand: every line whose line feed has been read, and of the bytes after
  // the last of them, each whole piece, or all of them where the source has ended.
  void take_pieces() {
    const unsigned char* const base = raw_.start();
    const std::size_t end = raw_.size();
    Place place{raw_.offset() - raw_.position(), line_, line_start_};
    std::size_t at = raw_.position();
    Run run = run_;
    bool carried_high = false;  // the line that starts at `at` began in a stretch with one
    // Stretches and their chunks start at multiples of 64 from the buffer's start.
    for (std::size_t from = at / 64 * 64; from < end; from += stretch) {
      bool high = false;
      const std::size_t lines =
          line_feeds(base, std::max(from, at), std::min(end, from + stretch), high);
      if (lines == 0) {
        carried_high |= high;
        continue;
      }
      run = carried_high || high ? take_lines<true>(run, base, at, lines, place)
                                 : take_lines<false>(run, base, at, lines, place);
      carried_high = high;
    }
    // The bytes after the last line feed are the start of a line.
    while (end - at >= piece_max || (raw_.at_end() && at < end)) {
      const int size = static_cast<int>(std::min<std::size_t>(end - at, piece_max));
      run = take_piece(run, base + at, size, place.of(at));
      at += static_cast<std::size_t>(size);
    }
    raw_.skip(at - raw_.position());
    run_ = run;
    line_ = place.line;
    line_start_ = place.line_start;
  }

  // At the end of the source: the last page's record, if it holds a byte, then everything still
  // gathered. False if writing records failed.
  bool finish() {
    if (records_.holds_byte(run_.out)) run_.out = records_.end_record(run_.out, page_);
    flush_finished();
    return !failed();
  }

  // Writes out the records finished so far; the record being built stays in the making.
  void flush_finished() { run_.out = records_.flush_finished(run_.out); }

  bool failed() const { return records_.failed(); }

 private:
  // Bytes move in large blocks, which take fewer and cheaper trips into the kernel. The line
  // feeds are found a stretch at a time, which stays in the first cache while its lines are
  // coded.
  static constexpr std::size_t block = 256 * 1024;
  static constexpr std::size_t stretch = 16 * 1024;
  // Positions are stored eight or sixteen at a time, whatever the number of line feeds in a chunk.
  static constexpr std::size_t feed_slack = 64;
  static constexpr std::size_t title_copy = RecordOutput<Hooks>::title_copy;
  // How far past the data the scans read: a chunk from its last byte, a row's bytes or a title
  // from a line's first byte.
  static constexpr std::size_t view = 128;
  static_assert(view >= 64 && view >= title_copy && view >= Lines::row_view);
  static_assert(view >= Rows::reads_from_piece);

  // What changes from piece to piece: the end of the record being built, the blank cells met
  // since its last character and not yet written, and the rows its page may still take (none
  // before its title line and after its 24th row). Small enough to pass in registers.
  struct Run {
    unsigned char* out = nullptr;
    int blank_run = 0;
    int rows_left = 0;
  };

  // Where the buffer lies in the source, and the line that the next piece is on.
  struct Place {
    std::uint64_t base;        // the buffer's offset in the source
    std::uint64_t line;        // the next piece's line, from 1
    std::uint64_t line_start;  // the offset of that line's first byte

    SourcePlace of(std::size_t at) const {
      const std::uint64_t offset = base + at;
      return {offset, line, offset - line_start + 1};
    }
    void next_line(std::size_t at) {
      ++line;
      line_start = base + at;
    }
  };

  // The positions in the buffer `base` of the line feeds among its bytes [from, to) into feeds_,
  // and their number; `high` is set where one of the bytes is 0x80 or above. The chunks read
  // start at the multiple of 64 at or below `from`.
  std::size_t line_feeds(const unsigned char* base, std::size_t from, std::size_t to, bool& high) {
    std::uint32_t* const first = feeds_.get();
    std::uint32_t* out = first;
    std::uint64_t highs = 0;
    for (std::size_t chunk = from / 64 * 64; chunk < to; chunk += 64) {
      const ChunkFeeds bits = Lines::chunk(base, chunk);
      const std::uint64_t below_to =
          to - chunk >= 64 ? ~std::uint64_t{0} : low_bits(static_cast<int>(to - chunk));
      const std::uint64_t in =
          chunk < from ? below_to & ~low_bits(static_cast<int>(from - chunk)) : below_to;
      highs |= bits.high & in;
      out = Lines::positions(bits.line_feed & in, static_cast<std::uint32_t>(chunk), out);
    }
    high = highs != 0;
    return static_cast<std::size_t>(out - first);
  }

  // The `lines` lines that end at the line feeds found last, the first of them at `at`, which is
  // left just past the last. With `high`, the stretch (or the line begun before
  // it) holds a byte of 0x80 or above, which a row may keep. Only the bytes of each line are
  // carried from one to the next: where a line stands in the source is worked out from the
  // line feeds when something is told of it.
  template <bool high>
  Run take_lines(Run run, const unsigned char* base, std::size_t& at, std::size_t lines,
                 Place& place) {
    const std::uint32_t* const first = feeds_.get();
    const std::uint32_t* const last = first + lines;
    const unsigned char* const ends = base + 1;  // a line feed's position from here is the end
                                                 // of its line
    const unsigned char* start = base + at;
    for (const std::uint32_t* feed = first; feed != last; ++feed) {
      const unsigned char* const stop = ends + *feed;
      const auto where = [&, start, feed](std::size_t in_line) {
        Place line = place;
        line.line += static_cast<std::uint64_t>(feed - first);
        if (feed != first) line.line_start = place.base + (ends + feed[-1] - base);
        return line.of(static_cast<std::size_t>(start - base) + in_line);
      };
      run = take_rows<high>(run, start, static_cast<std::size_t>(stop - start), where);
      start = stop;
    }
    at = static_cast<std::size_t>(start - base);
    place.next_line(at);
    place.line += lines - 1;
    return run;
  }

  // The line of `size` bytes at `bytes`, which lies at where(0), a piece at a time: rows and
  // separators here, titles and rows past the 24th out of line.
  template <bool high, class Where>
  [[gnu::always_inline]] Run take_rows(Run run, const unsigned char* bytes, std::size_t size,
                                       const Where& where) {
    for (std::size_t from = 0;; from += piece_max) {
      const std::size_t rest = size - from;
      const bool last = rest <= piece_max;
      const int piece = last ? static_cast<int>(rest) : piece_max;
      if (bytes[from] == separator_mark) {
        run = separator(run);
      } else if (run.rows_left != 0) [[likely]] {
        --run.rows_left;
        const unsigned char* const row = bytes + from;
        const RowBits bits = Lines::row(row);
        run.out = code_row<high>(run.out, run.blank_run, row, bits, last ? piece - 1 : piece,
                                 [&] { return where(from); });
      } else {
        run = take_piece(run, bytes + from, piece, where(from));
      }
      if (last) return run;
    }
  }

  // A separator: blank cells still waiting are dropped, and the page ends if it holds a byte.
  [[gnu::always_inline]] Run separator(Run run) {
    run.blank_run = 0;
    return records_.holds_byte(run.out) ? end_page(run) : run;
  }

  [[gnu::noinline]] Run end_page(Run run) {
    run.out = records_.end_record(run.out, page_);
    ++records_closed_;
    title_seen_ = false;
    run.rows_left = 0;
    return run;
  }

  // A row at `bytes`, with `bits`, of which `limit` bytes may be text (those before its line
  // feed), which lies at where(). Returns the record's new end. With `high`, the row may keep a
  // byte of 0x80 or above.
  template <bool high, class Where>
  [[gnu::always_inline]] unsigned char* code_row(unsigned char* out, int& blank_run,
                                                 const unsigned char* bytes, const RowBits& bits,
                                                 int limit, const Where& where) {
    const std::uint64_t limit_bit = std::uint64_t{1} << limit;
    const int kept = std::min(std::countr_zero(bits.stop | limit_bit), grid_columns);
    const std::uint64_t filled = ~bits.space & low_bits(kept);
    if constexpr (high) {
      if ((bits.high & filled) != 0) [[unlikely]] {
        note_high(bytes, bits.high & filled, where());
      }
    }
    return Rows::code_row(out, RowCells{bytes, nullptr, filled}, blank_run);
  }

  // Out of the row's loop: notes the first of the bytes `high` (bit i for byte i) of the piece
  // at `bytes`, which lies at `piece`.
  [[gnu::noinline]] void note_high(const unsigned char* bytes, std::uint64_t high,
                                   const SourcePlace& piece) {
    page_.note_high(bytes, high, piece);
  }

  // A piece of `size` bytes at `bytes`, which lies at `place`, by the page rules.
  [[gnu::noinline]] Run take_piece(Run run, const unsigned char* bytes, int size,
                                   const SourcePlace& place) {
    const int limit = bytes[size - 1] == '\n' ? size - 1 : size;
    switch (line_kind(bytes[0], title_seen_, grid_rows - run.rows_left)) {
      case LineKind::row: {
        --run.rows_left;
        const RowBits bits = Lines::row(bytes);
        run.out = code_row<true>(run.out, run.blank_run, bytes, bits, limit, [&] { return place; });
        return run;
      }
      case LineKind::separator:
        return separator(run);
      case LineKind::title:
        run.out = title_line(run.out, bytes, size, place);
        run.rows_left = grid_rows;
        return run;
      case LineKind::extra_row:
        hooks_.dropped(RowDropped{page_.record, place, grid_rows + extra_rows_++});
        return run;
    }
    return run;
  }

  // Appends the title of the title line of `size` bytes at `bytes` at `out`, which starts a
  // record, and returns the new end.
  unsigned char* title_line(unsigned char* out, const unsigned char* bytes, int size,
                            const SourcePlace& place) {
    int kept = 0;
    while (kept < size && !ends_title(bytes[kept])) ++kept;
    std::uint64_t high = 0;
    for (int i = 0; i < kept; ++i) high |= std::uint64_t{is_high(bytes[i])} << i;
    title_seen_ = true;
    extra_rows_ = 0;
    return records_.title(out, bytes, static_cast<std::size_t>(kept), high, place,
                          records_closed_ + 1, page_);
  }

  ReadBuffer raw_;
  std::unique_ptr<std::uint32_t[]> feeds_;
  RecordOutput<Hooks> records_;
  Hooks hooks_;
  Run run_;
  std::uint64_t line_ = 1;            // of the next piece
  std::uint64_t line_start_ = 0;      // the offset of that line's first byte
  std::uint64_t records_closed_ = 0;  // pages ended by a separator, each with its record
  bool title_seen_ = false;           // the open page's title line has come
  int extra_rows_ = 0;                // rows dropped from the open page
  PageNotes page_;
};

#endif

}  // namespace tolv::detail
