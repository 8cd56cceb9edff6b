#include "tests/support/sent_statements.h"

#include <regex>
#include <string_view>

namespace {

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

// The first quoted value of each parenthesised group after VALUES, or of
// each derived-table row.
std::vector<std::string> quotedAfter(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> values;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
       ++it) {
    values.push_back((*it)[1]);
  }
  return values;
}

std::string shortOne(const std::string& text) {
  static const std::regex kRowHead(R"(\('([^']*)')");
  static const std::regex kEquals(R"(= '([^']*)')");
  static const std::regex kDerived(R"((?:AS k|SELECT \d+), '([^']*)')");
  const auto starts = [&](std::string_view head) { return text.rfind(head, 0) == 0; };
  if (starts("INSERT INTO QVS321BCH")) {
    // A row's values start "('<personnel number>'"; the single statement's
    // date and time stand in str_to_date calls, a statement of many rows
    // has literals there.
    const std::vector<std::string> values = quotedAfter(text, kRowHead);
    if (text.find("str_to_date") != std::string::npos && text.find("),(") == std::string::npos) {
      return "insert " + values.at(0);
    }
    return "rows " + joined(values, ",");
  }
  if (starts("INSERT INTO QvSystem.Qvs001Log")) return "log row";
  if (starts("SELECT 1 FROM QVS321BCH")) return "imported? " + joined(quotedAfter(text, kEquals), "");
  if (starts("SET SESSION innodb_lock_wait_timeout = ")) return "lock wait " + text.substr(39);
  if (starts("SELECT AswPnr")) return "badge " + quotedAfter(text, kEquals).at(0);
  if (starts("SELECT MndSch")) return "tenant " + joined(quotedAfter(text, kEquals), "/");
  if (starts("SELECT KstNum")) return "cost centre " + quotedAfter(text, kEquals).at(0);
  if (starts("SELECT q.k")) {
    const char* kind = text.find("Qvs301Asw") != std::string::npos ? "ahead badges " : "ahead cost centres ";
    return kind + joined(quotedAfter(text, kDerived), ",");
  }
  if (starts("ALTER SESSION SET CURRENT_SCHEMA=")) return "switch " + text.substr(33);
  if (text == "COMMIT" || text == "ROLLBACK" || text == "<reopen>") return text;
  return "";
}

}  // namespace

std::vector<std::string> sentInShort(const std::vector<std::string>& sent) {
  std::vector<std::string> lines;
  for (const std::string& entry : sent) {
    if (entry.find(" ; ") == std::string::npos) {
      if (std::string line = shortOne(entry); !line.empty()) lines.push_back(line);
      continue;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = entry.find(" ; ", start);
      parts.push_back(shortOne(entry.substr(start, end - start)));
      if (end == std::string::npos) break;
      start = end + 3;
    }
    lines.push_back("batch " + joined(parts, " + "));
  }
  return lines;
}

std::string sentText(const std::vector<std::string>& sent) {
  std::string text;
  for (const std::string& line : sentInShort(sent)) text += line + "\n";
  return text;
}
