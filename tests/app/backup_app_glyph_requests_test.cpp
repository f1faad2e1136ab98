// The window's texts as they arrive (stored jobs, log lines, the editor's
// fields, a preview's paths) bring their characters to the fonts: one bake
// is asked for per frame that brought new ones, none for characters
// already baked.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "model/model.hpp"
#include "model/storage.hpp"

namespace quelmira::testing {
namespace {

using GlyphRequests = AppFixture;

TEST_F(GlyphRequests, NewCharactersAskForOneBakePerFrameAndKnownOnesNone) {
  ASSERT_FALSE(saveJobs({newJob("“Relatório — 2026” ção Łódź 東京", "~/Música/東京", "local", "Łódź", BackupMode::Copy),
                         newJob("Москва", "~/Фото", "local", "Москва", BackupMode::Sync)}));
  start();
  EXPECT_EQ(host.font_rebakes, 1);
  driver.frames(3);
  EXPECT_EQ(host.font_rebakes, 1);

  // Two new lines in one frame, one with characters already baked.
  app->activityLog.appendLogLine("[12:00:00] [ERRO] ~/Фото/Αθήνα: sem permissão");
  app->activityLog.appendLogLine("[12:00:01] [INFO] “Relatório — 2026” ção Łódź 東京");
  driver.frames(2);
  EXPECT_EQ(host.font_rebakes, 2);

  // What the editor shows (typed, or a folder chosen).
  app->jobEditor.open = true;
  app->jobEditor.source_path = "~/Música/東京";
  driver.frames(2);
  EXPECT_EQ(host.font_rebakes, 2);
  app->jobEditor.source_path = "~/Фото/ž";
  driver.frames(2);
  EXPECT_EQ(host.font_rebakes, 3);
  app->jobEditor.open = false;

  // The paths a preview lists.
  app->previewPanel.open = true;
  app->previewPanel.report.copy_paths = {"Фото/Αθήνα/ħ.jpg"};
  driver.frames(2);
  EXPECT_EQ(host.font_rebakes, 4);
}

}  // namespace
}  // namespace quelmira::testing
