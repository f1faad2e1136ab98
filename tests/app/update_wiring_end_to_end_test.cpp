// The whole update flow of the application against a loopback HTTPS
// release server with a test signing key: the start-up check finds a newer
// release, the window opens, the install replaces a copy of the executable
// in a temporary folder while the window shows its progress; failures keep
// the old executable; retry starts over; the manual check sends the saved
// token; a copy in a folder this user cannot write downloads nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "app_fixture.hpp"
#include "read_only_folder.hpp"
#include "program_version.hpp"
#include "updater/program_start.hpp"
#include "updater/release_check.hpp"
#include "updater/signature.hpp"
#include "updater/updater_test_support.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;
using Kind = ui::UpdateStatus::Kind;

// The release offered: the next one after this build's version.
const std::string kTag = testing::nextTag();
// Both the release list and the package route use this path, and the signature is served at the
// same path with ".minisig" added.
const std::string kPackagePath = "/dl/quelmira-backup-utility-" + kTag + "-linux-x86_64.tar.gz";

// What a program prints when run (its first output line).
std::string runProgram(const fs::path& program) {
  // Standard error is merged in, so a program that cannot run yields the shell's message instead
  // of an empty line.
  std::FILE* pipe = ::popen(("'" + program.string() + "' 2>&1").c_str(), "r");
  if (!pipe) return {};
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  // fgets keeps the line break, which is why callers compare with "old-version\n". No output at
  // all gives an empty string.
  return read ? std::string(line) : std::string();
}

// The installed program and its update are shell scripts that print which version they are, so
// running the file on disk shows whether it was replaced. A test publishes a package, starts the
// app, clicks install and pumps frames until the status settles; the server, the key and the
// installed file last for the whole test.
class UpdateFlow : public testing::AppFixture {
 protected:
  void SetUp() override {
    // Values inherited from the machine would change the flow: a proxy, for one, could divert
    // requests meant for the loopback server.
    for (const char* name : {"QUELMIRA_UPDATE_TOKEN", "GITLAB_TOKEN", "QUELMIRA_MOCK_UPDATE",
                             "QUELMIRA_MOCK_UPDATE_MODAL", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      env.unset(name);
    fs::create_directories(env.root() / "emptybin");
    env.set("PATH", (env.root() / "emptybin").string() + ":/usr/bin:/bin");
    fs::create_directories(installed().parent_path());
    fs::create_directories(env.root() / "tmp");
    fs::create_directories(env.root() / "build");
    testing::writeFile(installed(), "#!/bin/sh\necho old-version\n");
    fs::permissions(installed(), fs::perms(0755));
    // The configuration trusts the public half of `key` alone, and work folders go under tmp,
    // which workFoldersGone() inspects.
    updater = testing::testConfig(server, installed(), env.root() / "tmp", key.publicKeyText());
    // Short limits, so the stalled-server case fails after about a second without data.
    updater.limits.timeouts.connect = std::chrono::milliseconds(2000);
    updater.limits.timeouts.slow_period = std::chrono::seconds(1);
    // Only the release list is served from here; a test that needs the package has to call
    // publish() or set a route itself.
    server.serve("/api/v4/projects/40/releases", releasesJson(), "application/json");
  }

  fs::path installed() const { return env.root() / "install/quelmira-backup"; }

  std::string releasesJson() const {
    // Doubled braces are fmt's way to write literal ones. The tag fills the first three places and
    // the package's full address on the test server the fourth.
    return fmt::format(
        R"([{{"tag_name":"{}","name":"Quelmira Backup Utility {}","description":"### Novidades\n- Tudo novo",)"
        R"("assets":{{"count":1,"links":[{{"name":"quelmira-backup-utility-{}-linux-x86_64.tar.gz","url":"{}"}}]}}}}])",
        kTag, kTag, kTag, server.url(kPackagePath));
  }

  // The new version's package (padded so the download takes several
  // chunks), served a chunk at a time; its signature when `signed_by` is
  // given (the release key unless told otherwise).
  void publish(bool trickle, const testing::MinisignKey* signed_by) {
    // Random bytes hardly compress, so the package stays above 2 MiB; zeros would shrink to a few
    // kilobytes and arrive in one chunk. The fixed seed gives the same bytes on each run.
    std::string padding(2 * 1024 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : padding) c = static_cast<char>(random());
    const fs::path package = env.root() / "build/package.tar.gz";
    testing::writePackage(package, testing::PackageFormat::TarGz,
                          {testing::file("dist/quelmira-backup", "#!/bin/sh\necho new-version\n", 0755),
                           testing::file("dist/padding.bin", padding, 0644)});
    const std::string body = testing::readFile(package);
    // Both lambdas hold the body by value, because the server calls them after publish() has
    // returned.
    server.route(kPackagePath, [body, trickle](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(body.size(), "application/octet-stream",
                                    [body, trickle](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      if (trickle) std::this_thread::sleep_for(std::chrono::milliseconds(15));
                                      // The provider is called again with a higher offset until
                                      // the declared size is sent. At most 64 KiB a call makes
                                      // about 33 chunks, and with 15 ms before each the download
                                      // lasts around half a second, long enough for progress to be
                                      // seen.
                                      sink.write(body.data() + offset, std::min<std::size_t>(length, 64 * 1024));
                                      return true;
                                    });
    });
    // The signature covers the trusted comment too, which is made from the tag on offer.
    // Publishing again puts a new package and signature in place of the earlier ones.
    if (signed_by) server.serve(std::string(kPackagePath) + ".minisig", signed_by->sign(package, releaseTrustedComment(kTag)));
  }

  // The click has to wait until the start-up check, which runs while frames are pumped, has opened
  // the window.
  void startAndInstall() {
    start();
    ASSERT_TRUE(pumpUntil([&] { return app->updateWindow.open; }));
    ASSERT_TRUE(driver.click("Atualizar Agora"));
  }

  bool waitForEnd() {
    // Either outcome ends the wait, so callers still check which one it was; false means that
    // neither came in time.
    return pumpUntil([&] { return app->updateWindow.status.is(Kind::Installed) || app->updateWindow.status.is(Kind::Failed); });
  }

  // tmp itself stays, as is_empty throws for a missing folder; only what an attempt made inside it
  // has to be gone.
  bool workFoldersGone() const { return fs::is_empty(env.root() / "tmp"); }

  testing::TestServer server;
  testing::MinisignKey key;
  // Declared after `server`, so destroyed before it. Handlers that stall or trickle watch its flag
  // to know when to stop.
  testing::HandlerRelease release;
};

TEST_F(UpdateFlow, StartupCheckFindsTheReleaseAndTheInstallReplacesTheExecutableWithLiveProgress) {
  // Sent slowly, so that several download statuses fall between pumped frames.
  publish(true, &key);
  start();
  ASSERT_TRUE(pumpUntil([&] { return app->updateWindow.open; }));
  EXPECT_TRUE(logHas("[ATUALIZAÇÃO] Nova versão encontrada: " + kTag + " (atual: " + testing::currentTag() + ")"));
  EXPECT_EQ(app->settingsEditor.update_status, "Nova versão disponível: " + kTag);
  driver.frames(1);
  EXPECT_TRUE(driver.has("### Novidades\n- Tudo novo"));
  ASSERT_TRUE(driver.click("Atualizar Agora"));
  // Set by the click itself, before the server has answered, so the window shows progress at once.
  EXPECT_EQ(app->updateWindow.status, ui::UpdateStatus::downloading("Conectando ao servidor...", 0.05f));

  std::vector<ui::UpdateStatus> seen;
  ASSERT_TRUE(pumpUntil([&] {
    // Keeps a status only when it differs from the last one kept, so `seen` is the list of changes
    // in order. The empty test comes first because back() needs an element.
    if (seen.empty() || !(seen.back() == app->updateWindow.status)) seen.push_back(app->updateWindow.status);
    return !app->updateWindow.status.is(Kind::Downloading);
  }));
  ASSERT_TRUE(app->updateWindow.status.is(Kind::Installed)) << app->updateWindow.status.message;
  std::size_t download_messages = 0;
  float last = 0;
  for (const auto& s : seen) {
    if (!s.is(Kind::Downloading)) continue;
    // Progress may stand still between two statuses but never goes back.
    EXPECT_GE(s.fraction, last) << s.message;
    last = s.fraction;
    if (s.message.starts_with("Baixando atualização: ")) ++download_messages;
  }
  EXPECT_GE(download_messages, 2u) << "the window should follow the download";
  EXPECT_TRUE(logHas("[ATUALIZAÇÃO] Pacote instalado com sucesso! Pronto para reiniciar."));
  EXPECT_EQ(runProgram(installed()), "new-version\n");
  EXPECT_TRUE(workFoldersGone());
  driver.frames(1);
  EXPECT_TRUE(driver.has("Atualização baixada e instalada com sucesso!"));
  auto restarted = std::make_shared<std::vector<RestartRequest>>();
  int ends = 0;
  // These two callbacks replace the real restart and exit, so the test process survives the click.
  // Reporting true makes the app go on to endProcess, which is counted instead of carried out.
  app->restart = [restarted](const RestartRequest& request) {
    restarted->push_back(request);
    return RestartEnded{true, {}};
  };
  app->endProcess = [&] { ++ends; };
  ASSERT_TRUE(driver.click("Reiniciar Aplicativo Agora"));
  // The end is pumped for, not expected right after the click.
  ASSERT_TRUE(pumpUntil([&] { return ends == 1; }));
  ASSERT_EQ(restarted->size(), 1u);
  EXPECT_EQ(restarted->front().limit, kRestartConfirmLimit);
}

TEST_F(UpdateFlow, FailedInstallsKeepTheOldExecutableRunnable) {
  // A valid key that the configuration does not trust: its signature is well formed and still has
  // to be refused.
  testing::MinisignKey other;
  auto flag = release.flag();
  struct Case {
    const char* label;
    std::function<void()> serve;
    // Only the start of the message is compared; what follows depends on the underlying error.
    const char* message_start;
  };
  const Case cases[] = {
      {"signature by another key", [&] { publish(false, &other); },
       "O pacote de atualização não passou na verificação de assinatura: "},
      {"stalled server",
       [&] {
         // Sends nothing until released, so the download ends by the client's one-second slow
         // period and not by the 500, which comes only after the release.
         server.route(kPackagePath, [flag](const httplib::Request&, httplib::Response& response) {
           testing::waitForRelease(*flag);
           response.status = 500;
         });
       },
       "Erro ao baixar atualização: o servidor parou de enviar dados"},
      {"missing package", [&] { server.route(kPackagePath, nullptr); }, "Erro ao baixar atualização: "},
  };
  // The server's routes carry over from case to case, so each one sets or removes the package
  // route before the app is started again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.serve();
    startAndInstall();
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(app->updateWindow.status.is(Kind::Failed));
    const std::string message = app->updateWindow.status.message;
    EXPECT_TRUE(message.starts_with(c.message_start)) << message;
    EXPECT_TRUE(logHas("[ERRO NA ATUALIZAÇÃO] " + message));
    driver.frames(1);
    EXPECT_TRUE(driver.has("Tentar Novamente"));
    // Running the file shows more than that it exists: it is still whole and executable.
    EXPECT_EQ(runProgram(installed()), "old-version\n");
    EXPECT_TRUE(workFoldersGone());
  }
}

TEST_F(UpdateFlow, RetryAfterAFailureStartsOverInANewWorkFolderAndInstalls) {
  // The work folders each attempt shows while its download runs.
  auto watch = [&](std::set<std::string>& seen) {
    // Names are gathered at every pump into a set, so an attempt that keeps one folder from start
    // to end leaves exactly one name.
    return pumpUntil([&] {
      for (const auto& entry : fs::directory_iterator(env.root() / "tmp")) seen.insert(entry.path().filename());
      return app->updateWindow.status.is(Kind::Installed) || app->updateWindow.status.is(Kind::Failed);
    });
  };
  testing::MinisignKey other;
  // The slow download keeps the work folder on disk long enough to be seen, and the wrong key
  // makes the attempt fail after it.
  publish(true, &other);
  startAndInstall();
  std::set<std::string> first, second;
  ASSERT_TRUE(watch(first));
  ASSERT_TRUE(app->updateWindow.status.is(Kind::Failed));
  // The same release, now signed by the trusted key, so the retry can succeed without a new check.
  publish(true, &key);
  driver.frames(1);
  ASSERT_TRUE(driver.click("Tentar Novamente"));
  EXPECT_EQ(app->updateWindow.status, ui::UpdateStatus::downloading("Conectando ao servidor...", 0.05f));
  ASSERT_TRUE(watch(second));
  EXPECT_TRUE(app->updateWindow.status.is(Kind::Installed)) << app->updateWindow.status.message;
  EXPECT_EQ(runProgram(installed()), "new-version\n");
  EXPECT_TRUE(workFoldersGone());
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  // Different names show that the retry did not go on in the failed attempt's folder.
  EXPECT_NE(*first.begin(), *second.begin());
}

TEST_F(UpdateFlow, ManualCheckSendsTheSavedTokenNotOneTypedButUnsaved) {
  AppSettings stored;
  stored.gitlab_token = "glpat-saved";
  ASSERT_FALSE(saveSettings(stored));
  // Counts requests for the release list alone, in order of arrival: index 0 is the start-up
  // check, 1 and 2 are the manual ones.
  auto tokensOfChecks = [&] {
    std::vector<std::optional<std::string>> out;
    for (const auto& r : server.requests())
      if (r.path == "/api/v4/projects/40/releases") out.push_back(r.token);
    return out;
  };
  start();
  ASSERT_TRUE(pumpUntil([&] { return app->updateWindow.open; }));
  ASSERT_TRUE(driver.click("Lembrar Novamente"));
  ASSERT_TRUE(driver.click("Configurações"));
  // The wheel acts on the window under the pointer, so the pointer is put over the settings first;
  // the scroll then brings the lower controls into view.
  driver.hover("TEMA VISUAL DA INTERFACE");
  driver.scroll(-30);
  // Typed text is added to the stored token, giving "glpat-saved-typed" in the working copy only.
  ASSERT_TRUE(driver.type("gitlab_token", "-typed"));
  EXPECT_EQ(app->settingsEditor.working.gitlab_token, "glpat-saved-typed");
  ASSERT_TRUE(driver.click("Verificar Atualizações"));
  ASSERT_TRUE(pumpUntil([&] { return tokensOfChecks().size() == 2; }));
  // The edit was visible in the form when the check ran, yet the request carried the stored token.
  EXPECT_EQ(tokensOfChecks()[1], "glpat-saved");
  // After saving, the same text becomes the stored token, and the third check has to send it.
  ASSERT_TRUE(driver.click("Salvar e Aplicar"));
  ASSERT_TRUE(driver.click("Configurações"));
  driver.hover("TEMA VISUAL DA INTERFACE");
  driver.scroll(-30);
  ASSERT_TRUE(driver.click("Verificar Atualizações"));
  ASSERT_TRUE(pumpUntil([&] { return tokensOfChecks().size() == 3; }));
  EXPECT_EQ(tokensOfChecks()[2], "glpat-saved-typed");
  EXPECT_EQ(tokensOfChecks()[0], "glpat-saved");
}

TEST_F(UpdateFlow, CancelAndQuitDuringADownloadLeaveNoPartialPackage) {
  auto flag = release.flag();
  // A package that trickles in: a kilobyte every 50 ms of 10 MB promised.
  server.route(kPackagePath, [flag](const httplib::Request&, httplib::Response& response) {
    // 10 MiB at 1 KiB every 50 ms would take over eight minutes, so the download is certain to be
    // running when it is cancelled.
    response.set_content_provider(10 * 1024 * 1024, "application/octet-stream",
                                  [flag](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    // Returning false breaks off the response, so the handler does
                                    // not outlive the release.
                                    if (*flag) return false;
                                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                    static const std::string block(1024, 'x');
                                    return sink.write(block.data(), block.size());
                                  });
  });
  auto partialPackageOnDisk = [&] {
    // Looks for a file with bytes in it one level down, inside a work folder; a file just created
    // and still empty does not count as a download under way.
    for (const auto& folder : fs::directory_iterator(env.root() / "tmp"))
      for (const auto& entry : fs::directory_iterator(folder.path()))
        if (entry.is_regular_file() && entry.file_size() > 0) return true;
    return false;
  };
  startAndInstall();
  ASSERT_TRUE(pumpUntil(partialPackageOnDisk));
  driver.frames(1);
  ASSERT_TRUE(driver.click("Cancelar"));
  // A cancel leads back to the offer, not to Failed, so the same window can start the install
  // again below.
  ASSERT_TRUE(pumpUntil([&] { return app->updateWindow.status.is(Kind::Available); }, 5));
  EXPECT_TRUE(workFoldersGone());
  EXPECT_TRUE(logHas("Download da atualização cancelado pelo usuário."));
  EXPECT_EQ(runProgram(installed()), "old-version\n");

  // Quitting while the download runs removes them too.
  driver.frames(1);
  ASSERT_TRUE(driver.click("Atualizar Agora"));
  ASSERT_TRUE(pumpUntil(partialPackageOnDisk));
  // No frames are pumped after this, so shutDown has to have stopped the download and removed its
  // folder by the time it returns.
  app->shutDown();
  EXPECT_TRUE(workFoldersGone());
  EXPECT_EQ(runProgram(installed()), "old-version\n");
}

TEST_F(UpdateFlow, AnUpdatePutBackIsExplainedAndCanBeTriedAgain) {
  publish(false, &key);
  const std::string notice =
      "A nova versão não iniciou (encerrou com o código 3 ao iniciar); a versão anterior foi restaurada.";
  // Set before start(), which reads it: the window is open with the notice straight away, before a
  // release check has answered.
  env.set(kRollbackVariable, notice);
  start();
  ASSERT_TRUE(app->updateWindow.open);
  EXPECT_EQ(app->updateWindow.status, ui::UpdateStatus::failed(notice));
  EXPECT_TRUE(logHas("[ERRO NA ATUALIZAÇÃO] " + notice));
  // The release check completes the offer without hiding the notice.
  ASSERT_TRUE(pumpUntil([&] { return logHas("Nova versão encontrada: " + kTag); }));
  EXPECT_EQ(app->updateWindow.status, ui::UpdateStatus::failed(notice));
  driver.frames(1);
  EXPECT_TRUE(driver.has(notice));
  // Clicked only after the check has found the release, which supplies the package for this
  // attempt.
  ASSERT_TRUE(driver.click("Tentar Novamente"));
  ASSERT_TRUE(waitForEnd());
  EXPECT_TRUE(app->updateWindow.status.is(Kind::Installed)) << app->updateWindow.status.message;
}

// A program folder this user cannot write: the release is announced in
// the log, the settings window and the update window, which says that the
// system manages this copy; nothing asks for the package.
TEST_F(UpdateFlow, ACopyTheSystemManagesHearsOfTheReleaseButNeverDownloadsIt) {
  publish(false, &key);
  // Locks the folder and not the file, because replacing the executable needs write access to the
  // folder that holds it. The old program can still be run.
  testing::ReadOnlyFolder locked(installed().parent_path());
  if (!locked.active()) GTEST_SKIP() << locked.why();
  // Decided after the folder is locked, since the policy depends on whether it can be written, and
  // before start() uses the configuration.
  applySelfUpdatePolicy(updater, true);
  ASSERT_FALSE(updater.self_update);
  start();
  ASSERT_TRUE(pumpUntil([&] { return app->updateWindow.open; }));
  EXPECT_TRUE(logHas("[ATUALIZAÇÃO] Nova versão encontrada: " + kTag));
  EXPECT_TRUE(logHas("[ATUALIZAÇÃO] Esta cópia do programa é gerenciada pelo sistema (" + updater.managed_reason + ")"));
  EXPECT_EQ(app->settingsEditor.update_status,
            "Nova versão disponível: " + kTag + " (atualize pelo gerenciador de pacotes do sistema)");
  driver.frames(1);
  EXPECT_TRUE(driver.has("Esta cópia do programa é gerenciada pelo sistema. Para atualizar"));
  EXPECT_TRUE(driver.has("Motivo: " + updater.managed_reason + "."));
  EXPECT_FALSE(driver.has("Atualizar Agora"));
  // An install asked for anyway is refused by the wiring too.
  app->applyUpdateAction(ui::UpdateWindowAction{.start_install = true});
  EXPECT_FALSE(app->installControl);
  driver.frames(2);
  EXPECT_TRUE(app->updateWindow.status.is(Kind::Available));
  // Covers the whole run: neither the package nor its signature was requested, even after the
  // forced install.
  for (const auto& request : server.requests()) EXPECT_EQ(request.path, "/api/v4/projects/40/releases");
  EXPECT_TRUE(workFoldersGone());
  ASSERT_TRUE(driver.click("Ignorar Esta Versão"));
  // Ignoring a release works for a managed copy too and stores the tag.
  EXPECT_EQ(app->settings.ignored_update_version, kTag);
  EXPECT_EQ(runProgram(installed()), "old-version\n");
}

TEST_F(UpdateFlow, TheLoaderLineBehindARollbackGoesToTheLogOnly) {
  const std::string notice =
      "A nova versão não iniciou (falta a biblioteca libfoo.so.1); a versão anterior foi restaurada.";
  const std::string loader_line = "/opt/q/quelmira-backup: error while loading shared libraries: libfoo.so.1: "
                                  "cannot open shared object file: No such file or directory";
  env.set(kRollbackVariable, notice);
  // The detail travels in a variable of its own, so the log can add it in brackets while the
  // window shows the notice alone.
  env.set(kRollbackDetailVariable, loader_line);
  start();
  // Compared for equality, so the loader's line cannot have been added to the window's message.
  EXPECT_EQ(app->updateWindow.status, ui::UpdateStatus::failed(notice));
  EXPECT_TRUE(logHas("[ERRO NA ATUALIZAÇÃO] " + notice + " [" + loader_line + "]"));
}

TEST_F(UpdateFlow, AnIgnoredServerAddressIsInTheLogAndTheSettingsWindow) {
  // The plain http address is turned down and the configuration keeps the test server, which is
  // why the check below still finds the release.
  applyReleaseServerOverride(updater, "http://espelho.exemplo.com.br");
  const std::string notice =
      "Servidor de atualizações ignorado: http://espelho.exemplo.com.br (apenas endereços https:// são aceitos)";
  start();
  EXPECT_TRUE(logHas(notice));
  ASSERT_TRUE(pumpUntil([&] { return app->updateWindow.open; }));
  ASSERT_TRUE(driver.click("Lembrar Novamente"));
  ASSERT_TRUE(driver.click("Configurações"));
  // The notice sits low in the settings window, so it is scrolled into view before being looked
  // for.
  driver.hover("TEMA VISUAL DA INTERFACE");
  driver.scroll(-30);
  driver.frames(1);
  EXPECT_TRUE(driver.has(notice));
}

}  // namespace
}  // namespace quelmira
