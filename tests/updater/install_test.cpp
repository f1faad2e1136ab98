/*
 * Runs the update installer against local test servers, with packages built and signed during the
 * test. The fixture holds one temporary root with app, tmp and build folders, a server, a signing
 * key and an event log. A typical test publishes a package and its signature, changes the update
 * info, the served routes or a copy of the configuration, and runs the install. It then checks the
 * error text, the program's content and that the temporary folder is empty. Expected messages are
 * user-facing Portuguese sentences, so rewording one in the installer breaks tests here. A few
 * tests call the small helper functions directly, without the fixture.
 */
#include "updater/install.hpp"

#include <chrono>
#include <cstdio>
#include <regex>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/utf8.hpp"
#include "read_only_folder.hpp"
#include "updater/program_start.hpp"
#include "updater/signature.hpp"
#include "updater/updater_test_support.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::EventLog;
using testing::file;
using testing::folder;
using testing::MinisignKey;
using testing::PackageEntry;
using testing::PackageFormat;
using testing::progressEvents;
using testing::readFile;
using testing::TempDir;
using testing::TestServer;
using testing::writeFile;

// The ending of this name tells the installer how to unpack, whatever the download link ends in:
// the tests below that set a .tar.bz2 name still serve a tar.gz and get the unknown-format error.
constexpr const char* kAssetName = "quelmira-backup-utility-v0.3.0-linux-x86_64.tar.gz";
// Ends in a colon and a space because the reason follows it, so tests match it with StartsWith and
// leave the reason open.
constexpr const char* kVerificationFailed = "O pacote de atualização não passou na verificação de assinatura: ";

constexpr const char* kOldProgram = "#!/bin/sh\necho old-program\n";
constexpr const char* kNewProgram = "#!/bin/sh\necho new-program\n";

// What the program prints, or "<not runnable>".
std::string runProgram(const fs::path& program) {
  // The path goes to the shell unquoted, so it must hold no spaces or shell characters. Standard
  // error is dropped to keep shell complaints out of the test output.
  FILE* pipe = ::popen((program.string() + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return "<not runnable>";
  std::string out;
  char buffer[256];
  // Reads until fread gives 0, at end of output or on an error, so the child has finished writing
  // before pclose waits for it.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // pclose returns the wait status, so a nonzero exit code, a death by signal and a shell that
  // could not start the program all count as not runnable, even if something was printed.
  return ::pclose(pipe) == 0 ? out : "<not runnable>";
}

// Returns a set because directory_iterator promises no order; two listings taken at different
// times can then be compared with ==. A missing folder throws, which fails the test.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A runnable program of the given size that packs into a few kilobytes.
std::string largeProgram(std::size_t bytes) {
  // The script part is 34 bytes with the exit line, so a size below that would cut into the
  // commands themselves.
  std::string program = kNewProgram;
  // Ends the script before the shell gets to what follows, so the tail can be padding, or even
  // random bytes, without changing the output.
  program += "exit 0\n";
  while (program.size() < bytes) program += "# padding that compresses well\n";
  // The padding line is 31 bytes, so the loop can overshoot by up to 30; this trims to the exact
  // size. The fill character is not needed, since the string is already long enough.
  program.resize(bytes, '\n');
  return program;
}

// Gives full paths in no fixed order, for callers that look inside the entries or only ask whether
// there are any.
std::vector<fs::path> entriesOf(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path());
  return out;
}

// Zero stands both for a real "0" and for text that is not a number, so the installer needs just
// one value for a size it cannot use. A header that is absent gives the same answer.
TEST(ParseContentLength, OnlyPlainUnsignedDecimalCounts) {
  struct Case {
    std::optional<std::string> value;
    std::uint64_t expected;
  };
  // One leading plus is accepted, a second is not. The largest 64-bit value, 18446744073709551615,
  // is kept, and one more gives 0 instead of wrapping. The control-character case is written as
  // two literals because a hex escape would otherwise take the digits after it as part of itself.
  const Case cases[] = {{"10485760", 10485760},
                        {"+42", 42},
                        {"0", 0},
                        {"18446744073709551615", 18446744073709551615ull},
                        {"18446744073709551616", 0},
                        {"++1", 0},
                        {"-1", 0},
                        {"12abc", 0},
                        {"1 2", 0},
                        {"", 0},
                        {"\x01" "12", 0},
                        {std::nullopt, 0}};
  for (const auto& c : cases) EXPECT_EQ(parseContentLength(c.value), c.expected) << c.value.value_or("<absent>");
}

// The result is used as a file name inside the work folder, so it must be a single path component
// that is neither empty nor a reference to the folder itself or its parent.
TEST(PackageFileName, IsAlwaysOnePlainName) {
  struct Case {
    const char* asset_name;
    const char* expected;
  };
  // Each slash becomes an underscore, which leaves dots in the middle of a name harmless:
  // "-../../etc/x" turns into "-.._.._etc_x". A name that is only "." or ".." gets an underscore
  // in front, and an empty one becomes "_".
  const Case cases[] = {{kAssetName, kAssetName},
                        {"quelmira-backup-utility-../../etc/x-linux-x86_64.tar.gz",
                         "quelmira-backup-utility-.._.._etc_x-linux-x86_64.tar.gz"},
                        {"/abs.zip", "_abs.zip"},
                        {"..", "_.."},
                        {".", "_."},
                        {"", "_"}};
  for (const auto& c : cases) EXPECT_EQ(packageFileName(c.asset_name), c.expected) << c.asset_name;
}

// GoogleTest builds a new fixture for each test, so files, served routes and events do not carry
// over between tests. Within one test they do, and the tests that loop over cases reset what they
// depend on.
class Install : public ::testing::Test {
 public:
  // The members declared at the end of the class are already built when this body runs, so it can
  // use root and server.
  Install() {
    fs::create_directories(root / "app");
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "build");
    writeFile(executable(), "old program");
    fs::permissions(executable(), fs::perms(0755));
    // The installed version has no "v" while the offered one has, as in a release tag; the
    // signature's trusted comment is made from the offered one.
    info.current_version = "0.2.0";
    info.version = "v0.3.0";
    info.title = "Quelmira Backup Utility v0.3.0";
    info.download_url = server.url("/dl/package.tar.gz");
    info.asset_name = kAssetName;
  }

  fs::path executable() const { return root / "app/quelmira-backup"; }
  // Builds a new configuration on each call, so a test that changes limits or paths must keep its
  // own copy and pass that to the installer. The public key is the one whose private half signs in
  // publish.
  UpdaterConfig config() const { return testing::testConfig(server, executable(), root / "tmp", key.publicKeyText()); }

  // Builds a package, signs it with the release key unless told otherwise,
  // and serves both under /dl/<name>.
  std::string publish(const std::vector<PackageEntry>& entries, const std::string& name = "package.tar.gz",
                      bool sign = true) {
    // Packages are built outside tmp, so they do not count as leftovers of an install.
    fs::path package = root / "build" / name;
    bool zip = name.ends_with(".zip");
    testing::writePackage(package, zip ? PackageFormat::Zip : PackageFormat::TarGz, entries);
    server.serve("/dl/" + name, readFile(package));
    // The installer is given no separate signature link: it asks for the package link with
    // .minisig added. Without signing, a signature served earlier for the same name stays in
    // place, which the tampering cases rely on.
    if (sign) server.serve("/dl/" + name + ".minisig", signRelease(package));
    // The archive bytes let a test serve the same package through a route of its own while the
    // signature stays valid.
    return readFile(package);
  }

  // The signature a release of info.version carries.
  std::string signRelease(const fs::path& package) const {
    // Ties the signature to info.version as it is at this moment, so a test that changed the
    // version would have to do so before publishing.
    return key.sign(package, releaseTrustedComment(info.version));
  }

  // The program is packed as 0644, without the execute bit, so finding 0755 after an install shows
  // that the installer sets the mode itself.
  static std::vector<PackageEntry> fullPackage() {
    return {folder("dist"), file("dist/quelmira-backup", "new program", 0644), file("dist/rclone", "new rclone")};
  }

  // Runs the whole install on the calling thread and returns when it has ended. Tests that need
  // other settings call downloadAndInstall themselves.
  Status install(const std::optional<std::string>& token = std::nullopt) {
    return downloadAndInstall(info, token, log.sender, log.repaint, config());
  }

  // The installer makes its work folder under tmp, so an empty result after an install means that
  // it cleaned up.
  std::vector<fs::path> workFolders() const { return entriesOf(root / "tmp"); }

  // Members are destroyed in reverse order, so the order here matters: release goes before server,
  // and root, which holds the files, outlives both.
  testing::CleanEnv env;
  TempDir root;
  TestServer server;
  MinisignKey key;
  UpdateInfo info;
  EventLog log;
  testing::HandlerRelease release;  // lets stalled handlers return before the server stops
};

// The complete successful path: program and rclone in place with their modes, no work folder left,
// and the full sequence of progress messages.
TEST_F(Install, InstallsASignedPackageWithItsRclone) {
  publish(fullPackage());
  auto result = install();
  ASSERT_TRUE(result.ok()) << result.error();

  EXPECT_EQ(readFile(executable()), "new program");
  EXPECT_EQ(fs::status(executable()).permissions(), fs::perms(0755));
  EXPECT_EQ(readFile(root / "app/bin/rclone"), "new rclone");
  EXPECT_EQ(fs::status(root / "app/bin/rclone").permissions(), fs::perms(0755));
  EXPECT_TRUE(workFolders().empty());

  // The smallest complete run has seven messages: two before the download, at least one during it
  // and four after it. The last download message is therefore the fifth from the end.
  auto progress = progressEvents(log.drain());
  ASSERT_GE(progress.size(), 7u);
  auto last_download = progress.end() - 5;
  // The package is far below a megabyte, so both sizes print as 0.0 MB. A finished download stands
  // at 75%, which leaves the last quarter for the steps after it.
  EXPECT_THAT(last_download->message, ::testing::MatchesRegex("Baixando atualização: 0\\.0 MB / 0\\.0 MB \\(75%\\)"));
  EXPECT_EQ(last_download->fraction, 0.75f);
  EXPECT_EQ(progress.front(), (DownloadProgress{"Iniciando conexão para download do pacote...", 0.05f}));
  EXPECT_EQ(progress[1], (DownloadProgress{"Baixando novo pacote de atualização...", 0.10f}));
  EXPECT_THAT(std::vector<DownloadProgress>(progress.end() - 4, progress.end()),
              ElementsAre(DownloadProgress{"Extraindo arquivos do pacote...", 0.78f},
                          DownloadProgress{"Localizando novos binários instaláveis...", 0.88f},
                          DownloadProgress{"Substituindo executável em execução...", 0.93f},
                          DownloadProgress{"Atualização concluída com sucesso!", 1.0f}));
  // Each progress message must come with one repaint request, or the window would not show it
  // until something else redrew it.
  EXPECT_EQ(log.repaints->load(), static_cast<int>(progress.size()));
}

// A chunked answer carries no length, so no percentage can be worked out. What remains is the two
// opening messages and the four closing ones, six in all.
TEST_F(Install, WithoutContentLengthSendsNoDownloadMessages) {
  std::string body = publish(fullPackage());
  // Takes the place of the package route set by publish, while the signature route stays and still
  // matches the same bytes. The handler holds its own copy of the body because it runs on a server
  // thread.
  server.route("/dl/package.tar.gz", [body](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream", [body](size_t, httplib::DataSink& sink) {
      sink.write(body.data(), body.size());
      sink.done();
      return true;
    });
  });
  auto result = install();
  ASSERT_TRUE(result.ok()) << result.error();
  auto progress = progressEvents(log.drain());
  ASSERT_EQ(progress.size(), 6u);
  EXPECT_EQ(progress[1].fraction, 0.10f);
  EXPECT_EQ(progress[2], (DownloadProgress{"Extraindo arquivos do pacote...", 0.78f}));
}

TEST_F(Install, LargeDownloadReportsThrottledProgressUpToThreeQuarters) {
  // 10 MiB that is no signed package: the download is reported in full,
  // then the package is refused before it is unpacked.
  server.serve("/dl/package.tar.gz", std::string(10 * 1024 * 1024, 'x'));
  auto result = install();
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), StartsWith(kVerificationFailed));

  auto progress = progressEvents(log.drain());
  std::vector<DownloadProgress> downloads;
  for (const auto& p : progress)
    if (p.message.starts_with("Baixando atualização: ")) downloads.push_back(p);
  ASSERT_FALSE(downloads.empty());
  // However many pieces the 10 MiB arrives in, the number of messages stays bounded, so the event
  // queue and the window are not flooded.
  EXPECT_LE(downloads.size(), 23u);
  // The small allowance covers the rounding of 0.13 as a float.
  EXPECT_GE(downloads.front().fraction, 0.13f - 1e-6f);
  EXPECT_LT(downloads.front().fraction, 0.14f);
  EXPECT_EQ(downloads.back(), (DownloadProgress{"Baixando atualização: 10.0 MB / 10.0 MB (75%)", 0.75f}));
  // The bar must move forward with each message; two equal fractions would mean that a message was
  // sent for no visible progress.
  for (std::size_t i = 1; i < downloads.size(); ++i) EXPECT_GT(downloads[i].fraction, downloads[i - 1].fraction);
  // This step is announced before the signature is checked, so the message alone does not show
  // that anything was unpacked.
  EXPECT_EQ(progress.back(), (DownloadProgress{"Extraindo arquivos do pacote...", 0.78f}));

  // Nothing installed; the work folder is gone.
  EXPECT_EQ(readFile(executable()), "old program");
  EXPECT_TRUE(workFolders().empty());
}

// Each case breaks the link between package, key and release in its own way, and all must end with
// the same prefix and the old program in place.
TEST_F(Install, PackagesThatFailVerificationAreNotUnpacked) {
  MinisignKey other_key;
  struct Case {
    const char* label;
    std::function<void(Install&)> tamper;
  };
  // The order matters. The first case needs a server that has no signature yet, and routes stay
  // set from one case to the next, so each later case puts its own signature in place.
  const Case cases[] = {
      {"no signature published", [](Install& t) { t.publish(fullPackage(), "package.tar.gz", false); }},
      {"signed with another key",
       [&other_key](Install& t) {
         t.publish(fullPackage());
         t.server.serve("/dl/package.tar.gz.minisig", other_key.sign(t.root / "build/package.tar.gz"));
       }},
      {"package changed after signing",
       [](Install& t) {
         // Publishes twice: the first call leaves a valid signature, the second replaces only the
         // package, so the signature belongs to other bytes.
         t.publish(fullPackage());
         t.publish({file("dist/quelmira-backup", "evil program")}, "package.tar.gz", false);
       }},
      {"signature is an error page",
       [](Install& t) {
         // The page is served as a successful answer, so the refusal has to come from reading the
         // signature and not from an HTTP error.
         t.publish(fullPackage(), "package.tar.gz", false);
         t.server.serve("/dl/package.tar.gz.minisig", "<html>moved</html>", "text/html");
       }},
      {"genuine package of an older release",
       [](Install& t) {
         // The key and the bytes are right, but the trusted comment names v0.1.0 while v0.3.0 is
         // on offer. Accepting it would let an old release be installed as if it were the new one.
         t.publish(fullPackage(), "package.tar.gz", false);
         t.server.serve("/dl/package.tar.gz.minisig",
                        t.key.sign(t.root / "build/package.tar.gz", "quelmira-backup-utility v0.1.0"));
       }},
      {"trusted comment naming no release",
       [](Install& t) {
         t.publish(fullPackage(), "package.tar.gz", false);
         t.server.serve("/dl/package.tar.gz.minisig", t.key.sign(t.root / "build/package.tar.gz"));
       }},
  };
  for (const auto& c : cases) {
    // Empties tmp so that a folder left by one case cannot make the check at the end of a later
    // case fail.
    fs::remove_all(root / "tmp");
    fs::create_directories(root / "tmp");
    c.tamper(*this);
    auto result = install();
    ASSERT_FALSE(result.ok()) << c.label;
    EXPECT_THAT(result.error(), StartsWith(kVerificationFailed)) << c.label;
    EXPECT_EQ(readFile(executable()), "old program") << c.label;
    EXPECT_TRUE(workFolders().empty()) << c.label;
  }
}

TEST_F(Install, TokenGoesOnlyToTheReleaseHostAcrossRedirects) {
  // A second loopback address makes this a different host from the release server, which is what
  // decides whether the token is sent.
  TestServer storage("127.0.0.2");
  std::string body = publish(fullPackage());
  std::string signature = signRelease(root / "build/package.tar.gz");
  storage.serve("/objects/package.tar.gz", body);
  storage.serve("/objects/package.tar.gz.minisig", signature);
  for (const char* name : {"package.tar.gz", "package.tar.gz.minisig"}) {
    // Both files redirect, since the signature is a request of its own and must follow the same
    // token rule as the package.
    server.route(std::string("/dl/") + name, [&storage, name](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(storage.url(std::string("/objects/") + name));
    });
  }
  // The spaces around the token must be trimmed: the server is expected to receive it without
  // them.
  auto result = install(" glpat-secret ");
  ASSERT_TRUE(result.ok()) << result.error();
  // Two requests on each host: one for the package and one for its signature.
  ASSERT_EQ(server.requests().size(), 2u);
  for (const auto& request : server.requests()) EXPECT_EQ(request.token, "glpat-secret") << request.path;
  ASSERT_EQ(storage.requests().size(), 2u);
  for (const auto& request : storage.requests()) EXPECT_EQ(request.token, std::nullopt) << request.path;

  // A package published on another host is fetched without the token.
  writeFile(executable(), "old program");
  // Here the first request already goes to the other host, so the token must be held back without
  // any redirect having taken place.
  info.download_url = storage.url("/objects/package.tar.gz");
  ASSERT_TRUE(install("glpat-secret").ok());
  for (const auto& request : storage.requests()) EXPECT_EQ(request.token, std::nullopt) << request.path;
}

TEST_F(Install, DownloadErrorsEndTheInstallBeforeAnyFileIsMade) {
  auto result = install("glpat-secret");  // nothing published: 404
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Erro ao baixar atualização: o servidor respondeu com o erro HTTP 404");
  EXPECT_TRUE(workFolders().empty());

  // Nothing is expected to listen on this port, so the connection itself fails. The message then
  // carries the network error, which must not repeat the token.
  info.download_url = "https://127.0.0.1:1/dl/package.tar.gz";
  result = install("glpat-secret");
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), StartsWith("Erro ao baixar atualização: "));
  EXPECT_THAT(result.error(), ::testing::Not(::testing::HasSubstr("glpat-secret")));
  EXPECT_EQ(readFile(executable()), "old program");
}

TEST_F(Install, FailuresWhileReceivingCarryTheirStepsMessage) {
  // The server promises 1 MiB and hangs up after 64 KiB.
  server.serveCutShort("/dl/package.tar.gz");
  auto result = install();
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), StartsWith("Erro na leitura dos dados: "));
  EXPECT_TRUE(workFolders().empty());

  // The body is served whole, so the only thing left to fail is making the work folder: its parent
  // is an ordinary file.
  server.serve("/dl/package.tar.gz", "body");
  auto settings = config();
  settings.temp_dir = root / "not-a-folder";
  writeFile(settings.temp_dir, "");
  result = downloadAndInstall(info, std::nullopt, log.sender, log.repaint, settings);
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), StartsWith("Falha ao criar diretório temporário: "));
  EXPECT_EQ(readFile(executable()), "old program");
}

TEST_F(Install, HostileAssetNameStaysInsideTheWorkFolder) {
  // Used as a path, the first component is a plain folder name; one ".." leaves it and the next
  // leaves the work folder, which would put the file under tmp/escaped. The ending stays .tar.gz,
  // so the package still unpacks and the install can succeed.
  info.asset_name = "quelmira-backup-utility-../../../escaped/x-linux-x86_64.tar.gz";
  publish(fullPackage());
  auto result = install();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(fs::exists(root / "escaped"));
  EXPECT_FALSE(fs::exists(root / "tmp/escaped"));
  EXPECT_EQ(readFile(executable()), "new program");
}

// These packages are correctly signed, so the failure comes from unpacking, from the search for
// the program or from the replacement.
TEST_F(Install, FailuresAfterVerificationKeepTheOldProgram) {
  struct Case {
    const char* label;
    std::vector<PackageEntry> entries;
    std::string asset_name;
    fs::path executable;  // empty: the usual one
    std::string expected_prefix;
  };
  // In the first case a folder has the program's name, and it must not be taken for the program.
  // The second serves an ordinary tar.gz under a name with an unsupported ending. The third aims
  // at a program whose folder does not exist.
  const Case cases[] = {
      {"no application in the package",
       {folder("quelmira-backup"), file("quelmira-backup/readme", "x"), file("rclone", "r")},
       kAssetName,
       {},
       "Executável do aplicativo não foi encontrado no arquivo de atualização baixado."},
      {"unknown package kind", fullPackage(), "quelmira-backup-utility-v0.3.0.tar.bz2", {},
       "Formato de arquivo compactado desconhecido: "},
      {"executable folder missing", fullPackage(), kAssetName, root / "gone/quelmira-backup",
       "Falha ao substituir executável atual: "},
  };
  for (const auto& c : cases) {
    fs::remove_all(root / "tmp");
    fs::create_directories(root / "tmp");
    publish(c.entries);
    // The fixture keeps this value, so each case sets it, including those that use the usual name.
    info.asset_name = c.asset_name;
    auto settings = config();
    if (!c.executable.empty()) settings.executable_path = c.executable;
    auto result = downloadAndInstall(info, std::nullopt, log.sender, log.repaint, settings);
    ASSERT_FALSE(result.ok()) << c.label;
    EXPECT_THAT(result.error(), StartsWith(c.expected_prefix)) << c.label;
    EXPECT_EQ(readFile(executable()), "old program") << c.label;
    // The packaged rclone must not be installed when the program was not, or the two could come
    // from different releases.
    EXPECT_FALSE(fs::exists(root / "app/bin")) << c.label;
    EXPECT_TRUE(workFolders().empty()) << c.label;
  }
}

// The new rclone replaces the copy the look-up would run first; with none
// there it goes to bin/, never beside the program as a new "rclone".
TEST(RclonePlace, TheCopyTheLookUpRunsFirstElseBin) {
  struct Case {
    const char* label;
    std::vector<std::string> files;  // a trailing "/" makes a folder, "@" a dangling link
    const char* place;
  };
  // With both copies present the one beside the program wins. A folder named rclone cannot be run
  // and is passed over, while a link counts as a copy even when its target does not exist.
  const Case cases[] = {
      {"nothing yet", {}, "bin/rclone"},
      {"an installation prefix", {"rclone"}, "rclone"},
      {"an earlier update", {"bin/rclone"}, "bin/rclone"},
      {"both", {"rclone", "bin/rclone"}, "rclone"},
      {"a folder named rclone", {"rclone/"}, "bin/rclone"},
      {"a link beside the program", {"@rclone"}, "rclone"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& name : c.files) {
      // The marks are tested before the plain case, since a trailing slash or a leading "@" is not
      // part of a file name here.
      if (name.ends_with('/')) fs::create_directories(dir / name);
      else if (name.starts_with('@')) fs::create_symlink("/nonexistent/rclone", dir / name.substr(1));
      else {
        fs::create_directories((dir / name).parent_path());
        writeFile(dir / name, "old");
      }
    }
    EXPECT_EQ(rclonePlaceFor(dir.path()), dir / c.place) << c.label;
  }
}

TEST_F(Install, AnInstallationPrefixHasTheRcloneBesideTheProgramReplaced) {
  // A copy beside the program marks the layout of an installation prefix, so the new one must go
  // there and no bin folder may appear.
  writeFile(root / "app/rclone", "old rclone");
  publish(fullPackage());
  ASSERT_TRUE(install().ok());
  EXPECT_EQ(readFile(root / "app/rclone"), "new rclone");
  EXPECT_EQ(fs::status(root / "app/rclone").permissions(), fs::perms(0755));
  EXPECT_FALSE(fs::exists(root / "app/bin"));
}

// A program folder the user cannot write (installed by the system) says why
// in Portuguese, with no English left in the sentence.
TEST_F(Install, ARefusingProgramFolderSaysWhyInPortuguese) {
  publish(fullPackage());
  // Made after publish and limited to the app folder, so building the package and using tmp still
  // work and only the replacement is refused.
  testing::ReadOnlyFolder read_only(root / "app");
  if (!read_only.active()) GTEST_SKIP() << read_only.why();
  // The folder can be refused in two ways, by its permissions or by a read-only mount, and each
  // has its own Portuguese wording.
  const bool mounted = read_only.expectedError() == std::errc::read_only_file_system;
  auto result = install();
  ASSERT_FALSE(result.ok());
  // The path in the message is a temporary name beside the program: the new file is written there
  // first, so a refusal comes before the old program is touched.
  EXPECT_THAT(result.error(),
              StartsWith(fmt::format("Falha ao substituir executável atual: {} em {}",
                                     mounted ? "sistema de arquivos somente leitura" : "permissão negada",
                                     (root / "app/.quelmira-backup.__temp__").string())));
  EXPECT_THAT(result.error(), Not(HasSubstr(read_only.expectedError().message())));
  EXPECT_THAT(result.error(), Not(HasSubstr(" at path ")));
  // Write access is restored before the final checks. They show that neither the temporary file
  // nor a bin folder was left in app.
  read_only.makeWritable();
  EXPECT_EQ(readFile(executable()), "old program");
  EXPECT_EQ(namesIn(root / "app"), std::set<std::string>{"quelmira-backup"});
}

TEST_F(Install, PackageWithoutRcloneLeavesThePackagedRcloneAlone) {
  fs::create_directories(root / "app/bin");
  writeFile(root / "app/bin/rclone", "old rclone");
  // The program lies at the top of the package here and in dist elsewhere; the search must find it
  // in both places.
  publish({file("quelmira-backup", "new program")});
  ASSERT_TRUE(install().ok());
  EXPECT_EQ(readFile(executable()), "new program");
  EXPECT_EQ(readFile(root / "app/bin/rclone"), "old rclone");
}

TEST_F(Install, BackgroundInstallEndsWithOneResultEvent) {
  publish(fullPackage());
  // Returns before the install has finished. eventsUntilResult then waits for the closing event,
  // and only after that may the files be checked.
  startUpdateInstall(info, std::nullopt, log.sender, log.repaint, config());
  auto events = testing::eventsUntilResult(log);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(std::holds_alternative<InstallSucceeded>(events.back()));
  EXPECT_EQ(readFile(executable()), "new program");

  // Replaces both package and signature, so the second run passes verification and fails for lack
  // of a program. The failure carries an empty detail, since there is nothing more to log.
  publish({file("readme", "no program")});
  startUpdateInstall(info, std::nullopt, log.sender, log.repaint, config());
  events = testing::eventsUntilResult(log);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(),
            UpdateEvent(InstallFailed{"Executável do aplicativo não foi encontrado no arquivo de atualização baixado.", {}}));
}

}  // namespace
}  // namespace quelmira

namespace quelmira {
namespace {

// Every hostile case ends with the exact new program installed, or with
// its message, the old program intact and runnable; either way nothing is
// left in the temporary folder.
TEST_F(Install, HostileServersAndPackagesInstallTheExactProgramOrNothing) {
  using Kind = PackageEntry::Kind;
  // Handlers copy this shared flag and watch it, so those still waiting when the test ends can be
  // told to return.
  auto flag = release.flag();
  auto serve_chunked = [](Install& t, std::string body) {
    t.server.route("/dl/package.tar.gz", [body](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/octet-stream", [body](size_t, httplib::DataSink& sink) {
        sink.write(body.data(), body.size());
        sink.done();
        return true;
      });
    });
  };
  // One program and 100 small files make 101 entries, about twice the limit of 50 set in the case
  // that uses them.
  std::vector<PackageEntry> many{file("quelmira-backup", kNewProgram)};
  for (int i = 0; i < 100; ++i) many.push_back(file(fmt::format("doc/{}", i), "x"));
  std::vector<PackageEntry> deep;
  std::string path = "d";
  // Adds "d", then "d/d", and so on, each folder before the one inside it. The path ends up far
  // past the 64 levels that the unpacker accepts.
  for (int i = 0; i < 2000; ++i, path += "/d") deep.push_back(folder(path));
  deep.push_back(file(path + "/quelmira-backup", kNewProgram));

  struct Case {
    const char* label;
    std::function<void(Install&, UpdaterConfig&)> prepare;
    std::string failure;  // start of the message; empty: the install succeeds
  };
  const Case cases[] = {
      {"plain http package link",
       [](Install& t, UpdaterConfig&) {
         t.publish(fullPackage());
         // The message shows that the address was refused for its scheme, before any connection
         // was tried.
         t.info.download_url = "http://127.0.0.1:1/dl/package.tar.gz";
       },
       "Erro ao baixar atualização: endereço recusado: apenas https é aceito"},
      {"redirect to plain http",
       [](Install& t, UpdaterConfig&) {
         t.publish(fullPackage());
         // The rule for https must hold for each hop: the first link is accepted here and the
         // redirect target is not.
         t.server.route("/dl/package.tar.gz", [](const httplib::Request&, httplib::Response& response) {
           response.set_redirect("http://127.0.0.1:1/package.tar.gz");
         });
       },
       "Erro ao baixar atualização: endereço recusado: apenas https é aceito"},
      {"FIFO named like the program",
       [](Install& t, UpdaterConfig&) { t.publish({folder("dist"), testing::special("dist/quelmira-backup", Kind::Fifo)}); },
       "Falha ao descompactar tar.gz: tipo de entrada não permitido"},
      {"device like /dev/zero",
       [](Install& t, UpdaterConfig&) {
         t.publish({file("quelmira-backup", kNewProgram), testing::special("zero", Kind::CharDevice)});
       },
       "Falha ao descompactar tar.gz: tipo de entrada não permitido"},
      {"set-id program", [](Install& t, UpdaterConfig&) { t.publish({file("quelmira-backup", kNewProgram, 06755)}); },
       ""},
      {"unpacks past the size limit",
       [](Install& t, UpdaterConfig& settings) {
         // The program is 1 MiB of repeated padding that packs into a few kilobytes, so the
         // package itself is small and only counting the unpacked bytes can stop it.
         settings.limits.unpack.max_bytes = 64 * 1024;
         t.publish({file("quelmira-backup", largeProgram(1024 * 1024))});
       },
       "Falha ao descompactar tar.gz: o conteúdo descompactado passa de 64 KB"},
      {"more entries than allowed",
       [&many](Install& t, UpdaterConfig& settings) {
         settings.limits.unpack.max_entries = 50;
         t.publish(many);
       },
       "Falha ao descompactar tar.gz: o pacote tem mais de 50 entradas"},
      {"program 2,000 folders deep", [&deep](Install& t, UpdaterConfig&) { t.publish(deep); },
       "Falha ao descompactar tar.gz: entrada com mais de 64 níveis de pastas: "},
      {"announced size past the download limit",
       [](Install& t, UpdaterConfig& settings) {
         // The answer states its length of 128 KiB, twice the limit, so it can be refused from the
         // header alone.
         settings.limits.max_download_bytes = 64 * 1024;
         t.server.serve("/dl/package.tar.gz", std::string(128 * 1024, 'x'));
       },
       "Erro ao baixar atualização: o pacote passa do limite de 64 KB"},
      {"unannounced size past the download limit",
       [&serve_chunked](Install& t, UpdaterConfig& settings) {
         // Sent in chunks without a length, so the limit has to be applied to the bytes as they
         // arrive; the user sees the same message either way.
         settings.limits.max_download_bytes = 64 * 1024;
         serve_chunked(t, std::string(128 * 1024, 'x'));
       },
       "Erro ao baixar atualização: o pacote passa do limite de 64 KB"},
      {"server that never answers",
       [flag](Install& t, UpdaterConfig& settings) {
         // One second keeps the test short, and it also appears in the expected message.
         settings.limits.timeouts.slow_period = std::chrono::seconds(1);
         t.server.route("/dl/package.tar.gz", [flag](const httplib::Request&, httplib::Response& response) {
           testing::waitForRelease(*flag);
           response.status = 500;
         });
       },
       "Erro ao baixar atualização: o servidor parou de enviar dados (menos de 1024 bytes/s durante 1 s)"},
      {"server that trickles",
       [flag](Install& t, UpdaterConfig& settings) {
         settings.limits.timeouts.slow_period = std::chrono::seconds(1);
         t.server.route("/dl/package.tar.gz", [flag](const httplib::Request&, httplib::Response& response) {
           // Sends 16 bytes every 100 ms, about 160 bytes a second, which is below the 1024 that
           // count as progress. The headers have arrived by then, so the error has the reading
           // prefix instead of the download one.
           response.set_chunked_content_provider("application/octet-stream", [flag](size_t, httplib::DataSink& sink) {
             if (*flag) {
               sink.done();
               return true;
             }
             std::this_thread::sleep_for(std::chrono::milliseconds(100));
             // Write returns false once the client has hung up, and passing that on ends the
             // handler.
             return sink.write("0123456789abcdef", 16);
           });
         });
       },
       "Erro na leitura dos dados: o servidor parou de enviar dados (menos de 1024 bytes/s durante 1 s)"},
      {"tag with bytes that are not UTF-8",
       [](Install& t, UpdaterConfig&) {
         t.publish(fullPackage());
         // The unsupported ending is needed because that error is the one expected to show the
         // name, with the two invalid bytes in it.
         t.info.asset_name = "quelmira-backup-utility-v0.3.0-\xFF\xFE.tar.bz2";
       },
       "Formato de arquivo compactado desconhecido: "},
  };
  for (const auto& c : cases) {
    // A case may have installed a new program or changed the link and the asset name, so all of
    // them are put back before the next one is prepared.
    writeFile(executable(), kOldProgram);
    fs::permissions(executable(), fs::perms(0755));
    info.download_url = server.url("/dl/package.tar.gz");
    info.asset_name = kAssetName;
    auto settings = config();
    c.prepare(*this, settings);
    // Taken after prepare and compared by name afterwards, so the check covers what the install
    // itself adds or removes.
    auto before = namesIn(settings.temp_dir);

    auto result = downloadAndInstall(info, std::nullopt, log.sender, log.repaint, settings);
    // Throws away the progress events, which are not looked at here, so they do not pile up over
    // the cases.
    log.drain();
    EXPECT_EQ(namesIn(settings.temp_dir), before) << c.label;
    if (c.failure.empty()) {
      ASSERT_TRUE(result.ok()) << c.label << ": " << result.error();
      EXPECT_EQ(readFile(executable()), kNewProgram) << c.label;
      // For the set-id package, packed as 06755, this shows that the set-user and set-group bits
      // were dropped.
      EXPECT_EQ(fs::status(executable()).permissions(), fs::perms(0755)) << c.label;
      EXPECT_EQ(runProgram(executable()), "new-program\n") << c.label;
    } else {
      ASSERT_FALSE(result.ok()) << c.label;
      EXPECT_THAT(result.error(), StartsWith(c.failure)) << c.label;
      // Names taken from the release can end up in the message, and the window needs valid text,
      // so stray bytes must have been replaced.
      EXPECT_TRUE(isValidUtf8(result.error())) << c.label;
      EXPECT_EQ(readFile(executable()), kOldProgram) << c.label;
      EXPECT_EQ(runProgram(executable()), "old-program\n") << c.label;
    }
  }
}

// A full disk says so in Portuguese, whether the package or the program
// unpacked from it does not fit.
TEST_F(Install, ProgramThatDoesNotFitTheDiskIsNeverInstalled) {
  // Only the installer's temporary folder is placed on this 1 MiB disk. Mounting it may not be
  // possible on every machine, in which case the test is skipped.
  testing::SmallTmpfs disk(1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  std::string incompressible = largeProgram(2 * 1024 * 1024);
  // A fixed start value gives the same bytes on each run, so the packed size does not change
  // between runs.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  // Starts at byte 64, after the 34 bytes of script, so the file still begins as a runnable
  // program.
  for (std::size_t i = 64; i < incompressible.size(); ++i) {
    // Unsigned arithmetic wraps at 64 bits by definition. The top byte is used because in this
    // kind of generator the high bits vary far more than the low ones.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    incompressible[i] = static_cast<char>(state >> 56);
  }
  struct Case {
    std::string program;
    const char* failure;  // nullptr: it fits
  };
  // 6 MiB of padding packs small, so the package fits on the disk and its program does not. The
  // random bytes hardly shrink from 2 MiB, so the download itself fills the disk. At 512 KiB both
  // fit together.
  const Case cases[] = {
      {largeProgram(6 * 1024 * 1024),
       "Falha ao descompactar tar.gz: erro ao gravar dist/quelmira-backup: sem espaço livre no disco"},
      {incompressible, "Erro ao gravar dados no disco: sem espaço livre no disco"},
      {largeProgram(512 * 1024), nullptr},
  };
  for (const Case& c : cases) {
    writeFile(executable(), kOldProgram);
    fs::permissions(executable(), fs::perms(0755));
    publish({folder("dist"), file("dist/quelmira-backup", c.program)});
    auto settings = config();
    settings.temp_dir = disk.path();
    auto result = downloadAndInstall(info, std::nullopt, log.sender, log.repaint, settings);
    // Also guards the next case: leftovers would take up space and could make a program fail that
    // should fit.
    EXPECT_TRUE(fs::is_empty(disk.path())) << c.program.size();
    if (c.failure == nullptr) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(readFile(executable()), c.program);
      EXPECT_EQ(runProgram(executable()), "new-program\n");
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.failure);
      EXPECT_EQ(readFile(executable()), kOldProgram);
      EXPECT_EQ(runProgram(executable()), "old-program\n");
    }
  }
}

// The installer must make a new folder under a name that cannot be foreseen, instead of using one
// that already exists in a shared temporary folder.
TEST_F(Install, WorkFolderIsFreshAndPrivateWhateverOthersPlanted) {
  // Only root can give files to another user. Without that right the test still runs, with planted
  // folders that belong to the same user.
  const bool other_user = ::geteuid() == 0;
  const uid_t other_uid = 65534;
  fs::path victim = root / "victim";
  writeFile(victim, "victim data");

  publish(fullPackage());
  // While the signature is fetched the work folder holds the package.
  std::string signature = signRelease(root / "build/package.tar.gz");
  struct Seen {
    std::vector<std::string> names;
    unsigned mode = 0;
    uid_t owner = 0;
  };
  // Shared with the handler, which runs on a server thread. It is read only after the install has
  // returned, and the install needs the handler's answer before it can end.
  auto seen = std::make_shared<Seen>();
  server.route("/dl/package.tar.gz.minisig", [this, signature, seen](const httplib::Request&, httplib::Response& response) {
    for (const auto& entry : fs::directory_iterator(root / "tmp")) {
      std::string name = entry.path().filename().string();
      // Matches the time in milliseconds followed by six random characters. The planted names lack
      // the ending and are skipped, so an install that reused one of them would leave this list
      // empty.
      if (!std::regex_match(name, std::regex("quelmira_update_[0-9]{13}_[A-Za-z0-9]{6}"))) continue;
      struct stat info {};
      ::lstat(entry.path().c_str(), &info);
      seen->names.push_back(name);
      // Keeps the permission, set-id and sticky bits and drops the file type, so the value can be
      // compared with 0700.
      seen->mode = info.st_mode & 07777;
      seen->owner = info.st_uid;
    }
    response.set_content(signature, "text/plain");
  });

  // Just before the install another user prepares the names of the coming
  // moments in the shared temporary folder, open to all, each holding links
  // to the victim's file under the names the install writes.
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  // Covers 300 names, from 50 ms before now to 249 ms after, because the exact moment at which the
  // install picks its name is not known.
  for (auto ms = now - 50; ms < now + 250; ++ms) {
    fs::path planted = root / "tmp" / fmt::format("quelmira_update_{}", ms);
    fs::create_directory(planted);
    fs::permissions(planted, fs::perms(0777));
    // Writing the package into a planted folder would go through this link and overwrite the
    // victim, which the check on its content would catch.
    fs::create_symlink(victim, planted / kAssetName);
    fs::create_symlink(root.path(), planted / "extracted");
    if (other_user) {
      // lchown changes the entry itself and does not follow links, so the victim keeps its owner.
      ASSERT_EQ(::lchown(planted.c_str(), other_uid, other_uid), 0);
      ASSERT_EQ(::lchown((planted / kAssetName).c_str(), other_uid, other_uid), 0);
    }
  }
  auto planted = namesIn(root / "tmp");
  auto result = install();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(readFile(executable()), "new program");
  EXPECT_EQ(readFile(victim), "victim data");
  ASSERT_EQ(seen->names.size(), 1u);
  EXPECT_EQ(seen->mode, 0700u);
  EXPECT_EQ(seen->owner, ::geteuid());
  EXPECT_EQ(namesIn(root / "tmp"), planted);  // ours is gone, theirs untouched
  // Looks into one planted folder as well, since equal names alone would not show that the link
  // inside was left as it was.
  EXPECT_EQ(fs::read_symlink(root / "tmp" / fmt::format("quelmira_update_{}", now) / kAssetName), victim);
  if (!other_user) std::printf("[ NOTE     ] not root: the planted folders belong to this same user\n");
}

TEST_F(Install, FalseContentLengthCountsAsUnknownSize) {
  std::string body = publish(fullPackage());
  server.route("/dl/package.tar.gz", [body](const httplib::Request&, httplib::Response& response) {
    // Contradicts the chunked body. In HTTP the chunked encoding decides where the body ends, so
    // the whole package still arrives and the stated 10 bytes must not be used as its size.
    response.set_header("Content-Length", "10");
    response.set_chunked_content_provider("application/octet-stream", [body](size_t, httplib::DataSink& sink) {
      // Sending byte by byte gives the client many small pieces, which also puts the limit on the
      // number of messages to the test.
      for (char c : body) sink.write(&c, 1);
      sink.done();
      return true;
    });
  });
  auto result = install();
  ASSERT_TRUE(result.ok()) << result.error();
  std::size_t download_messages = 0;
  for (const auto& progress : progressEvents(log.drain())) {
    std::smatch percent;
    // Messages without a percentage are skipped. Measured against 10 bytes, the real body would
    // run far past the end of the bar.
    if (!std::regex_search(progress.message, percent, std::regex("\\(([0-9]+)%\\)"))) continue;
    ++download_messages;
    EXPECT_LE(std::stoi(percent[1]), 75) << progress.message;
    EXPECT_LE(progress.fraction, 0.75f) << progress.message;
  }
  EXPECT_LE(download_messages, 23u);
}

TEST_F(Install, AProgramThatCannotStartIsRefusedBeforeAnythingIsReplaced) {
  auto settings = config();
  // Has to be switched on: the packages of most tests hold plain text that could not pass a start
  // check.
  settings.check_start = true;
  settings.limits.start_check = std::chrono::seconds(5);
  // The program runs but ends with code 3 and prints no version, and the code must be named in the
  // message.
  publish({file("dist/quelmira-backup", "#!/bin/sh\nexit 3\n")});
  auto result = downloadAndInstall(info, std::nullopt, log.sender, log.repaint, settings);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "A nova versão não inicia neste computador: o programa encerrou com o código 3");
  EXPECT_EQ(readFile(executable()), "old program");
  // The old program is set aside only once the new one has been accepted, so a refused update
  // leaves no kept copy.
  EXPECT_FALSE(fs::exists(keptProgramPath(executable())));
  EXPECT_TRUE(workFolders().empty());

  // One that answers the offered version replaces the old one, which is
  // kept beside it for the restart.
  const std::string starting = "#!/bin/sh\necho 'quelmira-backup 0.3.0'\n";
  // The script prints 0.3.0 while the offered version is v0.3.0, so the leading "v" must not
  // matter in the comparison.
  publish({file("dist/quelmira-backup", starting)});
  result = downloadAndInstall(info, std::nullopt, log.sender, log.repaint, settings);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(readFile(executable()), starting);
  EXPECT_EQ(readFile(keptProgramPath(executable())), "old program");
}

TEST_F(Install, AProgramTheLoaderRefusesIsNamedForTheWindowAndItsLoaderLineGoesToTheLog) {
  auto settings = config();
  settings.check_start = true;
  settings.limits.start_check = std::chrono::seconds(5);
  // Packs a real binary from the test build that needs a library which is not there, so the
  // system's loader refuses it before its own code runs.
  publish({file("dist/quelmira-backup", readFile(QUELMIRA_TEST_NEEDS_MISSING_LIBRARY))});
  // Unlike downloadAndInstall, this returns a detail beside the status: the window shows the short
  // Portuguese sentence, and the loader's English line is kept apart for the log. The null
  // argument means that there is no cancel control.
  const InstallResult result = installUpdate(info, std::nullopt, log.sender, log.repaint, settings, nullptr);
  ASSERT_FALSE(result.status.ok());
  EXPECT_EQ(result.status.error(),
            "A nova versão não inicia neste computador: falta a biblioteca libquelmira-throwaway.so.1");
  EXPECT_THAT(result.detail, ::testing::HasSubstr("error while loading shared libraries: libquelmira-throwaway.so.1"));
  EXPECT_EQ(readFile(executable()), "old program");
}

// Each install writes its unpacked program while the others start theirs:
// a child forked by one thread holds, until its exec, the descriptors
// another thread is writing through.
TEST_F(Install, ConcurrentInstallsInOneProcessAllSucceed) {
  // Prints the version with its "v", so the start check must accept this form as well as the bare
  // number.
  const std::string program = "#!/bin/sh\necho 'quelmira-backup " + info.version + "'\n";
  publish({file("dist/quelmira-backup", program), file("dist/rclone", "#!/bin/sh\necho rclone\n")});
  constexpr int kInstalls = 6;
  // Whether a fork falls into another thread's write depends on timing, so 20 rounds of 6 installs
  // give it many chances. Linux refuses to run a file that is still open for writing anywhere, and
  // that would show here as a failed start check.
  for (int round = 0; round < 20; ++round) {
    // Sized before the threads start, so each one writes to its own element and the vector does
    // not move; no lock is needed.
    std::vector<InstallResult> results(kInstalls);
    std::vector<std::thread> installs;
    for (int i = 0; i < kInstalls; ++i) {
      // Each install replaces a program of its own, while all of them share tmp, the server and
      // the update info.
      const fs::path app = root / fmt::format("app-{}-{}", round, i);
      fs::create_directories(app);
      writeFile(app / "quelmira-backup", "old program");
      fs::permissions(app / "quelmira-backup", fs::perms(0755));
      auto settings = testing::testConfig(server, app / "quelmira-backup", root / "tmp", key.publicKeyText());
      settings.check_start = true;
      settings.limits.start_check = std::chrono::seconds(10);
      // settings and i are copied because they change or end with each turn of the loop. What is
      // captured by reference lives until after the joins.
      installs.emplace_back([&, settings, i] {
        EventLog events;
        results[i] = installUpdate(info, std::nullopt, events.sender, events.repaint, settings, nullptr);
      });
    }
    // All threads must have ended before results are read and before a failed assertion can leave
    // the function.
    for (auto& install : installs) install.join();
    for (int i = 0; i < kInstalls; ++i) {
      ASSERT_TRUE(results[i].status.ok()) << "round " << round << ", install " << i << ": "
                                          << results[i].status.error();
      EXPECT_EQ(readFile(root / fmt::format("app-{}-{}/quelmira-backup", round, i)), program);
    }
  }
  EXPECT_TRUE(workFolders().empty());
}

TEST_F(Install, CancelDuringATrickledDownloadStopsPromptlyAndLeavesNoFileBehind) {
  auto flag = release.flag();
  // 10 MB promised, a kilobyte every 50 ms: above the stall floor, far
  // from the end.
  server.route("/dl/package.tar.gz", [flag](const httplib::Request&, httplib::Response& response) {
    // At 1024 bytes every 50 ms the full 10 MiB would take over eight minutes, so the install
    // cannot finish by itself before the cancel request.
    response.set_content_provider(10 * 1024 * 1024, "application/octet-stream",
                                  [flag](size_t, size_t, httplib::DataSink& sink) {
                                    // Ends the transfer when the test is over, if the client has
                                    // not closed the connection by then.
                                    if (*flag) return false;
                                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                    static const std::string block(1024, 'x');
                                    return sink.write(block.data(), block.size());
                                  });
  });
  auto control = std::make_shared<InstallControl>();
  startUpdateInstall(info, std::nullopt, log.sender, log.repaint, config(), control);
  // The partial package is on disk.
  bool receiving = false;
  // Waits up to 5 seconds for a file with content, so that the cancel request arrives in the
  // middle of the download and there is something to clean up.
  for (int i = 0; i < 500 && !receiving; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const auto& folder : workFolders())
      for (const auto& entry : fs::directory_iterator(folder))
        receiving = receiving || (entry.is_regular_file() && entry.file_size() > 0);
  }
  ASSERT_TRUE(receiving);
  const auto asked = std::chrono::steady_clock::now();
  control->requestCancel();
  // The 5 seconds keep a stuck install from blocking the test; the 3 seconds below are the actual
  // promise of a prompt stop.
  ASSERT_TRUE(control->waitEnded(std::chrono::seconds(5)));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
  const auto events = testing::eventsUntilResult(log);
  ASSERT_FALSE(events.empty());
  // A cancelled install has an event of its own, so the window need not show it as a failure.
  EXPECT_EQ(events.back(), UpdateEvent(InstallCancelled{}));
  EXPECT_TRUE(workFolders().empty());
  EXPECT_EQ(readFile(executable()), "old program");
}

TEST(TimeLeft, FromTheMeasuredRate) {
  struct Case {
    std::uint64_t received, expected;
    double elapsed;
    const char* text;
  };
  // The time is the remaining bytes divided by the average rate so far. 1000 bytes in 10 s is 100
  // a second, so 9000 more take 90 s, shown as 2 min, and 999000 more take 9990 s, or 166.5 min,
  // shown as 2 h 47 min. One byte left at 1000 a second still shows 1 s, so the text does not say
  // 0.
  const Case cases[] = {
      {1000, 2000, 0.5, ""},  // under a second: no rate yet
      {1000, 2000, 10.0, " - cerca de 10 s restantes"},
      {1000, 1001, 1.0, " - cerca de 1 s restantes"},
      {1000, 10000, 10.0, " - cerca de 2 min restantes"},
      {1000, 1000000, 10.0, " - cerca de 2 h 47 min restantes"},
      {0, 1000, 5.0, ""},  // nothing received: no rate
      {1000, 1000, 5.0, ""},  // done
      {1000, 0, 5.0, ""},  // size unknown
  };
  for (const auto& c : cases)
    EXPECT_EQ(timeLeftText(c.received, c.expected, c.elapsed), c.text) << c.received << "/" << c.expected;
}

}  // namespace
}  // namespace quelmira
