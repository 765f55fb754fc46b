"""The catalog the test server serves: databases, tables with typed columns,
keys and rows, views, routines, triggers, events, tablespace files, server
variables and replication status; loaded from and saved to JSON, and able
to print a table's CREATE TABLE text and describe its columns as they
travel in column definitions.

JSON layout (every field but the names is optional):

  {"server": {"version": "5.7.32-vexdb", "thread_id": 11,
              "collation": 8, "plugin": "vexdb_native_password",
              "capabilities_off": ["CAP_SSL"]},
   "users": [{"name": "root", "password": "pw",
              "plugin": "vexdb_native_password", "cached": false}],
   "variables": {"gtid_mode": "OFF", ...},   server variables; besides being
       shown, these change answers: lower_case_table_names (names matched
       without case), secure_file_priv (INTO OUTFILE only below it),
       session_track_schema / _state_change / _system_variables (session
       state in OK packets), sql_mode and sql_quote_show_create (SHOW CREATE)
   "master_status": {"File": "binlog.000003", "Position": 154,
                     "Binlog_Do_DB": "", "Binlog_Ignore_DB": "",
                     "Executed_Gtid_Set": ""} or null,
   "slave_status": [{"Master_Host": "h", "Master_Port": 3306,
                     "Relay_Master_Log_File": "f", "Exec_Master_Log_Pos": 4,
                     "Slave_SQL_Running": "Yes", "Channel_Name": ""}],
   "files": [rows of INFORMATION_SCHEMA.FILES as objects],
   "partitions": [rows of INFORMATION_SCHEMA.PARTITIONS as objects],
   "has_files_table": true,
   "databases": [
     {"name": "shop", "charset": "utf8", "collation": "utf8_general_ci",
      "tables": [{"name": "item", "engine": "VexStore", "charset": "utf8",
                  "collation": null, "comment": "", "auto_increment": null,
                  "row_format": "Dynamic", "create_options": "",
                  "columns": [{"name": "id", "type": "int(11)",
                               "nullable": false, "default": null,
                               "default_expr": null, "extra": "auto_increment",
                               "generated": null, "charset": null,
                               "collation": null, "comment": "",
                               "wire_type": null}],
                  "keys": [{"name": "PRIMARY", "kind": "PRIMARY",
                            "columns": ["id", {"name": "t", "sub_part": 4}]}],
                  "rows": [[1, "text", null, {"hex": "00ff"}]]}],
      "views": [{"name": "v", "definition": "select ...",
                 "columns": ["a", "b"], "algorithm": "UNDEFINED",
                 "definer": "root@localhost", "security": "DEFINER",
                 "check_option": "NONE", "character_set_client": "utf8",
                 "collation_connection": "utf8_general_ci", "invalid": false}],
      "routines": [{"kind": "PROCEDURE", "name": "p", "create": "CREATE ...",
                    "sql_mode": "", "character_set_client": "utf8",
                    "collation_connection": "utf8_general_ci",
                    "database_collation": "utf8_general_ci"}],
      "triggers": [{"name": "tr", "table": "item", "timing": "BEFORE",
                    "event": "INSERT", "statement": "SET NEW.id = NEW.id",
                    "definer": "root@localhost", "sql_mode": "", ...}],
      "events": [{"name": "e", "create": "CREATE ... EVENT `e` ...",
                  "time_zone": "SYSTEM", "sql_mode": "", ...}]}]}

Row values: null, numbers, strings (stored as UTF-8), {"hex": "..."} for
arbitrary bytes and {"repeat": value, "times": n} for a long value made of
n copies of another.  In memory every value is bytes (its text-protocol form)
or None.
"""

import json
import re

from vexdb_sqltext import quote_ident, quote_string
import vexdb_wire as wire

from vexdb_charsets import CHARSET_ALIASES, COLLATIONS, DEFAULT_COLLATION


def charset_of_collation(collation):
    return COLLATIONS.get(collation, (0, collation.split("_")[0], 1))[1]


def collation_number(name):
    """Number of a collation or of a character set's default collation."""
    if name is None:
        return 0
    name = name.lower()
    name = CHARSET_ALIASES.get(name, name)
    if name in COLLATIONS:
        return COLLATIONS[name][0]
    default = DEFAULT_COLLATION.get(name)
    return COLLATIONS[default][0] if default else 0


def default_collation(charset):
    charset = CHARSET_ALIASES.get(charset.lower(), charset.lower())
    return DEFAULT_COLLATION.get(charset, charset + "_general_ci")


def mbmax(charset):
    default = DEFAULT_COLLATION.get(CHARSET_ALIASES.get(charset, charset))
    return COLLATIONS[default][2] if default else 1


# --- values --------------------------------------------------------------

def value_from_json(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return b"1" if value else b"0"
    if isinstance(value, (int, float)):
        return repr(value).encode() if isinstance(value, float) else str(value).encode()
    if isinstance(value, str):
        return value.encode("utf-8")
    if isinstance(value, dict) and "hex" in value:
        return bytes.fromhex(value["hex"])
    if isinstance(value, dict) and "repeat" in value:
        return value_from_json(value["repeat"]) * value.get("times", 1)
    raise ValueError("unsupported row value %r" % (value,))


def value_to_json(value):
    if value is None:
        return None
    try:
        text = value.decode("utf-8")
    except UnicodeDecodeError:
        return {"hex": value.hex()}
    if any(ord(c) < 32 and c not in "\t\n\r" for c in text):
        return {"hex": value.hex()}
    return text


# --- column types ----------------------------------------------------------

_INT_TYPES = {"tinyint": (wire.TYPE_TINY, 4, 3), "smallint": (wire.TYPE_SHORT, 6, 5),
              "mediumint": (wire.TYPE_INT24, 9, 8), "int": (wire.TYPE_LONG, 11, 10),
              "integer": (wire.TYPE_LONG, 11, 10), "bigint": (wire.TYPE_LONGLONG, 20, 20)}
_BLOB_LENGTHS = {"tiny": 255, "": 65535, "medium": 16777215, "long": 4294967295}
NUMERIC_TYPES = {wire.TYPE_DECIMAL, wire.TYPE_TINY, wire.TYPE_SHORT, wire.TYPE_LONG,
                 wire.TYPE_FLOAT, wire.TYPE_DOUBLE, wire.TYPE_NULL, wire.TYPE_LONGLONG,
                 wire.TYPE_INT24, wire.TYPE_YEAR, wire.TYPE_NEWDECIMAL}


def parse_type(type_text):
    """(base name, parameter list, unsigned) of a column type text."""
    m = re.match(r"\s*([a-zA-Z]+)\s*(?:\((.*)\))?\s*(.*)$", type_text, re.S)
    if not m:
        return type_text.lower(), [], False
    params = [p.strip() for p in m.group(2).split(",")] if m.group(2) else []
    return m.group(1).lower(), params, "unsigned" in m.group(3).lower()


class WireType:
    """How a column travels in a column definition."""

    def __init__(self, type_, length, decimals, binary, flags=0):
        self.type = type_
        self.length = length
        self.decimals = decimals
        self.binary = binary
        self.flags = flags


def wire_type(type_text, charset):
    base, params, unsigned = parse_type(type_text)
    flags = wire.FLAG_UNSIGNED if unsigned else 0
    width = int(params[0]) if params and params[0].isdigit() else None
    mb = mbmax(charset or "latin1")
    if base in _INT_TYPES:
        code, signed_len, unsigned_len = _INT_TYPES[base]
        return WireType(code, width or (unsigned_len if unsigned else signed_len), 0, False,
                        flags | wire.FLAG_NUM)
    if base in ("decimal", "numeric", "dec", "fixed"):
        prec = int(params[0]) if params else 10
        scale = int(params[1]) if len(params) > 1 else 0
        return WireType(wire.TYPE_NEWDECIMAL, prec + (1 if scale else 0) + (0 if unsigned else 1),
                        scale, False, flags | wire.FLAG_NUM)
    if base in ("float", "double", "real"):
        code = wire.TYPE_FLOAT if base == "float" else wire.TYPE_DOUBLE
        if len(params) == 2:
            return WireType(code, int(params[0]), int(params[1]), False, flags | wire.FLAG_NUM)
        return WireType(code, 12 if base == "float" else 22, 31, False, flags | wire.FLAG_NUM)
    if base == "year":
        return WireType(wire.TYPE_YEAR, 4, 0, False, flags | wire.FLAG_NUM)
    fsp = int(params[0]) if params and params[0].isdigit() else 0
    extra = fsp + 1 if fsp else 0
    if base == "date":
        return WireType(wire.TYPE_DATE, 10, 0, True)
    if base == "time":
        return WireType(wire.TYPE_TIME, 10 + extra, fsp, True)
    if base == "datetime":
        return WireType(wire.TYPE_DATETIME, 19 + extra, fsp, True)
    if base == "timestamp":
        return WireType(wire.TYPE_TIMESTAMP, 19 + extra, fsp, True)
    if base == "bit":
        return WireType(wire.TYPE_BIT, width or 1, 0, True)
    if base in ("char", "binary"):
        binary = base == "binary" or charset == "binary"
        return WireType(wire.TYPE_STRING, (width or 1) * (1 if binary else mb), 0, binary)
    if base in ("varchar", "varbinary"):
        binary = base == "varbinary" or charset == "binary"
        return WireType(wire.TYPE_VAR_STRING, (width or 0) * (1 if binary else mb), 0, binary)
    m = re.fullmatch(r"(tiny|medium|long|)(text|blob)", base)
    if m:
        binary = m.group(2) == "blob" or charset == "binary"
        length = _BLOB_LENGTHS[m.group(1)]
        if not binary:
            length = min(length * mb, 4294967295)
        return WireType(wire.TYPE_BLOB, length, 0, binary, wire.FLAG_BLOB)
    if base in ("enum", "set"):
        longest = max((len(p.strip("'")) for p in params), default=1)
        return WireType(wire.TYPE_STRING, longest * mb, 0, False)
    if base == "json":
        return WireType(wire.TYPE_JSON, 4294967295, 0, False, wire.FLAG_BLOB)
    if base in ("geometry", "point", "linestring", "polygon", "multipoint",
                "multilinestring", "multipolygon", "geometrycollection"):
        return WireType(wire.TYPE_GEOMETRY, 4294967295, 0, True, wire.FLAG_BLOB)
    return WireType(wire.TYPE_VAR_STRING, 255 * mb, 0, False)


def is_text_type(type_text):
    base = parse_type(type_text)[0]
    return base in ("char", "varchar", "tinytext", "text", "mediumtext", "longtext", "enum", "set")


def has_no_default_null(type_text):
    base = parse_type(type_text)[0]
    return bool(re.fullmatch(r"(tiny|medium|long|)(text|blob)", base))


# --- objects ---------------------------------------------------------------

class Column:
    def __init__(self, name, type_, nullable=True, default=None, default_expr=None,
                 extra="", generated=None, charset=None, collation=None, comment=""):
        self.name = name
        self.type = type_
        self.nullable = nullable
        self.default = default            # bytes or None
        self.default_expr = default_expr  # raw SQL such as CURRENT_TIMESTAMP
        self.extra = extra                # auto_increment, on update CURRENT_TIMESTAMP
        self.generated = generated        # {"expr": "...", "stored": bool}
        self.charset = charset
        self.collation = collation
        self.comment = comment
        self.wire_type = None  # a type number to send instead of the type's own (old servers)

    @classmethod
    def from_json(cls, data):
        col = cls(data["name"], data.get("type", "varchar(255)"), data.get("nullable", True),
                  value_from_json(data.get("default")), data.get("default_expr"),
                  data.get("extra", ""), data.get("generated"), data.get("charset"),
                  data.get("collation"), data.get("comment", ""))
        col.wire_type = data.get("wire_type")
        return col

    def to_json(self):
        out = {"name": self.name, "type": self.type, "nullable": self.nullable}
        for key in ("default_expr", "extra", "generated", "charset", "collation", "comment",
                    "wire_type"):
            if getattr(self, key):
                out[key] = getattr(self, key)
        if self.default is not None:
            out["default"] = value_to_json(self.default)
        return out

    def effective_collation(self, table):
        if self.collation:
            return self.collation
        if self.charset:
            return default_collation(self.charset)
        return table.effective_collation()

    def text_charset(self, table):
        """The character set of a text column, None for a binary or
        non-text one (whose bytes are never converted)."""
        charset = charset_of_collation(self.effective_collation(table))
        if charset == "binary" or wire_type(self.type, charset).binary:
            return None
        if parse_type(self.type)[0] == "json":
            return "utf8mb4"
        return charset if is_text_type(self.type) else None

    def extra_text(self):
        if self.generated:
            return "STORED GENERATED" if self.generated.get("stored") else "VIRTUAL GENERATED"
        return self.extra


class Key:
    def __init__(self, name, kind, columns):
        self.name = name
        self.kind = kind          # PRIMARY, UNIQUE, KEY, FULLTEXT, SPATIAL
        self.columns = columns    # list of (column name, sub_part or None)

    @classmethod
    def from_json(cls, data):
        kind = data.get("kind") or ("PRIMARY" if data["name"] == "PRIMARY"
                                    else "UNIQUE" if data.get("unique") else "KEY")
        columns = []
        for col in data["columns"]:
            if isinstance(col, str):
                columns.append((col, None))
            else:
                columns.append((col["name"], col.get("sub_part")))
        return cls(data["name"], kind.upper(), columns)

    def to_json(self):
        return {"name": self.name, "kind": self.kind,
                "columns": [c if s is None else {"name": c, "sub_part": s}
                            for c, s in self.columns]}


class Table:
    def __init__(self, name, columns=None, keys=None, rows=None, engine="VexStore",
                 charset="latin1", collation=None, comment="", auto_increment=None,
                 row_format="Dynamic", create_options="", constraints=None):
        self.name = name
        self.constraints = constraints or []  # CONSTRAINT ... lines as the server prints them
        self.columns = columns or []
        self.keys = keys or []
        self.rows = rows or []
        self.engine = engine
        self.charset = charset
        self.collation = collation
        self.comment = comment
        self.auto_increment = auto_increment
        self.row_format = row_format
        self.create_options = create_options

    @classmethod
    def from_json(cls, data, db_charset):
        table = cls(data["name"],
                    [Column.from_json(c) for c in data.get("columns", [])],
                    [Key.from_json(k) for k in data.get("keys", [])],
                    None, data.get("engine", "VexStore"), data.get("charset", db_charset),
                    data.get("collation"), data.get("comment", ""),
                    data.get("auto_increment"), data.get("row_format", "Dynamic"),
                    data.get("create_options", ""), data.get("constraints"))
        table.rows = [[value_from_json(v) for v in row] for row in data.get("rows", [])]
        table.data_length = data.get("data_length", 16384)  # of its table status
        for row in table.rows:
            if len(row) != len(table.columns):
                raise ValueError("table %s: row %r does not match its %d columns"
                                 % (table.name, row, len(table.columns)))
        return table

    def to_json(self):
        out = {"name": self.name, "engine": self.engine, "charset": self.charset,
               "columns": [c.to_json() for c in self.columns],
               "keys": [k.to_json() for k in self.keys],
               "rows": [[value_to_json(v) for v in row] for row in self.rows]}
        for key in ("collation", "comment", "auto_increment", "create_options", "constraints"):
            if getattr(self, key):
                out[key] = getattr(self, key)
        if self.row_format != "Dynamic":
            out["row_format"] = self.row_format
        return out

    def effective_collation(self):
        return self.collation or default_collation(self.charset)

    def column(self, name):
        for col in self.columns:
            if col.name.lower() == name.lower():
                return col
        return None

    def key_flag(self, column_name):
        """PRI, UNI or MUL as SHOW FIELDS reports it for a column."""
        for key in self.keys:
            if key.columns and key.columns[0][0].lower() == column_name.lower():
                if key.kind == "PRIMARY":
                    return "PRI"
                if key.kind == "UNIQUE" and len(key.columns) == 1:
                    return "UNI"
                return "MUL"
        return ""

    def column_definition(self, col, quote=quote_ident, modes=()):
        text = quote(col.name) + " " + col.type
        own = col.effective_collation(self)
        if is_text_type(col.type):
            if charset_of_collation(own) != self.charset:
                text += " CHARACTER SET " + charset_of_collation(own)
            if own != default_collation(charset_of_collation(own)) and (
                    col.collation or own != self.effective_collation()):
                text += " COLLATE " + own
        if col.generated:
            text += " GENERATED ALWAYS AS (%s) %s" % (
                col.generated["expr"], "STORED" if col.generated.get("stored") else "VIRTUAL")
        if not col.nullable:
            text += " NOT NULL"
        elif parse_type(col.type)[0] == "timestamp":
            text += " NULL"
        if col.generated:
            pass  # generated columns have no default
        elif col.default_expr:
            text += " DEFAULT " + col.default_expr
        elif col.default is not None:
            text += " DEFAULT " + quote_string(col.default)
        elif col.nullable and not has_no_default_null(col.type):
            text += " DEFAULT NULL"
        if col.extra and not ("NO_FIELD_OPTIONS" in modes and col.extra == "auto_increment"):
            text += " " + col.extra.upper()
        if col.comment:
            text += " COMMENT " + quote_string(col.comment)
        return text

    def create_statement(self, quote=quote_ident, modes=()):
        """CREATE TABLE text; quote is the identifier quoting in force, modes
        the session's SQL modes (NO_TABLE_OPTIONS and NO_FIELD_OPTIONS leave
        out the table's options and the columns' AUTO_INCREMENT)."""
        lines = ["  " + self.column_definition(c, quote, modes) for c in self.columns]
        for key in self.keys:
            cols = ",".join(quote(c) + ("(%d)" % s if s else "") for c, s in key.columns)
            if key.kind == "PRIMARY":
                lines.append("  PRIMARY KEY (%s)" % cols)
            elif key.kind in ("UNIQUE", "FULLTEXT", "SPATIAL"):
                lines.append("  %s KEY %s (%s)" % (key.kind, quote(key.name), cols))
            else:
                lines.append("  KEY %s (%s)" % (quote(key.name), cols))
        lines += ["  " + c for c in self.constraints]
        text = "CREATE TABLE %s (\n%s\n)" % (quote(self.name), ",\n".join(lines))
        if "NO_TABLE_OPTIONS" in modes:
            return text
        text += " ENGINE=" + self.engine
        if self.auto_increment:
            text += " AUTO_INCREMENT=%d" % self.auto_increment
        text += " DEFAULT CHARSET=" + self.charset
        if self.collation and self.collation != default_collation(self.charset):
            text += " COLLATE=" + self.collation
        if self.create_options:
            text += " " + self.create_options.upper()
        if self.comment:
            text += " COMMENT=" + quote_string(self.comment)
        return text


def split_definer(definer):
    user, _, host = definer.rpartition("@")
    return user.strip("`'"), host.strip("`'")


def definer_sql(definer, quote=quote_ident):
    user, host = split_definer(definer)
    return "%s@%s" % (quote(user), quote(host))


class View:
    def __init__(self, name, definition, columns=None, algorithm="UNDEFINED",
                 definer="root@localhost", security="DEFINER", check_option="NONE",
                 character_set_client="utf8", collation_connection="utf8_general_ci",
                 invalid=False):
        self.name = name
        self.invalid = invalid  # refers to something that is gone: its columns cannot be read
        self.definition = definition
        self.columns = columns or []
        self.algorithm = algorithm
        self.definer = definer
        self.security = security
        self.check_option = check_option
        self.character_set_client = character_set_client
        self.collation_connection = collation_connection

    FIELDS = ("definition", "columns", "algorithm", "definer", "security", "check_option",
              "character_set_client", "collation_connection", "invalid")

    @classmethod
    def from_json(cls, data):
        return cls(data["name"], **{k: data[k] for k in cls.FIELDS if k in data})

    def to_json(self):
        out = {"name": self.name}
        out.update({k: getattr(self, k) for k in self.FIELDS})
        return out

    def create_statement(self, quote=quote_ident):
        text = "CREATE ALGORITHM=%s DEFINER=%s SQL SECURITY %s VIEW %s AS %s" % (
            self.algorithm, definer_sql(self.definer, quote), self.security, quote(self.name),
            self.definition)
        if self.check_option != "NONE":
            text += " WITH %s CHECK OPTION" % self.check_option
        return text


class StoredObject:
    """Routines, triggers and events: the CREATE text as the server shows it
    and the settings it was created under."""

    FIELDS = ()

    def __init__(self, name, **fields):
        self.name = name
        self.sql_mode = fields.get("sql_mode", "")
        self.character_set_client = fields.get("character_set_client", "utf8")
        self.collation_connection = fields.get("collation_connection", "utf8_general_ci")
        self.database_collation = fields.get("database_collation", "latin1_swedish_ci")
        self.definer = fields.get("definer", "root@localhost")
        self.created = fields.get("created", "2026-01-01 00:00:00")
        for key in self.FIELDS:
            setattr(self, key, fields.get(key, self.DEFAULTS.get(key)))

    COMMON = ("sql_mode", "character_set_client", "collation_connection",
              "database_collation", "definer", "created")
    DEFAULTS = {}

    @classmethod
    def from_json(cls, data):
        return cls(data["name"], **{k: v for k, v in data.items() if k != "name"})

    def to_json(self):
        out = {"name": self.name}
        for key in self.COMMON + self.FIELDS:
            out[key] = getattr(self, key)
        return out


class Routine(StoredObject):
    FIELDS = ("kind", "create", "security_type", "comment", "modified")
    DEFAULTS = {"kind": "PROCEDURE", "security_type": "DEFINER", "comment": "",
                "modified": "2026-01-01 00:00:00"}


class Trigger(StoredObject):
    FIELDS = ("table", "timing", "event", "statement")
    DEFAULTS = {"timing": "BEFORE", "event": "INSERT"}

    def create_statement(self):
        return "CREATE DEFINER=%s TRIGGER %s %s %s ON %s FOR EACH ROW %s" % (
            definer_sql(self.definer), quote_ident(self.name), self.timing, self.event,
            quote_ident(self.table), self.statement)


class Event(StoredObject):
    FIELDS = ("create", "time_zone", "kind", "execute_at", "interval_value",
              "interval_field", "starts", "ends", "status", "originator")
    DEFAULTS = {"time_zone": "SYSTEM", "kind": "RECURRING", "status": "ENABLED",
                "originator": 1}


class Database:
    def __init__(self, name, charset="latin1", collation=None):
        self.name = name
        self.charset = charset
        self.collation = collation or default_collation(charset)
        self.tables = {}
        self.views = {}
        self.routines = []
        self.triggers = []
        self.events = []

    @classmethod
    def from_json(cls, data):
        charset = data.get("charset") or charset_of_collation(data.get("collation", "latin1_swedish_ci"))
        db = cls(data["name"], charset, data.get("collation"))
        for t in data.get("tables", []):
            db.tables[t["name"]] = Table.from_json(t, charset)
        for v in data.get("views", []):
            db.views[v["name"]] = View.from_json(v)
        # stored programs were created under the database's collation unless told otherwise
        made_here = {"database_collation": db.collation}
        db.routines = [Routine.from_json(dict(made_here, **r)) for r in data.get("routines", [])]
        db.triggers = [Trigger.from_json(dict(made_here, **t)) for t in data.get("triggers", [])]
        db.events = [Event.from_json(dict(made_here, **e)) for e in data.get("events", [])]
        return db

    def to_json(self):
        return {"name": self.name, "charset": self.charset, "collation": self.collation,
                "tables": [t.to_json() for t in self.tables.values()],
                "views": [v.to_json() for v in self.views.values()],
                "routines": [r.to_json() for r in self.routines],
                "triggers": [t.to_json() for t in self.triggers],
                "events": [e.to_json() for e in self.events]}

    def table_names(self):
        """Base tables and views in the order the server lists them."""
        return sorted(list(self.tables) + list(self.views))

    def find_table(self, name):
        for candidate in list(self.tables) + list(self.views):
            if candidate.lower() == name.lower():
                return self.tables.get(candidate) or self.views.get(candidate)
        return None


DEFAULT_VARIABLES = {
    "autocommit": "ON", "character_set_client": "latin1", "character_set_connection": "latin1",
    "character_set_results": "latin1", "character_set_server": "latin1",
    "collation_connection": "latin1_swedish_ci", "collation_server": "latin1_swedish_ci",
    "gtid_mode": "OFF", "gtid_executed": "", "gtid_purged": "", "lower_case_table_names": "0",
    "max_allowed_packet": "4194304", "net_buffer_length": "16384", "sql_mode": "",
    "sql_quote_show_create": "1", "time_zone": "SYSTEM", "system_time_zone": "UTC",
    "log_bin": "ON", "sql_log_bin": "ON", "unique_checks": "ON", "foreign_key_checks": "ON",
    "sql_notes": "ON", "tx_isolation": "REPEATABLE-READ",
}


class Catalog:
    def __init__(self):
        self.server = {}
        self.users = [{"name": "root", "password": "", "plugin": "vexdb_native_password"}]
        self.variables = dict(DEFAULT_VARIABLES)
        self.master_status = {"File": "binlog.000001", "Position": 154, "Binlog_Do_DB": "",
                              "Binlog_Ignore_DB": "", "Executed_Gtid_Set": ""}
        self.slave_status = []
        self.files = []
        self.partitions = []
        self.has_files_table = True
        self.databases = {}

    @classmethod
    def from_json(cls, data):
        cat = cls()
        cat.server = data.get("server", {})
        if "users" in data:
            cat.users = data["users"]
        cat.variables.update({k.lower(): str(v) for k, v in data.get("variables", {}).items()})
        if "master_status" in data:
            cat.master_status = data["master_status"]
        cat.slave_status = data.get("slave_status", [])
        cat.files = data.get("files", [])
        cat.partitions = data.get("partitions", [])
        cat.has_files_table = data.get("has_files_table", True)
        for d in data.get("databases", []):
            cat.databases[d["name"]] = Database.from_json(d)
        return cat

    @classmethod
    def load(cls, path):
        with open(path, encoding="utf-8") as f:
            return cls.from_json(json.load(f))

    def to_json(self):
        return {"server": self.server, "users": self.users,
                "variables": {k: v for k, v in self.variables.items()
                              if DEFAULT_VARIABLES.get(k) != v},
                "master_status": self.master_status, "slave_status": self.slave_status,
                "files": self.files, "partitions": self.partitions,
                "has_files_table": self.has_files_table,
                "databases": [d.to_json() for d in self.databases.values()]}

    def save(self, path):
        with open(path, "w", encoding="utf-8") as f:
            json.dump(self.to_json(), f, indent=1, ensure_ascii=False)

    def version_text(self):
        return self.server.get("version", "5.7.32-vexdb-test")

    def version_number(self):
        parts = re.match(r"(\d+)\.(\d+)\.(\d+)", self.version_text())
        if not parts:
            return 0
        a, b, c = (int(p) for p in parts.groups())
        return a * 10000 + b * 100 + c

    def find_database(self, name):
        for candidate, db in self.databases.items():
            if candidate.lower() == (name or "").lower():
                return db
        return None

    def user(self, name):
        for user in self.users:
            if user["name"] == name:
                return user
        return None
