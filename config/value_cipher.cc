/*
 * Uses Blowfish on one process-wide context to turn configuration values into uppercase hex text
 * and back. decryptConfigValue and encryptConfigValue each key the shared context from the key
 * text, handle 8-byte blocks written as 16 hex digits with each half loaded little-endian, and
 * wipe the context before returning. Because of this, blowfishContextIsClear reports true between
 * calls. The block functions need a context that blowfishInit has prepared. As both entry points
 * use the same context, one call must finish before another starts.
 */
#include "config/value_cipher.h"

#include <cstring>

#include "config/blowfish_tables.h"

namespace {

// Process-wide (docs/design.md says why). Zero-initialised before any code runs, so the context holds no key
// material from program start until the first call sets it up.
BlowfishContext processContext;

// One block is 8 bytes, which the text holds as 16 hex digits.
constexpr std::size_t kBlockBytes = 8;
constexpr std::size_t kBlockDigits = 2 * kBlockBytes;

// A plain memset of a context that is not read again may be dropped by the
// optimiser; writing through volatile keeps the clearing in the program.
void wipeContext(BlowfishContext& context) {
  volatile uint32_t* word = context.p;
  for (std::size_t i = 0; i < 18; ++i) {
    word[i] = 0;
  }
  for (auto& box : context.s) {
    volatile uint32_t* entry = box;
    for (std::size_t i = 0; i < 256; ++i) {
      entry[i] = 0;
    }
  }
}

uint32_t roundFunction(const BlowfishContext& context, uint32_t x) {
  // Each byte of x, from high to low, indexes one of the four S-boxes; the additions wrap modulo
  // 2^32.
  const uint32_t a = context.s[0][(x >> 24) & 0xFF];
  const uint32_t b = context.s[1][(x >> 16) & 0xFF];
  const uint32_t c = context.s[2][(x >> 8) & 0xFF];
  const uint32_t d = context.s[3][x & 0xFF];
  return ((a + b) ^ c) + d;
}

uint32_t loadLittleEndian(const unsigned char* bytes) {
  // For example, bytes 01 02 03 04 give 0x04030201.
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void storeLittleEndian(uint32_t word, unsigned char* bytes) {
  bytes[0] = static_cast<unsigned char>(word & 0xFF);
  bytes[1] = static_cast<unsigned char>((word >> 8) & 0xFF);
  bytes[2] = static_cast<unsigned char>((word >> 16) & 0xFF);
  bytes[3] = static_cast<unsigned char>((word >> 24) & 0xFF);
}

void writeHexByte(unsigned char byte, char* digits) {
  static constexpr char kUpperDigits[] = "0123456789ABCDEF";
  // Only uppercase digits are written.
  digits[0] = kUpperDigits[byte >> 4];
  digits[1] = kUpperDigits[byte & 0x0F];
}

uint8_t digitValue(char digit) {
  const auto c = static_cast<uint8_t>(digit);
  // 'A' to 'F' give 10 to 15, and any other character is taken as '0' to '9'; so "3F" is 3 and 15.
  return static_cast<uint8_t>(c >= 'A' && c <= 'F' ? c - 55 : c - 48);
}

}  // namespace

BlowfishContext& blowfishProcessContext() { return processContext; }

bool blowfishContextIsClear() {
  for (const uint32_t word : processContext.p) {
    if (word != 0) return false;
  }
  for (const auto& box : processContext.s) {
    for (const uint32_t word : box) {
      if (word != 0) return false;
    }
  }
  return true;
}

void blowfishInit(BlowfishContext& context, const unsigned char* key, std::size_t keyLength) {
  // The S-boxes are reset from the table on every call, so keying again does not build on the
  // previous key.
  std::memcpy(context.s, kBlowfishInitialS, sizeof context.s);

  // An empty key contributes nothing rather than dividing by zero below.
  std::size_t keyPosition = 0;
  for (std::size_t i = 0; i < 18; ++i) {
    uint32_t keyWord = 0;
    if (keyLength > 0) {
      for (int k = 0; k < 4; ++k) {
        // Key bytes go into each P word most significant first and keep cycling across words; the
        // two-byte key 01 02 gives 0x01020102 for every word.
        keyWord = (keyWord << 8) | key[keyPosition];
        keyPosition = (keyPosition + 1) % keyLength;
      }
    }
    context.p[i] = kBlowfishInitialP[i] ^ keyWord;
  }

  // Starting from an all-zero block, each encryption's output replaces the next pair of P and then
  // S entries. That is 9 plus 512, or 521 encryptions, each using the tables as updated so far.
  uint32_t left = 0;
  uint32_t right = 0;
  for (std::size_t i = 0; i < 18; i += 2) {
    blowfishEncryptBlock(context, left, right);
    context.p[i] = left;
    context.p[i + 1] = right;
  }
  for (auto& box : context.s) {
    for (std::size_t i = 0; i < 256; i += 2) {
      blowfishEncryptBlock(context, left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
}

void blowfishEncryptBlock(const BlowfishContext& context, uint32_t& left, uint32_t& right) {
  uint32_t l = left;
  uint32_t r = right;
  for (std::size_t i = 0; i < 16; ++i) {
    // The 16 rounds use P[0] to P[15], and P[16] and P[17] then mask the output halves.
    l ^= context.p[i];
    r ^= roundFunction(context, l);
    const uint32_t swap = l;
    l = r;
    r = swap;
  }
  // The loop swapped once too often.
  const uint32_t swap = l;
  l = r;
  r = swap;
  r ^= context.p[16];
  l ^= context.p[17];
  left = l;
  right = r;
}

void blowfishDecryptBlock(const BlowfishContext& context, uint32_t& left, uint32_t& right) {
  uint32_t l = left;
  uint32_t r = right;
  // Runs the P words in reverse, 17 down to 2 and then 1 and 0, which undoes blowfishEncryptBlock.
  for (std::size_t i = 17; i >= 2; --i) {
    l ^= context.p[i];
    r ^= roundFunction(context, l);
    const uint32_t swap = l;
    l = r;
    r = swap;
  }
  const uint32_t swap = l;
  l = r;
  r = swap;
  r ^= context.p[1];
  l ^= context.p[0];
  left = l;
  right = r;
}

void hexToBytes(const char* digits, std::size_t count, unsigned char* output) {
  // An odd count leaves its last digit unused; output receives count / 2 bytes.
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    const unsigned high = digitValue(digits[i]);
    const unsigned low = digitValue(digits[i + 1]);
    output[i / 2] = static_cast<unsigned char>((high * 16 + low) & 0xFF);
  }
}

int decryptConfigValue(const char* hexText, char* output, std::size_t outputSize, const char* keyText) {
  BlowfishContext& context = blowfishProcessContext();
  blowfishInit(context, reinterpret_cast<const unsigned char*>(keyText), std::strlen(keyText));

  const std::size_t length = std::strlen(hexText);
  std::size_t written = 0;
  // A trailing partial group is dropped: reading it as a whole group would
  // run past the end of the text.
  for (std::size_t offset = 0; offset + kBlockDigits <= length; offset += kBlockDigits) {
    // Needs room for the block and a terminator. With outputSize 17, blocks are written at 0 and
    // 8, then 8 + 8 + 9 = 25 > 17 stops after 16 bytes.
    if (written + kBlockBytes + 1 > outputSize) {
      break;
    }
    unsigned char block[kBlockBytes];
    hexToBytes(hexText + offset, kBlockDigits, block);
    uint32_t left = loadLittleEndian(block);
    uint32_t right = loadLittleEndian(block + 4);
    blowfishDecryptBlock(context, left, right);
    auto* target = reinterpret_cast<unsigned char*>(output + written);
    storeLittleEndian(left, target);
    storeLittleEndian(right, target + 4);
    written += kBlockBytes;
  }
  // A plain text that fills whole blocks has no zero byte of its own; the terminator is only
  // skipped when outputSize is 0.
  if (written < outputSize) {
    output[written] = '\0';
  }

  wipeContext(context);
  return 1;
}

int encryptConfigValue(const char* plainText, char* output, std::size_t outputSize, const char* keyText) {
  BlowfishContext& context = blowfishProcessContext();

  const std::size_t length = std::strlen(plainText);
  // Rounds up: a length of 10 needs 2 blocks and 33 output bytes, and an empty text needs 0 blocks
  // and gives "".
  const std::size_t blockCount = (length + kBlockBytes - 1) / kBlockBytes;
  if (outputSize < blockCount * kBlockDigits + 1) {
    // Too small an output gives an empty text and 0.
    if (outputSize > 0) {
      output[0] = '\0';
    }
    wipeContext(context);
    return 0;
  }

  blowfishInit(context, reinterpret_cast<const unsigned char*>(keyText), std::strlen(keyText));
  for (std::size_t blockIndex = 0; blockIndex < blockCount; ++blockIndex) {
    const std::size_t start = blockIndex * kBlockBytes;
    // Zeroing pads a short last block with zero bytes, which decryption returns as the terminator.
    unsigned char block[kBlockBytes] = {};
    const std::size_t taken = length - start < kBlockBytes ? length - start : kBlockBytes;
    std::memcpy(block, plainText + start, taken);
    uint32_t left = loadLittleEndian(block);
    uint32_t right = loadLittleEndian(block + 4);
    blowfishEncryptBlock(context, left, right);
    storeLittleEndian(left, block);
    storeLittleEndian(right, block + 4);
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
      writeHexByte(block[i], output + blockIndex * kBlockDigits + 2 * i);
    }
  }
  output[blockCount * kBlockDigits] = '\0';

  wipeContext(context);
  return 1;
}
