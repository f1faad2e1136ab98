/*
 * Draws the remotes body afresh each frame and reports what the user pressed. showRemotesView
 * starts from an empty result, and the drawing functions fill its fields as they meet presses, so
 * a request lives for one frame and the caller has to act on the returned value. What must last
 * between frames, such as the typed text, the form error, the banner and the creating flag, stays
 * in the caller's RemotesForm, which the text fields edit in place. Drawing and layout are mixed:
 * several steps measure the item just drawn, so the order of calls within a row matters.
 */
#include "ui/remotes_view.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>

#include "ui/icons.hpp"
#include "ui/widgets.hpp"

namespace quelmira::ui {
namespace {

constexpr const char* kDriveIcon = icon::Drive;
constexpr const char* kStorageIcon = icon::Storage;
constexpr const char* kEmptyIcon = icon::Info;
constexpr const char* kFileIcon = icon::File;
constexpr const char* kSpinnerIcon = icon::Spinner;
constexpr const char* kBrowserIcon = icon::Browser;
constexpr const char* kServerIcon = icon::CircleHalf;

// Shared by the failure chip, the delete button and the warning icon of the form's error box.
constexpr Colour kRed = Colour::rgb(0xEF4444);

// A small framed text with a 1-point margin above and below.
void chip(std::string_view text, float size, FontStyle style, Colour text_colour, std::optional<Colour> stroke,
          Colour fill) {
  // The frame closes when the function returns. drawRemoteRow tests for hovering right after
  // calling this, so nothing may be drawn between the two.
  Frame f(FrameStyle{.fill = fill, .stroke = stroke, .rounding = 4, .margin = {6, 6, 1, 1}});
  Label(text, size, text_colour, style);
}

// Text size and padding are the same for all callers, which keeps neighbouring buttons equally
// tall. Callers measure with styledButtonSize first and draw with StyledButton after, and both
// must get the same look or the right alignment comes out wrong.
ButtonLook smallButton(Colour text, Colour fill, Colour stroke, float rounding) {
  ButtonLook look;
  look.text_size = 11;
  look.text = text;
  look.fill = fill;
  look.stroke = stroke;
  look.rounding = rounding;
  look.padding = ImVec2(8, 3);
  return look;
}

struct BackendIcon {
  const char* glyph;
  Colour colour;
};

// The parsed kind is tested first, then the type string. A type of "sftp" gives the server glyph
// in amber; a type that matches no test falls through to the plain cloud.
BackendIcon backendIcon(const RemoteKind& kind) {
  if (kind.kind == RemoteKind::Kind::Drive) return {kDriveIcon, fixed::cyan};
  if (kind.type == "s3" || kind.type == "b2") return {kStorageIcon, fixed::amber};
  if (kind.type == "smb" || kind.type == "sftp") return {kServerIcon, fixed::amber};
  return {icon::Cloud, fixed::amber};
}

// Reads feedback_text without testing it, so the caller must make sure it is set, as drawContent
// does.
void drawFeedback(const RemotesForm& form) {
  const bool ok = form.feedback_ok;
  const Colour text = ok ? Colour::rgb(0xA0F0B4) : Colour::rgb(0xFFAAB4);
  Frame f(FrameStyle{.fill = ok ? Colour::rgb(0x082014) : Colour::rgb(0x220C10),
                     .stroke = ok ? Colour::rgb(0x10783C) : Colour::rgb(0xA0202D),
                     .rounding = 6,
                     .margin = {10, 10, 8, 8},
                     .fill_width = true});
  Label(ok ? icon::CheckCircle : icon::XCircle, 15, text);
  ImGui::SameLine();
  WrappedLabel(*form.feedback_text, 12, text);
}

// Lays the row out in three parts: the icon tile, the block of text lines, and the two buttons.
// The buttons come last because their position is worked out from the measured size of the first
// two.
void drawRemoteRow(const RemoteInfo& remote, RemotesWindowResult& result) {
  TestScope scope(remote.name);
  // Each row has the same "Testar" and "Excluir" buttons; the remote's name on the ID stack keeps
  // ImGui from mixing them up. It needs the PopID at the end of the function.
  ImGui::PushID(remote.name.c_str());
  Frame row(FrameStyle{.fill = fixed::input_fill,
                       .stroke = fixed::input_stroke,
                       .rounding = 6,
                       .margin = Margin::all(10),
                       .fill_width = true});
  const BackendIcon backend = backendIcon(remote.kind);
  {
    Frame tile(FrameStyle{.fill = Colour::rgb(0x0D141C),
                          .stroke = Colour::rgb(0x162230),
                          .rounding = 6,
                          .margin = Margin::all(8)});
    Label(backend.glyph, 22, backend.colour);
  }
  // Read straight after the tile's scope closes, since the next item or frame drawn would replace
  // these measurements. y0 is the top from which the row's height is counted.
  const float row_h = lastFrameRect().GetHeight();
  const float y0 = ImGui::GetItemRectMin().y;
  HSpace(6);
  // The group turns the text lines into a single item, so that the item rectangle read after
  // EndGroup covers the whole block.
  ImGui::BeginGroup();
  Label(remote.name + ":", 14, fixed::text_main, FontStyle::Strong);
  ImGui::SameLine();
  chip(remoteKindLabel(remote.kind), 10, FontStyle::Regular, fixed::close_glyph, std::nullopt, Colour::rgb(0x101822));
  ImGui::SameLine();
  const bool connected = remote.status.kind == RemoteStatus::Kind::Connected;
  if (connected) {
    chip("● CONECTADO", 9, FontStyle::Mono, fixed::green, Colour::rgb(0x0A502D), Colour::rgb(0x052414));
  } else {
    chip("● FALHA", 9, FontStyle::Mono, kRed, Colour::rgb(0x781822), Colour::rgb(0x2A0E12));
    // The message is passed through "%s" because SetTooltip takes a format string; a percent sign
    // in the message would otherwise be read as a directive.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", remote.status.message.c_str());
  }
  Space(2);
  // Used and total must both be known for the figures to show; the free part is added only when
  // present. With "2 GB", "15 GB" and "13 GB" the line reads "Uso na Nuvem: 2 GB / 15 GB (13 GB
  // livres)". Otherwise quota_unavailable tells a remote that gave no quota from one still to be
  // asked.
  if (remote.used_text && remote.total_text) {
    Label(kStorageIcon, 11, fixed::hint);
    ImGui::SameLine();
    const std::string free = remote.free_text ? fmt::format(" ({} livres)", *remote.free_text) : std::string();
    Label(fmt::format("Uso na Nuvem: {} / {}{}", *remote.used_text, *remote.total_text, free), 11,
          fixed::close_glyph);
  } else if (remote.quota_unavailable) {
    Label("Cota indisponível: este remoto não informa o espaço de armazenamento.", 10.5f, fixed::hint);
  } else {
    Label("Cota de armazenamento aguardando consulta.", 10.5f, fixed::hint);
  }
  ImGui::EndGroup();

  // Buttons at the right edge, vertically centred on the row.
  const ButtonLook remove = smallButton(kRed, Colour::rgb(0x181014), Colour::rgb(0x3C181E), 5);
  const ButtonLook test = smallButton(fixed::text_on_dark_button, Colour::rgb(0x141A24), Colour::rgb(0x222E40), 5);
  const std::string remove_text = iconLabel(icon::Trash, "Excluir");
  const std::string test_text = iconLabel(icon::ArrowsClockwise, "Testar");
  const ImVec2 remove_size = styledButtonSize(remove_text, remove);
  // The gap counted here has to equal the HSpace(4) between the two buttons below.
  const float total = styledButtonSize(test_text, test).x + pt(4) + remove_size.x;
  // The taller of tile and text block. If the tile is 40 high and the text ends 52 below y0, the
  // height is 52, and a button 20 high starts (52 - 20) / 2 = 16 below y0.
  const float height = std::max(row_h, ImGui::GetItemRectMax().y - y0);
  // Placed from the line below the block rather than on its line, so that
  // the row ends with its tallest part and not with the buttons' offset.
  const float x = std::max(ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x, rightEdge() - total);
  // x is normally the right edge less the buttons' width. With the edge at 600, a total of 150 and
  // spacing of 8, text ending at 420 gives max(428, 450) = 450; text ending at 500 gives 508, so a
  // long line pushes the buttons right instead of lying under them.
  ImGui::SetCursorScreenPos(ImVec2(x, y0 + (height - remove_size.y) * 0.5f));
  if (StyledButton(test_text, test, {}, "test_remote")) result.test_remote = remote.name;
  HSpace(4);
  if (StyledButton(remove_text, remove, "Remove permanentemente este remoto do rclone.conf", "delete_remote"))
    result.delete_remote = remote.name;
  ImGui::PopID();
}

// A framed, frameless-looking text field of the connect form.
void formField(std::string_view id, std::string_view hint, std::string& text, float width, bool masked = false) {
  // A width of 0 or less makes the frame take the full width, as the two OAuth fields do; the name
  // field passes 180.
  Frame f(FrameStyle{.fill = Colour::rgb(0x0B1018),
                     .stroke = Colour::rgb(0x1C2634),
                     .rounding = 4,
                     .margin = {8, 8, 4, 4},
                     .fill_width = width <= 0});
  BareTextField(id, hint, text, width, true, masked);
}

// Ends with SameLine, so the next item drawn lands beside the caption; call it directly before the
// field it names.
void requiredCaption(std::string_view caption) {
  Label(caption, 12, fixed::text_main, FontStyle::Strong);
  ImGui::SameLine(0, pt(2));
  // GetFontSize includes the display scale while Label takes unscaled sizes, so the scale is
  // divided out: 26 at a scale of 2 gives 13.
  Label("*", ImGui::GetFontSize() / pointScale(), fixed::cyan);
  ImGui::SameLine();
}


// Checks the fields in order and stops at the first failure, leaving only form_error changed. The
// result gets a request only when name, ID and secret all have content.
void authenticate(RemotesForm& form, RemotesWindowResult& result) {
  // Works on trimmed copies, so a field holding just blanks counts as empty, while the text in the
  // form stays as typed.
  const std::string name(trimBlank(form.new_remote_name));
  const std::string id(trimBlank(form.client_id));
  const std::string secret(trimBlank(form.client_secret));
  if (name.empty()) {
    form.form_error = "Por favor, informe o nome do remoto (ex: gdrive).";
    return;
  }
  if (id.empty() || secret.empty()) {
    form.form_error = "Client ID e Client Secret são obrigatórios para a integração com o Google Drive.";
    return;
  }
  form.form_error.reset();
  // From the next frame on, drawConnectForm shows the progress frame in place of the button, which
  // keeps a second request from being raised while this one runs.
  form.creating = true;
  result.create_remote = CreateRemoteRequest{name, id, secret};
}

void drawConnectForm(RemotesForm& form, RemotesWindowResult& result) {
  Frame box(FrameStyle{.fill = fixed::input_fill,
                       .stroke = fixed::input_stroke,
                       .rounding = 6,
                       .margin = Margin::all(12),
                       .fill_width = true});
  if (form.form_error) {
    {
      // The extra scope ends the error frame before the Space call, so the gap falls below the
      // frame and not inside it.
      Frame error(FrameStyle{.fill = Colour::rgb(0x260E12),
                             .stroke = Colour::rgb(0x781C26),
                             .rounding = 5,
                             .margin = {10, 10, 6, 6},
                             .fill_width = true});
      Label(icon::Warning, 14, kRed);
      ImGui::SameLine();
      WrappedLabel(*form.form_error, 11.5f, Colour::rgb(0xFFB4B4));
    }
    Space(8);
  }
  requiredCaption("Nome do Remoto:");
  formField("new_remote_name_input", "ex: gdrive", form.new_remote_name, 180);
  ImGui::SameLine();
  Label("(identificador local no rclone.conf)", 10.5f, fixed::hint);
  Space(8);
  requiredCaption("Client ID (OAuth):");
  formField("client_id_input", "ex: 123456789012-abc123def456ghi789jkl0mnopqrstuv.apps.googleusercontent.com",
            form.client_id, 0);
  Space(8);
  requiredCaption("Client Secret:");
  formField("client_secret_input", "ex: GOCSPX-xxxxxxxxxxxxxxxxxxxx", form.client_secret, 0, true);
  Space(8);
  ImGui::PushFont(currentFonts().get(FontStyle::Regular, 11));
  ImGui::PushStyleColor(ImGuiCol_Text, fixed::cyan.imgui());
  // The stock header spans the window's whole work area; here it stays
  // inside the form's frame.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // WorkRect belongs to the whole window, so the old right edge is kept and put back right after
  // the header; later items would otherwise be laid out against the narrowed one. The min only
  // ever narrows: 800 against a frame edge of 780 gives 780.
  const float work_right = window->WorkRect.Max.x;
  window->WorkRect.Max.x = std::min(work_right, rightEdge());
  // ImGui hides the label from "##" on but hashes all of it into the ID, so rewording the visible
  // part also gives the header a new, closed state.
  const bool guide =
      ImGui::CollapsingHeader("Como obter seu Client ID e Secret no Google Cloud Console (5 passos)##oauth_guide");
  window->WorkRect.Max.x = work_right;
  // Takes only a name, so it must follow the header before another item is drawn.
  noteItem("oauth_guide");
  ImGui::PopStyleColor();
  ImGui::PopFont();
  if (guide) {
    Space(2);
    // The count matches the "5 passos" of the header. The fourth step is two adjacent literals
    // that the compiler joins; a comma between them would make six entries and fail to compile.
    static constexpr std::array<const char*, 5> steps = {
        "1. Acesse console.cloud.google.com e crie ou selecione um projeto existente.",
        "2. Vá em 'APIs e Serviços' -> 'Biblioteca' e habilite a 'Google Drive API'.",
        "3. Em 'Tela de consentimento OAuth', escolha 'Externo' e adicione seu e-mail aos usuários de teste.",
        "4. Vá em 'Credenciais' -> 'Criar Credenciais' -> 'ID do cliente OAuth' -> Tipo 'Aplicativo para "
        "Computador' (Desktop App).",
        "5. Copie o Client ID e Client Secret gerados e cole nos campos correspondentes acima."};
    for (const char* step : steps) {
      WrappedLabel(step, 10.5f, fixed::close_glyph);
      Space(1);
    }
  }
  Space(10);
  // Either the progress frame or the button is drawn, never both. The three fields above stay in
  // place in both cases.
  if (form.creating) {
    Frame progress(FrameStyle{.fill = Colour::rgb(0x081E2C),
                              .stroke = Colour::rgb(0x0E465F),
                              .rounding = 6,
                              .margin = Margin::all(10),
                              .fill_width = true});
    Label(kSpinnerIcon, 18, fixed::cyan);
    ImGui::SameLine();
    ImGui::BeginGroup();
    WrappedLabel(
        "Autenticação em andamento no navegador web...\nUma janela do Google foi aberta. Por favor, autorize a "
        "Quelmira Backup Utility para concluir a conexão.",
        11.5f, Colour::rgb(0xC8EBFF));
    Space(2);
    const ButtonLook cancel = smallButton(fixed::text_on_dark_button, Colour::rgb(0x141A24), Colour::rgb(0x222E40), 5);
    // Only reports the wish to cancel. The flag form.creating is left set, so the progress frame
    // stays until the application clears it.
    if (StyledButton("Cancelar", cancel, {}, "cancel_oauth")) result.cancel_creation = true;
    ImGui::EndGroup();
  } else if (PrimaryButton(iconLabel(kBrowserIcon, "Autenticar Google Drive no Navegador"), ImVec2(280, 32))) {
    // An error set here appears in the next frame, because the error box at the top of the form
    // has already been passed in this one.
    authenticate(form, result);
  }
}

// Draws from top to bottom: header, banner, list of remotes, connect form and configuration path.
// Nothing is returned; presses go into `result` and edits into `form`.
void drawContent(RemotesForm& form, std::span<const RemoteInfo> remotes, const std::optional<RcloneInfo>& rclone,
                 RemotesWindowResult& result) {
  if (WindowHeader(icon::Cloud, "Gerenciamento de Remotos na Nuvem", "RCLONE OAUTH 2.0",
                   "Contas de armazenamento, autenticação de provedores e sincronização do rclone.conf", 4))
    result.close = true;
  Space(10);
  if (form.feedback_text) {
    drawFeedback(form);
    Space(10);
  }
  Label("REMOTOS CONFIGURADOS NO SISTEMA", 11, fixed::hint, FontStyle::Strong);
  ImGui::SameLine();
  {
    Frame count(FrameStyle{.fill = Colour::rgb(0x121A26),
                           .stroke = Colour::rgb(0x1E2C40),
                           .rounding = 4,
                           .margin = {6, 6, 1, 1}});
    // Counts every remote in the list, whatever its connection state.
    Label(fmt::format("{} ATIVOS", remotes.size()), 9, fixed::cyan, FontStyle::Mono);
  }
  const ButtonLook refresh = smallButton(fixed::cyan, Colour::rgb(0x0C1622), Colour::rgb(0x14324B), 4);
  const std::string refresh_text = iconLabel(icon::ArrowsClockwise, "Atualizar");
  // The button's width must be known before it is drawn, so it is measured with the same text and
  // look that StyledButton gets below.
  alignRight(styledButtonSize(refresh_text, refresh).x);
  if (StyledButton(refresh_text, refresh, {}, "refresh_remotes")) result.refresh = true;
  Space(4);
  // With no remotes this notice stands in for the rows; the clipper below then has nothing to step
  // through.
  if (remotes.empty()) {
    Frame empty(FrameStyle{.fill = fixed::input_fill,
                           .stroke = fixed::input_stroke,
                           .rounding = 6,
                           .margin = Margin::all(14),
                           .fill_width = true});
    Label(kEmptyIcon, 18, fixed::amber);
    ImGui::SameLine();
    WrappedLabel("Nenhum remoto configurado no rclone.conf. Conecte sua conta do Google Drive utilizando o "
                 "formulário seguro abaixo.",
                 12, fixed::close_glyph);
  }
  // Only the rows in view are drawn (all rows have one height): a long
  // list costs what a screenful does.
  ImGuiListClipper clipper;
  // Without a given height the clipper measures the first row and applies that to the rest, so
  // each pass of the loop must take the same space, including the Space(4) after the row.
  clipper.Begin(static_cast<int>(remotes.size()));
  // Step can yield more than one range, hence the loop around the loop. DisplayEnd is exclusive.
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      drawRemoteRow(remotes[static_cast<std::size_t>(i)], result);
      Space(4);
    }
  }
  Space(10);
  Label("CONECTAR NOVO GOOGLE DRIVE (OAUTH 2.0 DEDICADO)", 11, fixed::hint, FontStyle::Strong);
  // Measured with the same text, size and style as the label that follows, or it would miss the
  // right edge.
  alignRight(labelSize("desktop_oauth", 9.5f, FontStyle::Mono).x);
  Label("desktop_oauth", 9.5f, fixed::hint, FontStyle::Mono);
  Space(3);
  drawConnectForm(form, result);
  Space(10);
  // Both the rclone information and a path in it are needed; without either the frame is left out.
  if (rclone && rclone->config_path) {
    Frame config(FrameStyle{.fill = Colour::rgb(0x070B12),
                            .stroke = Colour::rgb(0x141E2C),
                            .rounding = 5,
                            .margin = {8, 8, 5, 5},
                            .fill_width = true});
    Label(kFileIcon, 13, fixed::hint);
    ImGui::SameLine();
    Label("Arquivo de configuração ativo:", 10.5f, fixed::hint);
    ImGui::SameLine();
    Label(*rclone->config_path, 10.5f, fixed::close_glyph, FontStyle::Mono);
  }
  Space(8);
}

}  // namespace

// The placement decides only whether a surface is opened around the body; contents and requests
// are the same for both.
RemotesWindowResult showRemotesView(RemotesForm& form, std::span<const RemoteInfo> remotes,
                                    const std::optional<RcloneInfo>& rclone, RemotesPlacement placement) {
  // Both lambdas capture this by reference, so the content and the button bar fill the same
  // result.
  RemotesWindowResult result;
  auto body = [&] {
    WindowBodyLayout([&] { drawContent(form, remotes, rclone, result); },
                     [&] {
                       // ActionBar's return value is compared with an index into this array: 0 is
                       // "Fechar". Buttons put before it would shift that number.
                       const std::array<ActionButton, 1> buttons = {ActionButton{"Fechar", false, ImVec2(85, 32)}};
                       if (ActionBar("Rclone OAuth Engine: Ready", buttons) == 0) result.close = true;
                     });
  };
  if (placement == RemotesPlacement::Window) {
    // The surface must outlive the call to body, since its scope is what encloses the drawing.
    WindowSurface surface("quelmira_remotes_window");
    body();
  } else {
    body();
  }
  return result;
}

}  // namespace quelmira::ui
