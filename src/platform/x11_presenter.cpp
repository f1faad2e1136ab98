/*
 * Puts a software-rendered picture on an X11 window through one XImage, whose pixels sit either in
 * a System V shared segment or in an ordinary vector. A frame runs through present: fit provides
 * an image of the frame's size, render draws into the memory that target describes, and show
 * copies the changed rectangles to the window. image_, shm_ and plain_ belong together, so fit
 * calls release before allocating anew, and a set shm_ is what picks the shared request in show.
 */
#include "platform/x11_presenter.hpp"

#define GLFW_INCLUDE_NONE
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

#include "platform/renderer_checks.hpp"

namespace quelmira::platform {
namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }
XImage* img(void* i) { return static_cast<XImage*>(i); }

// Any X error while the trap is set is counted instead of ending the
// program (Xlib's default handler exits).
int g_trapped_errors = 0;
int countError(Display*, XErrorEvent*) {
  ++g_trapped_errors;
  return 0;
}

}  // namespace

struct X11Presenter::Shm {
  XShmSegmentInfo info{};
};

X11Presenter::X11Presenter(GLFWwindow* window, SoftwareRenderer& soft, RendererChecks& checks)
    : Presenter(window, checks), soft_(soft) {}

std::unique_ptr<X11Presenter> X11Presenter::create(GLFWwindow* window, SoftwareRenderer& soft,
                                                   RendererChecks& checks) {
  Display* display = glfwGetX11Display();
  const Window xwindow = display ? glfwGetX11Window(window) : 0;
  if (!display || !xwindow) return nullptr;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, xwindow, &attributes)) return nullptr;
  const Visual* visual = attributes.visual;
  // Pixels are sent without conversion, so the masks must match exactly: a visual with red_mask
  // 0xFF would show red and blue swapped.
  if (attributes.depth < 24 || visual->c_class != TrueColor || visual->red_mask != 0xFF0000 ||
      visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF) {
    return nullptr;
  }
  auto p = std::unique_ptr<X11Presenter>(new X11Presenter(window, soft, checks));
  p->display_ = display;
  p->xwindow_ = xwindow;
  p->visual_ = attributes.visual;
  p->depth_ = attributes.depth;
  p->gc_ = XCreateGC(display, xwindow, 0, nullptr);
  // A display on another machine cannot share our memory: its server's
  // attach fails, which allocateShared finds out.
  p->shm_usable_ = XShmQueryExtension(display);
  return p;
}

X11Presenter::~X11Presenter() {
  release();
  if (gc_) XFreeGC(dpy(display_), static_cast<GC>(gc_));
}

void X11Presenter::release() {
  if (image_) {
    // XDestroyImage would otherwise free() a plain image's pixels, which plain_ owns.
    img(image_)->data = nullptr;  // ours: the segment or plain_
    XDestroyImage(img(image_));
    image_ = nullptr;
  }
  if (shm_) {
    XShmDetach(dpy(display_), &shm_->info);
    // XShmDetach only queues a request; this waits until the server has let go, so the shmdt below
    // ends the last mapping.
    XSync(dpy(display_), False);
    shmdt(shm_->info.shmaddr);
    shm_.reset();
  }
  plain_.clear();
  plain_.shrink_to_fit();
  image_width_ = image_height_ = 0;
}

// Sets image_ and shm_ only once everything has succeeded, so fit can fall back to allocatePlain.
// Shm lives on the heap because the XImage keeps a pointer to its info, which must stay valid when
// ownership moves to shm_.
bool X11Presenter::allocateShared(int width, int height) {
  auto shm = std::make_unique<Shm>();
  XImage* image = XShmCreateImage(dpy(display_), static_cast<Visual*>(visual_), static_cast<unsigned>(depth_),
                                  ZPixmap, nullptr, &shm->info, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height));
  if (!image) return false;
  // target hands the pixels out as 32-bit words.
  if (image->bits_per_pixel != 32) {
    XDestroyImage(image);
    return false;
  }
  shm->info.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
  if (shm->info.shmid < 0) {
    XDestroyImage(image);
    return false;
  }
  shm->info.shmaddr = image->data = static_cast<char*>(shmat(shm->info.shmid, nullptr, 0));
  shm->info.readOnly = False;
  bool attached = shm->info.shmaddr != reinterpret_cast<char*>(-1);
  if (attached) {
    // Errors of earlier requests arrive here, under the old handler, and are not counted against
    // the attach.
    XSync(dpy(display_), False);
    g_trapped_errors = 0;
    auto previous = XSetErrorHandler(countError);
    // XShmAttach only queues its request, so a refusal shows up in the counter after the second
    // XSync.
    attached = XShmAttach(dpy(display_), &shm->info) && (XSync(dpy(display_), False), g_trapped_errors == 0);
    XSetErrorHandler(previous);
  }
  // Marked for removal now: it goes when both sides have detached.
  shmctl(shm->info.shmid, IPC_RMID, nullptr);
  if (!attached) {
    if (shm->info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm->info.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    shm_usable_ = false;  // refused once, refused for good
    return false;
  }
  image_ = image;
  shm_ = std::move(shm);
  return true;
}

// Rows are packed, 800 pixels taking 3200 bytes. When XCreateImage fails, image_ stays null and
// fit reports it.
void X11Presenter::allocatePlain(int width, int height) {
  plain_.assign(static_cast<std::size_t>(width) * height, 0);
  image_ = XCreateImage(dpy(display_), static_cast<Visual*>(visual_), static_cast<unsigned>(depth_), ZPixmap, 0,
                        reinterpret_cast<char*>(plain_.data()), static_cast<unsigned>(width),
                        static_cast<unsigned>(height), 32, width * 4);
}

bool X11Presenter::fit(int width, int height) {
  if (image_ && width == image_width_ && height == image_height_) return true;
  release();
  // Checked after release, so a zero-sized frame also drops the old picture.
  if (width <= 0 || height <= 0) return false;
  if (!(shm_usable_ && allocateShared(width, height))) allocatePlain(width, height);
  if (!image_) return false;
  image_width_ = width;
  image_height_ = height;
  return true;
}

bool X11Presenter::present(const PresentFrame& frame, bool& visible) {
  if (!fit(frame.width, frame.height)) return false;
  fitKept(frame.width, frame.height);
  std::vector<PixelRect> changed;
  if (!valid_ || frame.changed) changed = paint(frame.data, frame.width, frame.height);
  if (!visible) map(visible);
  // An expose sends the whole picture, even when nothing was painted and changed is empty.
  if (frame.expose) changed.assign(1, PixelRect{0, 0, frame.width, frame.height});
  show(changed);
  return true;
}

void X11Presenter::render(ImDrawData* data, const std::vector<PixelRect>& regions, int, const ImVec4& clear,
                          bool partial) {
  const PixelTarget picture = target();
  soft_.render(*data, picture, regions, clear);
  if (partial && checks_.partial_frames) checks_.compareWithWholeSoftwareFrame(picture, data, clear);
}

PixelTarget X11Presenter::target() const {
  if (!image_) return {};
  // The stride is in pixels: 7680 bytes per line give 1920.
  return {reinterpret_cast<std::uint32_t*>(img(image_)->data), image_width_, image_height_, img(image_)->bytes_per_line / 4};
}

void X11Presenter::show(const std::vector<PixelRect>& rects) {
  if (!image_) return;
  for (const PixelRect& r0 : rects) {
    // In an image 100 wide, 90 to 130 becomes 90 to 100. A rectangle wholly outside turns out
    // empty and is skipped, as a negative width would wrap to a huge unsigned value.
    const PixelRect r{std::max(r0.x0, 0), std::max(r0.y0, 0), std::min(r0.x1, image_width_), std::min(r0.y1, image_height_)};
    if (r.empty()) continue;
    const auto w = static_cast<unsigned>(r.x1 - r.x0), h = static_cast<unsigned>(r.y1 - r.y0);
    if (shm_) {
      XShmPutImage(dpy(display_), xwindow_, static_cast<GC>(gc_), img(image_), r.x0, r.y0, r.x0, r.y0, w, h, False);
    } else {
      XPutImage(dpy(display_), xwindow_, static_cast<GC>(gc_), img(image_), r.x0, r.y0, r.x0, r.y0, w, h);
    }
  }
  // The server reads shared memory after the request: the next frame must
  // not draw before it has.
  XSync(dpy(display_), False);
}

}  // namespace quelmira::platform
