//===-- Core/talvex_msgp.cpp - process control and the fatal exit -*- C++ -*-===//
#include "Core/talvex_msgp.h"

#include "Core/msgp/exact_sum.h"

#include <cstdlib>
#include <cstring>

namespace talvex_msgp {

namespace fio = talvex::fio;

namespace {

// I/O failures (a missing input, a bad value) end the run like every other
// fatal condition, with the layer's message naming the file and line.
void io_fatal(const std::string& message) { parallel_abort(message); }

[[noreturn]] void finish_abort(std::vector<std::string> lines, int code) {
  if (abort_throws) {
    AbortError e;
    e.lines = std::move(lines);
    e.code = code;
    throw e;
  }
  int initialized = 0;
  MPI_Initialized(&initialized);
  if (initialized) MPI_Abort(comm, code);
  std::exit(code);
}

}  // namespace

std::string AbortError::message() const {
  if (lines.empty()) return "";
  const std::string& l = lines.front();
  std::size_t k = l.find(": ABORT: ");
  std::string m = k == std::string::npos ? l : l.substr(k + 9);
  while (!m.empty() && m.back() == ' ') m.pop_back();
  return m;
}

void parallel_init() {
  // The partitioner's threads make MPI calls of their own; one thread keeps
  // every run deterministic.  A value the user set is kept.
  setenv("SCOTCH_PTHREAD_NUMBER", "1", 0);
  fio::set_fatal_handler(io_fatal);
  check_mpi(MPI_Init(nullptr, nullptr));
  check_mpi(MPI_Comm_dup(MPI_COMM_WORLD, &comm));
  // Failed calls return their code to the caller, which names the routine
  // and the operation in its abort message.
  check_mpi(MPI_Comm_set_errhandler(comm, MPI_ERRORS_RETURN));
  check_mpi(MPI_Comm_size(comm, &nproc));
  check_mpi(MPI_Comm_rank(comm, &myrank));
  // Floating-point global sums in place of the exact ones, for benchmarks
  // that measure what the exact sums cost.
  const char* plain = std::getenv("TALVEX_PLAIN_SUMS");
  plain_sums = plain != nullptr && std::strcmp(plain, "1") == 0;
}

void parallel_finalize() { check_mpi(MPI_Finalize()); }

void parallel_barrier() { check_mpi(MPI_Barrier(comm)); }

namespace {

[[noreturn]] void do_abort(const std::string_view* string, const int* error) {
  const bool have11 = fio::is_open(11);
  std::vector<std::string> lines;
  if (string) {
    std::string line = fio::format("(i4,2a)", myrank, std::string_view(": ABORT: "), *string);
    fio::write_line(6, line);
    if (have11) {
      fio::write_line(11, line);
      fio::flush(11);
    }
    lines.push_back(std::move(line));
  }
  if (error && *error != 0) {
    char buf[MPI_MAX_ERROR_STRING + 1] = {0};
    int len = 0;
    if (MPI_Error_string(*error, buf, &len) != MPI_SUCCESS) len = 0;
    std::string text(buf, static_cast<std::size_t>(len));
    text.resize(80, ' ');
    std::string line = fio::format("(i4,2a)", myrank, std::string_view(": MPI ERROR: "), text);
    fio::write_line(6, line);
    if (have11) fio::write_line(11, line);
    lines.push_back(std::move(line));
  }
  for (int u = 1; u <= 500; ++u)
    if (fio::is_open(u)) fio::close(u);
  std::fflush(stdout);
  // A fatal run never reports success: code 0 or no code becomes 1.
  int code = (error && *error != 0) ? *error : 1;
  finish_abort(std::move(lines), code);
}

}  // namespace

void parallel_abort() { do_abort(nullptr, nullptr); }
void parallel_abort(std::string_view string) { do_abort(&string, nullptr); }
void parallel_abort(std::string_view string, int error) { do_abort(&string, &error); }
void parallel_abort_code(int error) { do_abort(nullptr, &error); }

void parallel_rrsync(int istep) {
  if (nproc == 1 || istep == 0) return;
  int token = 1;
  int got = 0;
  auto send = [&](int dest, int tag) {
    ierr = MPI_Ssend(&token, 1, itype, dest, tag, comm);
    if (ierr != MPI_SUCCESS)
      abort_with_code(ierr, "PARALLEL_RRSYNC: send start msg: ", dest, tag);
  };
  auto recv = [&](int src, int tag) {
    ierr = MPI_Recv(&got, 1, itype, src, tag, comm, &istatus);
    if (ierr != MPI_SUCCESS)
      abort_with_code(ierr, "PARALLEL_RRSYNC: recv start msg: ", src, tag);
  };
  const int last = nproc - 1;
  if (istep == 1) {
    if (myrank > 0) recv(myrank - 1, 1);
  } else if (istep >= 2) {
    const int k = istep;
    if (myrank < last) {
      send(myrank + 1, k - 1);
      recv(myrank == 0 ? last : myrank - 1, k);
    } else {
      send(0, k);
      recv(myrank - 1, k);
    }
  } else {
    const int k = -istep;
    if (myrank < last) send(myrank + 1, k);
    parallel_barrier();
  }
}

}  // namespace talvex_msgp
