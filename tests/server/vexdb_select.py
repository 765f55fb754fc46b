"""A small SELECT engine over in-memory relations: the select list with
aliases, FROM one relation, WHERE with comparisons, AND/OR/NOT, IS NULL,
IN (list or subquery), LIKE and BETWEEN, the aggregates COUNT, MIN and MAX,
GROUP BY (first row of a group),
DISTINCT, ORDER BY and LIMIT, and INTO OUTFILE.  Enough for the statements
a dump client sends (rows of a table with its WHERE and ORDER BY, and the
information_schema queries); anything else is a syntax error.
"""

import os
import re

import vexdb_wire as wire
from vexdb_charsets import canonical, char_length_function
from vexdb_sqltext import like_match


class SqlError(Exception):
    """An error the server reports: number, SQLSTATE, message."""

    def __init__(self, code, sqlstate, message):
        super().__init__(message)
        self.code = code
        self.sqlstate = sqlstate
        self.message = message


def syntax_error(near=""):
    return SqlError(1064, "42000", "You have an error in your SQL syntax; check the manual "
                    "near '%s' at line 1" % near[:80])


class ResultColumn:
    """A column of a result set as it travels in a column definition."""

    def __init__(self, name, type_=wire.TYPE_VAR_STRING, length=192, flags=0, decimals=0,
                 charsetnr=33, db="", table="", org_table=None, org_name=None):
        enc = lambda s: s if isinstance(s, bytes) else s.encode("utf-8")
        self.name = enc(name)
        self.org_name = enc(org_name if org_name is not None else name)
        self.db = enc(db)
        self.table = enc(table)
        self.org_table = enc(org_table if org_table is not None else table)
        self.type = type_
        self.length = length
        self.flags = flags
        self.decimals = decimals
        self.charsetnr = charsetnr
        self.text_charset = None  # set of the stored text, None for bytes sent as they are

    def renamed(self, alias):
        col = ResultColumn(alias, self.type, self.length, self.flags, self.decimals,
                           self.charsetnr)
        col.text_charset = self.text_charset
        col.org_name, col.db, col.table, col.org_table = (self.org_name, self.db, self.table,
                                                         self.org_table)
        return col

    @property
    def text_name(self):
        return self.name.decode("utf-8", "replace")

    @property
    def numeric(self):
        return bool(self.flags & wire.FLAG_NUM)


class Relation:
    """Columns and rows; rows are lists of bytes or None."""

    def __init__(self, columns, rows, name=""):
        self.columns = columns
        self.rows = rows
        self.name = name

    def index(self, name):
        lname = name.lower()
        for i, col in enumerate(self.columns):
            if col.text_name.lower() == lname:
                return i
        return None


# --- expression parsing ----------------------------------------------------

_STOP_WORDS = {"FROM", "WHERE", "GROUP", "ORDER", "LIMIT", "HAVING", "INTO", "AS", "ASC",
               "DESC", "AND", "OR", "NOT", "IS", "IN", "LIKE", "BETWEEN", "THEN", "ELSE",
               "END", "WHEN", "ON", "UNION", "OFFSET", "FOR", "LOCK", "XOR", "REGEXP",
               "PROCEDURE"}


class Parser:
    def __init__(self, tokens, text):
        self.tokens = tokens
        self.pos = 0
        self.text = text

    def peek(self, offset=0):
        i = self.pos + offset
        return self.tokens[i] if i < len(self.tokens) else None

    def take(self):
        tok = self.peek()
        if tok is None:
            raise syntax_error("")
        self.pos += 1
        return tok

    def at_end(self):
        return self.pos >= len(self.tokens)

    def accept_word(self, *words):
        tok = self.peek()
        if tok is not None and tok.is_word(*words):
            self.pos += 1
            return tok.value.upper()
        return None

    def expect_word(self, *words):
        if not self.accept_word(*words):
            raise syntax_error(self.rest())

    def accept_op(self, *ops):
        tok = self.peek()
        if tok is not None and tok.kind == "op" and tok.value in ops:
            self.pos += 1
            return tok.value
        return None

    def expect_op(self, op):
        if not self.accept_op(op):
            raise syntax_error(self.rest())

    def rest(self):
        tok = self.peek()
        return self.text[tok.start:] if tok else ""

    def name(self):
        tok = self.take()
        if tok.kind in ("word", "ident"):
            return tok.value
        if tok.kind == "string":
            return tok.value.decode("utf-8", "replace")
        raise syntax_error(self.text[tok.start:])

    def literal_string(self):
        tok = self.take()
        if tok.kind not in ("string", "hex"):
            raise syntax_error(self.text[tok.start:])
        return tok.value

    # expressions

    def expr(self):
        left = self.and_expr()
        while self.accept_word("OR", "XOR") or self.accept_op("||"):
            left = ("or", left, self.and_expr())
        return left

    def and_expr(self):
        left = self.not_expr()
        while self.accept_word("AND") or self.accept_op("&&"):
            left = ("and", left, self.not_expr())
        return left

    def not_expr(self):
        if self.accept_word("NOT") or self.accept_op("!"):
            return ("not", self.not_expr())
        return self.predicate()

    def predicate(self):
        left = self.additive()
        while True:
            op = self.accept_op("=", "!=", "<>", "<", ">", "<=", ">=", "<=>")
            if op:
                left = ("cmp", op, left, self.additive())
                continue
            if self.accept_word("IS"):
                negate = bool(self.accept_word("NOT"))
                self.expect_word("NULL")
                left = ("isnull", left, negate)
                continue
            save = self.pos
            negate = bool(self.accept_word("NOT"))
            if self.accept_word("IN"):
                self.expect_op("(")
                if self.peek() is not None and self.peek().is_word("SELECT"):
                    sub = parse_select(self)
                    self.expect_op(")")
                    left = ("in_select", left, sub, negate)
                else:
                    items = [self.expr()]
                    while self.accept_op(","):
                        items.append(self.expr())
                    self.expect_op(")")
                    left = ("in", left, items, negate)
                continue
            if self.accept_word("LIKE"):
                pattern = self.additive()
                if self.accept_word("ESCAPE"):
                    self.take()
                left = ("like", left, pattern, negate)
                continue
            if self.accept_word("BETWEEN"):
                low = self.additive()
                self.expect_word("AND")
                left = ("between", left, low, self.additive(), negate)
                continue
            self.pos = save
            return left

    def additive(self):
        left = self.primary()
        while True:
            op = self.accept_op("+", "-", "*", "/", "%")
            if not op:
                return left
            left = ("arith", op, left, self.primary())

    def primary(self):
        tok = self.take()
        if tok.kind == "string":
            return ("lit", tok.value)
        if tok.kind == "hex":
            return ("lit", tok.value)
        if tok.kind == "number":
            return ("lit", float(tok.value) if re.search(r"[.eE]", tok.value) else int(tok.value))
        if tok.kind == "sysvar":
            return ("sysvar", tok.value)
        if tok.kind == "var":
            return ("var", tok.value)
        if tok.kind == "op" and tok.value == "(":
            if self.peek() is not None and self.peek().is_word("SELECT"):
                sub = parse_select(self)
                self.expect_op(")")
                return ("subquery", sub)
            inner = self.expr()
            self.expect_op(")")
            return inner
        if tok.kind == "op" and tok.value == "-":
            return ("neg", self.primary())
        if tok.kind == "op" and tok.value == "*":
            return ("star", None)
        if tok.kind == "word" and tok.value.upper() in ("NULL",):
            return ("lit", None)
        if tok.kind == "word" and tok.value.upper() in ("TRUE", "FALSE"):
            return ("lit", 1 if tok.value.upper() == "TRUE" else 0)
        if tok.kind in ("word", "ident"):
            if tok.kind == "word" and self.accept_op("("):
                args = []
                if not self.accept_op(")"):
                    args.append(self.expr())
                    while self.accept_op(","):
                        args.append(self.expr())
                    self.expect_op(")")
                return ("func", tok.value.upper(), args)
            parts = [tok.value]
            while self.accept_op("."):
                nxt = self.take()
                if nxt.kind == "op" and nxt.value == "*":
                    return ("star", parts[-1])
                parts.append(nxt.value)
            return ("col", parts)
        raise syntax_error(self.text[tok.start:])


def parse_select(p, items_only=False):
    """SELECT ... up to the end of the statement or a closing parenthesis;
    with items_only, only up to the end of the select list (what a view
    definition needs for its column names, whatever its FROM clause)."""
    p.expect_word("SELECT")
    q = {"distinct": False, "items": [], "from": None, "where": None, "group": [],
         "order": [], "limit": None, "offset": 0, "outfile": None}
    while True:
        word = p.accept_word("DISTINCT", "ALL", "SQL_NO_CACHE", "SQL_CACHE",
                             "SQL_CALC_FOUND_ROWS", "STRAIGHT_JOIN", "HIGH_PRIORITY",
                             "SQL_BUFFER_RESULT", "DISTINCTROW")
        if not word:
            break
        if word in ("DISTINCT", "DISTINCTROW"):
            q["distinct"] = True
    while True:
        start = p.peek()
        item = p.expr()
        end = p.tokens[p.pos - 1]
        alias = None
        if p.accept_word("AS"):
            alias = p.name()
        elif p.peek() is not None and p.peek().kind in ("ident", "string") or (
                p.peek() is not None and p.peek().kind == "word"
                and p.peek().value.upper() not in _STOP_WORDS):
            alias = p.name()
        q["items"].append((item, alias, p.text[start.start:end.end]))
        if not p.accept_op(","):
            break
    if items_only:
        return q
    if p.accept_word("INTO"):
        q["outfile"] = parse_outfile(p)
    if p.accept_word("FROM"):
        parts = [p.name()]
        while p.accept_op("."):
            parts.append(p.name())
        q["from"] = None if parts == ["DUAL"] else parts
        if p.accept_word("AS"):
            p.name()
        elif p.peek() is not None and p.peek().kind in ("word", "ident") and \
                p.peek().value.upper() not in _STOP_WORDS:
            p.name()
    if p.accept_word("WHERE"):
        q["where"] = p.expr()
    if p.accept_word("GROUP"):
        p.expect_word("BY")
        q["group"].append(p.expr())
        while p.accept_op(","):
            q["group"].append(p.expr())
    if p.accept_word("HAVING"):
        q["having"] = p.expr()
    if p.accept_word("ORDER"):
        p.expect_word("BY")
        while True:
            e = p.expr()
            desc = p.accept_word("ASC", "DESC") == "DESC"
            q["order"].append((e, desc))
            if not p.accept_op(","):
                break
    if p.accept_word("LIMIT"):
        first = int(p.take().value)
        if p.accept_op(","):
            q["offset"], q["limit"] = first, int(p.take().value)
        else:
            q["limit"] = first
            if p.accept_word("OFFSET"):
                q["offset"] = int(p.take().value)
    if q["outfile"] is None and p.accept_word("INTO"):
        q["outfile"] = parse_outfile(p)
    return q


def parse_outfile(p):
    p.expect_word("OUTFILE")
    target = {"file": p.literal_string(), "fields_terminated": b"\t", "enclosed": b"",
            "optionally": False, "escaped": b"\\", "lines_terminated": b"\n",
            "lines_starting": b""}
    if p.accept_word("CHARACTER"):
        p.expect_word("SET")
        target["charset"] = p.name()
    if p.accept_word("FIELDS", "COLUMNS"):
        while True:
            if p.accept_word("TERMINATED"):
                p.expect_word("BY")
                target["fields_terminated"] = p.literal_string()
            elif p.accept_word("OPTIONALLY"):
                p.expect_word("ENCLOSED")
                p.expect_word("BY")
                target["enclosed"] = p.literal_string()
                target["optionally"] = True
            elif p.accept_word("ENCLOSED"):
                p.expect_word("BY")
                target["enclosed"] = p.literal_string()
            elif p.accept_word("ESCAPED"):
                p.expect_word("BY")
                target["escaped"] = p.literal_string()
            else:
                break
    if p.accept_word("LINES"):
        while True:
            if p.accept_word("TERMINATED"):
                p.expect_word("BY")
                target["lines_terminated"] = p.literal_string()
            elif p.accept_word("STARTING"):
                p.expect_word("BY")
                target["lines_starting"] = p.literal_string()
            else:
                break
    return target


# --- evaluation --------------------------------------------------------------

def _number(value):
    if isinstance(value, (int, float)):
        return value
    m = re.match(rb"\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?", value)
    if not m:
        return 0
    text = m.group()
    return float(text) if re.search(rb"[.eE]", text) else int(text)


def _as_bytes(value):
    if value is None or isinstance(value, bytes):
        return value
    if isinstance(value, float) and value.is_integer():
        return str(int(value)).encode()
    return str(value).encode()


def compare(a, b):
    """-1, 0, 1, or None when either side is NULL."""
    if a is None or b is None:
        return None
    if isinstance(a, (int, float)) or isinstance(b, (int, float)):
        x, y = _number(a), _number(b)
    else:
        x = a.decode("utf-8", "replace").casefold()
        y = b.decode("utf-8", "replace").casefold()
    return (x > y) - (x < y)


def truth(value):
    if value is None:
        return None
    return _number(value) != 0


class Context:
    """What an expression can see: the current row, the session and the
    relation resolver for subqueries."""

    def __init__(self, relation, row, session):
        self.relation = relation
        self.row = row
        self.session = session


_CMP = {"=": lambda c: c == 0, "!=": lambda c: c != 0, "<>": lambda c: c != 0,
        "<": lambda c: c < 0, ">": lambda c: c > 0, "<=": lambda c: c <= 0,
        ">=": lambda c: c >= 0}


def evaluate(node, ctx):
    kind = node[0]
    if kind == "lit":
        return node[1]
    if kind == "col":
        name = node[1][-1]
        index = ctx.relation.index(name) if ctx.relation else None
        if index is None or ctx.row is None:
            raise SqlError(1054, "42S22", "Unknown column '%s' in 'field list'" % ".".join(node[1]))
        return ctx.row[index]
    if kind == "sysvar":
        return ctx.session.system_variable(node[1])
    if kind == "var":
        return ctx.session.user_variables.get(node[1].lower())
    if kind == "neg":
        value = evaluate(node[1], ctx)
        return None if value is None else -_number(value)
    if kind in ("and", "or"):
        a = truth(evaluate(node[1], ctx))
        if kind == "and" and a is False:
            return 0
        if kind == "or" and a is True:
            return 1
        b = truth(evaluate(node[2], ctx))
        if kind == "and":
            return None if None in (a, b) else int(a and b)
        if a is None or b is None:
            return 1 if (a or b) else None
        return int(a or b)
    if kind == "not":
        value = truth(evaluate(node[1], ctx))
        return None if value is None else int(not value)
    if kind == "cmp":
        a, b = evaluate(node[2], ctx), evaluate(node[3], ctx)
        if node[1] == "<=>":
            return int(a is None and b is None or (a is not None and b is not None
                                                   and compare(a, b) == 0))
        c = compare(a, b)
        return None if c is None else int(_CMP[node[1]](c))
    if kind == "isnull":
        return int((evaluate(node[1], ctx) is None) != node[2])
    if kind in ("in", "in_select"):
        value = evaluate(node[1], ctx)
        if kind == "in":
            candidates = [evaluate(item, ctx) for item in node[2]]
        else:
            sub = run_select(node[2], ctx.session)
            candidates = [row[0] for row in sub.rows]
        if value is None:
            return None
        found = any(c is not None and compare(value, c) == 0 for c in candidates)
        return int(found != node[3])
    if kind == "like":
        value = evaluate(node[1], ctx)
        pattern = evaluate(node[2], ctx)
        if value is None or pattern is None:
            return None
        return int(like_match(_as_bytes(pattern), _as_bytes(value)) != node[3])
    if kind == "between":
        value = evaluate(node[1], ctx)
        low, high = evaluate(node[2], ctx), evaluate(node[3], ctx)
        c1, c2 = compare(value, low), compare(value, high)
        if c1 is None or c2 is None:
            return None
        return int((c1 >= 0 and c2 <= 0) != node[4])
    if kind == "arith":
        a, b = evaluate(node[2], ctx), evaluate(node[3], ctx)
        if a is None or b is None:
            return None
        a, b = _number(a), _number(b)
        op = node[1]
        if op == "+":
            return a + b
        if op == "-":
            return a - b
        if op == "*":
            return a * b
        if b == 0:
            return None
        return a / b if op == "/" else a % b
    if kind == "func" and node[1] in ("MIN", "MAX") and len(node[2]) == 1:
        return _extreme(node[1], node[2][0], ctx)
    if kind == "func":
        return _function(node[1], [evaluate(a, ctx) for a in node[2]], ctx)
    if kind == "subquery":
        sub = run_select(node[1], ctx.session)
        return sub.rows[0][0] if sub.rows else None
    raise syntax_error(str(node))


def _function(name, args, ctx):
    if name in ("DATABASE", "SCHEMA"):
        db = ctx.session.database
        return db.encode() if db else None
    if name == "VERSION":
        return ctx.session.catalog.version_text().encode()
    if name in ("USER", "CURRENT_USER", "SESSION_USER", "SYSTEM_USER"):
        return ctx.session.user_host().encode()
    if name == "CONNECTION_ID":
        return ctx.session.thread_id
    if name == "CONCAT":
        if any(a is None for a in args):
            return None
        return b"".join(_as_bytes(a) for a in args)
    if name in ("LOWER", "LCASE", "UPPER", "UCASE"):
        if args[0] is None:
            return None
        text = _as_bytes(args[0]).decode("utf-8", "replace")
        return (text.lower() if name in ("LOWER", "LCASE") else text.upper()).encode()
    if name in ("IFNULL", "COALESCE"):
        return next((a for a in args if a is not None), None)
    if name == "LENGTH":
        return None if args[0] is None else len(_as_bytes(args[0]))
    if name == "COUNT":
        return len(ctx.relation.rows) if ctx.relation else 0
    raise SqlError(1305, "42000", "FUNCTION %s does not exist" % name.lower())


def _extreme(name, arg, ctx):
    """MIN or MAX of the argument over the rows of the aggregate, NULLs
    left out; a numeric column compares as numbers."""
    relation = ctx.relation
    numeric = arg[0] == "col" and relation is not None and \
        relation.index(arg[1][-1]) is not None and \
        relation.columns[relation.index(arg[1][-1])].numeric
    best = None
    for row in (relation.rows if relation else []):
        value = evaluate(arg, Context(relation, row, ctx.session))
        if value is None:
            continue
        key = _number(value) if numeric else value
        order = None if best is None else compare(key, best[0])
        if order is None or (order < 0 if name == "MIN" else order > 0):
            best = (key, value)
    return None if best is None else best[1]


def _contains_count(node):
    """True for an expression holding an aggregate (COUNT, MIN, MAX)."""
    return isinstance(node, tuple) and (
        (node[0] == "func" and node[1] in ("COUNT", "MIN", "MAX"))
        or any(_contains_count(n) for n in node[1:] if isinstance(n, tuple)))


def run_select(q, session):
    relation = session.resolve_relation(q["from"]) if q["from"] else None
    rows = relation.rows if relation else [None]
    if q["where"] is not None:
        rows = [r for r in rows if truth(evaluate(q["where"], Context(relation, r, session)))]
    if q["group"]:
        seen = {}
        for r in rows:
            key = tuple(_as_bytes(evaluate(g, Context(relation, r, session))) for g in q["group"])
            seen.setdefault(key, r)
        rows = list(seen.values())
    if q["order"]:
        def sort_key(r):
            key = []
            for expr, desc in q["order"]:
                value = evaluate(expr, Context(relation, r, session))
                numeric = expr[0] == "col" and relation is not None and \
                    relation.index(expr[1][-1]) is not None and \
                    relation.columns[relation.index(expr[1][-1])].numeric
                if value is None:
                    k = (0, 0)
                elif numeric or isinstance(value, (int, float)):
                    k = (1, _number(value))
                else:
                    k = (1, value.decode("utf-8", "replace").casefold())
                key.append(_Desc(k) if desc else k)
            return key
        rows = sorted(rows, key=sort_key)
    aggregate = any(_contains_count(item) for item, _, _ in q["items"])
    if aggregate:
        rows = rows[:1] if rows else [None]
        counted = Relation(relation.columns if relation else [], list(
            r for r in (relation.rows if relation else []) if q["where"] is None or
            truth(evaluate(q["where"], Context(relation, r, session)))))
    columns = []
    getters = []
    for item, alias, text in q["items"]:
        if item[0] == "star":
            if relation is None:
                raise SqlError(1096, "HY000", "No tables used")
            for i, col in enumerate(relation.columns):
                columns.append(col)
                getters.append(("index", i))
            continue
        if item[0] == "col" and relation is not None and relation.index(item[1][-1]) is not None:
            col = relation.columns[relation.index(item[1][-1])]
            columns.append(col.renamed(alias) if alias else col)
            getters.append(("index", relation.index(item[1][-1])))
            continue
        name = alias or text
        columns.append(session.text_column(name))
        getters.append(("expr", item))
    out_rows = []
    numeric = [how == "expr" for how, _ in getters]
    for r in rows:
        out = []
        for i, (how, what) in enumerate(getters):
            if how == "index":
                out.append(r[what])
            else:
                ctx = Context(counted if aggregate else relation, r, session)
                value = evaluate(what, ctx)
                if not isinstance(value, (int, float)) and value is not None:
                    numeric[i] = False
                out.append(_as_bytes(value))
        out_rows.append(out)
    for i, is_number in enumerate(numeric):
        if is_number and out_rows:
            columns[i] = session.text_column(columns[i].text_name, numeric=True)
    if q["distinct"]:
        unique = []
        seen = set()
        for r in out_rows:
            key = tuple(r)
            if key not in seen:
                seen.add(key)
                unique.append(r)
        out_rows = unique
    if q["limit"] is not None or q["offset"]:
        end = None if q["limit"] is None else q["offset"] + q["limit"]
        out_rows = out_rows[q["offset"]:end]
    return Relation(columns, out_rows)


class _Desc:
    """Sort key wrapper that reverses the order of what it wraps."""

    def __init__(self, key):
        self.key = key

    def __lt__(self, other):
        return other.key < self.key

    def __eq__(self, other):
        return self.key == other.key


def write_outfile(target, relation, session):
    """Writes rows as the server's SELECT ... INTO OUTFILE does, text in the
    statement's CHARACTER SET (each column's own with binary or none), only
    below the directory secure_file_priv names when it is set; returns the
    number of rows written."""
    charset = target.get("charset", "binary")
    relation = Relation(relation.columns, session.wire_rows(relation, charset))
    esc, enc = target["escaped"], target["enclosed"]
    term, line = target["fields_terminated"], target["lines_terminated"]
    specials = {c for c in (esc[:1], enc[:1], term[:1], line[:1]) if c}
    char_lengths = [char_length_function(col.text_charset and (
        col.text_charset if canonical(charset) == "binary" else charset))
        for col in relation.columns]
    out = bytearray()
    for row in relation.rows:
        out += target["lines_starting"]
        for i, value in enumerate(row):
            if i:
                out += term
            if value is None:
                out += esc + b"N" if esc else b"NULL"
                continue
            quote = enc and not (target["optionally"] and relation.columns[i].numeric)
            if quote:
                out += enc
            text = value.decode("latin-1")
            pos = 0
            while pos < len(value):
                step = char_lengths[i](text, pos) if char_lengths[i] else 1
                ch = value[pos:pos + step]
                pos += step
                if esc and ch == b"\0":
                    out += esc + b"0"
                elif esc and ch in specials:
                    out += esc + ch
                else:
                    out += ch
            if quote:
                out += enc
        out += line
    path = target["file"].decode("utf-8", "replace")
    allowed = session.variable("secure_file_priv")
    if allowed not in (None, "", "NULL") and not os.path.realpath(path).startswith(
            os.path.join(os.path.realpath(allowed), "")):
        raise SqlError(1290, "HY000", "The VexDB server is running with the --secure-file-priv "
                       "option so it cannot execute this statement")
    try:
        with open(path, "xb") as f:
            f.write(out)
    except FileExistsError:
        raise SqlError(1086, "HY000", "File '%s' already exists" % path)
    except OSError as exc:
        raise SqlError(1, "HY000", "Can't create/write to file '%s' (Errcode: %d)"
                       % (path, exc.errno or 0))
    return len(relation.rows)
