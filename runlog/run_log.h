// The run-log record and its rows in the log table QvSystem.Qvs001Log.
//
// The record joins the run part, filled once at start, with the error part
// of the error being reported. Each reported error becomes one log row; the
// row is not committed here but by the caller's next commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/fixed_text.h"
#include "session/session.h"

// The server's answers to the two questions a log row asks before it is
// written: the text of its text number and its date number read as a
// date. They are kept for the connection that gave them, so a run that
// reports many failed bookings asks each once per connection instead of
// once per row: the text table is not changed during a run, and a reading
// of a date rests only on the session. A question that failed is asked
// again; a session that does not tell its connections apart
// (Session::identity) has nothing kept.
class LogAnswers {
 public:
  using Text = FixedText<257>;
  using Date = FixedText<40>;  // the quoted date, or NULL

  // Forgets every answer unless the session's connection gave them.
  void follow(const Session& session);

  // The answer kept for number, or nullptr.
  const Text* text(int32_t number) const { return find(texts_, number); }
  const Date* date(int32_t number) const { return find(dates_, number); }

  void keepText(int32_t number, const Text& text) { keep(texts_, number, text); }
  void keepDate(int32_t number, const Date& date) { keep(dates_, number, date); }

 private:
  template <typename Value, std::size_t kCount>
  struct Kept {
    int32_t numbers[kCount] = {};
    Value values[kCount] = {};
    std::size_t used = 0;
    std::size_t next = 0;  // the one to give up when all are used
  };

  template <typename Value, std::size_t kCount>
  static const Value* find(const Kept<Value, kCount>& kept, int32_t number) {
    for (std::size_t i = 0; i < kept.used; ++i) {
      if (kept.numbers[i] == number) return &kept.values[i];
    }
    return nullptr;
  }

  template <typename Value, std::size_t kCount>
  void keep(Kept<Value, kCount>& kept, int32_t number, const Value& value) {
    if (!keeping_ || find(kept, number) != nullptr) return;
    const std::size_t at = kept.used < kCount ? kept.used++ : kept.next;
    kept.next = (at + 1) % kCount;
    kept.numbers[at] = number;
    kept.values[at] = value;
  }

  bool keeping_ = false;
  SessionIdentity connection_;
  // A run reports one kind of error; its bookings span a few weeks.
  Kept<Text, 2> texts_;
  Kept<Date, 64> dates_;
};

struct RunLogRecord {
  // The run part.
  FixedText<31> programName;     // argument 0 after its last backslash
  FixedText<15> startTimestamp;  // local time of initRunLog, YYYYMMDDhhmmss
  FixedText<151> parameters;     // arguments 1.. joined by single blanks
  FixedText<21> schemaName;      // never filled: always written empty
  FixedText<11> moduleName;
  LogAnswers answers;
  // The error part.
  FixedText<11> personnelNumber;
  int32_t date = 0;  // the booking's DDMMYY read as one decimal number
  FixedText<51> functionName;
  int32_t textErrorNumber = 0;  // the error's text in Qvs102Whl; 0 for none
  FixedText<257> textErrorText;
  int32_t dbErrorNumber = 0;
  FixedText<257> dbErrorText;  // apostrophes turned into double quotes
  FixedText<257> messageText;
  int32_t errorType = 0;  // 1: a database error, taken from the session
};

// Clears record and fills its run part from the command line. Texts longer
// than their fields are cut.
void initRunLog(int argumentCount, const char* const* arguments, const char* moduleName,
                RunLogRecord& record);

// Fills the error part of record, the run's own (for errorType 1 with the
// session's last error), and writes its log row through session. Returns
// the result of the row's INSERT, 0 when it was written.
int fillRunLogError(Session& session, RunLogRecord& record, const char* functionName,
                    const char* personnelNumber, int32_t date, int32_t textErrorNumber,
                    const char* messageText, int32_t errorType);

// Looks up the text of record.textErrorNumber (when not 0) into
// record.textErrorText and inserts the log row. Returns the INSERT's result.
// The server's answers that record.answers keeps are not asked again.
int SQLInsertQvs001Log(Session& session, RunLogRecord& record);

// What tells the log row of record from the others of its run, as it is
// written: the run part and the error part, without the row's time and
// without what the server looks up for it (the error's text, the date). Rows
// of two records with the same key look the same; a run may write several
// (two duplicates of one person and minute).
std::string runLogRowKey(const RunLogRecord& record);

// Counts the rows of the log table whose key is that of record, compared
// byte for byte. 0 with count set; otherwise the session's code.
int SQLCountQvs001Log(Session& session, const RunLogRecord& record, int& count);
