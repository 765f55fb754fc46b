"""The rows of an INSERT read in one pass of regular expressions, for the
long extended INSERTs of a dump: the statement's head (up to VALUES) goes
through the tokenizer as usual, its value lists are matched here row by row
and each literal turned into the bytes the server stores, as the tokenizer
and the engine's literal_value would make them.

Only what dumps write is taken: quoted strings, numbers, NULL, TRUE and
FALSE, 0x.. and X'..' hexadecimal, b'..' bits and _binary strings, in rows
of the statement's column count, in a client set whose multi-byte
characters hold no ASCII byte.  For anything else read_rows answers None
and the statement is read token by token.
"""

import re

from vexdb_charsets import char_length_function, needs_conversion, to_utf8
from vexdb_sqltext import decode_string

# Widest row matched by one expression (one group per column).
MAX_COLUMNS = 256
_WORD_END = r"(?![A-Za-z0-9_$\x80-\xff])"
_ESCAPED = r"'[^'\\]*(?:(?:\\.|'')[^'\\]*)*'"
_PLAIN = r"'[^']*(?:''[^']*)*'"
_VALUE = (r"(%s|(?i:NULL|TRUE|FALSE)" + _WORD_END +
          r"|-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?" + _WORD_END +
          r"|0[xX][0-9A-Fa-f]+" + _WORD_END +
          r"|[xX]'[0-9A-Fa-f]*'|[bB]'[01]*'|_binary\s*%s)")
_VALUES_WORD = re.compile(r"`(?:[^`]|``)*`|\"(?:[^\"\\]|\\.)*\"|'(?:[^'\\]|\\.)*'|/\*.*?\*/"
                          r"|(?<![A-Za-z0-9_$\x80-\xff])(VALUES?)" + _WORD_END, re.I | re.S)
_NUMBER_START = frozenset("0123456789")
_rows_patterns = {}


def values_start(text):
    """Position just after the VALUES word of an INSERT text, or None."""
    for m in _VALUES_WORD.finditer(text):
        if m.group(1):
            return m.end()
    return None


def _row_pattern(count, backslash):
    key = (count, backslash)
    pattern = _rows_patterns.get(key)
    if pattern is None:
        quoted = _ESCAPED if backslash else _PLAIN
        value = _VALUE % (quoted, quoted)
        pattern = re.compile(r"\(\s*" + r"\s*,\s*".join([value] * count) + r"\s*\)\s*(,\s*)?",
                             re.S)
        _rows_patterns[key] = pattern
    return pattern


def _hex(digits):
    if len(digits) % 2:
        digits = "0" + digits
    return bytes.fromhex(digits)


def read_rows(text, start, charsets, client_charset, backslash):
    """The value lists after position start of an INSERT text, each value
    as stored in a column of the character set charsets[i] (None for a
    binary or non-text column); None when the text is not of the simple
    kind this reads."""
    count = len(charsets)
    if not 0 < count <= MAX_COLUMNS or char_length_function(client_charset) is not None:
        return None
    pattern = _row_pattern(count, backslash)
    pos = start
    end = len(text)
    while pos < end and text[pos].isspace():
        pos += 1
    rows = []
    columns = list(enumerate(charsets))
    convert = needs_conversion(client_charset)
    more = True
    while more:
        m = pattern.match(text, pos)
        if m is None:
            return None
        groups = m.groups()
        row = []
        for i, charset in columns:
            v = groups[i]
            c = v[0]
            if c == "'":
                body = v[1:-1]
                raw = decode_string(body, "'", backslash) if "\\" in body or "''" in body \
                    else body.encode("latin-1")
                row.append(to_utf8(raw, client_charset) if convert and charset is not None
                           else raw)
            elif c in _NUMBER_START and v[1:2] not in ("x", "X"):
                row.append(v.encode("latin-1"))
            elif c in "Nn":
                row.append(None)
            elif c in "Tt":
                row.append(b"1")
            elif c in "Ff":
                row.append(b"0")
            elif c == "0" and len(v) > 1 and v[1] in "xX":
                raw = _hex(v[2:])
                row.append(raw if charset is None else to_utf8(raw, charset))
            elif c in "xX":
                if len(v) % 2 == 0:
                    return None  # an odd number of digits: refused as the tokenizer would
                raw = bytes.fromhex(v[2:-1])
                row.append(raw if charset is None else to_utf8(raw, charset))
            elif c in "bB":
                bits = v[2:-1] or "0"
                row.append(int(bits, 2).to_bytes((len(bits) + 7) // 8, "big"))
            elif c == "_":
                raw = decode_string(v[v.index("'") + 1:-1], "'", backslash)
                row.append(raw if charset is None else to_utf8(raw, charset))
            else:
                row.append(v.encode("latin-1"))  # a number such as .5 or -1
        rows.append(row)
        more = groups[count] is not None
        pos = m.end()
    return rows if pos == end else None
