#pragma once
// The job editor's lower sections, drawn by job_editor_advanced.cpp: the
// performance cards, the values behind them and the advanced pipeline box
// (bandwidth, schedule and its automatic runs, notification, the check after
// a backup, versions, links); and the row of equal columns both files lay
// their fields out in. Only the job editor includes this.

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "ui/job_editor.hpp"
#include "ui/widgets.hpp"

namespace quelmira::ui::job_editor_parts {

// `count` equal columns side by side; `body(i)` draws column i inside a
// frame whose right edge is the column's.
template <typename Body>
void columns(int count, Body&& body) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float width = std::floor((availableWidth() - spacing * static_cast<float>(count - 1)) /
                                 static_cast<float>(count));
  const ImVec2 start = ImGui::GetCursorScreenPos();
  float bottom = start.y;
  for (int i = 0; i < count; ++i) {
    ImGui::SetCursorScreenPos(ImVec2(start.x + static_cast<float>(i) * (width + spacing), start.y));
    FrameStyle style;
    style.width = width;
    {
      Frame column(style);
      body(i);
    }
    bottom = std::max(bottom, lastFrameRect().Max.y);
  }
  // The row is as tall as its tallest column.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width * static_cast<float>(count), bottom - start.y));
}

void drawPresetCards(JobEditorForm& form);
void drawAdvancedValues(JobEditorForm& form);
void drawAdvancedPipeline(JobEditorForm& form, const AutomaticRunsSupport& automatic);

}  // namespace quelmira::ui::job_editor_parts
