"""End-to-end cases of the view pass: every placeholder before any final
view, a view on a view in the server's order, the ALGORITHM, DEFINER/SQL
SECURITY and CHECK OPTION clauses in their own version comments, the
character-set settings a view was created with, a view whose base table is
gone, missing or failing metadata, --ignore-table, --no-create-info,
--skip-quote-names, --compact, --xml, --tab, named tables, and a dump ->
replay -> dump round trip.
"""
import os
import re
import unittest

from dump_cases import (Case, HomeTestCase, check_case_groups, check_round_trip, read_text,
                        run_dump, table)
from harness import TestServer

COLUMNS = [{"name": "id", "type": "int(11)"}, {"name": "name", "type": "varchar(20)"}]
CATALOG = {"databases": [
    {"name": "v", "charset": "utf8", "tables": [table("base", COLUMNS, [[1, "a"]])], "views": [
        {"name": "v1", "definition": "select `base`.`id` AS `id`,`base`.`name` AS `name` from "
         "`base`", "columns": ["id", "name"], "algorithm": "MERGE"},
        {"name": "v2", "definition": "select `v1`.`id` AS `id` from `v1` where (`v1`.`id` > 0)",
         "columns": ["id"]},
        {"name": "vc", "definition": "select `base`.`id` AS `id` from `base` where (`base`.`id` "
         "< 10)", "columns": ["id"], "check_option": "CASCADED"},
        {"name": "vl", "definition": "select `v1`.`name` AS `name` from `v1`", "columns": ["name"],
         "check_option": "LOCAL", "security": "INVOKER", "definer": "a@b@host",
         "character_set_client": "latin1", "collation_connection": "latin1_swedish_ci"},
        # A name holding the end of a comment.
        {"name": "vs", "definition": "select 1 AS `a*/b`", "columns": ["a*/b"]},
        {"name": "broken", "definition": "select `gone`.`id` AS `id` from `gone`",
         "columns": ["id"], "invalid": True},
    ]},
    {"name": "w", "charset": "latin1", "views": [
        {"name": "wv", "definition": "select 1 AS `one`", "columns": ["one"]}]},
]}
BROKEN = "--ignore-table=v.broken"

CS_SAVE = ("/*!50001 SET @saved_cs_client          = @@character_set_client */;\n"
           "/*!50001 SET @saved_cs_results         = @@character_set_results */;\n"
           "/*!50001 SET @saved_col_connection     = @@collation_connection */;\n")
CS_RESTORE = ("/*!50001 SET character_set_client      = @saved_cs_client */;\n"
              "/*!50001 SET character_set_results     = @saved_cs_results */;\n"
              "/*!50001 SET collation_connection      = @saved_col_connection */;\n")


def cs_set(client, collation):
    return ("/*!50001 SET character_set_client      = %s */;\n"
            "/*!50001 SET character_set_results     = %s */;\n"
            "/*!50001 SET collation_connection      = %s */;\n" % (client, client, collation))


FINAL_V1 = (
    "\n--\n-- Final view structure for view `v1`\n--\n\n"
    "/*!50001 DROP VIEW IF EXISTS `v1`*/;\n" + CS_SAVE + cs_set("utf8", "utf8_general_ci") +
    "/*!50001 CREATE ALGORITHM=MERGE */\n"
    "/*!50013 DEFINER=`root`@`localhost` SQL SECURITY DEFINER */\n"
    "/*!50001 VIEW `v1` AS select `base`.`id` AS `id`,`base`.`name` AS `name` from `base` */;\n" +
    CS_RESTORE)
FINAL_VC = (
    "/*!50001 DROP VIEW IF EXISTS `vc`*/;\n" + CS_SAVE + cs_set("utf8", "utf8_general_ci") +
    "/*!50001 CREATE ALGORITHM=UNDEFINED */\n"
    "/*!50013 DEFINER=`root`@`localhost` SQL SECURITY DEFINER */\n"
    "/*!50001 VIEW `vc` AS select `base`.`id` AS `id` from `base` where (`base`.`id` < 10) */\n"
    "/*!50002 WITH CASCADED CHECK OPTION */;\n" + CS_RESTORE)
# Created under latin1, with a definer whose user holds "@".
FINAL_VL = (
    CS_SAVE + cs_set("latin1", "latin1_swedish_ci") +
    "/*!50001 CREATE ALGORITHM=UNDEFINED */\n"
    "/*!50013 DEFINER=`a@b`@`host` SQL SECURITY INVOKER */\n"
    "/*!50001 VIEW `vl` AS select `v1`.`name` AS `name` from `v1` */\n"
    "/*!50002 WITH LOCAL CHECK OPTION */;\n" + CS_RESTORE)
VIEW_LOCK = ("LOCK TABLES `base` READ /*!32311 LOCAL */,`v1` READ /*!32311 LOCAL */,`v2` READ "
             "/*!32311 LOCAL */,`vc` READ /*!32311 LOCAL */,`vl` READ /*!32311 LOCAL */,`vs` READ "
             "/*!32311 LOCAL */")
# Its text would end a version comment early: written as a plain statement.
FINAL_VS = (cs_set("utf8", "utf8_general_ci") +
            "CREATE ALGORITHM=UNDEFINED DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW `vs` "
            "AS select 1 AS `a*/b`;\n" + CS_RESTORE)
# Its column name would end the placeholder's version comment early: the
# placeholder too is a plain statement.
PLACEHOLDER_VS = ("SET @saved_cs_client     = @@character_set_client;\n"
                  "SET character_set_client = utf8;\n"
                  "CREATE VIEW `vs` AS SELECT \n 1 AS `a*/b`;\n"
                  "SET character_set_client = @saved_cs_client;\n")
METADATA = ("SELECT CHECK_OPTION, DEFINER, SECURITY_TYPE, CHARACTER_SET_CLIENT, "
            "COLLATION_CONNECTION FROM information_schema.views WHERE table_name = '%s' AND "
            "table_schema = 'v'")
NO_METADATA_ROW = [{"match": "information_schema.views", "result": {
    "columns": ["CHECK_OPTION", "DEFINER", "SECURITY_TYPE", "CHARACTER_SET_CLIENT",
                "COLLATION_CONNECTION"], "rows": []}}]

# (rules, case)
CASES = [
    ([], Case(
        "the view pass: clauses split, settings of each view, locks of the pass",
        [BROKEN, "v"], out=[FINAL_V1, FINAL_VC, FINAL_VL, FINAL_VS, PLACEHOLDER_VS],
        not_out=["/*!50001 CREATE VIEW `vs`"],
        statements=[VIEW_LOCK, "SHOW CREATE TABLE `v2`", METADATA % "vl"],
        not_statements=[METADATA % "base"])),
    ([], Case(
        "a view whose base table is gone, under --force: the failure comment, then the view",
        ["--force", "v"], status=2,
        out=["\n-- failed on view `broken`: CREATE ALGORITHM=UNDEFINED DEFINER=`root`@`localhost` "
             "SQL SECURITY DEFINER VIEW `broken` AS select `gone`.`id` AS `id` from `gone`\n\n",
             "/*!50001 VIEW `broken` AS select `gone`.`id` AS `id` from `gone` */;\n"],
        not_out=["CREATE VIEW `broken` AS SELECT"],
        err=["Couldn't execute 'SHOW FIELDS FROM `broken`': View 'v.broken' references invalid "
             "table(s)"])),
    ([], Case(
        "a view whose base table is gone ends the run without --force", ["v"], status=2,
        not_out=["Final view structure", "-- Dump completed"])),
    ([], Case(
        "--ignore-table leaves a view out of the pass and of its lock",
        [BROKEN, "--ignore-table=v.vc", "v"], not_out=["`vc`"],
        statements=[VIEW_LOCK.replace(",`vc` READ /*!32311 LOCAL */", "")],
        not_statements=["SHOW CREATE TABLE `vc`"])),
    ([], Case(
        "a database whose only view is ignored gets no lock in the pass",
        [BROKEN, "--ignore-table=w.wv", "--databases", "w", "v"],
        out=["\n--\n-- Current Database: `w`\n--\n\nUSE `w`;\n\n--\n-- Current Database: `v`\n"],
        not_out=["wv"], not_statements=[re.compile(r"^LOCK TABLES `wv`")])),
    ([], Case(
        "--databases: the pass enters each database again without CREATE DATABASE",
        [BROKEN, "--databases", "v", "w"],
        out=["SET character_set_client = @saved_cs_client;\n\n--\n-- Current Database: `v`\n--\n"
             "\nUSE `v`;\n\n--\n-- Final view structure for view `v1`",
             "\n--\n-- Current Database: `w`\n--\n\nUSE `w`;\n\n--\n-- Final view structure for "
             "view `wv`\n"])),
    ([], Case(
        "--verbose tells each step of the pass", [BROKEN, "--verbose", "v"],
        err=["-- Retrieving view structure for table base...\n-- It's base table, skipped\n",
             "-- Retrieving view structure for table v1...\n"
             "-- Dropping the temporary view structure created\n"])),
    ([], Case(
        "--no-create-info: no view at all", [BROKEN, "--no-create-info", "v"],
        not_out=["VIEW"], not_statements=["information_schema.views"])),
    ([], Case(
        "--skip-quote-names: names bare where they may be, the definer matched bare",
        [BROKEN, "--skip-quote-names", "v"],
        out=["\n--\n-- Final view structure for view `v1`\n--\n\n/*!50001 DROP VIEW IF EXISTS v1*/;\n",
             "/*!50001 CREATE ALGORITHM=MERGE */\n/*!50013 DEFINER=root@localhost SQL SECURITY "
             "DEFINER */\n/*!50001 VIEW v1 AS select",
             "/*!50013 DEFINER=`a@b`@host SQL SECURITY INVOKER */\n"])),
    # The server writes the definer otherwise than the dump quotes it.
    ([{"match": "^SHOW CREATE TABLE `v2`$", "flags": "", "result": {
        "columns": ["View", "Create View", "character_set_client", "collation_connection"],
        "rows": [["v2", "CREATE ALGORITHM=UNDEFINED DEFINER='root'@'localhost' SQL SECURITY "
                  "DEFINER VIEW `v2` AS select 1 AS `id`", "utf8", "utf8_general_ci"]]}}],
     Case("a definer written otherwise keeps its clause in the 50001 comment", [BROKEN, "v"],
          out=["/*!50001 CREATE ALGORITHM=UNDEFINED DEFINER='root'@'localhost' SQL SECURITY "
               "DEFINER VIEW `v2` AS select 1 AS `id` */;\n"])),
    ([], Case(
        "--compact: no comments, the views still replace their placeholders",
        [BROKEN, "--compact", "v"],
        out=["SET character_set_client = @saved_cs_client;\n/*!50001 DROP VIEW IF EXISTS `v1`*/;\n"
             + CS_SAVE],
        not_out=["--"])),
    ([], Case(
        "--xml: views only as structures, no view pass", [BROKEN, "--xml", "v"],
        out=['\t<table_structure name="v2">\n'],
        not_out=["DROP VIEW", "CREATE"], not_statements=["information_schema.views"])),
    ([], Case(
        "named tables: the views among them follow the tables", ["v", "v2", "base"],
        out=["SET character_set_client = @saved_cs_client;\n\n--\n-- Table structure for table "
             "`base`\n", "UNLOCK TABLES;\n\n--\n-- Final view structure for view `v2`\n"])),
    ([{"match": "information_schema.views", "error": {"code": 1109, "message": "Unknown table"}}],
     Case("failing metadata: the CREATE text whole, without the settings", [BROKEN, "v", "vc"],
          out=["/*!50001 DROP VIEW IF EXISTS `vc`*/;\n/*!50001 CREATE ALGORITHM=UNDEFINED "
               "DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW `vc` AS select `base`.`id` AS "
               "`id` from `base` where (`base`.`id` < 10) WITH CASCADED CHECK OPTION */;\n"],
          not_out=["@saved_cs_results"])),
    (NO_METADATA_ROW, Case(
        "no metadata row: reported, the view skipped under --force", ["--force", "v", "vc"],
        status=2,
        err=["Got error: 0:  when trying to save the result of SHOW CREATE TABLE in ds_view."],
        out=["/*!50001 DROP VIEW IF EXISTS `vc`*/;\n", "-- Dump completed"],
        not_out=["/*!50002"])),
    ([{"match": "^SHOW CREATE TABLE `v2`$", "flags": "",
       "error": {"code": 1142, "message": "denied"}}],
     Case("a failing SHOW CREATE TABLE in the pass: the view skipped under --force",
          [BROKEN, "--force", "v"], status=2, out=[FINAL_VC],
          err=["Couldn't execute 'SHOW CREATE TABLE `v2`': denied (1142)"],
          not_out=["Final view structure for view `v2`"])),
]


class ViewsTest(HomeTestCase):
    def test_cases(self):
        check_case_groups(self, [(CATALOG, rules, case) for rules, case in CASES], self.home)

    def test_every_placeholder_comes_before_the_first_final_view(self):
        with TestServer(catalog=CATALOG) as server:
            result = run_dump(server, [BROKEN, "v"], self.home)
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout.decode()
        placeholders = [out.index("/*!50001 CREATE VIEW `%s` AS SELECT" % v)
                        for v in ("v1", "v2", "vc", "vl")]
        finals = [out.index("-- Final view structure for view `%s`" % v)
                  for v in ("v1", "v2", "vc", "vl")]
        self.assertLess(max(placeholders), min(finals))
        # The view on a view follows the view it reads.
        self.assertEqual(finals, sorted(finals))

    def test_tab_mode_replaces_the_placeholder_file(self):
        tab = os.path.join(self.home, "out")
        os.mkdir(tab)
        with TestServer(catalog=CATALOG) as server:
            result = run_dump(server, [BROKEN, "--skip-dump-date", "--tab=" + tab, "v"], self.home)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"")
        view = read_text(os.path.join(tab, "vc.sql"))
        self.assertTrue(view.startswith("-- VexDB dump"), view)
        self.assertIn("-- Host: 127.0.0.1    Database: v\n", view)
        self.assertNotIn("CREATE VIEW `vc` AS SELECT", view)
        self.assertIn("\n--\n-- Final view structure for view `vc`\n--\n\n" + FINAL_VC + "\n", view)
        self.assertTrue(view.endswith("-- Dump completed\n"), view)

    def test_dump_replay_dump_gives_the_same_bytes(self):
        first = check_round_trip(self, CATALOG, [BROKEN, "--databases", "v", "w"], self.home)
        self.assertIn(FINAL_VL.encode(), first)
        self.assertIn(FINAL_VC.encode(), first)
        self.assertIn(PLACEHOLDER_VS.encode(), first)

if __name__ == "__main__":
    unittest.main(verbosity=2)
