// The secondary windows at 100 %, 150 % and 200 %: the headless driver
// draws each at the scale factor, in a display of the window's initial
// and minimum size in points times the factor, and no two controls may
// overlap and no control may be cut off at the side of its place.
#include <gtest/gtest.h>

#include <string>

#include "app/launch/job_editor_only_app.hpp"
#include "app/launch/launch_mode.hpp"
#include "app/launch/remotes_only_app.hpp"
#include "app/launch/settings_only_app.hpp"
#include "app/launch/update_only_app.hpp"
#include "headless_host.hpp"
#include "temp_env.hpp"
#include "ui_driver.hpp"

namespace quelmira {
namespace {

class ScaledLayout : public ::testing::TestWithParam<float> {
 protected:
  // The window of `mode` alone, drawn by its single-window application.
  template <typename App>
  void expectClean(LaunchMode mode, const char* shown) {
    const platform::WindowSpec spec = windowSpecFor(mode);
    for (const ImVec2 size : {ImVec2(static_cast<float>(spec.width), static_cast<float>(spec.height)),
                              ImVec2(static_cast<float>(spec.min_width), static_cast<float>(spec.min_height))}) {
      SCOPED_TRACE(::testing::Message() << spec.title << " at " << size.x << "x" << size.y << " points");
      testing::UiDriver driver(size, ResolvedTheme::Dark, GetParam());
      App app(host);
      driver.setBody([&] { app.frame(); });
      driver.frames(3);
      ASSERT_TRUE(driver.has(shown));
      for (const std::string& fault : testing::layoutFaults(driver.items())) ADD_FAILURE() << fault;
    }
  }

  testing::TempEnv env;
  testing::HeadlessHost host;
};

TEST_P(ScaledLayout, JobEditorWindow) { expectClean<JobEditorOnlyApp>(LaunchMode::JobEditorOnly, "Salvar Tarefa"); }

TEST_P(ScaledLayout, RemotesWindow) { expectClean<RemotesOnlyApp>(LaunchMode::RemotesOnly, "Fechar"); }

TEST_P(ScaledLayout, SettingsWindow) { expectClean<SettingsOnlyApp>(LaunchMode::SettingsOnly, "Salvar e Aplicar"); }

TEST_P(ScaledLayout, UpdateWindow) {
  env.set("TMPDIR", env.root().string());
  expectClean<UpdateOnlyApp>(LaunchMode::UpdateOnly, "Lembrar Novamente");
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledLayout, ::testing::Values(1.0f, 1.5f, 2.0f),
                         [](const ::testing::TestParamInfo<float>& info) {
                           return "x" + std::to_string(static_cast<int>(info.param * 100));
                         });

}  // namespace
}  // namespace quelmira
