//===-- Core/fortran_io.cpp - file units, list-directed and formatted I/O -*- C++ -*-===//
#include "Core/fortran_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace talvex::fio {

// ---------------------------------------------------------------------------
// Fatal errors
// ---------------------------------------------------------------------------
namespace {
void default_fatal(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "talvex: %s\n", message.c_str());
  std::exit(2);
}
FatalHandler g_fatal = default_fatal;
}  // namespace

FatalHandler set_fatal_handler(FatalHandler h) {
  FatalHandler old = g_fatal;
  g_fatal = h ? h : default_fatal;
  return old;
}

namespace {
// Depth of fatal handling in progress.  While the handler runs (it writes
// its message and closes every unit), a further write failure must not start
// another fatal exit: it is ignored, and the run ends with the first message.
int g_fatal_depth = 0;
struct FatalDepth {
  FatalDepth() { ++g_fatal_depth; }
  ~FatalDepth() { --g_fatal_depth; }
};
}  // namespace

void fatal(const std::string& message) {
  {
    FatalDepth depth;
    g_fatal(message);
  }
  // A handler must not return; if it does, end the process all the same.
  std::exit(2);
}

// ---------------------------------------------------------------------------
// Unit table
// ---------------------------------------------------------------------------
namespace {

struct Unit {
  std::string path;
  FILE* f = nullptr;
  Form form = Form::Formatted;
  Access access = Access::Sequential;
  long recl = 0;
  long line = 0;                 // lines read so far (formatted)
  std::vector<long> line_start;  // offsets of the lines read (for backspace)
  bool is_stdout = false;
  bool writing = false;  // last operation was a write (sequential files)
  long offset = -1;      // file offset of the next line to read (-1: ask the file)
};

std::map<int, std::unique_ptr<Unit>>& units() {
  static std::map<int, std::unique_ptr<Unit>> table;
  return table;
}

// A write, flush or close that failed: the run ends with the file named
// (a full disk, a quota, an input/output error), unless a fatal exit is
// already under way.
void write_failed(const std::string& path, int err) {
  if (g_fatal_depth > 0) return;
  fatal("write error on file \"" + path + "\": " + std::strerror(err));
}

// Flushes the buffered output of the unit; a failure ends the run.
void flush_checked(Unit* u) {
  if (u->f && std::fflush(u->f) != 0) write_failed(u->path, errno);
}

Unit* find_unit(int unit) {
  auto& t = units();
  auto it = t.find(unit);
  if (it != t.end()) return it->second.get();
  if (unit == 6) {
    // Standard output is open from the start (and again after a close).
    auto u = std::make_unique<Unit>();
    u->path = "(standard output)";
    u->f = stdout;
    u->is_stdout = true;
    Unit* p = u.get();
    t[6] = std::move(u);
    return p;
  }
  return nullptr;
}

const char* status_name(Status s) {
  switch (s) {
    case Status::Old: return "old";
    case Status::New: return "new";
    case Status::Replace: return "replace";
    case Status::Unknown: return "unknown";
    case Status::Scratch: return "scratch";
  }
  return "?";
}

// Opens the file; returns an empty string on success, else the reason.
std::string do_open(int unit, const std::string& file, Status status, Form form, Access access,
                    long recl, Position position) {
  auto& t = units();
  if (Unit* u = find_unit(unit)) {
    if (u->is_stdout) {
      t.erase(unit);
    } else if (u->path == file) {
      return "";  // re-opening the same file on its unit keeps it open
    } else {
      return "unit " + std::to_string(unit) + " is already open on \"" + u->path + "\"";
    }
  }
  if (access == Access::Direct && recl <= 0) return "direct access needs a record length";
  const bool exists = file_exists(file);
  if (status == Status::Old && !exists) return "no such file";
  if (status == Status::New && exists) return "file exists already";
  const char* mode = nullptr;
  if (status == Status::Replace || status == Status::New || status == Status::Scratch ||
      (status == Status::Unknown && !exists))
    mode = "w+b";
  else
    mode = "r+b";
  FILE* f = std::fopen(file.c_str(), mode);
  if (!f && std::strcmp(mode, "r+b") == 0) f = std::fopen(file.c_str(), "rb");  // read-only input
  if (!f) return std::strerror(errno);
  if (position == Position::Append) std::fseek(f, 0, SEEK_END);
  auto u = std::make_unique<Unit>();
  u->path = file;
  u->f = f;
  u->form = form;
  u->access = access;
  u->recl = recl;
  t[unit] = std::move(u);
  return "";
}

// The unit for a write: a unit nobody opened goes to "fort.<unit>".
Unit* write_unit(int unit, Form form) {
  Unit* u = find_unit(unit);
  if (!u) {
    std::string why = do_open(unit, "fort." + std::to_string(unit), Status::Unknown, form,
                              Access::Sequential, 0, Position::Rewind);
    if (!why.empty()) fatal("cannot open file \"fort." + std::to_string(unit) + "\": " + why);
    u = find_unit(unit);
  }
  return u;
}

Unit* read_unit(int unit) {
  Unit* u = find_unit(unit);
  if (!u || u->is_stdout) fatal("read from unit " + std::to_string(unit) + ", which is not open");
  return u;
}

// Before reading after a write (or the reverse) the C library needs a seek.
void switch_to_read(Unit* u) {
  if (u->writing) {
    u->offset = -1;
    flush_checked(u);
    std::fseek(u->f, 0, SEEK_CUR);
    u->writing = false;
  }
}
void switch_to_write(Unit* u) {
  if (!u->writing && !u->is_stdout) {
    std::fseek(u->f, 0, SEEK_CUR);
    u->writing = true;
  }
}

}  // namespace

void open(int unit, const std::string& file, Status status, Form form, Access access, long recl,
          Position position) {
  std::string why = do_open(unit, file, status, form, access, recl, position);
  if (!why.empty())
    fatal("cannot open file \"" + file + "\" (status " + status_name(status) + ") on unit " +
          std::to_string(unit) + ": " + why);
}

bool try_open(int unit, const std::string& file, Status status, Form form, Access access,
              long recl, Position position) {
  return do_open(unit, file, status, form, access, recl, position).empty();
}

bool is_open(int unit) { return find_unit(unit) != nullptr; }

std::string unit_file(int unit) {
  Unit* u = find_unit(unit);
  return u ? u->path : std::string();
}

long line_number(int unit) {
  Unit* u = find_unit(unit);
  return u ? u->line : 0;
}

void close(int unit) {
  auto& t = units();
  auto it = t.find(unit);
  if (it == t.end()) return;
  // The unit leaves the table before any failure is reported, so the fatal
  // exit (which closes every unit still open) does not meet it again.
  std::unique_ptr<Unit> u = std::move(it->second);
  t.erase(it);
  if (u->is_stdout) {
    flush_checked(u.get());
    return;
  }
  if (!u->f) return;
  int err = 0;
  // A sequential file ends after the last record written, as when an
  // earlier, longer file of the same name is overwritten.
  if (std::fflush(u->f) != 0) err = errno;
  struct stat st;
  const bool regular = ::fstat(::fileno(u->f), &st) == 0 && S_ISREG(st.st_mode);
  if (err == 0 && regular && u->writing && u->access == Access::Sequential) {
    const long end = std::ftell(u->f);
    if (end < 0 || ::ftruncate(::fileno(u->f), end) != 0) err = errno;
  }
  // The file system may report a failed write only when the file is closed.
  if (std::fclose(u->f) != 0 && err == 0) err = errno;
  u->f = nullptr;
  if (err != 0) write_failed(u->path, err);
}

void close_delete(int unit) {
  std::string path = unit_file(unit);
  close(unit);
  if (!path.empty()) std::remove(path.c_str());
}

void rewind(int unit) {
  Unit* u = find_unit(unit);
  if (!u || u->is_stdout) return;
  flush_checked(u);
  std::fseek(u->f, 0, SEEK_SET);
  u->writing = false;
  u->offset = -1;
  u->line = 0;
  u->line_start.clear();
}

void backspace(int unit) {
  Unit* u = find_unit(unit);
  if (!u || u->is_stdout) return;
  flush_checked(u);
  u->writing = false;
  if (u->form == Form::Formatted) {
    if (u->line == 0) return;
    --u->line;
    u->offset = u->line_start[static_cast<std::size_t>(u->line)];
    std::fseek(u->f, u->offset, SEEK_SET);
    u->line_start.resize(static_cast<std::size_t>(u->line));
    return;
  }
  if (u->access != Access::Sequential) return;
  // Unformatted sequential: the 4-byte length behind the previous record.
  long pos = std::ftell(u->f);
  if (pos < 8) {
    std::fseek(u->f, 0, SEEK_SET);
    return;
  }
  std::int32_t len = 0;
  std::fseek(u->f, pos - 4, SEEK_SET);
  if (std::fread(&len, 4, 1, u->f) != 1) return;
  std::fseek(u->f, std::max<long>(0, pos - 8 - len), SEEK_SET);
}

void flush(int unit) {
  Unit* u = find_unit(unit);
  if (u) flush_checked(u);
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void reset_units() {
  auto& t = units();
  for (auto& [k, u] : t)
    if (u->f && !u->is_stdout) std::fclose(u->f);
  t.clear();
}

// ---------------------------------------------------------------------------
// Output items and text output
// ---------------------------------------------------------------------------
namespace detail {

void push(std::vector<OutItem>& v, const std::string& s) {
  OutItem it{OutItem::Text};
  it.s = s;
  v.push_back(it);
}
void push(std::vector<OutItem>& v, std::string_view s) {
  OutItem it{OutItem::Text};
  it.s = s;
  v.push_back(it);
}
void push(std::vector<OutItem>& v, const char* s) { push(v, std::string_view(s)); }
void push(std::vector<OutItem>& v, bool b) {
  OutItem it{OutItem::Logical};
  it.i = b;
  v.push_back(it);
}
void push(std::vector<OutItem>& v, double d) {
  OutItem it{OutItem::Real};
  it.r = d;
  v.push_back(it);
}
void push(std::vector<OutItem>& v, float f) {
  OutItem it{OutItem::Real};
  it.r = f;
  it.single = true;
  v.push_back(it);
}

void write_text(int unit, const std::string& text) {
  Unit* u = write_unit(unit, Form::Formatted);
  switch_to_write(u);
  if (std::fwrite(text.data(), 1, text.size(), u->f) != text.size() ||
      std::fputc('\n', u->f) == EOF) {
    write_failed(u->path, errno);
    return;
  }
  if (u->is_stdout) flush_checked(u);
}

}  // namespace detail

void write_line(int unit, std::string_view line) { detail::write_text(unit, std::string(line)); }

// ---------------------------------------------------------------------------
// Edit descriptors
// ---------------------------------------------------------------------------
namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(std::max(w, 0)), '*'); }

std::string rjust(const std::string& s, int w) {
  if (static_cast<int>(s.size()) > w) return stars(w);
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

std::string edit_i(long long v, int w, int m) {
  unsigned long long mag = v < 0 ? static_cast<unsigned long long>(-(v + 1)) + 1ULL
                                 : static_cast<unsigned long long>(v);
  std::string digits = std::to_string(mag);
  if (m >= 0 && static_cast<int>(digits.size()) < m)
    digits = std::string(static_cast<std::size_t>(m) - digits.size(), '0') + digits;
  if (m == 0 && v == 0) digits.clear();
  std::string s = (v < 0 ? "-" : "") + digits;
  if (w == 0) return s;
  return rjust(s, w);
}

std::string nonfinite(double v, int w) {
  std::string s = std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity");
  if (!std::isnan(v) && static_cast<int>(s.size()) > w) s = v < 0 ? "-Inf" : "Inf";
  return rjust(s, w);
}

std::string edit_f(double v, int w, int d) {
  if (!std::isfinite(v)) return nonfinite(v, w);
  char buf[512];
  // The decimal point is always written, also with no digit after it ("2.").
  // A negative value rounded to 0 keeps its sign ("-0.00").
  std::snprintf(buf, sizeof buf, "%#.*f", d, v);
  std::string s = buf;
  if (w == 0) return s;
  if (static_cast<int>(s.size()) > w) {
    // Drop the optional leading zero before the decimal point.
    if (s.rfind("0.", 0) == 0)
      s.erase(0, 1);
    else if (s.rfind("-0.", 0) == 0)
      s.erase(1, 1);
  }
  return rjust(s, w);
}

// Decimal digits and exponent: v = 0.d1d2..dn * 10^e (n significant digits).
void sig_digits(double v, int n, std::string& digits, int& e) {
  if (v == 0) {
    digits.assign(static_cast<std::size_t>(n), '0');
    e = 0;
    return;
  }
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*e", std::max(n - 1, 0), std::fabs(v));
  // buf: d.ddddde[+-]xx
  std::string b = buf;
  std::size_t epos = b.find('e');
  digits.clear();
  for (std::size_t k = 0; k < epos; ++k)
    if (b[k] != '.') digits.push_back(b[k]);
  if (n == 0) digits.clear();
  e = std::atoi(b.c_str() + epos + 1) + 1;
}

std::string exponent_field(int e, int ew) {
  // Ew.d: "E+xx" for |e| <= 99, "+xxx" for |e| <= 999; Ee given: E and e digits.
  char sign = e < 0 ? '-' : '+';
  int a = std::abs(e);
  if (ew > 0) {
    std::string d = std::to_string(a);
    if (static_cast<int>(d.size()) > ew) return "";
    return std::string("E") + sign + std::string(static_cast<std::size_t>(ew) - d.size(), '0') + d;
  }
  if (a <= 99) return std::string("E") + sign + (a < 10 ? "0" : "") + std::to_string(a);
  if (a <= 999) return std::string(1, sign) + std::to_string(a);
  return "";
}

std::string edit_e(double v, int w, int d, int ew, int scale) {
  if (!std::isfinite(v)) return nonfinite(v, w);
  std::string digits;
  int e = 0;
  std::string s;
  if (scale <= 0) {
    // 0.ddd form; kP with k <= 0 puts -k zeros after the point.
    int nd = d + scale;
    sig_digits(v, std::max(nd, 0), digits, e);
    if (v == 0) e = 0;
    std::string mant = "0." + std::string(static_cast<std::size_t>(-scale), '0') + digits;
    std::string ex = exponent_field(v == 0 ? 0 : e - scale, ew);
    if (ex.empty()) return stars(w);
    s = mant + ex;
  } else {
    sig_digits(v, d + 1, digits, e);
    if (v == 0) e = 1;
    std::string mant = digits.substr(0, static_cast<std::size_t>(scale)) + "." +
                       digits.substr(static_cast<std::size_t>(scale));
    std::string ex = exponent_field(e - scale, ew);
    if (ex.empty()) return stars(w);
    s = mant + ex;
  }
  if (std::signbit(v) && v != 0) s = "-" + s;
  if (static_cast<int>(s.size()) > w && s.rfind("0.", 0) == 0) s.erase(0, 1);
  if (static_cast<int>(s.size()) > w && s.rfind("-0.", 0) == 0) s.erase(1, 1);
  return rjust(s, w);
}

std::string edit_es(double v, int w, int d, int ew) {
  if (!std::isfinite(v)) return nonfinite(v, w);
  std::string digits;
  int e = 0;
  sig_digits(v, d + 1, digits, e);
  if (v == 0) e = 1;
  std::string ex = exponent_field(e - 1, ew);
  if (ex.empty()) return stars(w);
  std::string s = digits.substr(0, 1) + "." + digits.substr(1) + ex;
  if (std::signbit(v) && v != 0) s = "-" + s;
  return rjust(s, w);
}

std::string edit_g(double v, int w, int d, int ew) {
  if (!std::isfinite(v)) return nonfinite(v, w);
  double a = std::fabs(v);
  if (a == 0 || (a >= 0.1 - 0.5 * std::pow(10.0, -d - 1) && a < std::pow(10.0, d) - 0.5)) {
    // F editing with d - (exponent) digits after the point, then 4 blanks.
    int e = a == 0 ? 1 : static_cast<int>(std::floor(std::log10(a))) + 1;
    if (a != 0) {
      std::string digits;
      sig_digits(v, d, digits, e);
    }
    int n = ew > 0 ? ew + 2 : 4;
    std::string f = edit_f(v, w - n, std::max(d - e, 0));
    return f + std::string(static_cast<std::size_t>(n), ' ');
  }
  return edit_e(v, w, d, ew, 0);
}

// ---------------------------------------------------------------------------
// Format parsing
// ---------------------------------------------------------------------------
struct FNode {
  enum Kind { Group, Desc, Literal, Slash, Colon } kind = Desc;
  int repeat = 1;
  char code = 0;  // 'A','I','F','E','S'(ES),'N'(EN),'G','L','X','P','T'
  int w = -1, d = -1, e = -1;
  std::string text;
  std::vector<FNode> kids;
};

struct FParser {
  std::string_view s;
  std::size_t p = 0;
  std::string_view whole;

  [[noreturn]] void bad(const std::string& what) {
    fatal("bad format \"" + std::string(whole) + "\": " + what);
  }
  void skip() {
    while (p < s.size() && (s[p] == ' ' || s[p] == ',')) ++p;
  }
  bool digit() const { return p < s.size() && std::isdigit(static_cast<unsigned char>(s[p])); }
  int number() {
    int n = 0;
    while (digit()) n = n * 10 + (s[p++] - '0');
    return n;
  }
  std::vector<FNode> list(bool top) {
    std::vector<FNode> out;
    for (;;) {
      skip();
      if (p >= s.size()) {
        if (top) return out;
        bad("missing )");
      }
      if (s[p] == ')') {
        ++p;
        return out;
      }
      out.push_back(item());
    }
  }
  FNode item() {
    FNode n;
    bool neg = false;
    if (s[p] == '-' || s[p] == '+') {
      neg = s[p] == '-';
      ++p;
    }
    int rep = -1;
    if (digit()) rep = number();
    if (neg) rep = -rep;
    if (p >= s.size()) bad("unexpected end");
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[p])));
    if (c == '(') {
      ++p;
      n.kind = FNode::Group;
      n.repeat = rep < 0 ? 1 : rep;
      n.kids = list(false);
      return n;
    }
    if (c == '\'' || c == '"') {
      char q = s[p++];
      n.kind = FNode::Literal;
      for (;;) {
        if (p >= s.size()) bad("unterminated text");
        if (s[p] == q) {
          if (p + 1 < s.size() && s[p + 1] == q) {
            n.text.push_back(q);
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        n.text.push_back(s[p++]);
      }
      n.repeat = rep < 0 ? 1 : rep;
      return n;
    }
    ++p;
    if (c == '/') {
      n.kind = FNode::Slash;
      n.repeat = rep < 0 ? 1 : rep;
      return n;
    }
    if (c == ':') {
      n.kind = FNode::Colon;
      return n;
    }
    n.kind = FNode::Desc;
    n.code = c;
    if (c == 'X') {
      n.w = rep < 0 ? 1 : rep;
      return n;
    }
    if (c == 'P') {
      n.w = rep < 0 ? 0 : rep;  // scale factor
      return n;
    }
    if (c == 'E' && p < s.size() && (s[p] == 'S' || s[p] == 's')) {
      n.code = 'S';
      ++p;
    } else if (c == 'E' && p < s.size() && (s[p] == 'N' || s[p] == 'n')) {
      n.code = 'N';
      ++p;
    } else if (c == 'T' && p < s.size() && std::strchr("RLrl", s[p])) {
      n.code = static_cast<char>(std::toupper(static_cast<unsigned char>(s[p]))) == 'R' ? 'R' : 'K';
      ++p;
    }
    n.repeat = rep < 0 ? 1 : rep;
    if (!std::strchr("AIFESNGLTRKDBOZ", n.code)) bad(std::string("unknown edit descriptor ") + c);
    if (n.code == 'D') n.code = 'E';
    if (digit()) n.w = number();
    if (p < s.size() && s[p] == '.') {
      ++p;
      n.d = number();
    }
    if (p < s.size() && (s[p] == 'E' || s[p] == 'e') && (n.code == 'E' || n.code == 'S' ||
                                                         n.code == 'N' || n.code == 'G')) {
      ++p;
      n.e = number();
    }
    return n;
  }
};

struct FWriter {
  const std::vector<OutItem>& items;
  std::size_t next = 0;
  std::string out;  // the records already ended, each with its newline
  std::string rec;  // the record being written
  std::size_t pos = 0;  // position of the next character in rec
  int scale = 0;
  std::string_view fmt;

  bool more() const { return next < items.size(); }

  void new_record() {
    out += rec;
    out.push_back('\n');
    rec.clear();
    pos = 0;
  }
  /// The whole text: every record, the last without a newline.
  std::string finish() {
    out += rec;
    return std::move(out);
  }
  std::size_t col() const { return pos; }
  /// Puts characters at the current position.  Positioning (X, T, TL, TR)
  /// only moves the position: the skipped places become blanks once later
  /// characters are written behind them, and a record never ends in blanks
  /// that only positioning made.
  void put(std::string_view t) {
    if (pos > rec.size()) rec.append(pos - rec.size(), ' ');
    rec.replace(pos, std::min(t.size(), rec.size() - pos), t);
    pos += t.size();
  }

  [[noreturn]] void mismatch(const FNode& n, const OutItem& it) {
    static const char* kinds[] = {"an integer", "a real", "a logical", "text"};
    fatal("format \"" + std::string(fmt) + "\": edit descriptor " + std::string(1, n.code) +
          " cannot write " + kinds[it.kind]);
  }

  // Returns false when output stopped at a data descriptor with no item left.
  bool run(const std::vector<FNode>& list) {
    for (const FNode& n : list) {
      for (int r = 0; r < n.repeat; ++r) {
        switch (n.kind) {
          case FNode::Group:
            if (!run(n.kids)) return false;
            break;
          case FNode::Literal: put(n.text); break;
          case FNode::Slash: new_record(); break;
          case FNode::Colon:
            if (!more()) return false;
            break;
          case FNode::Desc:
            if (!desc(n)) return false;
            break;
        }
      }
    }
    return true;
  }

  bool desc(const FNode& n) {
    switch (n.code) {
      case 'X': pos += static_cast<std::size_t>(n.w); return true;
      case 'P': scale = n.w; return true;
      case 'T': {
        pos = static_cast<std::size_t>(std::max(n.w, 1) - 1);
        return true;
      }
      case 'R': pos += static_cast<std::size_t>(n.w); return true;
      case 'K': {
        pos -= std::min<std::size_t>(static_cast<std::size_t>(n.w), pos);
        return true;
      }
      default: break;
    }
    if (!more()) return false;
    const OutItem& it = items[next++];
    switch (n.code) {
      case 'A': {
        if (it.kind != OutItem::Text) mismatch(n, it);
        if (n.w < 0) {
          put(it.s);
        } else if (static_cast<int>(it.s.size()) >= n.w) {
          put(it.s.substr(0, static_cast<std::size_t>(n.w)));
        } else {
          put(std::string(static_cast<std::size_t>(n.w) - it.s.size(), ' '));
          put(it.s);
        }
        return true;
      }
      case 'I':
      case 'B':
      case 'O':
      case 'Z':
        if (it.kind != OutItem::Int) mismatch(n, it);
        put(edit_i(it.i, std::max(n.w, 0), n.d));
        return true;
      case 'L':
        if (it.kind != OutItem::Logical) mismatch(n, it);
        put(rjust(it.i ? "T" : "F", n.w < 0 ? 2 : n.w));
        return true;
      default: break;
    }
    double v = 0;
    if (it.kind == OutItem::Real)
      v = it.r;
    else if (it.kind == OutItem::Int && n.code == 'G') {
      put(edit_i(it.i, std::max(n.w, 0), -1));
      return true;
    } else
      mismatch(n, it);
    int w = n.w < 0 ? 15 : n.w;
    int d = n.d < 0 ? 6 : n.d;
    switch (n.code) {
      case 'F': {
        double vs = scale ? v * std::pow(10.0, scale) : v;
        put(edit_f(vs, w, d));
        break;
      }
      case 'E': put(edit_e(v, w, d, n.e, scale)); break;
      case 'S': put(edit_es(v, w, d, n.e)); break;
      case 'N': put(edit_es(v, w, d, n.e)); break;
      case 'G': put(edit_g(v, w, d, n.e)); break;
      default: break;
    }
    return true;
  }
};

// The group that format reversion returns to: the last top-level group,
// with its repeat count, or the whole format when it has none.
std::size_t reversion_point(const std::vector<FNode>& top) {
  for (std::size_t k = top.size(); k-- > 0;)
    if (top[k].kind == FNode::Group) return k;
  return 0;
}

bool has_data_desc(const std::vector<FNode>& list) {
  for (const FNode& n : list) {
    if (n.kind == FNode::Group && has_data_desc(n.kids)) return true;
    if (n.kind == FNode::Desc && std::strchr("AIFESNGLBOZ", n.code)) return true;
  }
  return false;
}

struct CachedFormat {
  std::vector<FNode> top;
  std::size_t rev = 0;
  bool data = false;
  bool tail_data = false;  // the part that reversion repeats takes values
};

const CachedFormat& parse_format(std::string_view fmt) {
  static std::map<std::string, CachedFormat, std::less<>> cache;
  auto it = cache.find(fmt);
  if (it != cache.end()) return it->second;
  std::string_view s = fmt;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  FParser p{s, 0, fmt};
  if (s.empty() || s.front() != '(') p.bad("a format begins with (");
  p.p = 1;
  CachedFormat cf;
  cf.top = p.list(false);
  cf.rev = reversion_point(cf.top);
  cf.data = has_data_desc(cf.top);
  cf.tail_data = has_data_desc(
      std::vector<FNode>(cf.top.begin() + static_cast<long>(cf.rev), cf.top.end()));
  return cache.emplace(std::string(fmt), std::move(cf)).first->second;
}

}  // namespace

namespace detail {

std::string format_items(std::string_view fmt, const std::vector<OutItem>& items) {
  const CachedFormat& cf = parse_format(fmt);
  FWriter w{items};
  w.fmt = fmt;
  if (!w.run(cf.top) || !w.more()) return w.finish();
  // Reversion repeats the tail of the format; a tail without a data edit
  // descriptor would never take a value.
  if (!cf.data || !cf.tail_data)
    fatal("format \"" + std::string(fmt) + "\" has no edit descriptor for the values");
  std::vector<FNode> tail(cf.top.begin() + static_cast<long>(cf.rev), cf.top.end());
  while (w.more()) {
    w.new_record();
    if (!w.run(tail)) break;
  }
  return w.finish();
}

// List-directed output: a leading blank, text as it stands, numbers each
// behind a blank in the shortest form that reads back to the same value.
std::string list_items(const std::vector<OutItem>& items) {
  std::string out = " ";
  bool prev_text = true;
  bool first = true;
  for (const OutItem& it : items) {
    const bool text = it.kind == OutItem::Text;
    // Text follows text directly; every other neighbour pair gets a blank.
    if (!first && !(text && prev_text)) out.push_back(' ');
    first = false;
    prev_text = text;
    switch (it.kind) {
      case OutItem::Text: out += it.s; break;
      case OutItem::Int: out += std::to_string(it.i); break;
      case OutItem::Logical: out += it.i ? "T" : "F"; break;
      case OutItem::Real: {
        char buf[64];
        std::to_chars_result r;
        if (it.single)
          r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(it.r));
        else
          r = std::to_chars(buf, buf + sizeof buf, it.r);
        std::string s(buf, r.ptr);
        if (std::isfinite(it.r) && s.find_first_of(".e") == std::string::npos) s += ".";
        out += s;
        break;
      }
    }
  }
  return out;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// List-directed input
// ---------------------------------------------------------------------------
namespace {

bool read_raw_line(Unit* u, std::string& line) {
  switch_to_read(u);
  // The start of every line read is kept for backspace; the offset is
  // counted from the bytes read, so a read costs no system call of its own.
  if (u->offset < 0) u->offset = std::ftell(u->f);
  static char* buf = nullptr;  // reused by every line read (one thread)
  static std::size_t cap = 0;
  ssize_t n = ::getline(&buf, &cap, u->f);
  if (n < 0) return false;
  u->line_start.push_back(u->offset);
  u->offset += n;
  ++u->line;
  std::size_t len = static_cast<std::size_t>(n);
  if (len && buf[len - 1] == '\n') --len;
  if (len && buf[len - 1] == '\r') --len;
  line.assign(buf, len);
  return true;
}

bool is_sep(char c) { return c == ' ' || c == ',' || c == '/' || c == '\t'; }

}  // namespace

bool read_line(int unit, std::string& line) { return read_raw_line(read_unit(unit), line); }

bool read_line(int unit, std::string& line, std::size_t len) {
  if (!read_line(unit, line)) return false;
  line.resize(len, ' ');
  return true;
}

ListReader::ListReader(int unit, bool soft) : unit_(unit), soft_(soft) {
  Unit* u = read_unit(unit);
  what_ = u->path;
  // A read statement always takes a new record, even with no targets.
  if (!next_line()) mark(ReadStatus::End, where() + ": end of file");
}

ListReader::ListReader(std::string_view text, std::string what, bool soft)
    : internal_(text), what_(std::move(what)), soft_(soft) {
  line_ = internal_;
  have_line_ = true;
}

ListReader::~ListReader() { finish(); }

void ListReader::finish() { done_ = true; }

std::string ListReader::where() const {
  if (unit_ < 0) return "reading " + what_;
  return "file \"" + what_ + "\", line " + std::to_string(line_number(unit_));
}

void ListReader::mark(ReadStatus s, const std::string& msg) {
  if (status_ == ReadStatus::Ok) status_ = s;
  if (!soft_) fatal(msg);
}

void ListReader::fail_value(const std::string& what, const std::string& tok) {
  fatal(where() + ": cannot read " + what + " from \"" + tok + "\"");
}

bool ListReader::next_line() {
  if (unit_ < 0) return false;
  Unit* u = read_unit(unit_);
  if (!read_raw_line(u, line_)) return false;
  pos_ = 0;
  have_line_ = true;
  return true;
}

// Finds the next value of the read.  A value separator is a comma or a slash
// with optional blanks around it, or one or more blanks; the end of a line
// counts as a blank, so a comma that starts a line after a value still
// belongs to that value's separator.  Two commas in a row give a null value,
// as does a comma at the start of a read.
ListReader::Tok ListReader::next_token(std::string& tok, bool want_text) {
  if (repeat_left_ > 0) {
    --repeat_left_;
    if (repeat_null_) return Tok::Null;
    tok = repeat_tok_;
    return Tok::Value;
  }
  if (slash_) return Tok::EndOfRead;
  if (!have_line_ && !next_line()) {
    tok.clear();
    return Tok::EndOfRead;  // caller reports end of file
  }
  for (;;) {
    // Skip blanks; a line that runs out continues on the next one.
    while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
    if (pos_ >= line_.size()) {
      if (!next_line()) {
        tok.clear();
        return Tok::EndOfRead;
      }
      continue;
    }
    // The comma of a separator that began with blanks or a line end.
    if (line_[pos_] == ',' && comma_open_) {
      comma_open_ = false;
      ++pos_;
      continue;
    }
    break;
  }
  char c = line_[pos_];
  if (c == '/') {
    slash_ = true;
    return Tok::EndOfRead;
  }
  if (c == ',') {
    ++pos_;
    comma_open_ = false;
    return Tok::Null;
  }
  tok.clear();
  // Quoted text; a doubled quote stands for one, and the text may go on
  // over the end of the line.
  auto quoted = [&](std::string& out) {
    const char q = line_[pos_++];
    for (;;) {
      if (pos_ >= line_.size()) {
        if (!next_line()) break;
        continue;
      }
      if (line_[pos_] == q) {
        if (pos_ + 1 < line_.size() && line_[pos_ + 1] == q) {
          out.push_back(q);
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      out.push_back(line_[pos_++]);
    }
  };
  bool repeat_quoted = false;
  std::string rest;
  if (c == '\'' || c == '"') {
    quoted(tok);
  } else {
    while (pos_ < line_.size() && !is_sep(line_[pos_])) {
      // r*'text': the repeated constant is quoted and may hold blanks.
      if ((line_[pos_] == '\'' || line_[pos_] == '"') && tok.size() >= 2 && tok.back() == '*' &&
          tok.find_first_not_of("0123456789") == tok.size() - 1) {
        quoted(rest);
        repeat_quoted = true;
        break;
      }
      tok.push_back(line_[pos_++]);
    }
  }
  // Consume the separator behind the value: blanks and at most one comma.
  while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
  comma_open_ = true;
  if (pos_ < line_.size() && line_[pos_] == ',') {
    ++pos_;
    comma_open_ = false;
  }
  // A repeat count r*c or r*.
  if (c != '\'' && c != '"') {
    std::size_t star = tok.find('*');
    if (star != std::string::npos && star > 0 &&
        tok.find_first_not_of("0123456789") == star) {
      long r = std::atol(tok.substr(0, star).c_str());
      if (!repeat_quoted) rest = tok.substr(star + 1);
      if (r <= 0) fail_value("a repeat count", tok);
      repeat_null_ = rest.empty() && !repeat_quoted;
      repeat_tok_ = rest;
      repeat_left_ = r - 1;
      if (repeat_null_) return Tok::Null;
      tok = repeat_tok_;
    }
  }
  (void)want_text;
  return Tok::Value;
}

namespace {

bool parse_int(const std::string& t, long long& v) {
  if (t.empty()) return false;
  const char* b = t.c_str();
  if (*b == '+') ++b;
  auto r = std::from_chars(b, t.c_str() + t.size(), v);
  return r.ec == std::errc() && r.ptr == t.c_str() + t.size();
}

bool parse_real(const std::string& t0, double& v) {
  if (t0.empty()) return false;
  std::string t = t0;
  for (char& ch : t)
    if (ch == 'd' || ch == 'D' || ch == 'q' || ch == 'Q') ch = 'e';
  // Fortran also takes an exponent without its letter: 1.5+3, 2.0-4.
  std::size_t k = t.find_first_of("+-", 1);
  if (k != std::string::npos && t.find_first_of("eE") == std::string::npos &&
      t.find_first_of("nN") == std::string::npos)
    t.insert(k, "e");
  char* end = nullptr;
  errno = 0;
  v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size()) return false;
  // strtod takes hexadecimal; Fortran does not.
  if (t.find_first_of("xX") != std::string::npos) return false;
  return true;
}

}  // namespace

#define TALVEX_LR_TOKEN(text)                                                   \
  std::string tok;                                                              \
  Tok kind = next_token(tok, text);                                             \
  if (kind == Tok::Null) return *this;                                          \
  if (kind == Tok::EndOfRead) {                                                 \
    if (!slash_ && status_ == ReadStatus::Ok)                                   \
      mark(ReadStatus::End, where() + ": end of file while reading values");     \
    return *this;                                                               \
  }

ListReader& ListReader::get(long long& v) {
  TALVEX_LR_TOKEN(false)
  long long x = 0;
  if (!parse_int(tok, x)) {
    mark(ReadStatus::Error, where() + ": cannot read an integer from \"" + tok + "\"");
    return *this;
  }
  v = x;
  return *this;
}

ListReader& ListReader::get(long& v) {
  long long x = v;
  get(x);
  v = static_cast<long>(x);
  return *this;
}

ListReader& ListReader::get(int& v) {
  long long x = v;
  get(x);
  if (x > 2147483647LL || x < -2147483648LL) {
    mark(ReadStatus::Error, where() + ": integer " + std::to_string(x) + " out of range");
    return *this;
  }
  v = static_cast<int>(x);
  return *this;
}

ListReader& ListReader::get(double& v) {
  TALVEX_LR_TOKEN(false)
  double x = 0;
  if (!parse_real(tok, x)) {
    mark(ReadStatus::Error, where() + ": cannot read a real from \"" + tok + "\"");
    return *this;
  }
  v = x;
  return *this;
}

ListReader& ListReader::get(float& v) {
  double x = v;
  get(x);
  v = static_cast<float>(x);
  return *this;
}

ListReader& ListReader::get(bool& v) {
  TALVEX_LR_TOKEN(false)
  std::string t = tok;
  if (!t.empty() && t[0] == '.') t.erase(0, 1);
  char c = t.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  if (c == 'T')
    v = true;
  else if (c == 'F')
    v = false;
  else
    mark(ReadStatus::Error, where() + ": cannot read a logical from \"" + tok + "\"");
  return *this;
}

ListReader& ListReader::get(std::string& v) {
  TALVEX_LR_TOKEN(true)
  v = tok;
  return *this;
}

ListReader& ListReader::get(Chars v) {
  TALVEX_LR_TOKEN(true)
  *v.s = tok;
  v.s->resize(v.len, ' ');
  return *this;
}

#undef TALVEX_LR_TOKEN

// ---------------------------------------------------------------------------
// Binary records
// ---------------------------------------------------------------------------
namespace {

std::size_t total(std::initializer_list<CBytes> items) {
  std::size_t n = 0;
  for (auto& b : items) n += b.n;
  return n;
}
std::size_t total(std::initializer_list<Bytes> items) {
  std::size_t n = 0;
  for (auto& b : items) n += b.n;
  return n;
}

void put(Unit* u, const void* p, std::size_t n) {
  if (n && std::fwrite(p, 1, n, u->f) != n) write_failed(u->path, errno);
}

}  // namespace

void write_record(int unit, std::initializer_list<CBytes> items) {
  Unit* u = write_unit(unit, Form::Unformatted);
  switch_to_write(u);
  std::size_t n = total(items);
  if (n > 0x7fffffffu) fatal("record too long for file \"" + u->path + "\"");
  std::int32_t len = static_cast<std::int32_t>(n);
  put(u, &len, 4);
  for (auto& b : items) put(u, b.p, b.n);
  put(u, &len, 4);
}

bool read_record(int unit, std::initializer_list<Bytes> items) {
  Unit* u = read_unit(unit);
  switch_to_read(u);
  std::int32_t len = 0;
  if (std::fread(&len, 4, 1, u->f) != 1) return false;
  ++u->line;
  std::size_t want = total(items);
  if (len < 0 || static_cast<std::size_t>(len) < want)
    fatal("file \"" + u->path + "\", record " + std::to_string(u->line) + ": record holds " +
          std::to_string(len) + " bytes, " + std::to_string(want) + " wanted");
  for (auto& b : items)
    if (b.n && std::fread(b.p, 1, b.n, u->f) != b.n)
      fatal("file \"" + u->path + "\", record " + std::to_string(u->line) + ": truncated record");
  std::fseek(u->f, static_cast<long>(len) - static_cast<long>(want), SEEK_CUR);
  std::int32_t tail = 0;
  if (std::fread(&tail, 4, 1, u->f) != 1 || tail != len)
    fatal("file \"" + u->path + "\", record " + std::to_string(u->line) +
          ": record length markers do not match");
  return true;
}

void write_direct(int unit, long rec, std::initializer_list<CBytes> items) {
  Unit* u = find_unit(unit);
  if (!u || u->access != Access::Direct) fatal("unit " + std::to_string(unit) + " is not open for direct access");
  std::size_t n = total(items);
  if (rec < 1 || n > static_cast<std::size_t>(u->recl))
    fatal("file \"" + u->path + "\": record " + std::to_string(rec) + " of " + std::to_string(n) +
          " bytes does not fit the record length " + std::to_string(u->recl));
  if (std::fseek(u->f, (rec - 1) * u->recl, SEEK_SET) != 0) write_failed(u->path, errno);
  u->writing = true;
  for (auto& b : items) put(u, b.p, b.n);
  if (n < static_cast<std::size_t>(u->recl)) {
    std::vector<char> pad(static_cast<std::size_t>(u->recl) - n, 0);
    put(u, pad.data(), pad.size());
  }
}

bool read_direct(int unit, long rec, std::initializer_list<Bytes> items) {
  Unit* u = find_unit(unit);
  if (!u || u->access != Access::Direct) fatal("unit " + std::to_string(unit) + " is not open for direct access");
  std::size_t n = total(items);
  if (rec < 1 || n > static_cast<std::size_t>(u->recl))
    fatal("file \"" + u->path + "\": record " + std::to_string(rec) + " of " + std::to_string(n) +
          " bytes does not fit the record length " + std::to_string(u->recl));
  flush_checked(u);
  u->writing = false;
  if (std::fseek(u->f, (rec - 1) * u->recl, SEEK_SET) != 0) return false;
  for (auto& b : items)
    if (b.n && std::fread(b.p, 1, b.n, u->f) != b.n) return false;
  return true;
}

void write_stream(int unit, std::initializer_list<CBytes> items) {
  Unit* u = write_unit(unit, Form::Unformatted);
  switch_to_write(u);
  for (auto& b : items) put(u, b.p, b.n);
}

bool read_stream(int unit, std::initializer_list<Bytes> items) {
  Unit* u = read_unit(unit);
  switch_to_read(u);
  for (auto& b : items)
    if (b.n && std::fread(b.p, 1, b.n, u->f) != b.n) return false;
  return true;
}

}  // namespace talvex::fio
