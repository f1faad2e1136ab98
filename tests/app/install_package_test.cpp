// The installed layout (cmake --install into a temporary prefix) and the
// release package made by scripts/package.sh (what `make package` runs),
// signed with a test key and installed by the updater from a loopback
// server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "updater/install.hpp"
#include "updater/program_start.hpp"
#include "updater/release_check.hpp"
#include "updater/updater_test_support.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;
using testing::readFile;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Standard output of a command.
std::string outputOf(const std::string& command, const fs::path& scratch) {
  const fs::path out = scratch / "command.out";
  if (!run(command + " > '" + out.string() + "' 2>&1")) return "(failed) " + readFile(out);
  return readFile(out);
}

TEST(InstallLayout, FreedesktopPlacesAndAValidDesktopEntry) {
  testing::TempDir root;
  const fs::path prefix = root / "prefix with space";
  ASSERT_TRUE(run(std::string("'") + QUELMIRA_CMAKE + "' --install '" + QUELMIRA_BUILD_DIR + "' --prefix '" +
                  prefix.string() + "' > '" + (root / "install.log").string() + "' 2>&1"))
      << readFile(root / "install.log");
  EXPECT_EQ(fs::status(prefix / "bin/quelmira-backup").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  for (const char* size : {"32x32", "48x48", "64x64", "128x128", "256x256"})
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor" / size / "apps/quelmira-backup.png")) << size;
  for (const char* doc : {"README.md", "Phosphor-LICENSE.txt", "Audiowide-OFL.txt"})
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/doc/quelmira-backup" / doc)) << doc;
  const fs::path entry = prefix / "share/applications/quelmira-backup.desktop";
  const std::string text = readFile(entry);
  EXPECT_NE(text.find("Exec=\"" + (prefix / "bin/quelmira-backup").string() + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Icon=quelmira-backup\n"), std::string::npos);
  if (!run("command -v desktop-file-validate > /dev/null")) GTEST_SKIP() << "desktop-file-validate is not installed";
  EXPECT_EQ(outputOf("desktop-file-validate '" + entry.string() + "'", root.path()), "");
}

// A release rehearsal without a window: the newer program (the same
// objects at the next minor version) packed by the project's script and
// signed with a test key, served over https, installed over a copy of this
// build by the real updater (start check included); the installed program
// names the new version and its own check finds nothing newer.
TEST(ReleasePackage, ARehearsedReleaseInstallsAndIsNotOfferedAgain) {
  testing::CleanEnv env;
  testing::TempDir root;
  testing::MinisignKey key;
  const fs::path out = root / "out";
  const std::string tag = std::string("v") + QUELMIRA_NEXT_VERSION;
  const std::string package_sh = std::string("'") + QUELMIRA_SOURCE_DIR + "/scripts/package.sh' '" +
                                 QUELMIRA_BUILD_DIR + "' '" + out.string() + "'";
  const std::string next = std::string("QUELMIRA_PACKAGE_PROGRAM='") + QUELMIRA_NEXT_EXECUTABLE + "' ";

  // A tag that is not the program's version packs nothing.
  const std::string refused = outputOf(next + "TAG=v9.9.9 " + package_sh, root.path());
  EXPECT_NE(refused.find("TAG v9.9.9 differs from the program's version " + std::string(QUELMIRA_NEXT_VERSION)),
            std::string::npos)
      << refused;
  EXPECT_FALSE(fs::exists(out) && !fs::is_empty(out));

  const std::string made = outputOf(next + "TAG=" + tag + " QUELMIRA_SIGNING_KEY='" + key.secretKeyPath().string() +
                                        "' " + package_sh,
                                    root.path());
  const std::string name = "quelmira-backup-utility-" + tag + "-linux-x86_64.tar.gz";
  ASSERT_TRUE(fs::exists(out / name)) << made;
  ASSERT_TRUE(fs::exists(out / (name + ".minisig"))) << made;

  // The updater's view: this build installed, and a release server.
  fs::create_directories(root / "app");
  fs::create_directories(root / "tmp");
  const fs::path executable = root / "app/quelmira-backup";
  fs::copy_file(QUELMIRA_EXECUTABLE, executable);
  testing::TestServer server;
  server.serve("/dl/" + name, readFile(out / name));
  server.serve("/dl/" + name + ".minisig", readFile(out / (name + ".minisig")));
  server.serve("/api/v4/projects/40/releases",
               nlohmann::json::array({{{"tag_name", tag},
                                       {"name", "Quelmira Backup Utility " + tag},
                                       {"assets",
                                        {{"count", 1},
                                         {"links", nlohmann::json::array({{{"name", name},
                                                                           {"url", server.url("/dl/" + name)}}})}}}}})
                   .dump(),
               "application/json");
  UpdaterConfig config = testing::testConfig(server, executable, root / "tmp", key.publicKeyText());
  config.check_start = true;

  const UpdateEvent offered = checkForUpdates(QUELMIRA_VERSION, std::nullopt, std::nullopt, config);
  ASSERT_TRUE(std::holds_alternative<UpdateAvailable>(offered));
  const UpdateInfo info = std::get<UpdateAvailable>(offered).info;
  auto [sender, receiver] = makeChannel<UpdateEvent>();
  const Status installed = downloadAndInstall(info, std::nullopt, sender, [] {}, config);
  ASSERT_TRUE(installed.ok()) << installed.error();

  // The new file is the packed program; the old one waits beside it for
  // the restart.
  EXPECT_EQ(outputOf("env -i '" + executable.string() + "' --version", root.path()),
            std::string("quelmira-backup ") + QUELMIRA_NEXT_VERSION + "\n");
  EXPECT_EQ(outputOf("env -i '" + keptProgramPath(executable).string() + "' --version", root.path()),
            std::string("quelmira-backup ") + QUELMIRA_VERSION + "\n");
  EXPECT_FALSE(fs::exists(root / "app/bin/rclone"));  // none was packaged
  EXPECT_TRUE(fs::is_empty(root / "tmp"));
  // The version it reports finds itself up to date.
  EXPECT_EQ(checkForUpdates(QUELMIRA_NEXT_VERSION, std::nullopt, std::nullopt, config), UpdateEvent(UpToDate{}));

  // Without a key the package is made, unsigned.
  fs::remove_all(out);
  outputOf(next + "TAG=" + tag + " " + package_sh, root.path());
  ASSERT_TRUE(fs::exists(out / name));
  EXPECT_FALSE(fs::exists(out / (name + ".minisig")));
}

}  // namespace
}  // namespace quelmira
