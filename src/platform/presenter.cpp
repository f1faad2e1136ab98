#include "platform/presenter.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <optional>
#include <utility>

namespace quelmira::platform {

std::vector<PixelRect> Presenter::paint(ImDrawData* data, int fb_w, int fb_h) {
  const PixelRect whole{0, 0, fb_w, fb_h};
  std::optional<FramePicture> picture = framePicture(data, fb_w, fb_h);
  std::vector<PixelRect> regions;
  if (valid_ && picture) regions = damagedRegions(picture_, *picture, whole, kMaxRegions);
  long long area = 0;
  for (const PixelRect& r : regions) area += r.area();
  // The same triangles in another order can still look different; and a
  // region covering most of the window costs as much as the whole.
  const bool partial = !regions.empty() && area * 10 < whole.area() * 6;
  if (!partial) regions.assign(1, whole);
  render(data, regions, fb_h, ImGui::GetStyle().Colors[ImGuiCol_WindowBg], partial);
  valid_ = picture.has_value();
  picture_ = picture ? std::move(*picture) : FramePicture{};
  return regions;
}

void Presenter::fitKept(int width, int height) {
  if (width != width_ || height != height_) forget();
  width_ = width;
  height_ = height;
}

void Presenter::map(bool& visible) {
  glfwShowWindow(window_);
  visible = true;
}

}  // namespace quelmira::platform
