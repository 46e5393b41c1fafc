//===-- Dod2i/dod2i_hotstart.cpp - sediment state of a hot start --*- C++ -*-===//
/// \file
/// \brief Packs the carried sediment state of one element or node into the
/// reals of a hot-start record and back (layout in dod2i_hotstart.h).
#include "Dod2i/dod2i_hotstart.h"

#include "Dod2i/dod2i_mod.h"

namespace talvex {

bool dod2i_hot_state_on() {
  using namespace dod2i_mod;
  return nb_class >= 1 && (idrag < -1 || irough >= 2 || nb_class > 1);
}

Dod2iHotLayout dod2i_hot_layout() {
  using namespace dod2i_mod;
  Dod2iHotLayout l;
  l.nb_class = nb_class;
  l.nb_layer = nb_layer;
  l.per_element = 3;
  l.per_node = 1 + (nb_class > 1 ? 1 + 2 * nb_layer + nb_class * nb_layer : 0);
  return l;
}

void dod2i_hot_get_element(int ie, double* out) {
  using namespace dod2i_mod;
  out[0] = z0cr_e(ie);
  out[1] = z0wr_e(ie);
  out[2] = z0sw_e(ie);
}

void dod2i_hot_set_element(int ie, const double* in) {
  using namespace dod2i_mod;
  z0cr_e(ie) = in[0];
  z0wr_e(ie) = in[1];
  z0sw_e(ie) = in[2];
}

void dod2i_hot_get_node(int ip, double* out) {
  using namespace dod2i_mod;
  *out++ = cdsed(ip);
  if (nb_class <= 1) return;
  *out++ = h2(ip);
  for (int l = 1; l <= nb_layer; ++l) *out++ = d50moy(ip, l);
  for (int l = 1; l <= nb_layer; ++l) *out++ = d90moy(ip, l);
  for (int l = 1; l <= nb_layer; ++l)
    for (int k = 1; k <= nb_class; ++k) *out++ = f_class(ip, k, l);
}

void dod2i_hot_set_node(int ip, const double* in) {
  using namespace dod2i_mod;
  cdsed(ip) = *in++;
  if (nb_class <= 1) return;
  h2(ip) = *in++;
  for (int l = 1; l <= nb_layer; ++l) d50moy(ip, l) = *in++;
  for (int l = 1; l <= nb_layer; ++l) d90moy(ip, l) = *in++;
  for (int l = 1; l <= nb_layer; ++l)
    for (int k = 1; k <= nb_class; ++k) f_class(ip, k, l) = *in++;
}

}  // namespace talvex
