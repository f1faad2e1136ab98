#pragma once
// How a window's picture reaches the screen. Each window keeps its picture
// between frames, and a frame renders only the regions whose triangles
// changed (see damage.hpp); a presenter renders those regions with its
// renderer and gets them to the window, mapping the window with its first
// picture so that it is never seen black or empty. Two kinds:
// OpenGL (gl_presenter.hpp) and the software renderer on an X11 image
// (x11_presenter.hpp).

#include <imgui.h>

#include <vector>

#include "platform/damage.hpp"

struct GLFWwindow;

namespace quelmira::platform {

class RendererChecks;

// A frame for a window, in framebuffer pixels.
struct PresentFrame {
  ImDrawData* data = nullptr;
  int width = 0, height = 0;
  bool changed = false;  // not the frame last presented in the window
  bool expose = false;   // the window system wants all of its contents
};

class Presenter {
 public:
  virtual ~Presenter() = default;

  // Shows the frame, mapping the window (`visible`) with its first
  // picture. False when nothing could be shown.
  virtual bool present(const PresentFrame& frame, bool& visible) = 0;

  // The kept picture no longer holds (glyphs moved in the font texture):
  // the next frame renders it whole.
  void forget() {
    valid_ = false;
    picture_ = {};
  }

 protected:
  Presenter(GLFWwindow* window, RendererChecks& checks) : window_(window), checks_(checks) {}

  // Renders `regions` of the frame into the picture, each cleared first;
  // `partial` when they are not the whole frame.
  virtual void render(ImDrawData* data, const std::vector<PixelRect>& regions, int fb_h, const ImVec4& clear,
                      bool partial) = 0;

  // Brings the picture up to this frame, rendering only the regions that
  // changed since the picture it holds; returns those regions.
  std::vector<PixelRect> paint(ImDrawData* data, int fb_w, int fb_h);
  // The picture is of this size; a change of size loses what it held.
  void fitKept(int width, int height);
  // Maps the window.
  void map(bool& visible);

  GLFWwindow* window_;
  RendererChecks& checks_;
  int width_ = 0, height_ = 0;
  bool valid_ = false;    // holds the last presented frame
  FramePicture picture_;  // of that frame

  static constexpr int kMaxRegions = 4;
};

}  // namespace quelmira::platform
