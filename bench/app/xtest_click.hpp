#pragma once
// A left click where the pointer rests, sent through XTest on $DISPLAY from
// the benchmark's own process (no tool to start while the clock runs). The
// connection is opened beforehand, so click() only sends and flushes.
// Kept apart from the X headers, whose macros clash with the program's.

namespace quelmira::bench {

class XTestClicker {
 public:
  XTestClicker();
  ~XTestClicker();
  XTestClicker(const XTestClicker&) = delete;
  XTestClicker& operator=(const XTestClicker&) = delete;
  bool ok() const { return display_ != nullptr; }
  void click();

 private:
  void* display_ = nullptr;
};

}  // namespace quelmira::bench
