/*
 * Forwards the AppHost calls to one platform::Shell that it borrows, so code written against the
 * interface reaches the native window, fonts and theme. The folder chooser is the exception: it is
 * owned here and made on demand.
 */
#pragma once
// The application's view of the real native shell.

#include "app/app_host.hpp"
#include <memory>

#include "platform/folder_chooser.hpp"
#include "platform/shell.hpp"

namespace quelmira {

class ShellHost final : public AppHost {
 public:
  // Keeps a reference, not a copy, so the shell must outlive this object.
  explicit ShellHost(platform::Shell& shell) : shell_(shell) {}
  ImFontAtlas& fontAtlas() override { return shell_.fontAtlas(); }
  std::optional<ImTextureID> uploadTexture(const platform::RgbaImage& image, bool linear) override {
    return shell_.uploadTexture(image, linear);
  }
  OsTheme osTheme() const override { return shell_.osTheme(); }
  OsTheme waitOsTheme(int milliseconds) override { return shell_.waitOsTheme(milliseconds); }
  void applyStyle(ResolvedTheme theme) override { shell_.setStyle(theme); }
  RepaintHandle repaintHandle() const override { return shell_.repaintHandle(); }
  RepaintHandle promptRepaintHandle() const override { return shell_.promptRepaintHandle(); }
  bool showWindow(const platform::WindowSpec& spec, const std::function<void()>& body) override {
    return shell_.showWindow(spec, body);
  }
  // False until the shell counts its first presented frame.
  bool windowOnScreen() const override { return shell_.framesPresented() > 0; }
  void requestFontRebake() override { shell_.requestFontRebake(); }
  platform::FolderChooser& folderChooser() override {
    // Made on the first call and reused afterwards; the returned reference is valid only as long
    // as this host.
    if (!chooser_) chooser_ = platform::makeDesktopFolderChooser();
    return *chooser_;
  }

 private:
  platform::Shell& shell_;
  std::unique_ptr<platform::FolderChooser> chooser_;
};

}  // namespace quelmira
