#include "tools/check_tool.h"

#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/program_version.h"
#include "import/booking_resolution.h"
#include "import/run_connection.h"
#include "inserts/imported_bookings.h"
#include "lookups/lookup_statements.h"
#include "platform/console.h"
#include "platform/text_stream.h"
#include "records/booking_record.h"
#include "records/parameter_file.h"
#include "session/server_session.h"
#include "tools/account_sessions.h"

namespace {

constexpr int kAllOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kFound = 3;
constexpr int kOtherSessions = 4;
constexpr int kNothingToDo = 5;

constexpr char kUsageLine[] =
    "usage: zarnik-check <Ini-Datei> <Quelle> [--remaining FILE] [--parameter-file FILE] "
    "[--ignore-other-sessions]\n";

constexpr char kHelpText[] =
    "       zarnik-check --help | --version\n"
    "\n"
    "Resolves every booking of the source file as zarnik would, writing nothing, and\n"
    "prints a tab-separated table of the bookings and their findings; a count per\n"
    "finding on standard error.\n"
    "\n"
    "  --remaining FILE        writes the records the booking table lacks into the new\n"
    "                          FILE, for completing a stopped run\n"
    "  --parameter-file FILE   appends the parameter lines of the bookings already\n"
    "                          imported to FILE\n"
    "  --ignore-other-sessions writes the files while other sessions of the account\n"
    "                          are connected\n"
    "\n"
    "Exit codes: 0 every booking is ok; 3 at least one has a finding; 5 every booking\n"
    "is already imported: nothing left to import; 1 failed; 2 wrong usage; 4 nothing\n"
    "written while another session of the account is connected. See zarnik-check(1).\n";

// A booking's findings, as flags, in the order the table names them.
namespace finding {
enum : unsigned {
  kNoPersonnelNumber = 1u << 0,
  kNoSchema = 1u << 1,
  kSchemaNotSwitched = 1u << 2,
  kNoCostCentre = 1u << 3,
  kNotLookedUp = 1u << 4,
  kAlreadyImported = 1u << 5,
  kDuplicateInFile = 1u << 6,
};
}  // namespace finding

constexpr struct {
  unsigned finding;
  const char* name;
} kFindings[] = {
    {finding::kNoPersonnelNumber, "no-personnel-number"},
    {finding::kNoSchema, "no-schema"},
    {finding::kSchemaNotSwitched, "schema-not-switched"},
    {finding::kNoCostCentre, "no-cost-centre"},
    {finding::kNotLookedUp, "not-looked-up"},
    {finding::kAlreadyImported, "already-imported"},
    {finding::kDuplicateInFile, "duplicate-in-file"},
};

// The findings that the failed steps of a booking's resolution give: what the
// run then does. After a failed badge lookup or schema switch the run looks
// nothing further up, so the empty schema or cost centre is no lookup that
// failed: not-looked-up says so.
unsigned resolutionFindings(unsigned failures) {
  unsigned found = 0;
  if ((failures & kNoPersonnelNumber) != 0) found |= finding::kNoPersonnelNumber | finding::kNotLookedUp;
  if ((failures & kNoSchemaName) != 0) found |= finding::kNoSchema;
  if ((failures & kSchemaNotSwitched) != 0) found |= finding::kSchemaNotSwitched | finding::kNotLookedUp;
  if ((failures & kNoCostCentre) != 0) found |= finding::kNoCostCentre;
  return found;
}

constexpr std::size_t kRecordSize = 32;

struct Arguments {
  const char* configPath = nullptr;
  const char* sourcePath = nullptr;
  const char* remainingPath = nullptr;
  const char* parameterPath = nullptr;
  bool ignoreOtherSessions = false;
};

bool parseArguments(int argc, const char* const* argv, Arguments& arguments) {
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--remaining" && i + 1 < argc && arguments.remainingPath == nullptr) {
      arguments.remainingPath = argv[++i];
    } else if (word == "--parameter-file" && i + 1 < argc && arguments.parameterPath == nullptr) {
      arguments.parameterPath = argv[++i];
    } else if (word == kIgnoreOtherSessions && !arguments.ignoreOtherSessions) {
      arguments.ignoreOtherSessions = true;
    } else if (word.size() > 1 && word[0] == '-') {
      return false;
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (positional.size() != 2) return false;
  arguments.configPath = positional[0];
  arguments.sourcePath = positional[1];
  return true;
}

// The booking as a run inserts it: its time with the seconds 00.
BookingRecord asInserted(const BookingRecord& booking) {
  BookingRecord inserted = booking;
  setSecondsToZero(inserted);
  return inserted;
}

// Marks the bookings whose row the booking table holds already. False,
// with the session's error recorded, when the table cannot be asked: then
// nothing is known.
bool findImported(Session& session, const BookingArray& bookings, std::vector<unsigned>& findings) {
  std::vector<bool> imported;
  if (!SQLSelectImportedQvs321Bch(session, bookings, 0, bookings.bookingCount, imported)) return false;
  for (int i = 0; i < bookings.bookingCount; ++i) {
    if (imported[i]) findings[i] |= finding::kAlreadyImported;
  }
  return true;
}

// Marks the bookings that an earlier record of the file gives the same row.
void findDuplicatesInFile(const BookingArray& bookings, std::vector<unsigned>& findings) {
  std::unordered_set<std::string> rows;
  for (int i = 0; i < bookings.bookingCount; ++i) {
    const BookingRecord inserted = asInserted(bookings.records[i]);
    std::string row(inserted.personnelNumber.view());
    row.append(1, '\0')
        .append(inserted.bookingDate.view())
        .append(1, '\0')
        .append(inserted.bookingTime.view());
    if (!rows.insert(std::move(row)).second) findings[i] |= finding::kDuplicateInFile;
  }
}

// A text as a table field: the bytes as they are, but for the four that
// would break a line or a column, or be taken for such an escape.
void appendField(std::string& line, std::string_view text) {
  line += '\t';
  for (const char c : text) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\t':
        line += "\\t";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      default:
        line += c;
    }
  }
}

void printTable(const BookingArray& bookings, const std::vector<unsigned>& findings, std::FILE* out) {
  std::fputs("record\tdate\ttime\tbadge\tworkstation\tpersonnel_number\tschema\tcost_centre\tfindings\n",
             out);
  for (int i = 0; i < bookings.bookingCount; ++i) {
    const BookingRecord& booking = bookings.records[i];
    std::string line = std::to_string(i + 1);
    appendField(line, booking.bookingDate.view());
    appendField(line, booking.bookingTime.view());
    appendField(line, booking.badgeNumber.view());
    appendField(line, booking.workstation.view());
    appendField(line, booking.personnelNumber.view());
    appendField(line, booking.schemaName.view());
    appendField(line, booking.costCentre.view());
    std::string names;
    for (const auto& [finding, name] : kFindings) {
      if ((findings[i] & finding) == 0) continue;
      if (!names.empty()) names += ',';
      names += name;
    }
    appendField(line, names.empty() ? "ok" : names);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
  }
}

void printSummary(const std::vector<unsigned>& findings, std::FILE* err) {
  int ok = 0;
  for (const unsigned found : findings) ok += found == 0 ? 1 : 0;
  std::fprintf(err, "bookings: %zu\nok: %d\n", findings.size(), ok);
  for (const auto& [finding, name] : kFindings) {
    int count = 0;
    for (const unsigned found : findings) count += (found & finding) != 0 ? 1 : 0;
    std::fprintf(err, "%s: %d\n", name, count);
  }
}

// Appends to the parameter file at path the lines that a run writes for the
// bookings the booking table holds already, formed as a run forms them:
// sorted, one per personnel number and date. With the lines that the import
// of the remaining records appends, the file then holds every line of a run
// that was never stopped; a line there twice does no harm.
bool appendImportedLines(const char* path, const BookingArray& bookings,
                         const std::vector<unsigned>& findings, std::FILE* err) {
  BookingArray imported;
  try {
    for (int i = 0; i < bookings.bookingCount; ++i) {
      if ((findings[i] & finding::kAlreadyImported) == 0) continue;
      imported.records.emplace_back() = bookings.records[i];
      ++imported.bookingCount;
    }
    sortBookings(imported);
  } catch (const std::bad_alloc&) {
    std::fputs("zarnik: Nicht genug Speicher.\n", err);
    return false;
  }
  std::uintmax_t cutBytes = 0;
  switch (cutUnfinishedLastLine(path, cutBytes)) {
    case kUnfinishedLineCut:
      std::fprintf(err, "zarnik-check: %s ended in an unfinished line of %llu bytes; it was cut off\n", path,
                   static_cast<unsigned long long>(cutBytes));
      break;
    case kUnfinishedLineNotCut:
      std::fprintf(err, "zarnik-check: %s ends in an unfinished line that cannot be cut off\n", path);
      return false;
    case kNoUnfinishedLine:
      break;
  }
  TextOutput file;
  if (!file.openForAppend(path)) {
    std::fprintf(err, "zarnik-check: %s cannot be opened for appending\n", path);
    return false;
  }
  writeParameterLines(file, imported);
  if (!file.close()) {
    std::fprintf(err, "zarnik-check: %s could not be written completely\n", path);
    return false;
  }
  return true;
}

// Writes the records not already imported, each as it was read, through the
// program's text-mode output, so that the file reads back as exactly them.
bool writeRemaining(const char* path, const std::string& delivered, const std::vector<unsigned>& findings,
                    std::FILE* err) {
  TextOutput remaining;
  if (!remaining.createNew(path)) {
    std::fprintf(err, "zarnik-check: %s cannot be created\n", path);
    return false;
  }
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if ((findings[i] & finding::kAlreadyImported) == 0) {
      remaining.write(std::string_view(delivered).substr(i * kRecordSize, kRecordSize));
    }
  }
  if (!remaining.close()) {
    std::fprintf(err, "zarnik-check: %s could not be written completely\n", path);
    return false;
  }
  return true;
}

// The exit code the findings give: an import to run without findings, one
// with findings that need a person, or nothing left to import. Once every
// booking is there, an import only reports duplicates; what the findings of
// its lookups ask of a person was asked when it was imported, and the table
// still shows them.
int checkResult(const std::vector<unsigned>& findings) {
  bool allOk = true;
  bool allImported = !findings.empty();
  for (const unsigned found : findings) {
    allOk = allOk && found == 0;
    allImported = allImported && (found & finding::kAlreadyImported) != 0;
  }
  if (allImported) return kNothingToDo;
  return allOk ? kAllOk : kFound;
}

// Connects as zarnik does and, where the check is to write files, makes
// sure that no other session of the account may still be committing:
// kAllOk to go on, else the exit code. zarnik's own messages for the
// configuration and the connection go to err.
int connectForCheck(ServerSession& session, const Arguments& arguments, std::FILE* err) {
  TextInput presence;
  if (!presence.open(arguments.configPath)) {
    consoleWrite("ORVANTIS.INI not found\n");
    return kFailed;
  }
  presence.close();
  if (!connectWithConfiguration(session, arguments.configPath, err, "zarnik-check")) return kFailed;
  if ((arguments.remainingPath != nullptr || arguments.parameterPath != nullptr) &&
      !accountHasNoOtherSession(session, err, arguments.ignoreOtherSessions) &&
      !arguments.ignoreOtherSessions) {
    return kOtherSessions;
  }
  return kAllOk;
}

// Reads and resolves every booking of source as a run would, the messages
// of the resolution discarded: they are not for this tool's reader. Each
// booking's failed steps go to findings. kAllOk, or the exit code: kFailed
// when the bookings did not fit into memory, or when
// the server refused a lookup, which the import would stop on as well; its
// table and error are said on err, as no finding of a booking is to blame.
int readForCheck(Session& session, TextInput& source, BookingArray& bookings, std::vector<unsigned>& findings,
                 std::FILE* err) {
  LookupStatements lookups(session, true);
  ResolutionState state(lookups);
  consoleSetStream(consoleDiscardStream());
  int result = kAllOk;
  try {
    readAndResolveBookings(source, bookings, state, &findings);
  } catch (const std::bad_alloc&) {
    result = kFailed;
  }
  consoleSetStream(err);
  if (result != kAllOk) {
    consoleWrite("zarnik: Nicht genug Speicher.\n");
  } else if (state.refusedTable != nullptr) {
    const DbLastError& refused = session.lastError();
    std::fprintf(err,
                 "zarnik-check: the server refused the lookup in %s (%u): %s\n"
                 "zarnik-check: an import stops there too, before its first insert\n",
                 state.refusedTable, refused.errorNumber, refused.errorText);
    result = kFailed;
  }
  return result;
}

// The table on out, the summary on err and the files asked for: the exit
// code.
int reportFindings(const Arguments& arguments, const BookingArray& bookings, const std::string& delivered,
                   const std::vector<unsigned>& findings, std::FILE* out, std::FILE* err) {
  printTable(bookings, findings, out);
  // The table is out before the summary, also where both go to one place.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fputs("zarnik-check: the table could not be written completely\n", err);
    return kFailed;
  }
  printSummary(findings, err);
  // The parameter lines first: a remaining file is there only when they are.
  if (arguments.parameterPath != nullptr &&
      !appendImportedLines(arguments.parameterPath, bookings, findings, err)) {
    return kFailed;
  }
  if (arguments.remainingPath != nullptr &&
      !writeRemaining(arguments.remainingPath, delivered, findings, err)) {
    return kFailed;
  }
  return checkResult(findings);
}

int check(const Arguments& arguments, std::FILE* out, std::FILE* err) {
  // zarnik's own messages for the configuration, the connection and the
  // source file.
  consoleSetStream(err);
  // The check's one session, closed when the check ends: the server is to
  // see the client leave, not a connection that broke.
  ServerSession session;
  if (const int connected = connectForCheck(session, arguments, err); connected != kAllOk) return connected;
  TextInput source;
  if (!source.open(arguments.sourcePath)) {
    // \366 is the Windows-1252 byte of the o-umlaut.
    consolePrintf("Fehler beim \366ffnen der Datei: %s\n", arguments.sourcePath);
    return kFailed;
  }

  std::string delivered;
  source.copyDeliveredTo(&delivered);
  BookingArray bookings;
  std::vector<unsigned> findings;
  if (const int read = readForCheck(session, source, bookings, findings, err); read != kAllOk) return read;
  if (!source.copyComplete()) {
    consoleWrite("zarnik: Nicht genug Speicher.\n");
    return kFailed;
  }
  source.close();

  for (unsigned& found : findings) found = resolutionFindings(found);
  findDuplicatesInFile(bookings, findings);
  if (!findImported(session, bookings, findings)) {
    const DbLastError& failure = session.lastError();
    std::fprintf(err, "zarnik-check: the booking table cannot be read (%u): %s\n", failure.errorNumber,
                 failure.errorText);
    return kFailed;
  }
  return reportFindings(arguments, bookings, delivered, findings, out, err);
}

}  // namespace

int runCheckTool(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsageLine, out);
    std::fputs(kHelpText, out);
    return kAllOk;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::fputs(programVersionText("zarnik-check").c_str(), out);
    return kAllOk;
  }
  Arguments arguments;
  if (!parseArguments(argc, argv, arguments)) {
    std::fputs(kUsageLine, err);
    return kUsage;
  }
  std::error_code error;
  const std::filesystem::file_type remaining =
      arguments.remainingPath == nullptr
          ? std::filesystem::file_type::not_found
          : std::filesystem::symlink_status(arguments.remainingPath, error).type();
  if (remaining != std::filesystem::file_type::not_found && remaining != std::filesystem::file_type::none) {
    std::fprintf(err, "zarnik-check: %s exists already; it is not overwritten\n", arguments.remainingPath);
    return kUsage;
  }
  const int result = check(arguments, out, err);
  consoleSetStream(nullptr);
  return result;
}
