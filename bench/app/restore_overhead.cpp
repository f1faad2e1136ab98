// A restore of a whole backup clicked in the real program under Xvfb,
// against the identical bare `rclone copy` from the job's destination into
// a new folder (same arguments, output thrown away), alternating, fresh
// folders each time: 20,000 files of 512 bytes on a local remote. In the
// program: "Restaurar" on the job's card, "Selecionar tudo", "Restaurar"
// (its dry run says what would happen), then "Confirmar", from whose click
// the clock runs until the restore's rclone has been reaped by the program
// and its files are in place (its staging folder is gone).
// Reports the wall ratio (goal at most 1.05) and the program's own CPU, all
// its threads, against rclone's (goal at most 5 %).
//
// Usage: bench_app_restore_overhead [files] [rounds]
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "model/storage.hpp"
#include "program_bench.hpp"
#include "rclone/backup_command.hpp"
#include "rclone/restore.hpp"

using namespace quelmira;
namespace fs = std::filesystem;

using bench::countFiles;
using bench::now;
using bench::ProcCpu;
using bench::procCpu;
using bench::runBare;
using bench::Sample;

namespace {

using Point = std::pair<int, int>;

// Where the restore panel's controls are, from the same steps taken in the
// application drawn headless at the window's size.
struct PanelControls {
  Point select_all, restore, confirm;
};

std::optional<Point> centreOf(const ui::ItemRecord* item) {
  if (!item) return std::nullopt;
  return Point{static_cast<int>((item->min_x + item->max_x) / 2), static_cast<int>((item->min_y + item->max_y) / 2)};
}

// The lowest control of the panel whose label holds `text` (the action
// bar's button, not the header's title).
const ui::ItemRecord* lowest(const testing::UiDriver& driver, std::string_view text) {
  const ui::ItemRecord* found = nullptr;
  for (const ui::ItemRecord* item : driver.findAll(text)) {
    if (item->scope.find("restore_panel") == std::string::npos) continue;
    if (!found || item->min_y > found->min_y) found = item;
  }
  return found;
}

std::optional<PanelControls> panelControls(const BackupJob& job) {
  testing::HeadlessHost host;
  testing::UiDriver driver;
  BackupApp app(host, processEnvironment());
  driver.setBody([&] { app.frame(); });
  const auto waitFor = [&](const std::function<bool()>& ready) {
    for (int i = 0; i < 3000 && !ready(); ++i) {
      driver.frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    driver.frames(3);
    return ready();
  };
  if (!waitFor([&] { return !app.rcloneChecking() && !app.remotes.empty() && app.remotes[0].total_text; }))
    return std::nullopt;
  if (!driver.click("restore", job.id) || !waitFor([&] { return app.restorePanel.open && !app.restorePanel.listing; }))
    return std::nullopt;
  const ui::ItemRecord* select_all = driver.find("Selecionar tudo", "restore_panel");
  if (!select_all) select_all = driver.find("select_all", "restore_panel");
  const auto tick = centreOf(select_all);
  if (!tick || !driver.click(select_all->label, "restore_panel")) return std::nullopt;
  driver.frames(2);
  const ui::ItemRecord* restore = lowest(driver, "Restaurar");
  const auto restore_at = centreOf(restore);
  if (!restore_at || !driver.click(restore->label, "restore_panel") ||
      !waitFor([&] { return app.restorePanel.stage == ui::RestoreStage::Confirming; }))
    return std::nullopt;
  const auto confirm = centreOf(driver.find("Confirmar", "restore"));
  if (!confirm) return std::nullopt;
  return PanelControls{*tick, *restore_at, *confirm};
}

// Rests the pointer on (x, y) in the program's window, lets it draw the
// hover, and clicks there.
void clickAt(bench::XTestClicker& clicker, const Point& at) {
  const std::string move = "xdotool search --onlyvisible --name '^Quelmira Backup Utility$' mousemove --window %1 " +
                           std::to_string(at.first) + " " + std::to_string(at.second);
  if (std::system(move.c_str()) != 0) std::fprintf(stderr, "pointer move failed\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  clicker.click();
}

// Waits until the program has reaped a child since `before`, up to
// `limit` seconds; false when none was.
bool awaitReaped(pid_t pid, const ProcCpu& before, double limit) {
  const double t0 = now();
  while (procCpu(pid).children == before.children) {
    if (now() - t0 > limit) return false;
    if (const pid_t child = bench::firstChild(pid); child > 0) bench::awaitExit(child, limit);
    else std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Whether a restore's staging folder is in one of the program's new
// folders under `home`.
bool stagingLeft(const fs::path& home) {
  std::error_code error;
  for (fs::directory_iterator it(home, error), end; !error && it != end; it.increment(error)) {
    if (!it->path().filename().string().starts_with("Restaurado - ")) continue;
    std::error_code inner;
    for (fs::directory_iterator in(it->path(), inner), last; !inner && in != last; in.increment(inner)) {
      if (in->path().filename().string().starts_with(kRestoreStagingPrefix)) return true;
    }
  }
  return false;
}

// One restore in the program, timed from the click on "Confirmar".
Sample restoreInProgram(int card_x, int card_y, const PanelControls& panel, const fs::path& home) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl(QUELMIRA_EXE, QUELMIRA_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (std::system("xdotool search --sync --onlyvisible --name '^Quelmira Backup Utility$' > /dev/null") != 0)
    std::fprintf(stderr, "window not found\n");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // The start-up look-ups (more of them on a first start, before rclone's
  // answers are cached) must be over: the steps below count reaped
  // children, and a look-up reaped late would be taken for the listing or
  // the dry run, leaving that one to run into the timed span.
  if (!bench::awaitNoChildren(pid, 60)) std::fprintf(stderr, "the program never went quiet\n");
  bench::XTestClicker clicker;
  if (!clicker.ok()) std::fprintf(stderr, "no display for the click\n");
  ProcCpu before = procCpu(pid);
  clickAt(clicker, {card_x, card_y});
  if (!awaitReaped(pid, before, 60)) std::fprintf(stderr, "the panel listed nothing\n");
  clickAt(clicker, panel.select_all);
  before = procCpu(pid);
  clickAt(clicker, panel.restore);
  if (!awaitReaped(pid, before, 120) || !bench::awaitNoChildren(pid, 120)) std::fprintf(stderr, "no dry run\n");
  // The pointer rests on "Confirmar" before the clock starts.
  const std::string move = "xdotool search --onlyvisible --name '^Quelmira Backup Utility$' mousemove --window %1 " +
                           std::to_string(panel.confirm.first) + " " + std::to_string(panel.confirm.second);
  if (std::system(move.c_str()) != 0) std::fprintf(stderr, "pointer move failed\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  bench::settleDisk();
  before = procCpu(pid);
  const bench::SideCpu side = bench::SideCpu::now();
  const double t0 = now();
  clicker.click();
  if (!awaitReaped(pid, before, 300)) std::fprintf(stderr, "no restore\n");
  for (const double t1 = now(); stagingLeft(home) && now() - t1 < 60;) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  Sample s;
  s.wall = now() - t0;
  bench::SideCpu::now().addSince(side, s);
  const ProcCpu after = procCpu(pid);
  s.ours_cpu = after.self - before.self;
  s.rclone_cpu = after.children - before.children;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return s;
}

// The folders the program restored into (its default new folders).
std::size_t takeRestoredFolders(const fs::path& home) {
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(home)) {
    if (entry.path().filename().string().starts_with("Restaurado - ")) {
      files += countFiles(entry.path());
      fs::remove_all(entry.path());
    }
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  int exit_code = 0;
  const auto bench = bench::setUpProgramBench("bench_app_restore_overhead", "backup made for the restore", files,
                                              rounds, "restore", backupArguments, exit_code);
  if (!bench) return exit_code;
  const Sample backup = runBare(bench->args);
  std::printf("  backup: %zu files in %.2f s\n", countFiles(bench->target), backup.wall);
  const auto panel = panelControls(bench->job);
  if (!panel) {
    std::printf("bench_app_restore_overhead: the restore panel's controls were not found\n");
    return 1;
  }
  takeRestoredFolders(bench->root / "home");  // what the headless steps may have left
  const fs::path bare_folder = bench->root / "bare-restore";
  RestoreRequest request =
      makeRestoreRequest(bench->job, loadSettings(), "", bare_folder.string(), "rclone", {}, {});
  const std::vector<std::string> args = restoreArguments(request);
  std::printf("restore overhead: command: rclone");
  for (const auto& a : args) std::printf(" %s", a.c_str());
  std::printf("\n");
  bench::Rounds figures;
  // Round 0 warms up and is not counted: the very first copy into this file
  // system is the fastest of a whole run (2.5-3.0 s against 3.2-5.0 s for
  // every later one, bare or not), as nothing freed yet has to be discarded
  // by the disk underneath (the root file system is mounted with `discard`).
  // The order within a round alternates, so neither side always runs right
  // after the other's files were removed.
  for (int round = 0; round <= rounds; ++round) {
    Sample bare, prog;
    std::size_t bare_files = 0, prog_files = 0;
    const auto bareSide = [&] {
      fs::remove_all(bare_folder);
      bare = runBare(args);
      bare_files = countFiles(bare_folder);
      fs::remove_all(bare_folder);
    };
    const auto programSide = [&] {
      prog = restoreInProgram(bench->click_x, bench->click_y, *panel, bench->root / "home");
      prog_files = takeRestoredFolders(bench->root / "home");
    };
    if (round % 2 == 0) bareSide(), programSide();
    else programSide(), bareSide();
    if (round == 0) {
      std::printf("  warm-up: bare %.2f s | program %.2f s (not counted)\n", bare.wall, prog.wall);
      continue;
    }
    figures.add(bare, bare_files, prog, prog_files);
  }
  figures.report("restore overhead", 5.0);
  return 0;
}
