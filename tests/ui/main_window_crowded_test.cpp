// The main window with real data at its minimum and initial sizes: every
// text fits its place (long ones shortened, whole on hover), no control
// lies on another, the page's controls stay still as panels come and go,
// the toolkit's own button colours never show, and 1-point lines cover one
// row of pixels.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <map>
#include <set>

#include "main_window_scene.hpp"
#include "ui/widgets.hpp"

namespace quelmira::ui {
namespace {

using testing::MainWindowScene;

// Pairs of controls whose visible parts overlap.
std::vector<std::string> overlaps(const std::vector<ItemRecord>& items) {
  std::vector<std::string> out;
  const auto shown = [](const ItemRecord& r) {
    return r.scope.find("tooltip") == std::string::npos && r.vis_max_x - r.vis_min_x > 0.5f &&
           r.vis_max_y - r.vis_min_y > 0.5f;
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!shown(items[i])) continue;
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      if (!shown(items[j])) continue;
      const ItemRecord &a = items[i], &b = items[j];
      const float w = std::min(a.vis_max_x, b.vis_max_x) - std::max(a.vis_min_x, b.vis_min_x);
      const float h = std::min(a.vis_max_y, b.vis_max_y) - std::max(a.vis_min_y, b.vis_min_y);
      if (w > 0.5f && h > 0.5f) out.push_back(a.scope + "|" + a.label + "  ~  " + b.scope + "|" + b.label);
    }
  }
  return out;
}

struct Size {
  float w, h;
};
constexpr Size kSizes[] = {{760, 520}, {1040, 720}};

TEST(CrowdedWindow, EveryControlFitsAndNoneOverlapsAtTheMinimumAndTheInitialSize) {
  for (const Size size : kSizes) {
    for (const MainPage page : {MainPage::Jobs, MainPage::Logs}) {
      for (const bool at_end : {false, true}) {
        SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h << " page " << static_cast<int>(page)
                                          << (at_end ? " scrolled to the end" : " at the top"));
        MainWindowScene scene = MainWindowScene::crowded();
        scene.current = page;
        testing::UiDriver driver;
        testing::showScene(driver, scene, ImVec2(size.w, size.h));
        if (at_end) driver.key(ImGuiKey_End);
        driver.frames(2);
        const float scrollbar = ImGui::GetStyle().ScrollbarSize;
        const float page_right = size.w - 16 - scrollbar;
        for (const ItemRecord& item : driver.items()) {
          // The console of the logs page scrolls sideways.
          if (item.scope.find("tooltip") != std::string::npos || item.scope == "logs_console") continue;
          const bool in_page = item.min_x >= 200 && item.min_y >= scene.layout.header_height;
          // The toolkit's collapsing header reaches half-way into the margin.
          const float slack = item.label == "live_log_panel" ? 8.5f : 0.5f;
          EXPECT_LE(item.max_x, in_page ? page_right + slack : size.w - 12) << item.scope << "|" << item.label;
          EXPECT_GE(item.min_x, 0) << item.label;
        }
        EXPECT_EQ(overlaps(driver.items()), std::vector<std::string>{});
        for (const char* always : {"Nova Tarefa", "Configurações", "Modo Claro", "Logs do Rclone"})
          EXPECT_TRUE(driver.has(always)) << always;
        if (page == MainPage::Jobs && !at_end) {
          for (const char* control : {"Nova Rotina", "Todas (300)", "Cópia (149)", "Sincronização (151)",
                                      "job_search", "Interromper Todos os Backups", "dismiss_notice"})
            EXPECT_TRUE(driver.has(control)) << control;
          for (const char* control :
               {"Interromper", "edit", "delete", "Espelhamento Exato (Sync)", "Sem progresso há 150 min"})
            EXPECT_TRUE(driver.has(control, "job-long")) << control;
        }
      }
    }
  }
}

TEST(CrowdedWindow, LongTextsAreShortenedToTheirPlaceAndShownWholeOnHover) {
  MainWindowScene scene = MainWindowScene::crowded();
  scene.live.reset();
  testing::UiDriver driver;
  testing::showScene(driver, scene, ImVec2(760, 520));
  // The name is drawn shortened, ending where the mode chip begins.
  const ItemRecord* name = driver.find(testing::kLongName, "job-long");
  const ItemRecord* chip = driver.find("Espelhamento Exato (Sync)", "job-long");
  ASSERT_TRUE(name && chip);
  EXPECT_LT(name->max_x, chip->min_x);
  EXPECT_LT(name->max_x - name->min_x, labelSize(testing::kLongName, 14.5f, FontStyle::Strong).x / 2);
  // Both paths keep their last folder whole ("…/Fechamento do Exercício").
  for (const std::string& path : {testing::kLongSource, "nuvem-empresa-principal:" + testing::kLongRemotePath}) {
    const ItemRecord* shown = driver.find(path, "job-long");
    ASSERT_TRUE(shown) << path;
    EXPECT_GE(shown->max_x - shown->min_x, widthKeepingLastPart(path, 11.5f) - 0.5f) << path;
    EXPECT_LT(shown->max_x - shown->min_x, labelSize(path, 11.5f).x) << path;
  }
  for (const std::string& text : {testing::kLongName, testing::kLongSource,
                                   "nuvem-empresa-principal:" + testing::kLongRemotePath}) {
    ASSERT_TRUE(driver.hover(text, "job-long")) << text;
    driver.frames(1);
    EXPECT_TRUE(driver.has(text, "tooltip")) << text;
  }
}

TEST(ElideText, EndsAndMiddlesFitTheirWidthAndKeepWhatMatters) {
  testing::UiDriver driver;  // fonts
  struct Case {
    std::string text;
    Elide how;
    float width;
    std::string starts, ends;  // what the shortened text keeps
  };
  const std::vector<Case> cases{
      {"Documentos", Elide::End, 400, "Documentos", "Documentos"},  // fits: unchanged
      {testing::kLongName, Elide::End, 200, "Backup completo", "…"},
      {testing::kLongSource, Elide::Middle, 260, "/home/", "…/Fechamento do Exercício"},
      {"~/Documentos/Empresa/Relatórios/", Elide::Middle, 120, "~/", "…/Relatórios/"},
      // the last part alone is too wide: its end stays
      {"/a/" + std::string(80, 'x') + "-final.pdf", Elide::Middle, 120, "…", "-final.pdf"},
      {"primeira linha\nsegunda", Elide::End, 400, "primeira linha", "…"},
      {"Ação çãé", Elide::End, 1, "…", "…"},
  };
  for (const Case& c : cases) {
    const std::string out = elideText(c.text, 11.5f, FontStyle::Regular, c.width, c.how);
    EXPECT_TRUE(out.starts_with(c.starts)) << c.text << " -> " << out;
    EXPECT_TRUE(out.ends_with(c.ends)) << c.text << " -> " << out;
    if (out != c.text && c.width > 20) {
      EXPECT_LE(labelSize(out, 11.5f).x, c.width) << out;
    }
    EXPECT_EQ(out.find('\n'), std::string::npos);
  }
}

// Right-aligned controls keep their place whether the page scrolls or not,
// and whether the transfer panel and the log are there or not.
TEST(CrowdedWindow, RightAlignedControlsStayStillAsPanelsComeAndGo) {
  std::set<int> new_job_x, delete_x;
  for (const int jobs : {2, 300}) {
    for (const bool live : {false, true}) {
      MainWindowScene scene = MainWindowScene::crowded();
      scene.jobs.resize(jobs);
      if (!live) scene.live.reset(), scene.log.clear();
      scene.notice.reset();
      testing::UiDriver driver;
      testing::showScene(driver, scene, ImVec2(1040, 720));
      const ItemRecord* new_job = driver.find("Nova Rotina");
      const ItemRecord* del = driver.find("delete", "job-2");
      ASSERT_TRUE(new_job && del);
      new_job_x.insert(static_cast<int>(std::lround(new_job->max_x)));
      delete_x.insert(static_cast<int>(std::lround(del->max_x)));
    }
  }
  EXPECT_EQ(new_job_x.size(), 1u);
  EXPECT_EQ(delete_x.size(), 1u);
}

// The scroll bar keeps its place, but its grab shows only when the page
// has something to scroll (else it would fill the whole track).
TEST(CrowdedWindow, ScrollBarGrabShowsOnlyWhenThePageScrolls) {
  for (const int jobs : {2, 300}) {
    MainWindowScene scene = MainWindowScene::crowded();
    scene.jobs.resize(jobs);
    scene.live.reset();
    scene.log.clear();
    scene.notice.reset();
    testing::UiDriver driver;
    testing::showScene(driver, scene, ImVec2(1040, 720));
    const float left = 1040 - ImGui::GetStyle().ScrollbarSize;
    bool grab = false;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
      for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
        grab |= v.col == scene.palette.text_muted.imgui() && v.pos.x >= left && v.pos.y > scene.layout.header_height;
    EXPECT_EQ(grab, jobs == 300) << jobs << " jobs";
  }
}

// The card icons, the theme button, the search's clear button and the
// sidebar never show the toolkit's own button colours, at rest, hovered or
// pressed, in either theme.
TEST(CrowdedWindow, ButtonsUseThePaletteNotTheToolkitsBlue) {
  for (const ResolvedTheme theme : {ResolvedTheme::Dark, ResolvedTheme::Light}) {
    MainWindowScene scene = MainWindowScene::crowded(theme);
    scene.page.search_text = "Rotina";
    testing::UiDriver driver(ImVec2(1040, 720), theme);
    testing::showScene(driver, scene, ImVec2(1040, 720));
    std::set<ImU32> toolkit;
    for (const ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
      toolkit.insert(ImGui::GetColorU32(ImGui::GetStyleColorVec4(c)));
    for (const auto& [label, scope] : std::vector<std::pair<std::string, std::string>>{
             {"edit", "job-2"}, {"delete", "job-2"}, {"Modo", ""}, {"✕", ""}, {"Remotos & Nuvem", ""}}) {
      for (const bool pressed : {false, true}) {
        ASSERT_TRUE(driver.hover(label, scope)) << label;
        driver.io().MouseDown[0] = pressed;
        driver.frames(1);
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
          for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            ASSERT_EQ(toolkit.count(v.col), 0u) << label << (pressed ? " pressed" : " hovered");
        driver.io().MouseDown[0] = false;
        driver.io().MousePos = ImVec2(-1, -1);
        driver.frames(2);
      }
    }
  }
}

// A 1-point line's centre lies on a pixel's centre, so that it covers one
// row (or column) of pixels in full instead of two at half strength: the
// outlines of framed boxes and buttons and the header's and sidebar's
// lines.
TEST(CrowdedWindow, OnePointLinesCoverWholePixels) {
  testing::UiDriver driver;
  const Colour stroke = Colour::rgb(0x222C3D);
  driver.setBody([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("lines", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorPos(ImVec2(20, 20));
    {
      // Square corners: their points are the corners themselves (a
      // rounding moves no straight run).
      Frame f(FrameStyle{.fill = Colour::rgb(0x131A26), .stroke = stroke, .margin = Margin::all(10), .width = 200});
      Label("conteúdo", 12, Colour::rgb(0xF1F5F9));
    }
    ButtonLook look;
    look.stroke = stroke;
    look.rounding = 0;
    StyledButton("botão", look);
    horizontalLine(ImGui::GetWindowDrawList(), 10, 300, 250, stroke);
    verticalLine(ImGui::GetWindowDrawList(), 350, 10, 280, stroke);
    ImGui::End();
  });
  driver.frames(2);
  // A stroke is drawn as a pair of vertices either side of each point of
  // its path, the point halfway between them; the ends of a straight run
  // share their row (or column).
  std::map<float, std::set<float>> rows, columns;  // line centre -> points along it
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (int i = 0; i + 1 < list->VtxBuffer.Size; i += 2) {
      const ImDrawVert &a = list->VtxBuffer[i], &b = list->VtxBuffer[i + 1];
      if (a.col != stroke.imgui() || b.col != stroke.imgui()) continue;
      const ImVec2 centre((a.pos.x + b.pos.x) / 2, (a.pos.y + b.pos.y) / 2);
      rows[centre.y].insert(centre.x);
      columns[centre.x].insert(centre.y);
    }
  }
  const auto half = [](float v) { return std::fabs(v - std::floor(v) - 0.5f) < 0.01f; };
  int lines = 0;
  for (const auto* runs : {&rows, &columns}) {
    for (const auto& [at, points] : *runs) {
      if (points.size() < 2) continue;
      EXPECT_TRUE(half(at)) << "line at " << at;
      ++lines;
    }
  }
  EXPECT_GE(lines, 10);  // frame and button: 4 each; the two lines
}

}  // namespace
}  // namespace quelmira::ui
