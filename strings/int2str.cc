/*
  Integer to text: any base from 2 to 36, and the decimal shortcuts used by
  the formatted printer and the client library.  Magnitudes are taken as
  unsigned 64-bit values, so the most negative value needs no special case.
*/
#include "zq_strings.h"

namespace {

const char kLowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char kUpperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Writes the digits of magnitude in base radix at dst, terminated; returns
// the position of the NUL.
char *write_unsigned(uint64 magnitude, char *dst, unsigned radix, const char *digits) {
  char scratch[64];
  char *p = scratch + sizeof(scratch);
  do {
    *--p = digits[magnitude % radix];
    magnitude /= radix;
  } while (magnitude != 0);
  while (p < scratch + sizeof(scratch)) *dst++ = *p++;
  *dst = '\0';
  return dst;
}

}  // namespace

char *int2str(int64 val, char *dst, int radix, int upcase) {
  const char *digits = upcase ? kUpperDigits : kLowerDigits;
  uint64 magnitude = static_cast<uint64>(val);
  if (radix < 0) {
    if (radix < -36 || radix > -2) return nullptr;
    if (val < 0) {
      *dst++ = '-';
      magnitude = 0 - magnitude;
    }
    radix = -radix;
  } else if (radix < 2 || radix > 36) {
    return nullptr;
  }
  return write_unsigned(magnitude, dst, static_cast<unsigned>(radix), digits);
}

char *int10_to_str(int64 val, char *dst, int radix) {
  uint64 magnitude = static_cast<uint64>(val);
  if (radix < 0 && val < 0) {
    *dst++ = '-';
    magnitude = 0 - magnitude;
  }
  return write_unsigned(magnitude, dst, 10, kLowerDigits);
}

char *llstr(longlong value, char *buff) {
  int10_to_str(value, buff, -10);
  return buff;
}

char *ullstr(ulonglong value, char *buff) {
  int10_to_str(static_cast<int64>(value), buff, 10);
  return buff;
}
