/*
 * Checks package signatures against keys made on the spot with the minisign tool. One good
 * signature is accepted first; the table then changes one input at a time and expects the matching
 * reason, so a refusal for the wrong cause also fails. The last test applies the same check to the
 * release key built into the program.
 */
#include "updater/signature.hpp"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/updater_config.hpp"
#include "updater/updater_test_support.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;
using testing::MinisignKey;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Replaces the line at index `line` of a minisig text.
std::string withLine(const std::string& signature, std::size_t line, const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(signature);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The index counts from 0, so 1 is the base64 signature and 2 the trusted comment. at() throws
  // if the text has fewer lines.
  lines.at(line) = text;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(VerifyPackageSignature, AcceptsOnlyAnIntactSignatureByTheReleaseKey) {
  TempDir temp;
  MinisignKey key, other_key;
  fs::path package = temp / "pkg.tar.gz";
  writeFile(package, std::string(100000, 'p'));
  const std::string good = key.sign(package, "quelmira v0.3.0");
  const std::string by_other_key = other_key.sign(package);
  ASSERT_TRUE(verifyPackageSignature(package, good, key.publicKeyText()).ok());
  // The bare base64 line of the public key works as well.
  std::string public_key = key.publicKeyText();
  // Drops the comment line of the key file and keeps what follows the first newline.
  std::string bare = public_key.substr(public_key.find('\n') + 1);
  EXPECT_TRUE(verifyPackageSignature(package, good, bare).ok());

  fs::path changed = temp / "changed.tar.gz";
  // The length stays at 100000 bytes and only the last one differs, so a size comparison could not
  // catch the change.
  writeFile(changed, std::string(99999, 'p') + "q");
  const std::string legacy = key.sign(package, "release", /*legacy=*/true);

  struct Case {
    const char* label;
    fs::path file;
    std::string signature;
    std::string public_key;
    const char* reason;
  };
  // A case that passes verification stops the test at the ASSERT below, because error() has no
  // meaning for a successful result.
  const Case cases[] = {
      {"another key", package, by_other_key, key.publicKeyText(), "assinatura feita com outra chave"},
      {"changed package", changed, good, key.publicKeyText(), "a assinatura não corresponde ao pacote"},
      {"changed trusted comment", package, withLine(good, 2, "trusted comment: quelmira v9.9.9"),
       key.publicKeyText(), "o comentário confiável da assinatura foi alterado"},
      {"empty", package, "", key.publicKeyText(), "assinatura ausente"},
      {"html error page", package, "<html>not found</html>", key.publicKeyText(), "assinatura malformada"},
      {"broken base64", package, withLine(good, 1, "RWQ!!!!"), key.publicKeyText(), "assinatura malformada"},
      {"legacy format", package, legacy, key.publicKeyText(), "formato de assinatura não suportado"},
      {"no release key built in", package, good, "", "chave pública de lançamento inválida"},
  };
  for (const auto& c : cases) {
    auto result = verifyPackageSignature(c.file, c.signature, c.public_key);
    ASSERT_FALSE(result.ok()) << c.label;
    EXPECT_EQ(result.error(), c.reason) << c.label;
  }
}

TEST(VerifyPackageSignature, BuiltInReleaseKeyIsAUsableMinisignKey) {
  TempDir temp;
  MinisignKey throwaway;
  writeFile(temp / "pkg.tar.gz", "package");
  const std::string& built_in = builtInUpdaterConfig().release_public_key;
  auto result = verifyPackageSignature(temp / "pkg.tar.gz", throwaway.sign(temp / "pkg.tar.gz"), built_in);
  ASSERT_FALSE(result.ok());
  // This reason shows that the built-in key was parsed and compared with the key of the signature.
  // An unusable key would give "chave pública de lançamento inválida", as in the table above.
  EXPECT_EQ(result.error(), "assinatura feita com outra chave");
}

}  // namespace
}  // namespace quelmira
