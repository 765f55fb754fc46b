"""SQL text handling shared by the statement engine and the script replay:
unwrapping versioned comments, splitting a script into statements the way a
line-oriented client does (DELIMITER, comments, quotes), tokenizing, string
literal decoding, identifier quoting and LIKE patterns.

Text is handled as str decoded with latin-1, so that every byte of the
wire or of a dump file maps to one character and back without loss.  The
client character set decides where a multi-byte character ends (so that a
quote or backslash byte inside one ends nothing) and how literals and
identifiers are read: string literal values come out as UTF-8 bytes (raw
bytes with _binary) and identifiers as names.
"""

import re

from vexdb_charsets import char_length_function, to_utf8


def to_text(data):
    return data.decode("latin-1") if isinstance(data, (bytes, bytearray)) else data


def name_of(text, charset=None):
    """An identifier as a Python string (its bytes read in charset, UTF-8
    by default)."""
    return to_utf8(text.encode("latin-1"), charset).decode("utf-8", "replace")


def name_bytes(name):
    return name.encode("utf-8")


def _literal_end(quote, backslash):
    """The rest of a literal up to its closing quote, for text where no
    multi-byte character holds a quote or backslash byte."""
    q = re.escape(quote)
    if backslash and quote != "`":
        return re.compile(r"[^%s\\]*(?:(?:\\.|%s%s)[^%s\\]*)*%s" % (q, q, q, q, q), re.S)
    return re.compile(r"[^%s]*(?:%s%s[^%s]*)*%s" % (q, q, q, q, q), re.S)


_LITERAL_ENDS = {(q, b): _literal_end(q, b) for q in "'\"`" for b in (True, False)}


def _skip_quoted(text, pos, quote, backslash=True, char_length=None):
    """Position just after the closing quote of a literal opened at pos;
    char_length (of vexdb_charsets) steps over multi-byte characters."""
    if char_length is None:
        m = _LITERAL_ENDS[quote, backslash].match(text, pos + 1)
        return m.end() if m else len(text)
    i = pos + 1
    n = len(text)
    while i < n:
        if char_length is not None and char_length(text, i) > 1:
            i += char_length(text, i)
            continue
        c = text[i]
        if c == "\\" and backslash and quote != "`":
            i += 2
            continue
        if c == quote:
            if i + 1 < n and text[i + 1] == quote:
                i += 2
                continue
            return i + 1
        i += 1
    return n


def unwrap_versioned(text, server_version, charset=None):
    """Replaces each versioned comment "/*!NNNNN body */" by its body when
    server_version >= NNNNN (always for "/*!" without a number) and drops it
    otherwise.  The marker with one following blank, and the closing "*/"
    with one preceding blank, disappear, so "/*!50003 CREATE*/ /*!50017
    DEFINER=x*/ /*!50003 TRIGGER t */" becomes "CREATE DEFINER=x TRIGGER t".
    Ordinary comments and literals are left alone."""
    if "/*!" not in text:
        return text
    out = []
    i = 0
    n = len(text)
    depth = []  # for each open versioned comment: whether it is kept
    char_length = char_length_function(charset)
    while i < n:
        c = text[i]
        keep = all(depth)
        if c in "'\"`":
            j = _skip_quoted(text, i, c, char_length=char_length)
            if keep:
                out.append(text[i:j])
            i = j
        elif text.startswith("/*!", i):
            j = i + 3
            while j < n and j < i + 8 and text[j].isdigit():
                j += 1
            digits = text[i + 3:j]
            wanted = int(digits) if digits else 0
            if j < n and text[j] == " ":
                j += 1
            depth.append(server_version >= wanted)
            i = j
        elif text.startswith("/*", i) and not depth:
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(text[i:j])
            i = j
        elif text.startswith("*/", i) and depth:
            kept = all(depth)
            depth.pop()
            if kept and out and out[-1].endswith(" "):
                out[-1] = out[-1][:-1]
            i += 2
        else:
            if keep:
                out.append(c)
            i += 1
    return "".join(out)


# Characters that may start a literal, a comment or a line.
_PLAIN_RUN_END = re.compile(r"[\n'\"`/#-]")


def split_script(text):
    """Statements of a dump script as a line-oriented client sends them:
    a "DELIMITER x" line changes the terminator; terminators inside quotes
    and comments do not count; "-- " and "#" comments and comment lines
    outside statements are dropped.  Returns the statement texts, each
    without its terminator and without surrounding whitespace."""
    return list(iter_statements(text))


def iter_statements(text, charset=lambda: None):
    """The statements of split_script one at a time; charset() names the
    client character set in force when the next statement is read, so that
    a script that sets it reads its later literals in that set."""
    delimiter = ";"
    current = []
    i = 0
    n = len(text)
    at_line_start = True
    has_content = False
    lengths = None  # (char_length function,) of the statement being read
    while i < n:
        if at_line_start and not has_content:
            line_end = text.find("\n", i)
            line_end = n if line_end < 0 else line_end
            line = text[i:line_end]
            m = re.match(r"\s*delimiter\s+(\S+)", line, re.I)
            if m:
                delimiter = m.group(1)
                current = []
                i = line_end + 1
                lengths = None
                continue
        at_line_start = False
        c = text[i]
        if text.startswith(delimiter, i):
            statement = "".join(current).strip()
            if statement:
                yield statement
            current = []
            has_content = False
            i += len(delimiter)
            lengths = None
            continue
        if c in "'\"`":
            if lengths is None:  # the set is asked once a statement
                lengths = (char_length_function(charset()),)
            j = _skip_quoted(text, i, c, char_length=lengths[0])
            current.append(text[i:j])
            has_content = True
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            current.append(text[i:j])
            has_content = True
            i = j
        elif c == "#" or (text.startswith("--", i) and (i + 2 >= n or text[i + 2] in " \t\r\n")):
            # a comment line outside a statement is dropped; inside one it
            # stays part of the text (routine bodies keep their comments)
            j = text.find("\n", i)
            j = n if j < 0 else j
            if has_content:
                current.append(text[i:j])
            i = j
        elif c == "\n":
            current.append(c)
            at_line_start = True
            i += 1
        else:
            # plain text up to the next character that may start or end
            # something
            m = _PLAIN_RUN_END.search(text, i + 1)
            j = m.start() if m else n
            if delimiter[0] in text[i + 1:j]:
                j = text.index(delimiter[0], i + 1)
            run = text[i:j]
            current.append(run)
            if not run.isspace():
                has_content = True
            i = j
    statement = "".join(current).strip()
    if statement:
        yield statement


# --- tokens --------------------------------------------------------------

class Token:
    __slots__ = ("kind", "value", "start", "end", "introducer", "raw")

    def __init__(self, kind, value, start, end, introducer=None, raw=None):
        self.kind = kind        # word, ident, string, number, hex, bit, op, var, sysvar
        self.value = value
        self.start = start
        self.end = end
        self.introducer = introducer
        self.raw = value if raw is None else raw  # a literal's bytes as the client sent them

    def stored_value(self, charset):
        """A string or hexadecimal literal as stored in a column of
        charset (None for a binary column): raw bytes for a binary column,
        the client's text converted for a text column, and the bytes read
        in the column's own set for a hex or _binary literal."""
        if charset is None:
            return self.raw
        if self.kind == "hex" or self.introducer == "binary":
            return to_utf8(self.raw, charset)
        return self.value

    def is_word(self, *words):
        return self.kind == "word" and self.value.upper() in words

    def __repr__(self):
        return "Token(%s,%r)" % (self.kind, self.value)


_ESCAPES = {"0": "\0", "'": "'", '"': '"', "b": "\b", "n": "\n", "r": "\r",
            "t": "\t", "Z": "\x1a", "\\": "\\"}


# An escape (its character captured) or a doubled quote (nothing captured).
_ESCAPE_OR_QUOTES = {q: re.compile(r"\\(.)|" + q + q, re.S) for q in "'\""}
# What an escaped character stands for: \% and \_ stay as they are (LIKE
# patterns), an unknown one is the character itself.
_UNESCAPED = dict(_ESCAPES, **{"%": "\\%", "_": "\\_"})


def decode_string(body, quote, backslash=True, char_length=None):
    """The value of a quoted literal's inner text as bytes."""
    if char_length is None:
        # No multi-byte character can hold a backslash or quote byte: the
        # escapes and doubled quotes are all there is to read.
        if backslash:
            if "\\" in body or quote + quote in body:
                parts = _ESCAPE_OR_QUOTES[quote].split(body)
                parts[1::2] = [quote if c is None else _UNESCAPED.get(c, c)
                               for c in parts[1::2]]
                body = "".join(parts)
        elif quote + quote in body:
            body = body.replace(quote + quote, quote)
        return body.encode("latin-1")
    out = []
    i = 0
    n = len(body)
    while i < n:
        if char_length is not None and char_length(body, i) > 1:
            out.append(body[i:i + char_length(body, i)])
            i += char_length(body, i)
            continue
        c = body[i]
        if c == "\\" and backslash and i + 1 < n:
            nxt = body[i + 1]
            if nxt in "%_":
                out.append("\\" + nxt)
            else:
                out.append(_ESCAPES.get(nxt, nxt))
            i += 2
        elif c == quote and i + 1 < n and body[i + 1] == quote:
            out.append(quote)
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out).encode("latin-1")


_WORD_RE = re.compile(r"[A-Za-z0-9_$\x80-\xff]+")
_NUMBER_RE = re.compile(r"(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?")
_OPERATORS = ("<=>", "<=", ">=", "<>", "!=", ":=", "||", "&&", "->>", "->")


def tokenize(text, backslash=True, charset=None):
    """Tokens of a statement whose bytes are in the client set charset."""
    tokens = []
    i = 0
    n = len(text)
    pending_introducer = None
    char_length = char_length_function(charset)
    while i < n:
        c = text[i]
        if c.isspace():
            i += 1
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            continue
        if c == "#" or (text.startswith("--", i) and (i + 2 >= n or text[i + 2].isspace())):
            j = text.find("\n", i)
            i = n if j < 0 else j + 1
            continue
        start = i
        if c in "'\"":
            j = _skip_quoted(text, i, c, backslash, char_length)
            raw = decode_string(text[i + 1:j - 1], c, backslash, char_length)
            if tokens and tokens[-1].kind == "string" and pending_introducer is None \
                    and tokens[-1].end <= start:
                # adjacent literals concatenate
                prev = tokens[-1]
                prev.raw += raw
                prev.value = prev.raw if prev.introducer == "binary" else to_utf8(
                    prev.raw, prev.introducer or charset)
                prev.end = j
            else:
                value = raw if pending_introducer == "binary" else to_utf8(
                    raw, pending_introducer or charset)
                tokens.append(Token("string", value, start, j, pending_introducer, raw))
            pending_introducer = None
            i = j
            continue
        if c == "`":
            j = _skip_quoted(text, i, c, False, char_length)
            tokens.append(Token("ident", name_of(text[i + 1:j - 1].replace("``", "`"), charset),
                                start, j))
            i = j
            continue
        if c in "xXbB" and i + 1 < n and text[i + 1] == "'":
            j = text.find("'", i + 2)
            j = n if j < 0 else j
            digits = text[i + 2:j]
            if c in "xX":
                tokens.append(Token("hex", bytes.fromhex(digits), start, j + 1, pending_introducer))
            else:
                tokens.append(Token("bit", digits, start, j + 1))
            pending_introducer = None
            i = j + 1
            continue
        if c == "0" and text.startswith(("0x", "0X"), i) and re.match(r"0[xX][0-9A-Fa-f]+", text[i:]):
            m = re.match(r"0[xX]([0-9A-Fa-f]+)", text[i:])
            digits = m.group(1)
            if len(digits) % 2:
                digits = "0" + digits
            tokens.append(Token("hex", bytes.fromhex(digits), start, i + m.end(), pending_introducer))
            pending_introducer = None
            i += m.end()
            continue
        if c == "@":
            if text.startswith("@@", i):
                m = re.match(r"@@([A-Za-z0-9_.$]+)", text[i:])
                tokens.append(Token("sysvar", m.group(1) if m else "", start, i + (m.end() if m else 2)))
                i += m.end() if m else 2
                continue
            if i + 1 < n and text[i + 1] in "`'\"":
                j = _skip_quoted(text, i + 1, text[i + 1])
                tokens.append(Token("var", name_of(text[i + 2:j - 1]), start, j))
                i = j
                continue
            m = re.match(r"@([A-Za-z0-9_.$]*)", text[i:])
            tokens.append(Token("var", name_of(m.group(1)), start, i + m.end()))
            i += m.end()
            continue
        m = _NUMBER_RE.match(text, i)
        if m and (c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit())):
            w = _WORD_RE.match(text, i)
            if w and w.end() > m.end() and not re.fullmatch(r"\d+[eE]\d+", w.group()):
                tokens.append(Token("word", name_of(w.group()), start, w.end()))
                i = w.end()
                continue
            tokens.append(Token("number", m.group(), start, m.end()))
            i = m.end()
            continue
        w = _WORD_RE.match(text, i)
        if w:
            word = w.group()
            if word.startswith("_") and len(word) > 1 and re.match(r"\s*(['\"]|[xX]')", text[w.end():]) \
                    and not word.startswith("__"):
                pending_introducer = word[1:].lower()
                i = w.end()
                continue
            tokens.append(Token("word", name_of(word, charset), start, w.end()))
            i = w.end()
            continue
        for op in _OPERATORS:
            if text.startswith(op, i):
                tokens.append(Token("op", op, start, i + len(op)))
                i += len(op)
                break
        else:
            tokens.append(Token("op", c, start, i + 1))
            i += 1
    return tokens


# --- quoting and patterns ------------------------------------------------

def quote_ident(name):
    return "`" + name.replace("`", "``") + "`"


# Words a definition printed without quoting must still quote.
RESERVED_WORDS = frozenset("""
    ADD ALL ALTER ANALYZE AND AS ASC BEFORE BETWEEN BIGINT BINARY BLOB BOTH BY CALL CASCADE
    CASE CHANGE CHAR CHARACTER CHECK COLLATE COLUMN CONDITION CONSTRAINT CONTINUE CONVERT
    CREATE CROSS CURRENT_DATE CURRENT_TIME CURRENT_TIMESTAMP CURRENT_USER CURSOR DATABASE
    DATABASES DECIMAL DECLARE DEFAULT DELETE DESC DESCRIBE DISTINCT DIV DOUBLE DROP DUAL EACH
    ELSE ELSEIF EXISTS EXIT EXPLAIN FALSE FETCH FLOAT FOR FORCE FOREIGN FROM FULLTEXT
    GENERATED GRANT GROUP HAVING IF IGNORE IN INDEX INNER INSERT INT INTEGER INTERVAL INTO IS
    ITERATE JOIN KEY KEYS KILL LEADING LEAVE LEFT LIKE LIMIT LINES LOAD LOCK LONG LOOP
    MATCH MOD NATURAL NOT NULL NUMERIC ON OPTION OR ORDER OUT OUTER PRIMARY PROCEDURE RANGE
    READ REAL REFERENCES REGEXP RELEASE RENAME REPEAT REPLACE REQUIRE RETURN REVOKE RIGHT
    SCHEMA SELECT SET SHOW SMALLINT SPATIAL SQL STARTING STORED TABLE THEN TINYINT TO
    TRAILING TRIGGER TRUE UNION UNIQUE UNLOCK UNSIGNED UPDATE USAGE USE USING VALUES
    VARCHAR VIRTUAL WHEN WHERE WHILE WITH WRITE XOR YEAR_MONTH ZEROFILL""".split())


def quote_ident_if_needed(name):
    """A name as a definition shows it with quoting switched off: bare
    unless it holds other than letters, digits, _ and $, is all digits, or
    is a reserved word."""
    if re.fullmatch(r"[A-Za-z0-9_$\u0080-\uffff]+", name) and not name.isdigit() \
            and name.upper() not in RESERVED_WORDS:
        return name
    return quote_ident(name)


def quote_string(value):
    """A single-quoted literal for a bytes (UTF-8, else one character per
    byte) or str value as the server writes it in definitions: quotes
    doubled, backslash and control characters escaped."""
    if isinstance(value, bytes):
        try:
            value = value.decode("utf-8")
        except UnicodeDecodeError:
            value = value.decode("latin-1")
    out = []
    for ch in value:
        if ch == "\\":
            out.append("\\\\")
        elif ch == "'":
            out.append("''")
        elif ch == "\0":
            out.append("\\0")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\x1a":
            out.append("\\Z")
        else:
            out.append(ch)
    return "'" + "".join(out) + "'"


def like_regex(pattern, ignore_case=True):
    """A compiled regular expression for a LIKE pattern given as bytes
    (backslash escapes the next character)."""
    if isinstance(pattern, str):
        pattern = pattern.encode("utf-8")
    text = pattern.decode("utf-8", "replace")
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            out.append(re.escape(text[i + 1]))
            i += 2
            continue
        if c == "%":
            out.append(".*")
        elif c == "_":
            out.append(".")
        else:
            out.append(re.escape(c))
        i += 1
    return re.compile("".join(out), re.S | (re.I if ignore_case else 0))


def like_match(pattern, value, ignore_case=True):
    if value is None:
        return False
    if isinstance(value, bytes):
        value = value.decode("utf-8", "replace")
    return like_regex(pattern, ignore_case).fullmatch(value) is not None
