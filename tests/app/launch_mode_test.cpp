/*
 * Checks the choices behind a window: environment variables select a launch mode, a mode or a
 * secondary window selects a window description, and the embedded logo becomes icon pixels. The
 * variables come from a map behind a reader function, so the selection can be tried without
 * changing the real environment. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/backup_app.hpp"
#include "app/launch/launch_mode.hpp"

namespace quelmira {
namespace {

// The returned reader keeps its own copy of the map, so it outlives the argument. A missing name
// gives nullopt, which keeps an unset variable apart from an empty one.
EnvReader envOf(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(SelectLaunchMode, FirstSetVariableInFixedOrderWins) {
  struct Case {
    std::map<std::string, std::string> env;
    LaunchMode expected;
  };
  // These bytes never occur in valid UTF-8. A variable holding them counts as unset: in
  // QUELMIRA_ONLY_SETTINGS it lets the remotes variable win, and alone it leaves Main.
  const std::string invalid = "\xff\xfe";
  // Being set is what counts, not the value: "0" still selects UpdateOnly.
  const Case cases[] = {
      {{}, LaunchMode::Main},
      {{{"QUELMIRA_ONLY_SETTINGS", ""}}, LaunchMode::SettingsOnly},
      {{{"QUELMIRA_ONLY_REMOTES", "1"}, {"QUELMIRA_ONLY_MODAL", "1"}}, LaunchMode::JobEditorOnly},
      {{{"QUELMIRA_ONLY_UPDATE", "0"}}, LaunchMode::UpdateOnly},
      {{{"QUELMIRA_ONLY_SETTINGS", invalid}, {"QUELMIRA_ONLY_REMOTES", "x"}}, LaunchMode::RemotesOnly},
      {{{"QUELMIRA_ONLY_UPDATE", invalid}}, LaunchMode::Main},
      {{{"QUELMIRA_MOCK_JOB_MODAL", "1"}}, LaunchMode::Main},
  };
  for (const Case& c : cases) EXPECT_EQ(selectLaunchMode(envOf(c.env)), c.expected) << c.env.size();
}

TEST(WindowSpecs, MainAndSecondaryWindowsHaveTheirIdentityAndSizes) {
  const platform::WindowSpec main = windowSpecFor(LaunchMode::Main);
  EXPECT_EQ(main.title, "Quelmira Backup Utility");
  EXPECT_EQ(main.app_id, "quelmira-backup");
  EXPECT_EQ(std::tie(main.width, main.height, main.min_width, main.min_height), std::make_tuple(1040, 720, 760, 520));
  const platform::WindowSpec remotes_only = windowSpecFor(LaunchMode::RemotesOnly);
  EXPECT_EQ(remotes_only.app_id, "quelmira-remotes-modal");
  EXPECT_EQ(std::tie(remotes_only.width, remotes_only.height), std::make_tuple(720, 680));

  const platform::WindowSpec editor = secondaryWindowSpec(SecondaryWindow::JobEditor, true);
  EXPECT_EQ(editor.id, "quelmira_job_window");
  EXPECT_EQ(editor.title, "Editar Tarefa de Backup - Quelmira Backup Utility");
  EXPECT_EQ(secondaryWindowSpec(SecondaryWindow::JobEditor).title, "Nova Tarefa de Backup - Quelmira Backup Utility");
  const platform::WindowSpec settings = secondaryWindowSpec(SecondaryWindow::Settings);
  EXPECT_EQ(settings.app_id, "quelmira-settings");
  EXPECT_EQ(std::tie(settings.width, settings.height, settings.min_width, settings.min_height),
            std::make_tuple(740, 730, 620, 520));
  EXPECT_EQ(secondaryWindowSpec(SecondaryWindow::Update).app_id, "quelmira-updater-window");
}

TEST(WindowIcon, EmbeddedLogoDecodesTo360SquareRgba) {
  const auto icon = loadWindowIcon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 360);
  EXPECT_EQ(icon->height, 360);
  // Four bytes a pixel without row padding: 360 x 360 x 4 = 518400.
  EXPECT_EQ(icon->pixels.size(), 360u * 360u * 4u);
}

}  // namespace
}  // namespace quelmira
