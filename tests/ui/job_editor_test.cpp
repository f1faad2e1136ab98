#include "ui/job_editor.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>
#include <vector>

#include "model/json_codec.hpp"
#include "rclone/backup_command.hpp"
#include "rclone/presets.hpp"
#include "ui_driver.hpp"

namespace quelmira::ui {
namespace {

// Sets just the name and the kind; the rest keeps RemoteInfo's defaults, so a test that needs
// traits or a status sets them on the element afterwards.
RemoteInfo remote(std::string name, RemoteKind kind) {
  RemoteInfo r;
  r.name = std::move(name);
  r.kind = std::move(kind);
  return r;
}

// The editor drawn in a window of its own size; every result field seen
// since the last reset is kept (a click's effect shows one frame later).
class JobEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver.setBody([this] {
      const JobEditorAction r = showJobEditor(form, remotes, settings, darkPalette());
      if (r.saved_job) seen.saved_job = r.saved_job;
      seen.close |= r.close;
      seen.open_remotes |= r.open_remotes;
      seen.choose_folder |= r.choose_folder;
    });
    driver.frames(2);
  }
  void redraw() {
    seen = {};
    driver.frames(2);
  }
  // Double-click turns a drag field into a text field; typing replaces it.
  void setNumber(std::string_view field, std::string_view digits) {
    ASSERT_TRUE(driver.click(field));
    ASSERT_TRUE(driver.click(field));
    driver.io().AddInputCharactersUTF8(std::string(digits).c_str());
    driver.frames(2);
    blur();
    driver.frames(30);
  }
  // Clicks on an empty spot so that no text field keeps its own copy.
  void blur() {
    driver.io().MousePos = ImVec2(5, 5);
    driver.io().MouseDown[0] = true;
    driver.frames(1);
    driver.io().MouseDown[0] = false;
    driver.frames(1);
  }
  void pressTab() {
    ImGuiIO& io = driver.io();
    io.KeyMap[ImGuiKey_Tab] = 9;
    io.KeysDown[9] = true;
    driver.frames(1);
    io.KeysDown[9] = false;
    driver.frames(1);
  }

  JobEditorForm form = [] {
    JobEditorForm f = newJobForm();
    f.open = true;
    return f;
  }();
  std::vector<RemoteInfo> remotes;
  AppSettings settings;
  JobEditorAction seen;
  testing::UiDriver driver{ImVec2(650, 1500)};  // tall enough to show every control
};

// The starting state with an empty remote list. The preview already shows a full command with a
// gdrive destination, although no remote has been chosen.
TEST_F(JobEditorTest, NewFormWithoutRemotes) {
  EXPECT_TRUE(driver.has("Nova Tarefa de Backup"));
  EXPECT_TRUE(driver.has("Selecione o remoto..."));
  EXPECT_TRUE(driver.has("Nenhum remoto selecionado"));
  EXPECT_TRUE(driver.has("Nenhum remoto configurado."));
  EXPECT_FALSE(driver.has("VÁLIDO"));
  EXPECT_EQ(form.mode, BackupMode::Copy);
  EXPECT_EQ(form.performance.preset, PerformancePreset::SmallFiles);
  EXPECT_TRUE(driver.has("rclone copy /home/usuario/Documentos gdrive:Backups/Documentos --use-json-log"));
  ASSERT_TRUE(driver.click("+ Configurar"));
  EXPECT_TRUE(seen.open_remotes);
  // Asking for the remotes does not end the editor, so a half-filled form stays open.
  EXPECT_FALSE(seen.close);
}

// The path is derived from the name until the user types in the path field; from then on
// remote_path_manual cuts the link. A stored job's path counts as chosen from the start.
TEST_F(JobEditorTest, RemotePathFollowsTheNameUntilTypedIn) {
  ASSERT_TRUE(driver.type("job_name_input", "Fotos"));
  EXPECT_EQ(form.remote_path, "Fotos");
  // The mark was absent on the empty form and appears once the name has set the path, even with no
  // remote in the list.
  EXPECT_TRUE(driver.has("VÁLIDO"));
  // Typing here adds to the text in the field: "Fotos" and "/2024" give "Fotos/2024".
  ASSERT_TRUE(driver.type("remote_path_input", "/2024"));
  EXPECT_EQ(form.remote_path, "Fotos/2024");
  EXPECT_TRUE(form.remote_path_manual);
  // The name grows to "Fotos Velhas", but the path no longer follows it.
  ASSERT_TRUE(driver.type("job_name_input", " Velhas"));
  EXPECT_EQ(form.name, "Fotos Velhas");
  EXPECT_EQ(form.remote_path, "Fotos/2024");

  // The focused field must let go before the form is replaced, or its own copy of the text could
  // be written over the new form's value.
  blur();
  BackupJob job = newJob("Docs", "/d", "gdrive", "Arquivo", BackupMode::Sync);
  form = editJobForm(job);
  redraw();
  EXPECT_TRUE(driver.has("Editar Tarefa de Backup"));
  // Renaming "Docs" to "Docs2" leaves "Arquivo" alone: a rename must not point an existing job at
  // another folder.
  ASSERT_TRUE(driver.type("job_name_input", "2"));
  EXPECT_EQ(form.name, "Docs2");
  EXPECT_EQ(form.remote_path, "Arquivo");
}

// Tab goes from control to control; the next text field it reaches takes
// the typing.
TEST_F(JobEditorTest, TabWalksTheTextFieldsInOrder) {
  ASSERT_TRUE(driver.type("job_name_input", "A"));
  // Presses Tab until a widget other than the starting one is active. ActiveId is 0 while Tab
  // rests on a control that takes no typing, so those stops are passed over. The limit of ten
  // turns a broken tab order into a failed assertion instead of an endless loop.
  const auto tabToNextField = [&] {
    const ImGuiID from = ImGui::GetCurrentContext()->ActiveId;
    for (int i = 0; i < 10; ++i) {
      pressTab();
      const ImGuiID now = ImGui::GetCurrentContext()->ActiveId;
      if (now != 0 && now != from) return true;
    }
    return false;
  };
  // Each field gets a letter of its own, so the final values show which field had the typing after
  // each walk: name, then source, then remote path.
  ASSERT_TRUE(tabToNextField());
  driver.io().AddInputCharactersUTF8("B");
  driver.frames(2);
  ASSERT_TRUE(tabToNextField());
  driver.io().AddInputCharactersUTF8("C");
  driver.frames(2);
  EXPECT_EQ(form.name, "A");
  EXPECT_EQ(form.source_path, "B");
  EXPECT_EQ(form.remote_path, "C");  // Tab selects the field's text; typing replaces it
}

// One form that can be saved and three that each lack a required field, where blanks count as
// missing. The remote path is not required: "  " is trimmed to "" and the job is still saved.
// Names and paths lose their outer blanks, so "  Fotos " is stored as "Fotos".
TEST_F(JobEditorTest, SaveValidatesAndBuildsTheJob) {
  struct Case {
    const char* name;
    const char* source;
    const char* remote;
    const char* path;
    bool saved;
  };
  const Case cases[] = {
      {"  Fotos ", " /home/u/Fotos ", " gdrive ", "  ", true},
      {"   ", "/home/u", "gdrive", "x", false},
      {"Fotos", "", "gdrive", "x", false},
      {"Fotos", "/home/u", " ", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new form for each case, so that values from the case before do not carry over.
    form = newJobForm();
    form.open = true;
    form.name = c.name;
    form.source_path = c.source;
    form.remote_name = c.remote;
    form.remote_path = c.path;
    form.mode = BackupMode::Sync;
    form.schedule = BackupSchedule::daily(0, 0);
    form.performance.transfers = 7;
    redraw();
    ASSERT_TRUE(driver.click("Salvar Tarefa"));
    driver.frames(1);
    EXPECT_EQ(seen.saved_job.has_value(), c.saved);
    // Saving and closing go together: a refused save leaves the editor open, with the message on
    // screen.
    EXPECT_EQ(seen.close, c.saved);
    if (!c.saved) {
      EXPECT_TRUE(driver.has("Por favor, preencha todos os campos obrigatórios marcados com *."));
      continue;
    }
    const BackupJob& job = *seen.saved_job;
    EXPECT_EQ(job.name, "Fotos");
    EXPECT_EQ(job.source_path, "/home/u/Fotos");
    EXPECT_EQ(job.remote_name, "gdrive");
    EXPECT_EQ(job.remote_path, "");
    EXPECT_EQ(job.mode, BackupMode::Sync);
    EXPECT_EQ(job.schedule, BackupSchedule::daily(0, 0));
    EXPECT_EQ(job.performance.transfers, 7u);
    // rfind from position 0 can match just at the start, so a result of 0 means that the new id
    // begins with "job-"; the rest of the id is left open.
    EXPECT_EQ(job.id.rfind("job-", 0), 0u);
  }
}

// The saved job keeps the identity of the edited one, while status, time and amount of the last
// run go back to those of a job that has not run.
TEST_F(JobEditorTest, EditKeepsTheIdAndForgetsTheLastRun) {
  BackupJob job = newJob("Docs", "/d", "gdrive", "Arquivo", BackupMode::Copy);
  // A fixed id, so that a kept id can be told from a newly made one.
  job.id = "job-42";
  job.last_status = JobStatus::success();
  job.last_run = nowLocal();
  job.last_transferred = "1.0 GB";
  job.performance.drive_chunk_size = "48M";  // not one of the options: kept
  form = editJobForm(job);
  redraw();
  EXPECT_TRUE(driver.has("48M"));
  ASSERT_TRUE(driver.click("Salvar Tarefa"));
  ASSERT_TRUE(seen.saved_job);
  EXPECT_EQ(seen.saved_job->id, "job-42");
  EXPECT_TRUE(seen.saved_job->last_status.is(JobStatus::Kind::NeverRun));
  EXPECT_FALSE(seen.saved_job->last_run);
  EXPECT_FALSE(seen.saved_job->last_transferred);
  EXPECT_EQ(seen.saved_job->performance.drive_chunk_size, "48M");
  ASSERT_TRUE(driver.click("Cancelar"));
  EXPECT_TRUE(seen.close);
}

// The bandwidth choice and the notification checkbox are the job's: an
// edited job shows its stored ones and saving keeps what the form holds.
TEST_F(JobEditorTest, EditShowsAndSavesTheStoredBandwidthAndNotification) {
  BackupJob job = newJob("Docs", "/d", "gdrive", "Arquivo", BackupMode::Copy);
  // Both values differ from a new form's "Ilimitado" and notification on, so a form that ignored
  // the job would show.
  job.bandwidth_limit = "2 MB/s";
  job.notify = false;
  form = editJobForm(job);
  redraw();
  EXPECT_EQ(form.bandwidth, "2 MB/s");
  EXPECT_FALSE(form.notify);
  ASSERT_TRUE(driver.click("Salvar Tarefa"));
  ASSERT_TRUE(seen.saved_job);
  EXPECT_EQ(seen.saved_job->bandwidth_limit, "2 MB/s");
  EXPECT_FALSE(seen.saved_job->notify);

  // The second round opens the same job but changes both values in the form: the saved job has to
  // follow the form, not the job it was opened from.
  form = editJobForm(job);
  form.bandwidth = "50 MB/s";
  form.notify = true;
  redraw();
  ASSERT_TRUE(driver.click("Salvar Tarefa"));
  ASSERT_TRUE(seen.saved_job);
  EXPECT_EQ(seen.saved_job->bandwidth_limit, "50 MB/s");
  EXPECT_TRUE(seen.saved_job->notify);
  EXPECT_EQ(newJobForm().bandwidth, "Ilimitado");
  EXPECT_TRUE(newJobForm().notify);
}

// The options of what a run covers and whether it is verified: shown and
// changed in the advanced section, stored with the job, and in the
// command the preview shows.
TEST_F(JobEditorTest, RunOptionsAreTheJobsAndReachTheCommand) {
  EXPECT_TRUE(form.verify_after_backup);  // on for a new job
  // The controls below are drawn just while the advanced section is open, so it has to be opened
  // before they can be clicked.
  ASSERT_TRUE(driver.click("toggle_advanced_pipeline"));
  driver.frames(1);
  EXPECT_EQ(form.symlinks, SymlinkMode::Skip);
  EXPECT_FALSE(driver.has("--links"));
  // Opens the list; its options can be found after it has been drawn.
  ASSERT_TRUE(driver.click("symlinks_combo"));
  driver.frames(2);
  EXPECT_TRUE(driver.has("Ignorar e avisar"));
  EXPECT_TRUE(driver.has("Copiar como links"));
  ASSERT_TRUE(driver.click("Seguir links"));
  // Both boxes change from their starting value: verification goes off and empty folders on.
  ASSERT_TRUE(driver.click("verify_check"));
  ASSERT_TRUE(driver.click("empty_dirs_check"));
  driver.frames(1);
  EXPECT_FALSE(form.verify_after_backup);
  EXPECT_TRUE(form.create_empty_dirs);
  EXPECT_EQ(form.symlinks, SymlinkMode::Follow);
  // Following links becomes --copy-links. The two flags are looked for as one text, so their order
  // counts as well.
  EXPECT_TRUE(driver.has("--copy-links --create-empty-src-dirs"));

  BackupJob job = newJob("Docs", "/d", "gdrive", "Arquivo", BackupMode::Copy);
  for (const SymlinkChoice& choice : kSymlinkChoices) {
    SCOPED_TRACE(choice.label);
    job.symlinks = choice.mode;
    // For each choice the two flags are opposites, so a mix-up between them while the form is
    // filled or the job is built would show.
    job.verify_after_backup = choice.mode != SymlinkMode::Copy;
    job.create_empty_dirs = choice.mode == SymlinkMode::Copy;
    form = editJobForm(job);
    form.show_advanced = true;
    redraw();
    ASSERT_TRUE(driver.click("Salvar Tarefa"));
    ASSERT_TRUE(seen.saved_job);
    EXPECT_EQ(seen.saved_job->symlinks, job.symlinks);
    EXPECT_EQ(seen.saved_job->verify_after_backup, job.verify_after_backup);
    EXPECT_EQ(seen.saved_job->create_empty_dirs, job.create_empty_dirs);
  }
}

// What the check compares without a common hash: chosen under the check's
// box (its hint follows the choice), stored with the job, and read back
// when the job is edited.
TEST_F(JobEditorTest, VerifyLevelIsChosenUnderTheCheckAndStoredWithTheJob) {
  ASSERT_TRUE(driver.click("toggle_advanced_pipeline"));
  driver.frames(1);
  EXPECT_EQ(form.verify_level, VerifyLevel::SizeAndTime);
  EXPECT_TRUE(driver.has("Rápido; o conteúdo não é lido."));
  ASSERT_TRUE(driver.click("verify_level_combo"));
  driver.frames(2);
  EXPECT_TRUE(driver.has("Comparar tamanho e data"));
  ASSERT_TRUE(driver.click("Baixar e comparar conteúdo"));
  driver.frames(1);
  EXPECT_EQ(form.verify_level, VerifyLevel::Content);
  EXPECT_TRUE(driver.has("Lê cada arquivo de volta (--download)."));
  EXPECT_EQ(jobFromForm(form).verify_level, VerifyLevel::Content);

  BackupJob job = newJob("Docs", "/d", "gdrive", "Arquivo", BackupMode::Copy);
  job.verify_level = VerifyLevel::Content;
  form = editJobForm(job);
  form.show_advanced = true;
  redraw();
  EXPECT_TRUE(driver.has("Lê cada arquivo de volta (--download)."));
  ASSERT_TRUE(driver.click("Salvar Tarefa"));
  ASSERT_TRUE(seen.saved_job);
  EXPECT_EQ(seen.saved_job->verify_level, VerifyLevel::Content);
}

// "Manter versões anteriores por N dias": a new job's box follows its mode
// (on for a mirror) until clicked; N is clamped to 1..3650; the box off
// stores 0; the command shows the dated folder; a job's value comes back.
TEST_F(JobEditorTest, KeptVersionsFollowTheModeAndRoundTrip) {
  blur();
  form.name = "Docs";
  form.source_path = "/d";
  form.remote_name = "gdrive";
  form.remote_path = "Docs";
  form.show_advanced = true;
  redraw();
  const std::string flag = "--backup-dir=gdrive:quelmira-versoes/Docs/<data>";
  EXPECT_FALSE(form.keep_versions);
  EXPECT_FALSE(driver.has(flag));
  ASSERT_TRUE(driver.click("select_sync_mode_card"));
  driver.frames(1);
  EXPECT_TRUE(form.keep_versions);
  EXPECT_EQ(jobFromForm(form).keep_versions_days, kDefaultKeepVersionsDays);
  EXPECT_TRUE(driver.has(flag));
  EXPECT_TRUE(driver.has("O que um backup substitui ou apaga no destino fica em gdrive:quelmira-versoes/Docs/<data>."));
  ASSERT_TRUE(driver.click("select_copy_mode_card"));
  EXPECT_FALSE(form.keep_versions);
  driver.frames(30);
  ASSERT_TRUE(driver.click("keep_versions_check"));
  ASSERT_TRUE(driver.click("select_sync_mode_card"));
  ASSERT_TRUE(driver.click("select_copy_mode_card"));
  EXPECT_TRUE(form.keep_versions) << "clicked: the mode no longer changes it";
  for (const auto& [typed, days] : {std::pair{"90", 90U}, std::pair{"0", 1U}, std::pair{"99999", 3650U}}) {
    setNumber("keep_versions_days", typed);
    EXPECT_EQ(jobFromForm(form).keep_versions_days, days) << typed;
  }
  ASSERT_TRUE(driver.click("keep_versions_check"));
  driver.frames(1);
  EXPECT_EQ(jobFromForm(form).keep_versions_days, 0U);
  // Without kept versions the run's safety folder stands in.
  EXPECT_FALSE(driver.has(flag));
  EXPECT_TRUE(driver.has("--backup-dir=gdrive:quelmira-versoes/Docs/.em-andamento-<data>"));

  BackupJob job = newJob("Docs", "/d", "gdrive", "Docs", BackupMode::Copy);
  for (const std::uint32_t days : {0U, 7U}) {
    job.keep_versions_days = days;
    form = editJobForm(job);
    form.show_advanced = true;
    redraw();
    ASSERT_TRUE(driver.click("select_sync_mode_card"));
    ASSERT_TRUE(driver.click("Salvar Tarefa"));
    ASSERT_TRUE(seen.saved_job);
    EXPECT_EQ(seen.saved_job->keep_versions_days, days) << "an edited job keeps its choice";
    EXPECT_EQ(jobFromJson(jobToJson(*seen.saved_job)), seen.saved_job);
  }
}

// The preview is the run's command: the global --tpslimit only for a
// rate-limited remote.
TEST_F(JobEditorTest, CommandPreviewFollowsTheChosenRemotesTraits) {
  // The limit of 8 is set throughout; between the two halves only the chosen remote changes. The
  // flag therefore has to come from the rate_limited trait of that remote, not from the setting
  // alone.
  remotes = {remote("gdrive", RemoteKind::drive()), remote("nas", RemoteKind::other("sftp"))};
  remotes[0].traits.rate_limited = true;
  settings.tpslimit = 8;
  form.source_path = "/dados/Meus Documentos";
  form.remote_name = "nas";
  redraw();
  // The source has a space and is put in single quotes; the destination has none and stays bare.
  EXPECT_TRUE(driver.has("rclone copy '/dados/Meus Documentos' nas:Backups/Documentos"));
  EXPECT_FALSE(driver.has("--tpslimit"));
  form.remote_name = "gdrive";
  redraw();
  EXPECT_TRUE(driver.has("--tpslimit=8"));
}

// The preset is worked out from the numbers, not just remembered from the button. Large files
// means 2 transfers and 4 checkers: 5 checkers make it Custom, and going back to 4 makes it
// LargeFiles again.
TEST_F(JobEditorTest, PresetFollowsTheValues) {
  ASSERT_TRUE(driver.click("perf_preset_large"));
  EXPECT_EQ(form.performance, (JobPerformanceConfig{PerformancePreset::LargeFiles, 2, 4, false, "64M"}));
  setNumber("##Checkers:", "5");
  EXPECT_EQ(form.performance.checkers, 5u);
  EXPECT_EQ(form.performance.preset, PerformancePreset::Custom);
  setNumber("##Checkers:", "4");
  EXPECT_EQ(form.performance.preset, PerformancePreset::LargeFiles);
  // Zero is accepted and reaches the command as --transfers=0 instead of being dropped or
  // replaced.
  setNumber("##Transfers:", "0");
  driver.frames(1);
  EXPECT_TRUE(driver.has("--transfers=0"));
  // Choosing Custom leaves the numbers as they are, the 0 included.
  ASSERT_TRUE(driver.click("perf_preset_custom"));
  EXPECT_EQ(form.performance.transfers, 0u);
  EXPECT_EQ(form.performance.preset, PerformancePreset::Custom);
  ASSERT_TRUE(driver.click("select_sync_mode_card"));
  EXPECT_EQ(form.mode, BackupMode::Sync);
}

TEST_F(JobEditorTest, RemotePickerListsAndSelects) {
  remotes = {remote("gdrive", RemoteKind::drive()), remote("nuvem", RemoteKind::other("s3"))};
  form.remote_name = "gdrive";
  redraw();
  // The rows of the popup share this start of their names, so finding none means that the popup is
  // closed.
  EXPECT_FALSE(driver.has("rem_select_"));
  EXPECT_FALSE(driver.has("Nenhum remoto configurado."));
  EXPECT_TRUE(driver.has("Google Drive Primário"));
  ASSERT_TRUE(driver.click("remote_card_interact"));
  ASSERT_TRUE(driver.has("rem_select_gdrive"));
  // The kind "s3" is shown by a readable name, in brackets in the list.
  EXPECT_TRUE(driver.has("(Amazon S3 / Compatível)"));
  ASSERT_TRUE(driver.click("rem_select_nuvem"));
  driver.frames(1);
  EXPECT_EQ(form.remote_name, "nuvem");
  // Choosing a remote closes the popup as well.
  EXPECT_FALSE(driver.has("rem_select_"));
  EXPECT_TRUE(driver.has("nuvem:"));
  EXPECT_TRUE(driver.has("Amazon S3 / Compatível"));
  // A second click on the card closes the popup like a drop-down.
  ASSERT_TRUE(driver.click("remote_card_interact"));
  ASSERT_TRUE(driver.has("rem_select_gdrive"));
  ASSERT_TRUE(driver.click("remote_card_interact"));
  EXPECT_FALSE(driver.has("rem_select_"));
  // Escape closes it, choosing nothing.
  ASSERT_TRUE(driver.click("remote_card_interact"));
  ASSERT_TRUE(driver.has("rem_select_gdrive"));
  driver.key(ImGuiKey_Escape);
  EXPECT_FALSE(driver.has("rem_select_"));
  EXPECT_EQ(form.remote_name, "nuvem");
  // A name no listed remote has is still shown.
  form.remote_name = "antigo";
  redraw();
  EXPECT_TRUE(driver.has("antigo:"));
  // With no listed remote to take a kind from, the card falls back to the Google Drive text.
  EXPECT_TRUE(driver.has("Google Drive Primário"));
}

// choosing_folder is set by the first click and holds back further requests until an answer
// arrives. A cancelled choice has to clear it too, or the button would stay without effect.
TEST_F(JobEditorTest, FolderButtonAsksOnceUntilAnswered) {
  ASSERT_TRUE(driver.click("Procurar Pasta..."));
  EXPECT_TRUE(seen.choose_folder);
  EXPECT_TRUE(form.choosing_folder);
  // The flag from the first click would otherwise still be set and hide whether the second click
  // asked again.
  seen = {};
  ASSERT_TRUE(driver.click("Procurar Pasta..."));
  EXPECT_FALSE(seen.choose_folder);
  applyFolderAnswer(form, {FolderAnswer::Kind::Cancelled, {}});
  EXPECT_FALSE(form.choosing_folder);
  ASSERT_TRUE(driver.click("Procurar Pasta..."));
  EXPECT_TRUE(seen.choose_folder);
}

// A chosen folder becomes the source. Its last part fills the name if that was blank, and the
// remote path follows if the name was filled and the path was not typed by hand. So
// "/home/u/Fotos/" with a blank name gives "Fotos" twice, while a name already there leaves both
// name and remote path alone.
TEST(JobEditorFolder, AnswerFillsSourceNameAndPath) {
  struct Case {
    const char* label;
    FolderAnswer answer;
    std::string name_before;
    bool manual;
    // What the form holds afterwards; an empty name means that it stays as it was before.
    std::string source, name, remote_path;
  };
  // The last byte is not valid UTF-8 on its own. The source gets the replacement character in its
  // place, and neither a name nor a remote path is taken from such a folder.
  const std::string bad = "/tmp/caf\xe9";
  const Case cases[] = {
      {"chosen", {FolderAnswer::Kind::Chosen, "/home/u/Fotos"}, "", false, "/home/u/Fotos", "Fotos", "Fotos"},
      {"trailing slash", {FolderAnswer::Kind::Chosen, "/home/u/Fotos/"}, " ", false, "/home/u/Fotos/", "Fotos",
       "Fotos"},
      {"name kept", {FolderAnswer::Kind::Chosen, "/home/u/Fotos"}, "Minhas", false, "/home/u/Fotos", "Minhas",
       "antes"},
      {"manual path", {FolderAnswer::Kind::Chosen, "/home/u/Fotos"}, "", true, "/home/u/Fotos", "Fotos", "antes"},
      {"not UTF-8", {FolderAnswer::Kind::Chosen, bad}, "", false, "/tmp/caf\xef\xbf\xbd", "", "antes"},
      {"root", {FolderAnswer::Kind::Chosen, "/"}, "", false, "/", "", "antes"},
      {"cancelled", {FolderAnswer::Kind::Cancelled, ""}, "", false, "antes", "", "antes"},
      {"unavailable", {FolderAnswer::Kind::Unavailable, ""}, "", false, "antes", "", "antes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JobEditorForm form;
    // A marker text, so that an untouched field can be told from one that was filled or emptied.
    form.source_path = "antes";
    form.remote_path = "antes";
    form.name = c.name_before;
    form.remote_path_manual = c.manual;
    form.choosing_folder = true;
    applyFolderAnswer(form, c.answer);
    EXPECT_FALSE(form.choosing_folder);
    EXPECT_EQ(form.source_path, c.source);
    EXPECT_EQ(form.name, c.name.empty() ? c.name_before : c.name);
    EXPECT_EQ(form.remote_path, c.remote_path);
  }
}

TEST_F(JobEditorTest, AdvancedSectionEditsBandwidthScheduleAndNotify) {
  // While the section is folded its controls are not drawn at all.
  EXPECT_FALSE(driver.has("bandwidth_combo"));
  ASSERT_TRUE(driver.click("toggle_advanced_pipeline"));
  EXPECT_TRUE(form.show_advanced);
  ASSERT_TRUE(driver.click("schedule_combo"));
  driver.frames(2);
  ASSERT_TRUE(driver.click("A cada 6 horas"));
  EXPECT_EQ(form.schedule, BackupSchedule::hourly(6));
  ASSERT_TRUE(driver.click("notify_check"));
  // A new form has the notification on, so one click turns it off.
  EXPECT_FALSE(form.notify);
}

// A fresh editor gives the name field the typing; a click anywhere in a
// field's box (its icon, its margin, the gap before the text) does too.
TEST_F(JobEditorTest, NameTakesTheTypingAtOnceAndABoxClickFocusesItsField) {
  // Typed without a click first: the name field must already have the focus.
  driver.io().AddInputCharactersUTF8("Fotos");
  driver.frames(2);
  EXPECT_EQ(form.name, "Fotos");
  // The loop assigns form.name directly, which needs the field to have let go.
  blur();
  struct Case {
    const char* field;
    float dx;  // from the field's left edge
    std::string* text;
  };
  const Case cases[] = {
      {"job_name_input", -8, &form.name},       // the gap before the text
      {"source_path_input", -20, &form.source_path},  // the icon
      {"remote_path_input", -30, &form.remote_path},  // the box's margin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const ui::ItemRecord* field = driver.find(c.field);
    ASSERT_TRUE(field);
    *c.text = "antes";
    driver.frames(1);
    // At half the field's height but left of its edge, so the click misses the text itself and
    // lands on the box around it.
    driver.io().MousePos = ImVec2(field->min_x + c.dx, (field->min_y + field->max_y) * 0.5f);
    driver.frames(1);
    driver.io().MouseDown[0] = true;
    driver.frames(1);
    driver.io().MouseDown[0] = false;
    driver.frames(1);
    driver.io().AddInputCharactersUTF8("X");
    driver.frames(2);
    // The field's text was selected: typing replaced it.
    EXPECT_EQ(*c.text, "X");
    // Frees the field before the next case writes to another one.
    blur();
  }
}

// Escape closes the editor at once without changes; with changes it asks
// first, and the question's first choice keeps the form.
TEST_F(JobEditorTest, EscapeClosesAskingFirstWhenTheFormChanged) {
  driver.key(ImGuiKey_Escape);
  EXPECT_TRUE(seen.close);
  EXPECT_FALSE(driver.has("Descartar alterações?"));

  // Changes are measured against the job as it was opened: typing "2" over "Docs" counts as one,
  // and putting "Docs" back at the end leaves none.
  form = editJobForm(newJob("Docs", "/d", "gdrive", "Arquivo", BackupMode::Copy));
  redraw();
  driver.io().AddInputCharactersUTF8("2");  // the name has the typing
  driver.frames(2);
  ASSERT_EQ(form.name, "2");  // its text was selected
  seen = {};
  // ImGui's text field by itself puts the old text back on Escape, so the press that raises the
  // question could also have undone the typing.
  driver.key(ImGuiKey_Escape);
  driver.frames(1);
  EXPECT_FALSE(seen.close);
  EXPECT_TRUE(driver.has("Descartar alterações?", "discard_changes_prompt"));
  EXPECT_EQ(form.name, "2");  // leaving the field kept what was typed
  struct Step {
    const char* what;
    std::function<void()> act;
    bool closed;
  };
  const Step steps[] = {
      {"Enter keeps editing", [&] { driver.key(ImGuiKey_Enter); }, false},
      {"Escape keeps editing", [&] { driver.key(ImGuiKey_Escape); }, false},
      {"Tab, Enter discards", [&] { driver.key(ImGuiKey_Tab); driver.key(ImGuiKey_Enter); }, true},
      {"a click on Descartar", [&] { ASSERT_TRUE(driver.click("Descartar", "discard_changes_prompt")); }, true},
  };
  // The answer before closed the question, so each step raises it again through the flag and lets
  // it be drawn before acting.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    form.discard_prompt = true;
    driver.frames(2);
    seen = {};
    step.act();
    driver.frames(1);
    // The question goes away after each of the answers; close is what tells discarding from
    // editing on.
    EXPECT_EQ(seen.close, step.closed);
    EXPECT_FALSE(form.discard_prompt);
    EXPECT_FALSE(driver.has("Descartar alterações?"));
  }
  // Back to no changes: Escape closes at once.
  form.name = "Docs";
  redraw();
  driver.key(ImGuiKey_Escape);
  EXPECT_TRUE(seen.close);
}

// An open drop-down list takes Escape: the list closes, the editor stays.
TEST_F(JobEditorTest, EscapeInADropDownListClosesOnlyTheList) {
  form.show_advanced = true;
  redraw();
  ASSERT_TRUE(driver.click("bandwidth_combo"));
  driver.frames(2);
  // The closed box shows the current choice, so this other option being found means that the list
  // is open.
  ASSERT_TRUE(driver.has("50 MB/s"));
  driver.key(ImGuiKey_Escape);
  driver.frames(1);
  EXPECT_FALSE(driver.has("50 MB/s"));
  EXPECT_FALSE(seen.close);
  // The key was used up by the list, so the editor neither closed nor asked.
  EXPECT_FALSE(form.discard_prompt);
}

// The application's check of the source path: a warning for the path it
// was made for, saving still allowed.
TEST_F(JobEditorTest, SourceFolderWarningsFollowTheCheck) {
  using Kind = SourceFolderCheck::Kind;
  blur();  // the name field lets go of the typing
  form.name = "Fotos";
  form.source_path = "/media/disco/Fotos";
  form.remote_name = "gdrive";
  const struct {
    SourceFolderCheck check;
    const char* shown;  // a part of the warning; none: no warning
  } cases[] = {
      {{"/media/disco/Fotos", Kind::Missing}, "não existe agora"},
      {{"/media/disco/Fotos", Kind::NotFolder}, "não é uma pasta"},
      {{"/media/disco/Fotos", Kind::Unreadable}, "não pode ser lida"},
      {{"/media/disco/Fotos", Kind::Readable}, nullptr},
      {{"/media/disco", Kind::Missing}, nullptr},  // made for another path
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown ? c.shown : "none");
    std::optional<SourceFolderCheck> check = c.check;
    driver.setBody([&] {
      const JobEditorAction r = showJobEditor(form, remotes, settings, darkPalette(), check);
      if (r.saved_job) seen.saved_job = r.saved_job;
    });
    redraw();
    bool warned = false;
    for (const auto& item : driver.items()) {
      for (const char* part : {"não existe agora", "não é uma pasta", "não pode ser lida"}) {
        if (item.label.find(part) != std::string::npos) warned = true;
      }
    }
    EXPECT_EQ(warned, c.shown != nullptr);
    if (c.shown) {
      EXPECT_TRUE(driver.has(c.shown));
    }
    ASSERT_TRUE(driver.click("Salvar Tarefa"));
    EXPECT_TRUE(seen.saved_job);
  }
}

// The command preview is the run's argument list: the bandwidth choice
// shows as the run passes it.
TEST_F(JobEditorTest, CommandPreviewShowsTheBandwidthLimitAsRunsPassIt) {
  // A limit loses its "B/s" on the way to the flag: "10 MB/s" becomes 10M. No limit means no flag
  // at all, rather than a limit of zero.
  const struct {
    const char* choice;
    const char* flag;
  } cases[] = {{"10 MB/s", "--bwlimit=10M"}, {"2 MB/s", "--bwlimit=2M"}, {"Ilimitado", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    form.bandwidth = c.choice;
    driver.frames(1);
    const ui::ItemRecord* preview = driver.find("rclone copy ");
    ASSERT_TRUE(preview);
    // The flag has to be there exactly when one is expected.
    EXPECT_EQ(preview->label.find("--bwlimit") != std::string::npos, c.flag != nullptr);
    if (c.flag) {
      EXPECT_NE(preview->label.find(c.flag), std::string::npos);
    }
    // The remote list is empty, so the editor has no traits to go by either and the two texts must
    // match as a whole.
    EXPECT_EQ(preview->label, jobCommandPreview(jobFromForm(form), settings, RemoteTraits{}));
  }
}

// The chip beside the chosen remote shows its connection state; a failure
// tells why on hover.
TEST_F(JobEditorTest, RemoteChipShowsTheRemotesState) {
  const struct {
    RemoteStatus status;
    const char* chip;
  } cases[] = {
      {RemoteStatus::untested(), "● Não testado"},
      {RemoteStatus::testing(), "● Testando…"},
      {RemoteStatus::connected(), "● Conectado"},
      {RemoteStatus::failed("Sem conexão com o servidor.", "dial tcp: refused"), "● Falha"},
  };
  form.remote_name = "nuvem";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chip);
    // Built anew for each case, so that nothing but the status differs.
    remotes = {remote("nuvem", RemoteKind::other("sftp"))};
    remotes[0].status = c.status;
    driver.frames(2);
    EXPECT_TRUE(driver.has(c.chip));
    EXPECT_FALSE(driver.has("ONLINE"));
  }
  // The last case left the remote failed, so its chip is there to hover.
  ASSERT_TRUE(driver.hover("● Falha"));
  // The readable sentence comes first, then rclone's own text after a blank line.
  EXPECT_TRUE(driver.has("Sem conexão com o servidor.\n\nrclone: dial tcp: refused", "tooltip"));
  form.remote_name = "outro";  // not listed: no state to show
  driver.frames(2);
  for (const auto& c : cases) EXPECT_FALSE(driver.has(c.chip));
}

}  // namespace
}  // namespace quelmira::ui
