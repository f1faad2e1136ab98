#pragma once
// Release package signatures in minisign's format: Ed25519 over the
// BLAKE2b-512 digest of the file ("ED" signatures), with a signed trusted
// comment. Made with `minisign -S`; checked here with libsodium.

#include <filesystem>
#include <string>
#include <string_view>

#include "updater/update_types.hpp"

namespace quelmira {

// Verifies the file against the text of a .minisig file and a minisign
// public key (the text of a minisign.pub file or its bare base64 line).
// Fails with a short Portuguese reason: missing, malformed, made with
// another key, or not matching the file or its trusted comment.
// The file is opened without following a symbolic link.
Status verifyPackageSignature(const std::filesystem::path& file, std::string_view signature_text,
                              std::string_view public_key_text);

// The trusted comment a release's package is signed with:
// "quelmira-backup-utility <tag>" (see docs/releasing.md).
std::string releaseTrustedComment(std::string_view tag);

// verifyPackageSignature, and the signed trusted comment must be the
// release's own, so a genuinely signed package of another release (an
// older one replayed) is refused.
Status verifyReleasePackage(const std::filesystem::path& file, std::string_view signature_text,
                            std::string_view public_key_text, std::string_view tag);

}  // namespace quelmira
