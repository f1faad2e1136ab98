#include "platform/gl_presenter.hpp"

#define GLFW_INCLUDE_NONE
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <utility>

#include "platform/renderer_checks.hpp"

namespace quelmira::platform {
namespace {

// Renders the draw data into the bound framebuffer, only inside `region`
// (framebuffer pixels): the region is cleared and every command's clip
// rectangle narrowed to it.
void renderRegion(ImDrawData* data, const PixelRect& region, int fb_h, const ImVec4& clear) {
  const ImVec2 off = data->DisplayPos;
  const ImVec2 scale = data->FramebufferScale;
  std::vector<ImVec4> kept;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) {
      kept.push_back(cmd.ClipRect);
      const PixelRect own = scissorPixels(cmd.ClipRect, off, scale, fb_h);
      const PixelRect both{std::max(own.x0, region.x0), std::max(own.y0, region.y0), std::min(own.x1, region.x1),
                           std::min(own.y1, region.y1)};
      cmd.ClipRect = clipRectFor(both, off, scale);
    }
  }
  glEnable(GL_SCISSOR_TEST);
  glScissor(region.x0, fb_h - region.y1, region.x1 - region.x0, region.y1 - region.y0);
  glClearColor(clear.x, clear.y, clear.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  ImGui_ImplOpenGL3_RenderDrawData(data);
  std::size_t i = 0;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) cmd.ClipRect = kept[i++];
  }
}

}  // namespace

bool GlPresenter::Canvas::fit(int w, int h) {
  if (fbo != 0 && w == width && h == height) return false;
  release();
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  width = w;
  height = h;
  return true;
}

void GlPresenter::Canvas::release() {
  if (fbo != 0) glDeleteFramebuffers(1, &fbo);
  if (texture != 0) glDeleteTextures(1, &texture);
  fbo = texture = 0;
}

GlPresenter::GlPresenter(GLFWwindow* window, std::string title, RendererChecks& checks)
    : Presenter(window, checks), title_(std::move(title)), sub_buffer_(SubBufferCopy::forCurrentContext(window)) {}

GlPresenter::~GlPresenter() {
  canvas_.release();
  check_canvas_.release();
}

bool GlPresenter::present(const PresentFrame& frame, bool& visible) {
  if (sub_buffer_) presentInBackBuffer(frame, visible);
  else presentThroughCanvas(frame, visible);
  return true;
}

void GlPresenter::presentInBackBuffer(const PresentFrame& frame, bool& visible) {
  const int fb_w = frame.width, fb_h = frame.height;
  if (visible && (fb_w != width_ || fb_h != height_)) {
    // Mesa takes a new size of the window into its back buffer only at a
    // swap: without one, a window made smaller gets its picture drawn and
    // copied as far down as it shrank. The picture is drawn anew after
    // the swap anyway.
    glfwSwapBuffers(window_);
  }
  fitKept(fb_w, fb_h);
  std::vector<PixelRect> changed;
  if (!valid_ || frame.changed) changed = paint(frame.data, fb_w, fb_h);
  if (!visible) map(visible);
  if (frame.expose) changed.assign(1, PixelRect{0, 0, fb_w, fb_h});
  checks_.compareWithSoftware(title_, frame.data, fb_w, fb_h, 0);
  for (const PixelRect& r : changed) sub_buffer_->copy(r.x0, fb_h - r.y1, r.x1 - r.x0, r.y1 - r.y0);
}

void GlPresenter::presentThroughCanvas(const PresentFrame& frame, bool& visible) {
  const int fb_w = frame.width, fb_h = frame.height;
  if (!visible) {
    renderRegion(frame.data, {0, 0, fb_w, fb_h}, fb_h, ImGui::GetStyle().Colors[ImGuiCol_WindowBg]);
    checks_.compareWithSoftware(title_, frame.data, fb_w, fb_h, 0);
    map(visible);
    glfwSwapBuffers(window_);
    return;
  }
  if (canvas_.fit(fb_w, fb_h)) forget();
  fitKept(fb_w, fb_h);
  if (!valid_ || frame.changed) paint(frame.data, fb_w, fb_h);
  checks_.compareWithSoftware(title_, frame.data, fb_w, fb_h, canvas_.fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas_.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, fb_w, fb_h, 0, 0, fb_w, fb_h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glfwSwapBuffers(window_);
}

void GlPresenter::render(ImDrawData* data, const std::vector<PixelRect>& regions, int fb_h, const ImVec4& clear,
                         bool partial) {
  glBindFramebuffer(GL_FRAMEBUFFER, canvas_.fbo);
  for (const PixelRect& r : regions) renderRegion(data, r, fb_h, clear);
  if (partial && checks_.partial_frames) compareWithWholeFrame(data, width_, fb_h, clear);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The whole frame is rendered into the same kind of buffer (formats may
// round differently): over the picture itself when that is the back
// buffer, since it is the picture that frame must show anyway.
void GlPresenter::compareWithWholeFrame(ImDrawData* data, int fb_w, int fb_h, const ImVec4& clear) {
  std::vector<unsigned char> partial(static_cast<std::size_t>(fb_w) * fb_h * 4), whole(partial.size());
  glReadPixels(0, 0, fb_w, fb_h, GL_RGBA, GL_UNSIGNED_BYTE, partial.data());
  if (!sub_buffer_) {
    check_canvas_.fit(fb_w, fb_h);
    glBindFramebuffer(GL_FRAMEBUFFER, check_canvas_.fbo);
  }
  renderRegion(data, {0, 0, fb_w, fb_h}, fb_h, clear);
  glReadPixels(0, 0, fb_w, fb_h, GL_RGBA, GL_UNSIGNED_BYTE, whole.data());
  glBindFramebuffer(GL_FRAMEBUFFER, canvas_.fbo);
  checks_.countPartialFrame(partial == whole);
}

}  // namespace quelmira::platform
