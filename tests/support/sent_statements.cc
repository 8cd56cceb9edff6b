/*
 * Turns the statement texts a scripted session recorded into short lines for the decision tables.
 * sentInShort splits each entry at " ; " into the statements sent together. shortOne recognises
 * each statement by the start of its text and picks out the quoted values it carries. A statement
 * shortOne does not know gives an empty line, which is dropped when it stands alone. sentText
 * joins the lines.
 */
#include "tests/support/sent_statements.h"

#include <string_view>

namespace {

// The separator goes only between parts: "a" and "b" with "," give "a,b". An empty first part also
// keeps the separator from going in front of the part after it.
std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

// The quoted value after each occurrence of head ("... '<value>'") in text;
// with after given, only where the character before head is one of after.
std::vector<std::string> quotedAfter(const std::string& text, std::string_view head,
                                     std::string_view after = {}) {
  std::vector<std::string> values;
  // Each search starts one past the last hit, so overlapping occurrences are found too. A value
  // without a closing quote ends the search.
  for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    // With after "0123456789k", the head ", '" counts only right after a digit or a k. A hit at
    // the very start of the text is skipped.
    if (!after.empty() && (at == 0 || after.find(text[at - 1]) == std::string_view::npos)) continue;
    const std::size_t start = at + head.size();
    const std::size_t end = text.find('\'', start);
    if (end == std::string::npos) break;
    values.push_back(text.substr(start, end - start));
  }
  return values;
}

std::string shortOne(const std::string& text) {
  constexpr std::string_view kRowHead = "('";
  constexpr std::string_view kEquals = "= '";
  const auto starts = [&](std::string_view head) { return text.rfind(head, 0) == 0; };
  if (starts("INSERT INTO QVS321BCH")) {
    // A row's values start "('<personnel number>'"; the single statement's
    // date and time stand in str_to_date calls, a statement of many rows
    // has literals there.
    const std::vector<std::string> values = quotedAfter(text, kRowHead);
    // An array's rows follow its statement's text (ScriptedSession).
    if (text.find(" <= (") != std::string::npos) return "array " + joined(values, ",");
    // values.at(0) throws std::out_of_range when no row value was found.
    if (text.find("str_to_date") != std::string::npos && text.find("),(") == std::string::npos) {
      return "insert " + values.at(0);
    }
    return "rows " + joined(values, ",");
  }
  if (starts("INSERT INTO QvSystem.Qvs001Log")) return "log row";
  if (starts("SELECT 1 FROM QVS321BCH")) return "imported? " + joined(quotedAfter(text, kEquals), "");
  // 39 is the length of the prefix, so what remains is the timeout value.
  if (starts("SET SESSION innodb_lock_wait_timeout = ")) return "lock wait " + text.substr(39);
  if (starts("SELECT AswPnr")) return "badge " + quotedAfter(text, kEquals).at(0);
  if (starts("SELECT MndSch")) return "tenant " + joined(quotedAfter(text, kEquals), "/");
  if (starts("SELECT KstNum")) return "cost centre " + quotedAfter(text, kEquals).at(0);
  // This case must come before the general "SELECT q.k" one, which would otherwise take it.
  if (starts("SELECT q.k") && text.find("JOIN QVS321BCH") != std::string::npos) {
    return "stored? " + joined(quotedAfter(text, ", '", "0123456789k"), ",");
  }
  if (starts("SELECT q.k")) {
    const char* kind = text.find("Qvs301Asw") != std::string::npos ? "ahead badges " : "ahead cost centres ";
    return kind + joined(quotedAfter(text, ", '", "0123456789k"), ",");
  }
  // 33 is the length of the prefix; what remains is the schema name.
  if (starts("ALTER SESSION SET CURRENT_SCHEMA=")) return "switch " + text.substr(33);
  if (text == "SELECT @@GLOBAL.read_only") return "read-only?";
  if (text == "COMMIT" || text == "ROLLBACK" || text == "<reopen>") return text;
  return "";
}

}  // namespace

std::vector<std::string> sentInShort(const std::vector<std::string>& sent) {
  std::vector<std::string> lines;
  for (const std::string& entry : sent) {
    // An entry without " ; " is one statement.
    if (entry.find(" ; ") == std::string::npos) {
      if (std::string line = shortOne(entry); !line.empty()) lines.push_back(line);
      continue;
    }
    // An unknown part of a batch stays as an empty piece between the " + " separators, so the
    // batch keeps its count of statements.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = entry.find(" ; ", start);
      parts.push_back(shortOne(entry.substr(start, end - start)));
      if (end == std::string::npos) break;
      // Skips the three characters of " ; ".
      start = end + 3;
    }
    lines.push_back("batch " + joined(parts, " + "));
  }
  return lines;
}

// Every line, the last too, ends in a newline, so an empty list gives an empty text.
std::string sentText(const std::vector<std::string>& sent) {
  std::string text;
  for (const std::string& line : sentInShort(sent)) text += line + "\n";
  return text;
}
