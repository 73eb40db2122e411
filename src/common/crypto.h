// Digests and ciphers of the kernel's files and requests. The digests and ciphers give
// empty output when they cannot run: a library error, or the process is ending (see
// ExitGate); callers treat empty output as failure.
#ifndef VANTO_COMMON_CRYPTO_H_
#define VANTO_COMMON_CRYPTO_H_

#include <string>
#include <string_view>

namespace vanto {

// MD5 of |data| as 32 lower-case hexadecimal characters.
std::string Md5Hex(std::string_view data);
// The raw 16-byte MD5 digest.
std::string Md5(std::string_view data);

// Standard Base64 with padding.
std::string Base64Encode(std::string_view data);
// Decodes standard Base64; white space is skipped and decoding stops at the first
// character outside the alphabet. Broken input gives what could be decoded before it.
std::string Base64Decode(std::string_view text);

// RC4 keystream XORed over |data| (the same call enciphers and deciphers).
std::string Rc4(std::string_view key, std::string_view data);

// The files' cipher: RC4 under a 16-byte key made of the first 5 bytes of MD5(|key|)
// and 11 zero bytes. Decipher takes Base64 text and returns the plain bytes;
// Encipher is its counterpart and returns Base64 text.
std::string Decipher(std::string_view text, std::string_view key);
std::string Encipher(std::string_view plain, std::string_view key);

// AES-128 in ECB mode with zero padding to the block size. |key| must hold 16 bytes;
// any other length gives empty output. Decrypt keeps the padding zeros.
std::string Aes128EcbEncrypt(std::string_view key, std::string_view plain);
std::string Aes128EcbDecrypt(std::string_view key, std::string_view cipher);

}  // namespace vanto

#endif  // VANTO_COMMON_CRYPTO_H_
