/*
 * Builds the rows of the run log, writes them and counts them. initRunLog fills a RunLogRecord's
 * run part from the command line; fillRunLogError fills its error part, taking the session's last
 * error for error type 1, and hands the record to SQLInsertQvs001Log. That routine first asks the
 * server for the error's text and for the date number read as a date, using answers the record
 * keeps for the current connection, then escapes every text into one INSERT formatted in the same
 * 1000-byte buffer. runLogRowKey and SQLCountQvs001Log find a record's rows again by a key of its
 * written columns.
 */
#include "runlog/run_log.h"

#include <cstring>
#include <string_view>

#include "platform/local_time.h"
#include "session/statement_buffer.h"

namespace {

// The log statements' buffer, made by each statement's caller.
using LogStatement = char[1000];

// Works in place up to the terminating zero; 'PRIMARY' becomes "PRIMARY".
void replaceApostrophes(FixedText<257>& text) {
  for (char* c = text.data(); *c != '\0'; ++c) {
    if (*c == '\'') *c = '"';
  }
}

// Looks up the text of the error's text number into textErrorText, cut to
// its field.
void lookUpErrorText(Session& session, RunLogRecord& record, LogStatement& statement, QueryCursor& cursor) {
  if (const LogAnswers::Text* kept = record.answers.text(record.textErrorNumber); kept != nullptr) {
    record.textErrorText = *kept;
    return;
  }
  formatStatement(session, statement, sizeof statement,
                  "SELECT FtxDok   FROM Qvsystem.Qvs102Whl  WHERE FtxNumSpr = 8    AND FtxWhl = %ld   "
                  "AND FtxSpr = 1 ",
                  static_cast<long>(record.textErrorNumber));
  // A query that fails returns with textErrorText as it stood and keeps nothing, so the next row
  // asks again.
  if (session.execute(cursor) != 0) return;
  DbRow row = nullptr;
  const int fetched = session.fetchRow(cursor, row);
  // Only a row with a non-NULL text sets it, cut to 256 characters by assign.
  if (fetched == 0 && row[0] != nullptr) record.textErrorText.assign(row[0]);
  session.freeResult(cursor);
  // No row is an answer too; a result that could not be read is not.
  if (fetched == 0 || fetched == kNoFurtherRow) record.answers.keepText(record.textErrorNumber, record.textErrorText);
}

// The server's reading of the date number with the mask '%Y%m%d', as the
// quoted text of a statement, or NULL when it has none. Asked for on its own
// so that a number the server cannot read as a date leaves LogDtm empty
// instead of failing the whole log row.
LogAnswers::Date logDateValue(Session& session, RunLogRecord& record, LogStatement& statement,
                              QueryCursor& cursor) {
  if (const LogAnswers::Date* kept = record.answers.date(record.date); kept != nullptr) return *kept;
  LogAnswers::Date value;
  // Unquoted, because the INSERT places this value without quotes of its own: it yields either SQL
  // NULL or a quoted date.
  value.assign("NULL");
  // The doubled percent signs leave '%Y%m%d' in the statement; for 150324 the server answers
  // 20150324 and the value becomes '20150324'.
  formatStatement(session, statement, sizeof statement, "SELECT date_format(%ld,'%%Y%%m%%d')",
                  static_cast<long>(record.date));
  if (session.execute(cursor) != 0) return value;
  DbRow row = nullptr;
  FixedText<17> answer;
  const int fetched = session.fetchRow(cursor, row);
  // A NULL answer, as for 150230, or one for which assign returns false leaves the value NULL.
  if (fetched == 0 && row[0] != nullptr && answer.assign(row[0])) {
    const QuotedValue quoted(session, answer);
    value.assign("'");
    value.append(quoted.c_str());
    value.append("'");
  }
  session.freeResult(cursor);
  // A returned row is kept, NULL answer included; unlike the text lookup, a result without a row
  // is asked again next time.
  if (fetched == 0) record.answers.keepDate(record.date, value);
  return value;
}

}  // namespace

void LogAnswers::follow(const Session& session) {
  const SessionIdentity& identity = session.identity();
  // Answers stay only while the session names the same known connection; a change of id or
  // instance forgets them all, and an unknown identity also stops keeping, so keep does nothing.
  if (keeping_ && identity.known && identity.id == connection_.id && identity.instance == connection_.instance) {
    return;
  }
  *this = LogAnswers{};
  keeping_ = identity.known;
  if (keeping_) connection_ = identity;
}

void initRunLog(int argumentCount, const char* const* arguments, const char* moduleName,
                RunLogRecord& record) {
  // Resets every field, the kept answers included.
  record = RunLogRecord{};
  if (argumentCount > 0) {
    const char* separator = std::strrchr(arguments[0], '\\');
    // Without a backslash, as for zarnik or /usr/bin/zarnik, and after a trailing one, the program
    // name stays empty.
    if (separator != nullptr) record.programName.assign(separator + 1);
  }
  for (int i = 1; i < argumentCount; ++i) {
    record.parameters.append(arguments[i]);
    // A blank goes only between arguments: an empty middle argument leaves two blanks, as in "a
    // c".
    if (i + 1 < argumentCount) record.parameters.append(" ");
  }
  formatCurrentLocalTimestamp(record.startTimestamp.data(), sizeof record.startTimestamp.bytes);
  record.moduleName.assign(moduleName);
}

int fillRunLogError(Session& session, RunLogRecord& record, const char* functionName,
                    const char* personnelNumber, int32_t date, int32_t textErrorNumber,
                    const char* messageText, int32_t errorType) {
  // Cleared first so that a text the caller gives as empty, or one the lookup does not find,
  // leaves nothing of the previous error.
  record.functionName.clear();
  record.textErrorText.clear();
  record.dbErrorText.clear();
  record.messageText.clear();
  record.personnelNumber.assign(personnelNumber);
  record.textErrorNumber = textErrorNumber;
  record.date = date;
  record.errorType = errorType;
  record.dbErrorNumber = 0;
  record.functionName.assign(functionName);
  record.messageText.assign(messageText);
  // Only error type 1 reads the session's last error; for any other type LogSErr is 0 and LogSTxt
  // empty.
  if (errorType == 1) {
    uint32_t number = 0;
    session.getLastError(number, record.dbErrorText.data(), sizeof record.dbErrorText.bytes);
    record.dbErrorNumber = static_cast<int32_t>(number);
    replaceApostrophes(record.dbErrorText);
  }
  return SQLInsertQvs001Log(session, record);
}

int SQLInsertQvs001Log(Session& session, RunLogRecord& record) {
  LogStatement statement;
  QueryCursor cursor(statement);
  // First of all, so that answers given on another connection are never reused; both lookups then
  // run through statement and cursor before the INSERT overwrites that buffer.
  record.answers.follow(session);
  if (record.textErrorNumber != 0) lookUpErrorText(session, record, statement, cursor);
  const LogAnswers::Date logDate = logDateValue(session, record, statement, cursor);

  // Quoted only after the lookups, since textErrorText may just have been filled.
  const QuotedValue programName(session, record.programName);
  const QuotedValue startTimestamp(session, record.startTimestamp);
  const QuotedValue parameters(session, record.parameters);
  const QuotedValue schemaName(session, record.schemaName);
  const QuotedValue personnelNumber(session, record.personnelNumber);
  const QuotedValue moduleName(session, record.moduleName);
  const QuotedValue functionName(session, record.functionName);
  const QuotedValue textErrorText(session, record.textErrorText);
  const QuotedValue dbErrorText(session, record.dbErrorText);
  const QuotedValue messageText(session, record.messageText);
  // LogDtm's %s has no quotes because logDate brings its own or is NULL; LogDat takes the server's
  // time.
  formatStatement(session, statement, sizeof statement,
                  "INSERT INTO QvSystem.Qvs001Log (LogPrg, LogStz, LogPrm, LogSch,  LogPnr, LogDtm, "
                  "LogMod, LogFkt,  LogTErr, LogTTxt, LogSErr, LogSTxt,  LogMsg, LogTyp, LogDat)  "
                  "VALUES ( '%s', '%s', '%s',   '%s', '%s', %s,   '%s', '%s', %ld,   '%s', %ld, '%s',   "
                  "'%s', %ld, sysdate() ) ",
                  programName.c_str(), startTimestamp.c_str(), parameters.c_str(), schemaName.c_str(),
                  personnelNumber.c_str(), logDate.c_str(), moduleName.c_str(), functionName.c_str(),
                  static_cast<long>(record.textErrorNumber), textErrorText.c_str(),
                  static_cast<long>(record.dbErrorNumber), dbErrorText.c_str(), messageText.c_str(),
                  static_cast<long>(record.errorType));
  const int result = session.execute(cursor);
  session.freeResult(cursor);
  return result;
}

namespace {

// A key is its columns in the order of kKeyColumns, each followed by a
// zero byte, which no text of a column holds.
void appendKeyColumn(std::string& key, std::string_view column) {
  key.append(column);
  key.push_back('\0');
}

// Must name the columns in the order runLogRowKey appends them, with kKeyColumnCount as their
// number, because SQLCountQvs001Log reads each row's columns by position.
constexpr char kKeyColumns[] =
    "LogPrg, LogStz, LogPrm, LogSch, LogPnr, LogMod, LogFkt, LogTErr, LogSErr, LogSTxt, LogMsg, LogTyp";
constexpr std::size_t kKeyColumnCount = 12;

}  // namespace

std::string runLogRowKey(const RunLogRecord& record) {
  std::string key;
  for (const std::string_view column :
       {record.programName.view(), record.startTimestamp.view(), record.parameters.view(),
        record.schemaName.view(), record.personnelNumber.view(), record.moduleName.view(),
        record.functionName.view()}) {
    appendKeyColumn(key, column);
  }
  // As decimal text, to match the text in which the row's numeric columns come back.
  for (const int32_t number : {record.textErrorNumber, record.dbErrorNumber}) {
    appendKeyColumn(key, std::to_string(number));
  }
  appendKeyColumn(key, record.dbErrorText.view());
  appendKeyColumn(key, record.messageText.view());
  appendKeyColumn(key, std::to_string(record.errorType));
  return key;
}

int SQLCountQvs001Log(Session& session, const RunLogRecord& record, int& count) {
  count = 0;
  // The server compares texts by their collation, which takes letters of
  // either case and trailing blanks as equal: it only narrows the rows down
  // to the run's, and the key is compared here.
  const QuotedValue startTimestamp(session, record.startTimestamp);
  const QuotedValue parameters(session, record.parameters);
  const QuotedValue personnelNumber(session, record.personnelNumber);
  LogStatement statement;
  formatStatement(
      session, statement, sizeof statement,
      "SELECT %s FROM QvSystem.Qvs001Log  WHERE LogStz = '%s'  AND LogPrm = '%s'  AND LogPnr = '%s'",
      kKeyColumns, startTimestamp.c_str(), parameters.c_str(), personnelNumber.c_str());
  QueryCursor cursor(statement);
  int result = session.execute(cursor);
  if (result != 0) return result;
  const std::string wanted = runLogRowKey(record);
  DbRow row = nullptr;
  while ((result = session.fetchRow(cursor, row)) == 0) {
    std::string key;
    for (std::size_t column = 0; column < kKeyColumnCount; ++column) {
      // A NULL column counts as an empty text, like an empty field of the record.
      appendKeyColumn(key, row[column] != nullptr ? row[column] : "");
    }
    if (key == wanted) ++count;
  }
  session.freeResult(cursor);
  // Running out of rows is success; any other fetch result is returned, with count holding the
  // matches seen so far.
  return result == kNoFurtherRow ? 0 : result;
}
