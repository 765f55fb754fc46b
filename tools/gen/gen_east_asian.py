#!/usr/bin/env python3
"""Generates the code tables of the East Asian multi-byte character sets and
the pinyin weights of the gbk and gb18030 Chinese collations.

Every valid multi-byte form of each set (the byte structure of the set, see
SETS) is decoded with the system's iconv (glibc implements the published
tables: Big5, GBK, GB2312, GB18030, Shift JIS, Windows-31J, EUC-JP, EUC-JP
with the Windows extensions, EUC-KR); every code point so found is encoded
back with iconv, so that decoding and encoding follow iconv even where two
forms share a code point.  Bytes 00-7F are ASCII in every set.

Tables per set (names zq_ea_<set>_*):
  to_uni        one row per lead byte: the code point of each two-byte form
                at trail - trail_lo, 0 = unmapped
  to_uni3       the same for the three-byte forms 8F xx xx (ujis, eucjpms)
  from_uni      one page per high byte of a BMP code point: its bytes at the
                low byte, one byte (< 0x100) or two (lead * 256 + trail),
                0 = none
  from_uni3     the same for the code points that encode in three bytes
                (the two bytes after 8F)
Rows and pages live in pools (zq_ea_rows<width> shared by the sets of one
row width, zq_ea_pages_<family> by the sets of one language), each distinct
row or page once: related sets (gbk and gb18030, sjis and cp932, ujis and
eucjpms) have most of them in common, and empty ones are stored once.
gb18030 also gets its four-byte forms of the BMP as runs of consecutive
code points (decoding and encoding), its two-byte forms of characters
outside the BMP, and the pinyin ranks of the Chinese characters; gbk gets
the 16-bit weight of every two-byte form.

Pinyin order: the first kMandarin reading of the Unihan database, compared
by its letters without tone marks (u with diaeresis after u), then by tone,
then by code point.

Usage: python3 tools/gen/gen_east_asian.py DATADIR OUTDIR
reads DATADIR/Unihan_Readings-15.0.0.txt.bz2, writes OUTDIR/ea_*.cc and
OUTDIR/ea_tables.h.
"""

import bz2
import ctypes
import ctypes.util
import os
import platform
import sys
import unicodedata

COMMAND = ("python3 tools/gen/gen_east_asian.py ../shared/data/unicode "
           "strings/tables")

# Set -> (iconv name, two-byte plane (lead range, trail ranges), extras).
SETS = {
    "big5": ("BIG5", ((0xA1, 0xF9), ((0x40, 0x7E), (0xA1, 0xFE))), ""),
    "gbk": ("GBK", ((0x81, 0xFE), ((0x40, 0x7E), (0x80, 0xFE))), ""),
    "gb2312": ("GB2312", ((0xA1, 0xF7), ((0xA1, 0xFE),)), ""),
    "gb18030": ("GB18030", ((0x81, 0xFE), ((0x40, 0x7E), (0x80, 0xFE))),
                "four"),
    "sjis": ("SJIS", ((0x81, 0xFC), ((0x40, 0x7E), (0x80, 0xFC))), "kana"),
    "cp932": ("CP932", ((0x81, 0xFC), ((0x40, 0x7E), (0x80, 0xFC))),
              "kana"),
    "ujis": ("EUC-JP", ((0xA1, 0xFE), ((0xA1, 0xFE),)), "euc"),
    "eucjpms": ("EUC-JP-MS", ((0xA1, 0xFE), ((0xA1, 0xFE),)), "euc"),
    "euckr": ("EUC-KR",
              ((0x81, 0xFE), ((0x41, 0x5A), (0x61, 0x7A), (0x81, 0xFE))), ""),
}


class Iconv:
    """One conversion direction of glibc's iconv(3), called through ctypes."""

    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    libc.iconv_open.restype = ctypes.c_void_p
    libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    libc.iconv.restype = ctypes.c_size_t
    libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4

    def __init__(self, to, frm):
        self.cd = self.libc.iconv_open(to.encode(), frm.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            sys.exit(f"iconv cannot convert {frm} to {to}")
        self.out = ctypes.create_string_buffer(64)

    def run(self, data):
        """The converted bytes, or None when iconv refuses the input."""
        self.libc.iconv(self.cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        ip = ctypes.c_char_p(ctypes.addressof(inbuf))
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_char_p(ctypes.addressof(self.out))
        ol = ctypes.c_size_t(64)
        r = self.libc.iconv(self.cd, ctypes.byref(ip), ctypes.byref(il),
                            ctypes.byref(op), ctypes.byref(ol))
        if r == ctypes.c_size_t(-1).value or il.value != 0:
            return None
        return self.out.raw[:64 - ol.value]


def decode_one(dec, form):
    """The single code point iconv decodes the form to, else None."""
    out = dec.run(form)
    if out is None or len(out) != 4:
        return None
    return int.from_bytes(out, "big")


def in_ranges(b, ranges):
    return any(lo <= b <= hi for lo, hi in ranges)


def plane_forms(plane, prefix=b""):
    """(index, form) of every valid form of a two-byte plane."""
    (lead_lo, lead_hi), trails = plane
    trail_lo, trail_hi = trails[0][0], trails[-1][1]
    width = trail_hi - trail_lo + 1
    for lead in range(lead_lo, lead_hi + 1):
        for trail in range(trail_lo, trail_hi + 1):
            if in_ranges(trail, trails):
                yield ((lead - lead_lo) * width + trail - trail_lo,
                       prefix + bytes([lead, trail]))


def plane_size(plane):
    (lead_lo, lead_hi), trails = plane
    return (lead_hi - lead_lo + 1) * (trails[-1][1] - trails[0][0] + 1)


def gb4_linear(form):
    b1, b2, b3, b4 = form
    return (((b1 - 0x81) * 10 + b2 - 0x30) * 126 + b3 - 0x81) * 10 + b4 - 0x30


def gb4_form(lin):
    b4 = lin % 10
    lin //= 10
    b3 = lin % 126
    lin //= 126
    return bytes([0x81 + lin // 10, 0x30 + lin % 10, 0x81 + b3, 0x30 + b4])


# Linear number of the first four-byte form outside the BMP (90 30 81 30).
GB4_SUPPLEMENT = gb4_linear(bytes([0x90, 0x30, 0x81, 0x30]))


def runs(pairs):
    """Sorted (key, value) pairs -> [key, value, count] runs of consecutive
    keys with consecutive values."""
    out = []
    for k, v in pairs:
        if out and out[-1][0] + out[-1][2] == k and out[-1][1] + out[-1][2] == v:
            out[-1][2] += 1
        else:
            out.append([k, v, 1])
    return out


class SetTables:
    def __init__(self, name):
        self.name = name
        self.iconv_name, self.plane, self.extra = SETS[name]
        self.dec = Iconv("UTF-32BE", self.iconv_name)
        self.enc = Iconv(self.iconv_name, "UTF-32BE")
        self.to_uni = [0] * plane_size(self.plane)
        self.to_uni3 = None
        self.wide = []        # (two-byte code, code point above FFFF)
        self.four = []        # (linear number, BMP code point)
        self.cps = set()

    def build(self):
        for idx, form in plane_forms(self.plane):
            cp = decode_one(self.dec, form)
            if cp is None:
                continue
            if cp > 0xFFFF:
                if self.extra != "four":
                    sys.exit(f"{self.name}: {form.hex()} decodes above the BMP")
                self.wide.append((int.from_bytes(form, "big"), cp))
            else:
                self.to_uni[idx] = cp
            self.cps.add(cp)
        if self.extra == "kana":
            for b in range(0xA1, 0xE0):
                assert decode_one(self.dec, bytes([b])) == b + 0xFEC0, b
                self.cps.add(b + 0xFEC0)
        if self.extra == "euc":
            for b in range(0xA1, 0xE0):
                assert decode_one(self.dec, bytes([0x8E, b])) == b + 0xFEC0, b
                self.cps.add(b + 0xFEC0)
            self.to_uni3 = [0] * plane_size(self.plane)
            for idx, form in plane_forms(self.plane, b"\x8f"):
                cp = decode_one(self.dec, form)
                if cp is not None:
                    assert cp <= 0xFFFF, form
                    self.to_uni3[idx] = cp
                    self.cps.add(cp)
        if self.extra == "four":
            self.build_four()
        self.build_from_uni()

    def build_four(self):
        """Four-byte forms: those of the BMP are kept as runs; those above
        must be the linear mapping from 90 30 81 30 = U+10000."""
        for lin in range(gb4_linear(b"\xfe\x39\xfe\x39") + 1):
            form = gb4_form(lin)
            cp = decode_one(self.dec, form)
            if lin >= GB4_SUPPLEMENT:
                expected = lin - GB4_SUPPLEMENT + 0x10000
                if expected > 0x10FFFF:
                    assert cp is None, form
                else:
                    assert cp == expected, (form, cp)
                if lin > GB4_SUPPLEMENT + 0x1000:
                    break  # spot check; the unit test walks the rest
                continue
            if cp is not None:
                assert cp <= 0xFFFF, form
                self.four.append((lin, cp))
                self.cps.add(cp)

    def encode(self, cp):
        out = self.enc.run(cp.to_bytes(4, "big"))
        if out is None:
            sys.exit(f"{self.name}: iconv cannot encode U+{cp:04X}")
        return out

    def build_from_uni(self):
        self.from_uni = {}    # BMP code point -> one- or two-byte code
        self.from_uni3 = {}   # BMP code point -> last two bytes after 8F
        self.four_enc = []    # (BMP code point, linear number)
        self.wide_enc = []    # (code point above FFFF, two-byte code)
        for cp in sorted(self.cps):
            if cp < 0x80:
                continue
            out = self.encode(cp)
            if len(out) == 1:
                assert out[0] >= 0x80, (self.name, hex(cp))
                self.from_uni[cp] = out[0]
            elif len(out) == 2:
                code = int.from_bytes(out, "big")
                if cp > 0xFFFF:
                    self.wide_enc.append((cp, code))
                else:
                    self.from_uni[cp] = code
            elif len(out) == 3:
                assert out[0] == 0x8F and cp <= 0xFFFF, (self.name, hex(cp))
                self.from_uni3[cp] = int.from_bytes(out[1:], "big")
            else:
                assert len(out) == 4 and self.extra == "four"
                if cp <= 0xFFFF:
                    self.four_enc.append((cp, gb4_linear(out)))
                else:
                    assert gb4_linear(out) == cp - 0x10000 + GB4_SUPPLEMENT


# ---- Pinyin ----------------------------------------------------------------

def pinyin_key(reading):
    """(letters without tone marks, tone) of one pinyin syllable; u with
    diaeresis sorts as 'v', after u."""
    letters, tone = [], 5
    for ch in unicodedata.normalize("NFD", reading):
        if ch == "\u0304":
            tone = 1
        elif ch == "\u0301":
            tone = 2
        elif ch == "\u030c":
            tone = 3
        elif ch == "\u0300":
            tone = 4
        elif ch == "\u0308":
            letters[-1] = "v"
        elif unicodedata.combining(ch):
            continue
        else:
            letters.append(ch.lower())
    return "".join(letters), tone


def read_pinyin(datadir):
    """Code points with a Mandarin reading, in pinyin order."""
    keys = []
    path = os.path.join(datadir, "Unihan_Readings-15.0.0.txt.bz2")
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or "\tkMandarin\t" not in line:
                continue
            code, _, value = line.rstrip("\n").split("\t")
            cp = int(code[2:], 16)
            keys.append((pinyin_key(value.split()[0]), cp))
    keys.sort()
    return [cp for _, cp in keys]


def gbk_weights(gbk, pinyin_rank):
    """16-bit weight of every two-byte gbk form: forms that are not Chinese
    characters with a reading first, in code order, then the characters in
    pinyin order.  Weights start above the single-byte weights."""
    (lead_lo, lead_hi), trails = gbk.plane
    keys = []
    for lead in range(lead_lo, lead_hi + 1):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFF)):
            idx = (lead - lead_lo) * 191 + trail - 0x40
            cp = gbk.to_uni[idx]
            code = lead * 256 + trail
            rank = pinyin_rank.get(cp)
            keys.append(((0, code) if rank is None else (1, rank), code))
    order = sorted(keys)
    weight = {code: 0x100 + i for i, (_, code) in enumerate(order)}
    return [weight[code] for _, code in keys]


# ---- Output ----------------------------------------------------------------

def c_array(ctype, name, values, per_line=16):
    lines = [f"const {ctype} {name}[{len(values)}] = {{"]
    for i in range(0, len(values), per_line):
        lines.append(",".join(str(v) for v in values[i:i + per_line]) + ",")
    lines.append("};\n")
    return "\n".join(lines)


def dense(mapping):
    """A BMP map as a list of 65536 values."""
    values = [0] * 0x10000
    for cp, v in mapping.items():
        values[cp] = v
    return values


class Pools:
    """Distinct rows of tables cut into rows, one pool per name."""

    def __init__(self):
        self.rows = {}    # pool name -> [row]
        self.where = {}   # (pool name, row) -> position in the pool

    def add(self, pool_name, table, width):
        """C initialisers of the row pointers of a table cut into rows of
        width values."""
        pool = self.rows.setdefault(pool_name, [(0,) * width])
        self.where.setdefault((pool_name, pool[0]), 0)
        out = []
        for r in range(0, len(table), width):
            row = tuple(table[r:r + width])
            if (pool_name, row) not in self.where:
                self.where[(pool_name, row)] = len(pool)
                pool.append(row)
            out.append(f"zq_ea_{pool_name} + {self.where[(pool_name, row)] * width}")
        return out


# The pool of reverse-map pages of each set.
FAMILY = {"big5": "big5", "gbk": "chinese", "gb2312": "chinese", "gb18030": "chinese",
          "sjis": "japanese", "cp932": "japanese", "ujis": "japanese",
          "eucjpms": "japanese", "euckr": "korean"}


def header(inputs, what):
    return (f"// Generated by: {COMMAND}\n"
            f"// Input: {inputs}.\n"
            f"// {what}\n"
            '#include "ea_tables.h"\n\n')


def write(outdir, name, text):
    with open(os.path.join(outdir, name), "w", encoding="ascii") as f:
        f.write(text)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    datadir, outdir = sys.argv[1:]
    glibc = "glibc " + platform.libc_ver()[1]
    decls = []
    tables = {}
    pools = Pools()
    for name in SETS:
        t = SetTables(name)
        t.build()
        tables[name] = t
        inputs = f"the {t.iconv_name} conversion of the system iconv ({glibc})"
        text = header(inputs, f"Code tables of the {name} character set.")
        width = t.plane[1][-1][1] - t.plane[1][0][0] + 1
        rows, pages = f"rows{width}", f"pages_{FAMILY[name]}"
        parts = [("uint16 *const", "to_uni", pools.add(rows, t.to_uni, width))]
        if t.to_uni3 is not None:
            parts.append(("uint16 *const", "to_uni3", pools.add(rows, t.to_uni3, width)))
        parts.append(("uint16 *const", "from_uni",
                      pools.add(pages, dense(t.from_uni), 256)))
        if t.to_uni3 is not None:
            parts.append(("uint16 *const", "from_uni3",
                          pools.add(pages, dense(t.from_uni3), 256)))
        if name == "gb18030":
            dec_runs = runs(t.four)
            enc_runs = runs(sorted(t.four_enc))
            parts += [
                ("ZQ_EA_RUN", "four_to_uni",
                 [f"{{{a},{b},{c}}}" for a, b, c in dec_runs]),
                ("ZQ_EA_RUN", "four_from_uni",
                 [f"{{{a},{b},{c}}}" for a, b, c in enc_runs]),
                ("ZQ_EA_PAIR", "wide_to_uni",
                 [f"{{{a},{b}}}" for a, b in sorted(t.wide)]),
                ("ZQ_EA_PAIR", "wide_from_uni",
                 [f"{{{a},{b}}}" for a, b in sorted(t.wide_enc)]),
            ]
        for ctype, suffix, values in parts:
            sym = f"zq_ea_{name}_{suffix}"
            per_line = {"uint16": 16, "uint16 *const": 4}.get(ctype, 6)
            text += c_array(ctype, sym, values, per_line) + "\n"
            decls.append(f"extern const {ctype} {sym}[{len(values)}];")
        write(outdir, f"ea_{name}.cc", text.rstrip("\n") + "\n")

    for pool_name, rows in sorted(pools.rows.items()):
        text = header(f"the conversions of the system iconv ({glibc})",
                      f"Pool of {len(rows[0])}-value rows of the code tables.")
        values = [v for row in rows for v in row]
        text += c_array("uint16", f"zq_ea_{pool_name}", values)
        decls.append(f"extern const uint16 zq_ea_{pool_name}[{len(values)}];")
        write(outdir, f"ea_{pool_name}.cc", text)

    pinyin = read_pinyin(datadir)
    rank = {cp: i for i, cp in enumerate(pinyin)}
    by_cp = sorted(rank.items())
    cp_runs = runs([(cp, i) for i, (cp, _) in enumerate(by_cp)])
    text = header("Unihan_Readings-15.0.0.txt (kMandarin)",
                  "Pinyin order of the Chinese characters: runs of code "
                  "points and the rank of each.")
    text += c_array("ZQ_EA_RUN", "zq_ea_pinyin_runs",
                    [f"{{{a},{b},{c}}}" for a, b, c in cp_runs], 6)
    text += "\n" + c_array("uint16", "zq_ea_pinyin_rank",
                           [r for _, r in by_cp])
    decls.append(f"extern const ZQ_EA_RUN zq_ea_pinyin_runs[{len(cp_runs)}];")
    decls.append(f"extern const uint16 zq_ea_pinyin_rank[{len(by_cp)}];")
    write(outdir, "ea_pinyin.cc", text)

    weights = gbk_weights(tables["gbk"], rank)
    text = header("the GBK conversion of the system iconv "
                  f"({glibc}) and Unihan_Readings-15.0.0.txt (kMandarin)",
                  "Weights of the two-byte gbk forms under gbk_chinese_ci.")
    text += c_array("uint16", "zq_ea_gbk_weight", weights)
    decls.append(f"extern const uint16 zq_ea_gbk_weight[{len(weights)}];")
    write(outdir, "ea_gbk_weight.cc", text)

    h = (f"// Generated by: {COMMAND}\n"
         "// Declarations of the East Asian code and weight tables.\n"
         "#ifndef ZQ_EA_TABLES_INCLUDED\n#define ZQ_EA_TABLES_INCLUDED\n\n"
         '#include "zq_global.h"\n\n'
         "/* count consecutive keys from key on map to consecutive values\n"
         "   from value on */\n"
         "struct ZQ_EA_RUN {\n  uint32 key;\n  uint32 value;\n"
         "  uint32 count;\n};\n\n"
         "/* one key and the value it maps to */\n"
         "struct ZQ_EA_PAIR {\n  uint32 key;\n  uint32 value;\n};\n\n"
         + "\n".join(decls) + "\n\n#endif  // ZQ_EA_TABLES_INCLUDED\n")
    write(outdir, "ea_tables.h", h)


if __name__ == "__main__":
    main()
