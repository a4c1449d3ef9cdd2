#include "log_number.h"

#include <cmath>
#include <cstdio>

namespace tabrimon {
namespace {

// The powers of ten that a double holds exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPower = 22;

// Decimal exponents (of the first significant digit) that the fast path
// handles: scaling by kPow10 stays exact for one more step either way.
constexpr int kFastMinExponent = 2 - kMaxExactPower + 1;
constexpr int kFastMaxExponent = kMaxExactPower + 2 - 1;

// How close to a tie between two three-digit results a scaled value must be
// before the fast path hands it on. One rounding of a value below 1000.5
// errs by less than 2e-13, so a result outside this margin is certain.
constexpr double kTieMargin = 1e-9;

char* copyText(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

// printf's own conversion, which is what the stream uses: for the values
// whose digits the fast path cannot settle for certain (near a tie, or of
// extreme magnitude).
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

  // magnitude lies in [2^(b-1), 2^b): this estimate of its decimal exponent
  // is exact or one too small.
  int binary_exponent = 0;
  std::frexp(magnitude, &binary_exponent);
  int exponent = static_cast<int>(std::floor((binary_exponent - 1) * 0.30102999566398120));
  if (exponent < kFastMinExponent || exponent > kFastMaxExponent) {
    return formatExactly(out, magnitude);
  }
  double mantissa = scaled(magnitude, exponent);
  if (mantissa >= 1000.0) {
    mantissa = scaled(magnitude, ++exponent);
  } else if (mantissa < 100.0) {
    mantissa = scaled(magnitude, --exponent);
  }

  const double whole = std::floor(mantissa);
  const double fraction = mantissa - whole;
  if (std::fabs(fraction - 0.5) < kTieMargin) return formatExactly(out, magnitude);
  unsigned digits = static_cast<unsigned>(whole) + (fraction > 0.5 ? 1u : 0u);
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
