"""Character sets and collations of the test server.

Every collation a client may name (number, name, character set, bytes per
character) and the conversion of text between the server's own storage
form and the bytes of a character set.  The server keeps text values as
UTF-8; it converts them into the result character set on the way out and
converts string literals from the client character set on the way in, the
way a real server converts between a connection's and a column's sets.
Conversion uses Python's codecs; bytes that are not valid in the source set
survive a round trip unchanged (surrogate escapes), and characters the
target set lacks become "?".

It also knows, for the East Asian sets whose second byte may be an ASCII
character (big5, gbk, gb18030, sjis, cp932), how long a multi-byte
character is, so that a backslash or quote inside such a character is not
taken for an escape or the end of a literal.
"""

import codecs

# name -> (number, character set, maximum bytes per character)
COLLATIONS = {}
DEFAULT_COLLATION = {}

_SETS = [
    # character set, bytes per character, [(number, collation)], default collation
    ("big5", 2, [(1, "big5_chinese_ci"), (84, "big5_bin")]),
    ("latin2", 1, [(9, "latin2_general_ci"), (2, "latin2_czech_cs"), (21, "latin2_hungarian_ci"),
                   (27, "latin2_croatian_ci"), (77, "latin2_bin")]),
    ("dec8", 1, [(3, "dec8_swedish_ci"), (69, "dec8_bin")]),
    ("cp850", 1, [(4, "cp850_general_ci"), (80, "cp850_bin")]),
    ("latin1", 1, [(8, "latin1_swedish_ci"), (5, "latin1_german1_ci"), (15, "latin1_danish_ci"),
                   (31, "latin1_german2_ci"), (47, "latin1_bin"), (48, "latin1_general_ci"),
                   (49, "latin1_general_cs"), (94, "latin1_spanish_ci")]),
    ("hp8", 1, [(6, "hp8_english_ci"), (72, "hp8_bin")]),
    ("koi8r", 1, [(7, "koi8r_general_ci"), (74, "koi8r_bin")]),
    ("swe7", 1, [(10, "swe7_swedish_ci"), (82, "swe7_bin")]),
    ("ascii", 1, [(11, "ascii_general_ci"), (65, "ascii_bin")]),
    ("ujis", 3, [(12, "ujis_japanese_ci"), (91, "ujis_bin")]),
    ("sjis", 2, [(13, "sjis_japanese_ci"), (88, "sjis_bin")]),
    ("cp1251", 1, [(51, "cp1251_general_ci"), (14, "cp1251_bulgarian_ci"),
                   (23, "cp1251_ukrainian_ci"), (50, "cp1251_bin"), (52, "cp1251_general_cs")]),
    ("hebrew", 1, [(16, "hebrew_general_ci"), (71, "hebrew_bin")]),
    ("tis620", 1, [(18, "tis620_thai_ci"), (89, "tis620_bin")]),
    ("euckr", 2, [(19, "euckr_korean_ci"), (85, "euckr_bin")]),
    ("latin7", 1, [(41, "latin7_general_ci"), (20, "latin7_estonian_cs"),
                   (42, "latin7_general_cs"), (79, "latin7_bin")]),
    ("koi8u", 1, [(22, "koi8u_general_ci"), (75, "koi8u_bin")]),
    ("gb2312", 2, [(24, "gb2312_chinese_ci"), (86, "gb2312_bin")]),
    ("greek", 1, [(25, "greek_general_ci"), (70, "greek_bin")]),
    ("cp1250", 1, [(26, "cp1250_general_ci"), (34, "cp1250_czech_cs"),
                   (44, "cp1250_croatian_ci"), (66, "cp1250_bin"), (99, "cp1250_polish_ci")]),
    ("gbk", 2, [(28, "gbk_chinese_ci"), (87, "gbk_bin")]),
    ("cp1257", 1, [(59, "cp1257_general_ci"), (29, "cp1257_lithuanian_ci"), (58, "cp1257_bin")]),
    ("latin5", 1, [(30, "latin5_turkish_ci"), (78, "latin5_bin")]),
    ("armscii8", 1, [(32, "armscii8_general_ci"), (64, "armscii8_bin")]),
    ("utf8", 3, [(33, "utf8_general_ci"), (83, "utf8_bin"), (223, "utf8_general_vexdb500_ci")]),
    ("ucs2", 2, [(35, "ucs2_general_ci"), (90, "ucs2_bin"), (159, "ucs2_general_vexdb500_ci")]),
    ("cp866", 1, [(36, "cp866_general_ci"), (68, "cp866_bin")]),
    ("keybcs2", 1, [(37, "keybcs2_general_ci"), (73, "keybcs2_bin")]),
    ("macce", 1, [(38, "macce_general_ci"), (43, "macce_bin")]),
    ("macroman", 1, [(39, "macroman_general_ci"), (53, "macroman_bin")]),
    ("cp852", 1, [(40, "cp852_general_ci"), (81, "cp852_bin")]),
    ("utf8mb4", 4, [(45, "utf8mb4_general_ci"), (46, "utf8mb4_bin")]),
    ("utf16", 4, [(54, "utf16_general_ci"), (55, "utf16_bin")]),
    ("utf16le", 4, [(56, "utf16le_general_ci"), (62, "utf16le_bin")]),
    ("cp1256", 1, [(57, "cp1256_general_ci"), (67, "cp1256_bin")]),
    ("utf32", 4, [(60, "utf32_general_ci"), (61, "utf32_bin")]),
    ("binary", 1, [(63, "binary")]),
    ("geostd8", 1, [(92, "geostd8_general_ci"), (93, "geostd8_bin")]),
    ("cp932", 2, [(95, "cp932_japanese_ci"), (96, "cp932_bin")]),
    ("eucjpms", 3, [(97, "eucjpms_japanese_ci"), (98, "eucjpms_bin")]),
    ("gb18030", 4, [(248, "gb18030_chinese_ci"), (249, "gb18030_bin"),
                    (250, "gb18030_unicode_520_ci")]),
]
_UCA_SUFFIXES = ["unicode", "icelandic", "latvian", "romanian", "slovenian", "polish", "estonian",
                 "spanish", "swedish", "turkish", "czech", "danish", "lithuanian", "slovak",
                 "spanish2", "roman", "persian", "esperanto", "hungarian", "sinhala", "german2",
                 "croatian", "unicode_520", "vietnamese"]
_UCA_BASES = {"utf16": 101, "ucs2": 128, "utf32": 160, "utf8": 192, "utf8mb4": 224}

for _charset, _mbmax, _entries in _SETS:
    for _number, _name in _entries:
        COLLATIONS[_name] = (_number, _charset, _mbmax)
    DEFAULT_COLLATION[_charset] = _entries[0][1]
for _charset, _base in _UCA_BASES.items():
    for _i, _suffix in enumerate(_UCA_SUFFIXES):
        COLLATIONS["%s_%s_ci" % (_charset, _suffix)] = (_base + _i, _charset,
                                                        COLLATIONS[DEFAULT_COLLATION[_charset]][2])
COLLATION_BY_NUMBER = {number: name for name, (number, _, _) in COLLATIONS.items()}

# A set the server has installed beside its own, the way a client may bring
# it in a character-set directory: known by name (text carried byte for
# byte), while its collation's number keeps naming the server's own
# collation in a handshake.
_INSTALLED_SETS = [("vexsb", 1, [(250, "vexsb_general_ci")])]
for _charset, _mbmax, _entries in _INSTALLED_SETS:
    for _number, _name in _entries:
        COLLATIONS[_name] = (_number, _charset, _mbmax)
    DEFAULT_COLLATION[_charset] = _entries[0][1]
CHARSET_ALIASES = {"utf8mb3": "utf8"}


def _latin1_codec():
    """The server's latin1: Windows-1252, with the five bytes that set
    leaves undefined standing for the control characters of the same
    code, so that every byte has a character and back."""
    table = "".join(bytes([b]).decode("cp1252", "ignore") or chr(b) for b in range(256))
    encoding = codecs.charmap_build(table)
    return (lambda text, errors: codecs.charmap_encode(text, errors, encoding)[0],
            lambda data, errors: codecs.charmap_decode(data, errors, table)[0])


def _python_codec(name):
    return (lambda text, errors: text.encode(name, errors),
            lambda data, errors: data.decode(name, errors))


# Sets without a Python codec (dec8, hp8, swe7, armscii8, keybcs2, geostd8)
# are carried byte for byte as ISO-8859-1; eucjpms uses EUC-JP, which it
# extends.
_PYTHON_NAMES = {
    "big5": "big5", "latin2": "iso8859_2", "cp850": "cp850", "koi8r": "koi8_r", "ascii": "ascii",
    "ujis": "euc_jp", "sjis": "shift_jis", "cp1251": "cp1251", "hebrew": "iso8859_8",
    "tis620": "tis_620", "euckr": "euc_kr", "latin7": "iso8859_13", "koi8u": "koi8_u",
    "gb2312": "gb2312", "greek": "iso8859_7", "cp1250": "cp1250", "gbk": "gbk",
    "cp1257": "cp1257", "latin5": "iso8859_9", "utf8": "utf-8", "ucs2": "utf-16-be",
    "cp866": "cp866", "macce": "mac_latin2", "macroman": "mac_roman", "cp852": "cp852",
    "utf8mb4": "utf-8", "utf16": "utf-16-be", "utf16le": "utf-16-le", "cp1256": "cp1256",
    "utf32": "utf-32-be", "cp932": "cp932", "eucjpms": "euc_jp", "gb18030": "gb18030",
}
_CODECS = {name: _python_codec(py) for name, py in _PYTHON_NAMES.items()}
_CODECS["latin1"] = _latin1_codec()
_BYTE_FOR_BYTE = _python_codec("latin-1")


def _replace_unencodable(error):
    """Encoding errors: an escaped source byte goes out as itself, any
    other character the target set lacks as "?"."""
    out = bytearray()
    for ch in error.object[error.start:error.end]:
        out += bytes([ord(ch) - 0xDC00]) if 0xDC80 <= ord(ch) <= 0xDCFF else b"?"
    return bytes(out), error.end


codecs.register_error("vexdb_replace", _replace_unencodable)


def canonical(charset):
    """Lower-case character set name with aliases resolved, or None."""
    if charset is None:
        return None
    name = charset.lower()
    return CHARSET_ALIASES.get(name, name)


def is_known(charset):
    return canonical(charset) in DEFAULT_COLLATION


def _converts(charset):
    """The codec of a set that needs converting to or from UTF-8, or None
    for binary, the UTF-8 sets themselves and unknown names."""
    name = canonical(charset)
    if name in (None, "binary", "utf8", "utf8mb4") or name not in DEFAULT_COLLATION:
        return None
    return _CODECS.get(name, _BYTE_FOR_BYTE)


def needs_conversion(charset):
    """Whether text of charset is converted to and from the UTF-8 the
    server stores (not for the UTF-8 sets, binary and unknown names)."""
    return _converts(charset) is not None


def from_utf8(data, charset):
    """Stored UTF-8 bytes as the bytes of charset."""
    codec = _converts(charset)
    if codec is None or data is None:
        return data
    return codec[0](data.decode("utf-8", "surrogateescape"), "vexdb_replace")


def to_utf8(data, charset):
    """Bytes of charset as the server stores them (UTF-8)."""
    codec = _converts(charset)
    if codec is None or data is None:
        return data
    return codec[1](bytes(data), "surrogateescape").encode("utf-8", "surrogateescape")


def _in(byte, *ranges):
    return any(low <= byte <= high for low, high in ranges)


def _big5(text, i):
    if _in(ord(text[i]), (0xA1, 0xF9)) and i + 1 < len(text) and \
            _in(ord(text[i + 1]), (0x40, 0x7E), (0xA1, 0xFE)):
        return 2
    return 1


def _gbk(text, i):
    if _in(ord(text[i]), (0x81, 0xFE)) and i + 1 < len(text) and \
            _in(ord(text[i + 1]), (0x40, 0x7E), (0x80, 0xFE)):
        return 2
    return 1


def _gb18030(text, i):
    if i + 3 < len(text) and _in(ord(text[i]), (0x81, 0xFE)) and \
            _in(ord(text[i + 1]), (0x30, 0x39)) and _in(ord(text[i + 2]), (0x81, 0xFE)) and \
            _in(ord(text[i + 3]), (0x30, 0x39)):
        return 4
    return _gbk(text, i)


def _sjis(text, i):
    if _in(ord(text[i]), (0x81, 0x9F), (0xE0, 0xFC)) and i + 1 < len(text) and \
            _in(ord(text[i + 1]), (0x40, 0x7E), (0x80, 0xFC)):
        return 2
    return 1


_ASCII_TRAIL_SETS = {"big5": _big5, "gbk": _gbk, "gb18030": _gb18030, "sjis": _sjis,
                     "cp932": _sjis}


def char_length_function(charset):
    """For a set whose multi-byte characters may hold ASCII bytes: a
    function (text, position) giving the length of the character starting
    there (text holds one character per byte); None for every other set."""
    return _ASCII_TRAIL_SETS.get(canonical(charset))
