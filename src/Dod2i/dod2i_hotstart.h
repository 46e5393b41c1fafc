//===-- Dod2i/dod2i_hotstart.h - sediment state of a hot start --*- C++ -*-===//
/// \file
/// \brief The part of the sediment state that a continued run cannot derive
/// again from "dod2i.in" and the bed, as the hot-start files carry it.
///
/// Most of the sediment model is rebuilt at every start from its input and
/// the grid, and its rates are recomputed every step.  Three things carry
/// over from step to step and change the run that follows:
///
/// - the node drag `cdsed`, which replaces the flow's drag at the start of
///   the next step when IDRAG is below -1;
/// - the partial roughness lengths `z0cr_e`, `z0wr_e`, `z0sw_e` of the
///   elements, which the bedform predictor (IROUGH 2) keeps where the flow
///   is quiet;
/// - with several classes, the layered bed: `h2`, `d50moy`, `d90moy` and
///   `f_class`.
///
/// The hot-start files hold these after their other records, and only when
/// the run carries any of them (dod2i_hot_state_on), so that the files of
/// other runs keep their layout.  Per element the values are z0cr, z0wr,
/// z0sw; per node cdsed and, with several classes, h2, d50moy(1..nb_layer),
/// d90moy(1..nb_layer) and f_class(1..nb_class, l) for l = 1..nb_layer.
#pragma once

namespace talvex {

/// The shape of the stored sediment state: class and layer counts and the
/// number of reals per element and per node.
struct Dod2iHotLayout {
  int nb_class = 0, nb_layer = 0, per_element = 0, per_node = 0;
  bool operator==(const Dod2iHotLayout&) const = default;
};

/// True when the sediment model is set up and carries state from step to
/// step (IDRAG below -1, IROUGH 2 or more, or several classes).
bool dod2i_hot_state_on();

/// The layout of the present sediment set-up.
Dod2iHotLayout dod2i_hot_layout();

/// The stored values of local element ie (per_element reals) and of local
/// node ip (per_node reals), in the order of the file.
void dod2i_hot_get_element(int ie, double* out);
void dod2i_hot_get_node(int ip, double* out);
/// Puts stored values back into local element ie and node ip.
void dod2i_hot_set_element(int ie, const double* in);
void dod2i_hot_set_node(int ip, const double* in);

}  // namespace talvex
