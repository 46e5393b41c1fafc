/* Busy and waiting time of every rank of an MPI run, for finding the wait
 * skew between processes without touching the program: preloaded, it
 * wraps the blocking MPI calls the program makes (waits, collectives,
 * barriers) through the profiling interface and, at MPI_Finalize, prints
 * to stderr one line per rank:
 *
 *   probe rank R wall W cpu C mpi_wall M mpi_cpu P calls N
 *
 * W is the wall time from MPI_Init to MPI_Finalize, C the CPU time of the
 * process over that span, M and P the wall and CPU time spent inside the
 * wrapped calls, N their number.  C - P is the work done outside MPI: on a
 * loaded machine it still counts only the time the process ran, so it
 * compares ranks where wall times cannot.
 *
 * Build: mpicc -O2 -shared -fPIC -o mpi_wait_probe.so bench/mpi_wait_probe.c
 * Use:   mpirun -x LD_PRELOAD=$PWD/mpi_wait_probe.so -np 8 talvex
 */
#include <mpi.h>
#include <stdio.h>
#include <time.h>

static double t0_wall, t0_cpu, in_wall, in_cpu;
static long ncalls;

static double now(clockid_t c) {
  struct timespec t;
  clock_gettime(c, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

#define ENTER double w_ = now(CLOCK_MONOTONIC), c_ = now(CLOCK_PROCESS_CPUTIME_ID)
#define LEAVE                                          \
  in_wall += now(CLOCK_MONOTONIC) - w_;                \
  in_cpu += now(CLOCK_PROCESS_CPUTIME_ID) - c_;        \
  ++ncalls

int MPI_Init(int* argc, char*** argv) {
  int rc = PMPI_Init(argc, argv);
  t0_wall = now(CLOCK_MONOTONIC);
  t0_cpu = now(CLOCK_PROCESS_CPUTIME_ID);
  return rc;
}

int MPI_Init_thread(int* argc, char*** argv, int req, int* prov) {
  int rc = PMPI_Init_thread(argc, argv, req, prov);
  t0_wall = now(CLOCK_MONOTONIC);
  t0_cpu = now(CLOCK_PROCESS_CPUTIME_ID);
  return rc;
}

int MPI_Finalize(void) {
  int rank = 0;
  PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
  fprintf(stderr, "probe rank %d wall %.4f cpu %.4f mpi_wall %.4f mpi_cpu %.4f calls %ld\n", rank,
          now(CLOCK_MONOTONIC) - t0_wall, now(CLOCK_PROCESS_CPUTIME_ID) - t0_cpu, in_wall, in_cpu,
          ncalls);
  return PMPI_Finalize();
}

int MPI_Waitall(int n, MPI_Request r[], MPI_Status s[]) {
  ENTER;
  int rc = PMPI_Waitall(n, r, s);
  LEAVE;
  return rc;
}

int MPI_Wait(MPI_Request* r, MPI_Status* s) {
  ENTER;
  int rc = PMPI_Wait(r, s);
  LEAVE;
  return rc;
}

int MPI_Allreduce(const void* a, void* b, int n, MPI_Datatype t, MPI_Op o, MPI_Comm c) {
  ENTER;
  int rc = PMPI_Allreduce(a, b, n, t, o, c);
  LEAVE;
  return rc;
}

int MPI_Reduce(const void* a, void* b, int n, MPI_Datatype t, MPI_Op o, int root, MPI_Comm c) {
  ENTER;
  int rc = PMPI_Reduce(a, b, n, t, o, root, c);
  LEAVE;
  return rc;
}

int MPI_Barrier(MPI_Comm c) {
  ENTER;
  int rc = PMPI_Barrier(c);
  LEAVE;
  return rc;
}

int MPI_Bcast(void* a, int n, MPI_Datatype t, int root, MPI_Comm c) {
  ENTER;
  int rc = PMPI_Bcast(a, n, t, root, c);
  LEAVE;
  return rc;
}

int MPI_Allgather(const void* a, int n, MPI_Datatype t, void* b, int m, MPI_Datatype u,
                  MPI_Comm c) {
  ENTER;
  int rc = PMPI_Allgather(a, n, t, b, m, u, c);
  LEAVE;
  return rc;
}

int MPI_Alltoall(const void* a, int n, MPI_Datatype t, void* b, int m, MPI_Datatype u,
                 MPI_Comm c) {
  ENTER;
  int rc = PMPI_Alltoall(a, n, t, b, m, u, c);
  LEAVE;
  return rc;
}

int MPI_Recv(void* a, int n, MPI_Datatype t, int src, int tag, MPI_Comm c, MPI_Status* s) {
  ENTER;
  int rc = PMPI_Recv(a, n, t, src, tag, c, s);
  LEAVE;
  return rc;
}
