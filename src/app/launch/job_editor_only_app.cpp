/*
 * Runs the job editor by itself: the constructor prepares fonts, sample data and settings once,
 * then each frame feeds a pending folder answer into the form, draws the editor and acts on its
 * folder request alone.
 */
#include "app/launch/job_editor_only_app.hpp"

#include "app/folder_answer.hpp"
#include "app/glyph_requests.hpp"
#include "app/launch/remote_sample.hpp"
#include "app/source_folder.hpp"
#include "model/storage.hpp"
#include "ui/fonts.hpp"

namespace quelmira {

JobEditorOnlyApp::JobEditorOnlyApp(AppHost& host) : host_(host) {
  if (currentFonts().empty()) setCurrentFonts(buildFonts(host.fontAtlas()));
  host.applyStyle(ResolvedTheme::Dark);
  form = ui::sampleJobForm();
  remotes = {sampleRemote()};
  settings = loadSettings();
}

void JobEditorOnlyApp::frame() {
  // Taken before the source check, so a folder just chosen is checked and drawn in this same
  // frame.
  if (auto answer = host_.folderChooser().takeAnswer()) ui::applyFolderAnswer(form, toFolderAnswer(*answer));
  refreshSourceCheck(source_check, form.source_path);
  const ui::JobEditorAction action =
      ui::showJobEditor(form, remotes, settings, buildPalette(theme, OsTheme::Dark), source_check);
  if (action.choose_folder) host_.folderChooser().open("Selecionar pasta de origem", host_.repaintHandle());
  requestGlyphsForEditorForm(form);
  requestFontRebakeIfWanted(host_);
}

}  // namespace quelmira
