#pragma once
// What the application needs from the native shell. The real shell and the
// headless test driver both provide it.

#include <imgui.h>

#include <functional>
#include <optional>

#include "model/channel.hpp"
#include "platform/folder_chooser.hpp"
#include "platform/image.hpp"
#include "platform/shell.hpp"
#include "ui/theme.hpp"

namespace quelmira {

class AppHost {
 public:
  virtual ~AppHost() = default;
  virtual ImFontAtlas& fontAtlas() = 0;
  virtual std::optional<ImTextureID> uploadTexture(const platform::RgbaImage& image, bool linear) = 0;
  // The desktop preference as last reported; never blocks.
  virtual OsTheme osTheme() const = 0;
  // The first answer, waiting at most `milliseconds`.
  virtual OsTheme waitOsTheme(int milliseconds) = 0;
  // Installs the base style in every window of the application.
  virtual void applyStyle(ResolvedTheme theme) = 0;
  virtual RepaintHandle repaintHandle() const = 0;
  // A repaint drawn at once, not paced as workers' frames are: for the end
  // of a run or a restore, whose result the user is waiting for.
  virtual RepaintHandle promptRepaintHandle() const { return repaintHandle(); }
  // Shows a secondary window for this frame; true when its native close was
  // requested.
  virtual bool showWindow(const platform::WindowSpec& spec, const std::function<void()>& body) = 0;
  // True once the main window shows its first frame. Start-up work that
  // competes for the processor (rclone, the release check) waits for it.
  virtual bool windowOnScreen() const { return true; }
  // The desktop's folder chooser, shown without blocking the frames.
  virtual platform::FolderChooser& folderChooser() = 0;
  // Bakes the fonts anew before the next frame, for characters the texts
  // brought (see ui/fonts.hpp).
  virtual void requestFontRebake() {}
};

}  // namespace quelmira
