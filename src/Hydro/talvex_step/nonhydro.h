//===-- Hydro/talvex_step/nonhydro.h - non-hydrostatic pressure correction -*- C++ -*-===//
/// \file
/// \brief The stages of the non-hydrostatic pressure correction, callable
/// one by one (the step runs them in order through step_nonhydro).
///
/// The correction keeps its two element fields in the step's work array
/// hp_int: layer 1 the divergence D of every prism (1/s), layer 2 the
/// vertical velocity as it stood when the correction began.
#pragma once

namespace talvex {

/// Saves we into hp_int(:,:,2), then solves the vertical momentum of every
/// wet element column for the interim vertical velocity we.
void nonhydro_interim_w(int it);

/// The divergence of every prism of every wet element into hp_int(:,:,1)
/// (0 elsewhere), from su2, sv2 and we.
void nonhydro_divergence();

/// Assembles and checks the pressure-correction system qmatr, qir (and the
/// pressure levels kbp_e) from the divergence in hp_int(:,:,1).
void nonhydro_matrix();

/// After the solve: corrects su2, sv2 by the horizontal gradient of qhat
/// (ghost sides refreshed) and recomputes we of every wet element.
void nonhydro_correct(int it);

}  // namespace talvex
