//===-- Dod2i/dod2i_init.h - sediment set-up and self-test ----------*- C++ -*-===//
/// \file
/// \brief The self-test of the sediment formulae (dod2i_init is declared in
/// Dod2i/dod2i.h).
#pragma once

namespace talvex {

/// Writes a fixed test case of thresholds, roughness, drag and transport
/// rates to "dod2i.out" (unit 26).  Only on rank 0 of one process.
void dod2i_check();

}  // namespace talvex
