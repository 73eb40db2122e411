/*
 * Wraps OpenSSL's EVP digest, Base64 and AES calls, and adds an RC4 stream cipher for the kernel's
 * enciphered files. Encipher derives a 16-byte key from the MD5 of the given key, applies RC4 to
 * the plain text and Base64-encodes the result; Decipher reverses those steps. The digest and AES
 * paths take an ExitGate::Pass first and return empty when it is refused, and failures throughout
 * surface as empty strings.
 */
#include "common/crypto.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>

#include "common/exit_gate.h"

namespace vanto {
namespace {

// Empty when the digest could not be made.
std::string DerivedFileKey(std::string_view key) {
  const std::string digest = Md5(key);
  if (digest.empty()) return {};
  // Example: a 16-byte digest d0 to d15 gives d0 to d4 followed by 11 zero bytes, a 16-byte key in
  // which only 5 bytes vary.
  std::string derived = digest.substr(0, 5);
  derived.append(11, '\0');
  return derived;
}

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

std::string AesEcb(std::string_view key, std::string_view input, bool encrypt) {
  if (key.size() != 16) return {};
  std::string padded(input);
  // Encryption zero-pads to a whole block, so a 20-byte input gets 12 zero bytes and becomes 32;
  // decryption accepts only whole blocks and returns any zero padding with the text.
  if (encrypt && padded.size() % 16 != 0) padded.append(16 - padded.size() % 16, '\0');
  if (!encrypt && padded.size() % 16 != 0) return {};
  const ExitGate::Pass pass;
  if (!pass) return {};
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return {};
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, k, nullptr, encrypt ? 1 : 0) != 1) {
    return {};
  }
  // The zero padding above already fills the last block; with OpenSSL's padding left on,
  // encryption would add one more block.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // The 16 spare bytes leave room for whatever EVP_CipherFinal_ex writes after the update.
  std::string out(padded.size() + 16, '\0');
  int written = 0;
  int last = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char*>(padded.data()),
                       static_cast<int>(padded.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + written, &last) != 1) {
    return {};
  }
  out.resize(static_cast<std::size_t>(written + last));
  return out;
}

}  // namespace

std::string Md5(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const ExitGate::Pass pass;
  if (!pass) return {};
  // EVP_Digest stores the digest length in size, 16 bytes for MD5.
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string Md5Hex(std::string_view data) {
  static const char kHex[] = "0123456789abcdef";
  const std::string digest = Md5(data);
  std::string out;
  out.reserve(digest.size() * 2);
  for (unsigned char c : digest) {
    // High nibble first: the byte 0x3a gives "3a".
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string Base64Encode(std::string_view data) {
  // Every 3 input bytes become 4 characters, rounded up, plus one byte for the NUL that
  // EVP_EncodeBlock writes and the resize drops; 5 bytes give 8 characters.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

std::string Base64Decode(std::string_view text) {
  // Keep the alphabet characters up to the padding; white space is skipped.
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (alphabet) {
      clean.push_back(c);
    } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      continue;
    } else {
      break;  // '=' or a foreign character ends the data
    }
  }
  const std::size_t remainder = clean.size() % 4;
  // Example: 9 characters lose the last one and become 8; 10 characters get two '=' to make 12,
  // and the 2 zero bytes this adds are cut after decoding, leaving 7.
  if (remainder == 1) clean.pop_back();  // a lone character carries no whole byte
  std::size_t padding = 0;
  if (clean.size() % 4 != 0) {
    padding = 4 - clean.size() % 4;
    clean.append(padding, '=');
  }
  std::string out(clean.size() / 4 * 3, '\0');
  if (clean.empty()) return {};
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  if (n < 0) return {};
  // The block decoder counts padding as zero bytes.
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

std::string Rc4(std::string_view key, std::string_view data) {
  std::array<std::uint8_t, 256> s;
  for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
  // The guard keeps key.size() from being a zero divisor; an empty key leaves the identity
  // permutation.
  if (!key.empty()) {
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
      // uint8_t arithmetic wraps modulo 256, which keeps j and the index s[i] + s[j] inside the
      // 256-entry table.
      j = static_cast<std::uint8_t>(j + s[i] + static_cast<std::uint8_t>(key[i % key.size()]));
      std::swap(s[i], s[j]);
    }
  }
  std::string out(data);
  std::uint8_t i = 0, j = 0;
  for (char& c : out) {
    i = static_cast<std::uint8_t>(i + 1);
    j = static_cast<std::uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    c = static_cast<char>(static_cast<std::uint8_t>(c) ^ s[static_cast<std::uint8_t>(s[i] + s[j])]);
  }
  return out;
}

std::string Decipher(std::string_view text, std::string_view key) {
  const std::string bytes = Base64Decode(text);
  // Empty or undecodable text gives an empty result before any key is derived.
  if (bytes.empty()) return {};
  const std::string derived = DerivedFileKey(key);
  if (derived.empty()) return {};
  return Rc4(derived, bytes);
}

std::string Encipher(std::string_view plain, std::string_view key) {
  const std::string derived = DerivedFileKey(key);
  if (derived.empty()) return {};
  return Base64Encode(Rc4(derived, plain));
}

std::string Aes128EcbEncrypt(std::string_view key, std::string_view plain) {
  return AesEcb(key, plain, true);
}

std::string Aes128EcbDecrypt(std::string_view key, std::string_view cipher) {
  return AesEcb(key, cipher, false);
}

}  // namespace vanto
