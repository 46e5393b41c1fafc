//===-- Dod2i/dod2i_read.h - the sediment input file ----------------*- C++ -*-===//
/// \file
/// \brief dod2i_read: the parameters of "dod2i.in" into dod2i_mod.
#pragma once

namespace talvex {

/// Reads every key of "dod2i.in" in order (each through get_param), checks
/// it at once (a value outside its range ends the run naming the key),
/// stores it in dod2i_mod and allocates and fills d50, d90 and, with several
/// classes, f_class.  Rank 0 echoes the inputs to unit 26 ("dod2i.out",
/// opened by the caller).  Needs npa.
void dod2i_read();

}  // namespace talvex
