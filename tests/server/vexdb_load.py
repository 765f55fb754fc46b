"""Loads a dump script into a server over one connection of the test client
(vexdb_test_client.py), the way a loader replays it: the script is split
into statements as the replay splits it (vexdb_sqltext.iter_statements:
DELIMITER lines, comments, quotes) and each statement goes out as one query,
versioned comments and all, for the server to decide on.

The splitter reads quoted text in the client character set the script has
set so far, so that a trail byte 0x5C or 0x27 of a multi-byte character is
never taken for an escape or a quote.  It follows the script's own
statements for that: SET NAMES, SET CHARACTER SET, assignments to
character_set_client (a name, or a user variable the script saved it in)
and the saves themselves (SET @v = @@character_set_client).
"""

from vexdb_sqltext import iter_statements, to_text, tokenize, unwrap_versioned
from vexdb_test_client import ServerError

# Version used to unwrap the versioned comments of a SET before reading it:
# the splitter follows what any server would run.
FOLLOW_VERSION = 99999
CLIENT_CHARSET = "character_set_client"


class LoadError(Exception):
    """A statement the server refused; number counts from 1."""

    def __init__(self, number, statement, error):
        super().__init__("statement %d failed: %s: %s" % (number, error,
                                                          statement[:200].decode("latin-1")))
        self.number = number
        self.statement = statement
        self.error = error


class ScriptCharset:
    """The client character set a script has set so far; called with no
    argument it names it (for iter_statements)."""

    def __init__(self, charset="utf8"):
        self.charset = charset
        self.saved = {}  # user variable -> character set saved in it

    def __call__(self):
        return self.charset

    def _value(self, tokens):
        if len(tokens) != 1:
            return None
        tok = tokens[0]
        if tok.kind == "var":
            return self.saved.get(tok.value.lower())
        if tok.kind in ("word", "ident"):
            return tok.value
        if tok.kind == "string":
            return tok.value.decode("latin-1")
        return None

    @staticmethod
    def _is_client_charset(tokens):
        names = [t.value.lower() for t in tokens if t.kind in ("word", "sysvar")]
        return names in ([CLIENT_CHARSET], ["session." + CLIENT_CHARSET],
                         ["session", CLIENT_CHARSET], ["local." + CLIENT_CHARSET])

    def follow(self, statement):
        """Takes note of what a statement (text as iter_statements gives
        it) sets."""
        if "SET" not in statement[:40].upper():
            return  # rows and definitions: no need to read them
        text = unwrap_versioned(statement, FOLLOW_VERSION, self.charset).strip()
        if text[:3].upper() != "SET":
            return
        tokens = tokenize(text, True, self.charset)[1:]
        pieces, current = [], []
        for tok in tokens:
            if tok.kind == "op" and tok.value == ",":
                pieces.append(current)
                current = []
            else:
                current.append(tok)
        pieces.append(current)
        for piece in pieces:
            words = [t.value.upper() if t.kind == "word" else None for t in piece]
            if words[:1] == ["NAMES"] and len(piece) >= 2:
                self.charset = piece[1].value if piece[1].kind != "string" else \
                    piece[1].value.decode("latin-1")
            elif words[:2] == ["CHARACTER", "SET"] and len(piece) >= 3:
                self.charset = piece[2].value
            else:
                eq = next((i for i, t in enumerate(piece)
                           if t.kind == "op" and t.value in ("=", ":=")), None)
                if eq is None:
                    continue
                left, right = piece[:eq], piece[eq + 1:]
                if len(left) == 1 and left[0].kind == "var" and len(right) == 1 and \
                        right[0].kind == "sysvar" and \
                        right[0].value.lower().split(".")[-1] == CLIENT_CHARSET:
                    self.saved[left[0].value.lower()] = self.charset
                elif self._is_client_charset(left):
                    value = self._value(right)
                    if value is not None:
                        self.charset = value


def script_statements(script, charset="utf8"):
    """The statements of a script (bytes or str) as the bytes to send, in
    order."""
    follower = ScriptCharset(charset)
    for statement in iter_statements(to_text(script), follower):
        follower.follow(statement)
        yield statement.encode("latin-1")


def load(client, script, charset="utf8", force=False):
    """Sends every statement of script over client (a connected Client);
    the first refused one raises LoadError, or with force every refused
    one is returned as (number, statement, ServerError) and the load goes
    on.  charset: the connection's character set before the script sets
    one."""
    refused = []
    for number, statement in enumerate(script_statements(script, charset), 1):
        try:
            client.query(statement)
        except ServerError as exc:
            if not force:
                raise LoadError(number, statement, exc)
            refused.append((number, statement, exc))
    return refused
