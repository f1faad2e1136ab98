#include "updater/archive.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/updater_test_support.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;
using testing::file;
using testing::folder;
using testing::hardlink;
using testing::PackageEntry;
using testing::PackageFormat;
using testing::readFile;
using testing::symlink;
using testing::TempDir;
using testing::writeFile;

// Every path below root, relative to it.
std::set<std::string> treeOf(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    out.insert(fs::relative(it->path(), root).string());
  return out;
}

TEST(ExtractArchive, KindComesFromTheEndingIgnoringCase) {
  struct Case {
    const char* name;
    PackageFormat format;
  };
  const Case cases[] = {{"pkg.tar.gz", PackageFormat::TarGz},
                        {"PKG.TAR.GZ", PackageFormat::TarGz},
                        {"pkg.tgz", PackageFormat::TarGz},
                        {"pkg.zip", PackageFormat::Zip},
                        {"pkg.ZIP", PackageFormat::Zip}};
  for (const auto& c : cases) {
    TempDir temp;
    fs::path package = temp / c.name;
    writePackage(package, c.format, {folder("dist"), file("dist/quelmira-backup", "new program")});
    fs::create_directory(temp / "out");
    auto result = extractArchive(package, temp / "out");
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    EXPECT_EQ(readFile(temp / "out/dist/quelmira-backup"), "new program") << c.name;
  }
  TempDir temp;
  fs::path other = temp / "pkg.tar.bz2";
  writeFile(other, "whatever");
  auto result = extractArchive(other, temp.path());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Formato de arquivo compactado desconhecido: " + other.string());
}

TEST(ExtractArchive, BrokenOrMissingPackagesFailWithTheirKindsMessage) {
  TempDir temp;
  writeFile(temp / "bad.zip", "this is not a zip archive at all, just text");
  writeFile(temp / "bad.tar.gz", "\x1f\x8b not really gzip");
  struct Case {
    const char* name;
    const char* prefix;
  };
  const Case cases[] = {{"missing.zip", "Falha ao abrir zip: "},
                        {"missing.tgz", "Falha ao abrir tar.gz: "},
                        {"bad.zip", "Arquivo zip inválido: "},
                        {"bad.tar.gz", "Falha ao descompactar tar.gz: "}};
  for (const auto& c : cases) {
    auto result = extractArchive(temp / c.name, temp / "out");
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_THAT(result.error(), StartsWith(c.prefix)) << c.name;
  }
}

TEST(ExtractArchive, RefusesEntriesThatReachOutOfTheDestination) {
  TempDir temp;
  fs::create_directories(temp / "outside");
  writeFile(temp / "outside/secret", "keep");
  const std::string outside = (temp / "outside").string();
  struct Case {
    const char* label;
    std::vector<PackageEntry> entries;
    bool zip_too;  // the ZIP writer stores no hard links
  };
  const Case cases[] = {
      {"absolute path", {file(outside + "/evil", "x")}, true},
      {"parent folder", {file("../outside/evil", "x")}, true},
      {"parent folder inside the path", {folder("a"), file("a/../../outside/evil", "x")}, true},
      {"symlink out, then a file through it", {symlink("link", "../outside"), file("link/evil", "x")}, true},
      {"absolute symlink", {symlink("etc", "/etc")}, true},
      {"deep symlink climbing out", {folder("a"), folder("a/b"), symlink("a/b/up", "../../..")}, true},
      {"hard link to an outside file", {hardlink("hl", "../outside/secret")}, false},
      {"hard link to an absolute path", {hardlink("hl", outside + "/secret")}, false},
  };
  for (const auto& c : cases) {
    for (auto format : {PackageFormat::TarGz, PackageFormat::Zip}) {
      if (format == PackageFormat::Zip && !c.zip_too) continue;
      bool zip = format == PackageFormat::Zip;
      TempDir work;
      fs::path package = work / (zip ? "p.zip" : "p.tar.gz");
      writePackage(package, format, c.entries);
      fs::create_directory(work / "dest");
      auto result = extractArchive(package, work / "dest");
      ASSERT_FALSE(result.ok()) << c.label << (zip ? " (zip)" : " (tar.gz)");
      EXPECT_THAT(result.error(), StartsWith(zip ? "Falha ao descompactar zip: " : "Falha ao descompactar tar.gz: "))
          << c.label;
      EXPECT_EQ(treeOf(temp / "outside"), std::set<std::string>{"secret"}) << c.label;
      EXPECT_EQ(readFile(temp / "outside/secret"), "keep") << c.label;
      EXPECT_FALSE(fs::exists(work / "outside")) << c.label;
    }
  }
}

TEST(ExtractArchive, KeepsLinksThatStayInside) {
  TempDir temp;
  writePackage(temp / "p.tar.gz", PackageFormat::TarGz,
               {folder("dist"), file("dist/quelmira-backup", "app"), folder("bin"),
                symlink("bin/quelmira", "../dist/quelmira-backup"), hardlink("copy", "dist/quelmira-backup")});
  fs::create_directory(temp / "dest");
  auto result = extractArchive(temp / "p.tar.gz", temp / "dest");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(readFile(temp / "dest/bin/quelmira"), "app");
  EXPECT_EQ(readFile(temp / "dest/copy"), "app");
}

TEST(FindPackageBinaries, FindsFilesAtAnyDepthIgnoringCase) {
  TempDir temp;
  fs::create_directories(temp / "dist/linux");
  fs::create_directories(temp / "tools");
  writeFile(temp / "dist/linux/Quelmira-Backup", "app");
  fs::permissions(temp / "dist/linux/Quelmira-Backup", fs::perms(0600));
  writeFile(temp / "tools/RCLONE", "rclone");
  auto found = findPackageBinaries(temp.path());
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found.value().application, temp / "dist/linux/Quelmira-Backup");
  EXPECT_EQ(found.value().rclone, temp / "tools/RCLONE");
  EXPECT_EQ(fs::status(temp / "dist/linux/Quelmira-Backup").permissions(), fs::perms(0755));
}

TEST(FindPackageBinaries, FailsWithoutTheApplicationFile) {
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"empty", [](const fs::path&) {}},
      {"only a folder of that name",
       [](const fs::path& root) {
         fs::create_directories(root / "quelmira-backup");
         writeFile(root / "quelmira-backup/readme", "x");
         writeFile(root / "rclone", "r");
       }},
      {"only a link leading out of the package",
       [](const fs::path& root) { fs::create_symlink("/bin/true", root / "quelmira-backup"); }},
  };
  for (const auto& c : cases) {
    TempDir temp;
    c.make(temp.path());
    auto found = findPackageBinaries(temp.path());
    ASSERT_FALSE(found.ok()) << c.label;
    EXPECT_EQ(found.error(), "Executável do aplicativo não foi encontrado no arquivo de atualização baixado.")
        << c.label;
  }
}

TEST(FindPackageBinaries, FollowsFolderLinksButNeverLoops) {
  TempDir temp;
  fs::create_directories(temp / "a/b");
  fs::create_directory_symlink("..", temp / "a/b/up");  // a cycle
  fs::create_directory_symlink(temp / "a", temp / "again");
  fs::create_directories(temp / "real");
  writeFile(temp / "real/quelmira-backup", "app");
  fs::create_directory_symlink("real", temp / "linked");
  auto found = findPackageBinaries(temp.path());
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(fs::canonical(found.value().application), fs::canonical(temp / "real/quelmira-backup"));
  EXPECT_FALSE(found.value().rclone);
}

}  // namespace
}  // namespace quelmira
