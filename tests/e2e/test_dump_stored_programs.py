"""End-to-end cases of stored programs: triggers of every timing and event
(one under another database collation, one with another definer and
character set), events (one without a DEFINER clause, one whose body holds
";;"), a function and a procedure whose body holds ";;" and a line that
reads like a DELIMITER command; under default options, --skip-triggers,
--add-drop-trigger, --compact, --skip-comments, --compatible=ansi, --xml,
--tab, against an old server without SHOW CREATE TRIGGER and the
character-set columns, with hidden bodies and failing statements; and a
dump -> replay -> dump round trip of all of it.
"""
import copy
import os
import re
import unittest
import xml.etree.ElementTree as ElementTree

from dump_cases import (Case, HomeTestCase, check_case_groups, check_round_trip, read_text,
                        run_dump, table)
from harness import TestServer

ID = [{"name": "id", "type": "int(11)"}]
SEMI_PROCEDURE = ("CREATE DEFINER=`root`@`localhost` PROCEDURE `semi`()\nBEGIN\n"
                  "  SELECT 'a;;b';\n  SELECT '\nDELIMITER ;\n';;\nEND")
CATALOG = {"databases": [
    {"name": "p", "charset": "utf8", "tables": [
        table("a_b", ID, [[1]]), table("axb", ID, [[2]]), table("t", ID, [[3]])],
     "triggers": [
         {"name": "t_bi", "table": "t", "timing": "BEFORE", "event": "INSERT",
          "statement": "SET NEW.id = NEW.id + 1", "sql_mode": "NO_AUTO_CREATE_USER"},
         {"name": "t_au", "table": "t", "timing": "AFTER", "event": "UPDATE",
          "statement": "BEGIN\n  SET @n = 1;\n  SET @m = ';;';\nEND",
          "sql_mode": "STRICT_ALL_TABLES,NO_AUTO_CREATE_USER",
          "database_collation": "latin1_swedish_ci"},
         {"name": "t_bd", "table": "t", "timing": "BEFORE", "event": "DELETE",
          "statement": "SET @d = OLD.id", "definer": "dba@%", "character_set_client": "latin1",
          "collation_connection": "latin1_swedish_ci"},
         {"name": "axb_bi", "table": "axb", "timing": "BEFORE", "event": "INSERT",
          "statement": "SET NEW.id = 0"},
     ],
     "routines": [
         {"kind": "FUNCTION", "name": "f", "create": "CREATE DEFINER=`root`@`localhost` FUNCTION "
          "`f`() RETURNS int(11)\n    DETERMINISTIC\nRETURN 1",
          "sql_mode": "STRICT_TRANS_TABLES,NO_AUTO_CREATE_USER"},
         {"kind": "PROCEDURE", "name": "semi", "create": SEMI_PROCEDURE,
          "sql_mode": "NO_AUTO_CREATE_USER,ANSI_QUOTES", "database_collation": "latin1_swedish_ci"},
     ],
     "events": [
         {"name": "e1", "create": "CREATE EVENT `e1` ON SCHEDULE EVERY 1 DAY STARTS '2025-01-01 "
          "00:00:00' ON COMPLETION NOT PRESERVE ENABLE DO SELECT 1", "time_zone": "SYSTEM"},
         {"name": "e2", "create": "CREATE DEFINER=`root`@`localhost` EVENT `e2` ON SCHEDULE EVERY "
          "2 HOUR STARTS '2025-01-01 00:00:00' ON COMPLETION NOT PRESERVE ENABLE DO BEGIN SELECT "
          "';;'; END", "time_zone": "+02:00"},
     ]},
    {"name": "q", "charset": "latin1", "tables": [table("plain", ID, [[1]])]},
    # Bodies holding a comment: inside a version comment its end would end
    # the version comment too.
    {"name": "r", "charset": "utf8", "tables": [table("rt", ID, [])],
     "triggers": [{"name": "rt_c", "table": "rt", "timing": "AFTER", "event": "INSERT",
                   "statement": "SET @c = 1 /* one */ + 1"}],
     "events": [{"name": "e3", "create": "CREATE DEFINER=`root`@`localhost` EVENT `e3` ON "
                 "SCHEDULE EVERY 1 DAY STARTS '2025-01-01 00:00:00' ON COMPLETION NOT PRESERVE "
                 "ENABLE DO SELECT 2 /* two */", "time_zone": "SYSTEM"}]},
    # Bodies ending in a "-- " or "#" comment, which would take in a
    # delimiter written on the same line (one in version comments, one
    # plain); and one whose "--" and "#" are inside a string.
    {"name": "s", "charset": "utf8", "tables": [table("st", ID, [])],
     "triggers": [
         {"name": "st_dash", "table": "st", "timing": "BEFORE", "event": "INSERT",
          "statement": "SET @c = 1 -- one"},
         {"name": "st_hash", "table": "st", "timing": "AFTER", "event": "INSERT",
          "statement": "BEGIN\n  SET @h = 1;\nEND # h"},
         {"name": "st_bare", "table": "st", "timing": "BEFORE", "event": "UPDATE",
          "statement": "SET @b = 1 /* b */ -- two"},
         {"name": "st_quoted", "table": "st", "timing": "AFTER", "event": "UPDATE",
          "statement": "SET @q = '-- #'"}],
     "routines": [{"kind": "PROCEDURE", "name": "done", "create":
                   "CREATE DEFINER=`root`@`localhost` PROCEDURE `done`()\nBEGIN\n  SELECT 1;\n"
                   "END -- done"}],
     "events": [{"name": "e4", "create": "CREATE DEFINER=`root`@`localhost` EVENT `e4` ON "
                 "SCHEDULE EVERY 1 DAY STARTS '2025-01-01 00:00:00' ON COMPLETION NOT PRESERVE "
                 "ENABLE DO SELECT 4 # four", "time_zone": "SYSTEM"},
                {"name": "e5", "create": "CREATE DEFINER=`root`@`localhost` EVENT `e5` ON "
                 "SCHEDULE EVERY 1 DAY STARTS '2025-01-01 00:00:00' ON COMPLETION NOT PRESERVE "
                 "ENABLE DO SELECT 5 /* five */ -- five", "time_zone": "SYSTEM"}]},
]}


def server_of_version(version):
    catalog = copy.deepcopy(CATALOG)
    catalog["server"] = {"version": version}
    return catalog


def cs_switch(delimiter, client="utf8", collation="utf8_general_ci"):
    return ("/*!50003 SET @saved_cs_client      = @@character_set_client */ {d}\n"
            "/*!50003 SET @saved_cs_results     = @@character_set_results */ {d}\n"
            "/*!50003 SET @saved_col_connection = @@collation_connection */ {d}\n"
            "/*!50003 SET character_set_client  = {c} */ {d}\n"
            "/*!50003 SET character_set_results = {c} */ {d}\n"
            "/*!50003 SET collation_connection  = {l} */ {d}\n").format(d=delimiter, c=client,
                                                                       l=collation)


def cs_restore(delimiter):
    return ("/*!50003 SET character_set_client  = @saved_cs_client */ {d}\n"
            "/*!50003 SET character_set_results = @saved_cs_results */ {d}\n"
            "/*!50003 SET collation_connection  = @saved_col_connection */ {d}\n"
            ).format(d=delimiter)


def mode_switch(delimiter, mode):
    return ("/*!50003 SET @saved_sql_mode       = @@sql_mode */ {d}\n"
            "/*!50003 SET sql_mode              = '{m}' */ {d}\n").format(d=delimiter, m=mode)


def mode_restore(delimiter):
    return "/*!50003 SET sql_mode              = @saved_sql_mode */ %s\n" % delimiter


# The trigger created under another database collation: the database is
# switched to it and back around the trigger; NO_AUTO_CREATE_USER is gone
# from its mode; its body holds ";;", so its block ends with ";;;".
TRIGGER_T_AU = (
    "ALTER DATABASE `p` CHARACTER SET latin1 COLLATE latin1_swedish_ci ;\n" + cs_switch(";") +
    mode_switch(";", "STRICT_ALL_TABLES") +
    "DELIMITER ;;;\n/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER "
    "`t_au` AFTER UPDATE ON `t` FOR EACH ROW BEGIN\n  SET @n = 1;\n  SET @m = ';;';\nEND */;;;\n"
    "DELIMITER ;\n" + mode_restore(";") + cs_restore(";") +
    "ALTER DATABASE `p` CHARACTER SET utf8 COLLATE utf8_general_ci ;\n")
TRIGGER_T_BI = (
    cs_switch(";") + mode_switch(";", "") +
    "DELIMITER ;;\n/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER "
    "`t_bi` BEFORE INSERT ON `t` FOR EACH ROW SET NEW.id = NEW.id + 1 */;;\nDELIMITER ;\n" +
    mode_restore(";") + cs_restore(";"))
TRIGGER_T_BD = (
    cs_switch(";", "latin1", "latin1_swedish_ci") + mode_switch(";", "") +
    "DELIMITER ;;\n/*!50003 CREATE*/ /*!50017 DEFINER=`dba`@`%`*/ /*!50003 TRIGGER `t_bd` BEFORE "
    "DELETE ON `t` FOR EACH ROW SET @d = OLD.id */;;\nDELIMITER ;\n")
# The LIKE pattern of a_b does not match axb: no trigger follows a_b.
A_B_WITHOUT_TRIGGERS = ("INSERT INTO `a_b` VALUES (1);\n/*!40000 ALTER TABLE `a_b` ENABLE KEYS */;\n"
                        "UNLOCK TABLES;\n\n--\n-- Table structure for table `axb`\n")

# Two events: the first DROP ends with ";", the second with the terminator
# the first event chose; the event without a DEFINER clause is unchanged;
# one DELIMITER ; ends the block.
EVENTS = (
    "\n--\n-- Dumping events for database 'p'\n--\n"
    "/*!50106 SET @save_time_zone= @@TIME_ZONE */ ;\n"
    "/*!50106 DROP EVENT IF EXISTS `e1` */;\nDELIMITER ;;\n" + cs_switch(";;") +
    mode_switch(";;", "") +
    "/*!50003 SET @saved_time_zone      = @@time_zone */ ;;\n"
    "/*!50003 SET time_zone             = 'SYSTEM' */ ;;\n"
    "/*!50106 CREATE EVENT `e1` ON SCHEDULE EVERY 1 DAY STARTS '2025-01-01 00:00:00' ON COMPLETION "
    "NOT PRESERVE ENABLE DO SELECT 1 */ ;;\n"
    "/*!50003 SET time_zone             = @saved_time_zone */ ;;\n" + mode_restore(";;") +
    cs_restore(";;") +
    "/*!50106 DROP EVENT IF EXISTS `e2` */;;\nDELIMITER ;;;\n" + cs_switch(";;;") +
    mode_switch(";;;", "") +
    "/*!50003 SET @saved_time_zone      = @@time_zone */ ;;;\n"
    "/*!50003 SET time_zone             = '+02:00' */ ;;;\n"
    "/*!50106 CREATE*/ /*!50117 DEFINER=`root`@`localhost`*/ /*!50106 EVENT `e2` ON SCHEDULE EVERY "
    "2 HOUR STARTS '2025-01-01 00:00:00' ON COMPLETION NOT PRESERVE ENABLE DO BEGIN SELECT ';;'; "
    "END */ ;;;\n"
    "/*!50003 SET time_zone             = @saved_time_zone */ ;;;\n" + mode_restore(";;;") +
    cs_restore(";;;") +
    "DELIMITER ;\n/*!50106 SET TIME_ZONE= @save_time_zone */ ;\n")

ROUTINE_F = (
    "\n--\n-- Dumping routines for database 'p'\n--\n"
    "/*!50003 DROP FUNCTION IF EXISTS `f` */;\n" + cs_switch(";") +
    mode_switch(";", "STRICT_TRANS_TABLES") +
    "DELIMITER ;;\nCREATE DEFINER=`root`@`localhost` FUNCTION `f`() RETURNS int(11)\n"
    "    DETERMINISTIC\nRETURN 1 ;;\nDELIMITER ;\n" + mode_restore(";") + cs_restore(";"))
# Its body holds ";;" and a line "DELIMITER ;" inside a string: the block
# is ended by ";;;", which the body does not hold.
ROUTINE_SEMI = (
    "/*!50003 DROP PROCEDURE IF EXISTS `semi` */;\n"
    "ALTER DATABASE `p` CHARACTER SET latin1 COLLATE latin1_swedish_ci ;\n" + cs_switch(";") +
    mode_switch(";", "ANSI_QUOTES") +
    "DELIMITER ;;;\n" + SEMI_PROCEDURE + " ;;;\nDELIMITER ;\n" + mode_restore(";") +
    cs_restore(";") + "ALTER DATABASE `p` CHARACTER SET utf8 COLLATE utf8_general_ci ;\n")

# Written as plain statements, whole.
COMMENTED_BODIES = [
    "DELIMITER ;;\nCREATE DEFINER=`root`@`localhost` TRIGGER `rt_c` AFTER INSERT ON `rt` FOR EACH "
    "ROW SET @c = 1 /* one */ + 1;;\nDELIMITER ;\n",
    "/*!50003 SET time_zone             = 'SYSTEM' */ ;;\nCREATE DEFINER=`root`@`localhost` EVENT "
    "`e3` ON SCHEDULE EVERY 1 DAY STARTS '2025-01-01 00:00:00' ON COMPLETION NOT PRESERVE ENABLE "
    "DO SELECT 2 /* two */ ;;\n"]

# Bodies ending in a line comment: the delimiter (and the end of a version
# comment around the body) on the next line; a "--" inside a string ends
# nothing.
LINE_COMMENT_BODIES = [
    "FOR EACH ROW SET @c = 1 -- one\n*/;;\nDELIMITER ;\n",
    "FOR EACH ROW BEGIN\n  SET @h = 1;\nEND # h\n*/;;\nDELIMITER ;\n",
    "FOR EACH ROW SET @b = 1 /* b */ -- two\n;;\nDELIMITER ;\n",
    "FOR EACH ROW SET @q = '-- #' */;;\nDELIMITER ;\n",
    "ENABLE DO SELECT 4 # four\n*/ ;;\n",
    "ENABLE DO SELECT 5 /* five */ -- five\n;;\n",
    "BEGIN\n  SELECT 1;\nEND -- done\n;;\nDELIMITER ;\n"]

OLD_WARNING = "--\n-- WARNING: old server version. The following dump may be incomplete.\n--\n"
HIDDEN_BODY = [{"match": r"^SHOW CREATE PROCEDURE `semi`$", "result": {
    "columns": ["Procedure", "sql_mode", "Create Procedure", "character_set_client",
                "collation_connection", "Database Collation"],
    "rows": [["semi", "", None, "utf8", "utf8_general_ci", "utf8_general_ci"]]}}]
UNKNOWN_COLLATION = [{"match": r"^SHOW CREATE TRIGGER `t_au`$", "result": {
    "columns": ["Trigger", "sql_mode", "SQL Original Statement", "character_set_client",
                "collation_connection", "Database Collation"],
    "rows": [["t_au", "", "CREATE TRIGGER `t_au` AFTER UPDATE ON `t` FOR EACH ROW SET @a = 1",
              "utf8", "utf8_general_ci", "no_such_collation"]]}}]
UNKNOWN_ROUTINE_COLLATION = [{"match": r"^SHOW CREATE FUNCTION `f`$", "result": {
    "columns": ["Function", "sql_mode", "Create Function", "character_set_client",
                "collation_connection", "Database Collation"],
    "rows": [["f", "", "CREATE DEFINER=`root`@`localhost` FUNCTION `f`() RETURNS int(11)\n"
              "RETURN 1", "utf8", "utf8_general_ci", "no_such_collation"]]}}]
UNKNOWN_COLLATION_MESSAGE = ("vexdbdump: Unknown collation 'no_such_collation' of a stored "
                             "program of 'p'\n")
# Character-set names and an SQL mode that would end their statement.
HOSTILE_CONTEXT = [{"match": r"^SHOW CREATE TRIGGER `t_bi`$", "result": {
    "columns": ["Trigger", "sql_mode", "SQL Original Statement", "character_set_client",
                "collation_connection", "Database Collation"],
    "rows": [["t_bi", "ANSI'; DROP DATABASE p; --",
              "CREATE TRIGGER `t_bi` BEFORE INSERT ON `t` FOR EACH ROW SET NEW.id = 1",
              "utf8; DROP DATABASE p", "x'y", "utf8_general_ci"]]}}]
DENIED_EVENT = [{"match": r"^SHOW CREATE EVENT `e2`$",
                 "error": {"code": 1227, "message": "Access denied"}}]

OLD_SERVER = server_of_version("5.1.20-old")

# (catalog, rules, case)
CASES = [
    (CATALOG, [], Case(
        "triggers of each timing after their table, by default", ["--skip-dump-date", "p"],
        out=[TRIGGER_T_BI + TRIGGER_T_AU + TRIGGER_T_BD, A_B_WITHOUT_TRIGGERS,
             "/*!50003 TRIGGER `axb_bi` BEFORE INSERT ON `axb` FOR EACH ROW SET NEW.id = 0 */;;\n"],
        not_out=["DROP TRIGGER", "Dumping routines", "Dumping events", "FUNCTION"],
        statements=["SHOW TRIGGERS LIKE 'a\\_b'", "SHOW TRIGGERS LIKE 'axb'",
                    "SHOW CREATE TRIGGER `t_au`", "select @@collation_database"],
        not_statements=["show events", "STATUS WHERE Db"])),
    (CATALOG, [], Case(
        "--skip-triggers: no trigger, no trigger statement", ["--skip-triggers", "p"],
        not_out=["TRIGGER"], not_statements=["SHOW TRIGGERS", "SHOW CREATE TRIGGER"])),
    (CATALOG, [], Case(
        "--add-drop-trigger drops each trigger inside its settings",
        ["--add-drop-trigger", "p", "t"],
        out=[mode_switch(";", "") + "/*!50032 DROP TRIGGER IF EXISTS `t_bi` */;\nDELIMITER ;;\n"])),
    (CATALOG, [], Case(
        "--compatible=ansi: triggers keep backquotes, routines follow the mode",
        ["--compatible=ansi", "--add-drop-trigger", "--routines", "p"],
        out=["/*!50032 DROP TRIGGER IF EXISTS `t_au` */;\n",
             "ALTER DATABASE `p` CHARACTER SET latin1 COLLATE latin1_swedish_ci ;\n",
             '/*!50003 DROP PROCEDURE IF EXISTS "semi" */;\n'
             'ALTER DATABASE "p" CHARACTER SET latin1 COLLATE latin1_swedish_ci ;\n'])),
    (CATALOG, [], Case(
        "--routines --events: events, then routines, each under its settings",
        ["--routines", "--events", "p"],
        out=[EVENTS + ROUTINE_F + ROUTINE_SEMI +
             "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n"],
        statements=["LOCK TABLES vexdb.event READ", "show events", "SHOW CREATE EVENT `e2`",
                    "LOCK TABLES vexdb.proc READ", "SHOW FUNCTION STATUS WHERE Db = 'p'",
                    "SHOW PROCEDURE STATUS WHERE Db = 'p'", "SHOW CREATE FUNCTION `f`",
                    "SHOW CREATE PROCEDURE `semi`"])),
    (CATALOG, [], Case(
        "--compact: no comments and no DROP statements",
        ["--compact", "--routines", "--events", "p"],
        out=["DELIMITER ;;;\n" + SEMI_PROCEDURE + " ;;;\n",
             "/*!50106 SET @save_time_zone= @@TIME_ZONE */ ;\nDELIMITER ;;\n"],
        not_out=["--\n", "DROP EVENT", "DROP PROCEDURE", "DROP FUNCTION", "DROP TRIGGER"])),
    (CATALOG, [], Case(
        "--skip-comments keeps every statement of the programs",
        ["--skip-comments", "--routines", "--events", "p"],
        out=[ROUTINE_F.split("--\n")[-1], "/*!50106 DROP EVENT IF EXISTS `e1` */;\n"],
        not_out=["-- Dumping"])),
    (CATALOG, [], Case(
        "bodies holding a comment are written as plain statements", ["--events", "r"],
        out=COMMENTED_BODIES, not_out=["/*!50003 CREATE", "/*!50106 CREATE"])),
    (CATALOG, [], Case(
        "bodies ending in a line comment: the delimiter on a line of its own",
        ["--routines", "--events", "s"], out=LINE_COMMENT_BODIES,
        not_out=["-- one */", "# h */", "-- two;;", "# four */", "-- five ;;", "-- done ;;"])),
    (CATALOG, [], Case(
        "a database without routines or events gets only the comments",
        ["--routines", "--events", "q"],
        out=["\n--\n-- Dumping events for database 'q'\n--\n\n--\n-- Dumping routines for "
             "database 'q'\n--\n/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n"],
        not_out=["@save_time_zone", "DELIMITER"], not_statements=["SHOW CREATE EVENT"])),
    (CATALOG, [], Case(
        "--xml: triggers, events and routines as elements with CDATA bodies",
        ["--xml", "--routines", "--events", "p"],
        out=['\t<triggers name="t">\n\t\t<trigger Trigger="t_bi" sql_mode="NO_AUTO_CREATE_USER" '
             'character_set_client="utf8" collation_connection="utf8_general_ci" '
             'Database_Collation="utf8_general_ci" Created="2026-01-01 00:00:00">\n<![CDATA[\n'
             'CREATE DEFINER=`root`@`localhost` TRIGGER `t_bi` BEFORE INSERT ON `t` FOR EACH ROW '
             'SET NEW.id = NEW.id + 1\n]]>\n\t\t</trigger>\n',
             '\t\t</trigger>\n\t</triggers>\n\t<events>\n\t\t<event Event="e1" sql_mode="" '
             'time_zone="SYSTEM" ',
             '\t</events>\n\t<routines>\n\t\t<routine Function="f" ',
             '\t\t<routine Procedure="semi" sql_mode="NO_AUTO_CREATE_USER,ANSI_QUOTES" ',
             "<![CDATA[\n" + SEMI_PROCEDURE + "\n]]>\n\t\t</routine>\n\t</routines>\n</database>\n"],
        not_out=["DELIMITER ;;", "ALTER DATABASE", '<triggers name="a_b">'])),
    (CATALOG, [], Case(
        "--xml: an empty routines element, no events element",
        ["--xml", "--routines", "--events", "q"],
        out=["\t</table_data>\n\t<routines>\n\t</routines>\n</database>\n"],
        not_out=["<events>", "<triggers"])),
    (CATALOG, HIDDEN_BODY, Case(
        "a routine whose body is hidden: comments, error, the rest under --force",
        ["--force", "--routines", "p"], status=2,
        out=["\n-- insufficient privileges to SHOW CREATE PROCEDURE `semi`\n"
             "-- does root have permissions on vexdb.proc?\n\n", "-- Dump completed"],
        err=["vexdbdump: root has insufficent privileges to SHOW CREATE PROCEDURE `semi`!"])),
    (CATALOG, HIDDEN_BODY, Case(
        "a routine whose body is hidden ends the run without --force", ["--routines", "p"],
        status=2, out=["-- does root have permissions on vexdb.proc?\n\n"],
        not_out=["-- Dump completed"])),
    # The block of the first event is still ended, so that the statements
    # after it replay one by one.
    (CATALOG, DENIED_EVENT, Case(
        "a failing SHOW CREATE EVENT under --force: the block ends, the routines follow",
        ["--force", "--routines", "--events", "p"], status=2,
        err=["Couldn't execute 'SHOW CREATE EVENT `e2`': Access denied (1227)"],
        out=[cs_restore(";;") + "DELIMITER ;\n/*!50106 SET TIME_ZONE= @save_time_zone */ ;\n"
             "\n--\n-- Dumping routines for database 'p'\n--\n", "-- Dump completed"],
        not_out=["EVENT `e2`"])),
    (CATALOG, DENIED_EVENT, Case(
        "--xml: a failing SHOW CREATE EVENT under --force still closes the events element",
        ["--xml", "--force", "--routines", "--events", "p"], status=2,
        out=['		<event Event="e1" ', "]]>\n\t\t</event>\n\t</events>\n\t<routines>\n"])),
    (CATALOG, UNKNOWN_COLLATION, Case(
        "a trigger of an unknown database collation ends the run", ["p", "t"], status=2,
        out=["TRIGGER `t_bi`"], not_out=["t_au", "-- Dump completed"],
        err=[UNKNOWN_COLLATION_MESSAGE])),
    # The routines after it would be lost without a word: the message names
    # the collation, and under --force the next database still follows.
    (CATALOG, UNKNOWN_ROUTINE_COLLATION, Case(
        "a routine of an unknown database collation ends the run", ["--routines", "p"],
        status=2, err=[UNKNOWN_COLLATION_MESSAGE],
        not_out=["PROCEDURE `semi`", "-- Dump completed"])),
    (CATALOG, UNKNOWN_ROUTINE_COLLATION, Case(
        "the same under --force: the database's routines end there, the next database follows",
        ["--force", "--routines", "--databases", "p", "q"], status=2,
        err=[UNKNOWN_COLLATION_MESSAGE], out=["USE `q`;", "-- Dump completed"],
        not_out=["PROCEDURE `semi`"])),
    (CATALOG, HOSTILE_CONTEXT, Case(
        "settings from the server that are not plain words are written as quoted literals",
        ["--compact", "p", "t"],
        out=["/*!50003 SET character_set_client  = 'utf8; DROP DATABASE p' */ ;\n"
             "/*!50003 SET character_set_results = 'utf8; DROP DATABASE p' */ ;\n"
             "/*!50003 SET collation_connection  = 'x\\'y' */ ;\n",
             "/*!50003 SET sql_mode              = 'ANSI\\'; DROP DATABASE p; --' */ ;\n"])),
    (OLD_SERVER, [], Case(
        "an old server: triggers from SHOW TRIGGERS, programs without character sets",
        ["--routines", "--events", "--add-drop-trigger", "p"],
        out=[OLD_WARNING + "/*!50032 DROP TRIGGER IF EXISTS `t_bd` */;\nDELIMITER ;;\n"
             "/*!50003 SET SESSION SQL_MODE=\"\" */;;\n/*!50003 CREATE */ /*!50017 "
             "DEFINER=`dba`@`%` */ /*!50003 TRIGGER `t_bd` BEFORE DELETE ON `t` FOR EACH ROW SET "
             "@d = OLD.id */;;\nDELIMITER ;\n",
             "/*!50003 SET SESSION SQL_MODE=\"STRICT_ALL_TABLES,NO_AUTO_CREATE_USER\" */;;;\n",
             "/*!50106 DROP EVENT IF EXISTS `e1` */;\nDELIMITER ;;\n" + OLD_WARNING +
             mode_switch(";;", ""),
             "/*!50003 DROP FUNCTION IF EXISTS `f` */;\n" + OLD_WARNING +
             mode_switch(";", "STRICT_TRANS_TABLES") + "DELIMITER ;;\n"],
        not_out=["@saved_cs_client      =", "ALTER DATABASE", "SET @OLD_SQL_MODE=@@SQL_MODE*/"],
        statements=["SHOW CREATE TRIGGER `t_bd`"])),
    (OLD_SERVER, [], Case(
        "an old server, a body holding a comment: one plain statement", ["r"],
        out=["/*!50003 SET SESSION SQL_MODE=\"\" */;;\nCREATE DEFINER=`root`@`localhost` TRIGGER "
             "`rt_c` AFTER INSERT ON `rt` FOR EACH ROW SET @c = 1 /* one */ + 1;;\nDELIMITER ;\n"])),
    (OLD_SERVER, [], Case(
        "an old server, bodies ending in a line comment: the delimiter on a line of its own",
        ["s"], out=LINE_COMMENT_BODIES[:4])),
    (OLD_SERVER, [], Case(
        "an old server with --compact saves and restores the session mode",
        ["--compact", "p", "t"],
        out=[OLD_WARNING + "/*!50003 SET @OLD_SQL_MODE=@@SQL_MODE*/;\nDELIMITER ;;\n",
             "SET @d = OLD.id */;;\nDELIMITER ;\n/*!50003 SET SESSION SQL_MODE=@OLD_SQL_MODE */;\n"])),
    (server_of_version("5.0.12-old"), [], Case(
        "a server before trigger definers: no DEFINER part", ["p", "t"],
        out=["/*!50003 CREATE */ /*!50003 TRIGGER `t_bd` BEFORE DELETE ON `t` FOR EACH ROW "],
        not_out=["DEFINER", "Dumping events"])),
    (OLD_SERVER, [], Case(
        "an old server in XML mode: a comment per trigger", ["--xml", "p", "t"],
        out=["<!-- \nWarning! vexdbdump being run against old server that does not\nsupport "
             "'SHOW CREATE TRIGGERS' statement. Skipping..\n -->\n"],
        not_out=["<trigger ", "DELIMITER"])),
]


class StoredProgramsTest(HomeTestCase):
    def test_cases(self):
        check_case_groups(self, CASES, self.home)

    def test_tab_mode_appends_the_triggers_to_the_table_file(self):
        tab = os.path.join(self.home, "out")
        os.mkdir(tab)
        with TestServer(catalog=CATALOG) as server:
            result = run_dump(server, ["--tab=" + tab, "p", "t"], self.home)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"")
        sql = read_text(os.path.join(tab, "t.sql"))
        footer = sql.index("-- Dump completed")
        self.assertLess(sql.index("CREATE TABLE `t`"), footer)
        self.assertIn(TRIGGER_T_BI + TRIGGER_T_AU + TRIGGER_T_BD, sql[footer:])

    def test_xml_force_failures_of_show_create_leave_a_well_formed_document(self):
        # (statement that fails, element it falls in, what still follows)
        failures = [
            ("SHOW CREATE EVENT `e2`", "events", ["event"]),
            ("SHOW CREATE FUNCTION `f`", "routines", []),
            ("SHOW CREATE PROCEDURE `semi`", "routines", ["routine"]),
        ]
        args = ["--xml", "--force", "--routines", "--events", "p"]
        for statement, element, children in failures:
            with self.subTest(statement):
                rules = [{"match": "^" + re.escape(statement) + "$",
                          "error": {"code": 1227, "message": "Access denied"}}]
                with TestServer(catalog=CATALOG, rules=rules) as server:
                    result = run_dump(server, args, self.home)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(("Couldn't execute '%s': Access denied (1227)" % statement).encode(),
                              result.stderr)
                root = ElementTree.fromstring(result.stdout)
                database = root.find("database")
                self.assertEqual([e.tag for e in database.findall(element)], [element])
                self.assertEqual([e.tag for e in database.find(element)], children)

    def test_dump_replay_dump_gives_the_same_bytes(self):
        args = ["--routines", "--events", "--add-drop-trigger", "--databases", "p", "q", "r",
                "s"]
        first = check_round_trip(self, CATALOG, args, self.home)
        self.assertIn(SEMI_PROCEDURE.encode(), first)
        self.assertIn(EVENTS.encode(), first)
        for body in COMMENTED_BODIES + LINE_COMMENT_BODIES:
            self.assertIn(body.encode(), first)

if __name__ == "__main__":
    unittest.main(verbosity=2)
