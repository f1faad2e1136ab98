#pragma once
// Shows a window's picture with OpenGL. Where the display can show parts
// of the back buffer (sub_buffer.hpp), the back buffer is the picture: it
// is never swapped, and only the changed regions are sent to the screen.
// Elsewhere the picture is a canvas (a framebuffer object) copied to the
// window and swapped; the first picture goes straight to the window, the
// sooner to be seen, and the canvas starts with the next one.

#include <optional>
#include <string>

#include "platform/presenter.hpp"
#include "platform/sub_buffer.hpp"

namespace quelmira::platform {

class GlPresenter : public Presenter {
 public:
  // For the window whose GL context is current; `title` names it in the
  // renderer comparison.
  GlPresenter(GLFWwindow* window, std::string title, RendererChecks& checks);
  // With the window's context current.
  ~GlPresenter() override;

  bool present(const PresentFrame& frame, bool& visible) override;

  // A framebuffer object with a colour texture, in the window's context.
  struct Canvas {
    unsigned fbo = 0;  // 0: none, the window's own back buffer
    unsigned texture = 0;
    int width = 0, height = 0;
    // Of the given size; true when it was made anew (holding nothing).
    bool fit(int w, int h);
    void release();
  };

 private:
  void render(ImDrawData* data, const std::vector<PixelRect>& regions, int fb_h, const ImVec4& clear,
              bool partial) override;
  void presentInBackBuffer(const PresentFrame& frame, bool& visible);
  void presentThroughCanvas(const PresentFrame& frame, bool& visible);
  // For tests: renders the whole frame afresh and counts the frames whose
  // regional rendering came out different.
  void compareWithWholeFrame(ImDrawData* data, int fb_w, int fb_h, const ImVec4& clear);

  std::string title_;
  std::optional<SubBufferCopy> sub_buffer_;
  Canvas canvas_;        // unused while the back buffer is the picture
  Canvas check_canvas_;  // tests only
};

}  // namespace quelmira::platform
