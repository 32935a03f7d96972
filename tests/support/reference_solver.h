// An independent reference for positioning tests: double-precision least-squares
// multilateration by Gauss-Newton, written apart from the modem's own geometry so
// that the two can be compared on the same simulated scenes.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace refsolve {

struct P3 {
  double x = 0, y = 0, z = 0;
};

inline double dist(const P3& a, const P3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

struct Anchor {
  P3 pos;
  double range = 0;  // measured slant range, same unit as pos
};

// Solves 3x3 A x = b by Gaussian elimination with partial pivoting; false if singular.
inline bool solve3(std::array<std::array<double, 3>, 3> a, std::array<double, 3> b, std::array<double, 3>& x) {
  for (int c = 0; c < 3; c++) {
    int piv = c;
    for (int r = c + 1; r < 3; r++)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    if (std::fabs(a[piv][c]) < 1e-12) return false;
    std::swap(a[c], a[piv]);
    std::swap(b[c], b[piv]);
    for (int r = c + 1; r < 3; r++) {
      double f = a[r][c] / a[c][c];
      for (int k = c; k < 3; k++) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int c = 2; c >= 0; c--) {
    double s = b[c];
    for (int k = c + 1; k < 3; k++) s -= a[c][k] * x[k];
    x[c] = s / a[c][c];
  }
  return true;
}

// Gauss-Newton on sum (|X - Pi| - ri)^2. With fixZ the height is held at start.z and
// only x, y are solved (the 2D case with a known height). Returns false when the
// normal equations are singular before convergence.
inline bool multilaterate(const std::vector<Anchor>& anchors, P3 start, bool fixZ, P3& out, int iterations = 50) {
  P3 x = start;
  for (int it = 0; it < iterations; it++) {
    std::array<std::array<double, 3>, 3> jtj{};
    std::array<double, 3> jtr{};
    for (const Anchor& a : anchors) {
      double d = dist(x, a.pos);
      if (d < 1e-9) continue;
      double j[3] = {(x.x - a.pos.x) / d, (x.y - a.pos.y) / d, fixZ ? 0.0 : (x.z - a.pos.z) / d};
      double r = d - a.range;
      for (int p = 0; p < 3; p++) {
        jtr[p] += j[p] * r;
        for (int q = 0; q < 3; q++) jtj[p][q] += j[p] * j[q];
      }
    }
    if (fixZ) {
      jtj[2][2] = 1.0;
      jtr[2] = 0.0;
    }
    std::array<double, 3> step{};
    if (!solve3(jtj, jtr, step)) return false;
    x.x -= step[0];
    x.y -= step[1];
    x.z -= step[2];
    if (std::fabs(step[0]) + std::fabs(step[1]) + std::fabs(step[2]) < 1e-9) break;
  }
  out = x;
  return true;
}

// Seeded Gaussian range noise for repeatable noisy scenes.
class RangeNoise {
 public:
  RangeNoise(uint32_t seed, double sigma) : gen_(seed), dist_(0.0, sigma) {}
  double operator()() { return sigma() > 0 ? dist_(gen_) : 0.0; }
  double sigma() const { return dist_.stddev(); }

 private:
  std::mt19937 gen_;
  std::normal_distribution<double> dist_;
};

}  // namespace refsolve
