// zarnik_bench_bare: the time the database takes for what zarnik sends,
// measured without zarnik, through the same client library on a connection
// made the same way (host, user, password, database; default port and
// socket; autocommit off).
//
//   zarnik_bench_bare --host H --user U --password P --database DB
//                     [--round-trips K] [--replay SOURCE]
//
// Prints key=value lines, times in microseconds:
//   select1_us     one "SELECT 1": send, store the result, fetch, free
//   insert_us      one single-row INSERT of zarnik's booking statement into
//                  QVS321BCH (K rows, rolled back afterwards)
//   select1_p10_us, insert_p10_us: the tenth percentile of the same
//                  statements' times. On a machine of few cores a round
//                  trip takes either about this long or several times as
//                  long, when one side has to be woken on the other core
//                  first; which of the two prevails changes from run to
//                  run, and the mean with it, the percentile hardly.
// and with --replay, for the bookings of SOURCE, the very statements zarnik
// sends for them (the three lookups per booking in file order, the schema
// switch whenever the schema changes, the inserts in sorted order, the
// commit), without zarnik's reading, trace output and sorting. The rows stay
// committed, as zarnik's do; bench/run empties the table after each step:
//   replay_bookings, replay_us (per booking), replay_cpu_us (this process's
//   user and system time per booking), replay_badge_us,
//   replay_tenant_us, replay_costcentre_us, replay_insert_us (per statement)
//
//   zarnik_bench_bare --host H --user U --password P --database DB --floor ROWS
//                     [--floor-method literal | load | array] [--floor-commits K]
//
// loads instead the rows of ROWS (the booking table's six columns, tab
// separated, as the mariadb client prints them) into QVS321BCH in one
// transaction, the way the method names:
//   literal  multi-row INSERTs of literal values, 256 rows each (default)
//   load     one LOAD DATA LOCAL INFILE of ROWS itself
//   array    one prepared INSERT of six placeholders, executed with array
//            binding (STMT_ATTR_ARRAY_SIZE), 1,000 rows per execute
// and, with --floor-commits K (literal only), K more COMMITs spread evenly
// over the rows: what a run with K failed bookings must commit besides
// its rows, one COMMIT after the report of each;
// the floors below which no import of those bookings can go. Prints
//   floor_rows, floor_s (from the first statement sent to the end of the
//   COMMIT; building the statements or the arrays comes before), floor_us
//   (per row)
#include <mysql.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

MYSQL* connection = nullptr;

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// User and system time of this process so far.
double cpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "zarnik_bench_bare: %s: (%u) %s\n", what.c_str(), mysql_errno(connection),
               mysql_error(connection));
  std::exit(1);
}

// Runs a statement as zarnik's session does: send, store the whole result,
// read the first row, free. Returns the first column of the first row, or an
// empty text; ok tells whether the server accepted the statement.
std::string run(const std::string& statement, bool* ok = nullptr) {
  const bool accepted = mysql_real_query(connection, statement.data(), statement.size()) == 0;
  if (ok != nullptr) *ok = accepted;
  if (!accepted) {
    if (ok == nullptr) fail(statement);
    return {};
  }
  std::string first;
  MYSQL_RES* result = mysql_store_result(connection);
  if (result == nullptr) {
    if (mysql_errno(connection) != 0) fail(statement);
    return first;
  }
  if (mysql_num_rows(result) > 0) {
    MYSQL_ROW row = mysql_fetch_row(result);
    if (row != nullptr && row[0] != nullptr) first = row[0];
  }
  mysql_free_result(result);
  return first;
}

// Puts values in place of the %s of format, one after the other, and turns
// %% into %: zarnik's statement formats read the same here.
std::string formatted(const char* format, std::initializer_list<const char*> values) {
  std::string out;
  auto value = values.begin();
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else if (p[0] == '%' && p[1] == 's' && value != values.end()) {
      out += *value++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

constexpr char kBadgeLookup[] =
    "SELECT AswPnr, AswLiz, AswMnd  FROM QVSYSTEM.Qvs301Asw  WHERE AswNum = '%s'   "
    "AND  AswGVo <= str_to_date('%s','%%d%%m%%y')   "
    "AND (AswGbi >= str_to_date('%s','%%d%%m%%y')   OR AswGbi IS NULL)   AND  AswSta < 4";
constexpr char kTenantLookup[] =
    "SELECT MndSch  FROM QVSYSTEM.Qvs112Mnd  WHERE MndLiz = '%s'  AND MndNum = '%s'  "
    "AND MndKon = 0  AND MndSta < 4";
constexpr char kCostCentreLookup[] =
    "SELECT KstNum  FROM O1003KSTSTELLE  WHERE KstApz= '%s'  AND   KstSta < 4";
constexpr char kInsert[] =
    "INSERT INTO QVS321BCH  (BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchKst)  "
    "VALUES('%s',  str_to_date('%s','%%d%%m%%y'),  "
    "str_to_date(concat('%s', '%s'),'%%d%%m%%y%%H%%i%%s'),  25, '%s','%s')";

// The badge lookup's three columns.
struct Assignment {
  std::string personnelNumber, licence, tenant;
};

Assignment badgeLookup(const std::string& badge, const std::string& date) {
  const std::string statement = formatted(kBadgeLookup, {badge.c_str(), date.c_str(), date.c_str()});
  if (mysql_real_query(connection, statement.data(), statement.size()) != 0) fail(statement);
  MYSQL_RES* result = mysql_store_result(connection);
  if (result == nullptr) fail(statement);
  Assignment assignment;
  if (mysql_num_rows(result) > 0) {
    MYSQL_ROW row = mysql_fetch_row(result);
    if (row[0] != nullptr) assignment.personnelNumber = row[0];
    if (row[1] != nullptr) assignment.licence = row[1];
    if (row[2] != nullptr) assignment.tenant = row[2];
  }
  mysql_free_result(result);
  return assignment;
}

struct Booking {
  std::string date, time, badge, workstation, personnelNumber, costCentre;
};

// The records of a source file: CR LF read as LF, 32 bytes a record; the
// badge loses its trailing blanks, the workstation its line break, trailing
// blanks and leading zeros.
std::vector<Booking> readSource(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "zarnik_bench_bare: cannot read %s\n", path);
    std::exit(1);
  }
  const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string bytes;
  bytes.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1A') break;
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    bytes += raw[i];
  }
  auto trimmed = [](std::string text) {
    while (!text.empty() && (text.back() == ' ' || (text.back() >= 0x09 && text.back() <= 0x0D)))
      text.pop_back();
    return text;
  };
  std::vector<Booking> bookings;
  for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32) {
    Booking booking;
    booking.date = bytes.substr(at, 6);
    booking.time = bytes.substr(at + 6, 6);
    booking.badge = trimmed(bytes.substr(at + 12, 13));
    booking.workstation = trimmed(bytes.substr(at + 25, 7));
    booking.workstation.erase(0, booking.workstation.find_first_not_of('0') == std::string::npos
                                     ? booking.workstation.size()
                                     : booking.workstation.find_first_not_of('0'));
    bookings.push_back(std::move(booking));
  }
  return bookings;
}

void replay(const char* path) {
  std::vector<Booking> bookings = readSource(path);
  Clock::duration badge{}, tenant{}, costCentre{}, insert{};
  std::string currentSchema;
  unsigned long switches = 0;
  const double cpuStart = cpuMicroseconds();
  const Clock::time_point start = Clock::now();
  for (Booking& booking : bookings) {
    Clock::time_point t0 = Clock::now();
    const Assignment assignment = badgeLookup(booking.badge, booking.date);
    Clock::time_point t1 = Clock::now();
    badge += t1 - t0;
    booking.personnelNumber = assignment.personnelNumber;
    const std::string schema =
        run(formatted(kTenantLookup, {assignment.licence.c_str(), assignment.tenant.c_str()}));
    Clock::time_point t2 = Clock::now();
    tenant += t2 - t1;
    if (schema != currentSchema) {
      // zarnik asks for the switch once per change; MariaDB refuses it.
      currentSchema = schema;
      bool ok = false;
      run("ALTER SESSION SET CURRENT_SCHEMA=" + schema, &ok);
      ++switches;
      t2 = Clock::now();
    }
    booking.costCentre = run(formatted(kCostCentreLookup, {booking.workstation.c_str()}));
    costCentre += Clock::now() - t2;
  }
  std::sort(bookings.begin(), bookings.end(), [](const Booking& a, const Booking& b) {
    const int order = std::strcmp(a.personnelNumber.c_str(), b.personnelNumber.c_str());
    return order != 0 ? order < 0 : std::strcmp(a.date.c_str(), b.date.c_str()) < 0;
  });
  for (Booking& booking : bookings) {
    booking.time[4] = booking.time[5] = '0';
    const Clock::time_point t0 = Clock::now();
    // A booking that repeats another (bench/run --failing) fails as a
    // duplicate, as zarnik's does; the replay goes on.
    bool inserted = false;
    run(formatted(kInsert, {booking.personnelNumber.c_str(), booking.date.c_str(), booking.date.c_str(),
                            booking.time.c_str(), "KSW", booking.costCentre.c_str()}),
        &inserted);
    insert += Clock::now() - t0;
  }
  run("COMMIT");
  const double total = microseconds(Clock::now() - start);
  const double cpu = cpuMicroseconds() - cpuStart;
  const double n = static_cast<double>(std::max<std::size_t>(bookings.size(), 1));
  std::printf("replay_bookings=%zu\nreplay_switches=%lu\nreplay_us=%.2f\nreplay_cpu_us=%.2f\n",
              bookings.size(), switches, total / n, cpu / n);
  std::printf(
      "replay_badge_us=%.2f\nreplay_tenant_us=%.2f\nreplay_costcentre_us=%.2f\nreplay_insert_us=%.2f\n",
      microseconds(badge) / n, microseconds(tenant) / n, microseconds(costCentre) / n,
      microseconds(insert) / n);
}

// The rows of a file of tab-separated columns, one row a line.
std::vector<std::vector<std::string>> readRows(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "zarnik_bench_bare: cannot read %s\n", path);
    std::exit(1);
  }
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> columns;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      columns.push_back(line.substr(start, tab - start));
    }
    columns.push_back(line.substr(start));
    rows.push_back(std::move(columns));
  }
  return rows;
}

std::string quoted(const std::string& value) {
  std::string out(2 * value.size() + 1, '\0');
  out.resize(mysql_real_escape_string(connection, out.data(), value.data(), value.size()));
  return "'" + out + "'";
}

void printFloor(std::size_t rows, Clock::time_point start) {
  const double seconds = microseconds(Clock::now() - start) / 1e6;
  std::printf("floor_rows=%zu\nfloor_s=%.6f\nfloor_us=%.3f\n", rows, seconds,
              rows == 0 ? 0.0 : seconds * 1e6 / static_cast<double>(rows));
}

void checkSixColumns(const std::vector<std::vector<std::string>>& rows, const char* path) {
  for (const std::vector<std::string>& row : rows) {
    if (row.size() != 6) fail("a row of " + std::string(path) + " has not six columns");
  }
}

void literalFloor(const char* path, std::size_t commits) {
  constexpr std::size_t kRowsPerStatement = 256;
  const std::vector<std::vector<std::string>> rows = readRows(path);
  checkSixColumns(rows, path);
  // A COMMIT after the row of each of these positions; a statement ends
  // there.
  std::vector<std::size_t> commitAfter;
  for (std::size_t k = 1; k <= commits; ++k) commitAfter.push_back(k * rows.size() / (commits + 1));
  std::vector<std::string> statements;
  auto nextCommit = commitAfter.begin();
  for (std::size_t first = 0; first < rows.size();) {
    std::size_t end = std::min(rows.size(), first + kRowsPerStatement);
    while (nextCommit != commitAfter.end() && *nextCommit < first) {
      statements.push_back("COMMIT");
      ++nextCommit;
    }
    if (nextCommit != commitAfter.end() && *nextCommit < end) end = *nextCommit + 1;
    std::string statement = "INSERT INTO QVS321BCH (BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchKst) VALUES ";
    for (std::size_t i = first; i < end; ++i) {
      const std::vector<std::string>& row = rows[i];
      statement += std::string(i == first ? "" : ",") + "(" + quoted(row[0]) + "," + quoted(row[1]) + "," +
                   quoted(row[2]) + "," + row[3] + "," + quoted(row[4]) + "," + quoted(row[5]) + ")";
    }
    statements.push_back(std::move(statement));
    first = end;
  }
  for (; nextCommit != commitAfter.end(); ++nextCommit) statements.push_back("COMMIT");
  const Clock::time_point start = Clock::now();
  for (const std::string& statement : statements) run(statement);
  run("COMMIT");
  printFloor(rows.size(), start);
}

// The client reads the file itself; the server takes its rows as the
// mariadb client printed them (tab separated, backslash escapes).
void loadFloor(const char* path) {
  std::size_t rows = 0;
  {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) ++rows;
  }
  const std::string statement = "LOAD DATA LOCAL INFILE '" + std::string(path) +
                                "' INTO TABLE QVS321BCH (BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchKst)";
  const Clock::time_point start = Clock::now();
  run(statement);
  run("COMMIT");
  printFloor(rows, start);
}

// One row of the array, bound row-wise: each text zero-terminated in a
// field as wide as its column allows.
struct ArrayRow {
  char personnelNumber[9];
  char indPersonnelNumber;
  char date[11];
  char indDate;
  char time[20];
  char indTime;
  int function;
  char indFunction;
  char designator[32];
  char indDesignator;
  char costCentre[31];
  char indCostCentre;
};

template <std::size_t Width>
void copyField(char (&field)[Width], const std::string& value, const char* path) {
  if (value.size() >= Width) fail("a value of " + std::string(path) + " is wider than its column");
  std::memcpy(field, value.c_str(), value.size() + 1);
}

void arrayFloor(const char* path) {
  constexpr std::size_t kRowsPerExecute = 1000;
  const std::vector<std::vector<std::string>> rows = readRows(path);
  checkSixColumns(rows, path);
  std::vector<ArrayRow> array(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ArrayRow& row = array[i];
    copyField(row.personnelNumber, rows[i][0], path);
    copyField(row.date, rows[i][1], path);
    copyField(row.time, rows[i][2], path);
    row.function = std::atoi(rows[i][3].c_str());
    copyField(row.designator, rows[i][4], path);
    copyField(row.costCentre, rows[i][5], path);
    row.indPersonnelNumber = row.indDate = row.indTime = row.indDesignator = row.indCostCentre =
        STMT_INDICATOR_NTS;
    row.indFunction = STMT_INDICATOR_NONE;
  }
  MYSQL_STMT* statement = mysql_stmt_init(connection);
  if (statement == nullptr) fail("mysql_stmt_init");
  const std::string text = "INSERT INTO QVS321BCH (BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchKst) VALUES (?,?,?,?,?,?)";
  const auto statementFailed = [&](const char* what) {
    std::fprintf(stderr, "zarnik_bench_bare: %s: (%u) %s\n", what, mysql_stmt_errno(statement),
                 mysql_stmt_error(statement));
    std::exit(1);
  };
  if (mysql_stmt_prepare(statement, text.data(), text.size()) != 0) statementFailed("prepare");
  std::size_t rowSize = sizeof(ArrayRow);
  if (mysql_stmt_attr_set(statement, STMT_ATTR_ROW_SIZE, &rowSize) != 0) statementFailed("row size");

  const Clock::time_point start = Clock::now();
  for (std::size_t first = 0; first < array.size(); first += kRowsPerExecute) {
    unsigned int count = static_cast<unsigned int>(std::min(kRowsPerExecute, array.size() - first));
    ArrayRow& row = array[first];
    MYSQL_BIND bind[6];
    std::memset(bind, 0, sizeof bind);
    const auto bindText = [](MYSQL_BIND& b, char* buffer, char* indicator) {
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = buffer;
      b.u.indicator = indicator;
    };
    bindText(bind[0], row.personnelNumber, &row.indPersonnelNumber);
    bindText(bind[1], row.date, &row.indDate);
    bindText(bind[2], row.time, &row.indTime);
    bind[3].buffer_type = MYSQL_TYPE_LONG;
    bind[3].buffer = &row.function;
    bind[3].u.indicator = &row.indFunction;
    bindText(bind[4], row.designator, &row.indDesignator);
    bindText(bind[5], row.costCentre, &row.indCostCentre);
    if (mysql_stmt_attr_set(statement, STMT_ATTR_ARRAY_SIZE, &count) != 0) statementFailed("array size");
    if (mysql_stmt_bind_param(statement, bind) != 0) statementFailed("bind");
    if (mysql_stmt_execute(statement) != 0) statementFailed("execute");
  }
  run("COMMIT");
  printFloor(array.size(), start);
  mysql_stmt_close(statement);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strncmp(argv[i], "--", 2) != 0) break;
    options[argv[i] + 2] = argv[i + 1];
  }
  for (const char* key : {"host", "user", "password", "database"}) {
    if (options.count(key) == 0) {
      std::fputs(
          "usage: zarnik_bench_bare --host H --user U --password P --database DB "
          "[--round-trips K] [--replay SOURCE | --floor ROWS [--floor-method literal|load|array] "
          "[--floor-commits K]]\n",
          stderr);
      return 2;
    }
  }
  const long roundTrips =
      options.count("round-trips") ? std::strtol(options["round-trips"].c_str(), nullptr, 10) : 20000;
  if (roundTrips < 1) return 2;

  connection = mysql_init(nullptr);
  // The same connection as zarnik's: single-byte texts.
  mysql_options(connection, MYSQL_SET_CHARSET_NAME, "latin1");
  const unsigned int localInfile = 1;  // for the floor of LOAD DATA LOCAL only
  mysql_options(connection, MYSQL_OPT_LOCAL_INFILE, &localInfile);
  if (mysql_real_connect(connection, options["host"].c_str(), options["user"].c_str(),
                         options["password"].c_str(), options["database"].c_str(), 0, nullptr,
                         0) == nullptr) {
    fail("connect");
  }
  run("SET AUTOCOMMIT = 0");
  if (options.count("floor") != 0) {
    const std::string method = options.count("floor-method") ? options["floor-method"] : "literal";
    if (method == "literal") {
      const long commits =
          options.count("floor-commits") ? std::strtol(options["floor-commits"].c_str(), nullptr, 10) : 0;
      if (commits < 0) return 2;
      literalFloor(options["floor"].c_str(), static_cast<std::size_t>(commits));
    } else if (method == "load") {
      loadFloor(options["floor"].c_str());
    } else if (method == "array") {
      arrayFloor(options["floor"].c_str());
    } else {
      std::fprintf(stderr, "zarnik_bench_bare: no floor method %s\n", method.c_str());
      return 2;
    }
    mysql_close(connection);
    return 0;
  }

  // Warm up the connection and the server's caches first.
  for (int i = 0; i < 200; ++i) run("SELECT 1");
  std::vector<double> times(static_cast<std::size_t>(roundTrips));
  // The mean and the tenth percentile of times, as name_us and name_p10_us.
  const auto report = [&](const char* name) {
    double sum = 0;
    for (const double time : times) sum += time;
    std::vector<double> sorted = times;
    std::nth_element(sorted.begin(), sorted.begin() + roundTrips / 10, sorted.end());
    std::printf("%s_us=%.2f\n%s_p10_us=%.2f\n", name, sum / static_cast<double>(roundTrips), name,
                sorted[static_cast<std::size_t>(roundTrips / 10)]);
  };
  for (long i = 0; i < roundTrips; ++i) {
    const Clock::time_point start = Clock::now();
    run("SELECT 1");
    times[static_cast<std::size_t>(i)] = microseconds(Clock::now() - start);
  }
  report("select1");

  // Rows of their own, one a minute, so that no insert fails as a duplicate.
  for (long i = 0; i < roundTrips; ++i) {
    char date[8], time[8];
    std::snprintf(date, sizeof date, "%02ld%02ld24", 1 + i / 1440 % 28, 1 + i / (1440 * 28) % 12);
    std::snprintf(time, sizeof time, "%02ld%02ld00", i / 60 % 24, i % 60);
    const std::string statement = formatted(kInsert, {"BARE", date, date, time, "KSW", "KST1000"});
    const Clock::time_point start = Clock::now();
    run(statement);
    times[static_cast<std::size_t>(i)] = microseconds(Clock::now() - start);
  }
  report("insert");
  run("ROLLBACK");

  if (options.count("replay") != 0) replay(options["replay"].c_str());
  mysql_close(connection);
  return 0;
}
