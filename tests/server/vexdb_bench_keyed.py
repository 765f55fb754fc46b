"""The keyed table of the test server's bench mode (--bench-shape=keyed):
bench.t with the ids 1000000 to 1000000 + rows - 1, unique and in key
order, whose other columns repeat a cycle of 256 values of one width, so
that every row packet has the same length.

The whole table is encoded once when the server starts.  Its SELECT, the
SELECT of its key's bounds (MIN and MAX of id) and the SELECT of a key range
(WHERE `id` >= lo AND `id` < hi ORDER BY `id`, either bound left out) are
served as a slice of it, with the sequence numbers set for the reply; its
table status gives the row count.  Anything else about the table goes to
the engine as usual.
"""
import re

import vexdb_wire as wire

FIRST_ID = 1000000
# The ids keep seven digits, so every packet has the same length.
MOST_ROWS = 9000000
COLUMNS = [("id", "int(11)"), ("name", "varchar(64)"), ("value", "double"), ("note", "text")]
TABLE = "t"
# Rows sent between two looks at the server's cost per row.
CHUNK_ROWS = 8192

_SELECT = re.compile(r"\s*SELECT\b.*\bFROM\s+`?t`?(?: WHERE (?:`id` >= (-?\d+))?(?: AND )?"
                     r"(?:`id` < (-?\d+))?)?(?: ORDER BY `id`)?\s*$", re.I | re.S)
_BOUNDS = re.compile(r"\s*SELECT MIN\(`id`\), MAX\(`id`\) FROM `t`\s*$", re.I)
_STATUS = re.compile(r"\s*SHOW TABLE STATUS\b", re.I)


def _tail(k):
    """The columns after the id of cycle row k, all of one width."""
    values = [("name-%03d-%s" % (k, "x" * 20)).encode(), ("%07d.25" % (k * 7)).encode(),
              ("note %03d with 'quote' and \\ backslash" % k).encode()]
    return b"".join(wire.lenenc_str(v) for v in values)


class KeyedTable:
    def __init__(self, rows):
        if rows > MOST_ROWS:
            raise ValueError("the keyed bench table holds at most %d rows" % MOST_ROWS)
        self.rows = rows
        tails = [_tail(k) for k in range(256)]
        payload = 1 + 7 + len(tails[0])
        self.row_length = 4 + payload
        header = payload.to_bytes(3, "little") + b"\0\x07"
        self.data = b"".join(header + str(FIRST_ID + j).encode() + tails[j & 255]
                             for j in range(rows))

    def answer(self, conn, arg, database):
        """Serves the statement when it is one of the table's; True then."""
        text = arg.decode("latin-1")
        if conn.session.database != database.name:
            return False
        if _STATUS.match(text):
            relation = conn.session.execute(arg)
            name, rows = relation.index("Name"), relation.index("Rows")
            for row in relation.rows:
                if row[name] in (TABLE, TABLE.encode()):
                    row[rows] = str(self.rows).encode()
            conn.send_result(relation)
            return True
        if _BOUNDS.match(text):
            bounds = [[FIRST_ID, FIRST_ID + self.rows - 1]] if self.rows else [[None, None]]
            conn.send_result(conn.session.relation(["MIN(`id`)", "MAX(`id`)"], bounds))
            return True
        match = _SELECT.match(text)
        if not match:
            return False
        low = int(match.group(1)) - FIRST_ID if match.group(1) else 0
        high = int(match.group(2)) - FIRST_ID if match.group(2) else self.rows
        self.send_rows(conn, database, max(0, low), min(self.rows, max(0, high)))
        return True

    def send_rows(self, conn, database, first, end):
        stream = conn.stream
        columns = conn.session.data_columns(database, database.tables[TABLE])
        stream.write_packet(wire.lenenc_int(len(columns)))
        for col in columns:
            stream.write_packet(wire.column_definition(conn.caps, col))
        if not conn.caps & wire.CAP_DEPRECATE_EOF:
            stream.write_packet(wire.eof_packet(conn.caps, conn.status()))
        stream.flush()
        ring = bytes(range(256))
        length = self.row_length
        for start in range(first, max(first, end), CHUNK_ROWS):
            count = min(CHUNK_ROWS, end - start)
            rows = bytearray(self.data[start * length:(start + count) * length])
            seq = stream.seq & 0xFF
            rows[3::length] = ((ring[seq:] + ring[:seq]) * (count // 256 + 1))[:count]
            conn.pace(count)
            if stream.compress:
                for at in range(0, len(rows), length):
                    stream.write_packet(bytes(rows[at + 4:at + length]))
            else:
                stream.send_all(bytes(rows))
                stream.seq += count
        stream.write_packet(wire.end_of_rows(conn.caps, conn.status()))
