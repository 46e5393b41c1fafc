//===-- Core/fortran_io.h - file units, list-directed and formatted I/O -*- C++ -*-===//
/// \file
/// \brief The model's one layer of file input and output.
///
/// Every input and output of the model goes through numbered file units, as
/// the model's file conventions describe them:
///  - a table of units (open with status old/new/replace/unknown, formatted or
///    unformatted, sequential, direct or stream access; inquire, close,
///    rewind, backspace); unit 6 is standard output and is always open; a
///    write to a unit nobody opened goes to "fort.<unit>" in the run directory;
///  - list-directed input (`read_list`, `ListReader`): items separated by
///    blanks, commas or a slash that ends the read, continuation onto the next
///    line, r*c repeat counts, null values that leave the target unchanged,
///    quoted or bare character items, D and E exponents, logical values;
///  - formatted output from a Fortran format text (`format`, `write`), e.g.
///    "(i4,2a)" or "(e14.6,6000(1x,e14.6))", with format reversion and
///    asterisk-filled fields that are too narrow;
///  - list-directed output (`list_string`, `write_list`);
///  - unformatted sequential records framed by 4-byte little-endian lengths,
///    direct-access records without framing, and raw streams.
///
/// A read error, an end of file or a file that cannot be opened ends the run
/// through the fatal handler with a message that names the file and, for
/// text files, the line.  So does every write, flush and close that fails
/// (a full disk, a quota): "write error on file "<name>": <reason>".  The default handler writes the message to standard
/// error and exits with status 2; the message-passing layer installs one that
/// ends every process through parallel_abort.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Core/farray.h"

namespace talvex::fio {

enum class Status { Old, New, Replace, Unknown, Scratch };
enum class Form { Formatted, Unformatted };
enum class Access { Sequential, Direct, Stream };
enum class Position { Rewind, Append };

/// Result of a read that the caller checks itself (Fortran iostat/end=).
enum class ReadStatus { Ok, End, Error };

// ---------------------------------------------------------------------------
// Fatal errors of the layer
// ---------------------------------------------------------------------------
using FatalHandler = void (*)(const std::string& message);
/// Installs the handler that ends the run on an I/O failure; returns the old.
FatalHandler set_fatal_handler(FatalHandler h);
[[noreturn]] void fatal(const std::string& message);

// ---------------------------------------------------------------------------
// Unit table
// ---------------------------------------------------------------------------
/// Opens `file` on `unit`.  recl is the record length in bytes (direct access).
/// Any failure (status old on a missing file, new on an existing one, a unit
/// that is open on another file) is fatal and names the file.
void open(int unit, const std::string& file, Status status = Status::Unknown,
          Form form = Form::Formatted, Access access = Access::Sequential,
          long recl = 0, Position position = Position::Rewind);
/// As open, but returns false instead of ending the run when the file cannot
/// be opened (Fortran iostat on open).
bool try_open(int unit, const std::string& file, Status status = Status::Unknown,
              Form form = Form::Formatted, Access access = Access::Sequential,
              long recl = 0, Position position = Position::Rewind);
bool is_open(int unit);
/// Name of the file open on `unit` ("" when none).
std::string unit_file(int unit);
/// Line number of the last line read from a formatted unit (0 before any).
long line_number(int unit);
/// Flushes and closes the unit; a failure (which the file system may report
/// only here) ends the run naming the file, after the unit has left the
/// table.
void close(int unit);
/// Closes the file and deletes it (Fortran close with status 'delete').
void close_delete(int unit);
void rewind(int unit);
/// Steps back one record; a no-op at the start of a file.
void backspace(int unit);
/// Writes the unit's buffered output; a failure ends the run naming the file.
void flush(int unit);
bool file_exists(const std::string& path);
/// Closes every unit and forgets every auto-opened fort.N (for unit tests).
void reset_units();

// ---------------------------------------------------------------------------
// Values passed to formatted and list-directed output
// ---------------------------------------------------------------------------
/// A run of values of one type (an array section, an implied-do list).
template <class T>
struct Seq {
  const T* p;
  std::size_t n;
  long stride = 1;
};
template <class T>
Seq<T> seq(const T* p, std::size_t n, long stride = 1) {
  return Seq<T>{p, n, stride};
}
template <class T, int R>
Seq<T> seq(const FArray<T, R>& a) {
  return Seq<T>{a.data(), a.size(), 1};
}

/// One output item after flattening: an integer, a real, a logical or text.
struct OutItem {
  enum Kind { Int, Real, Logical, Text } kind;
  long long i = 0;
  double r = 0;
  bool single = false;  // a 4-byte real (list-directed output prints fewer digits)
  std::string_view s;
};

namespace detail {
void push(std::vector<OutItem>& v, const std::string& s);
void push(std::vector<OutItem>& v, std::string_view s);
void push(std::vector<OutItem>& v, const char* s);
void push(std::vector<OutItem>& v, char c) = delete;
void push(std::vector<OutItem>& v, bool b);
void push(std::vector<OutItem>& v, double d);
void push(std::vector<OutItem>& v, float f);
template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                        !std::is_same_v<I, char>, int> = 0>
void push(std::vector<OutItem>& v, I i) {
  OutItem it{OutItem::Int};
  it.i = static_cast<long long>(i);
  v.push_back(it);
}
template <class T>
void push(std::vector<OutItem>& v, const Seq<T>& s) {
  for (std::size_t k = 0; k < s.n; ++k) push(v, s.p[static_cast<long>(k) * s.stride]);
}
template <class T>
void push(std::vector<OutItem>& v, const std::vector<T>& s) {
  for (const auto& x : s) push(v, x);
}
std::string format_items(std::string_view fmt, const std::vector<OutItem>& items);
std::string list_items(const std::vector<OutItem>& items);
void write_text(int unit, const std::string& text);
}  // namespace detail

/// Formats the values with a Fortran format text, e.g. "(i4,2a)".  Records
/// are separated by '\n' (a '/' or format reversion starts a new record);
/// the result has no final newline.
template <class... A>
std::string format(std::string_view fmt, const A&... args) {
  std::vector<OutItem> v;
  v.reserve(sizeof...(A));
  (detail::push(v, args), ...);
  return detail::format_items(fmt, v);
}

/// List-directed output of the values (widths are free): one record.
template <class... A>
std::string list_string(const A&... args) {
  std::vector<OutItem> v;
  (detail::push(v, args), ...);
  return detail::list_items(v);
}

/// Formatted write of the values on `unit` (each record ends in a newline).
template <class... A>
void write(int unit, std::string_view fmt, const A&... args) {
  detail::write_text(unit, format(fmt, args...));
}
/// List-directed write of the values on `unit`: one record.
template <class... A>
void write_list(int unit, const A&... args) {
  detail::write_text(unit, list_string(args...));
}
/// Writes one record holding exactly `line`.
void write_line(int unit, std::string_view line);

// ---------------------------------------------------------------------------
// List-directed input
// ---------------------------------------------------------------------------
/// Fixed-length character target: the item is cut or blank-padded to `len`.
struct Chars {
  std::string* s;
  std::size_t len;
};
inline Chars chars(std::string& s, std::size_t len) { return Chars{&s, len}; }

/// Target for a run of values (an implied-do list in a read).
template <class T>
struct MutSeq {
  T* p;
  std::size_t n;
  long stride = 1;
};
template <class T>
MutSeq<T> mseq(T* p, std::size_t n, long stride = 1) {
  return MutSeq<T>{p, n, stride};
}

/// One list-directed read statement.  The read starts on a new record of the
/// unit (or on the text of an internal read), continues onto further lines
/// while targets remain, and discards the rest of the last line read when it
/// is destroyed or `finish()` is called.  A slash ends the read: every later
/// target keeps its value.
class ListReader {
 public:
  /// A read from a file unit.  With `soft`, end of file and bad values set
  /// status() instead of ending the run.
  explicit ListReader(int unit, bool soft = false);
  /// An internal read from `text`; `what` names the source in messages.
  ListReader(std::string_view text, std::string what, bool soft = false);
  ~ListReader();
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;

  ListReader& get(int& v);
  ListReader& get(long& v);
  ListReader& get(long long& v);
  ListReader& get(double& v);
  ListReader& get(float& v);
  ListReader& get(bool& v);
  ListReader& get(std::string& v);  // character of any length
  ListReader& get(Chars v);
  template <class T>
  ListReader& get(MutSeq<T> s) {
    for (std::size_t k = 0; k < s.n; ++k) get(s.p[static_cast<long>(k) * s.stride]);
    return *this;
  }
  template <class T>
  ListReader& operator>>(T&& v) {
    return get(std::forward<T>(v));
  }

  /// Ok, or End / Error in a soft read once a target could not be filled.
  ReadStatus status() const { return status_; }
  /// True after a slash ended the read.
  bool ended() const { return slash_; }
  void finish();

 private:
  enum class Tok { Value, Null, EndOfRead };
  Tok next_token(std::string& tok, bool want_text);
  bool next_line();
  [[noreturn]] void fail_value(const std::string& what, const std::string& tok);
  void mark(ReadStatus s, const std::string& msg);
  std::string where() const;

  int unit_ = -1;
  std::string internal_;
  std::string what_;
  std::string line_;
  std::size_t pos_ = 0;
  bool have_line_ = false;
  bool slash_ = false;
  bool soft_ = false;
  bool done_ = false;
  long repeat_left_ = 0;
  bool repeat_null_ = false;
  bool comma_open_ = false;  // the last value's separator may still take a comma
  std::string repeat_tok_;
  ReadStatus status_ = ReadStatus::Ok;
};

/// read(unit, *) targets...: ends the run on end of file or a bad value.
template <class... A>
void read_list(int unit, A&&... targets) {
  ListReader r(unit);
  (r.get(std::forward<A>(targets)), ...);
}
/// As read_list, but returns End or Error instead of ending the run.
template <class... A>
ReadStatus read_list_stat(int unit, A&&... targets) {
  ListReader r(unit, true);
  (r.get(std::forward<A>(targets)), ...);
  return r.status();
}
/// read(text, *) targets...; `what` names the source in messages.
template <class... A>
void read_text(std::string_view text, const std::string& what, A&&... targets) {
  ListReader r(text, what);
  (r.get(std::forward<A>(targets)), ...);
}

/// Reads the next line of a formatted unit (format '(a)'), without its
/// newline.  Returns false at end of file.
bool read_line(int unit, std::string& line);
/// read(unit, '(a)') into a character of length len: cut or blank-padded.
bool read_line(int unit, std::string& line, std::size_t len);

// ---------------------------------------------------------------------------
// Binary records
// ---------------------------------------------------------------------------
/// Bytes of one binary item: a scalar or a run of values.
struct Bytes {
  void* p;
  std::size_t n;
};
struct CBytes {
  const void* p;
  std::size_t n;
};
template <class T>
CBytes bytes(const T& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  return CBytes{&v, sizeof(T)};
}
template <class T>
CBytes bytes(const T* p, std::size_t n) {
  return CBytes{p, n * sizeof(T)};
}
template <class T, int R>
CBytes bytes(const FArray<T, R>& a) {
  return CBytes{a.data(), a.size() * sizeof(T)};
}
template <class T>
Bytes mbytes(T& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  return Bytes{&v, sizeof(T)};
}
template <class T>
Bytes mbytes(T* p, std::size_t n) {
  return Bytes{p, n * sizeof(T)};
}
template <class T, int R>
Bytes mbytes(FArray<T, R>& a) {
  return Bytes{a.data(), a.size() * sizeof(T)};
}

/// One unformatted sequential record made of the items, framed by its length.
void write_record(int unit, std::initializer_list<CBytes> items);
/// Reads one framed record into the items; a record shorter than the items is
/// fatal, a longer one has its rest skipped.  Returns false at end of file.
bool read_record(int unit, std::initializer_list<Bytes> items);
/// Direct access: record `rec` (from 1) of the unit's record length.
void write_direct(int unit, long rec, std::initializer_list<CBytes> items);
/// Returns false when the record lies beyond the end of the file.
bool read_direct(int unit, long rec, std::initializer_list<Bytes> items);
/// Raw stream output and input at the current position.
void write_stream(int unit, std::initializer_list<CBytes> items);
bool read_stream(int unit, std::initializer_list<Bytes> items);

}  // namespace talvex::fio
