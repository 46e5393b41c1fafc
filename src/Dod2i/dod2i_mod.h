//===-- Dod2i/dod2i_mod.h - sediment model parameters and state -*- C++ -*-===//
/// \file
/// \brief The parameters and the whole state of the sediment model, held
/// once per process for the run.
#pragma once

namespace dod2i_mod {

/// Number of sediment classes (from "dod2i.in"); 0 until the sediment
/// set-up has run.
inline int nb_class = 0;

}  // namespace dod2i_mod
