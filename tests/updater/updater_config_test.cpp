/*
 * Checks how a release server address given at run time changes the updater's built-in
 * configuration. Every case starts from a fresh builtIn() value, so no state passes between cases.
 * The first two tests call useReleaseServer directly and look at its result and the config fields;
 * the last goes through applyReleaseServerOverride, then reads the outcome back with
 * ignoredServerNotice.
 */
#include <gtest/gtest.h>

#include "updater/updater_config.hpp"

namespace quelmira {
namespace {

UpdaterConfig builtIn() {
  UpdaterConfig c;
  c.api_base_url = "https://git.quelmira.com.br/api/v4";
  c.project_web_url = "https://git.quelmira.com.br/quelmira/quelmira-backup-utility";
  c.release_public_key = "key";
  c.ca_bundle_pem = "roots";
  return c;
}

TEST(ReleaseServer, AnHttpsAddressReplacesBothAddressesAndNothingElse) {
  // The port and path prefix survive, and a trailing slash is not doubled: a server ending in
  // /gitlab/ gives /gitlab/api/v4.
  const struct {
    const char* server;
    const char* api;
    const char* web;
  } cases[] = {
      {"https://mirror.example.org", "https://mirror.example.org/api/v4",
       "https://mirror.example.org/quelmira/quelmira-backup-utility"},
      {"https://example.org/gitlab/", "https://example.org/gitlab/api/v4",
       "https://example.org/gitlab/quelmira/quelmira-backup-utility"},
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443/api/v4",
       "https://127.0.0.1:8443/quelmira/quelmira-backup-utility"},
  };
  for (const auto& c : cases) {
    UpdaterConfig config = builtIn();
    // ASSERT rather than EXPECT: after a refusal the field checks below would say nothing useful,
    // so the test stops here.
    ASSERT_TRUE(useReleaseServer(config, c.server)) << c.server;
    EXPECT_EQ(config.api_base_url, c.api);
    EXPECT_EQ(config.project_web_url, c.web);
    EXPECT_EQ(config.release_public_key, "key");
    EXPECT_EQ(config.ca_bundle_pem, "roots");
  }
}

TEST(ReleaseServer, AnythingButAPlainHttpsAddressIsIgnored) {
  // Covers the empty string, other schemes, a missing host, whitespace, a query, a fragment, user
  // info, a backslash and non-ASCII bytes.
  for (const char* server : {"", "http://mirror.example.org", "ftp://mirror", "https://", "https:///x",
                             "https://mirror example.org", "https://mirror.example.org/?x=1", "https://m#f",
                             "https://user@mirror.example.org", "https://mirror\n.org", "https://m\\x",
                             "https://m\xc3\xa9.org", " https://mirror.example.org"}) {
    UpdaterConfig config = builtIn();
    EXPECT_FALSE(useReleaseServer(config, server)) << server;
    // A refusal must leave no half-applied change, so both addresses are compared with a new
    // builtIn().
    EXPECT_EQ(config.api_base_url, builtIn().api_base_url) << server;
    EXPECT_EQ(config.project_web_url, builtIn().project_web_url) << server;
  }
}

TEST(ReleaseServer, AnIgnoredAddressIsReportedWithItsReason) {
  const struct {
    const char* raw;
    const char* notice;  // empty: used, nothing to report
  } cases[] = {
      {nullptr, ""},
      {"", ""},
      {"https://mirror.example.org", ""},
      {"http://mirror.example.org",
       "Servidor de atualizações ignorado: http://mirror.example.org (apenas endereços https:// são aceitos)"},
      {"https://user@mirror.example.org",
       "Servidor de atualizações ignorado: https://user@mirror.example.org (o endereço não pode levar usuário ou "
       "senha)"},
      {"https://m.org/?x=1",
       "Servidor de atualizações ignorado: https://m.org/?x=1 (o endereço não pode ter consulta (?) nem fragmento "
       "(#))"},
      {"https://m\nx.org",
       "Servidor de atualizações ignorado: https://m?x.org (o endereço tem espaços, caracteres de controle ou letras "
       "fora do ASCII)"},
      {"https://\xff.org", "Servidor de atualizações ignorado: https://\xef\xbf\xbd.org (não é texto UTF-8)"},
  };
  // The notice shows a cleaned copy of the input: the newline becomes ?, and the invalid byte 0xFF
  // becomes U+FFFD, written as EF BF BD.
  for (const auto& c : cases) {
    UpdaterConfig config = builtIn();
    applyReleaseServerOverride(config, c.raw);
    EXPECT_EQ(ignoredServerNotice(config), c.notice) << (c.raw ? c.raw : "(unset)");
    // Rows with an empty notice are skipped because an accepted server has rightly replaced the
    // address.
    if (*c.notice != '\0') {
      EXPECT_EQ(config.api_base_url, builtIn().api_base_url);
    }
  }
}

}  // namespace
}  // namespace quelmira
