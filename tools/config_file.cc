/*
 * Writes and re-reads zarnik's configuration file. encipherValue and buildConfigFileText form the
 * text of a new file, with each key under its own group line and every value enciphered as hex.
 * writeConfigFile puts that text on disk, either as a new private file or by replacing an existing
 * one. scanConfigFile reads a file in pieces the way the config reader does, counting physical
 * lines, so that entryTakenFor and scanWarnings can name the entry a lookup takes and what looks
 * doubtful. printableText escapes control bytes for those messages.
 */
#include "tools/config_file.h"

#include <cstdio>
#include <cstring>

#include "config/config_reader.h"
#include "config/value_cipher.h"
#include "platform/private_file.h"
#include "platform/text_stream.h"

namespace {

std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + lastFileError();
}

// Names an entry as "lines G-V (KEY)", from its group line to its value line, with the key
// escaped.
std::string lines(const ScannedEntry& entry) {
  return "lines " + std::to_string(entry.groupLine) + "-" + std::to_string(entry.valueLine) + " (" +
         printableText(entry.key) + ")";
}

}  // namespace

bool encipherValue(std::string_view plain, std::string& hex) {
  hex.clear();
  // The value reaches the cipher as a C string, so a zero byte would silently cut it short;
  // over-long values are refused as well, and hex stays empty.
  if (plain.size() > kMaxPlainValueLength || plain.find('\0') != std::string_view::npos) return false;
  const std::string text(plain);
  char output[2 * kMaxPlainValueLength + 16 + 1] = {};
  // Only the answer 1 counts as success; any other answer leaves hex empty and fails.
  if (encryptConfigValue(text.c_str(), output, sizeof output, kConfigKeyText) != 1) return false;
  hex = output;
  return true;
}

bool buildConfigFileText(const ConnectionSettings& settings, std::string& text, std::string& error) {
  const struct {
    const char* key;
    std::string plain;
    const char* name;
  } entries[] = {
      {"NET8", settings.host, "host"},
      {"SCHEMA", settings.database + kSchemaPadding, "database"},
      {"LOGIN", settings.user, "user"},
      {"PASS", settings.password, "password"},
  };
  text.clear();
  int number = 0;
  for (const auto& entry : entries) {
    std::string hex;
    if (!encipherValue(entry.plain, hex)) {
      // The database is stored with kSchemaPadding appended, so its reported limit is one
      // character less than for the other keys.
      const std::size_t limit = kMaxPlainValueLength - (std::strcmp(entry.key, "SCHEMA") == 0 ? 1 : 0);
      error = std::string("the ") + entry.name + " is longer than " + std::to_string(limit) +
              " characters or holds a zero byte";
      // Cleared so that a caller never sees the entries built before the failing one.
      text.clear();
      return false;
    }
    // Each key gets its own group line and a number counting 1 to 4 in this order, with CRLF line
    // ends; the second entry is "2;SCHEMA;<hex>".
    text += std::string(";") + kWrittenGroup + ";\r\n";
    text += std::to_string(++number) + ";" + entry.key + ";" + hex + "\r\n";
  }
  return true;
}

bool writeConfigFile(const std::string& path, std::string_view text, bool overwrite, std::string& error) {
  PrivateFile file;
  // Without overwrite the file must not exist yet; a failed write removes it, so no partial file
  // is left at path.
  if (!overwrite) {
    switch (file.create(path)) {
      case PrivateFile::Created::kCreated:
        break;
      case PrivateFile::Created::kExists:
        error = path + " exists already (--force replaces it)";
        return false;
      case PrivateFile::Created::kFailed:
        error = systemError("cannot create", path);
        return false;
    }
    if (!file.writeAndClose(text)) {
      error = systemError("cannot write", path);
      file.remove();
      return false;
    }
    return true;
  }

  // With overwrite the text goes to a file beside path first and then replaces it, so the old file
  // stays until the new one is whole; every failure removes the file beside.
  if (!file.createBeside(path)) {
    error = systemError("cannot create a file beside", path);
    return false;
  }
  if (!file.writeAndClose(text)) {
    error = systemError("cannot write", path);
    file.remove();
    return false;
  }
  if (!replaceFile(file.path(), path)) {
    error = systemError("cannot replace", path);
    file.remove();
    return false;
  }
  return true;
}

ScannedFile scanConfigFile(const char* path) {
  ScannedFile result;
  TextInput file;
  if (!file.open(path)) return result;
  result.opened = true;

  int nextLine = 1;         // the physical line the next piece starts in
  bool atLineStart = true;  // whether the next piece starts a physical line
  // Reads one piece the way the reader does and keeps count of the physical
  // lines; continued is set when the piece is not a whole line.
  auto readPiece = [&](char* buffer, std::size_t size, int& line, bool& continued) {
    if (!file.readLine(buffer, size)) return false;
    line = nextLine;
    const std::size_t length = std::strlen(buffer);
    const bool endsLine = length > 0 && buffer[length - 1] == '\n';
    // A piece is continued when it does not start a physical line, or when it fills the buffer
    // without a line feed. With size 10 and a 20-character line, the first piece has 9 characters
    // and no line feed, and the next starts mid-line.
    continued = !atLineStart || (!endsLine && length == size - 1);
    atLineStart = endsLine;
    if (endsLine) ++nextLine;
    return true;
  };

  char groupLine[kConfigGroupLineSize] = {};
  char valueLine[kConfigValueLineSize + 1] = {};
  for (;;) {
    ScannedEntry entry;
    bool groupContinued = false;
    bool valueContinued = false;
    const bool haveGroup = readPiece(groupLine, sizeof groupLine, entry.groupLine, groupContinued);
    if (!readPiece(valueLine, kConfigValueLineSize, entry.valueLine, valueContinued)) {
      // A group line with no value line after it is never split, and is only recorded for a
      // warning.
      if (haveGroup) result.unpairedLine = entry.groupLine;
      return result;
    }
    entry.lineContinued = groupContinued || valueContinued;

    ConfigEntry fields;
    splitConfigPair(groupLine, valueLine, fields);
    entry.number = fields.number;
    entry.group = fields.group.view();
    entry.key = fields.key.view();
    entry.value = fields.value.view();
    entry.valueTooLong = fields.valueTooLong;
    result.entries.push_back(std::move(entry));
  }
}

// Returns the first entry in file order that has the key, an empty group or the number 0, since
// such entries answer any lookup that reaches them; nullptr when there is none.
const ScannedEntry* entryTakenFor(const ScannedFile& file, std::string_view key) {
  for (const ScannedEntry& entry : file.entries) {
    if (entry.group.empty() || entry.key == key || entry.number == 0) return &entry;
  }
  return nullptr;
}

bool isWholeHexBlocks(std::string_view text) {
  if (text.size() % 16 != 0) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

std::vector<std::string> scanWarnings(const ScannedFile& file) {
  std::vector<std::string> warnings;
  for (const ScannedEntry& entry : file.entries) {
    // An empty group and the number 0 share one warning; the line and value warnings follow it for
    // the same entry.
    if (entry.group.empty() || entry.number == 0) {
      const char* reason = entry.group.empty() && entry.number == 0 ? "an empty group and the number 0"
                           : entry.group.empty()                    ? "an empty group"
                                                                    : "the number 0";
      warnings.push_back(lines(entry) + ": " + reason + ": every lookup that reaches this entry takes it");
    }
    if (entry.lineContinued) {
      warnings.push_back(lines(entry) +
                         ": a line longer than the reader takes; its rest counts as the next line");
    }
    // A too-long value is not checked as hex, as only part of it was read.
    if (entry.valueTooLong) {
      warnings.push_back(lines(entry) + ": the value is longer than the reader takes");
    } else if (!isWholeHexBlocks(entry.value)) {
      warnings.push_back(lines(entry) +
                         ": the value is not whole blocks of 16 upper-case hexadecimal digits");
    }
  }
  if (file.unpairedLine != 0) {
    warnings.push_back("line " + std::to_string(file.unpairedLine) +
                       ": a last line without a value line; the reader ignores it");
  }
  return warnings;
}

std::string printableText(std::string_view value) {
  std::string text;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes below 0x20 and 0x7F become \xNN, so a tab is shown as \x09.
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    } else {
      text.push_back(c);
    }
  }
  return text;
}
