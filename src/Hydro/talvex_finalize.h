//===-- Hydro/talvex_finalize.h - end of run --------------------*- C++ -*-===//
#pragma once

namespace talvex {

/// Writes the end-of-run files and closes every file.
void talvex_finalize();

}  // namespace talvex
