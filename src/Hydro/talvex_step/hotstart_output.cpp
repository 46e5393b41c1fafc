//===-- Hydro/talvex_step/hotstart_output.cpp - per-process hot starts -*- C++ -*-===//
/// \file
/// \brief Phase 23 of the step: every nhot_write steps, each process writes
/// the prognostic state of its resident elements, sides and nodes, in its
/// local numbering, into a direct-access file of its own.
///
/// Record 1 (8 * ihot_len bytes, zero-filled behind the data) holds a fixed
/// header, the time, step and stack, then the element, side and node state;
/// the depths follow as 8-byte records ihot_len + i.  The local-to-global
/// mapping file of each process relates the entries to the whole grid.
#include "Hydro/talvex_step/hotstart_output.h"

#include <cstring>
#include <vector>

#include "Core/fatal_guard.h"
#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/talvex_step/phases.h"

namespace talvex {

using namespace talvex_glbl;

namespace {

constexpr int kHotUnit = 36;

/// Appends the bytes of values to a byte buffer.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<unsigned char>& b) : b_(b) { b_.clear(); }
  template <class T>
  void put(const T& v) {
    const std::size_t at = b_.size();
    b_.resize(at + sizeof(T));
    std::memcpy(b_.data() + at, &v, sizeof(T));
  }
  template <class T>
  void put(const T* p, std::size_t n) {
    const std::size_t at = b_.size();
    b_.resize(at + n * sizeof(T));
    std::memcpy(b_.data() + at, p, n * sizeof(T));
  }

 private:
  std::vector<unsigned char>& b_;
};

}  // namespace

std::string hotstart_output_name(int it, int rank) {
  return "outputs/" + std::to_string(it) + "_" + fio::format("(i4.4)", rank) + "_hotstart";
}

long hotstart_record_words() {
  const long nv = nvrt, nt = ntracers;
  return ((nt + 1) * nv + 1) * ne + (2 * nv + 1) * ns + ((2 * nt + 7) * nv + 2) * np + 7;
}

void step_hotstart_output(int it) {
  if (nhot != 1 || nhot_write <= 0 || it % nhot_write != 0) return;
  const std::string file = hotstart_output_name(it, talvex_msgp::myrank);
  const long ihot_len = hotstart_record_words();
  const double time = it * dt;
  const auto nt = static_cast<std::size_t>(ntracers);

  // Kept for the run: the record is rebuilt at every hot-start step.
  static std::vector<unsigned char> bytes;
  reserve_or_abort(bytes, static_cast<std::size_t>(8 * ihot_len),
                   "STEP: hot-start record allocation failure");
  ByteWriter w(bytes);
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

  fio::open(kHotUnit, file, fio::Status::Replace, fio::Form::Unformatted, fio::Access::Direct,
            8 * ihot_len);
  fio::write_direct(kHotUnit, 1, {fio::bytes(bytes.data(), bytes.size())});
  fio::close(kHotUnit);

  fio::open(kHotUnit, file, fio::Status::Old, fio::Form::Unformatted, fio::Access::Direct, 8);
  for (int i = 1; i <= np; ++i) fio::write_direct(kHotUnit, ihot_len + i, {fio::bytes(dp(i))});
  fio::close(kHotUnit);

  // A process whose file could not be written whole ends the run before
  // this barrier, so the log reports only hot starts that every process
  // completed.
  talvex_msgp::parallel_barrier();
  if (talvex_msgp::myrank == 0) fio::write_list(16, "hot start written", it, time, ifile);
}

}  // namespace talvex
