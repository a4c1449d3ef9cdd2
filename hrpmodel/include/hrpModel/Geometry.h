// Small fixed-size vector and matrix types of the model library: vector3 for
// positions, velocities and axes, matrix33 for attitudes and inertia tensors.
// Elements are read and written with v(i) or v[i], and m(row, col); the
// operators cover what forward kinematics and mass sums need.
#ifndef HRPMODEL_GEOMETRY_H
#define HRPMODEL_GEOMETRY_H

#include <cmath>

namespace OpenHRP {

struct vector3 {
  double e[3];

  vector3() : e{0.0, 0.0, 0.0} {}
  vector3(double x, double y, double z) : e{x, y, z} {}

  double& operator()(int i) { return e[i]; }
  double operator()(int i) const { return e[i]; }
  double& operator[](int i) { return e[i]; }
  double operator[](int i) const { return e[i]; }

  vector3& operator+=(const vector3& o) {
    for (int i = 0; i < 3; ++i) e[i] += o.e[i];
    return *this;
  }
  vector3& operator-=(const vector3& o) {
    for (int i = 0; i < 3; ++i) e[i] -= o.e[i];
    return *this;
  }
  vector3& operator*=(double s) {
    for (double& x : e) x *= s;
    return *this;
  }
};

inline vector3 operator+(vector3 a, const vector3& b) { return a += b; }
inline vector3 operator-(vector3 a, const vector3& b) { return a -= b; }
inline vector3 operator*(vector3 a, double s) { return a *= s; }
inline vector3 operator*(double s, vector3 a) { return a *= s; }
inline double dot(const vector3& a, const vector3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline vector3 cross(const vector3& a, const vector3& b) {
  return vector3(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}
inline double norm(const vector3& a) { return std::sqrt(dot(a, a)); }

struct matrix33 {
  double e[3][3];

  // The zero matrix.
  matrix33() : e{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}} {}

  static matrix33 identity() {
    matrix33 m;
    m.e[0][0] = m.e[1][1] = m.e[2][2] = 1.0;
    return m;
  }

  double& operator()(int r, int c) { return e[r][c]; }
  double operator()(int r, int c) const { return e[r][c]; }
};

inline matrix33 operator*(const matrix33& a, const matrix33& b) {
  matrix33 m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) m.e[r][c] += a.e[r][k] * b.e[k][c];
  return m;
}

inline vector3 operator*(const matrix33& a, const vector3& v) {
  vector3 out;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) out.e[r] += a.e[r][k] * v.e[k];
  return out;
}

inline matrix33 trans(const matrix33& a) {
  matrix33 m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.e[r][c] = a.e[c][r];
  return m;
}

// The rotation by angle radians about axis (which need not be of unit length;
// a zero axis gives the identity).
inline matrix33 rodrigues(const vector3& axis, double angle) {
  const double n = norm(axis);
  if (n == 0.0) return matrix33::identity();
  const vector3 u = axis * (1.0 / n);
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double t = 1.0 - c;
  matrix33 m;
  m.e[0][0] = c + u[0] * u[0] * t;
  m.e[0][1] = u[0] * u[1] * t - u[2] * s;
  m.e[0][2] = u[0] * u[2] * t + u[1] * s;
  m.e[1][0] = u[1] * u[0] * t + u[2] * s;
  m.e[1][1] = c + u[1] * u[1] * t;
  m.e[1][2] = u[1] * u[2] * t - u[0] * s;
  m.e[2][0] = u[2] * u[0] * t - u[1] * s;
  m.e[2][1] = u[2] * u[1] * t + u[0] * s;
  m.e[2][2] = c + u[2] * u[2] * t;
  return m;
}

}  // namespace OpenHRP

#endif
