#include "rclone/remotes.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "fake_program.hpp"
#include "rclone/process_registry.hpp"

namespace quelmira {
namespace {

using testing::EventLog;
using testing::recordedArgs;
using testing::TempDir;
using testing::writeFakeProgram;

std::vector<std::pair<std::string, RemoteKind>> namesAndKinds(const std::vector<RemoteInfo>& remotes) {
  std::vector<std::pair<std::string, RemoteKind>> out;
  for (const auto& r : remotes) {
    EXPECT_EQ(r.status, RemoteStatus::connected());
    EXPECT_FALSE(r.total_text || r.used_text || r.free_text);
    out.emplace_back(r.name, r.kind);
  }
  return out;
}

TEST(ListRemotes, ConfigDumpSortedByNameBytes) {
  TempDir dir;
  const auto fake = writeFakeProgram(
      dir.path(), "rclone",
      R"(echo '{"zeta":{"type":"s3","secret_access_key":"x"},"alpha":{"type":"drive","token":"t"},"mid":{},"Beta":{"type":7}}')");
  const auto remotes = listRemotes(fake.string());
  EXPECT_EQ(namesAndKinds(remotes),
            (std::vector<std::pair<std::string, RemoteKind>>{{"Beta", RemoteKind::other("unknown")},
                                                             {"alpha", RemoteKind::drive()},
                                                             {"mid", RemoteKind::other("unknown")},
                                                             {"zeta", RemoteKind::other("s3")}}));
  EXPECT_EQ(recordedArgs(fake), (std::vector<std::string>{"config", "dump"}));
}

TEST(ListRemotes, FallsBackToListremotesInOutputOrder) {
  const std::vector<std::string> failing_dumps{
      "exit 1", "echo 'not json'", R"(echo '{"a":{"type":"drive"},"b":"text"}')", "echo '[]'"};
  for (const auto& dump : failing_dumps) {
    TempDir dir;
    const auto fake = writeFakeProgram(
        dir.path(), "rclone",
        "if [ \"$1\" = config ]; then " + dump + "; exit 0; fi\nprintf 'gdrive:\\r\\n  backup:: \\n\\n:\\n'");
    EXPECT_EQ(namesAndKinds(listRemotes(fake.string())),
              (std::vector<std::pair<std::string, RemoteKind>>{{"gdrive", RemoteKind::drive()},
                                                               {"backup", RemoteKind::drive()}}))
        << dump;
    EXPECT_EQ(recordedArgs(fake), (std::vector<std::string>{"listremotes"}));
  }
}

TEST(ListRemotes, EmptyWhenBothCommandsFail) {
  TempDir dir;
  const auto fake = writeFakeProgram(dir.path(), "rclone", "echo 'gdrive:'; exit 2");
  EXPECT_TRUE(listRemotes(fake.string()).empty());
  EXPECT_TRUE(listRemotes((dir / "missing").string()).empty());
}

TEST(DeleteRemote, PassesTheNameAndReportsSuccess) {
  TempDir dir;
  const auto ok = writeFakeProgram(dir.path(), "ok", "exit 0");
  const auto bad = writeFakeProgram(dir.path(), "bad", "exit 1");
  EXPECT_TRUE(deleteRemote(ok.string(), "my remote"));
  EXPECT_EQ(recordedArgs(ok), (std::vector<std::string>{"config", "delete", "my remote"}));
  EXPECT_FALSE(deleteRemote(bad.string(), "x"));
}

TEST(CheckRemoteConnection, MessagesByOutcome) {
  TempDir dir;
  struct Case {
    std::string body;
    bool success;
    std::string message;
  };
  const std::vector<Case> cases{
      {"exit 0", true, "Conexão com 'gd' estabelecida com sucesso!"},
      {"printf '\\n  first error\\nsecond\\nthird\\n' >&2; exit 1", false, "first error - second"},
      {"echo ' only one ' >&2; exit 5", false, "only one"},
      {"echo ' ' >&2; exit 1", false, "Falha ao conectar no remoto 'gd'. Verifique as credenciais."},
  };
  for (const auto& c : cases) {
    const auto fake = writeFakeProgram(dir.path(), "rclone", c.body);
    EXPECT_EQ(checkRemoteConnection(fake.string(), "gd"), (WorkerEvent::RemoteTested{"gd", c.success, c.message}));
    EXPECT_EQ(recordedArgs(fake), (std::vector<std::string>{"lsd", "gd:", "--contimeout=5s", "--timeout=10s"}));
  }
  EXPECT_EQ(checkRemoteConnection((dir / "missing").string(), "gd"),
            (WorkerEvent::RemoteTested{"gd", false, "Erro ao executar rclone: No such file or directory"}));
}

TEST(QueryRemoteQuota, NeedsAllThreeNonNegativeIntegers) {
  TempDir dir;
  const auto good = writeFakeProgram(
      dir.path(), "good", R"(echo '{"total":16106127360,"used":5368709120,"free":10737418240,"trashed":0}')");
  EXPECT_EQ(queryRemoteQuota(good.string(), "gd"),
            (WorkerEvent::QuotaFetched{"gd", "5.0 GB", "15.0 GB", "10.0 GB"}));
  EXPECT_EQ(recordedArgs(good), (std::vector<std::string>{"about", "gd:", "--json", "--timeout=8s"}));

  const std::vector<std::string> failing{
      R"(echo '{"used":1,"free":2}')", R"(echo '{"total":-1,"used":1,"free":2}')",
      R"(echo '{"total":1.5,"used":1,"free":2}')", R"(echo '{"total":3,"used":1,"free":2}'; exit 1)",
      "echo 'nope'"};
  for (const auto& body : failing) {
    const auto fake = writeFakeProgram(dir.path(), "bad", body);
    EXPECT_FALSE(queryRemoteQuota(fake.string(), "gd")) << body;
  }
}

TEST(AuthorizeDriveRemote, ExactArgumentsAndMessages) {
  TempDir dir;
  const auto ok = writeFakeProgram(dir.path(), "ok", "exit 0");
  EXPECT_EQ(authorizeDriveRemote(ok.string(), "gd", "id 1", "s;2"),
            (WorkerEvent::RemoteCreated{true, "Remoto Google Drive 'gd' autenticado e configurado com sucesso!"}));
  EXPECT_EQ(recordedArgs(ok),
            (std::vector<std::string>{"config", "create", "gd", "drive", "client_id", "id 1", "client_secret",
                                      "s;2", "scope", "drive", "config_is_local=true"}));

  const auto err = writeFakeProgram(dir.path(), "err",
                                    "echo 'from stdout'; printf '\\n   \\n  Error: auth abandoned  \\r\\nmore\\n' >&2; exit 1");
  EXPECT_EQ(authorizeDriveRemote(err.string(), "gd", "i", "GOCSPX-x"),
            (WorkerEvent::RemoteCreated{false, "  Error: auth abandoned  "}));
  const auto out = writeFakeProgram(dir.path(), "out", "echo 'only stdout'; exit 1");
  EXPECT_EQ(authorizeDriveRemote(out.string(), "gd", "i", "GOCSPX-x"),
            (WorkerEvent::RemoteCreated{false, "only stdout"}));
  const auto silent = writeFakeProgram(dir.path(), "silent", "exit 1");
  EXPECT_EQ(authorizeDriveRemote(silent.string(), "gd", "i", "s"),
            (WorkerEvent::RemoteCreated{false, "Falha na autorização OAuth."}));
  EXPECT_EQ(authorizeDriveRemote((dir / "missing").string(), "gd", "i", "s"),
            (WorkerEvent::RemoteCreated{false, "Não foi possível iniciar o comando rclone: No such file or directory"}));
}

TEST(AuthorizeDriveRemote, FailureTextNeverCarriesTheSecret) {
  TempDir dir;
  const auto echo = writeFakeProgram(dir.path(), "echo", "echo \"Error: bad client_secret=$8 ($8)\" >&2; exit 1");
  const auto created = authorizeDriveRemote(echo.string(), "gd", "id", "GOCSPX-segredo123");
  EXPECT_FALSE(created.success);
  EXPECT_EQ(created.message, "Error: bad client_secret=******** (********)");
}

TEST(AuthorizeDriveRemote, CancelEndsTheWaitingRclone) {
  TempDir dir;
  // Waits like rclone does for the browser's answer.
  const auto waiting = writeFakeProgram(dir.path(), "waiting", "echo 'Waiting for code...' >&2; exec sleep 60");
  std::optional<WorkerEvent::RemoteCreated> created;
  std::thread worker([&] { created = authorizeDriveRemote(waiting.string(), "gd", "id", "GOCSPX-x"); });
  std::optional<std::uint32_t> pid;
  for (int i = 0; i < 1000 && !pid; ++i) {
    pid = ProcessRegistry::global().lookup(remoteCreationKey("gd"));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(pid);
  EXPECT_TRUE(cancelRemoteCreation("gd"));
  worker.join();
  ASSERT_TRUE(created);
  EXPECT_EQ(*created, (WorkerEvent::RemoteCreated{false, "Falha na autorização OAuth."}));
  EXPECT_NE(::kill(static_cast<pid_t>(*pid), 0), 0);  // ended and reaped
  EXPECT_FALSE(ProcessRegistry::global().lookup(remoteCreationKey("gd")));
  EXPECT_FALSE(cancelRemoteCreation("gd"));
}

TEST(RemoteWorkers, PostTheirEventThenRepaint) {
  TempDir dir;
  const auto fake = writeFakeProgram(dir.path(), "rclone",
                                     "[ \"$1\" = about ] && { echo '{\"total\":0,\"used\":0,\"free\":0}'; exit 0; }\nexit 0");
  EventLog log;
  testRemote(fake.string(), "a", log.channel.first, log.repaint());
  fetchQuota(fake.string(), "a", log.channel.first, log.repaint());
  fetchQuota((dir / "missing").string(), "b", log.channel.first, log.repaint());
  createDriveRemote(fake.string(), "a", "i", "s", log.channel.first, log.repaint());
  std::vector<WorkerEvent> events;
  for (int i = 0; i < 1000 && events.size() < 4; ++i) {
    for (auto& e : log.drain()) events.push_back(std::move(e));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(events.size(), 4U);
  EXPECT_EQ(*log.repaints, 4);
  int tested = 0, quota = 0, created = 0;
  for (const auto& e : events) {
    tested += e.get<WorkerEvent::RemoteTested>() != nullptr;
    quota += e.get<WorkerEvent::QuotaFetched>() != nullptr;
    created += e.get<WorkerEvent::RemoteCreated>() != nullptr;
  }
  EXPECT_EQ(tested, 1);
  EXPECT_EQ(quota, 1);
  EXPECT_EQ(created, 1);
  // The query that could not run says so, naming its remote.
  EXPECT_EQ(std::count(events.begin(), events.end(), WorkerEvent{WorkerEvent::QuotaUnavailable{"b"}}), 1);
}

}  // namespace
}  // namespace quelmira

namespace quelmira {
namespace {

// A run's destination is known by what it stands on: a crypt over Drive is
// both rate-limited and crypt; wrappers are followed, loops end.
TEST(RemoteTraits, FollowWrappersToTheBackendsBelow) {
  const std::string dump = R"({
    "gd": {"type": "drive", "token": "secret"},
    "sec": {"type": "crypt", "remote": "gd:cofre"},
    "lc": {"type": "crypt", "remote": "/home/u/cofre"},
    "al": {"type": "alias", "remote": "sec:"},
    "un": {"type": "union", "upstreams": "/mnt/a sf:b"},
    "cb": {"type": "combine", "upstreams": "docs=gd:Docs fotos=sf:"},
    "sf": {"type": "sftp", "host": "h"},
    "loop1": {"type": "alias", "remote": "loop2:"},
    "loop2": {"type": "alias", "remote": "loop1:x"},
    "odd": {"type": 7}
  })";
  const std::pair<std::string, RemoteTraits> cases[] = {
      {"gd", {true, false}},  {"sec", {true, true}},   {"lc", {false, true}}, {"al", {true, true}},
      {"un", {false, false}}, {"cb", {true, false}},   {"sf", {false, false}}, {"loop1", {false, false}},
      {"odd", {false, false}}, {"missing", {false, false}},
  };
  for (const auto& [name, traits] : cases) EXPECT_EQ(remoteTraitsFromDump(dump, name), traits) << name;
  EXPECT_EQ(remoteTraitsFromDump("not json", "gd"), RemoteTraits{});
  const auto listed = remotesFromDump(dump);
  ASSERT_TRUE(listed);
  for (const RemoteInfo& r : *listed) EXPECT_EQ(r.traits, remoteTraitsFromDump(dump, r.name)) << r.name;
}

}  // namespace
}  // namespace quelmira
