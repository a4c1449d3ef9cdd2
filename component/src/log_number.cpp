#include "log_number.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tabrimon {
namespace {

// The powers of ten that a double holds exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPower = 22;

// Decimal exponents (of the first significant digit) that the fast path
// handles: the power of ten that scales them stays exact, also after one
// correction of the exponent either way.
constexpr int kFastMinExponent = 2 - kMaxExactPower + 1;
constexpr int kFastMaxExponent = kMaxExactPower + 2 - 1;

char* copyText(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

// printf's own conversion, which is what the stream uses: for magnitudes
// beyond the fast path.
char* formatExactly(char* out, double magnitude) {
  char text[kNumberTextMax + 1];
  std::snprintf(text, sizeof text, "%.3g", magnitude);
  return copyText(out, text);
}

// magnitude times 10^(2 - exponent), with one rounding.
double scaled(double magnitude, int exponent) {
  return exponent <= 2 ? magnitude * kPow10[2 - exponent] : magnitude / kPow10[exponent - 2];
}

}  // namespace

char* formatNumber(char* out, double value) {
  if (std::signbit(value)) *out++ = '-';
  if (std::isnan(value)) return copyText(out, "nan");
  const double magnitude = std::fabs(value);
  if (std::isinf(magnitude)) return copyText(out, "inf");
  if (magnitude == 0.0) {
    *out++ = '0';
    return out;
  }

  // magnitude lies in [2^b, 2^(b+1)) for its binary exponent b (subnormal
  // numbers, with b = -1023, go to the exact path); b * 78913 / 2^18 is
  // b * log10(2) to within b * 8e-7, so this estimate of the decimal
  // exponent is off by one at most.
  std::uint64_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int binary_exponent = static_cast<int>(bits >> 52) - 1023;
  int exponent = (binary_exponent * 78913) >> 18;
  if (exponent < kFastMinExponent || exponent > kFastMaxExponent) {
    return formatExactly(out, magnitude);
  }
  double mantissa = scaled(magnitude, exponent);
  if (mantissa >= 1000.0) {
    mantissa = scaled(magnitude, ++exponent);
  } else if (mantissa < 100.0) {
    mantissa = scaled(magnitude, --exponent);
  }

  // mantissa is the scaled value rounded once, so it errs by at most half a
  // unit in its last place, while a fraction other than one half is at
  // least a whole unit away from one half: only a fraction of exactly one
  // half needs the exact error of the scaling (by fma) to tell which way
  // the value lies. An exact tie rounds to even, as printf does.
  const double whole = static_cast<double>(static_cast<unsigned>(mantissa));
  const double fraction = mantissa - whole;
  bool round_up = fraction > 0.5;
  if (fraction == 0.5) {
    const double error = exponent <= 2 ? std::fma(magnitude, kPow10[2 - exponent], -mantissa)
                                       : std::fma(-mantissa, kPow10[exponent - 2], magnitude);
    round_up = error > 0.0 || (error == 0.0 && std::fmod(whole, 2.0) != 0.0);
  }
  unsigned digits = static_cast<unsigned>(whole) + (round_up ? 1u : 0u);
  if (digits >= 1000u) {
    digits /= 10u;
    ++exponent;
  }
  const char digit[3] = {static_cast<char>('0' + digits / 100u),
                         static_cast<char>('0' + digits / 10u % 10u),
                         static_cast<char>('0' + digits % 10u)};
  const int significant = digit[2] != '0' ? 3 : digit[1] != '0' ? 2 : 1;

  if (exponent < -4 || exponent > 2) {
    *out++ = digit[0];
    if (significant > 1) {
      *out++ = '.';
      for (int i = 1; i < significant; ++i) *out++ = digit[i];
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int size = exponent < 0 ? -exponent : exponent;
    *out++ = static_cast<char>('0' + size / 10);
    *out++ = static_cast<char>('0' + size % 10);
  } else if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int zero = -1; zero > exponent; --zero) *out++ = '0';
    for (int i = 0; i < significant; ++i) *out++ = digit[i];
  } else {
    int i = 0;
    for (; i <= exponent; ++i) *out++ = digit[i];
    if (significant > exponent + 1) {
      *out++ = '.';
      for (; i < significant; ++i) *out++ = digit[i];
    }
  }
  return out;
}

}  // namespace tabrimon
