/*
 * Draws the remotes body each frame and returns the user's requests in a RemotesWindowAction.
 * Deleting a remote, or pressing Escape over typed text, first only notes a question in
 * RemotesForm; once the body is drawn, askDeletion and askClosing put it through askInModal, and a
 * confirmed answer becomes the action. The form carries questions, typed text and progress from
 * frame to frame, while the action starts empty each time. Keys are read directly, so the window's
 * own Escape handling has to check that no question is open. remoteStateLabel supplies the words
 * and tone for each row's state chip.
 */
#include "ui/remotes_window.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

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

// Used wherever something failed or is about to be removed: the failure chip, the delete button,
// the warning icons and the outline of the confirming button.
constexpr Colour kRed = Colour::rgb(0xEF4444);

// Upper case of the Latin letters the state texts use.
std::string upperCase(std::string_view text) {
  // Works on UTF-8 bytes. A lower-case accented letter such as "ã" is C3 A3, and taking 0x20 from
  // its second byte gives C3 83, "Ã", so "Não testado" becomes "NÃO TESTADO".
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Needs a second byte, so a C3 at the very end is copied as it is. The range stops at BE
    // because the capital of the next letter, "ÿ", is not 0x20 below it. Both sides are plain
    // char, so the test holds whether char is signed or not.
    if (c == '\xC3' && i + 1 < text.size() && text[i + 1] >= '\xA0' && text[i + 1] <= '\xBE') {
      out += c;
      out += static_cast<char>(text[i + 1] - 0x20);  // à..þ to À..Þ
      // Skips the second byte, which has already been written.
      ++i;
    } else {
      // Bytes outside a to z pass through unchanged, so the three bytes of the "…" in "Testando…"
      // stay whole.
      out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  return out;
}

// A small framed text with a 1-point margin above and below.
void chip(std::string_view text, float size, FontStyle style, Colour text_colour, std::optional<Colour> stroke,
          Colour fill) {
  // Closes on return, and drawRemoteRow's hover test follows the call directly; drawing anything
  // after the frame would move that test to another item.
  Frame f(FrameStyle{.fill = fill, .stroke = stroke, .rounding = 4, .margin = {6, 6, 1, 1}});
  Label(text, size, text_colour, style);
}

// Keeps size and padding common to the small buttons and leaves colours and rounding to the
// caller. The same look has to go to styledButtonSize and StyledButton, since positions are worked
// out from the measured size.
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

// The Drive kind wins before the type string is looked at. Among the others "b2" gives the storage
// glyph and "smb" the server glyph; an unlisted type gets the cloud.
BackendIcon backendIcon(const RemoteKind& kind) {
  if (kind.kind == RemoteKind::Kind::Drive) return {kDriveIcon, fixed::cyan};
  if (kind.type == "s3" || kind.type == "b2") return {kStorageIcon, fixed::amber};
  if (kind.type == "smb" || kind.type == "sftp") return {kServerIcon, fixed::amber};
  return {icon::Cloud, fixed::amber};
}

// Expects feedback_text to be set; drawContent tests it before calling.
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
  // Grouped so that the hover test below applies to the whole wrapped text. The icon and the
  // frame's margin lie outside the group and do not bring up the tooltip.
  ImGui::BeginGroup();
  WrappedLabel(*form.feedback_text, 12, text);
  ImGui::EndGroup();
  if (!form.feedback_detail.empty() && ImGui::IsItemHovered()) FullTextTooltip(form.feedback_detail);
}

// The `false` turns key repeat off: holding Tab in a question flips the highlight once, not over
// and over. A negative index means the key has no slot to look up and counts as not pressed.
bool keyPressed(ImGuiKey key) {
  const int index = ImGui::GetKeyIndex(key);
  return index >= 0 && ImGui::IsKeyPressed(index, false);
}

// None means that no answer was given in this frame, whether the question is still waiting or the
// prompt was not drawn.
enum class Answer { None, Confirm, Cancel };

// A ring around the button just drawn, marking the keyboard's choice.
void highlightRing() {
  // Takes the rectangle of the last item, so it has to be called straight after the button it
  // marks. It draws to the draw list without adding an item, so the SameLine that follows still
  // refers to the button. At a scale of 1, a button from 100 to 200 gets a ring from 97 to 203.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const float out = pt(3);
  ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - out, min.y - out), ImVec2(max.x + out, max.y + out),
                                      fixed::text_main.imgui(), pt(8.0f), 0, pt(1.5f));
}

// The views own nothing, so the strings behind them must live until askInModal returns;
// askDeletion keeps its formatted title and body in locals for this.
struct QuestionText {
  const char* popup_id;
  std::string_view title;
  std::string_view body;
  std::string_view confirm;  // the button that acts, beside "Cancelar"
};

// The question as a modal in the window's colours. It reads its own keys:
// the toolkit's navigation must not press a button the highlight is not on.
Answer askInModal(const QuestionText& q, RemotesQuestion& state) {
  // The key that raised the question (Escape) does not answer it.
  bool just_opened = false;
  // When BeginPrompt returns false there is no popup to end. Once it returns true, the EndPopup at
  // the bottom must be reached, so no return may be added in between.
  if (!BeginPrompt(q.popup_id, PromptLook{}, &just_opened)) return Answer::None;
  TestScope scope(q.popup_id);
  const float y0 = ImGui::GetCursorPosY();
  Label(icon::Warning, 20, kRed);
  ImGui::SameLine(0, pt(8));
  // Lowers the title by half the difference between the heights of the icon and of one line of
  // text, which centres the first line on the icon: 24 and 18 give 3.
  setCursorY(y0 + (labelSize(icon::Warning, 20).y - labelSize("B", 15, FontStyle::Strong).y) * 0.5f);
  ImGui::BeginGroup();
  WrappedLabel(q.title, 15, fixed::text_main, FontStyle::Strong);
  ImGui::EndGroup();
  Space(6);
  WrappedLabel(q.body, 12.5f, fixed::card_title);
  Space(12);

  ButtonLook cancel;
  cancel.text_size = 12.5f;
  cancel.style = FontStyle::Strong;
  cancel.text = fixed::text_on_dark_button;
  cancel.fill = fixed::secondary_fill;
  cancel.stroke = fixed::secondary_stroke;
  cancel.min_size = ImVec2(100, 32);
  cancel.padding = ImVec2(12, 6);
  // Copied after size, padding and minimum are set, so both buttons share them and differ only in
  // the three colours below.
  ButtonLook confirm = cancel;
  confirm.text = fixed::white;
  confirm.fill = Colour::rgb(0xB91C1C);
  confirm.stroke = kRed;
  const float row = styledButtonSize(q.confirm, confirm).x + pt(10) + styledButtonSize("Cancelar", cancel).x;
  // Pushes the pair of buttons to the right edge. With 400 available and a row of 250 they move by
  // 150; a row wider than the space would give a negative shift, which the max turns into 0.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - row));
  Answer answer = Answer::None;
  // A press for which DoubleClickSlip returns true gives no answer, and the question stays open.
  if (StyledButton(q.confirm, confirm) && !DoubleClickSlip()) answer = Answer::Confirm;
  // Comes before the SameLine and the other button so that the ring still finds this one as the
  // last item. The highlight is drawn as it stood before this frame's keys, so a flip shows in the
  // next frame.
  if (state.confirm_highlighted) highlightRing();
  ImGui::SameLine(0, pt(10));
  if (StyledButton("Cancelar", cancel) && !DoubleClickSlip()) answer = Answer::Cancel;
  if (!state.confirm_highlighted) highlightRing();

  // A click takes precedence over keys pressed in the same frame, and in the opening frame no key
  // is read at all.
  if (answer == Answer::None && !just_opened) {
    if (keyPressed(ImGuiKey_Escape)) {
      answer = Answer::Cancel;
    } else {
      // With just two buttons, each of these keys means the other one, whatever its direction. Two
      // of them in the same frame still flip the highlight once, as they share one condition.
      if (keyPressed(ImGuiKey_Tab) || keyPressed(ImGuiKey_LeftArrow) || keyPressed(ImGuiKey_RightArrow) ||
          keyPressed(ImGuiKey_UpArrow) || keyPressed(ImGuiKey_DownArrow))
        state.confirm_highlighted = !state.confirm_highlighted;
      // Read after the flip, so Tab and Enter arriving in the same frame answer with the newly
      // highlighted button.
      if (keyPressed(ImGuiKey_Enter) || keyPressed(ImGuiKey_KeyPadEnter) || keyPressed(ImGuiKey_Space))
        answer = state.confirm_highlighted ? Answer::Confirm : Answer::Cancel;
    }
  }
  if (answer != Answer::None) {
    // Puts the highlight back to its default for the next question. CloseCurrentPopup has to run
    // while the popup is still the current one, before EndPopup.
    state = RemotesQuestion{};
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
  return answer;
}

// Called in every frame and does nothing until a row has stored a name in delete_asked. The
// question is tied to the name and not to a list position, so a list that changes while it is open
// does not redirect it to another remote.
void askDeletion(RemotesForm& form, RemotesWindowAction& action) {
  if (!form.delete_asked) return;
  // A copy, because the reset calls below destroy the string held in the form.
  const std::string name = *form.delete_asked;
  const std::string title = fmt::format("Excluir o remoto '{}'?", name);
  const std::string body = fmt::format(
      "O remoto '{}' e as credenciais dele saem do rclone.conf. As rotinas que o usam deixam de funcionar até "
      "que ele seja conectado de novo. Os arquivos na nuvem não são apagados.",
      name);
  // Confirm and Cancel both clear delete_asked, which ends the question; only Confirm reports the
  // deletion. None leaves the name in place, so the prompt is drawn again in the next frame.
  switch (askInModal({"remote_delete_prompt", title, body, "Excluir"}, form.delete_question)) {
    case Answer::Confirm:
      action.delete_remote = name;
      form.delete_asked.reset();
      break;
    case Answer::Cancel: form.delete_asked.reset(); break;
    case Answer::None: break;
  }
}

// Compares the name with that of a freshly made form, so an untouched default does not count as
// typing. ID and secret are not trimmed here: a single space in either is enough.
bool hasTyping(const RemotesForm& form) {
  return !form.client_id.empty() || !form.client_secret.empty() || form.new_remote_name != RemotesForm{}.new_remote_name;
}

// Works as askDeletion does, with a flag in place of a name. Confirming raises action.close; the
// typed text itself is not touched here.
void askClosing(RemotesForm& form, RemotesWindowAction& action) {
  if (!form.close_asked) return;
  switch (askInModal({"remote_close_prompt", "Fechar e descartar o que foi digitado?",
                      "O formulário do Google Drive tem dados digitados que ainda não foram usados. Ao fechar a "
                      "janela eles são descartados.",
                      "Fechar"},
                     form.close_question)) {
    case Answer::Confirm:
      form.close_asked = false;
      action.close = true;
      break;
    case Answer::Cancel: form.close_asked = false; break;
    case Answer::None: break;
  }
}

// Measures the icon tile and the text block first and places the buttons from those sizes. A press
// on the test button goes into `action`, while a press on the delete button goes into `form`,
// where it waits for the question.
void drawRemoteRow(const RemoteInfo& remote, RemotesForm& form, RemotesWindowAction& action) {
  TestScope scope(remote.name);
  // The button labels repeat in every row, so the remote's name on the ID stack tells them apart.
  // The PopID at the end must stay paired with it.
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
  // Both values describe the tile that has just closed and must be taken before anything else is
  // drawn.
  const float row_h = lastFrameRect().GetHeight();
  const float y0 = ImGui::GetItemRectMin().y;
  HSpace(6);
  // Makes one item of the text lines; the rectangle read after EndGroup then gives the block's
  // right and bottom edges.
  ImGui::BeginGroup();
  Label(remote.name + ":", 14, fixed::text_main, FontStyle::Strong);
  ImGui::SameLine();
  chip(remoteKindLabel(remote.kind), 10, FontStyle::Regular, fixed::close_glyph, std::nullopt, Colour::rgb(0x101822));
  ImGui::SameLine();
  // Wording and tone come from the same call, so the switch below picks only the colours and never
  // looks at the status itself.
  const RemoteStateLabel state = remoteStateLabel(remote.status);
  const std::string chip_text = "● " + upperCase(state.text);
  switch (state.tone) {
    case RemoteStateTone::Good:
      chip(chip_text, 9, FontStyle::Mono, fixed::green, Colour::rgb(0x0A502D), Colour::rgb(0x052414));
      break;
    case RemoteStateTone::Bad:
      chip(chip_text, 9, FontStyle::Mono, kRed, Colour::rgb(0x781822), Colour::rgb(0x2A0E12));
      break;
    case RemoteStateTone::Busy:
      chip(chip_text, 9, FontStyle::Mono, fixed::cyan, Colour::rgb(0x0E465F), Colour::rgb(0x081E2C));
      break;
    case RemoteStateTone::Neutral:
      chip(chip_text, 9, FontStyle::Mono, fixed::close_glyph, Colour::rgb(0x2E384A), Colour::rgb(0x101822));
      break;
  }
  // Placed after the switch because whichever chip was drawn is the last item by now. A connected
  // remote has an empty hover text and so no tooltip.
  if (!state.hover.empty() && ImGui::IsItemHovered()) FullTextTooltip(state.hover);
  Space(2);
  // The figures need both used and total; the free part is optional, so "2 GB" and "15 GB" alone
  // read "Uso na Nuvem: 2 GB / 15 GB". Figures at hand win over the unavailable flags, which are
  // looked at only when one of the two is missing.
  if (remote.used_text && remote.total_text) {
    Label(kStorageIcon, 11, fixed::hint);
    ImGui::SameLine();
    const std::string free = remote.free_text ? fmt::format(" ({} livres)", *remote.free_text) : std::string();
    Label(fmt::format("Uso na Nuvem: {} / {}{}", *remote.used_text, *remote.total_text, free), 11,
          fixed::close_glyph);
  } else if (remote.quota_unavailable && remote.quota_query_failed) {
    // Has to be tested before the plain quota_unavailable case, which is also true here and would
    // blame the remote for a query that did not get through.
    Label("Cota não consultada: a conexão com o remoto não se completou.", 10.5f, fixed::hint);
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
  // Contains the same 4-point gap that HSpace(4) leaves between the buttons.
  const float total = styledButtonSize(test_text, test).x + pt(4) + remove_size.x;
  // Tile or text block, whichever reaches lower. A tile of 40 and text ending 52 below y0 give 52,
  // so buttons 20 high start 16 below y0.
  const float height = std::max(row_h, ImGui::GetItemRectMax().y - y0);
  // Placed from the line below the block rather than on its line, so that
  // the row ends with its tallest part and not with the buttons' offset.
  const float x = std::max(ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x, rightEdge() - total);
  // The buttons end at the right edge unless the text reaches too far, in which case they start
  // one spacing after it. With an edge at 600, a total of 150 and spacing of 8, text ending at 420
  // gives x = 450, and text ending at 500 gives 508.
  ImGui::SetCursorScreenPos(ImVec2(x, y0 + (height - remove_size.y) * 0.5f));
  const bool busy = remote.status.kind == RemoteStatus::Kind::Testing;
  // StyledButton stands first so that it is drawn in every frame. With `!busy` in front, the
  // button would vanish during a test and "Excluir" would move into its place.
  if (StyledButton(test_text, test, {}, "test_remote") && !DoubleClickSlip() && !busy) action.test_remote = remote.name;
  HSpace(4);
  // Only the question's own "Excluir" deletes.
  if (StyledButton(remove_text, remove, "Remove permanentemente este remoto do rclone.conf", "delete_remote") &&
      !DoubleClickSlip()) {
    // Stores a copy of the name and starts the question with its default highlight, whatever an
    // earlier question left behind.
    form.delete_asked = remote.name;
    form.delete_question = RemotesQuestion{};
  }
  ImGui::PopID();
}

// A framed, frameless-looking text field of the connect form.
// `focus`: the field takes the keyboard in this frame.
void formField(std::string_view id, std::string_view hint, std::string& text, float width, bool masked = false,
               bool focus = false) {
  // Declared outside the inner scope because the click test further down needs them after the
  // frame has closed, when lastFrameRect describes this box.
  ImGuiID field = 0;
  bool field_hovered = false;
  {
    Frame f(FrameStyle{.fill = Colour::rgb(0x0B1018),
                       .stroke = Colour::rgb(0x1C2634),
                       .rounding = 4,
                       .margin = {8, 8, 4, 4},
                       .fill_width = width <= 0});
    // Only a field in view takes the keyboard: typing must not go into one
    // the user cannot see, nor the list jump away to show it.
    if (focus && ImGui::IsRectVisible(ImVec2(std::max(width, 1.0f), ImGui::GetFrameHeight())))
      ImGui::SetKeyboardFocusHere();
    // Must be the next item after SetKeyboardFocusHere, which gives the keyboard to whatever is
    // submitted next.
    BareTextField(id, hint, text, width, true, masked);
    // Taken at once, while the text field is still the last item.
    field = ImGui::GetItemID();
    // A click on the text itself is left to ImGui, which also places the caret; the code below
    // deals only with clicks on the margin around it.
    field_hovered = ImGui::IsItemHovered();
  }
  // A click anywhere in the box, around the text too, puts the typing in
  // the field.
  if (!field_hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ModalOpen() &&
      lastFrameRect().Contains(ImGui::GetIO().MousePos) && ImGui::IsWindowHovered()) {
    // The activation is a request that ImGui carries out when the field is next submitted. The
    // flag is set afterwards because ActivateItem writes the activation flags itself; it asks for
    // text input.
    ImGui::ActivateItem(field);
    ImGui::GetCurrentContext()->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
  }
}

// Leaves the cursor on the same line, so the field it belongs to must be drawn next.
void requiredCaption(std::string_view caption) {
  Label(caption, 12, fixed::text_main, FontStyle::Strong);
  ImGui::SameLine(0, pt(2));
  // The current font size already contains the display scale, while Label wants a size without it:
  // 26 at a scale of 2 becomes 13.
  Label("*", ImGui::GetFontSize() / pointScale(), fixed::cyan);
  ImGui::SameLine();
}


// Stops at the first missing value and shows its message; no request is made then and `creating`
// stays as it was. On success the old error goes away and the request is handed over.
void authenticate(RemotesForm& form, RemotesWindowAction& action) {
  // The request carries the trimmed copies. A field of blanks is treated as empty, and what the
  // user typed is left as it is in the form.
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
  // Swaps the button for the progress frame from the next frame on, so a second press cannot raise
  // another request until the flag is cleared.
  form.creating = true;
  action.create_remote = CreateRemoteRequest{name, id, secret};
}

// Draws the error box, the three fields, the collapsible guide, and then either the progress frame
// or the button that starts the authorization.
void drawConnectForm(RemotesForm& form, RemotesWindowAction& action) {
  Frame box(FrameStyle{.fill = fixed::input_fill,
                       .stroke = fixed::input_stroke,
                       .rounding = 6,
                       .margin = Margin::all(12),
                       .fill_width = true});
  if (form.form_error) {
    {
      // Closed by its own scope so that the space after it lies outside the error frame.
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
  // The first empty field takes the keyboard when the form shows.
  int focus = -1;
  // Done once per form: the flag is set even when no field is empty, so clearing a field later
  // does not pull the keyboard to it. While a modal is open the step is put off, not dropped.
  if (!form.field_focused && !ModalOpen()) {
    form.field_focused = true;
    // The order gives the numbers compared with `focus` below: 0 name, 1 ID, 2 secret. With the
    // name at "gdrive" and the other two empty, focus becomes 1; with all three filled it stays -1
    // and no field takes the keyboard.
    const std::array<const std::string*, 3> fields = {&form.new_remote_name, &form.client_id, &form.client_secret};
    for (std::size_t i = 0; i < fields.size() && focus < 0; ++i)
      if (trimBlank(*fields[i]).empty()) focus = static_cast<int>(i);
  }
  requiredCaption("Nome do Remoto:");
  formField("new_remote_name_input", "ex: gdrive", form.new_remote_name, 180, false, focus == 0);
  ImGui::SameLine();
  Label("(identificador local no rclone.conf)", 10.5f, fixed::hint);
  Space(8);
  requiredCaption("Client ID (OAuth):");
  formField("client_id_input", "ex: 123456789012-abc123def456ghi789jkl0mnopqrstuv.apps.googleusercontent.com",
            form.client_id, 0, false, focus == 1);
  Space(8);
  requiredCaption("Client Secret:");
  formField("client_secret_input", "ex: GOCSPX-xxxxxxxxxxxxxxxxxxxx", form.client_secret, 0, true, focus == 2);
  Space(8);
  ImGui::PushFont(currentFonts().get(FontStyle::Regular, 11));
  ImGui::PushStyleColor(ImGuiCol_Text, fixed::cyan.imgui());
  // The stock header spans the window's whole work area; here it stays
  // inside the form's frame.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The narrowed edge applies to the whole window, so it is restored as soon as the header is
  // drawn. Taking the smaller value means the header can shrink but not grow past the window.
  const float work_right = window->WorkRect.Max.x;
  window->WorkRect.Max.x = std::min(work_right, rightEdge());
  // The visible caption is part of the hashed ID along with the "##" suffix, so changing the
  // wording makes ImGui forget whether the header was open.
  const bool guide =
      ImGui::CollapsingHeader("Como obter seu Client ID e Secret no Google Cloud Console (5 passos)##oauth_guide");
  window->WorkRect.Max.x = work_right;
  // Receives no rectangle or ID, so it has to come before the next item is drawn.
  noteItem("oauth_guide");
  ImGui::PopStyleColor();
  ImGui::PopFont();
  if (guide) {
    Space(2);
    // Five entries, as the caption says. Step four is split over two literals without a comma
    // between them; fewer strings than five would leave null pointers for the loop to pass on.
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
  // The progress frame replaces the button for as long as the flag is set.
  if (form.creating) {
    Frame progress(FrameStyle{.fill = Colour::rgb(0x081E2C),
                              .stroke = Colour::rgb(0x0E465F),
                              .rounding = 6,
                              .margin = Margin::all(10),
                              .fill_width = true});
    Label(kSpinnerIcon, 18, fixed::cyan);
    ImGui::SameLine();
    ImGui::BeginGroup();
    // One look for the three buttons of the progress frame, so they line up when they share a row.
    const ButtonLook small = smallButton(fixed::text_on_dark_button, Colour::rgb(0x141A24), Colour::rgb(0x222E40), 5);
    // The authorization has two stages. Until the address is known, a waiting text and "Cancelar"
    // are shown; after that come the address and the buttons to copy or open it.
    if (form.authorization_address) {
      Label("Abra o endereço abaixo no navegador", 12, Colour::rgb(0xC8EBFF), FontStyle::Strong);
      Space(1);
      WrappedLabel("Entre na conta do Google e autorize o acesso; o rclone recebe a resposta neste computador e a "
                   "conexão termina sozinha.",
                   11, fixed::card_title);
      Space(3);
      // Read-only, so the address can be selected and copied by hand too.
      std::string shown = *form.authorization_address;
      // Applies to the next item only, which has to be the address field.
      ImGui::SetNextItemWidth(availableWidth());
      ImGui::PushStyleColor(ImGuiCol_FrameBg, Colour::rgb(0x0B1018).imgui());
      ImGui::PushStyleColor(ImGuiCol_Text, fixed::text_main.imgui());
      ImGui::PushFont(currentFonts().get(FontStyle::Mono, 11));
      // This overload needs a string it may write to, so it gets the local copy made in each frame
      // and the form's address stays out of its reach.
      ImGui::InputText("##authorization_address", &shown, ImGuiInputTextFlags_ReadOnly);
      noteItem("authorization_address");
      ImGui::PopFont();
      // Two colours were pushed above; the count must follow if one is added or removed.
      ImGui::PopStyleColor(2);
      // Popping font and colours adds no item, so this still tests the address field.
      if (ImGui::IsItemHovered()) FullTextTooltip(*form.authorization_address);
      Space(3);
      // Copying happens here at once. Opening the browser, in contrast, is passed to the caller as
      // a request in open_address.
      if (StyledButton(iconLabel(icon::CopyMode, "Copiar"), small, "Copia o endereço para a área de transferência", "Copiar"))
        ImGui::SetClipboardText(form.authorization_address->c_str());
      ImGui::SameLine(0, pt(4));
      if (StyledButton(iconLabel(kBrowserIcon, "Abrir no navegador"), small, {}, "Abrir no navegador"))
        action.open_address = *form.authorization_address;
      // Keeps "Cancelar", which is drawn after both branches, on the line of the other two
      // buttons. The waiting branch leaves it on a line of its own.
      ImGui::SameLine(0, pt(4));
    } else {
      WrappedLabel("Iniciando a autorização... o rclone vai mostrar o endereço a abrir no navegador.", 11.5f,
                   Colour::rgb(0xC8EBFF));
      Space(2);
    }
    // Sets a request and nothing more; the progress frame remains until form.creating is cleared.
    if (StyledButton("Cancelar", small, {}, "cancel_oauth")) action.cancel_creation = true;
    ImGui::EndGroup();
  } else if (PrimaryButton(iconLabel(kBrowserIcon, "Autenticar Google Drive no Navegador"), ImVec2(280, 32))) {
    // The error box has already been passed in this frame, so a message set here is first seen in
    // the next one.
    authenticate(form, action);
  }
}

void drawContent(RemotesForm& form, std::span<const RemoteInfo> remotes, const std::optional<RcloneInfo>& rclone,
                 RemotesPlacement placement, RemotesWindowAction& action) {
  // Escape closes the window (not the main window's page), unless a
  // question has the keys. A field being typed in lets go of the typing
  // first (it would otherwise put back the text it had when the typing
  // began), so the question about unsaved typing sees what was typed.
  if (placement == RemotesPlacement::Window && keyPressed(ImGuiKey_Escape) && !ModalOpen() && !form.delete_asked &&
      !form.close_asked) {
    // An ActiveId other than 0 means that some item, such as a text field, holds the input. This
    // must happen before hasTyping reads the form.
    if (ImGui::GetCurrentContext()->ActiveId != 0) ImGui::ClearActiveID();
    if (hasTyping(form)) {
      // The question appears in this same frame, since askClosing runs after the body. The Escape
      // that raised it is still down as a fresh press then, which is why askInModal skips the keys
      // in its opening frame.
      form.close_asked = true;
      form.close_question = RemotesQuestion{};
    } else {
      action.close = true;
    }
  }
  if (WindowHeader(icon::Cloud, "Gerenciamento de Remotos na Nuvem", "RCLONE OAUTH 2.0",
                   "Contas de armazenamento, autenticação de provedores e sincronização do rclone.conf", 4))
    action.close = true;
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
    // The number is the length of the whole list, not of the connected remotes alone.
    Label(fmt::format("{} ATIVOS", remotes.size()), 9, fixed::cyan, FontStyle::Mono);
  }
  const ButtonLook refresh = smallButton(fixed::cyan, Colour::rgb(0x0C1622), Colour::rgb(0x14324B), 4);
  const std::string refresh_text = iconLabel(icon::ArrowsClockwise, "Atualizar");
  // Uses the same text and look as the button below, since the offset is worked out before the
  // button exists.
  alignRight(styledButtonSize(refresh_text, refresh).x);
  if (StyledButton(refresh_text, refresh, {}, "refresh_remotes") && !DoubleClickSlip()) action.refresh = true;
  Space(4);
  // Shown above the rows and not in their place, so remotes already known stay visible and usable
  // during a new listing.
  if (form.listing) {
    Label(iconLabel(kSpinnerIcon, "Listando remotos…"), 11.5f, fixed::cyan);
    Space(2);
  }
  // Waits for the listing to end; an empty list during it does not yet mean that nothing is
  // configured.
  if (remotes.empty() && !form.listing) {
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
  // The height is measured on the first row and assumed for the others. A row that could grow
  // taller than the rest would put the scroll range and the rows in view out of step.
  clipper.Begin(static_cast<int>(remotes.size()));
  // Each Step gives one range to draw, and there can be several; DisplayEnd lies one past the last
  // row.
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      drawRemoteRow(remotes[static_cast<std::size_t>(i)], form, action);
      Space(4);
    }
  }
  Space(10);
  Label("CONECTAR NOVO GOOGLE DRIVE (OAUTH 2.0 DEDICADO)", 11, fixed::hint, FontStyle::Strong);
  // Text, size and style must equal those of the label below for it to end at the right edge.
  alignRight(labelSize("desktop_oauth", 9.5f, FontStyle::Mono).x);
  Label("desktop_oauth", 9.5f, fixed::hint, FontStyle::Mono);
  Space(3);
  drawConnectForm(form, action);
  Space(10);
  // Left out unless rclone's information is there and names a configuration path.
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

// The one place that turns a status into words, tone and tooltip. Everything but a failure has
// fixed texts; a connected remote has no tooltip.
RemoteStateLabel remoteStateLabel(const RemoteStatus& status) {
  switch (status.kind) {
    case RemoteStatus::Kind::Untested:
      return {"Não testado", RemoteStateTone::Neutral, "A conexão com este remoto ainda não foi testada."};
    case RemoteStatus::Kind::Testing: return {"Testando…", RemoteStateTone::Busy, "Testando a conexão com o remoto…"};
    case RemoteStatus::Kind::Connected: return {"Conectado", RemoteStateTone::Good, {}};
    // Leaves the switch because the failure text is put together below. There is no default case,
    // so a compiler that checks enum switches can point out a kind without a label.
    case RemoteStatus::Kind::Failed: break;
  }
  std::string hover = status.message;
  // The message "Sem acesso" with the detail "timeout" gives "Sem acesso", a blank line and
  // "rclone: timeout". Without a message the detail stands alone, with neither blank line nor
  // prefix; without a detail only the message is shown.
  if (!status.detail.empty()) hover += (hover.empty() ? "" : "\n\nrclone: ") + status.detail;
  return {"Falha", RemoteStateTone::Bad, std::move(hover)};
}

// Runs the body and then the questions, in a surface of their own or directly in the current
// window. The action is returned by value and holds the requests of this frame only.
RemotesWindowAction showRemotesWindow(RemotesForm& form, std::span<const RemoteInfo> remotes,
                                    const std::optional<RcloneInfo>& rclone, RemotesPlacement placement) {
  RemotesWindowAction action;
  auto body = [&] {
    // Content and button bar are separate callbacks writing to the same action through references.
    WindowBodyLayout([&] { drawContent(form, remotes, rclone, placement, action); },
                     [&] {
                       // The index returned by ActionBar refers to this array, so 0 stands for
                       // "Fechar" only while that button comes first.
                       const std::array<ActionButton, 1> buttons = {ActionButton{"Fechar", false, ImVec2(85, 32)}};
                       if (ActionBar("Rclone OAuth Engine: Ready", buttons) == 0) action.close = true;
                     });
  };
  // Runs after the body, so a question raised by a row or by Escape is already shown in the same
  // frame, and its answer can still enter this frame's action.
  auto questions = [&] {
    askDeletion(form, action);
    askClosing(form, action);
  };
  if (placement == RemotesPlacement::Window) {
    // Stays alive until the questions have been drawn too, so they belong to the same surface as
    // the body.
    WindowSurface surface("quelmira_remotes_window");
    body();
    questions();
  } else {
    body();
    questions();
  }
  return action;
}

}  // namespace quelmira::ui
