#pragma once
// An unbounded multi-producer, single-consumer queue between worker threads
// and the GUI thread. Every send is followed by a repaint request so the GUI
// loop, which sleeps until something happens, wakes up and drains it.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quelmira {

// Asks the GUI toolkit for a new frame. Callable from any thread.
using RepaintHandle = std::function<void()>;

namespace detail {
template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> queue;
  bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class Sender;
template <typename T>
class Receiver;
template <typename T>
std::pair<Sender<T>, Receiver<T>> makeChannel();

template <typename T>
class Sender {
 public:
  Sender() = default;

  // Returns false when the receiving end is gone; the value is dropped.
  bool send(T value) const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    return true;
  }

  // Sends and then asks for a repaint. A send to a closed channel is ignored.
  void post(T value, const RepaintHandle& repaint) const {
    if (send(std::move(value)) && repaint) repaint();
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> makeChannel();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Never blocks.
  std::optional<T> tryReceive() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

  // Everything queued right now, in arrival order, taken under one lock.
  std::vector<T> drain() {
    std::vector<T> out;
    if (!state_) return out;
    std::lock_guard lock(state_->mutex);
    out.reserve(state_->queue.size());
    for (auto& value : state_->queue) out.push_back(std::move(value));
    state_->queue.clear();
    return out;
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> makeChannel();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> makeChannel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace quelmira
