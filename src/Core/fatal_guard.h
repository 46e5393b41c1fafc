//===-- Core/fatal_guard.h - exceptions end the run cleanly -----*- C++ -*-===//
/// \file
/// \brief abort_on_exception: runs a body of the program and turns an
/// exception that nothing else handled (an exhausted heap in a container or
/// a work array, a length beyond what a container can hold) into the one
/// fatal exit of the run, with a message and a non-zero exit on every
/// process, instead of a terminate on one process and a hang on the others.
#pragma once

#include <cstddef>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"

namespace talvex {

template <class F>
void abort_on_exception(F&& body) {
  try {
    body();
  } catch (const talvex_msgp::AbortError&) {
    throw;  // a fatal exit already under way (unit tests)
  } catch (const std::bad_alloc&) {
    talvex_msgp::abort_with("MAIN: out of memory: an allocation failed at step",
                            talvex_glbl::it_hydro);
  } catch (const std::exception& e) {
    talvex_msgp::abort_with("MAIN: internal error at step", talvex_glbl::it_hydro, ":",
                            std::string(e.what()));
  }
}

/// Makes room for n entries in a work vector; an exhausted heap ends the
/// run with `message` (the routine's "... allocation failure" text).
template <class V>
void reserve_or_abort(V& v, std::size_t n, std::string_view message) {
  try {
    v.reserve(n);
  } catch (const std::bad_alloc&) {
    talvex_msgp::parallel_abort(message);
  } catch (const std::length_error&) {
    talvex_msgp::parallel_abort(message);
  }
}

}  // namespace talvex
