// A session without a server, for the tests of the run's decisions: it
// answers each statement from a script and keeps every statement it was
// sent, so that a table of cases can give a sequence of server answers and
// check the statements sent and the decisions taken. It decides nothing of
// its own: what an error number means (transaction undone, connection
// lost) comes from session/server_error.h, as it does for ServerSession.
//
// It stands for effects of nothing: the tests against a real server prove
// those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/session.h"

// One answer of the server: an error number, or rows (empty: a statement
// without rows, or a SELECT with none).
struct ScriptedAnswer {
  uint32_t error = 0;
  std::vector<std::vector<std::optional<std::string>>> rows;

  static ScriptedAnswer failing(uint32_t error) { return {error, {}}; }
  static ScriptedAnswer row(std::vector<std::optional<std::string>> columns) {
    return {0, {std::move(columns)}};
  }
};

class ScriptedSession final : public Session {
 public:
  // Every statement whose text holds needle takes its answers from this
  // rule, the first rule that matches, in the order given; the last answer
  // stays once the others are used up. A statement no rule matches succeeds
  // without rows.
  void answer(std::string needle, std::vector<ScriptedAnswer> answers);

  // The server rolls back the whole transaction on a lock wait timeout
  // (innodb_rollback_on_timeout); off unless set.
  bool rollsBackOnTimeout = false;
  // The session cannot switch multi-statement mode on: batches go one by
  // one.
  bool refusesMultipleStatements = false;
  // The server's statement limit (Session::statementLimit).
  std::size_t limit = 16 * 1024 * 1024;
  // What every connection tells of its session and server (Session::identity);
  // unknown unless set.
  SessionIdentity serverIdentity;
  // The server runs arrays (Session::executeArray); without, each array is
  // answered kArraysRefused and not sent. Before the first array of each
  // connection the session asks, as the real one does, whether the server
  // is a node of a cluster: "SELECT @@wsrep_on", answered "0" unless a rule
  // answers it. No answer refuses arrays; a failure that lost the
  // connection or undid the transaction is the array's.
  bool takesArrays = true;
  // The answers to reopen, in turn; 0 (success) once they are used up.
  std::deque<int> reopenAnswers;

  // Everything sent, in order: each statement's text, a multi-statement as
  // one entry of its texts joined by " ; ", an array as its statement's
  // text, " <= ", and its rows as "('value','value',...)" joined by ",",
  // "<reopen>" for each reopen.
  const std::vector<std::string>& sent() const { return sent_; }

  int execute(QueryCursor& cursor) override;
  int executeKeepingLastError(QueryCursor& cursor) override;
  int executeSessionSetting(QueryCursor& cursor) override;
  int executeMultiple(std::string_view text, QueryCursor& cursor) override;
  int nextResult(QueryCursor& cursor) override;
  int executeArray(const TextRows& rows) override;
  int fetchRow(QueryCursor& cursor, DbRow& row) override;
  int freeResult(QueryCursor& cursor) override;
  int rollback() override;
  int reopen(unsigned int waitSeconds) override;
  void close() override { closed_ = true; }
  bool escapeText(std::string_view value, char* output, std::size_t outputSize) override;
  const DbLastError& lastError() const override { return lastError_; }
  uint32_t transactionUndoneBy() const override { return transactionUndoneBy_; }
  uint32_t connectionLostBy() const override { return connectionLostBy_; }
  std::size_t statementLimit() const override { return limit; }
  const SessionIdentity& identity() const override { return serverIdentity; }

  ~ScriptedSession() override;

 private:
  struct Rule {
    std::string needle;
    std::vector<ScriptedAnswer> answers;
    std::size_t next = 0;
  };
  struct Result;

  ScriptedAnswer answerFor(std::string_view text);
  bool hasRule(std::string_view text) const;
  int askCluster();
  int run(std::string_view text, QueryCursor& cursor);
  int take(const ScriptedAnswer& answer, std::string_view text, QueryCursor& cursor);
  void store(const ScriptedAnswer& answer, QueryCursor& cursor);

  std::vector<Rule> rules_;
  std::vector<std::string> sent_;
  std::deque<ScriptedAnswer> pending_;  // of the multi-statement last sent
  std::vector<std::string> pendingTexts_;
  DbLastError lastError_;
  std::string errorText_;
  uint32_t transactionUndoneBy_ = 0;
  uint32_t connectionLostBy_ = 0;
  bool closed_ = false;
  bool arrayPrepared_ = false;  // on this connection
};
