/*
 * Helpers for whole runs of the program against the test server. Builders produce the exact source
 * lines and console text that tests compare against, and a masker hides the machine-dependent
 * seconds. Fixtures prepare a folder, a configuration file and a parameter-file path before each
 * run, with the standard fixture loaded on top for StandardImportRunTest.
 */
#include "tests/support/import_run.h"

#include <cctype>

#include "tests/support/fixtures.h"

std::string bookingLine(const std::string& date, const std::string& time, const std::string& badge,
                        const std::string& workstation) {
  // Padding needs badge to have at most 13 characters and workstation at most 6. For example,
  // badge "4711" gets 9 spaces and workstation "101" gets 3, giving 6+6+13+6 = 31 characters
  // before CR LF.
  return date + time + badge + std::string(13 - badge.size(), ' ') + workstation +
         std::string(6 - workstation.size(), ' ') + "\r\n";
}

std::string withSecondsMasked(const std::string& errors) {
  const std::string field = " seconds=";
  std::string masked;
  std::size_t from = 0;
  for (std::size_t at; (at = errors.find(field, from)) != std::string::npos;) {
    std::size_t end = at + field.size();
    const std::size_t digits = end;
    while (end < errors.size() && (std::isdigit(static_cast<unsigned char>(errors[end])) || errors[end] == '.'))
      ++end;
    masked.append(errors, from, digits - from);
    // Masks only a non-empty run of digits and dots that is directly followed by a line end. A "
    // seconds=" at the very end of the text, or followed by anything else, is copied as it stands.
    if (end > digits && end < errors.size() && errors[end] == '\n') {
      masked += 'S';
    } else {
      masked.append(errors, digits, end - digits);
    }
    from = end;
  }
  return masked + errors.substr(from);
}

void ImportRunTest::SetUp() {
  DatabaseTest::SetUp();
  // Returns when the base set-up skipped the test or failed fatally, so no file is written for a
  // test that will not run.
  if (IsSkipped() || HasFatalFailure()) return;
  ini = dir.write("ORVANTIS.INI", testConfigFileText());
  parameterFile = dir.file("wkr.prm");
}

ProcessResult ImportRunTest::run(const std::string& sourceBytes, const std::vector<std::string>& extra) {
  const std::string source = dir.write("ksw.txt", sourceBytes);
  std::vector<std::string> arguments = {ZARNIK_BINARY, ini, source, parameterFile};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return runProcess(arguments, testServerEnvironment());
}

void StandardImportRunTest::SetUp() {
  ImportRunTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  db->exec(standardFixtureSql());
}

std::string failedInsert(const std::string& pnr, const std::string& date, const std::string& time,
                         const std::string& costCentre, int number, const std::string& text,
                         const std::string& schema) {
  // stol drops leading zeros, as the error report's Datum field shows them: "050324" becomes
  // "50324".
  const std::string datum = std::to_string(std::stol(date));
  return "Fehler beim Einfuegen der Buchung in Qvs321Bch (" + std::to_string(number) +
         ")\n"
         "Schemaname:  <" +
         schema +
         ">\n"
         "Personalnummer:  <" +
         pnr +
         ">\n"
         "Buchungsdatum:   <" +
         date +
         ">\n"
         "Buchungsuhrzeit: <" +
         time +
         ">\n"
         "Funktionscode:   <25>\n"
         "Funktionsname:   <KSW>\n"
         "Kostenstelle:    <" +
         costCentre +
         ">\n"
         "\nSQL-Fehler:\n"
         "\n\nError in function: SQLInsertQvs321Bch\n"
         "  Pnr: " +
         pnr + ", Datum: " + datum +
         ", ErrNr: 1065\n"
         "  sqlcode: " +
         std::to_string(number) + ", sqlmsg: " + text +
         "\n\n"
         "Message:\n- Text  : " +
         text + "\n- Number: -" + std::to_string(number) + "\n- Code  : Qvs321Bch\n";
}
