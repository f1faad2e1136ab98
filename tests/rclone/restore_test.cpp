// Restoring from a job's backup with the real rclone: a local folder behind
// an alias remote (the backup), `rclone serve sftp` and `webdav` for
// network remotes; every end of a restore leaves the user's files as they
// were.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "fake_program.hpp"
#include "model/text_format.hpp"
#include "model/worker_threads.hpp"
#include "rclone/process.hpp"
#include "rclone/process_registry.hpp"
#include "rclone/restore.hpp"
#include "rclone_servers.hpp"
#include "restore_staging.hpp"
#include "test_env.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;
using testing::EventLog;
using testing::readFile;
using testing::writeFile;

// Maps each file's path below `root` to its content, so one comparison catches missing, extra and
// changed files alike.
std::map<std::string, std::string> tree(const fs::path& root) { return testing::treeOf(root); }

// The single quotes keep names such as "[a]*.txt" from being expanded by the shell. A path that
// contains a single quote would not work here.
void setModified(const fs::path& path, const std::string& when) {
  ASSERT_EQ(std::system(("touch -d '" + when + "' '" + path.string() + "'").c_str()), 0);
}

// Draining empties the log, so the next call sees only events posted after this one. Without a
// JobFinished a default record comes back; with several, the last one counts.
RunRecord finishedRecord(EventLog& log) {
  RunRecord record;
  for (const WorkerEvent& e : log.drain()) {
    if (auto* f = e.get<WorkerEvent::JobFinished>()) record = f->record;
  }
  return record;
}

// Sets up a backup of six small files behind an alias remote, all in one temporary folder with its
// own rclone.conf. The tests build a request from the job, run it and compare the target folder
// with backed_up_.
class Restore : public ::testing::Test {
 protected:
  void SetUp() override {
    // "bk:" is the backups' root; the job's destination is "bk:docs".
    writeFile(dir_ / "rclone.conf", "[bk]\ntype = alias\nremote = " + root().string() + "\n");
    env_.set("RCLONE_CONFIG", (dir_ / "rclone.conf").string());
    // The contents add up to 6 + 5 + 10 + 10 + 4 + 4 = 39 bytes, a total that later tests rely on.
    // "[a]*.txt" is a literal name that would match a.txt and ab.txt if it were read as a pattern.
    const std::map<std::string, std::string> files{
        {"notas.txt", "notas\n"},   {"a.txt", "alfa\n"},          {"ab.txt", "alfa beta\n"},
        {"[a]*.txt", "colchetes\n"}, {"fotos/2024/x.jpg", "x24\n"}, {"fotos/2023/y.jpg", "y23\n"}};
    for (const auto& [name, content] : files) {
      fs::create_directories((backup() / name).parent_path());
      writeFile(backup() / name, content);
      // A fixed date lets the tests place local files clearly before or after the backup's copies.
      setModified(backup() / name, "2024-01-01 12:00");
    }
    backed_up_ = files;
  }

  fs::path root() const { return dir_ / "raiz"; }
  fs::path backup() const { return root() / "docs"; }
  // SetUp does not create this folder; tests that restore into the source do so themselves.
  fs::path source() const { return dir_ / "origem"; }

  // The id is fixed because the tests that stop a run pass "job-docs" to cancelJob.
  BackupJob job(const std::string& remote_path = "docs") const {
    BackupJob j = newJob("Docs", source().string(), "bk", remote_path, BackupMode::Copy);
    j.id = "job-docs";
    return j;
  }

  // An empty `version` asks for the latest state. A job without an id, which is what the default
  // argument is, stands for the fixture's own job().
  RestoreRequest request(EventLog& log, const fs::path& to, const std::string& version = {},
                         const BackupJob& j = BackupJob{}) const {
    return makeRestoreRequest(j.id.empty() ? job() : j, AppSettings{}, version, to.string(), "rclone",
                              log.channel.first, log.repaint());
  }

  // runRestore works on the calling thread here, so its final event is already in the log when it
  // returns.
  static RunRecord run(RestoreRequest r, EventLog& log) {
    runRestore(std::move(r));
    return finishedRecord(log);
  }

  testing::TempDir dir_;
  testing::ScopedEnv env_;
  // What a complete restore has to produce. A test that adds a file to the backup and compares
  // whole trees has to add it here too.
  std::map<std::string, std::string> backed_up_;
};

TEST(RestoreRules, ChosenPathsAreMatchedLiterally) {
  // is_dir runs parallel to `paths`. Left empty, it means that nothing is known about a path,
  // which may then be a file or a folder.
  struct Case {
    std::string from;
    std::string version;
    std::vector<std::string> paths;
    std::vector<bool> is_dir;
    std::vector<std::string> rules;
  };
  const std::vector<Case> cases{
      {"bk:docs", "", {}, {}, {}},
      {"bk:", "", {}, {}, {"- /quelmira-versoes/**"}},
      {"bk:/", "", {"a.txt"}, {false}, {"- /quelmira-versoes/**", "+ /a.txt", "- **"}},
      {"bk:quelmira-versoes/2026-12-16T06-44-00Z", "2026-12-16T06-44-00Z", {}, {}, {}},
      {"bk:docs", "", {"fotos/2024/", "[a]*.txt"}, {true, false}, {"+ /fotos/2024/**", "+ /\\[a\\]\\*.txt", "- **"}},
      {"bk:docs", "", {"/{x}?\\y"}, {}, {"+ /\\{x\\}\\?\\\\y", "+ /\\{x\\}\\?\\\\y/**", "- **"}},
      {"bk:docs", "", {"nome com espaço "}, {false}, {"+ /nome com espaço[ ]", "- **"}},
  };
  for (const Case& c : cases) {
    RestoreRequest r;
    r.from = c.from;
    r.version = c.version;
    r.paths = c.paths;
    r.path_is_dir = c.is_dir;
    EXPECT_EQ(restoreFilterRules(r), c.rules) << c.from;
  }
}

TEST(RestoreFolder, DefaultNameIsSafeAndDated) {
  testing::ScopedEnv env;
  env.set("HOME", "/home/ana");
  BackupJob j;
  j.name = "Fotos/2024: *novas*";
  DateTime at;
  at.instant = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours{6} + std::chrono::minutes{4};
  // The slash, the colon and both asterisks of the job's name each become a dash, so "Fotos/2024:
  // *novas*" stays a single folder name. The time is written 06h04, without a colon.
  EXPECT_EQ(defaultRestoreFolder(j, at), "/home/ana/Restaurado - Fotos-2024- -novas- - 16-12-2026 06h04");
}

TEST_F(Restore, WholeBackupAndChosenPathsIntoANewFolder) {
  // One log serves both runs, because each call of run() drains it.
  EventLog log;
  const RunRecord whole = run(request(log, dir_ / "tudo"), log);
  EXPECT_EQ(whole.result, RunResult::Success) << whole.message;
  EXPECT_EQ(whole.kind, RunKind::Restore);
  EXPECT_EQ(whole.restore_target, (dir_ / "tudo").string());
  EXPECT_EQ(whole.restore_version, "");
  // All six files, and the 39 bytes they add up to in SetUp.
  EXPECT_EQ(whole.files, 6U);
  EXPECT_EQ(whole.bytes, 39U);
  EXPECT_EQ(whole.message, "Restauração de 'Docs' concluída: 6 arquivo(s) (" + formatSize(39) + ") em " + (dir_ / "tudo").string() + ".");
  EXPECT_EQ(tree(dir_ / "tudo"), backed_up_);

  // A folder and a name made of glob characters: nothing else comes along
  // ("[a]*.txt" as a pattern would bring a.txt and ab.txt).
  RestoreRequest chosen = request(log, dir_ / "escolhidos");
  chosen.paths = {"fotos/2024", "[a]*.txt"};
  chosen.path_is_dir = {true, false};
  EXPECT_EQ(run(std::move(chosen), log).result, RunResult::Success);
  EXPECT_EQ(tree(dir_ / "escolhidos"),
            (std::map<std::string, std::string>{{"[a]*.txt", "colchetes\n"}, {"fotos/2024/x.jpg", "x24\n"}}));
}

TEST_F(Restore, LinksStoredAsLinksComeBackAsLinks) {
  // What a backup with --links leaves on a local disk: the link itself.
  fs::create_symlink("notas.txt", backup() / "atalho");
  EventLog log;
  BackupJob with_links = job();
  // The job's own link setting has to reach the restore, which is given nothing else about links.
  with_links.symlinks = SymlinkMode::Copy;
  EXPECT_EQ(run(request(log, dir_ / "com-links", {}, with_links), log).result, RunResult::Success);
  // is_symlink looks at the link itself. Comparing the contents alone would not do, as a copied
  // file would read the same as a link to it.
  ASSERT_TRUE(fs::is_symlink(dir_ / "com-links" / "atalho"));
  EXPECT_EQ(fs::read_symlink(dir_ / "com-links" / "atalho"), "notas.txt");
}

TEST_F(Restore, NothingInANewFolderIsOverwritten) {
  // One of the six names is taken in the target, with other content and a later date than the
  // backup's copy.
  fs::create_directories(dir_ / "destino");
  writeFile(dir_ / "destino/notas.txt", "minhas notas\n");
  EventLog log;
  RestoreRequest r = request(log, dir_ / "destino");
  const RestorePlan plan = planRestore(r);
  EXPECT_TRUE(plan.success) << plan.message;
  // notas.txt is left out of the plan, and the run below has to reach the same count of five.
  EXPECT_EQ(plan.files, 5U);
  EXPECT_EQ(plan.would_replace, 0U);
  const RunRecord record = run(std::move(r), log);
  EXPECT_EQ(record.files, 5U);
  EXPECT_EQ(readFile(dir_ / "destino/notas.txt"), "minhas notas\n");
}

TEST_F(Restore, IntoTheSourceANewerLocalFileIsKeptUnlessAsked) {
  // Three local files cover the cases: newer than the backup's copy, older, and identical in
  // content and time. The other three backed-up files are missing from the source.
  fs::create_directories(source());
  writeFile(source() / "notas.txt", "editada depois do backup\n");  // newer than the backup's copy
  setModified(source() / "notas.txt", "2025-06-01 12:00");
  writeFile(source() / "a.txt", "antiga\n");  // older
  setModified(source() / "a.txt", "2023-06-01 12:00");
  writeFile(source() / "ab.txt", "alfa beta\n");  // the same as the backup's
  setModified(source() / "ab.txt", "2024-01-01 12:00");

  EventLog log;
  RestoreRequest keep = request(log, source());
  keep.into_source = true;
  const RestorePlan plan = planRestore(keep);
  ASSERT_TRUE(plan.success) << plan.message;
  EXPECT_EQ(plan.files, 4U);  // a.txt, [a]*.txt and the two photos
  // a.txt has 5 bytes, [a]*.txt 10 and each photo 4, so 23 in all. The identical ab.txt and the
  // newer notas.txt are not transferred.
  EXPECT_EQ(plan.bytes, 5U + 10U + 4U + 4U);
  // Only a.txt exists locally and would be overwritten; the other three are new to the source.
  EXPECT_EQ(plan.would_replace, 1U);
  EXPECT_EQ(plan.replace_paths, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(plan.newer_kept, 1U);
  EXPECT_EQ(run(keep, log).result, RunResult::Success);
  EXPECT_EQ(readFile(source() / "notas.txt"), "editada depois do backup\n");
  EXPECT_EQ(readFile(source() / "a.txt"), "alfa\n");

  RestoreRequest replace = request(log, source());
  replace.into_source = true;
  replace.replace_newer = true;
  const RestorePlan replacing = planRestore(replace);
  // The first restore has already brought the rest, so only notas.txt still differs. With
  // replace_newer it counts as replaced and no longer as kept.
  EXPECT_EQ(replacing.files, 1U);
  EXPECT_EQ(replacing.would_replace, 1U);
  EXPECT_EQ(replacing.newer_kept, 0U);
  EXPECT_EQ(run(std::move(replace), log).files, 1U);
  EXPECT_EQ(readFile(source() / "notas.txt"), "notas\n");
}

TEST_F(Restore, AKeptVersionBringsTheFilesAsTheyWereBeforeThatRun) {
  // A run that changes notas.txt and deletes a.txt keeps both in its dated
  // folder, as a job keeping versions does.
  fs::create_directories(source());
  // Rebuilds the source after the backup was made: a.txt is gone, notas.txt has new text and the
  // others hold the same bytes.
  for (const auto& [name, content] : backed_up_) {
    if (name == "a.txt") continue;
    fs::create_directories((source() / name).parent_path());
    writeFile(source() / name, name == "notas.txt" ? "notas novas\n" : content);
  }
  const std::string stamp = "2026-12-16T06-44-00Z";
  // --backup-dir makes the sync move what it would overwrite or delete into the dated folder, here
  // the old notas.txt and a.txt.
  const CommandResult sync = runCommand(
      "rclone", {"sync", source().string(), "bk:docs", "--backup-dir", "bk:quelmira-versoes/docs/" + stamp});
  ASSERT_TRUE(sync.succeeded()) << sync.stderr_bytes;

  EventLog log;
  const RunRecord record = run(request(log, dir_ / "versao", stamp), log);
  EXPECT_EQ(record.result, RunResult::Success) << record.message;
  EXPECT_EQ(record.restore_version, stamp);
  // Only the two files that the run replaced or deleted are in the version, with their earlier
  // content. The unchanged ones do not appear.
  EXPECT_EQ(tree(dir_ / "versao"),
            (std::map<std::string, std::string>{{"a.txt", "alfa\n"}, {"notas.txt", "notas\n"}}));

  // The latest state of a destination at the remote's root leaves the
  // versions folder out.
  RestoreRequest latest = request(log, dir_ / "raiz-restaurada", {}, job(""));
  // The versions folder is asked for by name and still has to stay out, because its exclusion
  // comes before the chosen paths. notas.txt arrives with the text that the sync wrote.
  latest.paths = {"quelmira-versoes", "docs/notas.txt"};
  EXPECT_EQ(run(std::move(latest), log).result, RunResult::Success);
  EXPECT_EQ(tree(dir_ / "raiz-restaurada"),
            (std::map<std::string, std::string>{{"docs/notas.txt", "notas novas\n"}}));
}

// Bytes that tell every offset apart, so that a cut copy is a prefix of
// the whole one and of nothing else.
std::string varied(std::size_t size, char seed) {
  std::string out(size, '\0');
  // i * 131 alone would repeat every 256 bytes; i / 251 shifts the pattern by one every 251 bytes.
  // Offset 0 gives the seed and offset 256 gives the seed plus 1, so a block differs from the one
  // before it.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 251 + seed) & 0xff);
  return out;
}

// The user's own files in a restore's target: one dated in the future,
// one inside a folder the backup also has.
void putUsersFiles(const fs::path& to) {
  fs::create_directories(to / "fotos");
  writeFile(to / "meu-futuro.txt", "escrito pelo usuário\n");
  setModified(to / "meu-futuro.txt", "2031-05-01 12:00");
  writeFile(to / "fotos/minha.jpg", "minha foto\n");
}

// A restore into a folder holding the user's files, ended by `end` once
// rclone has written part of the large file: every file of the user's,
// those there before and the ones written meanwhile, is intact, no file is
// cut short under its final name, no staging folder is left, and what
// arrived is whole. Returns the restore's record.
RunRecord endedMidwayTouchesNoUsersFile(RestoreRequest r, EventLog& log, const std::map<std::string, std::string>& backup,
                                   const std::function<void()>& end) {
  // Copied before `r` is moved into the worker's lambda, since the checks still need the path.
  const fs::path to = r.to;
  putUsersFiles(to);
  std::thread worker([r = std::move(r)]() mutable { runRestore(std::move(r)); });
  // Waits until part of the large file is in the staging folder, so that `end` strikes in the
  // middle of a transfer. The result is checked only after the join, because leaving the function
  // with the thread still running would end the whole program.
  const bool staged = testing::waitUntilStaged(to, "grande.bin");
  writeFile(to / "durante.txt", "escrito durante a restauração\n");
  writeFile(to / "fotos/durante.jpg", "foto durante\n");
  end();
  worker.join();
  EXPECT_TRUE(staged);
  const RunRecord record = finishedRecord(log);
  EXPECT_NE(record.result, RunResult::Success) << record.message;
  // Each of the user's files is erased from this map once it is found intact, so an empty map
  // after the loop means that none is missing.
  std::map<std::string, std::string> users{{"meu-futuro.txt", "escrito pelo usuário\n"},
                                           {"fotos/minha.jpg", "minha foto\n"},
                                           {"durante.txt", "escrito durante a restauração\n"},
                                           {"fotos/durante.jpg", "foto durante\n"}};
  std::uint64_t restored = 0;
  for (const auto& [name, content] : tree(to)) {
    if (users.contains(name)) {
      EXPECT_EQ(content, users[name]) << name;
      users.erase(name);
      continue;
    }
    // Any other file must carry the backup's full content. A name the backup does not hold, such
    // as a leftover partial file, is compared with the marker text and fails.
    EXPECT_EQ(content, backup.contains(name) ? backup.at(name) : "(no backup)") << name;  // never a cut copy
    ++restored;
  }
  EXPECT_TRUE(users.empty());
  EXPECT_FALSE(fs::exists(to / "grande.bin"));
  EXPECT_TRUE(testing::stagingFolders(to).empty());
  // The record may count only the files that reached their final name, even though the run ended
  // early.
  EXPECT_EQ(record.files, restored);
  return record;
}

// A restore of everything in "<remote>:dest" to `to`.
RestoreRequest networkRequest(EventLog& log, const std::string& remote, const fs::path& to) {
  // The source path does not exist and is not needed, because the restore goes to `to`.
  BackupJob j = newJob("Remota", "/nao/importa", remote, "dest", BackupMode::Copy);
  j.id = "job-rede";
  return makeRestoreRequest(j, AppSettings{}, {}, to.string(), "rclone", log.channel.first, log.repaint());
}

TEST_F(Restore, AStopTouchesNoFileOfTheUsersAndLeavesNoCutOne) {
  // At 64 KiB a second the 4 MiB file takes about 64 seconds, so the stop arrives long before it
  // is complete. The small files may or may not have arrived by then.
  env_.set("RCLONE_BWLIMIT", "64k");
  writeFile(backup() / "grande.bin", varied(4 << 20, 'g'));
  backed_up_["grande.bin"] = varied(4 << 20, 'g');
  EventLog log;
  RestoreRequest r = request(log, dir_ / "parcial");
  // The flag is shared between copies of the request, so this handle still reaches the run after
  // `r` has been moved away.
  auto stop = r.stop_requested;
  const RunRecord record = endedMidwayTouchesNoUsersFile(std::move(r), log, backed_up_, [&] {
    // The flag goes up before the process is ended, so it is already set when rclone's exit is
    // looked at. The run then counts as interrupted.
    stop->store(true);
    cancelJob("job-docs");
  });
  EXPECT_EQ(record.result, RunResult::Interrupted);
}

TEST(RestoreOverTheNetwork, AServerThatDiesTouchesNoFileOfTheUsersAndLeavesNoCutOne) {
  // A WebDAV download goes on for what the sockets already hold (a few
  // MiB) once the server is gone: a larger file, read faster.
  struct Case {
    testing::RcloneServer::Protocol protocol;
    const char* limit;
    std::size_t size;
  };
  // The limits keep both transfers going well past the moment the server stops: 4 MiB at 64 KiB a
  // second takes about 64 seconds, and 32 MiB at 1 MiB a second about 32.
  for (const Case& c : {Case{testing::RcloneServer::Protocol::Sftp, "64k", 4 << 20},
                        Case{testing::RcloneServer::Protocol::Webdav, "1M", 32 << 20}}) {
    SCOPED_TRACE(c.limit);
    testing::RcloneServer server(c.protocol, "rede");
    testing::ScopedEnv env;
    env.set("RCLONE_CONFIG", server.configPath().string());
    env.set("RCLONE_BWLIMIT", c.limit);
    // The small file shares the folder "fotos" with files of the user, so a clean-up that removed
    // whole folders would show.
    const std::map<std::string, std::string> backup{{"grande.bin", varied(c.size, 's')}, {"fotos/x.jpg", "foto\n"}};
    for (const auto& [name, content] : backup) {
      fs::create_directories((server.servedDir() / "dest" / name).parent_path());
      writeFile(server.servedDir() / "dest" / name, content);
    }
    testing::TempDir dir;
    EventLog log;
    RestoreRequest r = networkRequest(log, "rede", dir / "aqui");
    // Keeps rclone from repeating its attempts against a server that will not come back.
    r.low_level_retries = 1;
    endedMidwayTouchesNoUsersFile(std::move(r), log, backup, [&] { server.stop(); });
  }
}

TEST_F(Restore, AFileWrittenMeanwhileUnderABackedUpNameIsKept) {
  env_.set("RCLONE_BWLIMIT", "64k");
  // At 64 KiB a second these 320 KiB take about five seconds: long enough to write the user's file
  // meanwhile, short enough to let the run finish.
  writeFile(backup() / "medio.bin", varied(320 << 10, 'm'));
  EventLog log;
  RestoreRequest r = request(log, dir_ / "destino");
  r.paths = {"medio.bin"};
  std::thread worker([r]() mutable { runRestore(std::move(r)); });
  const bool staged = testing::waitUntilStaged(dir_ / "destino", "medio.bin");
  // The backup's copy is still in staging, so its final name was free when the transfer began and
  // is taken when it ends.
  writeFile(dir_ / "destino/medio.bin", "meu\n");
  worker.join();
  ASSERT_TRUE(staged);
  const RunRecord record = finishedRecord(log);
  EXPECT_NE(record.result, RunResult::Success);
  // Stops here if there is no problem to look at, since front() on an empty list is undefined.
  ASSERT_FALSE(record.problems.empty()) << record.message;
  EXPECT_EQ(record.problems.front().path, "medio.bin");
  // The user's four bytes are still there, and nothing of the backup's copy lies beside them.
  EXPECT_EQ(tree(dir_ / "destino"), (std::map<std::string, std::string>{{"medio.bin", "meu\n"}}));
}

TEST_F(Restore, IntoTheSourceAStopWhileReplacingAnOlderFileKeepsIt) {
  env_.set("RCLONE_BWLIMIT", "64k");
  writeFile(backup() / "grande.bin", varied(4 << 20, 'g'));
  setModified(backup() / "grande.bin", "2024-01-01 12:00");
  fs::create_directories(source());
  // Differs from the backup's file in both length and seed, so no mix of the two could pass for
  // either. Its earlier date makes the backup's copy the newer one, which is what lets the restore
  // replace it.
  const std::string local = varied(3 << 20, 'v');  // no backup holds it
  writeFile(source() / "grande.bin", local);
  setModified(source() / "grande.bin", "2023-06-01 12:00");
  // Kept to show that the stopped restore did not touch the file at all, not even to write the
  // same bytes again.
  const auto local_time = fs::last_write_time(source() / "grande.bin");

  EventLog log;
  RestoreRequest r = request(log, source());
  r.into_source = true;
  r.paths = {"grande.bin"};
  auto stop = r.stop_requested;
  std::thread worker([r]() mutable { runRestore(std::move(r)); });
  const bool staged = testing::waitUntilStaged(source(), "grande.bin");
  stop->store(true);
  cancelJob("job-docs");
  worker.join();
  ASSERT_TRUE(staged);
  EXPECT_EQ(finishedRecord(log).result, RunResult::Interrupted);
  // The old file may be replaced only by a finished copy, so after a stop its content and its time
  // are both unchanged.
  EXPECT_EQ(readFile(source() / "grande.bin"), local);
  EXPECT_EQ(fs::last_write_time(source() / "grande.bin"), local_time);
  EXPECT_TRUE(testing::stagingFolders(source()).empty());

  // Complete, the backup's copy takes its place.
  env_.unset("RCLONE_BWLIMIT");
  // The stopped attempt must leave nothing that hinders a second one. Without the bandwidth limit
  // this run goes to its end.
  RestoreRequest again = request(log, source());
  again.into_source = true;
  again.paths = {"grande.bin"};
  const RunRecord record = run(std::move(again), log);
  EXPECT_EQ(record.result, RunResult::Success) << record.message;
  EXPECT_EQ(record.files, 1U);
  EXPECT_EQ(readFile(source() / "grande.bin"), varied(4 << 20, 'g'));
}

TEST_F(Restore, OverAnInterruptedRestoreItCompletesTheCutCopiesAndKeepsTheUsersFiles) {
  writeFile(backup() / "grande.bin", varied(1 << 20, 'g'));
  backed_up_["grande.bin"] = varied(1 << 20, 'g');
  const fs::path to = dir_ / "destino";
  fs::create_directories(to);
  // Copies cut short under their final names, as an earlier version left
  // them (written at the time of the cut, so newer than the backup's).
  writeFile(to / "grande.bin", varied(1 << 20, 'g').substr(0, 300000));
  // "al" is the beginning of "alfa\n", which marks it as a cut copy in the same way as the first
  // 300000 bytes of grande.bin. Such a file is completed even though it is newer than the
  // backup's.
  writeFile(to / "a.txt", "al");
  // The user's: the backup's name, other bytes (longer, and as long).
  writeFile(to / "notas.txt", "outras notas\n");
  // As long as the backup's text but different from its first byte, so comparing sizes alone would
  // take it for the same file.
  writeFile(to / "ab.txt", "ALFA BETA\n");
  // A staging folder of a restore killed earlier, and what is not one.
  const fs::path stale = to / (std::string(kRestoreStagingPrefix) + "antiga");
  // Builds the layout of a staging folder by hand: an owner file next to a folder that holds the
  // partial copies.
  fs::create_directories(stale / kRestoreStagingFiles);
  writeFile(stale / kRestoreStagingOwner, "999999999 1\n");
  writeFile(stale / kRestoreStagingFiles / "grande.bin", "cortado");
  // Has the staging prefix in its name but is a plain file, so it belongs to the user and has to
  // survive.
  writeFile(to / (std::string(kRestoreStagingPrefix) + "um-arquivo"), "do usuário\n");

  EventLog log;
  RestoreRequest r = request(log, to);
  // Planning already clears stale staging folders, as the next checks show, so it is not free of
  // effects on the target.
  const RestorePlan plan = planRestore(r);
  ASSERT_TRUE(plan.success) << plan.message;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(plan.files, 5U);  // all but the two of the user's
  const RunRecord record = run(std::move(r), log);
  // The files that could be restored were, and the two conflicts are reported as errors rather
  // than overwritten or passed over in silence.
  EXPECT_EQ(record.result, RunResult::CompletedWithErrors) << record.message;
  EXPECT_EQ(record.files, 5U);
  EXPECT_EQ(record.errors, 2U);
  ASSERT_EQ(record.problems.size(), 2U);
  // A set, because the order in which the two conflicts are reported does not matter.
  std::set<std::string> kept{record.problems[0].path, record.problems[1].path};
  EXPECT_EQ(kept, (std::set<std::string>{"notas.txt", "ab.txt"}));
  std::map<std::string, std::string> expected = backed_up_;
  expected["notas.txt"] = "outras notas\n";
  expected["ab.txt"] = "ALFA BETA\n";
  expected[std::string(kRestoreStagingPrefix) + "um-arquivo"] = "do usuário\n";
  EXPECT_EQ(tree(to), expected);
}

TEST_F(Restore, AStagingFolderWhoseOwnerRunsStays) {
  env_.set("RCLONE_BWLIMIT", "64k");
  writeFile(backup() / "grande.bin", varied(4 << 20, 'g'));
  EventLog log;
  RestoreRequest r = request(log, dir_ / "destino");
  r.paths = {"grande.bin"};
  auto stop = r.stop_requested;
  std::thread worker([r]() mutable { runRestore(std::move(r)); });
  const bool staged = testing::waitUntilStaged(dir_ / "destino", "grande.bin");
  // Another restore into the same folder plans meanwhile.
  removeStaleRestoreStaging((dir_ / "destino").string());
  // Taken while the restore is still running but checked after the join, as a failed check must
  // not leave the thread behind.
  const bool still_there = testing::stagingFolders(dir_ / "destino").size() == 1;
  stop->store(true);
  cancelJob("job-docs");
  worker.join();
  EXPECT_TRUE(staged);
  EXPECT_TRUE(still_there);
  // Once stopped, the restore removes its own staging folder, the one that the call from outside
  // had to leave alone.
  EXPECT_TRUE(testing::stagingFolders(dir_ / "destino").empty());
}

TEST_F(Restore, FailureSaysWhyInTheCataloguesWords) {
  EventLog log;
  // No version was kept under this date, so there is nothing to restore from. The plan and the run
  // both have to report it instead of succeeding with zero files.
  const RestorePlan plan = planRestore(request(log, dir_ / "x", "2020-01-01T00-00-00Z"));
  EXPECT_FALSE(plan.success);
  EXPECT_FALSE(plan.message.empty());
  const RunRecord record = run(request(log, dir_ / "x", "2020-01-01T00-00-00Z"), log);
  EXPECT_EQ(record.result, RunResult::Failed);
  EXPECT_TRUE(record.message.starts_with("Restauração de 'Docs' falhou: ")) << record.message;
  EXPECT_EQ(record.kind, RunKind::Restore);
  EXPECT_FALSE(fs::exists(dir_ / "x"));  // the folder made for it, left empty

  RestoreRequest without_rclone = request(log, dir_ / "x");
  // An empty path stands for an rclone that was not found, and the run has to end with a record
  // that says so.
  without_rclone.rclone_path.reset();
  EXPECT_EQ(run(std::move(without_rclone), log).message,
            "Restauração de 'Docs' falhou: Utilitário rclone não foi encontrado no sistema.");
}

TEST(RestoreOverSftp, ChosenFolderFromANetworkRemote) {
  testing::SftpServer server;
  testing::ScopedEnv env;
  env.set("RCLONE_CONFIG", server.configPath().string());
  fs::create_directories(server.servedDir() / "dest/fotos");
  writeFile(server.servedDir() / "dest/fotos/x.jpg", "foto\n");
  // Lies beside the chosen folder and must not come along.
  writeFile(server.servedDir() / "dest/outro.txt", "outro\n");
  testing::TempDir dir;
  EventLog log;
  RestoreRequest r = networkRequest(log, "sftp_test", dir / "aqui");
  r.paths = {"fotos"};  // not known as a folder: tried as both
  const RestorePlan plan = planRestore(r);
  // Only x.jpg counts, with the five bytes of "foto\n". The extra rule that treats "fotos" as a
  // file matches nothing and does no harm.
  EXPECT_EQ(plan.files, 1U);
  EXPECT_EQ(plan.bytes, 5U);
  runRestore(std::move(r));
  EXPECT_EQ(finishedRecord(log).result, RunResult::Success);
  EXPECT_EQ(tree(dir / "aqui"), (std::map<std::string, std::string>{{"fotos/x.jpg", "foto\n"}}));
}

}  // namespace
}  // namespace quelmira
