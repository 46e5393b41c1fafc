//===-- talvex_driver.cpp - program entry and main program body -*- C++ -*-===//
/// \file
/// \brief main: start the message-passing layer, run set-up, the steps and
/// the end of run, stop the layer.  No argument or environment variable
/// changes what the program does; it reads and writes the current directory.
#include "Core/fatal_guard.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/talvex_finalize.h"
#include "Hydro/talvex_init.h"
#include "Hydro/talvex_step.h"

namespace talvex {

/// The main program body: set-up, steps iths+1..ntime, end of run.
void talvex_main() {
  int iths = 0, ntime = 0;
  talvex_init(iths, ntime);
  talvex_glbl::it_hydro = 0;
  for (int it = iths + 1; it <= ntime; ++it) {
    talvex_glbl::it_hydro = it;
    talvex_step(it);
  }
  talvex_finalize();
}

}  // namespace talvex

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  talvex_msgp::parallel_init();
  // An allocation that fails anywhere ends the run on every process.
  talvex::abort_on_exception([] { talvex::talvex_main(); });
  talvex_msgp::parallel_finalize();
  return 0;
}
