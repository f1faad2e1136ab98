/*
 * Folds a frame's draw data into one 64-bit value, in drawing order. Each step mixes into the
 * running state, so the result depends on the sequence as well as the values. Buffers go in as raw
 * bytes, command fields one by one.
 */
#include "platform/frame_hash.hpp"

#include <imgui.h>

#include <cstddef>
#include <cstring>

namespace quelmira::platform {
namespace {

struct DrawHash {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  void mix(std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t v;
      // Copying through memcpy lets the data start at any alignment.
      std::memcpy(&v, p + i, 8);
      mix(v);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, p + i, n - i);
    // Up to 7 leftover bytes are padded with zeros, so the length is mixed in to tell a short
    // buffer from one that really ends in zeros.
    mix(tail ^ n);
  }
};

}  // namespace

std::uint64_t hashDrawData(const ImDrawData* data, int fb_w, int fb_h) {
  DrawHash d;
  // Width fills the upper half and height the lower; the unsigned cast keeps a sign from spreading
  // into the width.
  d.mix(static_cast<std::uint64_t>(fb_w) << 32 | static_cast<std::uint32_t>(fb_h));
  if (!data) return d.h;
  d.bytes(&data->DisplayPos, sizeof data->DisplayPos);
  d.bytes(&data->DisplaySize, sizeof data->DisplaySize);
  for (int i = 0; i < data->CmdListsCount; ++i) {
    const ImDrawList* list = data->CmdLists[i];
    d.bytes(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    d.bytes(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      d.bytes(&cmd.ClipRect, sizeof cmd.ClipRect);
      // Textures and callbacks count by pointer value; their contents are not read.
      d.mix(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
      d.mix(static_cast<std::uint64_t>(cmd.VtxOffset) << 32 | cmd.IdxOffset);
      d.mix(cmd.ElemCount);
      d.mix(reinterpret_cast<std::uintptr_t>(cmd.UserCallback));
    }
  }
  return d.h;
}

}  // namespace quelmira::platform
