"""Logfile groups and tablespaces as statements create them: CREATE and
ALTER LOGFILE GROUP ... ADD UNDOFILE and CREATE and ALTER TABLESPACE ...
ADD DATAFILE become rows of the catalog's INFORMATION_SCHEMA.FILES (one
per file), the rows a dump reads its tablespace statements from.

A CREATE names the object's first file and the options only it has (the
undo buffer size of a group; the logfile group and extent size of a
tablespace); every further file is added by an ALTER and belongs to the
object as created.  A CREATE of a name that exists, or an ALTER of one that
does not, or of a file already there, is refused.
"""

from vexdb_select import SqlError, syntax_error

UNDO_LOG, DATAFILE = "UNDO LOG", "DATAFILE"
# Options whose value is kept in a column of the file's row.
ROW_OPTIONS = {"INITIAL_SIZE": "INITIAL_SIZE", "ENGINE": "ENGINE", "EXTENT_SIZE": "EXTENT_SIZE"}


def _option_value(p):
    """An option's value as the server shows it again: a number as an
    integer, a quoted literal as its text, a bare word (8M) as written."""
    p.accept_op("=")
    tok = p.take()
    if tok.kind == "number" and tok.value.isdigit():
        return int(tok.value)
    if tok.kind == "string":
        return tok.value.decode("utf-8", "replace")
    if tok.kind in ("word", "ident", "number"):
        return tok.value
    raise syntax_error(p.text[tok.start:])


def _refused(verb, what):
    if verb == "CREATE":
        return SqlError(1528, "HY000", "Failed to create %s" % what)
    return SqlError(1533, "HY000", "Failed to alter: %s" % what)


def _rows_of(catalog, file_type, name_column, name):
    return [row for row in catalog.files
            if row.get("FILE_TYPE") == file_type and row.get(name_column) == name]


def file_statement(catalog, p, verb):
    """Runs CREATE or ALTER (verb) LOGFILE GROUP / TABLESPACE with the
    parser after the verb."""
    if p.accept_word("LOGFILE"):
        p.expect_word("GROUP")
        file_type, name_column, file_word, what = UNDO_LOG, "LOGFILE_GROUP_NAME", "UNDOFILE", \
            "LOGFILE GROUP"
    else:
        p.expect_word("TABLESPACE")
        file_type, name_column, file_word, what = DATAFILE, "TABLESPACE_NAME", "DATAFILE", \
            "TABLESPACE"
    name = p.name()
    p.expect_word("ADD")
    p.expect_word(file_word)
    file_name = p.literal_string().decode("utf-8", "replace")
    row = {"FILE_NAME": file_name, "FILE_TYPE": file_type, name_column: name}
    extra = []
    while not p.at_end():
        if p.accept_op(","):
            continue
        if p.accept_word("USE"):
            p.expect_word("LOGFILE")
            p.expect_word("GROUP")
            row["LOGFILE_GROUP_NAME"] = p.name()
            continue
        word = p.name().upper()
        value = _option_value(p)
        if word in ROW_OPTIONS:
            row[ROW_OPTIONS[word]] = value
        elif word == "UNDO_BUFFER_SIZE":
            extra.append("UNDO_BUFFER_SIZE=%s" % value)
    existing = _rows_of(catalog, file_type, name_column, name)
    if verb == "CREATE":
        if existing:
            raise _refused(verb, what)
        if extra:
            row["EXTRA"] = ";".join(extra)
    else:
        if not existing:
            raise _refused(verb, what)
        first = existing[0]
        # A further file belongs to the object as its CREATE made it.
        for column in ("LOGFILE_GROUP_NAME", "EXTENT_SIZE", "EXTRA"):
            if column in first and column not in row:
                row[column] = first[column]
    if any(r.get("FILE_NAME") == file_name and r.get("FILE_TYPE") == file_type
           for r in catalog.files):
        raise _refused(verb, what)
    catalog.files.append(row)
