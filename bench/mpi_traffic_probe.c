/* Message traffic of every rank of an MPI run, without touching the
 * program: preloaded, it wraps the point-to-point and collective calls the
 * program makes through the profiling interface and, at MPI_Finalize,
 * prints to stderr one line per rank:
 *
 *   traffic rank R sends S send_bytes B recvs Q allreduce A barrier W
 *           other_coll C
 *
 * S and B are the messages posted by MPI_Isend / MPI_Send and the bytes
 * they carry (the size of the datatype times the count, as MPI counts it),
 * Q the receives posted, A the all-reductions, W the barriers and C the
 * other collectives (broadcasts, gathers, all-to-alls, reductions).  Then,
 * per message tag used, a line "traffic_tag rank R tag T sends S bytes B".
 * Run a case for two lengths and take the difference over the extra steps
 * to get the traffic of one step; set-up and the end of the run cancel.
 *
 * Build: mpicc -O2 -shared -fPIC -o mpi_traffic_probe.so bench/mpi_traffic_probe.c
 * Use:   mpirun -x LD_PRELOAD=$PWD/mpi_traffic_probe.so -np 8 talvex
 */
#include <mpi.h>
#include <stdio.h>

static long nsend, nrecv, nallreduce, nbarrier, ncoll;
static long long send_bytes;
enum { ntags = 1024 };
static long tag_sends[ntags];
static long long tag_bytes[ntags];

static void count_send(int n, MPI_Datatype t, int tag) {
  int size = 0;
  PMPI_Type_size(t, &size);
  ++nsend;
  send_bytes += (long long)n * size;
  if (tag >= 0 && tag < ntags) ++tag_sends[tag], tag_bytes[tag] += (long long)n * size;
}

int MPI_Finalize(void) {
  int rank = 0;
  PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
  fprintf(stderr,
          "traffic rank %d sends %ld send_bytes %lld recvs %ld allreduce %ld barrier %ld "
          "other_coll %ld\n",
          rank, nsend, send_bytes, nrecv, nallreduce, nbarrier, ncoll);
  for (int t = 0; t < ntags; ++t)
    if (tag_sends[t] > 0)
      fprintf(stderr, "traffic_tag rank %d tag %d sends %ld bytes %lld\n", rank, t, tag_sends[t],
              tag_bytes[t]);
  return PMPI_Finalize();
}

int MPI_Isend(const void* a, int n, MPI_Datatype t, int dst, int tag, MPI_Comm c,
              MPI_Request* r) {
  count_send(n, t, tag);
  return PMPI_Isend(a, n, t, dst, tag, c, r);
}

int MPI_Send(const void* a, int n, MPI_Datatype t, int dst, int tag, MPI_Comm c) {
  count_send(n, t, tag);
  return PMPI_Send(a, n, t, dst, tag, c);
}

int MPI_Irecv(void* a, int n, MPI_Datatype t, int src, int tag, MPI_Comm c, MPI_Request* r) {
  ++nrecv;
  return PMPI_Irecv(a, n, t, src, tag, c, r);
}

int MPI_Recv(void* a, int n, MPI_Datatype t, int src, int tag, MPI_Comm c, MPI_Status* s) {
  ++nrecv;
  return PMPI_Recv(a, n, t, src, tag, c, s);
}

int MPI_Allreduce(const void* a, void* b, int n, MPI_Datatype t, MPI_Op o, MPI_Comm c) {
  ++nallreduce;
  return PMPI_Allreduce(a, b, n, t, o, c);
}

int MPI_Barrier(MPI_Comm c) {
  ++nbarrier;
  return PMPI_Barrier(c);
}

int MPI_Reduce(const void* a, void* b, int n, MPI_Datatype t, MPI_Op o, int root, MPI_Comm c) {
  ++ncoll;
  return PMPI_Reduce(a, b, n, t, o, root, c);
}

int MPI_Bcast(void* a, int n, MPI_Datatype t, int root, MPI_Comm c) {
  ++ncoll;
  return PMPI_Bcast(a, n, t, root, c);
}

int MPI_Allgather(const void* a, int n, MPI_Datatype t, void* b, int m, MPI_Datatype u,
                  MPI_Comm c) {
  ++ncoll;
  return PMPI_Allgather(a, n, t, b, m, u, c);
}

int MPI_Allgatherv(const void* a, int n, MPI_Datatype t, void* b, const int* m, const int* d,
                   MPI_Datatype u, MPI_Comm c) {
  ++ncoll;
  return PMPI_Allgatherv(a, n, t, b, m, d, u, c);
}

int MPI_Gather(const void* a, int n, MPI_Datatype t, void* b, int m, MPI_Datatype u, int root,
               MPI_Comm c) {
  ++ncoll;
  return PMPI_Gather(a, n, t, b, m, u, root, c);
}

int MPI_Gatherv(const void* a, int n, MPI_Datatype t, void* b, const int* m, const int* d,
                MPI_Datatype u, int root, MPI_Comm c) {
  ++ncoll;
  return PMPI_Gatherv(a, n, t, b, m, d, u, root, c);
}

int MPI_Alltoall(const void* a, int n, MPI_Datatype t, void* b, int m, MPI_Datatype u,
                 MPI_Comm c) {
  ++ncoll;
  return PMPI_Alltoall(a, n, t, b, m, u, c);
}
