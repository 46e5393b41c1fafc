//===-- Core/glbl/forcing.h - run state of the step's forcing phases -*- C++ -*-===//
/// \file
/// \brief What the forcing phases of the step keep from one step to the
/// next beyond the boundary and atmospheric tables of the state: the times
/// of the two atmospheric records held.
///
/// The wind pair starts at wtime1 = 0 and wtime2 = wtiminc; the atmospheric
/// phase rolls both forward by wtiminc each time the model time reaches
/// wtime2.
#pragma once

namespace talvex_glbl {

inline double wtime1 = 0.0;  ///< time of the earlier atmospheric record (s)
inline double wtime2 = 0.0;  ///< time of the later atmospheric record (s)

}  // namespace talvex_glbl
