//===-- Core/glbl/tables.h - tracer-module and output tables ----*- C++ -*-===//
/// \file
/// \brief The tracer-module table and the output-variable tables.
///
/// Both are built from constants while "param.in" is read; only the output
/// switches (and the per-module initial-condition and nudging keys) come
/// from the file.  Names are fixed-length texts padded with blanks.
#pragma once

#include <string>

#include "Core/glbl/run.h"

namespace talvex_glbl {

// --- Tracer modules (10 slots) ---------------------------------------------
inline constexpr int ntr_modules = 10;  ///< number of tracer-module slots
/// Three-letter module names: "TEM", "SAL"; slots 3-10 blank.
inline FArray1<std::string> tr_mname(ntr_modules);
inline FArray1<int> ntrs(ntr_modules);  ///< tracers per module
inline int ntracers = 0;                ///< size of the tracer dimension
/// First (1, i) and last (2, i) tracer index of module i; an empty module
/// has its last index one below its first.
inline FArray2<int> irange_tr(2, ntr_modules);
inline FArray1<int> flag_ic(ntr_modules);  ///< initial-condition type, -100 unread
inline FArray1<int> inu_tr(ntr_modules);   ///< nudging switch, 0 unread

// --- Global outputs ----------------------------------------------------------
inline constexpr int mnout = 200;      ///< capacity of the global-output table
inline constexpr int outname_len = 48;  ///< length of output names
inline int noutput = 0;                ///< global outputs in use (36)
/// Name of each output: its "param.in" key and the end of its file name.
inline FArray1<std::string> outfile(mnout);
inline FArray1<std::string> variable_nm(mnout);  ///< long name, for the run log
inline FArray1<int> iof(mnout);    ///< 1: the output is written
inline FArray1<int> ichan(mnout);  ///< file unit of its result stack, 100 + i
/// Index ranges of output groups; (6,1)..(6,2) are the sediment outputs.
inline FArray2<int> indx_out;      // (12, 2), allocated with the tables

// --- Non-standard outputs ----------------------------------------------------
inline constexpr int noutput_ns = 21;  ///< number of non-standard outputs
inline FArray1<std::string> outfile_ns;  // (noutput_ns) name and key
inline FArray1<int> iof_ns;              // (noutput_ns) 1: written

}  // namespace talvex_glbl
