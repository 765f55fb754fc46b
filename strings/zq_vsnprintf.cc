/*
  The bounded formatted printer.

  zq_vsnprintf_ex walks the format once, copying literal text and expanding
  each conversion straight into the caller's buffer; nothing is ever
  written past n - 1 bytes and the result is always terminated.  Numbers are
  converted by this library's own routines (int10_to_str, int2str, zq_fcvt,
  zq_gcvt), so the output does not depend on the locale.  Strings are cut
  only between whole characters of the given character set.

  A format whose first conversion names its argument ("%2$s") is handled by
  a second path: it is parsed into a list of conversions, the arguments are
  fetched in index order with the type each conversion needs, and the same
  conversion code then runs over the list.
*/
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "zq_ctype.h"
#include "zq_printf.h"
#include "zq_strings.h"

namespace {

// Highest argument index of a positional format.
constexpr int kMaxArgs = 64;
// Precision limit of %f and %g.
constexpr int kMaxFloatPrecision = 30;
constexpr int kDefaultFloatPrecision = 6;
constexpr size_t kNoPrecision = SIZE_MAX;

// The part of the output buffer still free: [p, end) with end = to + n - 1
// reserved for the terminating NUL.
struct Out {
  char *p;
  char *end;
  size_t left() const { return static_cast<size_t>(end - p); }
  void put(const char *s, size_t len) {
    if (len > left()) len = left();
    memcpy(p, s, len);
    p += len;
  }
  void fill(char c, size_t count) {
    if (count > left()) count = left();
    memset(p, c, count);
    p += count;
  }
};

// What a conversion needs from its argument.
enum class ArgType : uchar { kNone, kInt, kLong, kPointer, kDouble };

union ArgValue {
  int64 i;
  const void *ptr;
  double d;
};

// One parsed conversion.
struct Directive {
  bool quote = false;      // "`" flag
  bool zero_pad = false;   // width written with a leading 0
  bool is64 = false;       // l, ll or z
  size_t width = 0;
  size_t precision = kNoPrecision;
  char conv = 0;
};

ArgType arg_type_of(const Directive &directive) {
  switch (directive.conv) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
      return directive.is64 ? ArgType::kLong : ArgType::kInt;
    case 'c':
      return ArgType::kInt;
    case 's': case 'b': case 'p':
      return ArgType::kPointer;
    case 'f': case 'g':
      return ArgType::kDouble;
    default:
      return ArgType::kNone;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

size_t read_number(const char **fmt) {
  size_t v = 0;
  for (; is_digit(**fmt); ++*fmt)
    if (v < 1000000) v = v * 10 + static_cast<size_t>(**fmt - '0');
  return v;
}

// True when *fmt holds digits followed by "$"; then *index is their value
// and *fmt moves behind the "$".
bool read_position(const char **fmt, int *index) {
  const char *p = *fmt;
  if (!is_digit(*p)) return false;
  size_t v = read_number(&p);
  if (*p != '$' || v == 0 || v > static_cast<size_t>(kMaxArgs)) return false;
  *index = static_cast<int>(v);
  *fmt = p + 1;
  return true;
}

// Length of the longest prefix of [s, s + len) that is well formed in cs.
size_t well_formed_prefix(const CHARSET_INFO *cs, const char *s, size_t len) {
  if (cs == nullptr || cs->mbmaxlen == 1) return len;
  int error;
  return cs->cset->well_formed_len(cs, s, s + len, len, &error);
}

// Byte length of the character at s (1 for single-byte sets), 0 when s does
// not begin one.
uint char_length(const CHARSET_INFO *cs, const char *s, const char *e) {
  if (cs == nullptr || cs->mbmaxlen == 1) return 1;
  return zq_mbcharlen_ptr(cs, s, e);
}

// Writes the identifier between backticks, each backtick doubled; all or
// nothing.
void put_quoted(Out *out, const CHARSET_INFO *cs, const char *s, size_t len) {
  char *start = out->p;
  const char *e = s + len;
  auto fail = [&] { out->p = start; };
  if (out->left() < 1) return;
  *out->p++ = '`';
  while (s < e) {
    const uint clen = char_length(cs, s, e);
    if (clen == 0 || clen > static_cast<size_t>(e - s)) return fail();
    const bool tick = clen == 1 && *s == '`';
    if (out->left() < clen + tick) return fail();
    if (tick) *out->p++ = '`';
    memcpy(out->p, s, clen);
    out->p += clen;
    s += clen;
  }
  if (out->left() < 1) return fail();
  *out->p++ = '`';
}

void put_string(Out *out, const CHARSET_INFO *cs, const Directive &directive, const char *s) {
  if (s == nullptr) s = "(null)";
  size_t len = strnlen(s, directive.precision);
  if (directive.quote) return put_quoted(out, cs, s, len);
  if (len > out->left()) len = out->left();
  out->put(s, well_formed_prefix(cs, s, len));
}

void put_integer(Out *out, const Directive &directive, int64 value) {
  char scratch[2 + 66];
  char *digits = scratch;
  const bool is_pointer = directive.conv == 'p';
  if (is_pointer) {
    *digits++ = '0';
    *digits++ = 'x';
  }
  char *end;
  switch (directive.conv) {
    case 'd': case 'i':
      end = int10_to_str(value, digits, -10);
      break;
    case 'u':
      end = int10_to_str(value, digits, 10);
      break;
    case 'o':
      end = int2str(value, digits, 8, 0);
      break;
    case 'X':
      end = int2str(value, digits, 16, 1);
      break;
    default:
      end = int2str(value, digits, 16, 0);
      break;
  }
  const size_t len = static_cast<size_t>(end - scratch);
  if (len > out->left()) return;
  const size_t width = directive.width < out->left() ? directive.width : out->left();
  const size_t pad = width > len ? width - len : 0;
  if (pad > 0 && directive.zero_pad) {
    // The sign or "0x" stays in front of the zeros.
    const size_t prefix = is_pointer ? 2 : (scratch[0] == '-');
    out->put(scratch, prefix);
    out->fill('0', pad);
    out->put(scratch + prefix, len - prefix);
    return;
  }
  out->fill(' ', pad);
  out->put(scratch, len);
}

void put_double(Out *out, const Directive &directive, double value) {
  size_t precision = directive.precision == kNoPrecision ? kDefaultFloatPrecision : directive.precision;
  if (precision > kMaxFloatPrecision) precision = kMaxFloatPrecision;
  char scratch[ZQ_FCVT_BUFFER_SIZE];
  size_t len;
  if (directive.conv == 'f') {
    if (precision > out->left()) precision = out->left();
    len = zq_fcvt(value, static_cast<int>(precision), scratch, nullptr);
  } else {
    len = zq_gcvt(value, ZQ_GCVT_ARG_DOUBLE, precision > 0 ? static_cast<int>(precision) : 1, scratch, nullptr);
  }
  out->put(scratch, len);
}

void put_binary(Out *out, const Directive &directive, const void *buf) {
  if (buf == nullptr || directive.precision == kNoPrecision) return;
  out->put(static_cast<const char *>(buf), directive.precision);
}

// Expands one conversion whose argument has been fetched.
void put_conversion(Out *out, const CHARSET_INFO *cs, const Directive &directive, const ArgValue &arg) {
  switch (directive.conv) {
    case 's':
      return put_string(out, cs, directive, static_cast<const char *>(arg.ptr));
    case 'b':
      return put_binary(out, directive, arg.ptr);
    case 'c': {
      const char c = static_cast<char>(arg.i);
      return out->put(&c, 1);
    }
    case 'p':
      return put_integer(out, directive, static_cast<int64>(reinterpret_cast<uintptr_t>(arg.ptr)));
    case 'f': case 'g':
      return put_double(out, directive, arg.d);
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
      return put_integer(out, directive, arg.i);
    default:
      return out->put("%", 1);
  }
}

// Reads an argument of the type a conversion needs.  32-bit integers are
// widened by signedness of the conversion, so "%d" of -1 and "%u" of it
// stay what the caller meant.
ArgValue fetch(va_list *ap, ArgType type, char conv) {
  ArgValue v{};
  switch (type) {
    case ArgType::kInt:
      if (conv == 'd' || conv == 'i' || conv == 'c') v.i = va_arg(*ap, int);
      else v.i = static_cast<int64>(va_arg(*ap, unsigned int));
      break;
    case ArgType::kLong:
      v.i = va_arg(*ap, long long);
      break;
    case ArgType::kPointer:
      v.ptr = va_arg(*ap, const void *);
      break;
    case ArgType::kDouble:
      v.d = va_arg(*ap, double);
      break;
    case ArgType::kNone:
      break;
  }
  return v;
}

// Parses flags, width, precision and length of a conversion at *fmt (just
// behind the "%" or "N$").  A "*" takes an int argument: from ap in the
// sequential form, or by index ("*N$") in the positional form, where
// *width_arg and *precision_arg receive the indexes (0 when not used).
void parse_directive(const char **fmt, Directive *directive, va_list *ap, int *width_arg, int *precision_arg) {
  const char *f = *fmt;
  if (*f == '`') {
    directive->quote = true;
    f++;
  }
  while (*f == '-') f++;
  if (*f == '*') {
    f++;
    if (ap != nullptr) {
      const int w = va_arg(*ap, int);
      directive->width = w > 0 ? static_cast<size_t>(w) : 0;
    } else {
      read_position(&f, width_arg);
    }
  } else {
    if (*f == '0') directive->zero_pad = true;
    directive->width = read_number(&f);
  }
  if (*f == '.') {
    f++;
    if (*f == '*') {
      f++;
      if (ap != nullptr) {
        const int p = va_arg(*ap, int);
        directive->precision = p >= 0 ? static_cast<size_t>(p) : kNoPrecision;
      } else {
        read_position(&f, precision_arg);
      }
    } else {
      directive->precision = read_number(&f);
    }
  }
  if (*f == 'l') {
    directive->is64 = true;
    if (*++f == 'l') f++;
  } else if (*f == 'z') {
    directive->is64 = true;
    f++;
  }
  if (*f != '\0') directive->conv = *f++;
  *fmt = f;
}

// A positional format: literal text before each conversion, and the
// conversion with the indexes of its arguments.
struct Item {
  const char *text;
  size_t text_len;
  Directive directive;
  int arg = 0;
  int width_arg = 0;
  int precision_arg = 0;
};

constexpr int kMaxItems = 128;

void print_positional(Out *out, const CHARSET_INFO *cs, const char *fmt, va_list *ap) {
  Item items[kMaxItems];
  int nitems = 0;
  ArgType types[kMaxArgs + 1] = {};
  char convs[kMaxArgs + 1] = {};
  int max_arg = 0;
  const char *tail = fmt;

  while (nitems < kMaxItems) {
    const char *pct = strchr(fmt, '%');
    if (pct == nullptr) break;
    Item &item = items[nitems++];
    item.text = fmt;
    item.text_len = static_cast<size_t>(pct - fmt);
    fmt = pct + 1;
    if (read_position(&fmt, &item.arg)) {
      parse_directive(&fmt, &item.directive, nullptr, &item.width_arg, &item.precision_arg);
    } else {
      // Every conversion of a positional format must name its argument;
      // one that does not prints as an unknown conversion.
      if (*fmt != '\0') fmt++;
      item.arg = 0;
    }
    const ArgType type = item.arg ? arg_type_of(item.directive) : ArgType::kNone;
    if (type != ArgType::kNone) {
      types[item.arg] = type;
      convs[item.arg] = item.directive.conv;
    } else {
      item.arg = 0;
    }
    for (int idx : {item.arg, item.width_arg, item.precision_arg})
      if (idx > max_arg) max_arg = idx;
    for (int idx : {item.width_arg, item.precision_arg})
      if (idx) {
        types[idx] = ArgType::kInt;
        convs[idx] = 'd';
      }
    tail = fmt;
  }

  // Arguments no conversion names are read as int, the usual promotion.
  ArgValue args[kMaxArgs + 1];
  for (int i = 1; i <= max_arg; i++)
    args[i] = fetch(ap, types[i] == ArgType::kNone ? ArgType::kInt : types[i], convs[i] ? convs[i] : 'd');

  for (int i = 0; i < nitems; i++) {
    Item &item = items[i];
    out->put(item.text, item.text_len);
    if (item.width_arg) {
      const int64 w = args[item.width_arg].i;
      item.directive.width = w > 0 ? static_cast<size_t>(w) : 0;
    }
    if (item.precision_arg) {
      const int64 p = args[item.precision_arg].i;
      item.directive.precision = p >= 0 ? static_cast<size_t>(p) : kNoPrecision;
    }
    put_conversion(out, cs, item.directive, item.arg ? args[item.arg] : ArgValue{});
  }
  out->put(tail, strlen(tail));
}

}  // namespace

size_t zq_vsnprintf_ex(const CHARSET_INFO *cs, char *to, size_t n, const char *fmt, va_list ap) {
  if (n == 0) return 0;
  Out out{to, to + n - 1};
  va_list args;
  va_copy(args, ap);
  while (*fmt != '\0') {
    const char *pct = strchr(fmt, '%');
    if (pct == nullptr) {
      out.put(fmt, strlen(fmt));
      break;
    }
    out.put(fmt, static_cast<size_t>(pct - fmt));
    fmt = pct + 1;
    const char *probe = fmt;
    int index;
    if (read_position(&probe, &index)) {
      print_positional(&out, cs, pct, &args);
      break;
    }
    Directive directive;
    parse_directive(&fmt, &directive, &args, nullptr, nullptr);
    const ArgType type = arg_type_of(directive);
    put_conversion(&out, cs, directive, type == ArgType::kNone ? ArgValue{} : fetch(&args, type, directive.conv));
  }
  va_end(args);
  *out.p = '\0';
  return static_cast<size_t>(out.p - to);
}

size_t zq_vsnprintf(char *to, size_t n, const char *fmt, va_list ap) {
  return zq_vsnprintf_ex(nullptr, to, n, fmt, ap);
}

size_t zq_snprintf(char *to, size_t n, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const size_t len = zq_vsnprintf(to, n, fmt, ap);
  va_end(ap);
  return len;
}
