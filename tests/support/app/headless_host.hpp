#pragma once
// Runs BackupApp inside the headless UI driver: secondary windows are drawn
// into the same context, textures are fake, the desktop reports what the
// test says.

#include <atomic>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "app/app_host.hpp"
#include "ui/fonts.hpp"
#include "ui_driver.hpp"

namespace quelmira::testing {

class HeadlessHost final : public AppHost {
 public:
  ImFontAtlas& fontAtlas() override { return UiDriver::sharedAtlas(); }
  std::optional<ImTextureID> uploadTexture(const platform::RgbaImage& image, bool) override {
    if (image.pixels.empty()) return std::nullopt;
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(2));
  }
  OsTheme osTheme() const override { return os_theme; }
  OsTheme waitOsTheme(int) override { return os_theme; }
  void applyStyle(ResolvedTheme theme) override {
    styles_applied.push_back(theme);
    applyBaseStyle(theme, ImGui::GetStyle(), currentFonts().scale());
  }
  RepaintHandle repaintHandle() const override {
    auto* counter = &repaints;
    return [counter] { counter->fetch_add(1); };
  }
  RepaintHandle promptRepaintHandle() const override {
    auto* counter = &prompt_repaints;
    return [counter] { counter->fetch_add(1); };
  }
  bool showWindow(const platform::WindowSpec& spec, const std::function<void()>& body) override {
    shown_windows.push_back(spec.id);
    body();
    // A native window would cover the main one: keep it in front, and a
    // question it asks in front of it.
    if (ImGuiWindow* w = ImGui::FindWindowByName(spec.id.c_str())) ImGui::BringWindowToDisplayFront(w);
    if (ImGuiWindow* modal = ImGui::GetTopMostPopupModal()) ImGui::BringWindowToDisplayFront(modal);
    return false;
  }
  platform::FolderChooser& folderChooser() override { return chooser; }
  // Counts the requests; the characters count as baked, as the shell's
  // bake before the next frame would take them.
  void requestFontRebake() override {
    ++font_rebakes;
    glyphCoverage().takeForBake();
  }
  int font_rebakes = 0;

  // Answers the chooser's requests with what the test queued.
  struct ScriptedChooser final : platform::FolderChooser {
    void open(const std::string& title, RepaintHandle answered) override {
      if (showing) return;
      showing = true;
      ++opened;
      last_title = title;
      repaint = std::move(answered);
    }
    std::optional<platform::FolderChoice> takeAnswer() override {
      std::optional<platform::FolderChoice> out = std::move(answer);
      answer.reset();
      return out;
    }
    // The user's answer arrives (as from the dialog's thread).
    void answerWith(platform::FolderChoice choice) {
      showing = false;
      answer = std::move(choice);
      if (repaint) repaint();
    }
    bool showing = false;
    int opened = 0;
    std::string last_title;
    RepaintHandle repaint;
    std::optional<platform::FolderChoice> answer;
  };

  ScriptedChooser chooser;
  OsTheme os_theme = OsTheme::Unknown;
  std::vector<ResolvedTheme> styles_applied;
  std::vector<std::string> shown_windows;
  mutable std::atomic<int> repaints{0};
  mutable std::atomic<int> prompt_repaints{0};  // asked for by results the user waits for
};

}  // namespace quelmira::testing
