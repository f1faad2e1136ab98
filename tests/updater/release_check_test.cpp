/*
 * Checks how a GitLab release list becomes an update offer, an up-to-date answer or a failure
 * message. Token choice, link choice and parsing are tested directly with tables of cases; the
 * fixture runs whole checks against a local https server. Such a test first publishes a list or
 * installs a handler, then calls check() and reads the returned event and, where it matters, the
 * requests the server recorded. The environment is shared input: token variables stand in for an
 * unusable setting, and QUELMIRA_MOCK_UPDATE replaces the network. The last test follows the same
 * check on a background thread, where the outcome arrives through a sender and a repaint call.
 */
#include "updater/release_check.hpp"

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/utf8.hpp"
#include "updater/updater_test_support.hpp"

namespace quelmira {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::CleanEnv;
using testing::EventLog;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TestServer;
using json = nlohmann::json;

// This must equal the path the check builds from the test configuration, or its request would miss
// the handlers installed here.
constexpr const char* kReleasesPath = "/api/v4/projects/40/releases";

// A complete release that parses as it stands, so a test can damage one field and know that this
// field caused the failure. The count follows the links: two links give a count of 2.
json release(const std::string& tag, json links = json::array()) {
  return {{"tag_name", tag},
          {"name", "Quelmira Backup Utility " + tag},
          {"description", "### Novidades"},
          {"released_at", "2026-12-01T10:00:00Z"},
          {"upcoming", false},
          {"assets", {{"count", links.size()}, {"links", links}}}};
}

// The null direct_asset_url is deliberate. Each link built here carries it, which is why the
// parser case that allows null has nothing to change.
json link(const std::string& name, const std::string& url) {
  return {{"name", name}, {"url", url}, {"direct_asset_url", nullptr}};
}

class ReleaseCheck : public ::testing::Test {
 protected:
  // Each call builds a new configuration, so a test can alter its copy without affecting later
  // calls of check().
  UpdaterConfig config() const { return testing::testConfig(server, "/nonexistent", temp.path(), ""); }
  void publish(const json& releases) { server.serve(kReleasesPath, releases.dump(), "application/json"); }
  // The running version is fixed at 0.2.0, so v0.3.0 counts as newer and v0.2.0 does not. Without
  // an ignored version no release is held back; without a token the environment is searched for
  // one.
  UpdateEvent check(const std::optional<std::string>& ignored = std::nullopt,
                    const std::optional<std::string>& token = std::nullopt) {
    return checkForUpdates("0.2.0", ignored, token, config());
  }

  CleanEnv env;
  TempDir temp;
  TestServer server;
};

TEST(ResolveUpdateToken, SettingThenEnvironmentVariablesTrimmed) {
  struct Case {
    std::optional<std::string> setting;
    std::optional<std::string> update_token_env;
    std::optional<std::string> gitlab_env;
    std::optional<std::string> expected;
  };
  // A value that is blank after trimming, or is refused, gives way to the next source: a setting
  // of three spaces yields "env". Trimming comes before the control character test, so " abc\n" is
  // accepted as "abc", while a line break inside the text rejects the whole value instead of being
  // cut out.
  const Case cases[] = {
      {" abc \n", "env", "gl", "abc"},
      {"   ", "env", "gl", "env"},
      {std::nullopt, " env ", "gl", "env"},
      {std::nullopt, "  ", " gl", "gl"},
      {std::nullopt, "\xFF\xFE", "gl", "gl"},  // not UTF-8: skipped
      // Control characters (a line break would add request headers): skipped.
      {"abc\r\nX-Injected: 1", "env", "gl", "env"},
      {" abc\n", "env", "gl", "abc"},  // trailing white space is trimmed first
      {std::nullopt, "a\x01b", "g\x7Fl", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // A new environment for each case, because a case leaves a variable unset simply by not
    // setting it. A value surviving from the case before would be taken for a token.
    CleanEnv env;
    if (c.update_token_env) env.set("QUELMIRA_UPDATE_TOKEN", *c.update_token_env);
    if (c.gitlab_env) env.set("GITLAB_TOKEN", *c.gitlab_env);
    EXPECT_EQ(resolveUpdateToken(c.setting), c.expected) << c.setting.value_or("<none>");
  }
}

TEST(SelectReleaseAsset, ChoosesFirstLinkForThisPlatformElseCiArtifact) {
  struct Case {
    const char* label;
    json links;
    std::string expected_url;  // empty: the CI artifact
  };
  const std::string base = "https://files.example/";
  // A link must name Linux and an Intel type of processor, and the .tar.gz ending may stand in
  // either the name or the address: a .zip name with p.tar.gz as its address is taken, but .zip in
  // both is not. The order of the links decides between several matches.
  const Case cases[] = {
      {"no links", json::array(), ""},
      {"x64 name, any case", json::array({link("Quelmira-Linux-X64.tar.gz", base + "A")}), base + "A"},
      {"zip name, tar.gz url", json::array({link("package-linux-x86_64.zip", base + "p.tar.gz")}), base + "p.tar.gz"},
      {"arm64 only", json::array({link("package-linux-arm64.tar.gz", base + "arm")}), ""},
      {"windows only", json::array({link("package-windows-x86_64.tar.gz", base + "w")}), ""},
      {"wrong kind", json::array({link("package-linux-x86_64.zip", base + "z.zip")}), ""},
      {"first match wins",
       json::array({link("a-linux-intel.tar.gz", base + "1"), link("b-linux-x86_64.tar.gz", base + "2")}), base + "1"},
      {"signature link is not the package",
       json::array({link("q-linux-x86_64.tar.gz.minisig", base + "q.tar.gz.minisig"),
                    link("q-linux-x86_64.tar.gz", base + "q.tar.gz")}),
       base + "q.tar.gz"},
  };
  TempDir temp;
  TestServer server;
  auto config = testing::testConfig(server, "/x", temp.path(), "");
  for (const auto& c : cases) {
    GitLabRelease r;
    r.tag_name = "v0.3.0";
    // The links go through the parser, as in a real reply, instead of being built by hand; only
    // the resulting link list is put into the release.
    r.assets.links = parseReleases(json::array({release("v0.3.0", c.links)}).dump()).value()[0].assets.links;
    auto selected = selectReleaseAsset(r, config);
    // The file name is formed from the tag and the platform even when a link is chosen, so the
    // name of the link does not show up in it.
    EXPECT_EQ(selected.asset_name, "quelmira-backup-utility-v0.3.0-linux-x86_64.tar.gz") << c.label;
    std::string expected = c.expected_url.empty()
                               ? config.project_web_url +
                                     "/-/jobs/artifacts/v0.3.0/raw/dist/"
                                     "quelmira-backup-utility-v0.3.0-linux-x86_64.tar.gz?job=build:linux"
                               : c.expected_url;
    EXPECT_EQ(selected.download_url, expected) << c.label;
  }
}

TEST(SelectReleaseAsset, SignatureIsTheLinkNamedAfterThePackageElseBesideIt) {
  GitLabRelease r;
  r.tag_name = "v0.3.0";
  // The second name is the first plus .minisig in capitals, so it is found only if case is
  // ignored. Its address shares nothing with the package's, which proves that it came from the
  // link.
  r.assets.links = {{"q-linux-x86_64.tar.gz", "https://f.example/q.tar.gz", std::nullopt},
                    {"Q-LINUX-X86_64.TAR.GZ.MINISIG", "https://f.example/sig", std::nullopt}};
  EXPECT_EQ(selectReleaseAsset(r).signature_url, "https://f.example/sig");
  r.assets.links.pop_back();
  EXPECT_EQ(selectReleaseAsset(r).signature_url, "https://f.example/q.tar.gz.minisig");
  r.assets.links.clear();
  // For the CI artifact the suffix belongs to the file path, before ?job=. Appended to the whole
  // address it would change the job name instead.
  EXPECT_THAT(selectReleaseAsset(r).signature_url,
              ::testing::EndsWith("/raw/dist/quelmira-backup-utility-v0.3.0-linux-x86_64.tar.gz.minisig"
                                  "?job=build:linux"));
}

TEST(ParseReleases, NullTextsAndWrongTypesFailTheWholeList) {
  auto valid = release("v0.3.0", json::array({link("a", "b")}));
  struct Case {
    const char* label;
    std::function<void(json&)> change;
    bool ok;
  };
  const Case cases[] = {
      {"complete", [](json&) {}, true},
      {"only required fields", [](json& r) { r = {{"tag_name", "v1.0.0"}, {"name", "n"}}; }, true},
      {"null direct_asset_url is allowed", [](json&) {}, true},
      {"null description", [](json& r) { r["description"] = nullptr; }, false},
      {"null released_at", [](json& r) { r["released_at"] = nullptr; }, false},
      {"null name", [](json& r) { r["name"] = nullptr; }, false},
      {"missing tag_name", [](json& r) { r.erase("tag_name"); }, false},
      {"numeric tag_name", [](json& r) { r["tag_name"] = 3; }, false},
      {"null link url", [](json& r) { r["assets"]["links"][0]["url"] = nullptr; }, false},
      {"missing link name", [](json& r) { r["assets"]["links"][0].erase("name"); }, false},
      {"negative count", [](json& r) { r["assets"]["count"] = -1; }, false},
      {"string upcoming", [](json& r) { r["upcoming"] = "no"; }, false},
      {"links not an array", [](json& r) { r["assets"]["links"] = json::object(); }, false},
  };
  for (const auto& c : cases) {
    // Each case changes its own copy, so the damage of one case does not reach the next.
    json r = valid;
    c.change(r);
    auto second_ok = json::array({release("v0.4.0"), r});  // a fault in any element counts
    EXPECT_EQ(parseReleases(json::array({r}).dump()).ok(), c.ok) << c.label;
    EXPECT_EQ(parseReleases(second_ok.dump()).ok(), c.ok) << c.label;
  }
  // An object in place of the list and a list cut off after its first character are both errors,
  // not empty lists.
  EXPECT_FALSE(parseReleases("{}").ok());
  EXPECT_FALSE(parseReleases("[").ok());
  auto parsed = parseReleases(json::array({valid}).dump());
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value()[0].description, "### Novidades");
  EXPECT_EQ(parsed.value()[0].assets.links[0].url, "b");
}

// The peak resident memory of this process since the last reset, in bytes.
std::size_t peakResidentBytes() {
  // The line reads like "VmHWM:  1234 kB". Dropping its first 6 characters leaves the number,
  // stoull skips the blanks before it and stops at the unit, and the factor 1024 turns it into
  // bytes. Without such a line the result is 0.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// Resets the peak to the memory resident now (/proc/self/clear_refs).
bool resetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // The stream only buffers the text, so a refusal by the kernel shows after the flush. A file
  // that could not be opened gives false as well.
  clear.flush();
  return clear.good();
}

TEST(ParseReleases, HostileListsStayWithinTwiceTheirSizeInMemory) {
  // 32 MB each: the server's limit. Unread keys are skipped, not built; a
  // nesting past 64 levels ends the parse wherever it is.
  const std::size_t size = 32 * 1024 * 1024;
  const std::string head = R"([{"tag_name":"v9.0.0","name":"x","evidence":)";
  std::string nested = head;
  // Half of the remaining bytes open arrays and the other half close them, about 16.7 million
  // levels. The text is balanced, so its depth is what makes the parse fail, not broken syntax.
  nested.append((size - head.size()) / 2, '[');
  nested.append((size - head.size()) / 2, ']');
  nested += "}]";
  // Each "[0]," takes 4 bytes, which gives about 8.4 million arrays that stay shallow. The last
  // one is added without a comma to keep the JSON valid, as this list must be accepted.
  std::string wide = head + "[";
  while (wide.size() < size) wide += "[0],";
  wide += "[0]]}]";
  std::string deep_read = R"([{"tag_name":"v9.0.0","name":"x","assets":{"links":)";
  deep_read.append(65, '[');
  deep_read.append(65, ']');
  deep_read += "}}]";
  struct Case {
    const char* label;
    // A reference, so that the table does not hold second copies of the 32 MB texts. The strings
    // above must outlive it.
    const std::string& body;
    bool ok;
  };
  const Case cases[] = {{"nested arrays under an unread key", nested, false},
                        {"millions of small arrays under an unread key", wide, true},
                        {"nesting past the limit under a read key", deep_read, false}};
  for (const auto& c : cases) {
    // The reset is repeated for each case, as the peak does not fall by itself: a high mark left
    // by one case would hide the growth caused by the next.
    if (!resetPeakResident()) GTEST_SKIP() << "the peak memory cannot be reset here";
    const std::size_t before = peakResidentBytes();
    auto parsed = parseReleases(c.body);
    const std::size_t growth = peakResidentBytes() - before;
    EXPECT_EQ(parsed.ok(), c.ok) << c.label << (parsed.ok() ? "" : ": " + parsed.error());
    if (parsed.ok()) {
      EXPECT_EQ(parsed.value().at(0).tag_name, "v9.0.0") << c.label;
    }
    EXPECT_LT(growth, 2 * size) << c.label;
  }
}

TEST_F(ReleaseCheck, OffersANewerFirstReleaseWithItsFields) {
  // Both releases are newer than the running 0.2.0, so the fields checked below also show that the
  // first one is offered.
  publish(json::array({release("v0.3.0", json::array({link("q-linux-x86_64.tar.gz", "https://f.example/q.tar.gz")})),
                       release("v0.2.5")}));
  auto event = check();
  auto* available = std::get_if<UpdateAvailable>(&event);
  ASSERT_NE(available, nullptr);
  EXPECT_EQ(available->info.current_version, "0.2.0");
  EXPECT_EQ(available->info.version, "v0.3.0");
  EXPECT_EQ(available->info.title, "Quelmira Backup Utility v0.3.0");
  EXPECT_EQ(available->info.notes, "### Novidades");
  EXPECT_EQ(available->info.download_url, "https://f.example/q.tar.gz");
  EXPECT_EQ(available->info.asset_name, "quelmira-backup-utility-v0.3.0-linux-x86_64.tar.gz");
}

TEST_F(ReleaseCheck, UpToDateCases) {
  struct Case {
    const char* label;
    json releases;
    std::optional<std::string> ignored;
    bool offered;
  };
  // Only the first release counts: v0.9.0 behind v0.2.0 is not offered. For the comparison with
  // the ignored version, leading small v's and outer blanks are dropped, so "vv0.3.0 " equals
  // "0.3.0". A capital V stays, which makes V0.3.0 a different version that is still offered.
  const Case cases[] = {
      {"empty list", json::array(), std::nullopt, false},
      {"first is current, later newer", json::array({release("v0.2.0"), release("v0.9.0")}), std::nullopt, false},
      {"ignored v0.3.0", json::array({release("v0.3.0")}), "0.3.0", false},
      {"ignored, tag vv0.3.0 and space", json::array({release("vv0.3.0 ")}), "0.3.0", false},
      {"ignored does not match V0.3.0", json::array({release("V0.3.0")}), "0.3.0", true},
      {"other version ignored", json::array({release("v0.3.0")}), "0.2.5", true},
      {"manual check: nothing ignored", json::array({release("v0.3.0")}), std::nullopt, true},
  };
  for (const auto& c : cases) {
    publish(c.releases);
    auto event = check(c.ignored);
    EXPECT_EQ(std::holds_alternative<UpdateAvailable>(event), c.offered) << c.label;
    // A failed check is not an offer either, so the outcome has to be named here for such a
    // failure to be noticed.
    if (!c.offered) {
      EXPECT_TRUE(std::holds_alternative<UpToDate>(event)) << c.label;
    }
  }
}

TEST_F(ReleaseCheck, FailuresCarryTheirPrefixAndNeverTheToken) {
  const std::string token = "glpat-SECRET-123";
  server.route(kReleasesPath, [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
  auto event = check(std::nullopt, token);
  ASSERT_TRUE(std::holds_alternative<CheckFailed>(event));
  EXPECT_THAT(std::get<CheckFailed>(event).message, StartsWith("Falha ao conectar ao servidor do GitLab: "));
  EXPECT_THAT(std::get<CheckFailed>(event).message, HasSubstr("500"));
  EXPECT_THAT(std::get<CheckFailed>(event).message, ::testing::Not(HasSubstr(token)));

  auto broken = release("v0.3.0");
  // The reply is valid JSON sent with success, so the failure comes from reading the release and
  // must carry the second prefix, not the connection one.
  broken["description"] = nullptr;
  publish(json::array({broken}));
  event = check(std::nullopt, token);
  ASSERT_TRUE(std::holds_alternative<CheckFailed>(event));
  EXPECT_THAT(std::get<CheckFailed>(event).message, StartsWith("Falha ao processar resposta de releases: "));
  EXPECT_THAT(std::get<CheckFailed>(event).message, ::testing::Not(HasSubstr(token)));

  server.serve(kReleasesPath, "not json");
  event = check();
  EXPECT_THAT(std::get<CheckFailed>(event).message, StartsWith("Falha ao processar resposta de releases: "));
}

TEST_F(ReleaseCheck, SilentStalledOrPlainHttpServersEndTheCheck) {
  testing::SilentListener silent;
  testing::HandlerRelease release;
  // The handler keeps its own copy of the flag, since it may still be waiting on a server thread
  // after the client has given up.
  auto flag = release.flag();
  server.route(kReleasesPath, [flag](const httplib::Request&, httplib::Response& response) {
    testing::waitForRelease(*flag);
    response.status = 500;
  });
  struct Case {
    const char* label;
    std::string api_base_url;
    std::chrono::milliseconds connect;  // short only where the connection is what stalls
    std::string message;
  };
  // The limits set in the loop reappear in the messages: 500 ms from connect, 1 s from
  // slow_period. The plain http address needs no listener, because it is refused for its scheme
  // before any connection is made.
  const Case cases[] = {
      {"no TLS answer", silent.url("/api/v4"), std::chrono::milliseconds(500),
       "Falha ao conectar ao servidor do GitLab: tempo esgotado ao conectar ao servidor (500 ms)"},
      {"no reply", server.url("/api/v4"), std::chrono::seconds(30),
       "Falha ao conectar ao servidor do GitLab: o servidor parou de enviar dados (menos de 1024 bytes/s durante 1 s)"},
      {"plain http", "http://127.0.0.1:1/api/v4", std::chrono::seconds(30),
       "Falha ao conectar ao servidor do GitLab: endereço recusado: apenas https é aceito"},
  };
  for (const auto& c : cases) {
    auto settings = config();
    settings.api_base_url = c.api_base_url;
    settings.limits.timeouts.connect = c.connect;
    settings.limits.timeouts.slow_period = std::chrono::seconds(1);
    const UpdateEvent event = checkForUpdates("0.2.0", std::nullopt, std::nullopt, settings);
    ASSERT_TRUE(std::holds_alternative<CheckFailed>(event)) << c.label;
    EXPECT_EQ(std::get<CheckFailed>(event).message, c.message) << c.label;
  }
}

TEST_F(ReleaseCheck, TokenWithControlCharactersIsNotSentAndTheFailureSaysSo) {
  server.route(kReleasesPath, [](const httplib::Request& request, httplib::Response& response) {
    // The status tells what arrived: 200 with a token, 401 without one, and 418 if the line break
    // in the token managed to add a header of its own.
    response.status = request.has_header("PRIVATE-TOKEN") ? 200 : 401;
    if (request.has_header("X-Injected")) response.status = 418;
    response.set_content(json::array({release("v0.3.0")}).dump(), "application/json");
  });
  const std::string injecting = "glpat-1\r\nX-Injected: 1";
  auto event = check(std::nullopt, injecting);
  EXPECT_EQ(event, UpdateEvent(CheckFailed{"Falha ao conectar ao servidor do GitLab: o servidor respondeu com o erro "
                                           "HTTP 401 (token de acesso ignorado: contém caracteres de controle)",
                                           {}}));
  EXPECT_EQ(server.requests().back().token, std::nullopt);

  // With a usable variable the rejected setting is passed over and the same call succeeds, so the
  // notice about the ignored token belongs to the failure above.
  env.set("GITLAB_TOKEN", "from-env");
  EXPECT_TRUE(std::holds_alternative<UpdateAvailable>(check(std::nullopt, injecting)));
  EXPECT_EQ(server.requests().back().token, "from-env");
}

TEST_F(ReleaseCheck, ServerBytesReachTheMessageAsUtf8) {
  // The bytes FF and FE cannot occur in UTF-8, and C3 is the first half of a two-byte character
  // cut off by the end. An error text that quoted them unchanged would not be valid UTF-8.
  server.serve(kReleasesPath, "[\"\xFF\xFE\xC3", "application/json");
  auto event = check();
  ASSERT_TRUE(std::holds_alternative<CheckFailed>(event));
  const std::string& message = std::get<CheckFailed>(event).message;
  EXPECT_THAT(message, StartsWith("Falha ao processar resposta de releases: "));
  EXPECT_TRUE(isValidUtf8(message)) << message;
}

TEST_F(ReleaseCheck, TrustsOnlyTheGivenRoots) {
  publish(json::array({release("v0.3.0")}));
  auto other = config();
  other.ca_bundle_pem = testing::TestPki::get().other_ca_pem;
  auto event = checkForUpdates("0.2.0", std::nullopt, std::nullopt, other);
  ASSERT_TRUE(std::holds_alternative<CheckFailed>(event));
  EXPECT_THAT(std::get<CheckFailed>(event).message, StartsWith("Falha ao conectar ao servidor do GitLab: "));
  // The program's built-in roots do not know the test authority either.
  other.ca_bundle_pem = builtInUpdaterConfig().ca_bundle_pem;
  // An empty set of roots would make the next check fail for another reason and prove nothing
  // about the built-in ones.
  ASSERT_FALSE(other.ca_bundle_pem.empty());
  EXPECT_TRUE(std::holds_alternative<CheckFailed>(checkForUpdates("0.2.0", std::nullopt, std::nullopt, other)));
  // The same server and list succeed with the right root, so the two failures above came from the
  // certificate.
  EXPECT_TRUE(std::holds_alternative<UpdateAvailable>(check()));
}

TEST_F(ReleaseCheck, SendsTheTrimmedTokenOnlyToTheReleaseHost) {
  // The second server has its own loopback address, so the redirect leads to a different host and
  // not merely to another path. The token must be dropped on that step, while the redirect itself
  // is still followed.
  TestServer elsewhere("127.0.0.2");
  elsewhere.serve("/mirror/releases", json::array({release("v0.3.0")}).dump());
  server.route(kReleasesPath, [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(elsewhere.url("/mirror/releases"));
  });
  EXPECT_TRUE(std::holds_alternative<UpdateAvailable>(check(std::nullopt, "  tok-1 ")));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].token, "tok-1");
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  EXPECT_EQ(elsewhere.requests()[0].token, std::nullopt);

  publish(json::array({release("v0.3.0")}));
  env.set("GITLAB_TOKEN", "from-env");
  // A blank setting counts as none, so the variable is used. Once it is unset too, the next
  // request carries no token at all.
  check(std::nullopt, "   ");
  EXPECT_EQ(server.requests().back().token, "from-env");
  env.unset("GITLAB_TOKEN");
  check();
  EXPECT_EQ(server.requests().back().token, std::nullopt);
}

TEST_F(ReleaseCheck, MockModeOffersTheGivenVersionWithoutNetwork) {
  env.set("QUELMIRA_MOCK_UPDATE", "0.3.0");
  auto event = check();
  ASSERT_TRUE(std::holds_alternative<UpdateAvailable>(event));
  const auto& info = std::get<UpdateAvailable>(event).info;
  EXPECT_EQ(info.version, "v0.3.0");
  EXPECT_EQ(info.title, "Quelmira Backup Utility v0.3.0");
  EXPECT_EQ(info.notes,
            "## Novidades da versão mock:\n- Novo assistente de atualização automática\n- Otimizações de "
            "sincronização rclone\n- Correções de interface e compatibilidade multiplataforma");
  // The size counts UTF-8 bytes, not letters: an accented letter such as ç takes two.
  EXPECT_EQ(info.notes.size(), 179u);
  EXPECT_EQ(info.download_url, config().project_web_url +
                                   "/-/jobs/artifacts/v0.3.0/raw/dist/"
                                   "quelmira-backup-utility-v0.3.0-linux-x86_64.tar.gz?job=build:linux");
  EXPECT_EQ(info.asset_name, "quelmira-backup-utility-v0.3.0-linux-x86_64.tar.gz");
  EXPECT_TRUE(server.requests().empty());

  struct Case {
    const char* value;
    std::optional<std::string> ignored;
    bool offered;
  };
  // The mock version passes the same tests as a real one: 0.1.0 is older than 0.2.0, v0.3.0
  // matches the ignored 0.3.0, and vv0.3.0 is newer and not ignored.
  const Case cases[] = {{"0.1.0", std::nullopt, false}, {"v0.3.0", "0.3.0", false}, {"vv0.3.0", "v0.2.9", true}};
  for (const auto& c : cases) {
    env.set("QUELMIRA_MOCK_UPDATE", c.value);
    EXPECT_EQ(std::holds_alternative<UpdateAvailable>(check(c.ignored)), c.offered) << c.value;
  }
  EXPECT_TRUE(server.requests().empty());

  // A blank value switches the mock mode off. The single request counted below shows that the
  // server was asked after all.
  env.set("QUELMIRA_MOCK_UPDATE", "   ");
  publish(json::array());
  EXPECT_TRUE(std::holds_alternative<UpToDate>(check()));
  EXPECT_EQ(server.requests().size(), 1u);
}

// Names of this process's threads as the OS shows them.
std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  // Each thread has a folder here whose comm file holds its name. A thread that ends during the
  // listing may add an empty name, which does not disturb a search for a given one.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(entry.path() / "comm");
    std::string name;
    std::getline(in, name);
    names.push_back(name);
  }
  return names;
}

TEST_F(ReleaseCheck, BackgroundCheckRunsOnANamedThreadAndSendsOneOutcome) {
  // Two promises fix the order: the test waits until the request has arrived, and the handler
  // holds its reply until the thread names have been read. Otherwise the check could finish and
  // its thread vanish before the look.
  std::promise<void> release_reply;
  // The handler must be copyable to be stored by the server, which a plain future is not; a shared
  // one is.
  auto reply = release_reply.get_future().share();
  std::promise<void> request_arrived;
  server.route(kReleasesPath, [&, reply](const httplib::Request&, httplib::Response& response) {
    request_arrived.set_value();
    reply.wait();
    response.set_content(json::array({release("v0.3.0")}).dump(), "application/json");
  });
  EventLog log;
  startUpdateCheck("0.2.0", std::nullopt, std::nullopt, log.sender, log.repaint, config());
  request_arrived.get_future().wait();
  EXPECT_THAT(threadNames(), ::testing::Contains("quelmira-update"));  // 15-byte cut
  release_reply.set_value();
  // Waits at most 5 s (500 times 10 ms). The repaint is the signal that the outcome can be
  // fetched, so the event has to be sent before it, or drain() could find nothing.
  for (int i = 0; i < 500 && log.repaints->load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto events = log.drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<UpdateAvailable>(events[0]));
  EXPECT_EQ(log.repaints->load(), 1);
}

}  // namespace
}  // namespace quelmira
