#pragma once
// Shows a window's picture, drawn by the software renderer, on an X11
// window without OpenGL: the picture lives in a shared memory segment that
// the X server reads (MIT-SHM), and a frame sends only its changed
// rectangles. Where shared memory is refused (a remote display, the
// extension missing, the attach failing) the rectangles go over the
// connection as plain images. The image is the picture kept between
// frames; the sibling of gl_presenter.hpp.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/damage.hpp"
#include "platform/presenter.hpp"
#include "platform/software_renderer.hpp"

struct GLFWwindow;

namespace quelmira::platform {

class X11Presenter : public Presenter {
 public:
  // For a window of GLFW's X11 platform whose visual takes 0x00RRGGBB
  // pixels; nothing elsewhere (the caller then keeps OpenGL). `soft`
  // renders the frames.
  static std::unique_ptr<X11Presenter> create(GLFWwindow* window, SoftwareRenderer& soft, RendererChecks& checks);
  ~X11Presenter() override;

  bool present(const PresentFrame& frame, bool& visible) override;

  X11Presenter(const X11Presenter&) = delete;
  X11Presenter& operator=(const X11Presenter&) = delete;

  // A picture of this size (its contents undefined after a change);
  // returns false when it could not be had.
  bool fit(int width, int height);
  PixelTarget target() const;
  // Sends the rectangles of the picture to the window, and waits until the
  // server has read them (the picture may then be drawn on again).
  void show(const std::vector<PixelRect>& rects);
  bool sharedMemory() const { return shm_ != nullptr; }

  struct Shm;

 private:
  X11Presenter(GLFWwindow* window, SoftwareRenderer& soft, RendererChecks& checks);
  void render(ImDrawData* data, const std::vector<PixelRect>& regions, int fb_h, const ImVec4& clear,
              bool partial) override;
  void release();
  bool allocateShared(int width, int height);
  void allocatePlain(int width, int height);

  SoftwareRenderer& soft_;
  void* display_ = nullptr;
  unsigned long xwindow_ = 0;
  void* gc_ = nullptr;
  void* visual_ = nullptr;
  int depth_ = 0;
  bool shm_usable_ = false;
  void* image_ = nullptr;  // XImage
  std::unique_ptr<Shm> shm_;
  std::vector<std::uint32_t> plain_;
  int image_width_ = 0, image_height_ = 0;
};

}  // namespace quelmira::platform
