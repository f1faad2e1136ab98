/*
 * Checks a package file against a four-line signature text and a public key text and, for a
 * release, against its tag. Both public checks go through verifiedTrustedComment, which parses the
 * key and the signature text before it opens the file, so malformed input is refused without any
 * hashing. The file's digest is verified first and the trusted comment second, both with the same
 * key. The comment is handed back only when both signatures hold, so verifyReleasePackage compares
 * the tag with text that is already proven.
 */
#include "updater/signature.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

namespace quelmira {
namespace {

// In the decoded key and the decoded signature alike, the id follows a two-byte algorithm tag, so
// the key or signature bytes begin at 2 + 8 = 10.
constexpr std::size_t kKeyIdBytes = 8;

std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text) {
  // Base64 turns four characters into at most three bytes, so a buffer as long as the text always
  // suffices; it is cut to the decoded length at the end.
  std::vector<unsigned char> out(text.size());
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are skipped, and decoding must stop exactly at the end of the text. Without the
  // end check, a valid prefix followed by a blank or other stray characters would be accepted.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The views point into text, which must outlive them. Empty lines at the end are dropped but those
// in between still count: "a\r\nb\n\n" gives "a" and "b".
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

std::optional<PublicKey> parsePublicKey(std::string_view text) {
  // Only the last non-empty line is decoded, so a comment line above the key is optional.
  auto all = lines(text);
  if (all.empty()) return std::nullopt;
  auto decoded = decodeBase64(all.back());
  // The length must be 2 + 8 + 32 = 42 bytes. It is tested before the tag bytes are read and keeps
  // both copies below within the buffer. The key's tag is "Ed", whereas the signature's is "ED".
  if (!decoded || decoded->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || (*decoded)[0] != 'E' ||
      (*decoded)[1] != 'd')
    return std::nullopt;
  PublicKey key;
  std::memcpy(key.key_id.data(), decoded->data() + 2, kKeyIdBytes);
  std::memcpy(key.key.data(), decoded->data() + 2 + kKeyIdBytes, key.key.size());
  return key;
}

std::optional<std::array<unsigned char, crypto_generichash_BYTES_MAX>> hashFile(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<unsigned char> buffer(65536);
  ssize_t got = 0;
  // Zero means end of file. An interrupted read is retried; any other error leaves got negative,
  // so the digest of a partly read file is dropped once the descriptor is closed.
  while ((got = ::read(fd, buffer.data(), buffer.size())) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(got));
  }
  ::close(fd);
  if (got < 0) return std::nullopt;
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

// Verifies as verifyPackageSignature does; the signed trusted comment on
// success.
Outcome<std::string> verifiedTrustedComment(const std::filesystem::path& file, std::string_view signature_text,
                                            std::string_view public_key_text) {
  auto failed = [](std::string reason) { return Outcome<std::string>::failure(std::move(reason)); };
  // Runs once, at the first verification. sodium_init returns 1 when the library was already
  // initialised, so any result from 0 up counts as ready.
  static const bool sodium_ready = sodium_init() >= 0;
  if (!sodium_ready) return failed("biblioteca de criptografia indisponível");

  auto key = parsePublicKey(public_key_text);
  if (!key) return failed("chave pública de lançamento inválida");
  if (signature_text.empty()) return failed("assinatura ausente");

  constexpr std::string_view kUntrusted = "untrusted comment:";
  constexpr std::string_view kTrusted = "trusted comment: ";
  auto all = lines(signature_text);
  // The line count is tested first, which makes the indexes valid. Searching with rfind from
  // position 0 is a starts-with test. kTrusted ends in a blank, so that blank is not part of the
  // comment that is verified later.
  if (all.size() != 4 || all[0].rfind(kUntrusted, 0) != 0 || all[2].rfind(kTrusted, 0) != 0)
    return failed("assinatura malformada");
  auto signature = decodeBase64(all[1]);
  auto global_signature = decodeBase64(all[3]);
  // The first blob holds tag, key id and signature, 2 + 8 + 64 = 74 bytes; the second is a bare
  // 64-byte signature.
  if (!signature || signature->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global_signature ||
      global_signature->size() != crypto_sign_BYTES)
    return failed("assinatura malformada");
  if ((*signature)[0] != 'E' || (*signature)[1] != 'D') return failed("formato de assinatura não suportado");
  // Comparing ids reports a wrong key as such, before the file is read, instead of as a package
  // that does not match.
  if (std::memcmp(signature->data() + 2, key->key_id.data(), kKeyIdBytes) != 0)
    return failed("assinatura feita com outra chave");

  const unsigned char* raw_signature = signature->data() + 2 + kKeyIdBytes;
  auto digest = hashFile(file);
  if (!digest) return failed("não foi possível ler o pacote");
  if (crypto_sign_verify_detached(raw_signature, digest->data(), digest->size(), key->key.data()) != 0)
    return failed("a assinatura não corresponde ao pacote");

  // The trusted comment is signed together with the signature itself.
  std::string_view trusted_comment = all[2].substr(kTrusted.size());
  // The signed message is the 64 signature bytes, without tag and key id, followed by the comment.
  // This ties the comment to this one signature, so a comment taken from another package's
  // signature fails here.
  std::vector<unsigned char> signed_comment(raw_signature, raw_signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), trusted_comment.begin(), trusted_comment.end());
  if (crypto_sign_verify_detached(global_signature->data(), signed_comment.data(), signed_comment.size(),
                                  key->key.data()) != 0)
    return failed("o comentário confiável da assinatura foi alterado");
  return Outcome<std::string>::success(std::string(trusted_comment));
}

}  // namespace

Status verifyPackageSignature(const std::filesystem::path& file, std::string_view signature_text,
                              std::string_view public_key_text) {
  auto verified = verifiedTrustedComment(file, signature_text, public_key_text);
  return verified ? succeeded() : failed(verified.error());
}

std::string releaseTrustedComment(std::string_view tag) { return "quelmira-backup-utility " + std::string(tag); }

Status verifyReleasePackage(const std::filesystem::path& file, std::string_view signature_text,
                            std::string_view public_key_text, std::string_view tag) {
  auto verified = verifiedTrustedComment(file, signature_text, public_key_text);
  if (!verified) return failed(verified.error());
  // The match is exact, byte for byte: a tag that differs in case or carries an extra blank is
  // refused.
  if (verified.value() != releaseTrustedComment(tag))
    return failed("a assinatura é de outra versão, não de " + std::string(tag));
  return succeeded();
}

}  // namespace quelmira
