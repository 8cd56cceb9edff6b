/*
 * Picks a command by argv[1] and runs it: each command first parses the rest of the command line
 * with parseArguments against the options it allows, then hands the work to the configuration file
 * helpers, the program's own reader, or the check and option report. Plain secrets read from
 * standard input are overwritten with zero bytes once the enciphered text is made, and show wipes
 * each entry it got from the reader after printing it. Wrong usage prints the usage text to the
 * error stream; a failure prints only its message.
 */
#include "tools/config_tool.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/program_version.h"
#include "config/config_reader.h"
#include "platform/secret_input.h"
#include "platform/secret_memory.h"
#include "tools/config_check.h"
#include "tools/config_file.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr char kUsageText[] =
    "usage: zarnik-config encipher\n"
    "       zarnik-config write FILE --host HOST --database DATABASE --user USER [--force]\n"
    "       zarnik-config show FILE [--reveal]\n"
    "       zarnik-config check FILE [--connect]\n"
    "       zarnik-config --help | --version\n"
    "\n"
    "  encipher  reads one value from standard input (a prompt without echo on a\n"
    "            terminal) and prints it enciphered, as the configuration file holds it\n"
    "  write     writes a configuration file for one connection; the password is read\n"
    "            from standard input (a prompt without echo on a terminal); --force\n"
    "            replaces an existing file\n"
    "  show      shows which entry zarnik takes for NET8, SCHEMA, LOGIN and PASS and\n"
    "            the value it ends up with (the password masked unless --reveal), and\n"
    "            warns about entries that would be taken for every key; then what a run\n"
    "            takes from the client option files (TLS, CA, certificate check, socket,\n"
    "            port), passwords never shown\n"
    "  check     says whether zarnik can use the file: one line per problem it would\n"
    "            stop on, warnings, and with --connect what the server answers when\n"
    "            zarnik connects; exit code 0 when zarnik can use it\n"
    "\n"
    "Exit codes: 0 done, 1 failed, 2 wrong usage.\n";

// The command line after the command word.
struct Arguments {
  // Every argument that does not start with "--" lands here, a lone "-" too; the commands then ask
  // for exactly one FILE, or none for encipher.
  std::vector<std::string> files;
  // Unset until given; a second occurrence is refused rather than overriding the first.
  std::optional<std::string> host;
  std::optional<std::string> database;
  std::optional<std::string> user;
  bool force = false;
  bool reveal = false;
  bool connect = false;
};

// Wrong usage: the message, then the whole usage text, exit code 2.
int usageError(const ToolStreams& streams, const std::string& message) {
  std::fprintf(streams.err, "zarnik-config: %s\n%s", message.c_str(), kUsageText);
  return kUsage;
}

// A failure after the arguments were understood: the message only, exit code 1.
int failure(const ToolStreams& streams, const std::string& message) {
  std::fprintf(streams.err, "zarnik-config: %s\n", message.c_str());
  return kFailed;
}

// Parses argv[first..argc) with the options that the command allows; false
// with message on anything else.
bool parseArguments(int argc, const char* const* argv, int first,
                    const std::vector<std::string_view>& allowed, Arguments& arguments,
                    std::string& message) {
  // A linear search over the few names a command allows; an empty list, as encipher passes,
  // refuses every option.
  auto isAllowed = [&allowed](std::string_view name) {
    for (const std::string_view option : allowed) {
      if (option == name) return true;
    }
    return false;
  };
  for (int i = first; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // Anything shorter than two characters or not starting with "--" is positional, so `show a.ini
    // -x` gives files {"a.ini", "-x"} and is refused later as two FILEs.
    if (argument.size() < 2 || argument.substr(0, 2) != "--") {
      arguments.files.emplace_back(argument);
      continue;
    }
    std::string_view name = argument;
    std::optional<std::string> inlineValue;
    // Only the first '=' splits: "--host=a=b" gives the name "--host" and the value "a=b".
    if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      inlineValue = std::string(argument.substr(equals + 1));
    }
    // The name is checked without its "=value", so "--force=1" passes here and is refused below as
    // taking no value.
    if (!isAllowed(name)) {
      message = "unknown option " + std::string(name);
      return false;
    }
    // A switch given twice is no error; it is just set true again.
    if (name == "--force" || name == "--reveal" || name == "--connect") {
      if (inlineValue) {
        message = std::string(name) + " takes no value";
        return false;
      }
      (name == "--force"    ? arguments.force
       : name == "--reveal" ? arguments.reveal
                            : arguments.connect) = true;
      continue;
    }
    // In the lists the commands pass, every allowed name that is no switch is --host, --database
    // or --user, so the last branch stands for --user.
    std::optional<std::string>& slot = name == "--host"       ? arguments.host
                                       : name == "--database" ? arguments.database
                                                              : arguments.user;
    if (slot) {
      message = std::string(name) + " is given twice";
      return false;
    }
    if (inlineValue) {
      slot = *inlineValue;
    } else if (i + 1 < argc) {
      slot = argv[++i];
    } else {
      message = std::string(name) + " needs a value";
      return false;
    }
    // An empty value is refused whichever way it came, "--host=" or "--host" followed by "".
    if (slot->empty()) {
      message = std::string(name) + " needs a value that is not empty";
      return false;
    }
  }
  return true;
}

int encipherCommand(int argc, const char* const* argv, const ToolStreams& streams) {
  Arguments arguments;
  std::string message;
  // Arguments from argv[2] on, with no option allowed.
  if (!parseArguments(argc, argv, 2, {}, arguments, message)) return usageError(streams, message);
  if (!arguments.files.empty()) {
    return usageError(streams, "encipher reads its value from standard input, not from the command line");
  }
  std::string plain;
  // The prompt goes to the error stream, so the output stream carries only the hexadecimal line.
  const SecretInput got = readSecretLine(streams.in, streams.err, "Value: ", plain);
  if (got == SecretInput::kFailed) return failure(streams, "cannot read the value from the terminal");
  if (got == SecretInput::kNoInput) return failure(streams, "no value on standard input");
  std::string hex;
  const bool fits = encipherValue(plain, hex);
  // The plain value is zeroed before the result is checked, so the failure path clears it too.
  std::fill(plain.begin(), plain.end(), '\0');
  if (!fits) {
    return failure(streams, "the value is longer than " + std::to_string(kMaxPlainValueLength) +
                                " characters or holds a zero byte");
  }
  std::fprintf(streams.out, "%s\n", hex.c_str());
  return kDone;
}

int writeCommand(int argc, const char* const* argv, const ToolStreams& streams) {
  Arguments arguments;
  std::string message;
  if (!parseArguments(argc, argv, 2, {"--host", "--database", "--user", "--force"}, arguments, message)) {
    return usageError(streams, message);
  }
  // Options may stand before or after FILE; only the count of positional arguments matters.
  if (arguments.files.size() != 1) return usageError(streams, "write needs exactly one FILE");
  if (!arguments.host || !arguments.database || !arguments.user) {
    return usageError(streams, "write needs --host, --database and --user");
  }
  // The password stays empty until it is read from standard input below.
  ConnectionSettings settings{*arguments.host, *arguments.database, *arguments.user, {}};
  const std::string prompt = "Password for " + settings.user + ": ";
  const SecretInput got = readSecretLine(streams.in, streams.err, prompt.c_str(), settings.password);
  if (got == SecretInput::kFailed) return failure(streams, "cannot read the password from the terminal");
  if (got == SecretInput::kNoInput) return failure(streams, "no password on standard input");

  std::string text;
  const bool built = buildConfigFileText(settings, text, message);
  // Zeroed whether or not the text could be built; text itself holds the values only enciphered.
  std::fill(settings.password.begin(), settings.password.end(), '\0');
  if (!built) return failure(streams, message);
  // Without --force an existing file makes writeConfigFile fail, and its error is what is
  // reported.
  if (!writeConfigFile(arguments.files[0], text, arguments.force, message)) return failure(streams, message);
  return kDone;
}

int showCommand(int argc, const char* const* argv, const ToolStreams& streams) {
  Arguments arguments;
  std::string message;
  if (!parseArguments(argc, argv, 2, {"--reveal"}, arguments, message)) return usageError(streams, message);
  if (arguments.files.size() != 1) return usageError(streams, "show needs exactly one FILE");
  const std::string& path = arguments.files[0];
  // Scanned once: the four key lines use it for line numbers, the warnings below for the whole
  // file.
  const ScannedFile file = scanConfigFile(path.c_str());
  if (!file.opened) return failure(streams, "cannot open " + path);

  std::FILE* out = streams.out;
  for (const char* key : {"NET8", "SCHEMA", "LOGIN", "PASS"}) {
    // The value comes from the program's own lookup, with the program's
    // own arguments; the scan only tells where that entry stands.
    ConfigEntry taken;
    // Empty group and number 0, the arguments of the program's own lookup, so taken holds what a
    // run gets.
    readConfigValue("", key, 0, path.c_str(), taken);
    const ScannedEntry* entry = entryTakenFor(file, key);
    std::fprintf(out, "%-7s ", key);
    if (entry == nullptr) {
      std::fprintf(out, "no entry: zarnik connects with an empty value\n");
      continue;
    }
    // The line number is printed only when scan and reader agree on number, group and key;
    // otherwise "line ?" stands, so a disagreement never shows a wrong line.
    const bool sameEntry =
        entry->number == taken.number && entry->group == taken.group.view() && entry->key == taken.key.view();
    if (sameEntry) {
      std::fprintf(out, "line %d: ", entry->valueLine);
    } else {
      std::fprintf(out, "line ?: ");
    }
    // The reader refuses such a value, so no value is shown; taken is wiped before moving to the
    // next key.
    if (taken.valueTooLong) {
      std::fprintf(out, "too long for the reader: zarnik stops with \"Konfigurationswert zu lang: %s\"\n",
                   key);
      wipeSecret(&taken, sizeof taken);
      continue;
    }
    std::string_view value = taken.value.view();
    // Without --reveal an empty password still shows as <>, since an empty value is not hidden by
    // masking.
    if (std::strcmp(key, "PASS") == 0 && !arguments.reveal) {
      std::fprintf(out, "%s", value.empty() ? "<> (empty)" : "(masked; --reveal shows it)");
    } else if (std::strcmp(key, "SCHEMA") == 0) {
      const std::string stored = printableText(value);
      // The stored text is formatted before the last character goes, e.g. stored "qvs_test;"
      // prints <qvs_test> (stored as <qvs_test;>).
      if (!value.empty()) value.remove_suffix(1);
      std::fprintf(out, "<%s> (stored as <%s>: zarnik drops the last character)",
                   printableText(value).c_str(), stored.c_str());
    } else {
      std::fprintf(out, "<%s>", printableText(value).c_str());
    }
    // A different key means the lookup stopped earlier at an entry with an empty group or number
    // 0, e.g. LOGIN answered by an earlier NET8 entry numbered 0.
    if (taken.key.view() != key) {
      std::fprintf(out, " from the entry of key <%s>", printableText(taken.key.view()).c_str());
    }
    std::fprintf(out, "\n");
    wipeSecret(&taken, sizeof taken);
  }

  // Warnings come after all four keys, then the client options; a caller can give its own option
  // sources instead of the platform's files and environment.
  for (const std::string& warning : scanWarnings(file)) std::fprintf(out, "warning: %s\n", warning.c_str());
  reportClientOptions(
      streams.optionSources != nullptr ? *streams.optionSources : currentClientOptionSources(), out);
  return kDone;
}

int checkCommand(int argc, const char* const* argv, const ToolStreams& streams) {
  Arguments arguments;
  std::string message;
  if (!parseArguments(argc, argv, 2, {"--connect"}, arguments, message)) return usageError(streams, message);
  if (arguments.files.size() != 1) return usageError(streams, "check needs exactly one FILE");
  // The exit code is the check's own.
  return checkConfigFile(
      arguments.files[0], arguments.connect,
      streams.optionSources != nullptr ? *streams.optionSources : currentClientOptionSources(), streams.out);
}

}  // namespace

int runConfigTool(int argc, const char* const* argv, const ToolStreams& streams) {
  if (argc < 2) return usageError(streams, "a command is needed");
  const std::string_view command = argv[1];
  // Help goes to the output stream with exit code 0, unlike usageError, which writes to the error
  // stream.
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsageText, streams.out);
    return kDone;
  }
  // Only a bare "--version" prints the version; "--version x" falls through to unknown command.
  if (command == "--version" && argc == 2) {
    std::fputs(programVersionText("zarnik-config").c_str(), streams.out);
    return kDone;
  }
  int result = kUsage;
  if (command == "encipher") {
    result = encipherCommand(argc, argv, streams);
  } else if (command == "write") {
    result = writeCommand(argc, argv, streams);
  } else if (command == "show") {
    result = showCommand(argc, argv, streams);
  } else if (command == "check") {
    result = checkCommand(argc, argv, streams);
  } else {
    result = usageError(streams, "unknown command " + std::string(command));
  }
  // Flushed after every command so all of its output is written before the caller goes on.
  std::fflush(streams.out);
  std::fflush(streams.err);
  return result;
}
