#pragma once
// The native desktop shell: GLFW start-up, the main window and any number of
// secondary windows (one Dear ImGui context per native window, one shared
// font atlas and font texture), and the event loop that sleeps until input
// arrives or a worker asks for a repaint, and paces what workers ask for.
// Every window works in pixels: window sizes, the style and the fonts
// follow the scale factor (display_scale.hpp), which the main window's
// screen decides for all of them.

#include <imgui.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "model/channel.hpp"
#include "model/model.hpp"
#include "platform/image.hpp"

namespace quelmira::platform {

// Bakes the fonts for a scale factor into the atlas (emptied first), with
// its texture data ready for upload.
using FontBaker = std::function<void(ImFontAtlas& atlas, float scale)>;

// Installs the stock dark or light style into a window's style, its sizes
// made for `scale` pixels per point.
using StyleInstaller = std::function<void(ResolvedTheme theme, ImGuiStyle& style, float scale)>;

// A native window as the shell opens it. Sizes are logical points; the
// window gets them times the scale factor in pixels.
struct WindowSpec {
  std::string id;      // stable identity of a secondary window
  std::string title;
  std::string app_id;  // window-manager class / application id
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  std::shared_ptr<const RgbaImage> icon;  // none: no icon
};

class Shell {
 public:
  // Initialises GLFW, learns the scale factor (the override when given,
  // else the desktop's), and creates the main window (mapped with its
  // first frame). `bake` fills the font atlas every window shares: once
  // for the start-up scale, on a thread of its own while the window comes
  // up, and again on the GUI thread whenever the scale changes. `style`
  // installs the style in every window (setStyle) and again whenever the
  // scale changes. On failure returns the error's description.
  static std::variant<std::unique_ptr<Shell>, std::string> open(const WindowSpec& main, FontBaker bake,
                                                                StyleInstaller style,
                                                                std::optional<float> scale_override = std::nullopt);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Asks for a new frame; callable from any thread, also after the shell
  // is gone (it then does nothing).
  RepaintHandle repaintHandle() const;
  // For news the user is waiting for: the frame that shows it is not paced.
  RepaintHandle promptRepaintHandle() const;

  // The font atlas shared by every window. Build fonts into it before the
  // first frame.
  ImFontAtlas& fontAtlas();

  // An RGBA texture in the shared GL context.
  std::optional<ImTextureID> uploadTexture(const RgbaImage& image, bool linear);

  // The desktop's light/dark preference as last reported (never blocks),
  // and a bounded wait for the first answer.
  OsTheme osTheme() const;
  OsTheme waitOsTheme(int milliseconds) const;

  // Runs until the main window is closed. `frame` draws one frame of the
  // main window (its ImGui context is current) and may call showWindow; it
  // returns true when it changed what the window shows after drawing it
  // (an action applied), so that another frame shows the result. The loop
  // sleeps until input or a repaint request; see frame_pacer.hpp.
  void run(const std::function<bool()>& frame);

  // Ends the loop after the current frame, as if the user had closed the
  // main window (the close filter is not asked).
  void requestClose();

  // Asked on the GUI thread when the user closes the main window: false
  // keeps it open (and draws a frame, for example to ask a question).
  // Without a filter the window closes at once.
  void setCloseFilter(std::function<bool()> allow_close);

  // Shows a secondary native window for this frame, drawing `body` inside
  // its own context. The window is created on first use and removed after
  // the first frame that does not show it. Returns true when the user asked
  // the native window to close.
  bool showWindow(const WindowSpec& spec, const std::function<void()>& body);

  // Installs Dear ImGui's stock dark or light style in every window, and
  // in windows opened later.
  void setStyle(ResolvedTheme theme);

  // Pixels per logical point in every window. It follows the main
  // window's screen (unless overridden); a change bakes the fonts anew
  // and resizes the windows before the next frame. setScale makes such a
  // change as if the screen had reported it (tests).
  float scale() const;
  void setScale(float factor);

  // Bakes the fonts anew at the current scale before the next frame (which
  // is owed at once), for characters the texts brought since the last
  // bake. Requests before that frame make one bake; a request within two
  // seconds of the last bake waits for the end of those two seconds (the
  // loop wakes for it). GUI thread only.
  void requestFontRebake();

  // Counts frames drawn, and the pictures actually rendered and swapped
  // (an unchanged frame is not), for tests and measurements.
  unsigned long framesDrawn() const;
  unsigned long framesPresented() const;
  // For tests: every frame rendered only in its changed regions is also
  // rendered whole and the two pictures compared; gives the frames
  // compared and those that differed.
  void checkPartialFrames(bool on);
  std::pair<unsigned long, unsigned long> partialFrameChecks() const;

  struct Impl;

 private:
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quelmira::platform
