/* Instructions of every rank outside MPI, for comparing the work of the
 * ranks of a run on a machine too noisy for wall times.  Preloaded into a
 * run under valgrind's callgrind, it wraps the blocking MPI calls the
 * program makes (waits, collectives, barriers, blocking point-to-point)
 * and switches callgrind's collection off while inside them, so that a
 * rank that waits by polling counts none of its polling.  Callgrind's
 * totals and the inclusive costs of the program's functions then hold the
 * rank's own work only; the difference of two run lengths gives the work
 * of a step.  Outside valgrind the client requests do nothing.
 *
 * Build: mpicc -O2 -shared -fPIC -o mpi_instr_probe.so bench/mpi_instr_probe.c
 * Use:   mpirun -x LD_PRELOAD=$PWD/mpi_instr_probe.so -np 8 valgrind \
 *          --tool=callgrind --callgrind-out-file=cg.%q{OMPI_COMM_WORLD_RANK} talvex
 *        then callgrind_annotate --inclusive=yes cg.R (or the "totals:" line).
 */
#include <mpi.h>
#include <valgrind/callgrind.h>

#define OFF CALLGRIND_TOGGLE_COLLECT
#define ON CALLGRIND_TOGGLE_COLLECT
#define WRAP(call) \
  OFF;             \
  int rc = call;   \
  ON;              \
  return rc

int MPI_Waitall(int n, MPI_Request r[], MPI_Status s[]) { WRAP(PMPI_Waitall(n, r, s)); }
int MPI_Wait(MPI_Request* r, MPI_Status* s) { WRAP(PMPI_Wait(r, s)); }
int MPI_Waitany(int n, MPI_Request r[], int* i, MPI_Status* s) { WRAP(PMPI_Waitany(n, r, i, s)); }
int MPI_Allreduce(const void* a, void* b, int n, MPI_Datatype t, MPI_Op o, MPI_Comm c) {
  WRAP(PMPI_Allreduce(a, b, n, t, o, c));
}
int MPI_Reduce(const void* a, void* b, int n, MPI_Datatype t, MPI_Op o, int root, MPI_Comm c) {
  WRAP(PMPI_Reduce(a, b, n, t, o, root, c));
}
int MPI_Barrier(MPI_Comm c) { WRAP(PMPI_Barrier(c)); }
int MPI_Bcast(void* a, int n, MPI_Datatype t, int root, MPI_Comm c) {
  WRAP(PMPI_Bcast(a, n, t, root, c));
}
int MPI_Allgather(const void* a, int n, MPI_Datatype t, void* b, int m, MPI_Datatype u,
                  MPI_Comm c) {
  WRAP(PMPI_Allgather(a, n, t, b, m, u, c));
}
int MPI_Allgatherv(const void* a, int n, MPI_Datatype t, void* b, const int m[], const int d[],
                   MPI_Datatype u, MPI_Comm c) {
  WRAP(PMPI_Allgatherv(a, n, t, b, m, d, u, c));
}
int MPI_Gather(const void* a, int n, MPI_Datatype t, void* b, int m, MPI_Datatype u, int root,
               MPI_Comm c) {
  WRAP(PMPI_Gather(a, n, t, b, m, u, root, c));
}
int MPI_Gatherv(const void* a, int n, MPI_Datatype t, void* b, const int m[], const int d[],
                MPI_Datatype u, int root, MPI_Comm c) {
  WRAP(PMPI_Gatherv(a, n, t, b, m, d, u, root, c));
}
int MPI_Scatterv(const void* a, const int n[], const int d[], MPI_Datatype t, void* b, int m,
                 MPI_Datatype u, int root, MPI_Comm c) {
  WRAP(PMPI_Scatterv(a, n, d, t, b, m, u, root, c));
}
int MPI_Alltoall(const void* a, int n, MPI_Datatype t, void* b, int m, MPI_Datatype u,
                 MPI_Comm c) {
  WRAP(PMPI_Alltoall(a, n, t, b, m, u, c));
}
int MPI_Alltoallv(const void* a, const int n[], const int d[], MPI_Datatype t, void* b,
                  const int m[], const int e[], MPI_Datatype u, MPI_Comm c) {
  WRAP(PMPI_Alltoallv(a, n, d, t, b, m, e, u, c));
}
int MPI_Recv(void* a, int n, MPI_Datatype t, int src, int tag, MPI_Comm c, MPI_Status* s) {
  WRAP(PMPI_Recv(a, n, t, src, tag, c, s));
}
int MPI_Send(const void* a, int n, MPI_Datatype t, int dst, int tag, MPI_Comm c) {
  WRAP(PMPI_Send(a, n, t, dst, tag, c));
}
int MPI_Sendrecv(const void* a, int n, MPI_Datatype t, int dst, int stag, void* b, int m,
                 MPI_Datatype u, int src, int rtag, MPI_Comm c, MPI_Status* s) {
  WRAP(PMPI_Sendrecv(a, n, t, dst, stag, b, m, u, src, rtag, c, s));
}
int MPI_Probe(int src, int tag, MPI_Comm c, MPI_Status* s) { WRAP(PMPI_Probe(src, tag, c, s)); }
int MPI_Ssend(const void* a, int n, MPI_Datatype t, int dst, int tag, MPI_Comm c) {
  WRAP(PMPI_Ssend(a, n, t, dst, tag, c));
}
int MPI_Waitsome(int n, MPI_Request r[], int* k, int i[], MPI_Status s[]) {
  WRAP(PMPI_Waitsome(n, r, k, i, s));
}
