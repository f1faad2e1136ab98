#pragma once
// The main window's frame: header strip, navigation sidebar and the central
// area's panel. Each drawing function returns what the user asked for.

#include <imgui.h>

#include <optional>
#include <string>

#include "model/model.hpp"
#include "ui/theme.hpp"

namespace quelmira {

enum class MainPage { Jobs, Remotes, Logs };

namespace ui {

// What the header and the jobs page show about the located rclone.
struct RcloneSummary {
  std::string version;  // the version line, e.g. "rclone v1.68.2"
  bool packaged = false;
};

// Layout measures remembered between frames.
struct MainLayoutState {
  float header_height = 65.0f;
  friend bool operator==(const MainLayoutState&, const MainLayoutState&) = default;
};

struct HeaderInput {
  std::optional<ImTextureID> logo;
  std::optional<RcloneSummary> rclone;
  AppTheme theme = AppTheme::Dark;
  bool rclone_checking = false;  // the look-up has not answered yet
};

struct HeaderAction {
  bool toggle_theme = false;
  bool open_settings = false;
};

struct SidebarInput {
  MainPage current_page = MainPage::Jobs;
  std::optional<std::string> speed_text;  // of the live progress, when any
};

struct SidebarAction {
  bool new_job = false;
  std::optional<MainPage> navigate;
};

// Opens the full-window root that holds every panel of the main window.
void beginMainWindow(const ThemePalette& palette);
void endMainWindow();

HeaderAction drawHeader(MainLayoutState& layout, const ThemePalette& palette, const HeaderInput& input);
SidebarAction drawSidebar(const MainLayoutState& layout, const ThemePalette& palette, const SidebarInput& input);

// The central area (fill bg_app, margin 16). `scroll`: wrap the page in a
// vertical scroll area filling the area.
void beginCentralArea(const MainLayoutState& layout, const ThemePalette& palette, bool scroll);
void endCentralArea(bool scroll);

// Label and glyph of the theme button for the stored theme.
std::string themeButtonLabel(AppTheme theme);

}  // namespace ui
}  // namespace quelmira
