//===-- Dod2i/dod2i.h - entry points of the sediment model ------*- C++ -*-===//
/// \file
/// \brief The sediment model's calls from set-up and from the time step.
#pragma once

namespace talvex {

/// Sets up the sediment model once per run, on every process, after the
/// initial state and tracers; in pre-processing mode it ends the program.
void dod2i_init();
/// One sediment step with a single class (changes the depths dp).
void dod2i_main(int it);
/// One sediment step with several classes and bed layers.
void dod2i_main_mcml(int it);

}  // namespace talvex
