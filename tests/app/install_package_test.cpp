// The installed layout (cmake --install into a temporary prefix) and the
// release package made by scripts/package.sh (what `make package` runs),
// signed with a test key and installed by the updater from a loopback
// server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "updater/install.hpp"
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

TEST(ReleasePackage, SignedPackageIsInstalledByTheUpdater) {
  testing::CleanEnv env;
  testing::TempDir root;
  testing::MinisignKey key;
  const fs::path out = root / "out";
  const std::string made = outputOf(std::string("TAG=v9.9.9 QUELMIRA_SIGNING_KEY='") + key.secretKeyPath().string() +
                                        "' '" + QUELMIRA_SOURCE_DIR + "/scripts/package.sh' '" + QUELMIRA_BUILD_DIR +
                                        "' '" + out.string() + "'",
                                    root.path());
  const std::string name = "quelmira-backup-utility-v9.9.9-linux-x86_64.tar.gz";
  ASSERT_TRUE(fs::exists(out / name)) << made;
  ASSERT_TRUE(fs::exists(out / (name + ".minisig"))) << made;

  // The updater's view: an installed program it replaces.
  fs::create_directories(root / "app");
  fs::create_directories(root / "tmp");
  const fs::path executable = root / "app/quelmira-backup";
  std::ofstream(executable) << "old program";
  fs::permissions(executable, fs::perms(0755));
  testing::TestServer server;
  server.serve("/dl/" + name, readFile(out / name));
  server.serve("/dl/" + name + ".minisig", readFile(out / (name + ".minisig")));
  UpdateInfo info;
  info.current_version = "0.2.0";
  info.version = "v9.9.9";
  info.download_url = server.url("/dl/" + name);
  info.asset_name = name;
  auto [sender, receiver] = makeChannel<UpdateEvent>();
  const Status installed = downloadAndInstall(info, std::nullopt, sender, [] {},
                                              testing::testConfig(server, executable, root / "tmp", key.publicKeyText()));
  ASSERT_TRUE(installed.ok()) << installed.error();
  // The new file is the packaged program, and it runs.
  EXPECT_EQ(outputOf("env -i '" + executable.string() + "' --version", root.path()), "quelmira-backup 0.2.0\n");
  EXPECT_FALSE(fs::exists(root / "app/bin/rclone"));  // none was packaged

  // Without a key the package is made, unsigned.
  fs::remove_all(out);
  outputOf(std::string("TAG=v9.9.9 '") + QUELMIRA_SOURCE_DIR + "/scripts/package.sh' '" + QUELMIRA_BUILD_DIR + "' '" +
               out.string() + "'",
           root.path());
  ASSERT_TRUE(fs::exists(out / name));
  EXPECT_FALSE(fs::exists(out / (name + ".minisig")));
}

}  // namespace
}  // namespace quelmira
