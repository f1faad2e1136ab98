// Deleting a job from its card and putting it back with "Desfazer".
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "app_fixture.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

BackupJob storedJob(std::string id, std::string name) {
  BackupJob job = newJob(std::move(name), "/srv/dados", "gdrive", "Backups", BackupMode::Copy);
  job.id = std::move(id);
  return job;
}

// A past run of 4 files: what the history keeps for a deleted job.
RunRecord pastRun() {
  RunRecord r;
  r.started = r.ended = toLocal(UtcInstant{std::chrono::seconds(1'700'000'000)});
  r.result = RunResult::Success;
  r.success = true;
  r.files = 4;
  return r;
}

// Without rclone on PATH, so nothing external runs.
class JobDeletion : public testing::AppFixture {
 protected:
  void SetUp() override {
    fs::create_directories(env.root() / "emptybin");
    env.set("PATH", (env.root() / "emptybin").string());
  }
  static fs::path jobsFile() { return configDir() / "jobs.json"; }
  std::vector<std::string> shownIds() const {
    std::vector<std::string> ids;
    for (const BackupJob& j : app->jobs) ids.push_back(j.id);
    return ids;
  }
};

// Desfazer puts the job back as it was: the same id in the same place,
// jobs.json byte for byte (also when it was spelled otherwise than this
// program writes it), and its history.
TEST_F(JobDeletion, UndoPutsTheJobBackExactly) {
  struct Case {
    const char* deleted;
    bool respelled;  // jobs.json written by hand, with its own spacing
  };
  const Case cases[] = {{"job-a", false}, {"job-b", false}, {"job-c", false}, {"job-b", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.deleted) + (c.respelled ? " respelled" : ""));
    ASSERT_FALSE(saveJobs({storedJob("job-a", "Alfa"), storedJob("job-b", "Beta"), storedJob("job-c", "Gama")}));
    if (c.respelled) {
      std::string text = readAll(jobsFile());
      for (std::size_t at = 0; (at = text.find("\n", at)) != std::string::npos; at += 3) text.replace(at, 1, "\n\n ");
      writeAll(jobsFile(), text);
      ASSERT_TRUE(loadJobs());
    }
    ASSERT_FALSE(appendRunHistory(c.deleted, pastRun()));
    start();
    const std::string before = readAll(jobsFile());
    const std::vector<std::string> ids = shownIds();

    ASSERT_TRUE(driver.click("delete", c.deleted));
    driver.frames(1);
    const std::vector<std::string> after = shownIds();
    EXPECT_EQ(std::count(after.begin(), after.end(), c.deleted), 0);
    ASSERT_TRUE(loadJobs());
    EXPECT_EQ(loadJobs()->size(), 2u);
    const std::string name = c.deleted == std::string("job-a") ? "Alfa" : c.deleted == std::string("job-b") ? "Beta" : "Gama";
    EXPECT_TRUE(driver.has("Rotina '" + name + "' excluída —", "deleted_job_notice"));

    ASSERT_TRUE(driver.click("Desfazer", "deleted_job_notice"));
    driver.frames(1);
    EXPECT_EQ(readAll(jobsFile()), before);
    EXPECT_EQ(shownIds(), ids);
    ASSERT_FALSE(app->runHistory[c.deleted].empty());
    EXPECT_EQ(app->runHistory[c.deleted].back().files, 4u);
    EXPECT_FALSE(driver.has("excluída", "deleted_job_notice"));
    app.reset();
  }
}

// The deleted card keeps its place as a row while the pointer is on it or
// on the cards after it: a second click on the trash icon's spot, later
// than a double-click, lands on nothing (the next card's icon is not
// there), and deleting the next card too moves nothing; the cards close up
// once the pointer is elsewhere. The latest row's "Desfazer" puts its job
// back in its place.
TEST_F(JobDeletion, DeletedCardsKeepTheirPlacesWhileThePointerIsOnThem) {
  ASSERT_FALSE(saveJobs({storedJob("job-a", "Alfa"), storedJob("job-b", "Beta"), storedJob("job-c", "Gama")}));
  start();
  const auto trashY = [&](const char* job) {
    const ui::ItemRecord* trash = driver.find("delete", job);
    return trash ? trash->min_y : -1.0f;
  };
  const auto pause = [&] {
    for (int i = 0; i < 30; ++i) driver.frames(1);  // past the double-click time
  };
  const float first_y = trashY("job-a");
  const float b_y = trashY("job-b");
  const float c_y = trashY("job-c");
  ASSERT_TRUE(driver.click("delete", "job-a"));
  driver.frames(1);
  EXPECT_EQ(shownIds(), (std::vector<std::string>{"job-b", "job-c"}));
  EXPECT_TRUE(driver.has("Rotina 'Alfa' excluída —", "deleted_job_row"));
  EXPECT_TRUE(driver.has("Desfazer", "deleted_job_row"));
  EXPECT_EQ(trashY("job-b"), b_y) << "the next card moved under the pointer";

  pause();
  driver.io().MouseDown[0] = true;  // the second click, on the same spot
  driver.frames(1);
  driver.io().MouseDown[0] = false;
  driver.frames(2);
  EXPECT_EQ(loadJobs()->size(), 2u);

  // On to the next card, and it goes too: nothing moves.
  pause();
  ASSERT_TRUE(driver.click("delete", "job-b"));
  driver.frames(1);
  EXPECT_EQ(shownIds(), std::vector<std::string>{"job-c"});
  EXPECT_TRUE(driver.has("Rotina 'Alfa' excluída —", "deleted_job_row"));
  EXPECT_TRUE(driver.has("Rotina 'Beta' excluída —", "deleted_job_row"));
  EXPECT_EQ(driver.findAll("Desfazer").size(), 2u) << "the latest row's and the notice's";
  EXPECT_EQ(trashY("job-c"), c_y);

  // "Desfazer" on the row: Beta takes its place back.
  ASSERT_TRUE(driver.click("Desfazer", "deleted_job_row"));
  driver.frames(1);
  EXPECT_EQ(shownIds(), (std::vector<std::string>{"job-b", "job-c"}));
  EXPECT_EQ(trashY("job-b"), b_y);
  EXPECT_TRUE(driver.has("Rotina 'Alfa' excluída —", "deleted_job_row"));

  // The pointer elsewhere: the cards close up.
  ASSERT_TRUE(driver.hover("Nova Tarefa"));
  driver.frames(1);
  EXPECT_FALSE(driver.has("excluída", "deleted_job_row"));
  EXPECT_EQ(trashY("job-b"), first_y);
  EXPECT_EQ(loadJobs()->size(), 2u);
}

// jobs.json changed by someone else after the delete: the undo keeps that
// change and puts the job back after the job it followed.
TEST_F(JobDeletion, UndoAfterAnotherChangeKeepsItAndTheOrder) {
  ASSERT_FALSE(saveJobs({storedJob("job-a", "Alfa"), storedJob("job-b", "Beta"), storedJob("job-c", "Gama")}));
  start();
  ASSERT_TRUE(driver.click("delete", "job-b"));
  driver.frames(1);
  modifyJobsFile({}, [](std::vector<BackupJob>& stored) { stored.push_back(storedJob("job-d", "Delta")); });
  ui::JobsPageAction undo;
  undo.undo_delete = true;
  app->applyJobsPageAction(undo);
  const auto stored = loadJobs();
  ASSERT_TRUE(stored);
  std::vector<std::string> ids;
  for (const BackupJob& j : *stored) ids.push_back(j.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"job-a", "job-b", "job-c", "job-d"}));
  EXPECT_EQ(shownIds(), ids);
}

// After the undo time the notice goes by itself, on one timed repaint;
// the deletion stays and the history file is kept.
TEST_F(JobDeletion, NoticeGoesAfterTheUndoTime) {
  ASSERT_FALSE(saveJobs({storedJob("job-a", "Alfa"), storedJob("job-b", "Beta")}));
  ASSERT_FALSE(appendRunHistory("job-a", pastRun()));
  start();
  app->deletionUndoTime = std::chrono::milliseconds(1500);
  const auto deleted_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(driver.click("delete", "job-a"));
  // The file watcher's own repaint comes and goes meanwhile.
  pumpUntil([] { return false; }, 0.5);
  ASSERT_TRUE(driver.has("Rotina 'Alfa' excluída —", "deleted_job_notice"));
  // Nothing asks for a frame until the time is over; then a repaint does.
  const int repaints = host.repaints.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (host.repaints.load() == repaints && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(std::chrono::steady_clock::now() - deleted_at, std::chrono::milliseconds(1500));
  driver.frames(1);
  EXPECT_FALSE(driver.has("Desfazer", "deleted_job_notice"));
  EXPECT_EQ(loadJobs()->size(), 1u);
  EXPECT_FALSE(loadRunHistory("job-a").empty());
}

}  // namespace
}  // namespace quelmira
