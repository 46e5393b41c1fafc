//===-- Hydro/talvex_init/property_fields.h - property fields ---*- C++ -*-===//
/// \file
/// \brief Property fields, friction, Coriolis, closure constants and
/// nudging inputs of set-up.
///
/// The phase entry points (init_first_values, init_run_length,
/// end_preprocessing_run, init_property_fields) are declared in
/// setup_hooks.h; this header adds what the tests and the time step reach.
#pragma once

#include <string>

namespace talvex {

/// The constants of the generic length-scale closure for the variant `mid`
/// ("KE", "KL", "KW", "MY", "UB") with the stability function `stab` ("GA"
/// or "KC"; "MY" only with "GA"), and the common and stability-function
/// constants.  An unknown or refused pair ends the run.
void set_closure_constants(const std::string& mid, const std::string& stab);

}  // namespace talvex
