//===-- Hydro/misc_subs/splines.cpp - splines and vertical interpolation -*- C++ -*-===//
/// \file
/// \brief Cubic splines of vertical profiles, linear interpolation between
/// levels, and the layer integral of a Lagrange polynomial.
///
/// The spline routines are called per node and step (baroclinic gradient,
/// mean density): their tridiagonal work space is kept between calls and
/// only grows, so a step allocates nothing.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/talvex_msgp.h"
#include "Hydro/misc_subs.h"
#include "Hydro/solver_subs.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

namespace {

// Work space of the spline fit, reused by every call.
SplineWork& spline_work() { return step_workspace().splines.work; }

}  // namespace

void cubic_spline(int npts, const double* xcor, const double* yy, double yp1,
                  double yp2, double* ypp, double* yp) {
  if (npts < 2) parallel_abort("CUBIC_SP: npts<2");
  SplineWork& w = spline_work();
  w.reserve(npts);
  double *a = w.a.data(), *b = w.b.data(), *c = w.c.data(), *r = w.r.data();
  const int n = npts - 1;  // 0-based index of the last point
  for (int i = 0; i <= n; ++i) {
    if (i == 0) {
      b[0] = (xcor[1] - xcor[0]) / 3;
      if (b[0] == 0) abort_with("CUBIC_SP: bottom problem:", xcor[1], xcor[0]);
      c[0] = b[0] / 2;
      r[0] = (yy[1] - yy[0]) / (xcor[1] - xcor[0]) - yp1;
    } else if (i == n) {
      b[n] = (xcor[n] - xcor[n - 1]) / 3;
      if (b[n] == 0) abort_with("CUBIC_SP: surface problem:", xcor[n], xcor[n - 1]);
      a[n] = b[n] / 2;
      r[n] = yp2 - (yy[n] - yy[n - 1]) / (xcor[n] - xcor[n - 1]);
    } else {
      a[i] = (xcor[i] - xcor[i - 1]) / 6;
      b[i] = (xcor[i + 1] - xcor[i - 1]) / 3;
      c[i] = (xcor[i + 1] - xcor[i]) / 6;
      if (a[i] == 0 || c[i] == 0)
        abort_with("CUBIC_SP: middle problem:", xcor[i], xcor[i - 1], xcor[i + 1]);
      r[i] = (yy[i + 1] - yy[i]) / (xcor[i + 1] - xcor[i]) -
             (yy[i] - yy[i - 1]) / (xcor[i] - xcor[i - 1]);
    }
  }
  tridag(npts, 1, npts, 1, a, b, c, r, ypp, w.gam.data());

  yp[0] = yp1;
  yp[n] = yp2;
  for (int i = 1; i < n; ++i) {
    const double h = xcor[i + 1] - xcor[i];
    yp[i] = (yy[i + 1] - yy[i]) / h - (2 * ypp[i] + ypp[i + 1]) * h / 6;
  }
}

void eval_cubic_spline(int npts, const double* xcor, const double* yy,
                       const double* ypp, int npts2, const double* xnew, int ixtr,
                       double xmin, double xmax, double* ynew) {
  if (xmin > xmax) {
    std::fill(ynew, ynew + std::max(npts2, 0), yy[0]);
    return;
  }
  for (int i = 0; i < npts2; ++i) {
    double x = std::min(xnew[i], xmax);
    if (ixtr == 0) {
      x = std::max(x, xmin);
    } else if (xnew[i] < xcor[0]) {
      ynew[i] = yy[0];
      continue;
    }
    int jf = -1;
    for (int j = 0; j < npts - 1; ++j) {
      if (x >= xcor[j] && x <= xcor[j + 1]) {
        jf = j;
        break;
      }
    }
    if (jf < 0) abort_with("EVAL_CUBIC: Falied to find:", i + 1, x, xmin, xmax);
    const double h = xcor[jf + 1] - xcor[jf];
    const double aa = (xcor[jf + 1] - x) / h;
    const double bb = 1 - aa;
    ynew[i] = aa * yy[jf] + bb * yy[jf + 1] + (aa * aa * aa - aa) * h * h / 6 * ypp[jf] +
              (bb * bb * bb - bb) * h * h / 6 * ypp[jf + 1];
  }
}

void do_cubic_spline(int npts, const double* xcor, const double* yy, double yp1,
                     double yp2, int npts2, const double* xnew, int ixtr,
                     double xmin, double xmax, double* ynew) {
  // Derivatives of the fit, kept between calls like the fit's own work.
  std::vector<double>& ypp = step_workspace().splines.ypp;
  std::vector<double>& yp = step_workspace().splines.yp;
  if (ypp.size() < static_cast<std::size_t>(std::max(npts, 2))) {
    ypp.resize(static_cast<std::size_t>(std::max(npts, 2)));
    yp.resize(ypp.size());
  }
  cubic_spline(npts, xcor, yy, yp1, yp2, ypp.data(), yp.data());
  eval_cubic_spline(npts, xcor, yy, ypp.data(), npts2, xnew, ixtr, xmin, xmax, ynew);
}

void vinter(int nmax, int n, int m, double ztgt, int k1, int k2, int k0,
            const double* zr, const double* sint, double* sout, int& ibelow) {
  (void)n;
  if (k1 > k2) parallel_abort("k1>k2 in vinter()");
  // Level k (from 1) of the heights and of the values.
  auto z = [zr](int k) { return zr[k - 1]; };
  auto s = [sint, nmax](int k) { return sint + static_cast<long>(k - 1) * nmax; };
  auto copy = [&](int k) { std::copy(s(k), s(k) + std::max(m, 0), sout); };

  if (ztgt < z(k1)) {
    ibelow = 1;
    copy(k1);
    return;
  }
  ibelow = 0;
  if (ztgt == z(k1)) {
    copy(k1);
    return;
  }
  if (ztgt >= z(k2)) {
    copy(k2);
    return;
  }

  // Search upward from the first guess when it lies at or below the target,
  // else from k1; stop below the guess when it lies above the target.
  const bool guess_in = k0 >= k1 && k0 <= k2;
  const int kstart = guess_in && ztgt >= z(k0) ? k0 : k1;
  const int kend = guess_in && ztgt < z(k0) ? k0 : k2;
  int kf = 0;
  for (int k = kstart; k < kend; ++k) {
    if (z(k) <= ztgt && ztgt <= z(k + 1)) {
      kf = k;
      break;
    }
  }
  if (kf == 0 || z(kf + 1) - z(kf) == 0) {
    std::vector<double> zs(zr + k1 - 1, zr + k2);
    abort_with("Failed to find a level in vinter():", kf, ztgt, zs);
  }
  const double rat = (ztgt - z(kf)) / (z(kf + 1) - z(kf));
  const double* lo = s(kf);
  const double* hi = s(kf + 1);
  for (int i = 0; i < m; ++i) sout[i] = (1 - rat) * lo[i] + rat * hi[i];
}

double rint_lag(int mnv, int m, int n, int mord, int k, const FArray1<double>& sigma,
                const FArray2<double>& sigmap, const FArray3<double>& sigma_prod,
                const FArray1<double>& gam, FArray1<double>& coef,
                FArray1<double>& work) {
  if (m >= n || m < 1 || mnv < n) abort_with("Check inputs in rint_lag:", m, n);
  if (k >= n || k < m) abort_with("Wrong k:", k);
  if (mord < 1) abort_with("m<1", mord);
  if (mord > 3) parallel_abort("m>3 not covered presently");
  if (2 * mord > 8) parallel_abort("Re-dimension sigmap");

  const int j1 = std::max(m, k - mord);
  const int j2 = std::min(n, k + mord);
  if (j1 >= j2) abort_with("Weird indices:", j1, j2);

  const long c0 = coef.lbound(1);  // coef(c0 + p) is the coefficient of x^p
  double result = 0;
  for (int j = j1; j <= j2; ++j) {
    // The roots of the basis polynomial of level j.
    int nf = 0;
    for (int l = j1; l <= j2; ++l)
      if (l != j) work(++nf) = sigma(l);
    if (nf != j2 - j1 || nf > 2 * mord) abort_with("Miscount:", nf, j2 - j1, mord);
    if (nf < 1 || nf > 6) abort_with("Not covered:", nf);

    // Expand prod (x - root) into ascending powers.
    coef(c0) = 1;
    for (int p = 1; p <= nf; ++p) coef(c0 + p) = 0;
    for (int f = 1; f <= nf; ++f) {
      const double root = work(f);
      for (int p = f; p >= 1; --p) coef(c0 + p) = coef(c0 + p - 1) - root * coef(c0 + p);
      coef(c0) = -root * coef(c0);
    }

    double integral = 0;
    for (int p = 0; p <= nf; ++p)
      integral += coef(c0 + p) * (sigmap(k + 1, p + 1) - sigmap(k, p + 1)) / (p + 1);

    if (std::abs(j - k) > 4) parallel_abort("sigma_prod index out of bound (2)");
    result += integral * gam(j) / sigma_prod(m, k, j - k);
  }
  return result;
}

}  // namespace talvex
