/*
 * Draws one frame of the update window and returns the buttons pressed in an UpdateWindowAction;
 * nothing here downloads, installs or restarts. showUpdateWindow hands WindowBodyLayout two
 * callbacks, one for the header, versions, notes and notices, the other for the action row chosen
 * by status.kind. The height of that row is worked out beforehand by actionRowHeight, so its sums
 * have to follow what the drawing functions place. No state is kept between frames: the spinner
 * and the moving band take their position from ImGui::GetTime.
 */
#include "ui/update_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "ui/icons.hpp"
#include "ui/widgets.hpp"

namespace quelmira::ui {
namespace {

// These heights are in points. The drawing functions and actionRowHeight read the same constants,
// so a change here reaches both.
constexpr float kButtonHeight = 32.0f;
constexpr float kRestartHeight = 36.0f;
constexpr float kBarHeight = 16.0f;
// The install's progress from the replacing of the program on.
constexpr float kReplacingFraction = 0.90f;

using Kind = UpdateStatus::Kind;

// Also true for empty text, since all_of holds on an empty range. The plain comparisons do not
// depend on the locale, and bytes of accented UTF-8 letters match none of them.
bool blankText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

// Moves the cursor so that an item `width` wide is centred in the row.
void centre(float width) {
  const float avail = ImGui::GetContentRegionAvail().x;
  // An item as wide as the row or wider stays at the left edge instead of getting a negative
  // offset. The floor keeps whole pixels: 301 available and 100 wide moves it by 100, not 100.5.
  if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::floor((avail - width) * 0.5f));
}

// The buttons of the action row: one height, filled, with an optional
// stroke.
ButtonLook rowButton(float text_size, Colour text, Colour fill, std::optional<Colour> stroke = std::nullopt) {
  // Callers pass the same look to styledButtonSize and to StyledButton, so the width used for
  // centring is that of the button drawn.
  return {.text_size = text_size,
          .text = text,
          .fill = fill,
          .stroke = stroke,
          .min_size = ImVec2(0, kButtonHeight),
          .padding = ImVec2(12, 6)};
}

void drawHeader(const UpdateInfo& info) {
  Label(icon::RocketLaunch, 24, fixed::sky);
  ImGui::SameLine(0, pt(10));
  // The group makes the two lines one item, so the second starts under the first and not under the
  // icon.
  ImGui::BeginGroup();
  Label("NOVA VERSÃO DISPONÍVEL", 15, Colour::rgb(0xF8FAFC));
  WrappedLabel(info.title, 12, fixed::muted_text);
  ImGui::EndGroup();
}

void drawVersionCard(const UpdateInfo& info) {
  const std::string current = versionLabel(info.current_version);
  const std::string offered = versionLabel(info.version);
  // Each column is as wide as the wider of its caption and its version. Both are measured before
  // anything is drawn because centring and the frame need the total width first.
  const float left = std::max(labelSize("VERSÃO INSTALADA", 10).x, labelSize(current, 14).x);
  const float right = std::max(labelSize("NOVA VERSÃO", 10).x, labelSize(offered, 14).x);
  // The 48 is the two HSpace(24) gaps beside the arrow and the 24 is the frame's margin of 12 on
  // both sides. At scale 1, columns of 100 and 90 with an arrow of 18 give 280.
  const float width = left + right + labelSize(icon::ArrowRight, 18).x + pt(48 + 24);
  centre(width);
  Frame frame({.fill = Colour::rgb(0x131924),
               .stroke = Colour::rgb(0x1E293B),
               .rounding = 8,
               .margin = Margin::all(12),
               .width = width});
  const float y0 = ImGui::GetCursorPosY();
  ImGui::BeginGroup();
  Label("VERSÃO INSTALADA", 10, fixed::hint);
  Label(current, 14, fixed::card_title);
  ImGui::EndGroup();
  // This reads the size of the group just closed, so it must come before another item is drawn.
  const float column_h = ImGui::GetItemRectSize().y;
  HSpace(24);
  // Centres the arrow on the column's height: a column of 40 and an arrow of 18 put it 11 below
  // y0.
  setCursorY(y0 + (column_h - labelSize(icon::ArrowRight, 18).y) * 0.5f);
  Label(icon::ArrowRight, 18, fixed::sky);
  HSpace(24);
  // Undoes the arrow's shift, so that the second column starts level with the first.
  setCursorY(y0);
  ImGui::BeginGroup();
  Label("NOVA VERSÃO", 10, fixed::sky);
  Label(offered, 14, fixed::sky);
  ImGui::EndGroup();
}

void drawNotes(const UpdateInfo& info) {
  Label(icon::Notes, 15, fixed::sky);
  ImGui::SameLine(0, pt(6));
  Label("O que mudou nesta versão:", 12.5f, fixed::text_on_dark_button);
  Space(6);
  Frame frame({.fill = fixed::window_body,
               .stroke = Colour::rgb(0x1A2434),
               .rounding = 6,
               .margin = Margin::all(12),
               .fill_width = true});
  // Notes made only of whitespace count as missing; otherwise the frame would look empty.
  if (blankText(info.notes)) {
    WrappedLabel("Nenhuma descrição detalhada fornecida para esta versão.", 11.5f, fixed::muted_text);
  } else {
    WrappedLabel(info.notes, 11.5f, fixed::card_title);
  }
}

void drawInstalledNotice() {
  Space(12);
  Frame frame({.fill = Colour::rgb(0x064E3B),
               .stroke = fixed::green,
               .rounding = 6,
               .margin = Margin::all(10),
               .fill_width = true});
  Label(icon::CheckCircle, 16, Colour::rgb(0x34D399));
  ImGui::SameLine(0, pt(6));
  WrappedLabel("Atualização baixada e instalada com sucesso! Clique no botão abaixo para reiniciar.", 11.5f,
               Colour::rgb(0xD1FAE5));
}

// A copy installed by the system's package manager (or in a folder this
// user cannot write) is updated by the system, not by this window.
void drawManagedNotice(const std::string& reason) {
  Frame frame({.fill = Colour::rgb(0x0C1E2C),
               .stroke = fixed::sky,
               .rounding = 6,
               .margin = Margin::all(10),
               .fill_width = true});
  Label(icon::Info, 16, fixed::sky);
  ImGui::SameLine(0, pt(6));
  ImGui::BeginGroup();
  WrappedLabel("Esta cópia do programa é gerenciada pelo sistema. Para atualizar, use o gerenciador de pacotes da "
               "sua distribuição (ou peça ao administrador).",
               11.5f, fixed::text_on_dark_button);
  // An empty reason drops only this line. The install buttons stay hidden, because
  // showUpdateWindow tests whether the optional is set, not its text.
  if (!reason.empty()) WrappedLabel(fmt::format("Motivo: {}.", reason), 10.5f, fixed::muted_text);
  ImGui::EndGroup();
}

// Draws an arc of 4.2 radians, about two thirds of a circle, whose start advances 6 radians a
// second, close to one turn. `size` is in pixels, not points.
void spinner(float size, Colour colour) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // Drawing through the draw list does not move the cursor, so the Dummy reserves the square in
  // the layout. The position has to be read before it.
  ImGui::Dummy(ImVec2(size, size));
  // The radius is cut a little so that the outer half of the stroke stays inside the square.
  const float r = size * 0.5f - pt(1.5f);
  const ImVec2 centre_pos(pos.x + size * 0.5f, pos.y + size * 0.5f);
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(centre_pos, r, start, start + 4.2f, 20);
  dl->PathStroke(colour.imgui(), 0, linePixels(2.0f));
}

// A centred row: a spinner and `message`, work going on.
void busyMessage(const std::string& message) {
  // The text's height doubles as the spinner's diameter. The centred width is therefore spinner,
  // gap of 6 and text, in the order they are drawn below.
  const float text_h = labelSize(message, 12).y;
  centre(text_h + pt(6) + labelSize(message, 12).x);
  const float y0 = ImGui::GetCursorPosY();
  spinner(text_h, fixed::sky);
  ImGui::SameLine(0, pt(6));
  setCursorY(y0);
  Label(message, 12, fixed::sky);
}

// A centred "Cancelar" button below space 6; true when pressed.
bool cancelButton() {
  Space(6);
  const ButtonLook cancel_look = rowButton(12, fixed::text_on_dark_button, fixed::quiet_fill, fixed::quiet_stroke);
  centre(styledButtonSize("Cancelar", cancel_look).x);
  return StyledButton("Cancelar", cancel_look);
}

void drawProgress(const UpdateStatus& status, UpdateWindowAction& action) {
  busyMessage(status.message);
  Space(4);
  // The bar and its text use this clamped copy, so a value outside 0 to 1 cannot overfill the bar.
  const float fraction = std::clamp(status.fraction, 0.0f, 1.0f);
  const float width = ImGui::GetContentRegionAvail().x;
  // Taken before the bar moves the cursor; the light band is later painted at this position.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const std::string percent = progressPercentText(fraction);
  // Dear ImGui fills a progress bar with the PlotHistogram colour. The colour, rounding and font
  // pushed here are each popped after the bar.
  ImGui::PushStyleColor(ImGuiCol_PlotHistogram, fixed::sky.imgui());
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, pt(6));
  ImGui::PushFont(currentFonts().get(FontStyle::Regular, 11));
  ImGui::ProgressBar(fraction, ImVec2(width, pt(kBarHeight)), percent.c_str());
  // Must directly follow ProgressBar, because noteItem records the last item drawn.
  noteItem(percent);
  ImGui::PopFont();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  if (fraction < 1.0f && fraction > 0.0f) {
    // A light band sweeping across the filled part while work goes on.
    const float filled = width * fraction;
    // The band is never wider than the filled part. With 20 pixels filled it is at most 20 wide
    // and stands still instead of running past the fill.
    const float band = std::min(pt(40), filled);
    // Runs from 0 to 1 every 1.25 seconds, then starts again. With 200 pixels filled and a band of
    // 40, the band's left edge travels from 0 to 160.
    const float t = std::fmod(static_cast<float>(ImGui::GetTime()) * 0.8f, 1.0f);
    const float x = pos.x + (filled - band) * t;
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x, pos.y + pt(2)), ImVec2(x + band, pos.y + pt(kBarHeight - 2)),
                                              IM_COL32(255, 255, 255, 40), pt(4));
  }
  // Only the download can be stopped: once the program is being replaced,
  // the install ends by itself.
  if (status.fraction < kReplacingFraction && cancelButton()) action.cancel_download = true;
}

// The restart waits for the jobs that run: what it waits for, beside a
// spinner, and "Cancelar", which gives up the wait.
void drawAwaitingRuns(const UpdateStatus& status, UpdateWindowAction& action) {
  busyMessage(status.message);
  if (cancelButton()) action.cancel_restart = true;
}

// A failure's caption in red and its message wrapped beside it.
void drawFailureText(std::string_view caption, const std::string& message) {
  Label(iconLabel(icon::WarningCircle, caption), 12, Colour::rgb(0xEF4444));
  ImGui::SameLine();
  WrappedLabel(message, 11.5f, Colour::rgb(0xF87171));
}

// The height drawFailureText takes in a row `width` pixels wide. Text sizes, icon and spacing must
// match that function, or the reserved row will not fit the text.
float failureTextHeight(std::string_view caption, const std::string& message, float width) {
  const std::string label = iconLabel(icon::WarningCircle, caption);
  const float caption_w = labelSize(label, 12).x + ImGui::GetStyle().ItemSpacing.x;
  ImFont* font = currentFonts().get(FontStyle::Regular, 11.5f);
  // The message wraps in what the caption and one item spacing leave: 438 minus 130 and 8 gives
  // 300. The minimum of 1 matters because CalcTextSizeA takes a wrap width of 0 or less as no
  // wrapping and would measure a single line.
  const float message_h =
      font->CalcTextSizeA(font->FontSize, FLT_MAX, std::max(1.0f, width - caption_w), message.c_str()).y;
  return std::max(labelSize(label, 12).y, message_h);
}

// Drawing and measuring share these captions, since a caption's width decides where its message
// wraps.
constexpr std::string_view kRestartFailedCaption = "Erro ao reiniciar:";
constexpr std::string_view kFailedCaption = "Erro na atualização:";

// The restart button; while a restart waits for the new program, a button
// that does nothing says so in its place.
void drawRestart(const UpdateStatus& status, UpdateWindowAction& action) {
  // On an installed update, a message means that a restart failed. It is shown above the button,
  // which can still be pressed to try again.
  if (!status.message.empty()) {
    drawFailureText(kRestartFailedCaption, status.message);
    Space(6);
  }
  // The available width is in pixels while min_size is in points, hence the division; pt() would
  // otherwise scale it twice.
  const ImVec2 size(ImGui::GetContentRegionAvail().x / pointScale(), kRestartHeight);
  if (status.is(Kind::Restarting)) {
    // The result is ignored and the function returns without touching `action`, so no second
    // restart can be asked for meanwhile.
    ImGui::BeginDisabled();
    StyledButton("Reiniciando...", {.text_size = 13,
                                    .text = fixed::muted_text,
                                    .fill = fixed::quiet_fill,
                                    .stroke = std::nullopt,
                                    .min_size = size});
    ImGui::EndDisabled();
    return;
  }
  const ButtonLook look{
      .text_size = 13, .text = fixed::primary_text, .fill = fixed::green, .stroke = std::nullopt, .min_size = size};
  if (StyledButton(iconLabel(icon::ArrowCounterClockwise, "Reiniciar Aplicativo Agora"), look))
    action.restart = true;
}

// The failure and its buttons; `can_install` false leaves out the retry.
void drawFailure(const UpdateStatus& status, bool can_install, UpdateWindowAction& action) {
  drawFailureText(kFailedCaption, status.message);
  Space(6);
  const std::string retry = iconLabel(icon::ArrowCircleUp, "Tentar Novamente");
  const ButtonLook retry_look = rowButton(12, fixed::white, fixed::sky);
  const ButtonLook close_look = rowButton(12.5f, fixed::muted_text, fixed::quiet_fill);
  // Centres the buttons as one block. The ItemSpacing.x in the sum is the gap the plain SameLine()
  // below inserts, and it goes when the retry is left out.
  centre((can_install ? styledButtonSize(retry, retry_look).x + ImGui::GetStyle().ItemSpacing.x : 0.0f) +
         styledButtonSize("Fechar", close_look).x);
  if (can_install) {
    if (StyledButton(retry, retry_look)) action.start_install = true;
    ImGui::SameLine();
  }
  if (StyledButton("Fechar", close_look)) action.close = true;
}

// The offer's buttons; `can_install` false leaves out "Atualizar Agora".
void drawOffer(const UpdateInfo& info, bool can_install, UpdateWindowAction& action) {
  const float y0 = ImGui::GetCursorPosY();
  // The version is passed on as it was given, not in the form versionLabel shows.
  if (StyledButton(iconLabel(icon::EyeSlash, "Ignorar Esta Versão"), rowButton(11.5f, fixed::muted_text, fixed::quiet_fill, fixed::quiet_stroke)))
    action.ignore_version = info.version;
  const std::string install = iconLabel(icon::DownloadSimple, "Atualizar Agora");
  const ButtonLook install_look = rowButton(13, fixed::primary_text, fixed::sky);
  const ButtonLook later_look = rowButton(12.5f, fixed::text_on_dark_button, fixed::quiet_fill, fixed::quiet_stroke);
  // Reserves the width of both right-hand buttons and the gap of 8 between them, or of the later
  // button alone, so the block ends at the right edge.
  alignRight((can_install ? styledButtonSize(install, install_look).x + pt(8) : 0.0f) +
             styledButtonSize("Lembrar Novamente", later_look).x);
  // The cursor dropped to the next line after the first button; this brings it back to the same
  // row.
  setCursorY(y0);
  if (StyledButton("Lembrar Novamente", later_look)) action.close = true;
  if (!can_install) return;
  ImGui::SameLine(0, pt(8));
  if (StyledButton(install, install_look)) action.start_install = true;
}

// Height of the action row in `status` for a row `width` wide.
float actionRowHeight(const UpdateStatus& status, float width) {
  // Dear ImGui adds this spacing between stacked items, and a Space counts as an item, so each sum
  // has it on both sides of a gap.
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  switch (status.kind) {
    case Kind::Downloading:
      // Text, Space(4) and bar, then Space(6) and the cancel button while it is shown. At scale 1
      // with text 14 high and spacing 8, that is 50, plus 54 below kReplacingFraction, 104 in all.
      return labelSize("M", 12).y + spacing + pt(4) + spacing + pt(kBarHeight) +
             (status.fraction < kReplacingFraction ? spacing + pt(6) + spacing + pt(kButtonHeight) : 0.0f);
    case Kind::Installed:
      if (status.message.empty()) return pt(kRestartHeight);
      return failureTextHeight(kRestartFailedCaption, status.message, width) + spacing + pt(6) + spacing +
             pt(kRestartHeight);
    case Kind::AwaitingRuns: return labelSize("M", 12).y + spacing + pt(6) + spacing + pt(kButtonHeight);
    case Kind::Restarting: return pt(kRestartHeight);
    case Kind::Failed:
      return failureTextHeight(kFailedCaption, status.message, width) + spacing + pt(6) + spacing + pt(kButtonHeight);
    // Both show the offer, a single row of buttons, and take the height returned after the switch.
    case Kind::Idle:
    case Kind::Available: break;
  }
  return pt(kButtonHeight);
}

}  // namespace

// Rounds down, so 0.999 reads 99% and 100% is kept for a practically complete install. Values
// outside 0 to 1 are clamped: 1.7 gives 100%.
std::string progressPercentText(float fraction) {
  // The fractions arrive as 32-bit floats (0.13f is a hair below 0.13): a
  // small allowance keeps 13% from reading 12%.
  const double percent = std::floor(static_cast<double>(std::clamp(fraction, 0.0f, 1.0f)) * 100.0 + 1e-4);
  return fmt::format("{}%", static_cast<int>(percent));
}

// Removes every leading "v" and adds one, so "1.2.0", "v1.2.0" and "vv1.2.0" all give "v1.2.0".
// showUpdateWindow compares these labels, so versions differing only in that prefix count as
// equal. An empty version gives "v".
std::string versionLabel(std::string_view version) {
  while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  return fmt::format("v{}", version);
}

UpdateWindowAction showUpdateWindow(const std::optional<UpdateInfo>& info, const UpdateStatus& status,
                                    const std::optional<std::string>& system_managed) {
  UpdateWindowAction action;
  WindowSurface surface("quelmira_update_window");
  // Without info nothing but this line is drawn, whatever the status, and the returned action asks
  // for nothing.
  if (!info) {
    Label("Nenhuma informação de atualização disponível.", 12, Colour::rgb(0xA0A0A0));
    return action;
  }
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  // Measured ahead because WindowBodyLayout takes the lower part's height as an argument.
  const float row_h = actionRowHeight(status, ImGui::GetContentRegionAvail().x);
  // The height passed after the callbacks is the separator's 1 pixel, Space(6) with a spacing on
  // each side, and the row. With spacing 8 and a row of 32 at scale 1 that is 55. Both callbacks
  // capture by reference, and the second fills `action`.
  WindowBodyLayout(
      [&] {
        drawHeader(*info);
        Space(12);
        // A notice without an offer (an update put back) has no versions to compare.
        if (versionLabel(info->version) != versionLabel(info->current_version)) {
          drawVersionCard(*info);
          Space(14);
        }
        if (system_managed) {
          drawManagedNotice(*system_managed);
          Space(14);
        }
        drawNotes(*info);
        if (status.is(Kind::Installed) || status.is(Kind::AwaitingRuns) || status.is(Kind::Restarting))
          drawInstalledNotice();
        Space(10);
      },
      [&] {
        ImGui::Separator();
        Space(6);
        switch (status.kind) {
          case Kind::Downloading: drawProgress(status, action); break;
          case Kind::Installed:
          case Kind::Restarting: drawRestart(status, action); break;
          case Kind::AwaitingRuns: drawAwaitingRuns(status, action); break;
          // A system-managed copy gets no retry here and no install button in the offer; closing
          // and ignoring remain.
          case Kind::Failed: drawFailure(status, !system_managed, action); break;
          case Kind::Idle:
          case Kind::Available: drawOffer(*info, !system_managed, action); break;
        }
      },
      1 + spacing + pt(6) + spacing + row_h, 10);
  return action;
}

}  // namespace quelmira::ui
