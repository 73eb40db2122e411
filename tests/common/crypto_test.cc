/*
 * Checks the crypto helpers against fixed vectors and round trips: MD5 digests, RC4, AES-128 in
 * ECB mode, Base64 decoding that skips line ends and stops at the first character outside its
 * alphabet, and the file cipher built from these. The file cipher test rebuilds the key derivation
 * by hand, so it pins how Encipher and Decipher combine MD5, RC4 and Base64. Hex and Unhex only
 * let binary results be written as readable text.
 */
#include "common/crypto.h"

#include <gtest/gtest.h>

namespace vanto {
namespace {

// Writes each byte as two lower-case digits, high nibble first; iterating as unsigned char keeps
// bytes above 127 from indexing the table with a negative value.
std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// Reads two digits at a time; a trailing odd digit is dropped because the loop requires i + 1 to
// lie inside the string.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

TEST(Crypto, KnownVectors) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Hex(Rc4("Key", "Plaintext")), "bbf316e8d940af0ad3");
  EXPECT_EQ(Hex(Rc4("Secret", "Attack at dawn")), "4543cb48deea40ac797757fb1333");
  const std::string key = Unhex("000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(Hex(Aes128EcbEncrypt(key, Unhex("00112233445566778899aabbccddeeff"))),
            "69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST(Crypto, Base64RoundTripsAndToleratesLineEnds) {
  const struct {
    std::string plain, encoded;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {"hello", "aGVsbG8="}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.encoded);
    EXPECT_EQ(Base64Decode(c.encoded), c.plain);
    EXPECT_EQ(Base64Decode(c.encoded + "\r\n"), c.plain);
  }
  // Line ends between groups are skipped as well, so wrapped Base64 decodes as one piece.
  EXPECT_EQ(Base64Decode("Zm9v\nYmFy\n"), "foobar");
  EXPECT_EQ(Base64Decode("Zm9vYg"), "foob");  // missing padding
  // Decoding stops at the first character outside the alphabet and keeps what came before it, so a
  // foreign first character yields an empty result.
  EXPECT_EQ(Base64Decode("Zm9v*garbage"), "foo");
  EXPECT_EQ(Base64Decode("{not base64}"), "");
}

TEST(Crypto, FileCipherRoundTripsAndDependsOnTheKey) {
  const std::string plain = "{\"Install\":{\"Guid\":\"1-2\",\"名\":\"值\"}}";
  const std::string enciphered = Encipher(plain, "Vt9#kQ2xL");
  EXPECT_NE(enciphered, plain);
  EXPECT_EQ(Decipher(enciphered, "Vt9#kQ2xL"), plain);
  EXPECT_EQ(Decipher(enciphered + "\n", "Vt9#kQ2xL"), plain);
  EXPECT_NE(Decipher(enciphered, "otherkey1"), plain);
  EXPECT_EQ(Decipher("", "Vt9#kQ2xL"), "");
  // The cipher key is the first 5 bytes of MD5(key) and 11 zero bytes.
  std::string derived = Md5("k").substr(0, 5) + std::string(11, '\0');
  EXPECT_EQ(Decipher(Base64Encode(Rc4(derived, "x")), "k"), "x");
}

TEST(Crypto, AesPadsWithZerosAndRejectsBadKeys) {
  const std::string key = "vAntoKernelAes16";
  const std::string cipher = Aes128EcbEncrypt(key, "abc");
  ASSERT_EQ(cipher.size(), 16u);
  EXPECT_EQ(Aes128EcbDecrypt(key, cipher), std::string("abc") + std::string(13, '\0'));
  EXPECT_EQ(Aes128EcbEncrypt(key, std::string(16, 'x')).size(), 16u);
  EXPECT_EQ(Aes128EcbEncrypt("short", "abc"), "");
  EXPECT_EQ(Aes128EcbDecrypt(key, "not a block"), "");
}

}  // namespace
}  // namespace vanto
