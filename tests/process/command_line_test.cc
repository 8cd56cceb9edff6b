// The program run as a process, for the stops before it needs a database.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// Printed verbatim for any argument count other than three or four after the program name, with
// exit code 1; the help text below starts with it too.
const char kUsage[] =
    "Syntax: zarnik <Ini-Datei> <Quelle> <Parm-Datei> [<KSW-Bezeichner>]\n\n"
    "Ini-Datei  :\n ORVANTIS-Ini-Datei\n\n"
    "Quelle     :\n Datei mit Kostenstellenwechsel-Buchungen.\n\n"
    "Parm-Datei :\n Parameter-Datei fuer WKR.\n\n"
    "KSW-Bez.   :\n Kostenstellenwechsel-Bezeichner (Default: \"KSW\")\n\n";

TEST(CommandLine, PrintsOnlyTheUsageForTheWrongArgumentCount) {
  TempDir dir;
  // The file is empty and only gives the argument a real path: the output is the usage alone, so
  // the count is checked before the file is ever read.
  const std::string ini = dir.write("zarnik.ini", "");
  // Zero, one, two and five arguments after the program name, on both sides of the accepted three
  // or four.
  const std::vector<std::vector<std::string>> wrongCounts = {
      {ZARNIK_BINARY},
      {ZARNIK_BINARY, ini},
      {ZARNIK_BINARY, ini, "source"},
      {ZARNIK_BINARY, ini, "source", dir.file("wkr.prm"), "KSW", "extra"},
  };
  for (const auto& arguments : wrongCounts) {
    const ProcessResult result = runProcess(arguments);
    EXPECT_EQ(result.exitCode, 1) << arguments.size();
    EXPECT_EQ(result.output, kUsage) << arguments.size();
  }
  // The parameter file is absent after all four runs, so the stop comes before anything is
  // written.
  EXPECT_FALSE(fileExists(dir.file("wkr.prm")));
}

TEST(CommandLine, StopsWhenTheConfigurationFileIsMissing) {
  TempDir dir;
  // A path that does not exist and a directory both stop the run with the same message after the
  // start line.
  for (const std::string& ini : {dir.file("missing.ini"), dir.path()}) {
    const ProcessResult result = runProcess({ZARNIK_BINARY, ini, dir.file("source"), dir.file("wkr.prm")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "zarnik: Start.\nORVANTIS.INI not found\n");
  }
  EXPECT_FALSE(fileExists(dir.file("wkr.prm")));
}

TEST(CommandLine, StopsOnAConfigurationValueTooLongForTheReader) {
  TempDir dir;
  // The value of NET8 is 224 zeros; the run stops naming that key, with exit code 1, before the
  // source is touched.
  const std::string ini = dir.write("zarnik.ini", ";A;\r\n1;NET8;" + std::string(224, '0') + "\r\n");
  const ProcessResult result = runProcess({ZARNIK_BINARY, ini, dir.file("source"), dir.file("wkr.prm")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "zarnik: Start.\nKonfigurationswert zu lang: NET8\n");
}

// --help and --version alone, each program: exit code 0 and standard
// output; with anything more, zarnik's argument count is wrong as before.
TEST(CommandLine, HelpAndVersionOfEachProgram) {
  // Adjacent literals, so both version macros must expand to string literals.
  const std::string libraryLine = "built with MariaDB Connector/C " ZARNIK_CLIENT_LIBRARY_VERSION "\n";
  const std::string zarnikHelp =
      std::string(kUsage) +
      "zarnik --help     :\n Dieser Text.\n\n"
      "zarnik --version  :\n Version von zarnik und der MariaDB-Client-Bibliothek.\n\n"
      "Ausgabe, Rueckgabewerte, Einstellungen: man zarnik\n";
  const struct {
    std::vector<std::string> arguments;
    std::string outputStart;  // the whole output where it ends in a line end
  } cases[] = {
      {{ZARNIK_BINARY, "--version"}, "zarnik " ZARNIK_VERSION "\n" + libraryLine},
      {{ZARNIK_CHECK_BINARY, "--version"}, "zarnik-check " ZARNIK_VERSION "\n" + libraryLine},
      {{ZARNIK_CONFIG_BINARY, "--version"}, "zarnik-config " ZARNIK_VERSION "\n" + libraryLine},
      {{ZARNIK_BINARY, "--help"}, zarnikHelp},
      {{ZARNIK_CHECK_BINARY, "--help"},
       "usage: zarnik-check <Ini-Datei> <Quelle> [--remaining FILE] [--parameter-file FILE] "
       "[--ignore-other-sessions]\n       zarnik-check --help | --version\n\n"},
      {{ZARNIK_CONFIG_BINARY, "--help"}, "usage: zarnik-config encipher\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    const ProcessResult result = runProcess(c.arguments, {}, true);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.errors, "");
    // The --version output and zarnik's help are compared whole; the other two programs' help is
    // checked only as a prefix, via rfind at position 0, so text after it may differ.
    if (c.arguments[1] == "--version" || c.arguments[0] == ZARNIK_BINARY) {
      EXPECT_EQ(result.output, c.outputStart);
    } else {
      EXPECT_EQ(result.output.rfind(c.outputStart, 0), 0u) << result.output;
    }
  }
  // With anything after it, --help or --version is not taken as a flag: two and five arguments
  // both fail the count check and print the plain usage.
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{ZARNIK_BINARY, "--help", "extra"},
                                                {ZARNIK_BINARY, "--version", "a", "b", "c", "d"}}) {
    const ProcessResult result = runProcess(wrong);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, kUsage);
  }
}

}  // namespace
