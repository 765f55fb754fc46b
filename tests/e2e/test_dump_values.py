"""End-to-end cases of how values are written and rows are batched: NULL,
empty values in both INSERT forms, non-finite numbers and numbers that
are none, the old DECIMAL type, binary values with and without
--hex-blob, text holding every byte that needs escaping, generated
columns first and in the middle, and the extended-INSERT batches against
--net_buffer_length.

The expected INSERT lines are written out here from the rules of the value
table: a binary value is _binary '...' (or 0x... with --hex-blob), text is
'...' with NUL, quotes, backslash, newline, carriage return and control-Z
escaped, and in the extended form an empty value is '' for every column.
"""
import unittest

from dump_cases import Case, HomeTestCase, check_cases, table


GENERATED = {"expr": "(`id` + 1)", "stored": False}
ESCAPED_BYTES = {"hex": "0027225c0a0d1a0941"}  # NUL ' " \ LF CR ^Z TAB A

CATALOG = {"databases": [{"name": "v", "charset": "utf8", "tables": [
    table("vals", [
        {"name": "id", "type": "int(11)", "nullable": False},
        {"name": "n", "type": "int(11)"},
        {"name": "g", "type": "int(11)", "generated": GENERATED},
        {"name": "t", "type": "varchar(40)"},
        {"name": "e", "type": "varchar(10)"},
        {"name": "b", "type": "varbinary(10)"},
        {"name": "bl", "type": "blob"},
        {"name": "f", "type": "float"},
        {"name": "d", "type": "double"},
    ], [
        [1, None, 2, ESCAPED_BYTES, "", {"hex": ""}, {"hex": ""}, "inf", "nan"],
        [2, 5, 3, "plain", "x", {"hex": "007f27"}, {"hex": "5c00"}, "-inf", "-1.5"],
    ]),
    table("gen_first", [
        {"name": "g", "type": "int(11)", "generated": {"expr": "(`a` * 2)", "stored": True}},
        {"name": "a", "type": "int(11)"},
        {"name": "s", "type": "varchar(10)"},
    ], [[2, 1, "x"], [4, 2, ""]]),
    table("olddec", [{"name": "d", "type": "decimal(5,2)"}], [["12.50"], ["nan"]]),
    # What a damaged or hostile server may send as numbers.
    table("notnum", [{"name": "i", "type": "int(11)"}],
          [["1),(2"], ["3); DROP TABLE t; --"], ["4'"], ["-5.5e+3"]]),
]}, {"name": "batches", "charset": "latin1", "tables": [
    table("batch", [{"name": "id", "type": "int(11)"}, {"name": "s", "type": "varchar(1000)"}],
          [[i, "x" * 994] for i in range(1, 7)]),
    table("wide", [{"name": "id", "type": "int(11)"}, {"name": "s", "type": "varchar(6000)"}],
          [[1, "a"], [2, "b" * 5000], [3, "c"]]),
]}]}

# The old DECIMAL type travels as type 0; the catalog knows only the new
# one, so the SELECT of olddec is answered by a rule.
RULES = [{"match": r"SQL_NO_CACHE \*/ \* FROM `olddec`",
          "result": {"columns": [{"name": "d", "type": 0}], "rows": [["12.50"], ["nan"]]}}]

TEXT = "'\\0\\'\\\"\\\\\\n\\r\\Z\tA'"
VALS_PREFIX = "INSERT INTO `vals` (`id`, `n`, `t`, `e`, `b`, `bl`, `f`, `d`) VALUES "
GEN_PREFIX = "INSERT INTO `gen_first` (`a`, `s`) VALUES "
ROW_1000 = "(%d,'" + "x" * 994 + "')"
BATCH_PREFIX = "INSERT INTO `batch` VALUES "

CASES = [
    Case("extended form", ["--compact", "v"], out=[
        "\n" + VALS_PREFIX + "(1,NULL," + TEXT + ",'','','',NULL,NULL),"
        "(2,5,'plain','x',_binary '\\0\x7f\\'',_binary '\\\\\\0',NULL,-1.5);\n",
        "\n" + GEN_PREFIX + "(1,'x'),(2,'');\n",
        "\nINSERT INTO `olddec` VALUES ('12.50'),(NULL);\n"]),
    Case("one INSERT per row", ["--compact", "--skip-extended-insert", "v"], out=[
        "\n" + VALS_PREFIX + "(1,NULL," + TEXT + ",'',_binary '',_binary '',NULL,NULL);\n"
        + VALS_PREFIX + "(2,5,'plain','x',_binary '\\0\x7f\\'',_binary '\\\\\\0',NULL,-1.5);\n",
        "\n" + GEN_PREFIX + "(1,'x');\n" + GEN_PREFIX + "(2,'');\n",
        "\nINSERT INTO `olddec` VALUES ('12.50');\nINSERT INTO `olddec` VALUES (NULL);\n"]),
    Case("extended form with --hex-blob", ["--compact", "--hex-blob", "v", "vals"], out=[
        "\n" + VALS_PREFIX + "(1,NULL," + TEXT + ",'','','',NULL,NULL),"
        "(2,5,'plain','x',0x007F27,0x5C00,NULL,-1.5);\n"]),
    Case("one INSERT per row with --hex-blob",
         ["--compact", "--hex-blob", "--skip-extended-insert", "v", "vals"], out=[
             VALS_PREFIX + "(1,NULL," + TEXT + ",'',_binary '',_binary '',NULL,NULL);\n"
             + VALS_PREFIX + "(2,5,'plain','x',0x007F27,0x5C00,NULL,-1.5);\n"]),
    Case("four 1000-byte rows fill a 4096-byte statement",
         ["--compact", "--net_buffer_length=4096", "batches", "batch"], out=[
             "\n" + BATCH_PREFIX + ",".join(ROW_1000 % i for i in range(1, 5)) + ";\n"
             + BATCH_PREFIX + ",".join(ROW_1000 % i for i in range(5, 7)) + ";\n"]),
    Case("a row longer than the limit forms its own statement",
         ["--compact", "--net_buffer_length=4096", "batches", "wide"], out=[
             "\nINSERT INTO `wide` VALUES (1,'a');\n"
             "INSERT INTO `wide` VALUES (2,'" + "b" * 5000 + "');\n"
             "INSERT INTO `wide` VALUES (3,'c');\n"]),
    Case("numeric values that are no numbers are quoted text", ["--compact", "v", "notnum"],
         out=["\nINSERT INTO `notnum` VALUES ('1),(2'),('3); DROP TABLE t; --'),('4\\''),"
              "(-5.5e+3);\n"]),
    Case("the default limit keeps the batch in one statement", ["--compact", "batches", "batch"],
         out=["\n" + BATCH_PREFIX + ",".join(ROW_1000 % i for i in range(1, 7)) + ";\n"]),
]


class ValuesTest(HomeTestCase):
    def test_value_cases(self):
        check_cases(self, CATALOG, CASES, self.home, RULES)


if __name__ == "__main__":
    unittest.main(verbosity=2)
