"""The statement engine: one Session per connection answers the statements a
dump client sends (SHOW ..., SELECT ..., SET, USE, locks and transactions,
replication statements) from the catalog, and executes the statements of a
dump script (CREATE/DROP/ALTER of databases, tables, views, routines,
triggers and events, logfile groups and tablespaces, INSERT and REPLACE)
into it.  The script replay and the live server share this code, so a dump
replayed into a catalog, or loaded into a server over its connections, is
served back exactly as the engine understood it.  Each connection has its
own Session (current database, character sets, sql_mode, time zone and the
other session variables); catalog changes run under one lock.
"""

import copy
import re
import threading

import vexdb_wire as wire
from vexdb_charsets import COLLATIONS, DEFAULT_COLLATION, canonical, from_utf8, is_known
from vexdb_catalog import (Column, Database, Event, Key, Routine, Table, Trigger, View,
                           charset_of_collation, collation_number, default_collation,
                           definer_sql, is_text_type, wire_type)
from vexdb_keys import store_rows
from vexdb_rows import read_rows, values_start
from vexdb_select import (Parser, Relation, ResultColumn, SqlError, parse_select, run_select,
                          syntax_error, write_outfile)
from vexdb_sqltext import (like_match, name_of, quote_ident, quote_ident_if_needed, to_text,
                           tokenize, unwrap_versioned)
from vexdb_tablespaces import file_statement

CATALOG_LOCK = threading.RLock()
# Statements that change the catalog: they wait while another session holds
# the global read lock.
WRITE_STATEMENTS = {"INSERT", "REPLACE", "UPDATE", "DELETE", "TRUNCATE", "CREATE", "DROP",
                    "ALTER", "RENAME"}
CHARSET_VARIABLES = ("character_set_client", "character_set_results",
                     "character_set_connection")
# The first server versions with these SHOW statements ("CREATE x" for SHOW
# CREATE x); an older server answers them with a syntax error.
SHOW_SINCE = {"CREATE DATABASE": 40100, "CREATE SCHEMA": 50002, "CREATE VIEW": 50001,
              "FUNCTION": 50000, "PROCEDURE": 50000, "CREATE FUNCTION": 50000,
              "CREATE PROCEDURE": 50000, "TRIGGERS": 50009, "CREATE TRIGGER": 50121,
              "EVENTS": 50106, "CREATE EVENT": 50106}
SESSION_TRACK_SYSTEM_VARIABLES, SESSION_TRACK_SCHEMA, SESSION_TRACK_STATE_CHANGE = 0, 1, 2
CHARSET_COLUMNS_SINCE = 50121  # stored programs' character set and collation columns
DEFINER_SINCE = 50017          # the Definer column of SHOW TRIGGERS


class Ok:
    def __init__(self, affected=0, insert_id=0, info=b""):
        self.affected = affected
        self.insert_id = insert_id
        self.info = info


def no_such_table(db, name):
    return SqlError(1146, "42S02", "Table '%s.%s' doesn't exist" % (db, name))


def unknown_database(name):
    return SqlError(1049, "42000", "Unknown database '%s'" % name)


NUMERIC_SHOW_COLUMNS = {"Rows", "Avg_row_length", "Data_length", "Max_data_length",
                        "Index_length", "Data_free", "Auto_increment", "Version", "Checksum",
                        "Non_unique", "Seq_in_index", "Cardinality", "Sub_part", "Position",
                        "ORDINAL_POSITION", "TOTAL_EXTENTS", "EXTENT_SIZE", "INITIAL_SIZE",
                        "Originator", "Master_Port", "Exec_Master_Log_Pos"}

SLAVE_STATUS_COLUMNS = ["Slave_IO_State", "Master_Host", "Master_User", "Master_Port",
                        "Connect_Retry", "Master_Log_File", "Read_Master_Log_Pos",
                        "Relay_Log_File", "Relay_Log_Pos", "Relay_Master_Log_File",
                        "Slave_IO_Running", "Slave_SQL_Running"] + \
    ["Reserved_%d" % i for i in range(12, 21)] + ["Exec_Master_Log_Pos"] + \
    ["Reserved_%d" % i for i in range(22, 55)] + ["Channel_Name"]

INFO_SCHEMA_COLUMNS = {
    "COLUMNS": ["TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME",
                "ORDINAL_POSITION", "COLUMN_DEFAULT", "IS_NULLABLE", "DATA_TYPE",
                "CHARACTER_SET_NAME", "COLLATION_NAME", "COLUMN_TYPE", "COLUMN_KEY", "EXTRA",
                "PRIVILEGES", "COLUMN_COMMENT", "GENERATION_EXPRESSION"],
    "VIEWS": ["TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "VIEW_DEFINITION", "CHECK_OPTION",
              "IS_UPDATABLE", "DEFINER", "SECURITY_TYPE", "CHARACTER_SET_CLIENT",
              "COLLATION_CONNECTION"],
    "TABLES": ["TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE", "ENGINE",
               "TABLE_ROWS", "TABLE_COLLATION", "TABLE_COMMENT"],
    "SCHEMATA": ["CATALOG_NAME", "SCHEMA_NAME", "DEFAULT_CHARACTER_SET_NAME",
                 "DEFAULT_COLLATION_NAME"],
    "FILES": ["FILE_ID", "FILE_NAME", "FILE_TYPE", "TABLESPACE_NAME", "TABLE_SCHEMA",
              "TABLE_NAME", "LOGFILE_GROUP_NAME", "LOGFILE_GROUP_NUMBER", "ENGINE",
              "TOTAL_EXTENTS", "EXTENT_SIZE", "INITIAL_SIZE", "MAXIMUM_SIZE", "STATUS", "EXTRA"],
    "PARTITIONS": ["TABLE_SCHEMA", "TABLE_NAME", "PARTITION_NAME", "TABLESPACE_NAME"],
    "ROUTINES": ["ROUTINE_SCHEMA", "ROUTINE_NAME", "ROUTINE_TYPE", "DEFINER"],
    "TRIGGERS": ["TRIGGER_SCHEMA", "TRIGGER_NAME", "EVENT_MANIPULATION", "EVENT_OBJECT_TABLE",
                 "ACTION_TIMING", "ACTION_STATEMENT", "DEFINER"],
    "EVENTS": ["EVENT_SCHEMA", "EVENT_NAME", "DEFINER", "TIME_ZONE", "STATUS"],
}


def _b(value):
    if value is None or isinstance(value, bytes):
        return value
    return str(value).encode("utf-8")


class GlobalReadLock:
    """FLUSH TABLES WITH READ LOCK of one catalog: one session holds it until
    UNLOCK TABLES or its disconnection; meanwhile the writes of the other
    sessions wait, so whatever is read under it is one moment of the data."""

    def __init__(self):
        self.cond = threading.Condition()
        self.holder = None
        self.waiting = 0  # writes waiting for the lock to go

    @staticmethod
    def of(catalog):
        return catalog.__dict__.setdefault("global_read_lock", GlobalReadLock())

    def take(self, thread_id):
        with self.cond:
            if self.holder not in (None, thread_id):
                raise SqlError(1205, "HY000",
                               "Lock wait timeout exceeded; try restarting transaction")
            self.holder = thread_id

    def release(self, thread_id):
        with self.cond:
            if self.holder == thread_id:
                self.holder = None
                self.cond.notify_all()

    def wait_for_writes(self, thread_id):
        with self.cond:
            if self.holder in (None, thread_id):
                return
            self.waiting += 1
            self.cond.notify_all()
            self.cond.wait_for(lambda: self.holder in (None, thread_id))
            self.waiting -= 1


class Session:
    def __init__(self, catalog, user="root", host="localhost", thread_id=1):
        self.catalog = catalog
        self.user = user
        self.host = host
        self.thread_id = thread_id
        self.database = None
        self.variables = {}
        self.user_variables = {}
        self.in_transaction = False
        self.savepoints = []  # names, oldest first, of the open transaction
        self.locked = None    # (database, table) pairs held by LOCK TABLES, or None
        self.snapshot = None  # rows of every table when a consistent snapshot was opened
        self.tracked = []  # session-state entries of the last statement: (type, bytes)

    # --- helpers -----------------------------------------------------------

    def user_host(self):
        return "%s@%s" % (self.user, self.host)

    def variable(self, name):
        name = name.lower()
        if name in self.variables:
            return self.variables[name]
        if name == "version":
            return self.catalog.version_text()
        return self.catalog.variables.get(name)

    def system_variable(self, name):
        lname = name.lower()
        scope = None
        for prefix in ("global.", "session.", "local."):
            if lname.startswith(prefix):
                scope, lname = prefix[:-1], lname[len(prefix):]
        if lname == "collation_database":
            db = self.find_database(self.database)
            return (db.collation if db else self.variable("collation_server")).encode()
        if lname == "character_set_database":
            db = self.find_database(self.database)
            return (db.charset if db else self.variable("character_set_server")).encode()
        value = self.catalog.variables.get(lname) if scope == "global" and lname != "version" \
            else self.variable(lname)
        if value is None:
            raise SqlError(1193, "HY000", "Unknown system variable '%s'" % name)
        return _b(value)

    def quote_in_show(self, name):
        """An identifier in SHOW CREATE output, as SQL_QUOTE_SHOW_CREATE asks."""
        if str(self.variable("sql_quote_show_create") or "1").upper() in ("0", "OFF"):
            return quote_ident_if_needed(name)
        return quote_ident(name)

    def names_ignore_case(self):
        return self.catalog.variables.get("lower_case_table_names", "0") != "0"

    def name_eq(self, a, b):
        return a.lower() == b.lower() if self.names_ignore_case() else a == b

    def results_collation(self):
        """Collation number text columns are sent with, or None to send each
        column's own (character_set_results NULL)."""
        charset = self.variable("character_set_results")
        if charset in (None, "", "NULL"):
            return None
        return collation_number(charset) or 33

    def text_column(self, name, numeric=False):
        if numeric:
            return ResultColumn(name, wire.TYPE_LONGLONG, 21, wire.FLAG_NUM, 0, 63)
        col = ResultColumn(name, wire.TYPE_VAR_STRING, 192, 0, 0, self.results_collation() or 33)
        col.text_charset = "utf8"
        return col

    def wire_rows(self, relation, charset=None):
        """The rows of a relation with text converted from storage into
        charset (default character_set_results); with binary or NULL each
        text column goes out in its own set."""
        target = charset if charset is not None else self.variable("character_set_results")
        if target in ("", "NULL") or canonical(target) == "binary":
            target = None
        convert = [(i, target or col.text_charset) for i, col in enumerate(relation.columns)
                   if col.text_charset]
        if not convert:
            return relation.rows
        rows = []
        for row in relation.rows:
            row = list(row)
            for i, to in convert:
                row[i] = from_utf8(row[i], to)
            rows.append(row)
        return rows

    def wire_columns(self, relation):
        """Column definitions with names in character_set_results."""
        target = self.variable("character_set_results")
        if target in (None, "", "NULL") or canonical(target) in ("binary", "utf8", "utf8mb4"):
            return relation.columns
        out = []
        for col in relation.columns:
            col = copy.copy(col)
            for attr in ("name", "org_name", "db", "table", "org_table"):
                setattr(col, attr, from_utf8(getattr(col, attr), target))
            out.append(col)
        return out

    def relation(self, names, rows, db="", table=""):
        cols = [self.text_column(n, n in NUMERIC_SHOW_COLUMNS) for n in names]
        for col in cols:
            col.db = db.encode()
            col.table = col.org_table = table.encode()
        return Relation(cols, [[_b(v) for v in row] for row in rows])

    def current_db(self, name=None):
        name = name or self.database
        if not name:
            raise SqlError(1046, "3D000", "No database selected")
        db = self.find_database(name)
        if db is None:
            raise unknown_database(name)
        return db

    def find_database(self, name):
        """A database of the catalog, or information_schema as a database
        of read-only tables (on servers that have it)."""
        if (name or "").lower() == "information_schema" and \
                self.catalog.version_number() >= 50003:
            return self._information_schema_database()
        return self.catalog.find_database(name)

    def _information_schema_database(self):
        db = Database("information_schema", "utf8")
        for name in sorted(INFO_SCHEMA_COLUMNS):
            if name == "FILES" and not self.catalog.has_files_table:
                continue
            relation = self.information_schema(name)
            columns = [Column(col.text_name, "bigint(21) unsigned" if col.numeric
                              else "varchar(512)") for col in relation.columns]
            db.tables[name] = Table(name, columns, [], relation.rows, engine="MEMORY",
                                    charset="utf8")
        return db

    def find_object(self, db, name):
        for candidate in list(db.tables) + list(db.views):
            if self.name_eq(candidate, name):
                return db.tables.get(candidate) or db.views.get(candidate)
        return None

    def table_or_error(self, parts, want_base=False):
        db = self.current_db(parts[0] if len(parts) > 1 else None)
        obj = self.find_object(db, parts[-1])
        if obj is None or (want_base and not isinstance(obj, Table)):
            raise no_such_table(db.name, parts[-1])
        return db, obj

    def data_columns(self, db, table):
        """Result columns for the rows of a table as a SELECT * sends them."""
        results = self.results_collation()
        out = []
        for col in table.columns:
            own = col.effective_collation(table)
            wt = wire_type(col.type, charset_of_collation(own))
            flags = wt.flags
            if not col.nullable:
                flags |= wire.FLAG_NOT_NULL
            kind = table.key_flag(col.name)
            flags |= {"PRI": wire.FLAG_PRI_KEY, "UNI": wire.FLAG_UNIQUE_KEY,
                      "MUL": wire.FLAG_MULTIPLE_KEY}.get(kind, 0)
            if "auto_increment" in col.extra.lower():
                flags |= wire.FLAG_AUTO_INCREMENT
            if wt.binary or not (is_text_type(col.type) or wt.type in (
                    wire.TYPE_BLOB, wire.TYPE_JSON)):
                charsetnr = 63 if wt.binary and wt.type in (
                    wire.TYPE_STRING, wire.TYPE_VAR_STRING, wire.TYPE_BLOB, wire.TYPE_BIT,
                    wire.TYPE_GEOMETRY) else (results or collation_number(own))
                if wt.binary and charsetnr == 63:
                    flags |= wire.FLAG_BINARY
            else:
                charsetnr = results or collation_number(own)
            if wt.type in (wire.TYPE_DATE, wire.TYPE_TIME, wire.TYPE_DATETIME,
                           wire.TYPE_TIMESTAMP):
                charsetnr = 63
                flags |= wire.FLAG_BINARY
            out.append(ResultColumn(col.name, wt.type if col.wire_type is None else col.wire_type,
                                    wt.length, flags, wt.decimals, charsetnr, db.name,
                                    table.name))
            out[-1].text_charset = col.text_charset(table)
        return out

    def resolve_relation(self, parts):
        """The relation a FROM clause names."""
        if len(parts) == 2 and parts[0].lower() == "information_schema":
            return self.information_schema(parts[1].upper())
        if len(parts) == 1 and (self.database or "").lower() == "information_schema":
            return self.information_schema(parts[0].upper())
        db, obj = self.table_or_error(parts)
        self.check_locked(db, obj)
        self.check_view_valid(db, obj)
        if isinstance(obj, View):
            cols = [self.text_column(c) for c in obj.columns]
            return Relation(cols, [], obj.name)
        rows = obj.rows if self.snapshot is None else self.snapshot.get(id(obj), obj.rows)
        return Relation(self.data_columns(db, obj), rows, obj.name)

    # --- information_schema ------------------------------------------------

    def information_schema(self, name):
        cat = self.catalog
        if name not in INFO_SCHEMA_COLUMNS or (name == "FILES" and not cat.has_files_table):
            raise SqlError(1109, "42S02", "Unknown table '%s' in information_schema" % name)
        names = INFO_SCHEMA_COLUMNS[name]
        rows = []
        if name == "COLUMNS":
            for db in cat.databases.values():
                for table in db.tables.values():
                    for i, col in enumerate(table.columns, 1):
                        own = col.effective_collation(table)
                        text = is_text_type(col.type)
                        rows.append(["def", db.name, table.name, col.name, i,
                                     None if col.default is None and not col.default_expr
                                     else (col.default_expr or col.default),
                                     "YES" if col.nullable else "NO",
                                     col.type.split("(")[0].lower(),
                                     charset_of_collation(own) if text else None,
                                     own if text else None, col.type, table.key_flag(col.name),
                                     col.extra_text(), "select,insert,update,references",
                                     col.comment,
                                     col.generated["expr"] if col.generated else ""])
                for view in db.views.values():
                    for i, col in enumerate(view.columns, 1):
                        rows.append(["def", db.name, view.name, col, i, None, "YES", "varchar",
                                     "utf8", "utf8_general_ci", "varchar(255)", "", "",
                                     "select", "", ""])
        elif name == "VIEWS":
            for db in cat.databases.values():
                for v in db.views.values():
                    rows.append(["def", db.name, v.name, v.definition, v.check_option, "YES",
                                 v.definer, v.security, v.character_set_client,
                                 v.collation_connection])
        elif name == "TABLES":
            for db in cat.databases.values():
                for t in db.tables.values():
                    rows.append(["def", db.name, t.name, "BASE TABLE", t.engine, len(t.rows),
                                 t.effective_collation(), t.comment])
                for v in db.views.values():
                    rows.append(["def", db.name, v.name, "VIEW", None, None, None, "VIEW"])
        elif name == "SCHEMATA":
            for db in cat.databases.values():
                rows.append(["def", db.name, db.charset, db.collation])
        elif name in ("FILES", "PARTITIONS"):
            for entry in cat.files if name == "FILES" else cat.partitions:
                rows.append([entry.get(n) for n in names])
        elif name == "ROUTINES":
            for db in cat.databases.values():
                for r in db.routines:
                    rows.append([db.name, r.name, r.kind, r.definer])
        elif name == "TRIGGERS":
            for db in cat.databases.values():
                for t in db.triggers:
                    rows.append([db.name, t.name, t.event, t.table, t.timing, t.statement,
                                 t.definer])
        elif name == "EVENTS":
            for db in cat.databases.values():
                for e in db.events:
                    rows.append([db.name, e.name, e.definer, e.time_zone, e.status])
        return self.relation(names, rows, "information_schema", name)

    # --- entry point ---------------------------------------------------------

    def execute(self, statement):
        """Runs one statement (bytes or str); returns Ok or Relation, raises
        SqlError."""
        self.tracked = []
        charset = self.variable("character_set_client")
        text = unwrap_versioned(to_text(statement), self.catalog.version_number(),
                                charset).strip()
        while text.endswith(";"):
            text = text[:-1].rstrip()
        backslash = "NO_BACKSLASH_ESCAPES" not in (self.variable("sql_mode") or "").upper()
        # The rows of an INSERT are read by read_rows where they can be: only
        # the head is tokenized first.
        rows_at = values_start(text) if text[:7].upper().startswith(("INSERT", "REPLACE")) \
            else None
        tokens = tokenize(text if rows_at is None else text[:rows_at], backslash, charset)
        if not tokens:
            raise SqlError(1065, "42000", "Query was empty")
        p = Parser(tokens, text)
        p.rows_at, p.backslash, p.charset = rows_at, backslash, charset
        first = tokens[0].value.upper() if tokens[0].kind == "word" else ""
        handler = getattr(self, "_do_" + first.lower(), None) if first else None
        if handler is None:
            raise syntax_error(text)
        if first in WRITE_STATEMENTS:
            GlobalReadLock.of(self.catalog).wait_for_writes(self.thread_id)
        with CATALOG_LOCK:
            return handler(p)

    def close(self):
        """The end of the connection: its global read lock goes."""
        GlobalReadLock.of(self.catalog).release(self.thread_id)

    # --- SELECT --------------------------------------------------------------

    def _do_select(self, p):
        q = parse_select(p)
        if not p.at_end():
            p.accept_word("FOR")
            if p.accept_word("UPDATE") or (p.accept_word("LOCK") and p.accept_word("IN")):
                pass
        result = run_select(q, self)
        if q["outfile"]:
            return Ok(write_outfile(q["outfile"], result, self))
        return result

    # --- SHOW ----------------------------------------------------------------

    def _filter(self, p, relation, ignore_case=True):
        if p.accept_word("LIKE"):
            pattern = p.literal_string()
            relation.rows = [r for r in relation.rows
                             if like_match(pattern, r[0], ignore_case)]
        elif p.accept_word("WHERE"):
            from vexdb_select import Context, truth, evaluate
            cond = p.expr()
            relation.rows = [r for r in relation.rows
                             if truth(evaluate(cond, Context(relation, r, self)))]
        if not p.at_end():
            raise syntax_error(p.rest())
        return relation

    def _qualified(self, p):
        parts = [p.name()]
        while p.accept_op("."):
            parts.append(p.name())
        return parts

    def _from_db(self, p):
        if p.accept_word("FROM", "IN"):
            return p.name()
        return None

    def _do_show(self, p):
        p.take()
        full = bool(p.accept_word("FULL"))
        scope = p.accept_word("GLOBAL", "SESSION", "LOCAL")
        word = p.accept_word("VARIABLES", "STATUS", "DATABASES", "SCHEMAS", "TABLES", "TABLE",
                             "CREATE", "FIELDS", "COLUMNS", "KEYS", "INDEX", "INDEXES",
                             "TRIGGERS", "FUNCTION", "PROCEDURE", "EVENTS", "MASTER", "BINARY",
                             "SLAVE", "WARNINGS", "ERRORS", "ENGINES", "COLLATION", "CHARACTER",
                             "PROCESSLIST", "GRANTS", "PLUGINS")
        if word == "CREATE" and p.peek() is not None and p.peek().kind == "word":
            self._needs_version(SHOW_SINCE.get("CREATE " + p.peek().value.upper(), 0))
        self._needs_version(SHOW_SINCE.get(word, 0))
        if word is None:
            raise syntax_error(p.rest())
        if word == "VARIABLES":
            values = dict(self.catalog.variables)
            values["version"] = self.catalog.version_text()
            if scope != "GLOBAL":
                values.update(self.variables)
            db = self.find_database(self.database)
            values["collation_database"] = db.collation if db else values.get("collation_server")
            rows = sorted(values.items())
            return self._filter(p, self.relation(["Variable_name", "Value"], rows))
        if word == "STATUS":
            rows = [("Threads_connected", 1), ("Uptime", 1000)]
            return self._filter(p, self.relation(["Variable_name", "Value"], rows))
        if word in ("DATABASES", "SCHEMAS"):
            names = ["information_schema"] if self.catalog.version_number() >= 50003 else []
            names += sorted(self.catalog.databases)
            return self._filter(p, self.relation(["Database"], [[n] for n in names]),
                                self.names_ignore_case())
        if word == "TABLES":
            db = self.current_db(self._from_db(p))
            cols = ["Tables_in_" + db.name]
            rest = p.rest()
            if rest.upper().startswith("LIKE"):
                cols[0] += " (%s)" % to_text(p.tokens[p.pos + 1].value if p.peek(1) else b"")
            if full:
                cols.append("Table_type")
            rows = [[n, "VIEW" if n in db.views else "BASE TABLE"][:len(cols)]
                    for n in db.table_names()]
            return self._filter(p, self.relation(cols, rows, "information_schema", "TABLES"),
                                self.names_ignore_case())
        if word == "TABLE":
            p.expect_word("STATUS")
            db = self.current_db(self._from_db(p))
            return self._filter(p, self._table_status(db), self.names_ignore_case())
        if word == "CREATE":
            return self._show_create(p)
        if word in ("FIELDS", "COLUMNS"):
            db, obj = self._shown_table(p)
            return self._filter(p, self._fields(db, obj, full))
        if word in ("KEYS", "INDEX", "INDEXES"):
            # a view has no keys: an empty list, as current servers answer
            return self._filter(p, self._keys(self._shown_table(p)[1]))
        if word == "TRIGGERS":
            db = self.current_db(self._from_db(p))
            rows = [[t.name, t.event, t.table, t.statement, t.timing, t.created, t.sql_mode,
                     t.definer, t.character_set_client, t.collation_connection,
                     t.database_collation] for t in db.triggers]
            rel = self._as_old_servers_show(
                self.relation(["Trigger", "Event", "Table", "Statement", "Timing", "Created",
                               "sql_mode", "Definer", "character_set_client",
                               "collation_connection", "Database Collation"], rows),
                8 if self.catalog.version_number() >= DEFINER_SINCE else 7)
            if p.accept_word("LIKE"):
                pattern = p.literal_string()
                rel.rows = [r for r in rel.rows
                            if like_match(pattern, r[2], self.names_ignore_case())]
                return rel
            return self._filter(p, rel)
        if word in ("FUNCTION", "PROCEDURE"):
            p.expect_word("STATUS")
            rows = []
            for db in self.catalog.databases.values():
                for r in db.routines:
                    if r.kind == word:
                        rows.append([db.name, r.name, r.kind, r.definer, r.modified, r.created,
                                     r.security_type, r.comment, r.character_set_client,
                                     r.collation_connection, r.database_collation])
            rel = self._as_old_servers_show(
                self.relation(["Db", "Name", "Type", "Definer", "Modified", "Created",
                               "Security_type", "Comment", "character_set_client",
                               "collation_connection", "Database Collation"], rows), 8)
            if p.accept_word("LIKE"):
                pattern = p.literal_string()
                rel.rows = [r for r in rel.rows if like_match(pattern, r[1])]
                return rel
            return self._filter(p, rel)
        if word == "EVENTS":
            db = self.current_db(self._from_db(p))
            rows = [[db.name, e.name, e.definer, e.time_zone, e.kind, e.execute_at,
                     e.interval_value, e.interval_field, e.starts, e.ends, e.status,
                     e.originator, e.character_set_client, e.collation_connection,
                     e.database_collation] for e in db.events]
            rel = self._as_old_servers_show(
                self.relation(["Db", "Name", "Definer", "Time zone", "Type", "Execute at",
                               "Interval value", "Interval field", "Starts", "Ends", "Status",
                               "Originator", "character_set_client", "collation_connection",
                               "Database Collation"], rows), 12)
            if p.accept_word("LIKE"):
                pattern = p.literal_string()
                rel.rows = [r for r in rel.rows if like_match(pattern, r[1])]
                return rel
            return self._filter(p, rel)
        if word == "MASTER" or word == "BINARY":
            if word == "BINARY":
                p.expect_word("LOGS")
            else:
                p.expect_word("STATUS")
            names = ["File", "Position", "Binlog_Do_DB", "Binlog_Ignore_DB", "Executed_Gtid_Set"]
            ms = self.catalog.master_status
            if word == "BINARY":
                return self.relation(["Log_name", "File_size"],
                                     [[ms["File"], ms.get("Position", 0)]] if ms else [])
            return self.relation(names, [[ms.get(n) for n in names]] if ms else [])
        if word == "SLAVE":
            p.expect_word("STATUS")
            rows = [[entry.get(n) for n in SLAVE_STATUS_COLUMNS]
                    for entry in self.catalog.slave_status]
            return self.relation(SLAVE_STATUS_COLUMNS, rows)
        if word in ("WARNINGS", "ERRORS"):
            return self.relation(["Level", "Code", "Message"], [])
        if word == "ENGINES":
            return self.relation(["Engine", "Support", "Comment"],
                                 [["VexStore", "DEFAULT", "Transactional engine"]])
        if word == "CHARACTER":
            p.expect_word("SET")
            rows = sorted((cs, collation) for cs, collation in DEFAULT_COLLATION.items())
            return self._filter(p, self.relation(["Charset", "Default collation"], rows))
        if word == "COLLATION":
            rows = [(name, cs, num) for name, (num, cs, _) in sorted(COLLATIONS.items())]
            return self._filter(p, self.relation(["Collation", "Charset", "Id"], rows))
        if word == "PROCESSLIST":
            return self.relation(["Id", "User", "Host", "db", "Command", "Time", "State", "Info"],
                                 [[self.thread_id, self.user, self.host, self.database, "Query",
                                   0, "", "SHOW PROCESSLIST"]])
        if word == "GRANTS":
            return self.relation(["Grants"], [["GRANT ALL PRIVILEGES ON *.* TO '%s'@'%s'"
                                               % (self.user, self.host)]])
        return self.relation(["Name", "Status"], [])

    def _needs_version(self, since):
        """A statement the server's version does not have yet is a syntax error."""
        if self.catalog.version_number() < since:
            raise syntax_error()

    def _as_old_servers_show(self, relation, old_count):
        """Servers before CHARSET_COLUMNS_SINCE show only the first old_count
        columns: none of the character-set columns of stored programs."""
        if self.catalog.version_number() >= CHARSET_COLUMNS_SINCE:
            return relation
        return Relation(relation.columns[:old_count], [r[:old_count] for r in relation.rows])

    def _shown_table(self, p):
        """(database, table or view) of "FROM name [FROM db]" in SHOW."""
        if not p.accept_word("FROM", "IN"):
            raise syntax_error(p.rest())
        parts = self._qualified(p)
        dbname = self._from_db(p)
        if dbname:
            parts = [dbname, parts[-1]]
        return self.table_or_error(parts)

    def _table_status(self, db):
        rows = []
        for name in db.table_names():
            if name in db.views:
                rows.append([name] + [None] * 16 + ["VIEW"])
                continue
            t = db.tables[name]
            options = re.sub(r"([A-Z_]+)=", lambda m: m.group(1).lower() + "=",
                             t.create_options or "")
            rows.append([t.name, t.engine, 10, t.row_format, len(t.rows), 0,
                         getattr(t, "data_length", 16384), 0, 0, 0,
                         t.auto_increment, "2026-01-01 00:00:00", None, None,
                         t.effective_collation(), None, options, t.comment])
        return self.relation(["Name", "Engine", "Version", "Row_format", "Rows",
                              "Avg_row_length", "Data_length", "Max_data_length",
                              "Index_length", "Data_free", "Auto_increment", "Create_time",
                              "Update_time", "Check_time", "Collation", "Checksum",
                              "Create_options", "Comment"], rows)

    def check_view_valid(self, db, obj):
        if isinstance(obj, View) and obj.invalid:
            raise SqlError(1356, "HY000", "View '%s.%s' references invalid table(s) or column(s) "
                           "or function(s) or definer/invoker of view lack rights to use them"
                           % (db.name, obj.name))

    def _fields(self, db, obj, full):
        self.check_view_valid(db, obj)
        rows = []
        if isinstance(obj, View):
            for name in obj.columns:
                rows.append([name, "varchar(255)", "YES", "", None, "", "", "utf8_general_ci"])
        else:
            for col in obj.columns:
                default = col.default_expr or col.default
                rows.append([col.name, col.type, "YES" if col.nullable else "NO",
                             obj.key_flag(col.name), default, col.extra_text(), col.comment,
                             col.effective_collation(obj) if col.text_charset(obj) else None])
        names = ["Field", "Type", "Null", "Key", "Default", "Extra", "Comment"]
        if full:
            names = ["Field", "Type", "Collation", "Null", "Key", "Default", "Extra",
                     "Privileges", "Comment"]
            rows = [[r[0], r[1], r[7], r[2], r[3], r[4], r[5], "select,insert,update", r[6]]
                    for r in rows]
        else:
            rows = [r[:7] for r in rows]
        return self.relation(names, rows, db.name, obj.name)

    def _keys(self, table):
        rows = []
        for key in getattr(table, "keys", []):
            for seq, (col, sub) in enumerate(key.columns, 1):
                column = table.column(col)
                rows.append([table.name, 0 if key.kind in ("PRIMARY", "UNIQUE") else 1,
                             key.name, seq, col, "A", len(table.rows), sub, None,
                             "YES" if column is not None and column.nullable else "",
                             "FULLTEXT" if key.kind == "FULLTEXT" else "BTREE", "", ""])
        return self.relation(["Table", "Non_unique", "Key_name", "Seq_in_index", "Column_name",
                              "Collation", "Cardinality", "Sub_part", "Packed", "Null",
                              "Index_type", "Comment", "Index_comment"], rows)

    def _show_create(self, p):
        kind = p.accept_word("TABLE", "VIEW", "DATABASE", "SCHEMA", "TRIGGER", "FUNCTION",
                             "PROCEDURE", "EVENT")
        if kind is None:
            raise syntax_error(p.rest())
        if kind in ("DATABASE", "SCHEMA"):
            if_not_exists = False
            if p.accept_word("IF"):
                p.expect_word("NOT")
                p.expect_word("EXISTS")
                if_not_exists = True
            name = p.name()
            db = self.find_database(name)
            if db is None:
                raise unknown_database(name)
            text = "CREATE DATABASE %s%s /*!40100 DEFAULT CHARACTER SET %s%s */" % (
                "/*!32312 IF NOT EXISTS*/ " if if_not_exists else "", self.quote_in_show(db.name),
                db.charset, "" if db.collation == default_collation(db.charset)
                else " COLLATE " + db.collation)
            return self.relation(["Database", "Create Database"], [[db.name, text]])
        parts = self._qualified(p)
        db = self.current_db(parts[0] if len(parts) > 1 else None)
        name = parts[-1]
        if kind in ("TABLE", "VIEW"):
            obj = self.find_object(db, name)
            if obj is None or (kind == "VIEW" and not isinstance(obj, View)):
                raise no_such_table(db.name, name)
            if isinstance(obj, View):
                return self.relation(["View", "Create View", "character_set_client",
                                      "collation_connection"],
                                     [[obj.name, obj.create_statement(self.quote_in_show),
                                       obj.character_set_client, obj.collation_connection]])
            modes = set((self.variable("sql_mode") or "").upper().split(","))
            return self.relation(["Table", "Create Table"],
                                 [[obj.name, obj.create_statement(self.quote_in_show, modes)]])
        if kind == "TRIGGER":
            for t in db.triggers:
                if t.name.lower() == name.lower():
                    return self.relation(["Trigger", "sql_mode", "SQL Original Statement",
                                          "character_set_client", "collation_connection",
                                          "Database Collation", "Created"],
                                         [[t.name, t.sql_mode, t.create_statement(),
                                           t.character_set_client, t.collation_connection,
                                           t.database_collation, t.created]])
            raise SqlError(1360, "HY000", "Trigger does not exist")
        if kind in ("FUNCTION", "PROCEDURE"):
            for r in db.routines:
                if r.kind == kind and r.name.lower() == name.lower():
                    return self._as_old_servers_show(self.relation(
                        [kind.capitalize(), "sql_mode", "Create " + kind.capitalize(),
                         "character_set_client", "collation_connection", "Database Collation"],
                        [[r.name, r.sql_mode, r.create, r.character_set_client,
                          r.collation_connection, r.database_collation]]), 3)
            raise SqlError(1305, "42000", "%s %s does not exist" % (kind, name))
        for e in db.events:
            if e.name.lower() == name.lower():
                return self._as_old_servers_show(self.relation(
                    ["Event", "sql_mode", "time_zone", "Create Event", "character_set_client",
                     "collation_connection", "Database Collation"],
                    [[e.name, e.sql_mode, e.time_zone, e.create, e.character_set_client,
                      e.collation_connection, e.database_collation]]), 4)
        raise SqlError(1539, "HY000", "Unknown event '%s'" % name)

    def _do_describe(self, p):
        p.take()
        db, obj = self.table_or_error(self._qualified(p))
        rel = self._fields(db, obj, False)
        return rel

    _do_desc = _do_describe
    _do_explain = _do_describe

    # --- session statements ---------------------------------------------------

    def _do_use(self, p):
        p.take()
        self.select_db(p.name())
        return Ok()

    def client_name(self, data):
        """A name sent as bytes of a command (init-db) in the client set."""
        return self.client_text(to_text(data))

    def client_text(self, text):
        """Statement text (one character per byte) read in the client set,
        as a definition keeps it."""
        return name_of(text, self.variable("character_set_client"))

    def select_db(self, name):
        db = self.find_database(name)
        if db is None:
            raise unknown_database(name)
        self.database = db.name
        if self._tracks("session_track_schema"):
            self.tracked.append((SESSION_TRACK_SCHEMA, wire.lenenc_str(db.name.encode())))
        self._track_change()

    def _tracks(self, variable):
        return str(self.variable(variable) or "OFF").upper() in ("ON", "1")

    def _track_change(self):
        """The state-change entry, once per statement, when it is tracked."""
        entry = (SESSION_TRACK_STATE_CHANGE, wire.lenenc_str(b"1"))
        if self._tracks("session_track_state_change") and entry not in self.tracked:
            self.tracked.append(entry)

    def _track_variable(self, name, value):
        """Entries for a session variable that was set, as the
        session_track_system_variables list ("*" for all) asks."""
        watched = [v.strip().lower() for v in
                   (self.variable("session_track_system_variables") or "").split(",")]
        if name in watched or "*" in watched:
            self.tracked.append((SESSION_TRACK_SYSTEM_VARIABLES, wire.lenenc_str(name.encode())
                                 + wire.lenenc_str(value.encode())))
        self._track_change()

    def _assign(self, name, value, scope):
        name = name.lower()
        for prefix in ("global.", "session.", "local."):
            if name.startswith(prefix):
                scope, name = prefix[:-1].upper(), name[len(prefix):]
        text = value.decode("utf-8", "replace") if isinstance(value, bytes) else (
            "" if value is None else str(value))
        if name in CHARSET_VARIABLES:
            text = self._known_charset(text)
        if name == "sql_mode":
            modes = [m.strip().upper() for m in text.split(",") if m.strip()]
            text = ",".join(sorted(set(modes), key=modes.index))
        if scope == "GLOBAL":
            self.catalog.variables[name] = text
        else:
            self.variables[name] = text
            self._track_variable(name, text)

    @staticmethod
    def _known_charset(name):
        """A character set name for a charset variable; NULL stays NULL."""
        if name.upper() in ("", "NULL") or is_known(name):
            return name
        raise SqlError(1115, "42000", "Unknown character set: '%s'" % name)

    def _set_value(self, p):
        """The value of an assignment: an expression, or a bare word such as
        utf8, ON or DEFAULT taken as its text."""
        tok = p.peek()
        nxt = p.peek(1)
        if tok is not None and tok.kind == "word" and (nxt is None or (
                nxt.kind == "op" and nxt.value == ",")):
            p.take()
            return tok.value.encode()
        from vexdb_select import Context, evaluate
        return evaluate(p.expr(), Context(None, None, self))

    def _do_set(self, p):
        p.take()
        while True:
            scope = p.accept_word("GLOBAL", "SESSION", "LOCAL") or "SESSION"
            if p.accept_word("TRANSACTION"):
                while not p.at_end():
                    p.take()
                return Ok()
            if p.accept_word("NAMES"):
                charset = self._known_charset(p.name().lower())
                collation = p.name() if p.accept_word("COLLATE") else default_collation(charset)
                for var in ("character_set_client", "character_set_connection",
                            "character_set_results"):
                    self.variables[var] = charset
                    self._track_variable(var, charset)
                self.variables["collation_connection"] = collation
            elif p.accept_word("CHARACTER"):
                p.expect_word("SET")
                charset = self._known_charset(p.name().lower())
                for var in ("character_set_client", "character_set_results"):
                    self.variables[var] = charset
            else:
                tok = p.take()
                if tok.kind == "var":
                    p.accept_op("=") or p.accept_op(":=")
                    self.user_variables[tok.value.lower()] = self._set_value(p)
                else:
                    name = tok.value
                    if tok.kind == "sysvar":
                        name = tok.value
                    while p.accept_op("."):
                        name += "." + p.name()
                    if not (p.accept_op("=") or p.accept_op(":=")):
                        raise syntax_error(p.rest())
                    self._assign(name, self._set_value(p), scope)
            if not p.accept_op(","):
                break
        if not p.at_end():
            raise syntax_error(p.rest())
        return Ok()

    def _ok(self, p):
        return Ok()

    def _do_lock(self, p):
        p.take()
        p.expect_word("TABLES", "TABLE")
        if p.at_end():
            raise syntax_error("")
        self.locked = None  # a new LOCK TABLES first gives up the tables held
        locked = set()
        while not p.at_end():
            parts = self._qualified(p)
            if len(parts) == 1 or parts[0].lower() != "information_schema":
                db, obj = self.table_or_error(parts)
                locked.add((db.name.lower(), obj.name))
            if p.accept_word("AS"):
                p.name()
            while p.accept_word("READ", "WRITE", "LOCAL", "LOW_PRIORITY"):
                pass
            if not p.accept_op(","):
                break
        self.locked = locked
        return Ok()

    def _do_unlock(self, p):
        self.locked = None
        GlobalReadLock.of(self.catalog).release(self.thread_id)
        return Ok()

    def _do_flush(self, p):
        words = [t.value.upper() for t in p.tokens if t.kind == "word"]
        if words[-3:] == ["WITH", "READ", "LOCK"]:
            GlobalReadLock.of(self.catalog).take(self.thread_id)
        return Ok()

    def check_locked(self, db, obj):
        """Under LOCK TABLES only the tables it named may be used."""
        if self.locked is not None and (db.name.lower(), obj.name) not in self.locked:
            raise SqlError(1100, "HY000", "Table '%s' was not locked with LOCK TABLES"
                           % obj.name)

    def _do_savepoint(self, p):
        """A savepoint lasts only inside a transaction (in autocommit mode
        it ends with the statement)."""
        p.take()
        name = p.name()
        if self.in_transaction:
            self.savepoints = [s for s in self.savepoints if s.lower() != name.lower()] + [name]
        return Ok()

    def _to_savepoint(self, p, keep_it):
        """Forgets the savepoints after the one named (and that one unless
        keep_it); an unknown name is an error."""
        p.accept_word("SAVEPOINT")
        name = p.name()
        names = [s.lower() for s in self.savepoints]
        if name.lower() not in names:
            raise SqlError(1305, "42000", "SAVEPOINT %s does not exist" % name)
        self.savepoints = self.savepoints[:names.index(name.lower()) + (1 if keep_it else 0)]
        return Ok()

    def _do_release(self, p):
        p.take()
        return self._to_savepoint(p, False)
    _do_purge = _ok
    _do_reset = _ok
    _do_change = _ok
    _do_analyze = _ok
    _do_optimize = _ok
    _do_check = _ok
    _do_grant = _ok
    _do_revoke = _ok
    _do_do = _ok

    def _do_start(self, p):
        p.take()
        if p.accept_word("TRANSACTION"):
            self.in_transaction = True
            self.savepoints = []
            words = [t.value.upper() for t in p.tokens if t.kind == "word"]
            self.snapshot = None
            if words[-2:] == ["CONSISTENT", "SNAPSHOT"]:
                self.snapshot = {id(t): list(t.rows) for db in self.catalog.databases.values()
                                 for t in db.tables.values()}
        elif p.accept_word("SLAVE"):
            for entry in self.catalog.slave_status:
                entry["Slave_SQL_Running"] = "Yes"
                entry["Slave_IO_Running"] = "Yes"
        return Ok()

    def _do_stop(self, p):
        p.take()
        if p.accept_word("SLAVE"):
            io_only = p.accept_word("IO_THREAD")
            for entry in self.catalog.slave_status:
                if not io_only:
                    entry["Slave_SQL_Running"] = "No"
        return Ok()

    def _do_begin(self, p):
        self.in_transaction = True
        self.savepoints = []
        self.snapshot = None
        return Ok()

    def _do_commit(self, p):
        self.in_transaction = False
        self.savepoints = []
        self.snapshot = None
        return Ok()

    def _do_rollback(self, p):
        p.take()
        p.accept_word("WORK")
        if p.accept_word("TO"):
            return self._to_savepoint(p, True)
        self.in_transaction = False
        self.savepoints = []
        self.snapshot = None
        return Ok()

    # --- definitions ------------------------------------------------------------

    def _if_exists(self, p):
        if p.accept_word("IF"):
            p.expect_word("EXISTS")
            return True
        return False

    def _if_not_exists(self, p):
        if p.accept_word("IF"):
            p.expect_word("NOT")
            p.expect_word("EXISTS")
            return True
        return False

    def _do_drop(self, p):
        p.take()
        p.accept_word("TEMPORARY")
        kind = p.accept_word("DATABASE", "SCHEMA", "TABLE", "TABLES", "VIEW", "PROCEDURE",
                             "FUNCTION", "TRIGGER", "EVENT")
        if kind is None:
            raise syntax_error(p.rest())
        if_exists = self._if_exists(p)
        if kind in ("DATABASE", "SCHEMA"):
            name = p.name()
            db = self.catalog.find_database(name)
            if db is None:
                if if_exists:
                    return Ok()
                raise SqlError(1008, "HY000", "Can't drop database '%s'; database doesn't exist"
                               % name)
            del self.catalog.databases[db.name]
            if self.database == db.name:
                self.database = None
            return Ok()
        while True:
            parts = self._qualified(p)
            db = self.current_db(parts[0] if len(parts) > 1 else None)
            name = parts[-1]
            if kind in ("TABLE", "TABLES", "VIEW"):
                store = db.views if kind == "VIEW" else db.tables
                found = next((n for n in store if self.name_eq(n, name)), None)
                if found is None and not if_exists:
                    raise SqlError(1051, "42S02", "Unknown table '%s.%s'" % (db.name, name))
                if found is not None:
                    del store[found]
                    db.triggers = [t for t in db.triggers if t.table != found]
            else:
                store = {"PROCEDURE": db.routines, "FUNCTION": db.routines,
                         "TRIGGER": db.triggers, "EVENT": db.events}[kind]
                keep = [o for o in store if not (o.name.lower() == name.lower() and (
                    kind not in ("PROCEDURE", "FUNCTION") or o.kind == kind))]
                if len(keep) == len(store) and not if_exists:
                    raise SqlError(1305, "42000", "%s %s.%s does not exist" % (kind, db.name, name))
                store[:] = keep
            if not p.accept_op(","):
                break
        return Ok()

    def _do_alter(self, p):
        p.take()
        if p.peek() is not None and p.peek().is_word("LOGFILE", "TABLESPACE"):
            file_statement(self.catalog, p, "ALTER")
            return Ok()
        kind = p.accept_word("DATABASE", "SCHEMA", "TABLE")
        if kind in ("DATABASE", "SCHEMA"):
            tok = p.peek()
            if tok is not None and not tok.is_word("CHARACTER", "CHARSET", "COLLATE", "DEFAULT"):
                db = self.current_db(p.name())
            else:
                db = self.current_db()
            self._charset_options(p, db)
            return Ok()
        if kind == "TABLE":
            self.table_or_error(self._qualified(p))
            return Ok()
        raise syntax_error(p.rest())

    def _charset_options(self, p, obj):
        while not p.at_end():
            p.accept_word("DEFAULT")
            if p.accept_word("CHARACTER"):
                p.expect_word("SET")
                p.accept_op("=")
                obj.charset = p.name().lower()
                obj.collation = default_collation(obj.charset)
            elif p.accept_word("CHARSET"):
                p.accept_op("=")
                obj.charset = p.name().lower()
                obj.collation = default_collation(obj.charset)
            elif p.accept_word("COLLATE"):
                p.accept_op("=")
                obj.collation = p.name().lower()
                obj.charset = charset_of_collation(obj.collation)
            else:
                raise syntax_error(p.rest())

    def _do_create(self, p):
        p.take()
        if p.accept_word("OR"):
            p.expect_word("REPLACE")
        start = p.tokens[0].start
        attrs = {}
        while True:
            if p.accept_word("ALGORITHM"):
                p.expect_op("=")
                attrs["algorithm"] = p.name().upper()
            elif p.accept_word("DEFINER"):
                p.expect_op("=")
                user = p.name()
                host = "%"
                tok = p.peek()
                if tok is not None and tok.kind == "var":
                    p.take()
                    host = tok.value
                elif p.accept_op("@"):
                    host = p.name()
                elif p.accept_op("("):
                    p.expect_op(")")
                attrs["definer"] = "%s@%s" % (user, host)
            elif p.accept_word("SQL"):
                p.expect_word("SECURITY")
                attrs["security"] = p.name().upper()
            else:
                break
        p.accept_word("TEMPORARY")
        if not attrs and p.peek() is not None and p.peek().is_word("LOGFILE", "TABLESPACE"):
            file_statement(self.catalog, p, "CREATE")
            return Ok()
        kind = p.accept_word("DATABASE", "SCHEMA", "TABLE", "VIEW", "PROCEDURE", "FUNCTION",
                             "TRIGGER", "EVENT")
        if kind is None:
            raise syntax_error(p.rest())
        if kind in ("DATABASE", "SCHEMA"):
            if_not_exists = self._if_not_exists(p)
            name = p.name()
            if self.catalog.find_database(name):
                if if_not_exists:
                    return Ok()
                raise SqlError(1007, "HY000", "Can't create database '%s'; database exists" % name)
            db = Database(name, self.catalog.variables.get("character_set_server", "latin1"))
            self._charset_options(p, db)
            self.catalog.databases[name] = db
            return Ok(1)
        if kind == "TABLE":
            return self._create_table(p)
        if kind == "VIEW":
            return self._create_view(p, attrs)
        text = self.client_text(p.text[start:].strip())
        if kind == "EVENT":
            self._if_not_exists(p)
        parts = self._qualified(p)
        name = parts[-1]
        db = self.current_db(parts[0] if len(parts) > 1 else None)
        definer = attrs.get("definer", self.user_host())
        settings = dict(sql_mode=self.variable("sql_mode") or "",
                        character_set_client=self.variable("character_set_client"),
                        collation_connection=self.variable("collation_connection"),
                        database_collation=db.collation, definer=definer)
        if kind in ("PROCEDURE", "FUNCTION"):
            security = re.search(r"\bSQL\s+SECURITY\s+(DEFINER|INVOKER)\b", text, re.I)
            comment = re.search(r"\bCOMMENT\s+'((?:[^'\\]|\\.|'')*)'", text, re.I)
            db.routines = [r for r in db.routines if not (r.kind == kind and r.name == name)]
            db.routines.append(Routine(name, kind=kind, create=text,
                                       security_type=security.group(1).upper() if security
                                       else "DEFINER",
                                       comment=comment.group(1) if comment else "", **settings))
            return Ok()
        if kind == "TRIGGER":
            timing = p.name().upper()
            event = p.name().upper()
            p.expect_word("ON")
            table = self._qualified(p)[-1]
            p.expect_word("FOR")
            p.expect_word("EACH")
            p.expect_word("ROW")
            body = self.client_text(p.text[p.peek().start:].strip()) if p.peek() else ""
            if self.find_object(db, table) is None:
                raise no_such_table(db.name, table)
            db.triggers.append(Trigger(name, table=table, timing=timing, event=event,
                                       statement=body, **settings))
            return Ok()
        fields = dict(time_zone=self.variable("time_zone") or "SYSTEM", **settings)
        at = re.search(r"\bON\s+SCHEDULE\s+AT\s+'([^']*)'", text, re.I)
        every = re.search(r"\bEVERY\s+'?(\d+)'?\s+(\w+)", text, re.I)
        starts = re.search(r"\bSTARTS\s+'([^']*)'", text, re.I)
        ends = re.search(r"\bENDS\s+'([^']*)'", text, re.I)
        status = "ENABLED"
        if re.search(r"\bDISABLE\s+ON\s+SLAVE\b", text, re.I):
            status = "SLAVESIDE_DISABLED"
        elif re.search(r"\bDISABLE\b", text, re.I):
            status = "DISABLED"
        db.events = [e for e in db.events if e.name != name]
        db.events.append(Event(name, create=text, kind="ONE TIME" if at else "RECURRING",
                               execute_at=at.group(1) if at else None,
                               interval_value=every.group(1) if every else None,
                               interval_field=every.group(2).upper() if every else None,
                               starts=starts.group(1) if starts else None,
                               ends=ends.group(1) if ends else None, status=status, **fields))
        return Ok()

    def _create_view(self, p, attrs):
        parts = self._qualified(p)
        db = self.current_db(parts[0] if len(parts) > 1 else None)
        name = parts[-1]
        columns = None
        if p.accept_op("("):
            columns = [p.name()]
            while p.accept_op(","):
                columns.append(p.name())
            p.expect_op(")")
        p.expect_word("AS")
        body_start = p.peek().start
        text = p.text[body_start:]
        check = re.search(r"\s+WITH\s+(?:(CASCADED|LOCAL)\s+)?CHECK\s+OPTION\s*$", text, re.I)
        check_option = "NONE"
        if check:
            check_option = (check.group(1) or "CASCADED").upper()
            text = text[:check.start()]
        if columns is None:
            q = parse_select(p, items_only=True)
            columns = []
            for item, alias, raw in q["items"]:
                if alias:
                    columns.append(alias)
                elif item[0] == "col":
                    columns.append(item[1][-1])
                else:
                    columns.append(name_of(raw))
        if self.find_object(db, name) is not None and name in db.tables:
            raise SqlError(1050, "42S01", "Table '%s' already exists" % name)
        db.views[name] = View(name, self.client_text(text.strip()), columns,
                              attrs.get("algorithm", "UNDEFINED"),
                              attrs.get("definer", self.user_host()),
                              attrs.get("security", "DEFINER"), check_option,
                              self.variable("character_set_client"),
                              self.variable("collation_connection"))
        return Ok()

    def _create_table(self, p):
        if_not_exists = self._if_not_exists(p)
        parts = self._qualified(p)
        db = self.current_db(parts[0] if len(parts) > 1 else None)
        name = parts[-1]
        if self.find_object(db, name) is not None:
            if if_not_exists:
                return Ok()
            raise SqlError(1050, "42S01", "Table '%s' already exists" % name)
        table = parse_table_body(p, name, db.charset)
        db.views.pop(name, None)
        db.tables[name] = table
        return Ok()

    # --- rows ---------------------------------------------------------------------

    def _insert_head(self, p):
        """The table, the column positions and the way of storing (INSERT,
        IGNORE or REPLACE) an INSERT or REPLACE names, up to and with its
        VALUES."""
        mode = p.take().value.upper()
        while True:
            word = p.accept_word("IGNORE", "LOW_PRIORITY", "DELAYED", "HIGH_PRIORITY")
            if word is None:
                break
            if word == "IGNORE" and mode == "INSERT":
                mode = word
        p.accept_word("INTO")
        db, table = self.table_or_error(self._qualified(p), want_base=True)
        self.check_locked(db, table)
        positions = list(range(len(table.columns)))
        if p.accept_op("("):
            positions = []
            while True:
                col = p.name()
                idx = next((i for i, c in enumerate(table.columns)
                            if c.name.lower() == col.lower()), None)
                if idx is None:
                    raise SqlError(1054, "42S22", "Unknown column '%s' in 'field list'" % col)
                positions.append(idx)
                if not p.accept_op(","):
                    break
            p.expect_op(")")
        p.expect_word("VALUES", "VALUE")
        return table, positions, mode

    def _insert_read(self, p):
        """An INSERT whose head alone was tokenized: its rows read by
        read_rows, or None when they are not of the kind it reads."""
        try:
            table, positions, mode = self._insert_head(p)
        except SqlError:
            return None  # told again, as the whole statement says it
        if not p.at_end():
            return None
        charsets = [table.columns[i].text_charset(table) for i in positions]
        values = read_rows(p.text, p.rows_at, charsets, p.charset, p.backslash)
        if values is None:
            return None
        if positions != list(range(len(table.columns))):
            defaults = [None if c.default is None else c.default for c in table.columns]
            rows = []
            for given in values:
                row = list(defaults)
                for idx, value in zip(positions, given):
                    row[idx] = value
                rows.append(row)
            values = rows
        return Ok(store_rows(table, values, mode))

    def _do_insert(self, p):
        if getattr(p, "rows_at", None) is not None:
            done = self._insert_read(p)
            if done is not None:
                return done
            p = Parser(tokenize(p.text, p.backslash, p.charset), p.text)
        table, positions, mode = self._insert_head(p)
        charsets = [table.columns[i].text_charset(table) for i in positions] or [None]
        count = 0
        rows = []
        while True:
            p.expect_op("(")
            values = []
            if not p.accept_op(")"):
                while True:
                    values.append(literal_value(p, charsets[min(len(values),
                                                                len(charsets) - 1)]))
                    if p.accept_op(")"):
                        break
                    p.expect_op(",")
            if len(values) != len(positions):
                raise SqlError(1136, "21S01", "Column count doesn't match value count at row %d"
                               % (count + 1))
            row = [None if c.default is None else c.default for c in table.columns]
            for idx, value in zip(positions, values):
                row[idx] = value
            rows.append(row)
            count += 1
            if not p.accept_op(","):
                break
        # stored at the end: a refused statement leaves no row behind
        return Ok(store_rows(table, rows, mode))

    _do_replace = _do_insert

    def _do_truncate(self, p):
        p.take()
        p.accept_word("TABLE")
        _, table = self.table_or_error(self._qualified(p), want_base=True)
        table.rows = []
        return Ok()

    def _do_delete(self, p):
        p.take()
        p.expect_word("FROM")
        _, table = self.table_or_error(self._qualified(p), want_base=True)
        count = len(table.rows)
        table.rows = []
        return Ok(count)


def literal_value(p, charset):
    """One value of an INSERT list as the bytes the server stores in a
    column of charset (None for a binary or non-text column)."""
    tok = p.take()
    if tok.kind in ("string", "hex"):
        return tok.stored_value(charset)
    if tok.kind == "bit":
        bits = tok.value or "0"
        return int(bits, 2).to_bytes((len(bits) + 7) // 8, "big")
    if tok.kind == "number":
        return tok.value.encode()
    if tok.kind == "op" and tok.value in "-+":
        nxt = p.take()
        return (tok.value + nxt.value).encode() if tok.value == "-" else nxt.value.encode()
    if tok.is_word("NULL"):
        return None
    if tok.is_word("TRUE", "FALSE"):
        return b"1" if tok.value.upper() == "TRUE" else b"0"
    raise syntax_error(p.text[tok.start:])


def _balanced_text(p):
    """Raw text of a parenthesised group starting at the current token
    (the group must open here); returns the inside text."""
    p.expect_op("(")
    depth = 1
    start = p.peek().start if p.peek() else len(p.text)
    while True:
        tok = p.take()
        if tok.kind == "op" and tok.value == "(":
            depth += 1
        elif tok.kind == "op" and tok.value == ")":
            depth -= 1
            if depth == 0:
                return p.text[start:tok.start]


def _key_columns(p):
    p.expect_op("(")
    cols = []
    while True:
        name = p.name()
        sub = None
        if p.accept_op("("):
            sub = int(p.take().value)
            p.expect_op(")")
        p.accept_word("ASC", "DESC")
        cols.append((name, sub))
        if not p.accept_op(","):
            break
    p.expect_op(")")
    return cols


def _skip_to_comma(p):
    depth = 0
    while p.peek() is not None:
        tok = p.peek()
        if tok.kind == "op" and tok.value == "(":
            depth += 1
        elif tok.kind == "op" and tok.value == ")":
            if depth == 0:
                return
            depth -= 1
        elif tok.kind == "op" and tok.value == "," and depth == 0:
            return
        p.take()


def parse_table_body(p, name, db_charset):
    """The column and key list and the table options of CREATE TABLE."""
    table = Table(name, charset=db_charset)
    p.expect_op("(")
    while True:
        if p.accept_word("PRIMARY"):
            p.expect_word("KEY")
            table.keys.insert(0, Key("PRIMARY", "PRIMARY", _key_columns(p)))
            _skip_to_comma(p)
        elif p.peek() is not None and p.peek().is_word("UNIQUE", "KEY", "INDEX", "FULLTEXT",
                                                        "SPATIAL"):
            kind = p.take().value.upper()
            if kind != "KEY" and kind != "INDEX":
                p.accept_word("KEY", "INDEX")
            else:
                kind = "KEY"
            key_name = None
            if not (p.peek().kind == "op" and p.peek().value == "("):
                key_name = p.name()
            cols = _key_columns(p)
            table.keys.append(Key(key_name or cols[0][0], kind, cols))
            _skip_to_comma(p)
        elif p.peek() is not None and p.peek().is_word("CONSTRAINT", "FOREIGN", "CHECK"):
            start = p.peek().start
            _skip_to_comma(p)
            table.constraints.append(p.text[start:p.peek().start].strip())
        else:
            table.columns.append(_column_definition(p, table))
        if not p.accept_op(","):
            break
    p.expect_op(")")
    options = []
    while not p.at_end():
        p.accept_op(",")
        if p.accept_word("DEFAULT"):
            continue
        word = p.name().upper()
        if word in ("CHARSET", "CHARACTER"):
            if word == "CHARACTER":
                p.expect_word("SET")
            p.accept_op("=")
            table.charset = p.name().lower()
            continue
        if word == "COLLATE":
            p.accept_op("=")
            table.collation = p.name().lower()
            continue
        p.accept_op("=")
        value_tok = p.take()
        if word == "ENGINE" or word == "TYPE":
            table.engine = value_tok.value
        elif word == "AUTO_INCREMENT":
            table.auto_increment = int(value_tok.value)
        elif word == "COMMENT":
            table.comment = value_tok.value.decode("utf-8", "replace")
        else:
            raw = p.text[value_tok.start:value_tok.end]
            options.append("%s=%s" % (word, raw))
            if word == "ROW_FORMAT":
                table.row_format = value_tok.value.capitalize()
    table.create_options = " ".join(options)
    return table


def _column_definition(p, table):
    name = p.name()
    type_tok = p.take()
    type_text = type_tok.value.lower()
    if p.peek() is not None and p.peek().kind == "op" and p.peek().value == "(":
        type_text += "(" + _balanced_text(p) + ")"
    while p.accept_word("UNSIGNED", "ZEROFILL", "SIGNED"):
        type_text += " " + p.tokens[p.pos - 1].value.lower()
    col = Column(name, type_text)
    extra = []
    while p.peek() is not None and not (p.peek().kind == "op" and p.peek().value in ",)"):
        if p.accept_word("NOT"):
            p.expect_word("NULL")
            col.nullable = False
        elif p.accept_word("NULL"):
            col.nullable = True
        elif p.accept_word("CHARACTER"):
            p.expect_word("SET")
            col.charset = p.name().lower()
        elif p.accept_word("CHARSET"):
            col.charset = p.name().lower()
        elif p.accept_word("COLLATE"):
            col.collation = p.name().lower()
        elif p.accept_word("DEFAULT"):
            tok = p.peek()
            if tok.is_word("NULL"):
                p.take()
            elif tok.kind == "word" or tok.kind == "bit":
                p.take()
                raw = p.text[tok.start:tok.end]
                if p.peek() is not None and p.peek().kind == "op" and p.peek().value == "(":
                    raw += "(" + _balanced_text(p) + ")"
                col.default_expr = raw if tok.kind == "bit" else raw.upper() if raw.upper() \
                    .startswith("CURRENT_TIMESTAMP") else raw
            else:
                col.default = literal_value(p, "utf8")
        elif p.accept_word("AUTO_INCREMENT"):
            extra.append("auto_increment")
        elif p.accept_word("ON"):
            p.expect_word("UPDATE")
            tok = p.take()
            raw = p.text[tok.start:tok.end]
            if p.peek() is not None and p.peek().kind == "op" and p.peek().value == "(":
                raw += "(" + _balanced_text(p) + ")"
            extra.append("on update " + raw.upper())
        elif p.accept_word("COMMENT"):
            col.comment = p.literal_string().decode("utf-8", "replace")
        elif p.accept_word("GENERATED"):
            p.expect_word("ALWAYS")
        elif p.accept_word("AS"):
            col.generated = {"expr": _balanced_text(p), "stored": False}
        elif p.accept_word("VIRTUAL", "PERSISTENT"):
            pass
        elif p.accept_word("STORED"):
            col.generated["stored"] = True
        elif p.accept_word("PRIMARY"):
            p.accept_word("KEY")
            table.keys.insert(0, Key("PRIMARY", "PRIMARY", [(name, None)]))
        elif p.accept_word("UNIQUE"):
            p.accept_word("KEY")
            table.keys.append(Key(name, "UNIQUE", [(name, None)]))
        elif p.accept_word("KEY"):
            table.keys.append(Key(name, "KEY", [(name, None)]))
        else:
            p.take()
    col.extra = " ".join(extra)
    if col.charset and not col.collation:
        col.collation = None
    return col


def definer_of(text):
    m = re.search(r"DEFINER\s*=\s*(`(?:[^`]|``)*`|'[^']*'|\S+?)@(`(?:[^`]|``)*`|'[^']*'|\S+)",
                  text, re.I)
    if not m:
        return None
    return "%s@%s" % (m.group(1).strip("`'"), m.group(2).strip("`'"))


__all__ = ["Session", "Ok", "Relation", "SqlError", "definer_sql", "definer_of"]
