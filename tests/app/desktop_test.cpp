/*
 * Checks the desktop entry text, the quoting of its Exec path, and the installation of the icon
 * and entry below a home directory. Text and quoting are compared as plain strings, while the
 * installation cases work on real files in a temporary environment. installDesktopIntegration
 * finds home and executable by itself; installDesktopIntegrationAt is handed the home, the icon
 * bytes and a path lookup, so a test can fix the path or withhold it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/desktop.hpp"
#include "temp_env.hpp"
#include "test_env.hpp"
#include "ui/assets.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;

// Both paths must stay relative: with an absolute right side, home / kIcon would drop the home
// part.
const fs::path kIcon = ".local/share/icons/hicolor/256x256/apps/quelmira-backup.png";
const fs::path kEntry = ".local/share/applications/quelmira-backup.desktop";

TEST(DesktopEntry, ExactTextWithQuotedExecPath) {
  EXPECT_EQ(desktopEntryText("/opt/q b/quelmira-backup"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quelmira Backup Utility\n"
            "Comment=Utilitário de Backup e Sincronização em Nuvem Quelmira\n"
            "Exec=\"/opt/q b/quelmira-backup\"\n"
            "Icon=quelmira-backup\n"
            "Terminal=false\n"
            "Categories=Utility;Archiving;\n"
            "StartupWMClass=quelmira-backup\n");
  struct Case {
    const char* path;
    const char* quoted;
  };
  // C++ escaping adds a level here: the first pair turns /a"b into /a\"b. A percent sign is
  // doubled instead, so /100% gives /100%%, and a space stays as it is.
  const Case cases[] = {{"/a\"b", "/a\\\"b"},   {"/a`b", "/a\\`b"},  {"/a$b", "/a\\$b"},
                        {"/a\\b", "/a\\\\b"},   {"/100%", "/100%%"}, {"/plain path", "/plain path"}};
  for (const Case& c : cases) EXPECT_EQ(quoteExecPath(c.path), c.quoted) << c.path;
}

TEST(DesktopIntegration, FirstStartCreatesBothFilesAndLaterStartsLeaveThem) {
  testing::TempEnv env;
  installDesktopIntegration();
  const fs::path home = env.home();
  ASSERT_TRUE(fs::exists(home / kIcon));
  ASSERT_TRUE(fs::exists(home / kEntry));
  const auto png = assets::logoPng();
  EXPECT_EQ(testing::readFile(home / kIcon), std::string(reinterpret_cast<const char*>(png.data()), png.size()));
  const std::string entry = testing::readFile(home / kEntry);
  EXPECT_NE(entry.find("Exec=\"" + quoteExecPath(*currentExecutablePath()) + "\"\n"), std::string::npos);

  // Equal write times after the second call show that neither file was written again, which equal
  // contents alone could not.
  const auto icon_time = fs::last_write_time(home / kIcon);
  const auto entry_time = fs::last_write_time(home / kEntry);
  installDesktopIntegration();
  EXPECT_EQ(fs::last_write_time(home / kIcon), icon_time);
  EXPECT_EQ(fs::last_write_time(home / kEntry), entry_time);
}

TEST(DesktopIntegration, ExistingFilesAreNeverReplaced) {
  testing::TempEnv env;
  fs::create_directories((env.home() / kIcon).parent_path());
  // The parent directory has to exist first, since ofstream creates none.
  std::ofstream(env.home() / kIcon).close();  // present but empty
  installDesktopIntegrationAt(env.home(), assets::logoPng(), [] { return std::optional<std::string>("/x"); });
  EXPECT_EQ(fs::file_size(env.home() / kIcon), 0u);
  EXPECT_EQ(testing::readFile(env.home() / kEntry), desktopEntryText("/x"));
}

TEST(DesktopIntegration, NothingWithoutHomeOrExecutablePath) {
  testing::TempEnv env;
  env.unset("HOME");
  installDesktopIntegration();
  EXPECT_TRUE(fs::is_empty(env.home()));
  // An empty optional holds back only the entry, which needs the path for Exec; the icon is still
  // written.
  installDesktopIntegrationAt(env.home(), assets::logoPng(), [] { return std::optional<std::string>(); });
  EXPECT_TRUE(fs::exists(env.home() / kIcon));
  EXPECT_FALSE(fs::exists(env.home() / kEntry));
}

}  // namespace
}  // namespace quelmira
