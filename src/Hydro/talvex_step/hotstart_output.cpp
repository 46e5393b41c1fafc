//===-- Hydro/talvex_step/hotstart_output.cpp - per-process hot starts -*- C++ -*-===//
/// \file
/// \brief Phase 23 of the step: every nhot_write steps, each process writes
/// the prognostic state of its resident elements, sides and nodes, in its
/// local numbering, into a file of its own.
///
/// The file is a direct-access layout: record 1 (8 * ihot_len bytes,
/// zero-filled behind the data) holds a fixed header, the time, step and
/// stack, then the element, side and node state; the depths follow as
/// 8-byte records ihot_len + i.  When the sediment model carries state from
/// step to step (Dod2i/dod2i_hotstart.h), its block follows the depths:
/// four integers (class count, layer count, reals per element, reals per
/// node), then the reals of each resident element and of each resident
/// node.  The local-to-global mapping file of each process relates the
/// entries to the whole grid.
///
/// The bytes go out in order through a buffer of bounded size, so that the
/// phase needs a few megabytes whatever the size of the subdomain.
#include "Hydro/talvex_step/hotstart_output.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Core/fatal_guard.h"
#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Dod2i/dod2i_hotstart.h"
#include "Hydro/talvex_step/phases.h"

namespace talvex {

using namespace talvex_glbl;

namespace {

constexpr int kHotUnit = 36;
/// Bytes gathered before they are handed to the file.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

/// Writes values to an open stream unit through a buffer of at most
/// kPieceBytes; every hand-over is checked by the I/O layer.
class PieceWriter {
 public:
  PieceWriter(int unit, std::size_t total) : unit_(unit) {
    reserve_or_abort(buf_, std::clamp(total, std::size_t{4096}, kPieceBytes),
                     "STEP: hot-start record allocation failure");
  }
  template <class T>
  void put(const T& v) {
    put(&v, 1);
  }
  template <class T>
  void put(const T* p, std::size_t n) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    std::size_t left = n * sizeof(T);
    while (left) {
      if (buf_.size() == buf_.capacity()) flush();
      const std::size_t k = std::min(left, buf_.capacity() - buf_.size());
      buf_.insert(buf_.end(), b, b + k);
      b += k;
      left -= k;
      written_ += k;
    }
  }
  void zeros(std::size_t n) {
    while (n) {
      if (buf_.size() == buf_.capacity()) flush();
      const std::size_t k = std::min(n, buf_.capacity() - buf_.size());
      buf_.resize(buf_.size() + k, 0);
      n -= k;
      written_ += k;
    }
  }
  void flush() {
    if (!buf_.empty()) fio::write_stream(unit_, {fio::bytes(buf_.data(), buf_.size())});
    buf_.clear();
  }
  std::size_t written() const { return written_; }

 private:
  int unit_;
  std::vector<unsigned char> buf_;
  std::size_t written_ = 0;
};

}  // namespace

std::string hotstart_output_name(int it, int rank) {
  return "outputs/" + std::to_string(it) + "_" + fio::format("(i4.4)", rank) + "_hotstart";
}

long hotstart_record_words() {
  const long nv = nvrt, nt = ntracers;
  return ((nt + 1) * nv + 1) * ne + (2 * nv + 1) * ns + ((2 * nt + 7) * nv + 2) * np + 7;
}

long hotstart_sediment_words() {
  if (!dod2i_hot_state_on()) return 0;
  const Dod2iHotLayout l = dod2i_hot_layout();
  return 2 + static_cast<long>(l.per_element) * ne + static_cast<long>(l.per_node) * np;
}

void step_hotstart_output(int it) {
  if (nhot != 1 || nhot_write <= 0 || it % nhot_write != 0) return;
  const std::string file = hotstart_output_name(it, talvex_msgp::myrank);
  const long ihot_len = hotstart_record_words();
  const long sed_words = hotstart_sediment_words();
  const double time = it * dt;
  const auto nt = static_cast<std::size_t>(ntracers);

  fio::open(kHotUnit, file, fio::Status::Replace, fio::Form::Unformatted, fio::Access::Stream);
  PieceWriter w(kHotUnit, static_cast<std::size_t>(8 * (ihot_len + np + sed_words)));

  // Record 1.
  const int head[4] = {0, 1, 0, 0};
  w.put(head, 4);
  w.put(time);
  w.put(it);
  w.put(ifile);
  for (int ie = 1; ie <= ne; ++ie) {
    w.put(idry_e(ie));
    for (int k = 1; k <= nvrt; ++k) {
      w.put(we(k, ie));
      if (nt) w.put(&tr_el(1, k, ie), nt);
    }
  }
  for (int isd = 1; isd <= ns; ++isd) {
    w.put(idry_s(isd));
    for (int k = 1; k <= nvrt; ++k) {
      w.put(su2(k, isd));
      w.put(sv2(k, isd));
    }
  }
  for (int ip = 1; ip <= np; ++ip) {
    w.put(eta2(ip));
    w.put(idry(ip));
    for (int k = 1; k <= nvrt; ++k) {
      if (nt) {
        w.put(&tr_nd(1, k, ip), nt);
        w.put(&tr_nd0(1, k, ip), nt);
      }
      w.put(q2(k, ip));
      w.put(xl(k, ip));
      w.put(dfv(k, ip));
      w.put(dfh(k, ip));
      w.put(dfq1(k, ip));
      w.put(dfq2(k, ip));
      w.put(qnon(k, ip));
    }
  }
  w.zeros(static_cast<std::size_t>(8 * ihot_len) - w.written());

  // Records ihot_len + 1 .. ihot_len + np: the depths.
  for (int i = 1; i <= np; ++i) w.put(dp(i));

  // The carried sediment state.
  if (sed_words) {
    const Dod2iHotLayout l = dod2i_hot_layout();
    const int shape[4] = {l.nb_class, l.nb_layer, l.per_element, l.per_node};
    w.put(shape, 4);
    std::vector<double> v(static_cast<std::size_t>(std::max(l.per_element, l.per_node)));
    for (int ie = 1; ie <= ne; ++ie) {
      dod2i_hot_get_element(ie, v.data());
      w.put(v.data(), static_cast<std::size_t>(l.per_element));
    }
    for (int ip = 1; ip <= np; ++ip) {
      dod2i_hot_get_node(ip, v.data());
      w.put(v.data(), static_cast<std::size_t>(l.per_node));
    }
  }
  w.flush();
  fio::close(kHotUnit);

  // A process whose file could not be written whole ends the run before
  // this barrier, so the log reports only hot starts that every process
  // completed.
  talvex_msgp::parallel_barrier();
  if (talvex_msgp::myrank == 0) fio::write_list(16, "hot start written", it, time, ifile);
}

}  // namespace talvex
