#pragma once
// How the process's heap treats large blocks.
//
// Baking the fonts for another scale frees the atlas's glyph indexes and
// texture (about 15 MB) and allocates as much again. By default glibc gives
// blocks that large their own mappings and unmaps them when freed, so the
// new atlas faults in every page afresh: measured here, that was two thirds
// of a rebake's time. Kept in the heap (one arena, so that the GUI thread
// reuses what the start-up bake thread freed), the new atlas reuses the old
// one's pages; what is left over is returned to the system after the bake.

namespace quelmira::platform {

// Once at start, before other threads exist.
void keepLargeBlocksInHeap();
// Returns the heap's unused pages to the system.
void releaseFreeHeap();

}  // namespace quelmira::platform
