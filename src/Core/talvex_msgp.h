//===-- Core/talvex_msgp.h - the message-passing layer ----------*- C++ -*-===//
/// \file
/// \brief Messaging state and process control (namespace talvex_msgp).
///
/// Every process runs the same program on one subdomain; there is no master.
/// `comm` is a duplicate of the world communicator and every MPI call of the
/// model uses it.  Every failed check of the model ends all processes through
/// the one routine `parallel_abort`.  The neighbour tables live in
/// Core/msgp/tables.h and the exchange family in Core/msgp/exchange.h.
#pragma once

#include <mpi.h>

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "Core/allocation.h"
#include "Core/fortran_io.h"
#include "Core/glbl/run.h"

namespace talvex_msgp {

inline MPI_Comm comm = MPI_COMM_WORLD;  ///< the model's communicator
inline int myrank = 0;                  ///< rank of this process in comm
inline int nproc = 1;                   ///< number of processes in comm
inline int ierr = 0;                    ///< code of the latest MPI call
inline MPI_Status istatus;              ///< status of blocking receives
inline const MPI_Datatype itype = MPI_INT;     ///< 4-byte integers
inline const MPI_Datatype rtype = MPI_DOUBLE;  ///< 8-byte reals

/// Largest process count: per-process file names carry the rank in four
/// digits, so ranks from 10000 up would share files.
inline constexpr int max_nproc = 10000;

void parallel_init();
void parallel_finalize();
void parallel_barrier();

/// The one fatal exit.  Writes "rank: ABORT: string" on standard output (and
/// on "fatal_errors.11" when rank 0 has it open), an ": MPI ERROR: " line
/// when error is non-zero, closes units 1..500 and aborts every process.
/// The abort code is `error`, or 1 when none or 0 was given, so that a
/// failed run never reports success.
[[noreturn]] void parallel_abort();
[[noreturn]] void parallel_abort(std::string_view string);
[[noreturn]] void parallel_abort(std::string_view string, int error);
[[noreturn]] void parallel_abort_code(int error);

/// Rank-ordered sections: 1 opens pass 1, k >= 2 closes pass k-1 and opens
/// pass k, -k closes pass k and ends with a barrier; 0 does nothing.
void parallel_rrsync(int istep);

/// Tests the code of an MPI call: non-zero aborts with `what` and the code.
inline void check_mpi(int code, std::string_view what) {
  ierr = code;
  if (code != MPI_SUCCESS) parallel_abort(what, code);
}
/// Tests the code of an MPI call that has no message of its own.
inline void check_mpi(int code) {
  ierr = code;
  if (code != MPI_SUCCESS) parallel_abort_code(code);
}

/// Composes errmsg by a list-directed write of the values (blank-padded to
/// its 2000 characters) and aborts with it.
template <class... A>
[[noreturn]] void abort_with(const A&... args) {
  std::string s = talvex::fio::list_string(args...);
  s.resize(talvex_glbl::errmsg_len, ' ');
  talvex_glbl::errmsg = s;
  parallel_abort(talvex_glbl::errmsg);
}
/// As abort_with, with an MPI error code.
template <class... A>
[[noreturn]] void abort_with_code(int error, const A&... args) {
  std::string s = talvex::fio::list_string(args...);
  s.resize(talvex_glbl::errmsg_len, ' ');
  talvex_glbl::errmsg = s;
  parallel_abort(talvex_glbl::errmsg, error);
}

// ---------------------------------------------------------------------------
// Testing support
// ---------------------------------------------------------------------------
/// Thrown by parallel_abort in place of MPI_Abort when abort_throws is set.
struct AbortError {
  std::vector<std::string> lines;  ///< the lines written on standard output
  int code = 0;                    ///< the code MPI_Abort would have received
  /// The message text after ": ABORT: ", trailing blanks removed.
  std::string message() const;
};
/// When true, parallel_abort writes its lines and closes the units as usual,
/// then throws AbortError instead of aborting the processes.
inline bool abort_throws = false;

}  // namespace talvex_msgp
