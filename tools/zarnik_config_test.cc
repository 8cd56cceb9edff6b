// zarnik-config: its commands run in-process (streams from temporary files)
// and as a process (standard input from a file, or a terminal), and its
// written files read back through the program's own configuration reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config_reader.h"
#include "config/value_cipher.h"
#include "tests/support/temp_dir.h"
#include "tools/config_file.h"
#include "tools/config_tool.h"

// Passed to posix_spawn so the child runs with this test process's environment.
extern char** environ;

namespace {

// exitCode stays -1 when the child cannot be spawned or does not exit normally, so such a run
// fails every exit-code expectation.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The tool leaves the stream at the end of what it wrote, so it is rewound first. The text is then
// read in 4096-byte pieces until fread returns 0.
std::string readStream(std::FILE* stream) {
  std::string text;
  std::rewind(stream);
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, got);
  return text;
}

// What show reports when no client option file is found and neither
// MYSQL_UNIX_PORT nor MYSQL_TCP_PORT is set.
constexpr char kNoOptionFiles[] =
    "option files (groups [client], [client-server], [client-mariadb], [zarnik]): none found\n"
    "TLS     not asked for: the connection is not encrypted\n"
    "socket  the client library's default\n"
    "port    the client library's default\n"
    "reconnect-timeout 120 s (the default)\n"
    "trace-level 2: messages, trace and sorted list (the default)\n";

// The tool in this process, input as the bytes of standard input; show
// reads the option files of sources, none unless given.
ToolRun runInProcess(std::vector<std::string> arguments, const std::string& input = "",
                     const ClientOptionSources& sources = {}) {
  // argv[0] is the program name, as for main, so argc counts it. argv holds pointers into
  // arguments, a copy that lives until the function returns, and ends with a null pointer.
  arguments.insert(arguments.begin(), "zarnik-config");
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  // The three streams are temporary files. The input is written and rewound so the tool reads it
  // from its first byte.
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  ToolRun run;
  run.exitCode =
      runConfigTool(static_cast<int>(arguments.size()), argv.data(), ToolStreams{in, out, err, &sources});
  run.out = readStream(out);
  run.err = readStream(err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return run;
}

// The installed-style executable as a child process.
ToolRun runAsProcess(const TempDir& dir, std::vector<std::string> arguments, const std::string& input) {
  // argv[0] is the binary's path, which posix_spawn runs as given, without a PATH search.
  arguments.insert(arguments.begin(), ZARNIK_CONFIG_BINARY);
  // Standard input is a file written beforehand, never a terminal. Output and errors go to files
  // opened with truncation, so each run in the same folder starts them empty.
  const std::string inPath = dir.write("stdin", input);
  const std::string outPath = dir.file("stdout");
  const std::string errPath = dir.file("stderr");
  std::vector<char*> argv;
  // posix_spawn takes non-const char pointers, hence data() on the mutable copies in arguments.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ToolRun run;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // If the spawn fails, the run comes back with exitCode -1 and empty output.
  if (spawned != 0) return run;
  int status = 0;
  // The output files are read only after waitpid, when the child has finished writing them.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = readFileBytes(outPath);
  run.err = readFileBytes(errPath);
  return run;
}

// An entry that no lookup takes stays default-constructed: number 0 and an empty key, as the TITEL
// checks below rely on.
ConfigEntry lookup(const std::string& path, const char* key) {
  ConfigEntry entry;
  readConfigValue("", key, 0, path.c_str(), entry);  // the program's own lookup
  return entry;
}

int fileMode(const std::string& path) {
  struct stat status {};
  // Returns -1 when stat fails, as for a file that was never created.
  if (stat(path.c_str(), &status) != 0) return -1;
  // The mask keeps the permission bits together with set-user-id, set-group-id and sticky, and
  // drops the file-type bits, so 0600 compares directly.
  return static_cast<int>(status.st_mode & 07777);
}

// Holds an apostrophe and one backslash, characters that any quoting or escaping on the way
// through writer and reader would alter.
const char kPassword[] = "Kst'Wechsel\\2026";

// The file written for localhost / qvs_demo / zarnik / kPassword: the same
// texts as the first four entries of tests/data/sample.ini.
const char kWrittenFile[] =
    ";DATENBANK;\r\n"
    "1;NET8;40B82169D703CF72E01C1998DA81B150\r\n"
    ";DATENBANK;\r\n"
    "2;SCHEMA;E3EB4EFE00CB139F4C04774B903F630A\r\n"
    ";DATENBANK;\r\n"
    "3;LOGIN;D2E44EBD2D5A7B4A\r\n"
    ";DATENBANK;\r\n"
    "4;PASS;BFBCC67EE9A6E92246CF60B2F248B1C5\r\n";

// The password is not on the command line; each caller feeds it on standard input.
std::vector<std::string> writeArguments(const std::string& path) {
  return {"write", path, "--host", "localhost", "--database", "qvs_demo", "--user", "zarnik"};
}

TEST(ZarnikConfigWrite, WritesAFileThatTheProgramsReaderReadsToTheFourValues) {
  TempDir dir;
  const std::string path = dir.file("ORVANTIS.INI");
  // The password ends in CRLF. The written file still equals kWrittenFile, so the line end, CR
  // included, is not part of the stored password.
  const ToolRun run = runInProcess(writeArguments(path), std::string(kPassword) + "\r\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");  // no prompt when standard input is not a terminal
  EXPECT_EQ(readFileBytes(path), kWrittenFile);
  // Read and write for the owner only, nothing for group or others.
  EXPECT_EQ(fileMode(path), 0600);

  // Reading back through readConfigValue shows the program's own lookup gets the four values, not
  // only that the bytes match.
  EXPECT_EQ(lookup(path, "NET8").value.view(), "localhost");
  EXPECT_EQ(lookup(path, "SCHEMA").value.view(), "qvs_demo;");  // the program drops the ';'
  EXPECT_EQ(lookup(path, "LOGIN").value.view(), "zarnik");
  EXPECT_EQ(lookup(path, "PASS").value.view(), kPassword);
  // Each lookup takes the entry of its own key: no entry stands for all.
  EXPECT_EQ(lookup(path, "NET8").number, 1);
  EXPECT_EQ(lookup(path, "PASS").number, 4);
  EXPECT_EQ(lookup(path, "TITEL").number, 0);  // no entry is taken for another key
  EXPECT_TRUE(lookup(path, "TITEL").key.empty());
}

TEST(ZarnikConfigWrite, RoundTripsValuesOfEveryLengthTheReaderTakes) {
  // The second case sits at the accepted limits: 95 characters of database, to which the stored
  // ';' adds one, and 96 of user and password. Eight characters fill exactly one 16-digit block. A
  // CR inside the password survives because only the line end is cut.
  const struct {
    std::string host, database, user, password;
  } cases[] = {
      {"h", "d", "u", ""},                                                                   // empty password
      {"db.example.com", std::string(95, 'n'), std::string(96, 'u'), std::string(96, 'p')},  // the limits
      {"10.0.0.7", "qvs;mandant", "a;b", "p;w\x01\xE4\xFF"},  // semicolons, control and high bytes
      {"12345678", "1234567", "87654321", "1234\r567"},       // exactly one block; a CR inside is kept
  };
  for (const auto& c : cases) {
    // A new folder per case, so each write creates its file and never meets an existing one.
    TempDir dir;
    const std::string path = dir.file("ini");
    const ToolRun run = runInProcess(
        {"write", path, "--host", c.host, "--database", c.database, "--user", c.user}, c.password + "\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(lookup(path, "NET8").value.view(), c.host);
    // The reader's lookup returns the database with the extra ';' the writer adds; dropping it is
    // left to the program.
    EXPECT_EQ(lookup(path, "SCHEMA").value.view(), c.database + ";");
    EXPECT_EQ(lookup(path, "LOGIN").value.view(), c.user);
    // The host is streamed so a failure names its case.
    EXPECT_EQ(lookup(path, "PASS").value.view(), c.password) << c.host;
  }
}

TEST(ZarnikConfigWrite, RefusesValuesTheReaderCannotTakeAndLeavesNoFile) {
  // One character over each limit, and a zero byte inside the password, built with an explicit
  // length because a plain literal would end at the zero. The last case gives empty input, so
  // there is no password line at all.
  const struct {
    std::vector<std::string> options;
    std::string password;
    std::string message;
  } cases[] = {
      {{"--host", std::string(97, 'h'), "--database", "d", "--user", "u"},
       "pw",
       "zarnik-config: the host is longer than 96 characters or holds a zero byte\n"},
      {{"--host", "h", "--database", std::string(96, 'd'), "--user", "u"},
       "pw",
       "zarnik-config: the database is longer than 95 characters or holds a zero byte\n"},
      {{"--host", "h", "--database", "d", "--user", "u"},
       std::string(97, 'p'),
       "zarnik-config: the password is longer than 96 characters or holds a zero byte\n"},
      {{"--host", "h", "--database", "d", "--user", "u"},
       std::string("p\0w", 3),
       "zarnik-config: the password is longer than 96 characters or holds a zero byte\n"},
      {{"--host", "h", "--database", "d", "--user", "u"},
       "",
       "zarnik-config: no password on standard input\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::vector<std::string> arguments = {"write", dir.file("ini")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ToolRun run = runInProcess(arguments, c.password);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, c.message);
    // A refused value leaves nothing behind, not even an empty file.
    EXPECT_FALSE(fileExists(dir.file("ini")));
  }
}

TEST(ZarnikConfigWrite, KeepsAnExistingFileUnlessForcedAndThenReplacesItOwnerOnly) {
  TempDir dir;
  // An existing file with other content, given mode 0644 so the later checks can tell whether the
  // mode changed.
  const std::string path = dir.write("ORVANTIS.INI", "product file\r\n");
  chmod(path.c_str(), 0644);
  const ToolRun refused = runAsProcess(dir, writeArguments(path), std::string(kPassword) + "\n");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "zarnik-config: " + path + " exists already (--force replaces it)\n");
  // The refusal leaves both the content and the mode as they were.
  EXPECT_EQ(readFileBytes(path), "product file\r\n");
  EXPECT_EQ(fileMode(path), 0644);

  std::vector<std::string> forced = writeArguments(path);
  forced.push_back("--force");
  // With --force the old file is replaced, and the new one has mode 0600 although the old one had
  // 0644.
  const ToolRun replaced = runAsProcess(dir, forced, std::string(kPassword) + "\n");
  EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
  EXPECT_EQ(readFileBytes(path), kWrittenFile);
  EXPECT_EQ(fileMode(path), 0600);

  // The folder does not exist, so creating the file fails; the message carries the system's text
  // for that failure.
  const ToolRun missingFolder = runInProcess(writeArguments(dir.file("no/such/ORVANTIS.INI")), "pw\n");
  EXPECT_EQ(missingFolder.exitCode, 1);
  EXPECT_EQ(missingFolder.err, "zarnik-config: cannot create " + dir.file("no/such/ORVANTIS.INI") +
                                   ": No such file or directory\n");
}

TEST(ZarnikConfigWrite, CreatesTheFileOwnerOnlyWhateverTheUmask) {
  TempDir dir;
  // With umask 0 nothing narrows the mode the tool creates the file with, so 0600 here shows the
  // tool asks for owner-only itself. The old mask is restored at once so later tests in this
  // process create files as before.
  const mode_t previous = umask(0);
  const ToolRun run = runInProcess(writeArguments(dir.file("ini")), "pw\n");
  umask(previous);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(fileMode(dir.file("ini")), 0600);
}

// Each of the six keys: its stored value is deciphered and fed to encipher, and the output must be
// the stored text again.
TEST(ZarnikConfigEncipher, PrintsTheTextThatTheSampleFileHoldsForTheSameValue) {
  // Every value of tests/data/sample.ini, deciphered and enciphered again,
  // gives its stored text back.
  const std::string sample = std::string(ZARNIK_SOURCE_DIR) + "/tests/data/sample.ini";
  int checked = 0;
  for (const char* key : {"NET8", "SCHEMA", "LOGIN", "PASS", "TITEL", "ACHT"}) {
    // Each key scans the file anew; if a key occurs more than once, the loop keeps its last entry.
    const ScannedFile file = scanConfigFile(sample.c_str());
    const ScannedEntry* stored = nullptr;
    for (const ScannedEntry& entry : file.entries) {
      if (entry.key == key) stored = &entry;
    }
    ASSERT_NE(stored, nullptr) << key;
    // Zeroed, so the text handed to encipher ends at the first zero byte wherever the deciphered
    // value stops.
    char plain[201] = {};
    decryptConfigValue(stored->value.c_str(), plain, sizeof plain, kConfigKeyText);
    const ToolRun run = runInProcess({"encipher"}, std::string(plain) + "\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, stored->value + "\n") << key;
    ++checked;
  }
  EXPECT_EQ(checked, 6);
}

TEST(ZarnikConfigEncipher, ReadsOneLineWithoutItsLineEnd) {
  // Every case runs as a process reading its input from a file, so no prompt appears. One folder
  // serves all cases because stdin, stdout and stderr are rewritten each time.
  TempDir dir;
  // Only the first line counts, whether it ends in LF, in CRLF or not at all. A bare line end is
  // the empty value and prints an empty line, while input with no byte at all is an error. 97
  // characters exceed the limit of 96.
  const struct {
    std::string input;
    int exitCode;
    std::string out;
    std::string err;
  } cases[] = {
      {"localhost\n", 0, "40B82169D703CF72E01C1998DA81B150\n", ""},
      {"localhost\r\n", 0, "40B82169D703CF72E01C1998DA81B150\n", ""},
      {"localhost", 0, "40B82169D703CF72E01C1998DA81B150\n", ""},
      {"localhost\nsecond line\n", 0, "40B82169D703CF72E01C1998DA81B150\n", ""},
      {"\n", 0, "\n", ""},  // the empty value is stored as the empty text
      {"", 1, "", "zarnik-config: no value on standard input\n"},
      {std::string(97, 'x') + "\n", 1, "",
       "zarnik-config: the value is longer than 96 characters or holds a zero byte\n"},
  };
  for (const auto& c : cases) {
    const ToolRun run = runAsProcess(dir, {"encipher"}, c.input);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.input;
    EXPECT_EQ(run.out, c.out) << c.input;
    EXPECT_EQ(run.err, c.err) << c.input;
  }
}

// A terminal for the child: it must prompt, not echo what is typed, and
// leave the terminal as it found it.
TEST(ZarnikConfigEncipher, PromptsWithoutEchoOnATerminalAndRestoresIt) {
  // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal. grantpt
  // and unlockpt must succeed before the slave side can be opened.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);

  // The child gets the slave as standard input, output and error, so the tool sees a terminal on
  // all three. Status 127 after a failed execl makes the exit-code expectation fail.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    // The child drops its copy of the master. The parent keeps the slave open for the ECHO check
    // after the child has ended.
    close(master);
    execl(ZARNIK_CONFIG_BINARY, ZARNIK_CONFIG_BINARY, "encipher", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  // Reads what the child wrote until poll times out. With a timeout above 100 ms it stops as soon
  // as the prompt is on screen, so the first call waits up to 10 s for the prompt. The second
  // call, at 100 ms, collects the rest until the terminal stays quiet that long.
  auto readScreen = [&](int timeoutMs) {
    pollfd waiting{master, POLLIN, 0};
    while (poll(&waiting, 1, timeoutMs) > 0) {
      char buffer[256];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      screen.append(buffer, static_cast<std::size_t>(got));
      if (screen.find("Value: ") != std::string::npos && timeoutMs > 100) break;
    }
  };
  readScreen(10000);
  ASSERT_NE(screen.find("Value: "), std::string::npos) << screen;
  // Typed like a line at the keyboard; 10 is the length of "localhost\n".
  ASSERT_EQ(write(master, "localhost\n", 10), 10);
  int status = 0;
  // waitpid comes first, so the whole result has been written before the last read.
  waitpid(pid, &status, 0);
  readScreen(100);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The terminal shows the prompt, the line end of Enter and the result, but
  // not the typed value.
  EXPECT_EQ(screen, "Value: \r\n40B82169D703CF72E01C1998DA81B150\r\n");
  // Read on the slave after the child ended: ECHO is expected to be set, that is, switched back on
  // by the tool before it exited.
  termios settings{};
  ASSERT_EQ(tcgetattr(slave, &settings), 0);
  EXPECT_NE(settings.c_lflag & ECHO, 0u);
  close(slave);
  close(master);
}

TEST(ZarnikConfigUsage, WrongCommandLinesGiveTheUsageTextAndExitCode2) {
  // Each command line is wrong in one way, and the message names it: a missing or unknown command,
  // a value given to encipher as an argument, an option missing, repeated, empty or without a
  // value, an unknown option, a value on --force, or a FILE count other than one.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{}, "a command is needed"},
      {{"decipher"}, "unknown command decipher"},
      {{"encipher", "localhost"}, "encipher reads its value from standard input, not from the command line"},
      {{"write", "f", "--host", "h", "--database", "d"}, "write needs --host, --database and --user"},
      {{"write", "--host", "h", "--database", "d", "--user", "u"}, "write needs exactly one FILE"},
      {{"write", "f", "g", "--host", "h", "--database", "d", "--user", "u"}, "write needs exactly one FILE"},
      {{"write", "f", "--host", "h", "--host", "i", "--database", "d", "--user", "u"},
       "--host is given twice"},
      {{"write", "f", "--host", "", "--database", "d", "--user", "u"},
       "--host needs a value that is not empty"},
      {{"write", "f", "--database", "d", "--user", "u", "--host"}, "--host needs a value"},
      {{"write", "f", "--host", "h", "--database", "d", "--user", "u", "--password", "x"},
       "unknown option --password"},
      {{"write", "f", "--host", "h", "--database", "d", "--user", "u", "--force=yes"},
       "--force takes no value"},
      {{"write", "f", "--host", "h", "--database", "d", "--user", "u", "--reveal"},
       "unknown option --reveal"},
      {{"show"}, "show needs exactly one FILE"},
      {{"show", "f", "--force"}, "unknown option --force"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // "pw\n" on standard input means no case can fail for want of input, so the exit code 2 has to
    // come from the command line.
    const ToolRun run = runInProcess(c.arguments, "pw\n");
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_EQ(run.out, "");
    // rfind at 0 checks only the start: the message, then the first usage line; the rest of the
    // usage text may be anything.
    ASSERT_EQ(run.err.rfind("zarnik-config: " + c.message + "\nusage: zarnik-config encipher\n", 0), 0)
        << run.err;
  }
  // --help is no error: the usage goes to standard output with exit 0.
  const ToolRun help = runInProcess({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: zarnik-config encipher\n", 0), 0);
  EXPECT_EQ(help.err, "");
}

TEST(ZarnikConfigWrite, AcceptsOptionsWithEqualsSignsAndInAnyOrder) {
  TempDir dir;
  const std::string path = dir.file("ini");
  // The = forms, --force before the path, and the path between the options still give the same
  // file as the plain form.
  const ToolRun run =
      runInProcess({"write", "--user=zarnik", "--force", "--database=qvs_demo", path, "--host=localhost"},
                   std::string(kPassword) + "\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(readFileBytes(path), kWrittenFile);
}

TEST(ZarnikConfigShow, ShowsWhatTheProgramTakesFromAWrittenFile) {
  TempDir dir;
  const std::string path = dir.write("ini", kWrittenFile);
  // Run as a process, show reads this machine's option files, so only the part before "option
  // files" is compared exactly.
  const ToolRun masked = runAsProcess(dir, {"show", path}, "");
  EXPECT_EQ(masked.exitCode, 0);
  EXPECT_EQ(masked.err, "");
  // The option files that follow are this machine's.
  EXPECT_EQ(masked.out.substr(0, masked.out.find("option files")),
            "NET8    line 2: <localhost>\n"
            "SCHEMA  line 4: <qvs_demo> (stored as <qvs_demo;>: zarnik drops the last character)\n"
            "LOGIN   line 6: <zarnik>\n"
            "PASS    line 8: (masked; --reveal shows it)\n");
  EXPECT_NE(masked.out.find("\noption files (groups [client], [client-server], [client-mariadb], [zarnik]):"),
            std::string::npos);
  // In process and with no sources, the option part is fixed, so the whole output is compared;
  // --reveal puts the deciphered password between the brackets.
  const ToolRun revealed = runInProcess({"show", "--reveal", path});
  EXPECT_EQ(revealed.exitCode, 0);
  EXPECT_EQ(revealed.out,
            "NET8    line 2: <localhost>\n"
            "SCHEMA  line 4: <qvs_demo> (stored as <qvs_demo;>: zarnik drops the last character)\n"
            "LOGIN   line 6: <zarnik>\n"
            "PASS    line 8: <Kst'Wechsel\\2026>\n" +
                std::string(kNoOptionFiles));
}

TEST(ZarnikConfigShow, WarnsAboutEntriesTakenForEveryKeyAndValuesThatAreNoCipherText) {
  TempDir dir;
  std::string hostHex;
  std::string userHex;
  ASSERT_TRUE(encipherValue("dbhost", hostHex));
  // The value starts with a control byte, which show prints escaped as \x01.
  ASSERT_TRUE(encipherValue("\x01op", userHex));
  const std::string path =
      dir.write("ini",
                ";DATENBANK;\r\n"
                "1;NET8;" +
                    hostHex +
                    "\r\n"
                    ";ANZEIGE;\r\n"
                    "0;TITEL;" +
                    userHex +
                    "\r\n"             // number 0: taken for SCHEMA, LOGIN and PASS
                    "DATENBANK\r\n"    // no group field: the empty group
                    "7;PASS;4a5b\r\n"  // lower-case, a partial block
                    ";DATENBANK;\r\n"
                    "8;LOGIN;" +
                    std::string(400, 'A') +
                    "\r\n"               // longer than the reader takes
                    ";DATENBANK;\r\n");  // read as the value line after the rest of line 8
  const ToolRun run = runInProcess({"show", path});
  // Warnings do not change show's exit code.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(
      run.out,
      "NET8    line 2: <dbhost>\n"
      "SCHEMA  line 4: <\\x01o> (stored as <\\x01op>: zarnik drops the last character) from the entry of key "
      "<TITEL>\n"
      "LOGIN   line 4: <\\x01op> from the entry of key <TITEL>\n"
      "PASS    line 4: (masked; --reveal shows it) from the entry of key <TITEL>\n"
      "warning: lines 3-4 (TITEL): the number 0: every lookup that reaches this entry takes it\n"
      "warning: lines 5-6 (PASS): an empty group: every lookup that reaches this entry takes it\n"
      "warning: lines 5-6 (PASS): the value is not whole blocks of 16 upper-case hexadecimal digits\n"
      "warning: lines 7-8 (LOGIN): a line longer than the reader takes; its rest counts as the next line\n"
      "warning: lines 7-8 (LOGIN): the value is longer than the reader takes\n"
      "warning: lines 8-9 (DATENBANK): an empty group and the number 0: every lookup that reaches this entry "
      "takes it\n"
      "warning: lines 8-9 (DATENBANK): a line longer than the reader takes; its rest counts as the next "
      "line\n"
      "warning: lines 8-9 (DATENBANK): the value is not whole blocks of 16 upper-case hexadecimal digits\n" +
          std::string(kNoOptionFiles));
}

TEST(ZarnikConfigShow, ReportsMissingEntriesValuesTooLongAndUnreadableFiles) {
  TempDir dir;
  // One NET8 entry with a 202-digit value, followed by a group line with no value line after it.
  const std::string path = dir.write("ini",
                                     ";DATENBANK;\r\n"
                                     "1;NET8;" +
                                         std::string(202, '0') +
                                         "\r\n"
                                         ";DATENBANK;\r\n");
  const ToolRun run = runInProcess({"show", path});
  // A value too long is reported, but show still exits 0; the missing file below is what gives
  // exit 1.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(
      run.out,
      "NET8    line 2: too long for the reader: zarnik stops with \"Konfigurationswert zu lang: NET8\"\n"
      "SCHEMA  no entry: zarnik connects with an empty value\n"
      "LOGIN   no entry: zarnik connects with an empty value\n"
      "PASS    no entry: zarnik connects with an empty value\n"
      "warning: lines 1-2 (NET8): the value is longer than the reader takes\n"
      "warning: line 3: a last line without a value line; the reader ignores it\n" +
          std::string(kNoOptionFiles));

  const ToolRun missing = runInProcess({"show", dir.file("missing.ini")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "zarnik-config: cannot open " + dir.file("missing.ini") + "\n");
}

// show reports what a run takes from the client option files: the files
// read, TLS, the CA, the certificate check, socket and port with the
// variables that win over the files, and what a run leaves there; a
// password is named, never shown.
TEST(ZarnikConfigShow, ReportsWhatARunTakesFromTheClientOptionFiles) {
  TempDir dir;
  const std::string path = dir.write("ini", kWrittenFile);
  // system sets the socket in [client-server]. home sets a password, a CA and a port in [client],
  // and verification, a character set and a connect timeout in [zarnik].
  const std::string system = dir.write("system.cnf", "[client-server]\nsocket = /run/mysqld/mysqld.sock\n");
  const std::string home = dir.write(
      "home.cnf",
      "[client]\npassword=Geheim'1\nssl-ca=/etc/zarnik/ca.pem\nport=3307\n[zarnik]\nssl-verify-server-cert\n"
      "default-character-set=utf8mb4\nconnect-timeout=10\n");
  const std::string tail =
      "NET8    line 2: <localhost>\n"
      "SCHEMA  line 4: <qvs_demo> (stored as <qvs_demo;>: zarnik drops the last character)\n"
      "LOGIN   line 6: <zarnik>\n"
      "PASS    line 8: (masked; --reveal shows it)\n"
      "option files (groups [client], [client-server], [client-mariadb], [zarnik]):\n"
      "  read " +
      system +
      "\n"
      "  read " +
      home + "\n";
  // The first file of the list does not exist, so no "read" line names it. The two empty strings
  // mean neither MYSQL_UNIX_PORT nor MYSQL_TCP_PORT is set.
  const ToolRun fromFiles = runInProcess({"show", path}, "", {{dir.file("none.cnf"), system, home}, "", ""});
  EXPECT_EQ(fromFiles.exitCode, 0);
  EXPECT_EQ(fromFiles.out,
            tail + "TLS     asked for (ssl-ca in " + home +
                " [client])\n"
                "CA      /etc/zarnik/ca.pem (ssl-ca in " +
                home +
                " [client])\n"
                "server certificate will be verified: signed by the CA and made out to the host "
                "(ssl-verify-server-cert in " +
                home +
                " [zarnik])\n"
                "socket  /run/mysqld/mysqld.sock (socket in " +
                system +
                " [client-server])\n"
                "port    3307 (port in " +
                home +
                " [client])\n"
                "connect-timeout 10 s (connect-timeout in " +
                home +
                " [zarnik])\n"
                "reconnect-timeout 120 s (the default)\n"
                "trace-level 2: messages, trace and sorted list (the default)\n"
                "not taken: password in " +
                home +
                " [client]\n"
                "not taken: default-character-set in " +
                home +
                " [zarnik]\n"
                // No such file here: show says so.
                "warning: ssl-ca in " +
                home +
                " [client]: /etc/zarnik/ca.pem cannot be read: a connection as this user fails "
                "with dbConnect_Error: 2026\n");
  // The password's text appears nowhere, only its name under "not taken".
  EXPECT_EQ(fromFiles.out.find("Geheim"), std::string::npos);

  // The variables win over the files for socket and port, and even with --reveal the option file's
  // password is not shown.
  const ToolRun fromVariables =
      runInProcess({"show", "--reveal", path}, "", {{system, home}, "/tmp/test.sock", "3310"});
  EXPECT_EQ(fromVariables.out.find("Geheim"), std::string::npos);
  EXPECT_NE(fromVariables.out.find("socket  /tmp/test.sock (MYSQL_UNIX_PORT); socket in " + system +
                                   " [client-server] is not taken\n"
                                   "port    3310 (MYSQL_TCP_PORT); port in " +
                                   home + " [client] is not taken\n"),
            std::string::npos)
      << fromVariables.out;

  // skip-ssl in [zarnik] turns TLS off although [client] gives a CA, and show names it as ssl in
  // [zarnik].
  const std::string clear =
      dir.write("clear.cnf", "[client]\nssl-ca=/etc/zarnik/ca.pem\n[zarnik]\nskip-ssl\n");
  const ToolRun switchedOff = runInProcess({"show", path}, "", {{clear}, "", ""});
  EXPECT_NE(switchedOff.out.find("TLS     not asked for (ssl in " + clear +
                                 " [zarnik]): the connection is not encrypted\n"),
            std::string::npos)
      << switchedOff.out;
}

// show reports how long a run tries to make a lost connection again and
// how much of the trace it prints: only the program's own group sets them,
// and a value that is not one of the accepted numbers leaves the default.
TEST(ZarnikConfigShow, ReportsTheReconnectTimeLimitAndTheTraceLevel) {
  TempDir dir;
  const std::string path = dir.write("ini", kWrittenFile);
  // One option file, rewritten by each case; only the output after the port line depends on it.
  const std::string cnf = dir.file("my.cnf");
  const std::string defaultTrace = "trace-level 2: messages, trace and sorted list (the default)\n";
  const std::string defaultReconnect = "reconnect-timeout 120 s (the default)\n";
  // Both the dash and the underscore spelling are read. 2m and 3 are refused and leave the
  // default, and a bare trace-level counts as the empty value. Settings in [client] or
  // [client-server] are listed as not taken.
  const struct {
    const char* optionFile;
    std::string report;
  } cases[] = {
      {"[zarnik]\nreconnect-timeout = 30\n",
       "reconnect-timeout 30 s (reconnect-timeout in " + cnf + " [zarnik])\n" + defaultTrace},
      {"[zarnik]\nreconnect_timeout=0\n",
       "reconnect-timeout 0: off, a lost connection ends the run (reconnect-timeout in " + cnf +
           " [zarnik])\n" + defaultTrace},
      {"[zarnik]\nreconnect-timeout=2m\n", "reconnect-timeout 120 s (the default; reconnect-timeout=2m in " +
                                               cnf + " [zarnik] is not a whole number of seconds)\n" +
                                               defaultTrace},
      {"[client]\nreconnect-timeout=5\n", defaultReconnect + defaultTrace +
                                              "not taken: reconnect-timeout in " + cnf +
                                              " [client] (only [zarnik] sets it)\n"},
      {"[zarnik]\ntrace-level = 0\n",
       defaultReconnect + "trace-level 0: messages only (trace-level in " + cnf + " [zarnik])\n"},
      {"[zarnik]\ntrace_level=1\n",
       defaultReconnect + "trace-level 1: messages and trace (trace-level in " + cnf + " [zarnik])\n"},
      {"[zarnik]\ntrace-level=3\n", defaultReconnect +
                                        "trace-level 2: messages, trace and sorted list (the default; "
                                        "trace-level=3 in " +
                                        cnf + " [zarnik] is not 0, 1 or 2)\n"},
      {"[zarnik]\ntrace-level\n", defaultReconnect +
                                      "trace-level 2: messages, trace and sorted list (the default; "
                                      "trace-level= in " +
                                      cnf + " [zarnik] is not 0, 1 or 2)\n"},
      {"[client-server]\ntrace-level=0\n", defaultReconnect + defaultTrace + "not taken: trace-level in " +
                                               cnf + " [client-server] (only [zarnik] sets it)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.optionFile);
    dir.write("my.cnf", c.optionFile);
    const ToolRun shown = runInProcess({"show", path}, "", {{cnf}, "", ""});
    EXPECT_EQ(shown.exitCode, 0);
    // The tail starts at the port line, which is the same in every case because the socket and
    // port variables are given empty.
    const std::string tail = "port    the client library's default\n" + c.report;
    ASSERT_GE(shown.out.size(), tail.size());
    EXPECT_EQ(shown.out.substr(shown.out.size() - tail.size()), tail) << shown.out;
  }
}

// The scan that gives show its line numbers must pair and split lines the
// way the reader does, or show would point at the wrong entry.
TEST(ConfigFileScan, TakesTheSameEntryAsTheProgramsReaderForOddFiles) {
  // Each file is read both ways, by the scan with entryTakenFor and by the program's
  // readConfigValue, and for each of the four keys both must take the same entry.
  const std::string files[] = {
      ";G;\r\n1;NET8;AB\r\n;G;\r\n2;SCHEMA;CD\r\n",
      std::string(250, 'g') + "\r\n5;NET8;X\r\n3;LOGIN;Y\r\n;G;\r\n4;PASS;Z\r\n",  // long group line
      ";G;\r\n" + std::string(398, 'v') + "\r\n;G;\r\n1;NET8;Q\r\n",               // value line at the limit
      ";G;\r\n" + std::string(500, 'v') + ";PASS;W\r\n;G;\r\n1;NET8;Q\r\n",        // beyond it
      ";G;\r\n1;NET8\r\n;G;\r\n2;\r\n;G;\r\n;3;LOGIN;K\r\n",                       // missing semicolons
      ";G;\r\n 9;PASS;X;Y\r\n;G\r\n1;SCHEMA;Z\r\n",
      ";G;\r1;NET8;A\r\n;G;\r\n2;LOGIN;B\x1A;G;\r\n3;PASS;C\r\n",  // lone CR, end byte
      "\r\n\r\n;G;\n1;SCHEMA;A",                                   // empty pair, no last line end
      ";;\r\n7;;\r\nG\r\n8;LOGIN;A\r\n;G\r\n9;PASS;B\r\n",         // ";;" is no empty group
  };
  for (const std::string& text : files) {
    TempDir dir;
    const std::string path = dir.write("ini", text);
    const ScannedFile file = scanConfigFile(path.c_str());
    for (const char* key : {"NET8", "SCHEMA", "LOGIN", "PASS"}) {
      const ConfigEntry taken = lookup(path, key);
      const ScannedEntry* entry = entryTakenFor(file, key);
      // The scan takes no entry for this key, so the reader must come back empty too: number 0 and
      // no key, group or value.
      if (entry == nullptr) {
        EXPECT_EQ(taken.number, 0);
        EXPECT_TRUE(taken.key.empty() && taken.group.empty() && taken.value.empty()) << key << " in " << text;
        continue;
      }
      // Number, group, key and the too-long flag are compared; the value itself is not.
      EXPECT_EQ(entry->number, taken.number) << key << " in " << text;
      EXPECT_EQ(entry->group, taken.group.view()) << key << " in " << text;
      EXPECT_EQ(entry->key, taken.key.view()) << key << " in " << text;
      EXPECT_EQ(entry->valueTooLong, taken.valueTooLong) << key << " in " << text;
    }
  }
}

TEST(ConfigFileScan, TellsWholeBlocksOfUpperCaseHexDigits) {
  // The empty text is zero whole blocks. Fifteen digits, lower case, a letter past F, or a
  // trailing line end each fail.
  const struct {
    const char* text;
    bool whole;
  } cases[] = {
      {"", true},
      {"0123456789ABCDEF", true},
      {"0123456789ABCDEF0123456789ABCDEF", true},
      {"0123456789ABCDE", false},
      {"0123456789abcdef", false},
      {"0123456789ABCDEG", false},
      {"0123456789ABCDEF\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isWholeHexBlocks(c.text), c.whole) << c.text;
}

}  // namespace
