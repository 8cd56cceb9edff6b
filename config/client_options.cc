/*
 * Reads MariaDB-style option files into a ClientOptions and answers questions about what they set.
 * OptionFileReader walks each file line by line and tracks the current group. It follows !include
 * and !includedir recursively, with a depth count that ends loops. Each option of a taken group is
 * stored under its normalised name in settings, and also in ownSettings when the group is the
 * program's own; a later line overwrites an earlier one. The ClientOptions accessors then read
 * those stored strings as switches, numbers, TLS requests, or the program's own values with
 * defaults and validity checks.
 */
#include "config/client_options.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/decimal.h"

namespace {

// Files may include each other; a chain this deep is a loop.
constexpr int kMaxIncludeDepth = 16;

// The cast keeps bytes above 0x7F from reaching isspace as negative values, which would be
// undefined.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Returns a view into the caller's storage, so the string it came from must outlive the result. A
// trailing '\r' from a CRLF line counts as blank here.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  // substr clamps to the text's size, so a text shorter than the prefix compares unequal instead
  // of throwing.
  return text.substr(0, prefix.size()) == prefix;
}

bool isTakenGroup(std::string_view group) {
  // Names are compared exactly and case matters, so "[Client]" starts a group that is not taken.
  for (const char* taken : kClientOptionGroups) {
    if (group == taken) return true;
  }
  return false;
}

// The value with its quotes and escapes resolved.
std::string valueText(std::string_view raw) {
  raw = trimmed(raw);
  // Quotes are removed only when the value starts with one; the closing quote may be of either
  // kind. For example, 'abc" gives abc, while abc" keeps its quote.
  if (!raw.empty() && (raw.front() == '\'' || raw.front() == '"')) {
    raw.remove_prefix(1);
    if (!raw.empty() && (raw.back() == '\'' || raw.back() == '"')) raw.remove_suffix(1);
  }
  std::string value;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A backslash that ends the value is kept as it stands.
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      value += raw[i];
      continue;
    }
    // For example, \\x becomes \x; an unknown escape such as \q keeps both characters.
    switch (const char next = raw[++i]) {
      case 'n':
        value += '\n';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      case 'b':
        value += '\b';
        break;
      case 's':
        value += ' ';
        break;
      case '"':
      case '\'':
      case '\\':
        value += next;
        break;
      default:
        value += '\\', value += next;
        break;
    }
  }
  return value;
}

class OptionFileReader {
 public:
  explicit OptionFileReader(ClientOptions& options) : options_(options) {}

  void readFile(const std::string& path, int depth) {
    // A file that includes itself is read 17 times, at depths 0 to 16, before this ends the chain.
    if (depth > kMaxIncludeDepth) return;
    std::ifstream in(path, std::ios::binary);
    // A directory may open as a stream; this check skips it. Only a file that opened is recorded
    // in filesRead.
    if (!in || std::filesystem::is_directory(path)) return;
    options_.filesRead.push_back(path);
    // The group is local to each call: lines before the first header of a file are not taken, an
    // included file starts with no group, and the including file goes on in its own group
    // afterwards.
    std::string group;
    std::string line;
    while (std::getline(in, line)) {
      const std::string_view text = trimmed(line);
      // Comments are recognised only at the start of a line, so a '#' after a value stays part of
      // the value.
      if (text.empty() || text.front() == '#' || text.front() == ';') continue;
      if (text.front() == '!') {
        include(text.substr(1), depth);
      } else if (text.front() == '[') {
        const std::size_t end = text.find(']');
        // A header without ']' takes the rest of the line. "[ zarnik ]" has end 9, which gives "
        // zarnik " and, once trimmed, zarnik.
        group = std::string(trimmed(text.substr(1, end == std::string_view::npos ? end : end - 1)));
      } else if (isTakenGroup(group)) {
        set(text, path, group);
      }
    }
  }

 private:
  void include(std::string_view directive, int depth) {
    const std::size_t blank = directive.find(' ');
    // The word must be followed by a space; a directive without one, or with an unknown word, is
    // ignored.
    if (blank == std::string_view::npos) return;
    const std::string_view word = directive.substr(0, blank);
    const std::string target(trimmed(directive.substr(blank)));
    if (word == "include") {
      readFile(target, depth + 1);
    } else if (word == "includedir") {
      std::vector<std::string> files;
      std::error_code error;
      // The error_code overload turns a missing directory into no entries instead of an exception.
      // Sorting the full paths makes later names win; in the test, b.cnf's port overrides a.cnf's.
      for (const auto& entry : std::filesystem::directory_iterator(target, error)) {
        if (entry.path().extension() == ".cnf") files.push_back(entry.path().string());
      }
      std::sort(files.begin(), files.end());
      for (const std::string& file : files) readFile(file, depth + 1);
    }
  }

  void set(std::string_view text, const std::string& path, const std::string& group) {
    const std::size_t equals = text.find('=');
    std::string written(trimmed(text.substr(0, equals)));
    // Names are normalised before the prefix checks, so skip_ssl becomes skip-ssl and then ssl.
    std::replace(written.begin(), written.end(), '_', '-');
    std::string_view key = written;
    ClientOptionSetting setting{std::nullopt, path, group};
    if (equals != std::string_view::npos) setting.value = valueText(text.substr(equals + 1));
    auto dropPrefix = [&key](std::string_view prefix) {
      if (!startsWith(key, prefix)) return false;
      key.remove_prefix(prefix.size());
      return true;
    };
    dropPrefix("loose-");
    // The skip-, disable- and enable- prefixes are only dropped from bare switches; "skip-ssl=1"
    // is stored under the key skip-ssl.
    if (!setting.value) {
      if (dropPrefix("skip-") || dropPrefix("disable-")) setting.value = std::string(1, '0');
      dropPrefix("enable-");
    }
    // A line such as "=1" or a bare "skip-" names no option.
    if (key.empty()) return;
    // ownSettings takes a copy first, because the next line moves the setting away.
    if (group == kProgramOptionGroup) options_.ownSettings[std::string(key)] = setting;
    options_.settings[std::string(key)] = std::move(setting);
  }

  ClientOptions& options_;
};

}  // namespace

const ClientOptionSetting* ClientOptions::find(std::string_view name) const {
  // No normalisation happens here, so callers must pass the '-' form of a name.
  const auto found = settings.find(std::string(name));
  return found == settings.end() ? nullptr : &found->second;
}

const char* ClientOptions::text(std::string_view name) const {
  const ClientOptionSetting* setting = find(name);
  // A switch set without a value also gives nullptr here; use find to tell it apart from an unset
  // name.
  return setting != nullptr && setting->value ? setting->value->c_str() : nullptr;
}

bool ClientOptions::isOn(std::string_view name) const {
  const ClientOptionSetting* setting = find(name);
  if (setting == nullptr) return false;
  if (!setting->value) return true;
  std::string word = *setting->value;
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Any other word counts as on only when parseDecimal reads it as nonzero; the tests show "off"
  // and "0" as off.
  return word == "ON" || word == "TRUE" || parseDecimal(word) != 0;
}

bool ClientOptions::tlsRequested() const {
  // An explicit ssl decides alone, even against ssl-ca. Because later settings win, [client] ssl
  // followed by [zarnik] disable-ssl is off.
  if (find("ssl") != nullptr) return isOn("ssl");
  // Verifying the server's certificate asks for TLS too: a connection in
  // clear verifies nothing, and no one asks for verification to get that.
  if (verifiesServerCertificate()) return true;
  for (const char* implying : {"ssl-ca", "ssl-capath", "ssl-cert", "ssl-key", "ssl-cipher", "tls-version"}) {
    // These imply TLS only when they have a value; a bare ssl-ca line does not.
    if (text(implying) != nullptr) return true;
  }
  return false;
}

namespace {

unsigned int positiveNumber(const char* text) {
  if (text == nullptr) return 0;
  const int32_t number = parseDecimal(text);
  // An unset name, a name without a value, and zero or negative numbers all give 0.
  return number > 0 ? static_cast<unsigned int>(number) : 0;
}

}  // namespace

unsigned int ClientOptions::connectTimeout() const { return positiveNumber(text("connect-timeout")); }

unsigned int ClientOptions::port() const { return positiveNumber(text("port")); }

namespace {

// A setting of the [zarnik] group when it is a whole number.
std::optional<unsigned int> ownWholeNumber(const ClientOptions& options, const char* name) {
  const auto found = options.ownSettings.find(name);
  // Only [zarnik] counts: a reconnect-timeout under [client] is ignored.
  if (found == options.ownSettings.end() || !found->second.value) return std::nullopt;
  const std::string_view value = trimmed(*found->second.value);
  // Only digits are accepted, so signs, blanks inside the value and an empty value are all
  // rejected.
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return static_cast<unsigned int>(parseDecimal(value));
}

std::optional<unsigned int> ownTraceLevel(const ClientOptions& options) {
  const std::optional<unsigned int> level = ownWholeNumber(options, "trace-level");
  // For example, trace-level=3 is rejected, and traceLevel falls back to 2.
  if (level && *level > static_cast<unsigned int>(kHighestTraceLevel)) return std::nullopt;
  return level;
}

}  // namespace

unsigned int ClientOptions::reconnectTimeout() const {
  // 0 is a valid value here and differs from an unset name, which gives 120.
  return ownWholeNumber(*this, "reconnect-timeout").value_or(kDefaultReconnectTimeout);
}

bool ClientOptions::reconnectTimeoutValid() const {
  // A bare reconnect-timeout line is set but has no value, so it is reported invalid.
  return ownSettings.count("reconnect-timeout") == 0 ||
         ownWholeNumber(*this, "reconnect-timeout").has_value();
}

int ClientOptions::traceLevel() const {
  return static_cast<int>(ownTraceLevel(*this).value_or(kDefaultTraceLevel));
}

bool ClientOptions::traceLevelValid() const {
  // Set but rejected, as with 3 or "two", gives false here while traceLevel uses the default.
  return ownSettings.count("trace-level") == 0 || ownTraceLevel(*this).has_value();
}

ClientOptions readClientOptions(const std::vector<std::string>& paths) {
  ClientOptions options;
  OptionFileReader reader(options);
  // Paths that cannot be opened are skipped silently; later paths override earlier ones.
  for (const std::string& path : paths) reader.readFile(path, 0);
  return options;
}
