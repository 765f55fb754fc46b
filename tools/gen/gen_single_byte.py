#!/usr/bin/env python3
"""Generates the code-page and weight tables of the single-byte character sets.

Code pages come from the system's iconv (glibc implements the published
tables, REVISIONS below mends the bytes where it keeps an older revision);
the two sets it lacks (keybcs2, geostd8) carry their published upper halves
below.  Character classes and case maps follow the Unicode data of
Python's unicodedata.  Weights of the simple collations are ranks of a sort
key built from the Unicode data: the upper-case letter without its accent
(case-insensitive collations) or that letter followed by accent and case
(case-sensitive ones), with the letter orders of the languages listed in
COLLATIONS.  latin1_swedish_ci's table is written out in full, as are the
German phone-book tables of latin1_german2_ci.

Usage: python3 tools/gen/gen_single_byte.py OUTDIR
writes OUTDIR/sb_codepages.cc, OUTDIR/sb_collations.cc and OUTDIR/sb_tables.h.
"""

import concurrent.futures
import subprocess
import sys
import unicodedata

COMMAND = "python3 tools/gen/gen_single_byte.py strings/tables"

# Set name -> (iconv name or None, fixed upper half or None).
SETS = {
    "latin1": ("CP1252", None),
    "latin2": ("ISO-8859-2", None),
    "dec8": ("DEC-MCS", None),
    "cp850": ("IBM850", None),
    "hp8": ("HP-ROMAN8", None),
    "koi8r": ("KOI8-R", None),
    "swe7": ("ISO646-SE2", None),
    "ascii": ("ASCII", None),
    "cp1251": ("CP1251", None),
    "hebrew": ("ISO-8859-8", None),
    "tis620": ("TIS-620", None),
    "latin7": ("ISO-8859-13", None),
    "koi8u": ("KOI8-U", None),
    "greek": ("ISO-8859-7", None),
    "cp1250": ("CP1250", None),
    "cp1257": ("CP1257", None),
    "latin5": ("ISO-8859-9", None),
    "armscii8": ("ARMSCII-8", None),
    "cp866": ("IBM866", None),
    "keybcs2": (None, "keybcs2"),
    "macce": ("MAC-CENTRALEUROPE", None),
    "macroman": ("MACINTOSH", None),
    "cp852": ("IBM852", None),
    "cp1256": ("CP1256", None),
    "geostd8": (None, "geostd8"),
}

# Bytes where the system's iconv keeps an older revision of a published
# page: Mac OS Roman has the increment sign at C6 (iconv: the Greek capital
# delta) and the Apple logo at F0 (iconv: another private-use code point).
REVISIONS = {
    "macroman": {0xC6: 0x2206, 0xF0: 0xF8FF},
}

# Kamenicky (keybcs2) bytes 80-AF; B0-FF are those of code page 437.
KEYBCS2_80_AF = [
    0x010C, 0x00FC, 0x00E9, 0x010F, 0x00E4, 0x010E, 0x0164, 0x010D,
    0x011B, 0x011A, 0x0139, 0x00CD, 0x013E, 0x013A, 0x00C4, 0x00C1,
    0x00C9, 0x017E, 0x017D, 0x00F4, 0x00F6, 0x00D3, 0x016F, 0x00DA,
    0x00FD, 0x00D6, 0x00DC, 0x0160, 0x013D, 0x00DD, 0x0158, 0x0165,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0148, 0x0147, 0x016E, 0x00D4,
    0x0161, 0x0159, 0x0155, 0x0154, 0x00BC, 0x00A7, 0x00AB, 0x00BB,
]

# Georgian standard 8-bit bytes 80-FF (0 = unassigned).
GEOSTD8_80_FF = (
    [0x20AC, 0, 0x201A, 0, 0x201E, 0x2026, 0x2020, 0x2021,
     0, 0x2030, 0, 0x2039, 0, 0, 0, 0,
     0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
     0, 0, 0, 0x203A, 0, 0, 0, 0]
    + list(range(0x00A0, 0x00C0))
    + list(range(0x10D0, 0x10F7))
    + [0] * 22 + [0x2116, 0, 0]
)

# Collations with simple weight tables: name -> (set, kind, rules).
# kind "ci" folds case and accents, "cs" orders letter, accent, then case.
# Rules: ("after", anchor, [letters]) makes each letter (with its other case)
# a letter of its own right after the anchor (and after each other);
# ("equal", a, b) makes a (and its other case, unless a is a small letter
# with a rule of its own) weigh as b.
SWEDISH = [("after", "Z", ["Å", "Ä", "Ö"]), ("equal", "Æ", "Ä"),
           ("equal", "Ø", "Ö"), ("equal", "Ü", "Y")]
COLLATIONS = {
    "latin1_german1_ci": ("latin1", "ci", [("equal", "ß", "S")]),
    "latin1_danish_ci": ("latin1", "ci", [
        ("after", "Z", ["Æ", "Ø", "Å"]), ("equal", "Ä", "Æ"),
        ("equal", "Ö", "Ø"), ("equal", "Ü", "Y")]),
    "latin1_general_ci": ("latin1", "ci", []),
    "latin1_general_cs": ("latin1", "cs", []),
    "latin1_spanish_ci": ("latin1", "ci", [("after", "N", ["Ñ"])]),
    "latin2_general_ci": ("latin2", "ci", []),
    "latin2_hungarian_ci": ("latin2", "ci", [
        ("after", "O", ["Ö"]), ("equal", "Ő", "Ö"),
        ("after", "U", ["Ü"]), ("equal", "Ű", "Ü")]),
    "latin2_croatian_ci": ("latin2", "ci", [
        ("after", "C", ["Č", "Ć"]), ("after", "D", ["Đ"]),
        ("after", "S", ["Š"]), ("after", "Z", ["Ž"])]),
    "dec8_swedish_ci": ("dec8", "ci", SWEDISH),
    "cp850_general_ci": ("cp850", "ci", []),
    "hp8_english_ci": ("hp8", "ci", []),
    "koi8r_general_ci": ("koi8r", "ci", []),
    "swe7_swedish_ci": ("swe7", "ci", SWEDISH),
    "ascii_general_ci": ("ascii", "ci", []),
    "cp1251_bulgarian_ci": ("cp1251", "ci", []),
    "cp1251_ukrainian_ci": ("cp1251", "ci", [
        ("after", "Г", ["Ґ"]), ("after", "Е", ["Є"]),
        ("after", "И", ["І", "Ї"])]),
    "cp1251_general_ci": ("cp1251", "ci", []),
    "cp1251_general_cs": ("cp1251", "cs", []),
    "hebrew_general_ci": ("hebrew", "ci", []),
    "latin7_estonian_cs": ("latin7", "cs", [
        ("after", "S", ["Š", "Z", "Ž"]), ("after", "W", ["Õ", "Ä", "Ö", "Ü"])]),
    "latin7_general_ci": ("latin7", "ci", []),
    "latin7_general_cs": ("latin7", "cs", []),
    "koi8u_general_ci": ("koi8u", "ci", []),
    "greek_general_ci": ("greek", "ci", []),
    "cp1250_general_ci": ("cp1250", "ci", []),
    "cp1250_croatian_ci": ("cp1250", "ci", [
        ("after", "C", ["Č", "Ć"]), ("after", "D", ["Đ"]),
        ("after", "S", ["Š"]), ("after", "Z", ["Ž"])]),
    "cp1250_polish_ci": ("cp1250", "ci", [
        ("after", "A", ["Ą"]), ("after", "C", ["Ć"]), ("after", "E", ["Ę"]),
        ("after", "L", ["Ł"]), ("after", "N", ["Ń"]), ("after", "O", ["Ó"]),
        ("after", "S", ["Ś"]), ("after", "Z", ["Ź", "Ż"])]),
    "cp1257_lithuanian_ci": ("cp1257", "ci", [
        ("after", "C", ["Č"]), ("after", "S", ["Š"]), ("after", "Z", ["Ž"]),
        ("equal", "Y", "I")]),
    "cp1257_general_ci": ("cp1257", "ci", []),
    "latin5_turkish_ci": ("latin5", "ci", [
        ("after", "C", ["Ç"]), ("after", "G", ["Ğ"]), ("after", "I", ["İ"]),
        ("after", "O", ["Ö"]), ("after", "S", ["Ş"]), ("after", "U", ["Ü"]),
        ("equal", "i", "İ")]),
    "armscii8_general_ci": ("armscii8", "ci", []),
    "cp866_general_ci": ("cp866", "ci", []),
    "keybcs2_general_ci": ("keybcs2", "ci", []),
    "macce_general_ci": ("macce", "ci", []),
    "macroman_general_ci": ("macroman", "ci", []),
    "cp852_general_ci": ("cp852", "ci", []),
    "cp1256_general_ci": ("cp1256", "ci", []),
    "geostd8_general_ci": ("geostd8", "ci", []),
    "tis620_thai_ci": ("tis620", "ci", []),
}

# Czech letter order: these letters stand after their base letter; the
# digraph ch comes after h.  Other accents (and case) count only at later
# levels.
CZECH_AFTER = [("after", "C", ["Č"]), ("after", "R", ["Ř"]),
               ("after", "S", ["Š"]), ("after", "Z", ["Ž"]),
               ("after", "H", ["\uE000"])]
CZECH_CH = "\uE000"  # stands for the digraph ch in the weight ranking

# latin1_swedish_ci upper half, from C0 to FF.
SWEDISH_LATIN1_C0_FF = (
    [0x41] * 4 + [0x5C, 0x5B, 0x5C, 0x43] + [0x45] * 4 + [0x49] * 4
    + [0x44, 0x4E] + [0x4F] * 4 + [0x5D, 0xD7, 0xD8] + [0x55] * 3
    + [0x59, 0x59, 0xDE, 0xDF]
    + [0x41] * 4 + [0x5C, 0x5B, 0x5C, 0x43] + [0x45] * 4 + [0x49] * 4
    + [0x44, 0x4E] + [0x4F] * 4 + [0x5D, 0xF7, 0xD8] + [0x55] * 3
    + [0x59, 0x59, 0xDE, 0xFF]
)

# Letters without a decomposition that fold to a base letter.
FOLD = {"Ø": "O", "Đ": "D", "Ł": "L", "Ħ": "H", "Ŧ": "T", "Ŀ": "L",
        "ı": "I", "ø": "O", "đ": "D", "ł": "L", "ħ": "H", "ŧ": "T", "ŀ": "L"}


def iconv(args, data):
    r = subprocess.run(["iconv"] + args, input=data, capture_output=True)
    return r.stdout if r.returncode == 0 else None


def decode_byte(cs, b):
    out = iconv(["-f", cs, "-t", "UTF-32BE"], bytes([b]))
    if not out or len(out) != 4:
        return 0
    return int.from_bytes(out, "big")


def encode_cp(cs, cp):
    out = iconv(["-f", "UTF-32BE", "-t", cs], cp.to_bytes(4, "big"))
    return out[0] if out and len(out) == 1 else None


def code_page(name):
    cs, fixed = SETS[name]
    if fixed == "keybcs2":
        low = list(range(128))
        cp437 = code_page_of("IBM437")
        return low + KEYBCS2_80_AF + cp437[0xB0:]
    if fixed == "geostd8":
        return list(range(128)) + GEOSTD8_80_FF
    table = code_page_of(cs)
    if name == "latin1":
        # The five positions Windows-1252 leaves open keep their own value.
        for b in (0x81, 0x8D, 0x8F, 0x90, 0x9D):
            table[b] = b
    for b, cp in REVISIONS.get(name, {}).items():
        table[b] = cp
    return table


_pages = {}


def code_page_of(cs):
    if cs not in _pages:
        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            _pages[cs] = list(pool.map(lambda b: decode_byte(cs, b), range(256)))
    return list(_pages[cs])


def reverse_map(name, to_uni):
    """Code point -> byte; where several bytes share a code point, iconv's
    encoder decides."""
    rev = {}
    dup = set()
    for b, cp in enumerate(to_uni):
        if cp == 0 and b != 0:
            continue
        if cp in rev:
            dup.add(cp)
        else:
            rev[cp] = b
    cs = SETS[name][0]
    for cp in dup:
        b = encode_cp(cs, cp) if cs else None
        if b is not None:
            rev[cp] = b
    return rev


def ctype_of(b, cp, defined):
    if not defined:
        return 0
    if cp < 128:
        c = chr(cp)
        v = 0
        if c.isupper():
            v |= 1
        if c.islower():
            v |= 2
        if c.isdigit():
            v |= 4
        if c in " \t\n\r\v\f":
            v |= 8
        if 33 <= cp <= 126 and not c.isalnum():
            v |= 16
        if cp < 32 or cp == 127:
            v |= 32
        if cp == 32:
            v |= 64
        if c in "0123456789abcdefABCDEF":
            v |= 128
        return v
    cat = unicodedata.category(chr(cp))
    if cat == "Lu" or cat == "Lt":
        return 1
    if cat in ("Ll", "Lo", "Lm"):
        return 2
    if cat[0] in "PSN":
        return 16
    if cat == "Zs":
        return 8
    if cat == "Cc":
        return 32
    return 0


def case_map(to_uni, rev, upper):
    out = list(range(256))
    for b, cp in enumerate(to_uni):
        if cp == 0:
            continue
        c = chr(cp)
        m = c.upper() if upper else c.lower()
        if len(m) == 1 and ord(m) in rev:
            out[b] = rev[ord(m)]
    return out


def upper1(c):
    u = c.upper()
    return u if len(u) == 1 else c


def base_letter(c):
    c = FOLD.get(c, c)
    d = unicodedata.normalize("NFD", c)
    if len(d) > 1 and unicodedata.category(d[0])[0] == "L":
        return d[0]
    return c


def sort_order(to_uni, kind, rules):
    after = {}   # upper letter -> (anchor upper, index)
    equal = {}   # upper letter -> upper letter
    for r in rules:
        if r[0] == "after":
            for i, ch in enumerate(r[2], 1):
                after[ch] = (r[1], i)
        else:
            equal[r[1]] = r[2]

    def primary(c):
        u = equal.get(c, upper1(c))
        u = equal.get(u, u)
        if u in after:
            anchor, i = after[u]
            return (primary(anchor)[0], i)
        return (ord(upper1(base_letter(u))), 0)

    def key(cp):
        c = chr(cp)
        if not c.isalpha():
            return (cp, 0, 0, 0)
        p = primary(c)
        if kind == "ci":
            return p + (0, 0)
        return p + (ord(upper1(c)), 1 if c.islower() else 0)

    # Unassigned bytes sort after everything, in byte order.
    keys = [key(cp) if cp or b == 0 else (0x110000 + b, 0, 0, 0)
            for b, cp in enumerate(to_uni)]
    ranks = {k: i for i, k in enumerate(sorted(set(keys)))}
    return [ranks[k] for k in keys]


def czech_levels(to_uni):
    """Per byte the weights of the four Czech levels (all >= 1) and the
    first-level weight of the digraph ch."""
    after = {}
    for r in CZECH_AFTER:
        for i, ch in enumerate(r[2], 1):
            after[ch] = (r[1], i)

    def primary(c):
        if c == CZECH_CH:
            return (ord("H"), 1)
        u = upper1(c)
        if u in after:
            return (ord(after[u][0]), after[u][1])
        return (ord(upper1(base_letter(u))), 0)

    def key1(b, cp):
        if cp == 0 and b != 0:
            return (0x110000 + b, 0)
        c = chr(cp)
        return primary(c) if c.isalpha() else (cp, 0)

    keys1 = [key1(b, cp) for b, cp in enumerate(to_uni)] + [primary(CZECH_CH)]
    rank1 = {k: i + 1 for i, k in enumerate(sorted(set(keys1)))}
    l1 = [rank1[k] for k in keys1[:256]]
    ch = rank1[keys1[256]]
    # Level 2: the accent (1 = none); level 3: case (1 lower, 2 upper).
    accents = sorted({ord(upper1(chr(cp))) for cp in to_uni
                      if cp and chr(cp).isalpha() and base_letter(chr(cp)) != chr(cp)
                      and upper1(chr(cp)) not in after})
    acc_rank = {a: i + 2 for i, a in enumerate(accents)}
    l2, l3 = [], []
    for b, cp in enumerate(to_uni):
        c = chr(cp)
        if cp and c.isalpha():
            l2.append(acc_rank.get(ord(upper1(c)), 1))
            l3.append(2 if c.isupper() else 1)
        else:
            l2.append(1)
            l3.append(1)
    l4 = [b + 1 if b < 255 else 255 for b in range(256)]
    return l1, l2, l3, l4, ch


def swedish_latin1():
    return list(range(0x61)) + list(range(0x41, 0x5B)) + list(range(0x7B, 0xC0)) \
        + SWEDISH_LATIN1_C0_FF


def german2_tables():
    """Two weight tables of German phone-book order: the first weight and an
    optional second one (0 = none)."""
    w1 = swedish_latin1()
    w2 = [0] * 256
    for b in range(0xC0, 0x100):
        c = chr(b)
        if c.isalpha() and b not in (0xD7, 0xF7):
            w1[b] = ord(upper1(base_letter(c)))
    for b, (a, e) in {0xC4: "AE", 0xE4: "AE", 0xD6: "OE", 0xF6: "OE",
                      0xDC: "UE", 0xFC: "UE", 0xDF: "SS"}.items():
        w1[b] = ord(a)
        w2[b] = ord(e)
    for b in (0xC6, 0xE6):
        w1[b], w2[b] = ord("A"), ord("E")
    return w1, w2


def c_array(ctype, name, values, per_line=16, fmt="0x{:02X}"):
    lines = [f"extern const {ctype} {name}[{len(values)}] = {{"]
    for i in range(0, len(values), per_line):
        lines.append("  " + ", ".join(fmt.format(v) for v in values[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def from_uni_ranges(name, rev):
    pages = {}
    for cp, b in rev.items():
        pages.setdefault(cp >> 8, []).append((cp, b))
    out = []
    idx = []
    for page in sorted(pages):
        items = sorted(pages[page])
        lo, hi = items[0][0], items[-1][0]
        tab = [0] * (hi - lo + 1)
        for cp, b in items:
            tab[cp - lo] = b
        tname = f"from_uni_{name}_{page:02X}"
        out.append(c_array("uchar", tname, tab).replace("extern const", "static const"))
        idx.append(f"  {{0x{lo:04X}, 0x{hi:04X}, {tname}}},")
    out.append(f"extern const ZQ_UNI_IDX zq_from_uni_{name}[{len(idx) + 1}] = {{")
    out.extend(idx)
    out.append("  {0, 0, nullptr},")
    out.append("};")
    return "\n".join(out), len(idx) + 1


def main():
    outdir = sys.argv[1]
    glibc = subprocess.run(["ldd", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    head = (f"// Generated by: {COMMAND}\n"
            f"// Input: the code pages of the system iconv ({glibc}), the published\n"
            f"// keybcs2 and geostd8 tables and the Unicode {unicodedata.unidata_version}"
            f" data of Python's unicodedata.\n")
    decls = []
    pages = [head + "// Code pages of the single-byte sets: classes, case maps and Unicode maps.\n"
             '#include "zq_charset.h"\n#include "sb_tables.h"\n']
    colls = [head + "// Weight tables of the simple single-byte collations.\n"
             '#include "zq_charset.h"\n#include "sb_tables.h"\n']
    pages.append("// Identity map: weights and case maps of the binary collations")
    pages.append(c_array("uchar", "zq_identity_map", list(range(256))))
    decls.append("extern const uchar zq_identity_map[256];")
    to_unis = {}
    for name in SETS:
        to_uni = code_page(name)
        to_unis[name] = to_uni
        rev = reverse_map(name, to_uni)
        defined = [b == 0 or cp != 0 for b, cp in enumerate(to_uni)]
        ctype = [0] + [ctype_of(b, to_uni[b], defined[b]) for b in range(256)]
        pages.append(f"// {name}")
        pages.append(c_array("uchar", f"zq_ctype_{name}", ctype))
        pages.append(c_array("uchar", f"zq_to_lower_{name}", case_map(to_uni, rev, False)))
        pages.append(c_array("uchar", f"zq_to_upper_{name}", case_map(to_uni, rev, True)))
        pages.append(c_array("uint16", f"zq_to_uni_{name}", to_uni, 8, "0x{:04X}"))
        text, n = from_uni_ranges(name, rev)
        pages.append(text)
        decls += [f"extern const uchar zq_ctype_{name}[257];",
                  f"extern const uchar zq_to_lower_{name}[256];",
                  f"extern const uchar zq_to_upper_{name}[256];",
                  f"extern const uint16 zq_to_uni_{name}[256];",
                  f"extern const ZQ_UNI_IDX zq_from_uni_{name}[{n}];"]
    colls.append("// latin1_swedish_ci")
    colls.append(c_array("uchar", "zq_sort_latin1_swedish_ci", swedish_latin1()))
    decls.append("extern const uchar zq_sort_latin1_swedish_ci[256];")
    w1, w2 = german2_tables()
    colls.append("// latin1_german2_ci: first and second weight of each byte (0 = none)")
    colls.append(c_array("uchar", "zq_sort_latin1_german2_ci", w1))
    colls.append(c_array("uchar", "zq_sort2_latin1_german2_ci", w2))
    decls += ["extern const uchar zq_sort_latin1_german2_ci[256];",
              "extern const uchar zq_sort2_latin1_german2_ci[256];"]
    for coll, (cs, kind, rules) in COLLATIONS.items():
        colls.append(f"// {coll}")
        colls.append(c_array("uchar", f"zq_sort_{coll}", sort_order(to_unis[cs], kind, rules)))
        decls.append(f"extern const uchar zq_sort_{coll}[256];")
    for cs in ("latin2", "cp1250"):
        l1, l2, l3, l4, ch = czech_levels(to_unis[cs])
        if cs == "cp1250":
            # Two passes: the second orders accent, then case.
            pairs = sorted({(a, c) for a, c in zip(l2, l3)})
            pr = {p: i + 1 for i, p in enumerate(pairs)}
            levels = [l1, [pr[(a, c)] for a, c in zip(l2, l3)]]
        else:
            levels = [l1, l2, l3, l4]
        colls.append(f"// {cs}_czech_cs: weight of each byte per level (all >= 1)")
        for i, lv in enumerate(levels, 1):
            colls.append(c_array("uchar", f"zq_czech_{cs}_level{i}", lv))
            decls.append(f"extern const uchar zq_czech_{cs}_level{i}[256];")
        colls.append(f"extern const uchar zq_czech_{cs}_ch = 0x{ch:02X};")
        decls.append(f"extern const uchar zq_czech_{cs}_ch;")
    header = (head + "// Declarations of the generated single-byte tables.\n"
              "#ifndef ZQ_SB_TABLES_INCLUDED\n#define ZQ_SB_TABLES_INCLUDED\n"
              '#include "zq_charset.h"\n' + "\n".join(decls) + "\n#endif\n")
    with open(f"{outdir}/sb_tables.h", "w") as f:
        f.write(header)
    with open(f"{outdir}/sb_codepages.cc", "w") as f:
        f.write("\n".join(pages) + "\n")
    with open(f"{outdir}/sb_collations.cc", "w") as f:
        f.write("\n".join(colls) + "\n")


if __name__ == "__main__":
    main()
