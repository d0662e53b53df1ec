// tolvcheck's machine forms: JSON and SARIF.
#include "check_data.h"

#include "escape.h"
#include "finding_text.h"
#include "read_back_text.h"
#include "tolv/text.h"

#include <iterator>  // std::size
#include <utility>   // std::exchange

namespace tolv {
namespace {

// The kinds' short descriptions, for SARIF's rules, in the order of FindingKind.
constexpr const char* kind_descriptions[] = {
    "a line longer than 41 bytes: its rest is read as a line of its own",
    "text past column 39 is dropped",
    "a CR or NUL in a row: the text after it is dropped",
    "lines that end in CR alone: the file is read as one line",
    "a row past the 24th of a page is dropped",
    "a title line that is empty or starts with a blank",
    "a record whose title readers find elsewhere than it was written",
    "a page with no title and no text: its separator ends nothing",
    "a byte of 0x80 or above, which readers take for a code",
    "a control character, stored as one cell",
    "a record that no reader reads past",
    "a UTF-8 byte order mark that starts the file: the first title is misread",
};
// Ties only the number of descriptions to the number of kinds: a kind added without its text stops
// the build, but two texts in the wrong order still compile.
static_assert(std::size(kind_descriptions) == finding_kind_count);

const char* safety_name(Safety safety) { return safety == Safety::safe ? "safe" : "unsafe"; }

// The key goes out unescaped, so it must hold no quote, backslash or control byte; the callers
// here pass plain literals.
void append_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

void append_string(std::string& out, std::string_view key, std::string_view text) {
  append_key(out, key);
  out += '"';
  append_json_string(out, text);
  out += '"';
}

void append_count(std::string& out, std::string_view key, std::uint64_t n) {
  append_key(out, key);
  append_number(out, n);
}

// A file's name as a relative or absolute URI reference: each byte but the unreserved ones and
// '/' percent-encoded.
std::string uri_of(std::string_view name) {
  std::string uri;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // A colon is not kept, so a name such as "a:b" becomes "a%3Ab" and its start cannot be read as
    // a URI scheme.
    const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                      byte == '~' || byte == '/';
    if (kept) {
      uri += c;
      continue;
    }
    char digits[2];
    put_hex(digits, byte);
    uri += '%';
    // Letters among the hex digits are raised to upper case, the usual form in percent-encoding;
    // decimal digits pass unchanged, so a space gives "%20".
    uri += static_cast<char>(digits[0] >= 'a' ? digits[0] - 'a' + 'A' : digits[0]);
    uri += static_cast<char>(digits[1] >= 'a' ? digits[1] - 'a' + 'A' : digits[1]);
  }
  return uri;
}

// The words of the finding and of its note.
std::string words_of(const Finding& finding) {
  std::string words;
  append_finding_words(words, finding);
  return words;
}

std::string note_of(const Finding& finding) {
  std::string words;
  append_note_words(words, finding);
  return words;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // The loop head does not advance i: each branch must step past what it has consumed, a whole
  // UTF-8 sequence or a single byte.
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char byte = bytes[i];
    if (byte >= 0x80) {
      const std::size_t length = utf8_sequence(bytes + i, text.size() - i).length;
      if (length > 0) {
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
      // The literal puts two backslashes into the output, which a JSON parser reads back as one:
      // byte 0x80 on its own is written as \\x80 and parsed as the text \x80.
      out += "\\\\x";  // the text \xNN
      char digits[2];
      out.append(digits, put_hex(digits, byte));
      ++i;
      continue;
    }
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20) {
      out += "\\u00";
      char digits[2];
      out.append(digits, put_hex(digits, byte));
    } else {
      out += static_cast<char>(byte);
    }
    ++i;
  }
}

// The sink is held by reference and must outlive the document, while the version is copied.
CheckDocument::CheckDocument(BufferedSink& out, DataFormat format, std::string_view version)
    : out_(out), format_(format), version_(version) {}

// Both forms leave an array open, "files" in JSON and "results" in SARIF, for the CheckData
// objects to fill. The output parses as JSON only once finish() has closed it.
void CheckDocument::start() {
  std::string text;
  if (format_ == DataFormat::json) {
    text = "{\"tool\":\"tolvcheck\",";
    append_string(text, "version", version_);
    text += ",\"files\":[";
    out_.append(text);
    return;
  }
  text =
      "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\","
      "\"runs\":[{\"tool\":{\"driver\":{\"name\":\"tolvcheck\",";
  append_string(text, "version", version_);
  text += ",\"rules\":[";
  for (const FindingKindInfo& kind : finding_kinds) {
    // The comma is left out only for the kind of the first table entry, which relies on no kind
    // being listed twice.
    if (kind.kind != finding_kinds[0].kind) text += ',';
    text += '{';
    append_string(text, "id", kind.name);
    text += ",\"shortDescription\":{";
    // Looked up by the kind's own value and not by loop position, so the order of finding_kinds
    // does not matter here.
    append_string(text, "text", kind_descriptions[static_cast<int>(kind.kind)]);
    text += "},\"help\":{\"text\":\"doc/checking.md, Findings: the kinds, each with an example\"},"
            "\"defaultConfiguration\":{";
    append_string(text, "level", kind.severity());
    text += "}}";
  }
  // Closes the rules, the driver and the tool; the run object stays open, since its results and
  // closing counts are still to come. The columnKind given here is what code_point_column() has to
  // match.
  text += "]}},\"columnKind\":\"unicodeCodePoints\",\"results\":[";
  out_.append(text);
}

// Closes the array that start() left open, then adds the counts: at the top level in JSON, in the
// run's property bag in SARIF. The warnings are what remains, so 5 findings with 2 errors give 3;
// errors must not exceed findings, or the unsigned subtraction wraps.
void CheckDocument::finish(std::uint64_t findings, std::uint64_t errors) {
  std::string text = "],";
  if (format_ == DataFormat::sarif) text += "\"properties\":{";
  append_count(text, "findings", findings);
  text += ',';
  append_count(text, "errors", errors);
  text += ',';
  append_count(text, "warnings", findings - errors);
  text += format_ == DataFormat::sarif ? "}}]}\n" : "}\n";
  out_.append(text);
}

CheckData::CheckData(CheckDocument& document, std::string_view name, const KindSet& reported,
                     std::string_view source)
    : document_(document), name_(name), reported_(reported), source_(source) {
  // In JSON the file's object is opened on construction, so one CheckData must be finished before
  // the next is made, or their objects would interleave. SARIF has no object per file here and
  // writes nothing yet.
  if (document_.format() != DataFormat::json) return;
  item_.clear();
  // Asking first_file() also clears its flag, so it is asked just once for each file.
  if (!document_.first_file()) item_ += ',';
  item_ += '{';
  append_string(item_, "name", name_);
  item_ += ",\"findings\":[";
  document_.out().append(item_);
}

// Counts each closed record, faulty or not, so that finish() can set the first faulty one against
// the total. Issues of other kinds leave first_faulty_ alone, as do later faulty records.
void CheckData::closed(const RecordClosed& record) {
  ++records_;
  if (record.issue == nullptr || record.issue->kind != ReadBackKind::faulty) return;
  if (first_faulty_ == no_record) first_faulty_ = record.number;
}

void CheckData::found(const Finding& finding) {
  // A kind not reported returns before the counts and the comma flags are touched, so it leaves
  // neither a gap in the totals nor a stray comma.
  if (!reported_[static_cast<std::size_t>(finding.kind)]) return;
  ++count_;
  errors_ += info_of(finding.kind).is_error;
  item_.clear();
  // JSON lists a file's findings in the file's object; SARIF, every file's in one list.
  const bool first = document_.format() == DataFormat::json ? std::exchange(first_in_file_, false)
                                                           : document_.first_item();
  if (!first) item_ += ',';
  if (document_.format() == DataFormat::json) {
    write_json(finding);
  } else {
    write_sarif(finding);
  }
  document_.out().append(item_);
}

void CheckData::write_json(const Finding& finding) {
  item_ += '{';
  append_string(item_, "kind", info_of(finding.kind).name);
  item_ += ',';
  append_string(item_, "severity", info_of(finding.kind).severity());
  item_ += ',';
  append_count(item_, "line", finding.place.line);
  item_ += ',';
  append_count(item_, "column", finding.place.column);
  item_ += ',';
  append_count(item_, "offset", finding.place.offset);
  // "record", like "fix" below, is left out when there is nothing to tell, so readers must treat
  // both keys as optional.
  if (finding.record != no_record) {
    item_ += ',';
    append_count(item_, "record", finding.record);
  }
  item_ += ',';
  append_string(item_, "message", words_of(finding));
  item_ += ',';
  append_string(item_, "note", note_of(finding));
  if (finding.has_edit) {
    const Edit& edit = finding.edit;
    item_ += ",\"fix\":{";
    // Both are byte offsets into the source, with the end exclusive; equal values mean a pure
    // insertion.
    append_count(item_, "start", edit.start);
    item_ += ',';
    append_count(item_, "end", edit.end);
    item_ += ',';
    append_string(item_, "replacement", edit.replacement());
    item_ += ',';
    append_string(item_, "safety", safety_name(edit.safety));
    item_ += '}';
  }
  item_ += '}';
}

// Builds one SARIF result: rule, level, message, location and, where there is an edit, a fix. The
// brackets are written by hand across several literals, so a field moved or added must keep them
// balanced.
void CheckData::write_sarif(const Finding& finding) {
  const std::string uri = uri_of(name_);
  // The region covers at least one byte: an edit from 10 to 14 gives 4, while an insertion at 10,
  // or no edit, gives 1.
  const std::uint64_t length =
      finding.has_edit && finding.edit.end > finding.edit.start ? finding.edit.end - finding.edit.start
                                                                : 1;
  item_ += '{';
  append_string(item_, "ruleId", info_of(finding.kind).name);
  item_ += ',';
  append_string(item_, "level", info_of(finding.kind).severity());
  item_ += ",\"message\":{";
  // The result has a single message text, so the words and the note that JSON keeps apart are
  // joined into sentences.
  append_string(item_, "text", words_of(finding) + ". " + note_of(finding));
  item_ += "},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{";
  append_string(item_, "uri", uri);
  item_ += "},\"region\":{";
  append_count(item_, "startLine", finding.place.line);
  item_ += ',';
  append_count(item_, "startColumn", code_point_column(finding.place));
  item_ += ',';
  append_count(item_, "byteOffset", finding.place.offset);
  item_ += ',';
  append_count(item_, "byteLength", length);
  item_ += "}}}]";
  if (finding.has_edit) {
    const Edit& edit = finding.edit;
    item_ += ",\"fixes\":[{\"description\":{";
    append_string(item_, "text", note_of(finding));
    item_ += "},\"artifactChanges\":[{\"artifactLocation\":{";
    append_string(item_, "uri", uri);
    item_ += "},\"replacements\":[{\"deletedRegion\":{";
    append_count(item_, "byteOffset", edit.start);
    item_ += ',';
    // Unlike the region's length above, this one may be 0, which makes the replacement an
    // insertion.
    append_count(item_, "byteLength", edit.end - edit.start);
    item_ += "},\"insertedContent\":{";
    append_string(item_, "text", edit.replacement());
    item_ += "}}]}],\"properties\":{";
    append_string(item_, "safety", safety_name(edit.safety));
    item_ += "}}]";
  }
  item_ += '}';
}

// The column of `place` in code points, as SARIF counts them: the bytes before it on its line
// that start a UTF-8 sequence, or any other byte, each count one.
std::uint64_t CheckData::code_point_column(const SourcePlace& place) const {
  // A place without a column, or one beyond the source, keeps its column as it is; the walk below
  // would otherwise read past the bytes.
  if (place.column == 0 || place.offset > source_.size()) return place.column;
  std::uint64_t column = 1;
  // Starts at the line's first byte, column - 1 bytes back. With the line at offset 100 and the
  // place at 103, column 4, a two-byte character and a letter move i from 100 to 102 to 103, and
  // the result is column 3.
  for (std::uint64_t i = place.offset - (place.column - 1); i < place.offset;) {
    const auto* at = reinterpret_cast<const unsigned char*>(source_.data()) + i;
    // The size passed ends at the place, so a character that straddles it is not taken whole; a
    // length of 0 still moves on by one byte, which keeps the loop going forward.
    const std::size_t length = utf8_sequence(at, static_cast<std::size_t>(place.offset - i)).length;
    i += length > 0 ? length : 1;
    ++column;
  }
  return column;
}

// Ends the file's JSON object: closes its findings, then adds the edits, the lost pages and the
// counts. No finding may be told after this. SARIF carries its edits in the results and needs no
// end per file.
void CheckData::finish(const std::vector<SourceEdit>& fixes) {
  if (document_.format() != DataFormat::json) return;
  item_ = "],\"fixes\":[";
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    const SourceEdit& edit = fixes[i];
    if (i > 0) item_ += ',';
    item_ += '{';
    append_count(item_, "start", edit.start.offset);
    item_ += ',';
    append_count(item_, "end", edit.end.offset);
    item_ += ',';
    append_count(item_, "line", edit.start.line);
    item_ += ',';
    append_count(item_, "column", edit.start.column);
    item_ += ',';
    append_string(item_, "replacement", edit.text);
    item_ += '}';
  }
  item_ += ']';
  // Present only if closed() saw a faulty record.
  if (first_faulty_ != no_record) {
    item_ += ",\"pages_lost\":{";
    append_count(item_, "first_faulty_record", first_faulty_);
    item_ += ',';
    append_count(item_, "records", records_);
    item_ += ',';
    std::string words;
    append_pages_lost_words(words, first_faulty_, records_);
    append_string(item_, "note", words);
    item_ += '}';
  }
  item_ += ',';
  // Both totals cover reported kinds alone, so they agree with the findings listed above them.
  append_count(item_, "count", count_);
  item_ += ',';
  append_count(item_, "errors", errors_);
  item_ += '}';
  document_.out().append(item_);
}

}  // namespace tolv
