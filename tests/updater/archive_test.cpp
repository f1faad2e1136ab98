/*
 * Unpacks small packages made on the spot and checks both the returned result and what is on disk
 * afterwards. extractArchive picks the format from the file name, refuses entries that reach
 * outside the destination or are not files, folders or links, and stops at its limits.
 * findPackageBinaries searches an unpacked folder for the application, which it must find, and for
 * rclone, which may be absent.
 */
#include "updater/archive.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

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
  // Collected in a set, so the order in which the folder is read does not matter. Links to folders
  // are listed but not entered, and a missing root throws.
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
  // The file exists and can be read, so the error is about its ending; the message carries the
  // full path.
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
  // Starts with gzip's two marker bytes, so the failure comes from the damaged data behind them.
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
  // Holds the targets of the absolute paths and outlives all the cases. Relative paths climb out
  // of work/dest instead and would land in work/outside.
  TempDir temp;
  fs::create_directories(temp / "outside");
  writeFile(temp / "outside/secret", "keep");
  const std::string outside = (temp / "outside").string();
  struct Case {
    const char* label;
    std::vector<PackageEntry> entries;
    bool zip_too;  // the ZIP writer stores no hard links
  };
  // The deep link goes up three folders from dest/a/b, one more than leads to dest. In the chain,
  // a/up is dest itself, so x leads to dest/../outside, although by its spelling a/up/../outside
  // is a/outside. In the last case d/x means ../f seen from d, which is dest/f; under the name z,
  // at the top, the same link text means a file beside dest.
  const Case cases[] = {
      {"absolute path", {file(outside + "/evil", "x")}, true},
      {"parent folder", {file("../outside/evil", "x")}, true},
      {"parent folder inside the path", {folder("a"), file("a/../../outside/evil", "x")}, true},
      {"symlink out, then a file through it", {symlink("link", "../outside"), file("link/evil", "x")}, true},
      {"absolute symlink", {symlink("etc", "/etc")}, true},
      {"deep symlink climbing out", {folder("a"), folder("a/b"), symlink("a/b/up", "../../..")}, true},
      {"hard link to an outside file", {hardlink("hl", "../outside/secret")}, false},
      {"hard link to an absolute path", {hardlink("hl", outside + "/secret")}, false},
      // Each link alone stays inside; followed one after the other they leave.
      {"chain of links climbing out", {folder("a"), symlink("a/up", ".."), symlink("x", "a/up/../outside")}, true},
      {"hard link moving a link to a shallower folder",
       {folder("d"), file("f", "x"), symlink("d/x", "../f"), hardlink("z", "d/x")},
       false},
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
      // One bad entry fails the whole package; it is not merely skipped.
      ASSERT_FALSE(result.ok()) << c.label << (zip ? " (zip)" : " (tar.gz)");
      EXPECT_THAT(result.error(), StartsWith(zip ? "Falha ao descompactar zip: " : "Falha ao descompactar tar.gz: "))
          << c.label;
      // An error alone is not enough: nothing may have been written, changed or created outside
      // before it was raised.
      EXPECT_EQ(treeOf(temp / "outside"), std::set<std::string>{"secret"}) << c.label;
      EXPECT_EQ(readFile(temp / "outside/secret"), "keep") << c.label;
      EXPECT_FALSE(fs::exists(work / "outside")) << c.label;
    }
  }
}

TEST(ExtractArchive, RefusesEntriesThatAreNotFilesFoldersOrLinks) {
  struct Case {
    const char* label;
    PackageEntry entry;
  };
  // Opening a FIFO can block until someone writes to it, and /dev/zero has no end, so neither can
  // be handled like a regular file.
  const Case cases[] = {
      {"FIFO named like the program", testing::special("dist/quelmira-backup", PackageEntry::Kind::Fifo)},
      {"device like /dev/zero", testing::special("dist/zero", PackageEntry::Kind::CharDevice)},
  };
  for (const auto& c : cases) {
    TempDir temp;
    writePackage(temp / "p.tar.gz", PackageFormat::TarGz, {folder("dist"), c.entry});
    auto result = extractArchive(temp / "p.tar.gz", temp / "dest");
    ASSERT_FALSE(result.ok()) << c.label;
    EXPECT_EQ(result.error(), "Falha ao descompactar tar.gz: tipo de entrada não permitido (apenas arquivos, pastas e "
                              "ligações): " + c.entry.name)
        << c.label;
    // The folder ahead of the refused entry stays: entries are unpacked in order, and extraction
    // stops at the bad one. extractArchive also made dest itself, as the test did not.
    EXPECT_EQ(treeOf(temp / "dest"), std::set<std::string>{"dist"}) << c.label;
  }
}

TEST(ExtractArchive, DropsSetIdBits) {
  TempDir temp;
  // Mode 06755 carries setuid and setgid, 01644 the sticky bit. Those top bits are dropped and the
  // ordinary permissions are kept.
  writePackage(temp / "p.tar.gz", PackageFormat::TarGz,
               {file("quelmira-backup", "app", 06755), file("sticky", "s", 01644)});
  ASSERT_TRUE(extractArchive(temp / "p.tar.gz", temp / "dest").ok());
  EXPECT_EQ(fs::status(temp / "dest/quelmira-backup").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(temp / "dest/sticky").permissions(), fs::perms(0644));
}

TEST(ExtractArchive, StopsAtItsLimits) {
  std::vector<PackageEntry> many;
  for (int i = 0; i < 11; ++i) many.push_back(file("f" + std::to_string(i), "x"));
  std::vector<PackageEntry> deep;
  std::string path = "d";
  // The path grows after it is stored, so deep[0] has one level and deep[8] nine, the first past
  // the limit of 8. As the ninth entry it also comes before the limit of 10 entries is passed,
  // which makes the depth error the one reported.
  for (int i = 0; i < 2000; ++i, path += "/d") deep.push_back(folder(path));
  struct Case {
    const char* label;
    std::vector<PackageEntry> entries;
    std::string message;
  };
  // 600 and 500 bytes each fit into 1,024 but their sum, 1,100, does not, so the limit is on the
  // total. A megabyte of zeros packs down to very little, so the count has to be of unpacked bytes
  // and not of the package's size.
  const Case cases[] = {
      {"more bytes than allowed", {file("a", std::string(600, 'a')), file("b", std::string(500, 'b'))},
       "o conteúdo descompactado passa de 1 KB"},
      {"one file bigger than allowed", {file("bomb", std::string(1024 * 1024, '\0'))},
       "o conteúdo descompactado passa de 1 KB"},
      {"more entries than allowed", many, "o pacote tem mais de 10 entradas"},
      {"2,000 folders deep", deep, "entrada com mais de 8 níveis de pastas: " + deep[8].name},
  };
  const UnpackLimits limits{.max_bytes = 1024, .max_entries = 10, .max_depth = 8};
  for (const auto& c : cases) {
    for (auto format : {PackageFormat::TarGz, PackageFormat::Zip}) {
      bool zip = format == PackageFormat::Zip;
      TempDir temp;
      fs::path package = temp / (zip ? "p.zip" : "p.tar.gz");
      writePackage(package, format, c.entries);
      auto result = extractArchive(package, temp / "dest", limits);
      ASSERT_FALSE(result.ok()) << c.label;
      EXPECT_THAT(result.error(), StartsWith((zip ? "Falha ao descompactar zip: " : "Falha ao descompactar tar.gz: ") +
                                             c.message))
          << c.label;
    }
  }
  // Exactly at the limits is fine.
  TempDir temp;
  // The byte limit is inclusive: 1,024 passes.
  writePackage(temp / "p.tar.gz", PackageFormat::TarGz, {file("a", std::string(1024, 'a'))});
  EXPECT_TRUE(extractArchive(temp / "p.tar.gz", temp / "dest", limits).ok());
}

TEST(ExtractArchive, KeepsLinksThatStayInside) {
  TempDir temp;
  // A symbolic link's target is read from the link's own folder, a hard link's from the top of the
  // package, hence ../dist/ in one and dist/ in the other.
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
  // Without execute permission here, the 0755 at the end must come from findPackageBinaries.
  fs::permissions(temp / "dist/linux/Quelmira-Backup", fs::perms(0600));
  writeFile(temp / "tools/RCLONE", "rclone");
  auto found = findPackageBinaries(temp.path());
  ASSERT_TRUE(found.ok()) << found.error();
  // Matching ignores case, but the returned path keeps the spelling on disk.
  EXPECT_EQ(found.value().application, temp / "dist/linux/Quelmira-Backup");
  EXPECT_EQ(found.value().rclone, temp / "tools/RCLONE");
  EXPECT_EQ(fs::status(temp / "dist/linux/Quelmira-Backup").permissions(), fs::perms(0755));
}

TEST(FindPackageBinaries, FailsWithoutTheApplicationFile) {
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> make;
  };
  // The name alone does not count: it has to belong to a regular file inside the package. The
  // second case also has an rclone file, which does not make up for the missing application.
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
      {"only a FIFO of that name",
       [](const fs::path& root) { ASSERT_EQ(::mkfifo((root / "quelmira-backup").c_str(), 0644), 0); }},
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

TEST(FindPackageBinaries, SearchesOnlyToItsDepth) {
  TempDir temp;
  fs::path deep = temp.path();
  // Puts the application in the third folder and leaves `deep` at the 200th for rclone. A depth of
  // 4 finds the application and 3 does not, because the file itself counts as one level below its
  // folder.
  for (int level = 1; level <= 200; ++level) {
    deep /= "d";
    fs::create_directory(deep);
    if (level == 3) writeFile(deep / "quelmira-backup", "app");
  }
  writeFile(deep / "rclone", "deep rclone");
  auto found = findPackageBinaries(temp.path(), 4);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found.value().application, temp / "d/d/d/quelmira-backup");
  // With rclone out of reach, the search still succeeds and leaves that field empty.
  EXPECT_FALSE(found.value().rclone);
  EXPECT_FALSE(findPackageBinaries(temp.path(), 3).ok());
}

TEST(FindPackageBinaries, FollowsFolderLinksButNeverLoops) {
  TempDir temp;
  fs::create_directories(temp / "a/b");
  // The target is read from a/b, so the link leads back to a, and a search that followed it
  // blindly would go round in circles.
  fs::create_directory_symlink("..", temp / "a/b/up");  // a cycle
  fs::create_directory_symlink(temp / "a", temp / "again");
  fs::create_directories(temp / "real");
  writeFile(temp / "real/quelmira-backup", "app");
  fs::create_directory_symlink("real", temp / "linked");
  auto found = findPackageBinaries(temp.path());
  ASSERT_TRUE(found.ok()) << found.error();
  // The file can be reached through real and through linked, and either path is a correct answer,
  // so the resolved paths are compared.
  EXPECT_EQ(fs::canonical(found.value().application), fs::canonical(temp / "real/quelmira-backup"));
  EXPECT_FALSE(found.value().rclone);
}

}  // namespace
}  // namespace quelmira
