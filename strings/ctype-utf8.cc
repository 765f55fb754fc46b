/*
  The UTF-8 character sets: utf8 (one to three bytes, the Basic Multilingual
  Plane) and utf8mb4 (up to four bytes), with their general, vexdb500 and
  binary collations.

  Decoding accepts only shortest forms; utf8 lets surrogate code points
  through (ED A0-BF xx), as the server does.  The number and formatting
  operations are the single-byte ones, since both sets are ASCII-compatible.
  The binary collations compare bytes, which for UTF-8 is code point order.
*/
#include "ctype-unicode.h"

namespace {

using zq_uni::u;

// Flipping the top bit maps 0x80 to 0xBF onto 0 to 0x3F; other bytes land at 0x40 or above, as
// 0x41 gives 0xC1 and 0xC0 gives 0x40. The decoders use the same XOR to extract the six payload
// bits, which is valid only after this test.
bool is_continuation(uchar c) { return (c ^ 0x80) < 0x40; }

// Decodes a sequence of two or three bytes whose first byte is c (>= 0x80).
inline int decode_mb3(zq_wc_t *wc, uchar c, const uchar *s, const uchar *e) {
  // 0x80 to 0xBF are continuation bytes, and 0xC0 or 0xC1 could only start an overlong form of a
  // value below 0x80.
  if (c < 0xC2) return CS_ILSEQ;
  if (c < 0xE0) {
    // C3 A9 decodes as 3 shifted left by six, combined with 0x29, giving 0xE9.
    if (s + 2 > e) return CS_TOOSMALL2;
    if (!is_continuation(s[1])) return CS_ILSEQ;
    *wc = (static_cast<zq_wc_t>(c & 0x1F) << 6) | (s[1] ^ 0x80);
    return 2;
  }
  if (s + 3 > e) return CS_TOOSMALL3;
  // After E0 a second byte below A0 would encode a value under 0x800, which two bytes already
  // cover. E2 82 AC passes and gives 0x20AC.
  if (!is_continuation(s[1]) || !is_continuation(s[2]) || (c == 0xE0 && s[1] < 0xA0)) return CS_ILSEQ;
  *wc = (static_cast<zq_wc_t>(c & 0x0F) << 12) | (static_cast<zq_wc_t>(s[1] ^ 0x80) << 6) | (s[2] ^ 0x80);
  return 3;
}

struct Utf8mb3 {
  static constexpr bool kAsciiBytes = true;
  static constexpr uint kMinLen = 1;
  static int decode(zq_wc_t *wc, const uchar *s, const uchar *e) {
    if (s >= e) return CS_TOOSMALL;
    const uchar c = s[0];
    if (c < 0x80) {
      *wc = c;
      return 1;
    }
    // decode_mb3 takes any first byte from E0 up as a three-byte start, so four-byte starts must
    // be stopped before the call.
    if (c >= 0xF0) return CS_ILSEQ;
    return decode_mb3(wc, c, s, e);
  }
  static int encode(zq_wc_t wc, uchar *s, uchar *e) {
    // This covers the one-byte case; the longer forms check their own length before writing, so a
    // failed call leaves the buffer untouched.
    if (s >= e) return CS_TOOSMALL;
    if (wc < 0x80) {
      *s = static_cast<uchar>(wc);
      return 1;
    }
    // 0xE9 becomes C3 A9: the top five bits go into the first byte, the low six into the second.
    if (wc < 0x800) {
      if (s + 2 > e) return CS_TOOSMALL2;
      s[0] = static_cast<uchar>(0xC0 | (wc >> 6));
      s[1] = static_cast<uchar>(0x80 | (wc & 0x3F));
      return 2;
    }
    if (wc > 0xFFFF) return CS_ILSEQ;
    if (s + 3 > e) return CS_TOOSMALL3;
    s[0] = static_cast<uchar>(0xE0 | (wc >> 12));
    s[1] = static_cast<uchar>(0x80 | ((wc >> 6) & 0x3F));
    s[2] = static_cast<uchar>(0x80 | (wc & 0x3F));
    return 3;
  }
};

struct Utf8mb4 {
  static constexpr bool kAsciiBytes = true;
  static constexpr uint kMinLen = 1;
  static int decode(zq_wc_t *wc, const uchar *s, const uchar *e) {
    if (s >= e) return CS_TOOSMALL;
    const uchar c = s[0];
    if (c < 0x80) {
      *wc = c;
      return 1;
    }
    if (c < 0xF0) return decode_mb3(wc, c, s, e);
    if (c > 0xF4) return CS_ILSEQ;
    if (s + 4 > e) return CS_TOOSMALL4;
    // After F0 a second byte below 90 would give a value under 0x10000, and after F4 one from 90
    // up would pass 0x10FFFF. F0 9F 98 80 is accepted and yields 0x1F600.
    if (!is_continuation(s[1]) || !is_continuation(s[2]) || !is_continuation(s[3]) ||
        (c == 0xF0 && s[1] < 0x90) || (c == 0xF4 && s[1] >= 0x90))
      return CS_ILSEQ;
    *wc = (static_cast<zq_wc_t>(c & 0x07) << 18) | (static_cast<zq_wc_t>(s[1] ^ 0x80) << 12) |
          (static_cast<zq_wc_t>(s[2] ^ 0x80) << 6) | (s[3] ^ 0x80);
    return 4;
  }
  static int encode(zq_wc_t wc, uchar *s, uchar *e) {
    // BMP characters go through the three-byte encoder, so both sets store them as identical
    // bytes.
    if (wc < 0x10000) return Utf8mb3::encode(wc, s, e);
    if (wc > 0x1FFFFF) return CS_ILSEQ;
    if (s + 4 > e) return CS_TOOSMALL4;
    s[0] = static_cast<uchar>(0xF0 | (wc >> 18));
    s[1] = static_cast<uchar>(0x80 | ((wc >> 12) & 0x3F));
    s[2] = static_cast<uchar>(0x80 | ((wc >> 6) & 0x3F));
    s[3] = static_cast<uchar>(0x80 | (wc & 0x3F));
    return 4;
  }
};

// Judges by the first byte alone and returns 0 for one that cannot start a character here; the
// bytes that follow are left to decode.
uint mbcharlen_utf8(const CHARSET_INFO *, uint c) {
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  return 0;
}

uint mbcharlen_utf8mb4(const CHARSET_INFO *cs, uint c) {
  // This range is tested first because mbcharlen_utf8 answers 0 for F0 and above.
  if (c >= 0xF0 && c <= 0xF7) return 4;
  return mbcharlen_utf8(cs, c);
}

/* ---- Sort-key lengths -------------------------------------------------- */

size_t strnxfrmlen_utf8(const CHARSET_INFO *, size_t len) { return (len * 2 + 2) / 3; }
size_t strnxfrmlen_utf8mb4(const CHARSET_INFO *, size_t len) { return (len * 2 + 2) / 4; }

/* ---- Operation tables -------------------------------------------------- */

using zq_uni::Binary;
using zq_uni::General;

template <class Enc, uint (*kMbcharlen)(const CHARSET_INFO *, uint)>
constexpr ZQ_CHARSET_HANDLER utf8_handler() {
  // The initializers are positional, so their order must match the member order of
  // ZQ_CHARSET_HANDLER. Enc supplies the per-character functions, while the _8bit entries do not
  // depend on it.
  return ZQ_CHARSET_HANDLER{
      zq_init_nothing,           zq_uni::ismbchar<Enc>,     kMbcharlen,
      zq_uni::numchars<Enc>,     zq_uni::charpos<Enc>,      zq_uni::well_formed_len<Enc>,
      zq_lengthsp_8bit,          zq_uni::numcells<Enc>,     zq_uni::mb_wc<Enc>,
      zq_uni::wc_mb<Enc>,        zq_uni::ctype<Enc>,        zq_uni::caseup_str<Enc>,
      zq_uni::casedn_str<Enc>,   zq_uni::caseup<Enc>,       zq_uni::casedn<Enc>,
      zq_snprintf_8bit,          zq_long10_to_str_8bit,     zq_longlong10_to_str_8bit,
      zq_fill_8bit,              zq_strntol_8bit,           zq_strntoul_8bit,
      zq_strntoll_8bit,          zq_strntoull_8bit,         zq_strntod_8bit,
      zq_strtoll10_8bit,         zq_strntoull10rnd_8bit,    zq_scan_8bit,
  };
}

constexpr ZQ_CHARSET_HANDLER utf8_cset = utf8_handler<Utf8mb3, mbcharlen_utf8>();
constexpr ZQ_CHARSET_HANDLER utf8mb4_cset = utf8_handler<Utf8mb4, mbcharlen_utf8mb4>();

// The binary collations compare and hash bytes; the rest is per character.
template <class Enc, int kKeyBytes>
constexpr ZQ_COLLATION_HANDLER bin_handler(size_t (*xfrmlen)(const CHARSET_INFO *, size_t)) {
  // Starts from the generic per-character table; the overrides must come after it, or this
  // initialization would not be the one they replace.
  ZQ_COLLATION_HANDLER h = zq_uni::collation_handler<Enc, Binary, kKeyBytes>(xfrmlen, zq_propagate_simple);
  h.strnncoll = zq_strnncoll_8bit_bin;
  h.strnncollsp = zq_strnncollsp_8bit_bin;
  h.hash_sort = zq_hash_sort_8bit_bin;
  return h;
}

constexpr ZQ_COLLATION_HANDLER utf8_general =
    zq_uni::collation_handler<Utf8mb3, General, 2>(strnxfrmlen_utf8, zq_propagate_complex);
// Two key bytes are enough, since Utf8mb3 decodes nothing above 0xFFFF; the binary collation of
// the four-byte set takes three.
constexpr ZQ_COLLATION_HANDLER utf8_bin = bin_handler<Utf8mb3, 2>(strnxfrmlen_utf8);
constexpr ZQ_COLLATION_HANDLER utf8mb4_general =
    zq_uni::collation_handler<Utf8mb4, General, 2>(strnxfrmlen_utf8mb4, zq_propagate_complex);
constexpr ZQ_COLLATION_HANDLER utf8mb4_bin = bin_handler<Utf8mb4, 3>(zq_uni::strnxfrmlen_full_bin);

constexpr const char *kComment = "UTF-8 Unicode";

}  // namespace

constinit CHARSET_INFO zq_charset_utf8_general_ci =
    zq_uni_record(33, CS_STATE_PRIMARY | CS_STATE_STRNXFRM, "utf8", "utf8_general_ci", kComment,
                  &zq_unicase_default, 1, 3, 0xFFFF, &utf8_cset, &utf8_general);
constinit CHARSET_INFO zq_charset_utf8_bin =
    zq_uni_record(83, CS_STATE_BINSORT, "utf8", "utf8_bin", kComment, &zq_unicase_default, 1, 3, 0xFFFF,
                  &utf8_cset, &utf8_bin);
// Shares both operation tables with utf8_general_ci and differs in the case table, the id, the
// name and the absence of the primary flag.
constinit CHARSET_INFO zq_charset_utf8_general_vexdb500_ci =
    zq_uni_record(223, CS_STATE_STRNXFRM, "utf8", "utf8_general_vexdb500_ci", kComment, &zq_unicase_vexdb500, 1, 3,
                  0xFFFF, &utf8_cset, &utf8_general);
constinit CHARSET_INFO zq_charset_utf8mb4_general_ci =
    zq_uni_record(45, CS_STATE_PRIMARY | CS_STATE_STRNXFRM | CS_STATE_SUPPLEMENT, "utf8mb4", "utf8mb4_general_ci",
                  kComment, &zq_unicase_default, 1, 4, 0xFFFF, &utf8mb4_cset, &utf8mb4_general);
constinit CHARSET_INFO zq_charset_utf8mb4_bin =
    zq_uni_record(46, CS_STATE_BINSORT | CS_STATE_SUPPLEMENT, "utf8mb4", "utf8mb4_bin", kComment,
                  &zq_unicase_default, 1, 4, 0x10FFFF, &utf8mb4_cset, &utf8mb4_bin);
