// zarnik-check's findings against what a run does with the same file: a
// finding names a step of the resolution that failed only where the run
// reports it failing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/import_run.h"
#include "tests/support/packet_forwarder.h"
#include "tests/support/process.h"
#include "tests/support/test_database.h"

namespace {

const char kHeader[] =
    "record\tdate\ttime\tbadge\tworkstation\tpersonnel_number\tschema\tcost_centre\tfindings\n";

class CheckFindings : public StandardImportRunTest {};

// The failed steps that a run's console reports for each record, named as
// the check names them: the messages between a record's trace line and the
// next.
std::vector<std::string> failuresTheRunReports(const std::string& output) {
  const struct {
    const char* message;
    const char* finding;
  } kMessages[] = {
      {"Zur Ausweisnummer (", "no-personnel-number"},
      {"-Schemaname konnte der Mandantentabelle nicht entnommen werden:", "no-schema"},
      {"- Schema konnte nicht gewechselt werden: ", "schema-not-switched"},
      {"Zum Arbeitsplatz (", "no-cost-centre"},
  };
  std::vector<std::string> records;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = output.substr(start, end - start);
    if (line == "Sortierte Liste:") break;
    if (line.rfind('[', 0) == 0 && line.find("eingelesen.") != std::string::npos) records.emplace_back();
    for (const auto& [message, finding] : kMessages) {
      if (line.rfind(message, 0) != 0 || records.empty()) continue;
      if (!records.back().empty()) records.back() += ',';
      records.back() += finding;
    }
  }
  return records;
}

// The same, from the findings column of the check's table.
std::vector<std::string> failuresTheCheckFinds(const std::string& table) {
  std::vector<std::string> records;
  std::size_t start = table.find('\n') + 1;  // after the header
  for (std::size_t end; (end = table.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = table.substr(start, end - start);
    std::string findings = line.substr(line.rfind('\t') + 1) + ",";
    std::string failures;
    for (std::size_t from = 0, comma; (comma = findings.find(',', from)) != std::string::npos;
         from = comma + 1) {
      const std::string name = findings.substr(from, comma - from);
      if (name != "ok" && name != "not-looked-up" && name != "already-imported" &&
          name != "duplicate-in-file") {
        failures += (failures.empty() ? "" : ",") + name;
      }
    }
    records.push_back(failures);
  }
  return records;
}

// A finding names a step of the resolution that failed only where the run
// reports that step failing; after a failed badge lookup or schema switch
// the run looks nothing further up, and the check says not-looked-up instead
// of naming lookups that were never made. MariaDB rejects the schema switch,
// which counts as done; a server that answers it with a row (the proxy)
// makes it fail.
TEST_F(CheckFindings, NameAFailedStepOnlyWhereTheRunReportsIt) {
  db->exec(
      "INSERT INTO QVSYSTEM.Qvs112Mnd VALUES ('L2', 'M2', 0, 0, 'QVS_ZWEI');"
      "INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('B600', '2020-01-01', NULL, 0, '1006', 'L9', 'M9'),"
      "('B700', '2020-01-01', NULL, 0, '1007', 'L2', 'M2')");
  const std::string source = bookingLine("150324", "081510", "B100", "12") +  // ok
                             bookingLine("150324", "090000", "B999", "12") +  // unknown badge
                             bookingLine("150324", "100000", "B600", "99") +  // no tenant, no cost centre
                             bookingLine("150324", "110000", "B700", "13") +  // another schema
                             bookingLine("150324", "120000", "B100", "13");   // back to the first
  // MariaDB rejects "ALTER SESSION SET CURRENT_SCHEMA=..." as a syntax
  // error; passed on as a SELECT of one row, it is answered with a row.
  PacketForwarder proxy(std::stoi(testServerEnvironment()[1].second));
  proxy.rewrite("ALTER SESSION SET CURRENT_SCHEMA=", "SELECT 'switched'");
  auto proxyEnvironment = testServerEnvironment();
  proxyEnvironment[1].second = std::to_string(proxy.port());
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string host;
    std::string table;
  } cases[] = {
      {"MariaDB", testServerEnvironment(), "localhost",
       std::string(kHeader) + "1\t150324\t081510\tB100\t12\t1001\tQVS_TEST\tKST-4711\tok\n"
                              "2\t150324\t090000\tB999\t12\t\t\t\tno-personnel-number,not-looked-up\n"
                              "3\t150324\t100000\tB600\t99\t1006\t\t\tno-schema,no-cost-centre\n"
                              "4\t150324\t110000\tB700\t13\t1007\tQVS_ZWEI\tKST-0815\tok\n"
                              "5\t150324\t120000\tB100\t13\t1001\tQVS_TEST\tKST-0815\tok\n"},
      {"a server that answers the switch with a row", proxyEnvironment, "127.0.0.1",
       std::string(kHeader) +
           "1\t150324\t081510\tB100\t12\t1001\tQVS_TEST\t\tschema-not-switched,not-looked-up\n"
           "2\t150324\t090000\tB999\t12\t\t\t\tno-personnel-number,not-looked-up\n"
           "3\t150324\t100000\tB600\t99\t1006\t\t\tno-schema,no-cost-centre\n"
           "4\t150324\t110000\tB700\t13\t1007\tQVS_ZWEI\t\tschema-not-switched,not-looked-up\n"
           "5\t150324\t120000\tB100\t13\t1001\tQVS_TEST\t\tschema-not-switched,not-looked-up\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db->exec("DELETE FROM qvs_test.QVS321BCH");
    const std::string caseIni = dir.write("CASE.INI", testConfigFileText(c.host));
    const std::string ksw = dir.write("ksw.txt", source);
    const ProcessResult checked = runProcess({ZARNIK_CHECK_BINARY, caseIni, ksw}, c.environment, true);
    EXPECT_EQ(checked.exitCode, 3) << checked.errors;
    EXPECT_EQ(checked.output, c.table);
    const ProcessResult run = runProcess({ZARNIK_BINARY, caseIni, ksw, parameterFile}, c.environment);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(failuresTheCheckFinds(checked.output), failuresTheRunReports(run.output)) << run.output;
    proxy.closeLeftOpen();
  }
}

}  // namespace
