/*
 * Runs the remote commands (list, delete, test, quota, create) against small shell scripts that
 * play rclone, and compares both the exact arguments they receive and the events or messages that
 * come back. A script's recorded arguments are those of its latest call, which is how the tests
 * tell that a fallback or a clean-up ran last. Creating a remote is followed through success,
 * failure, timeout and cancel; the cancel paths run on a second thread and find the process
 * through the global ProcessRegistry. The pure functions that classify errors, pick the
 * authorization address, merge listings and derive traits are fed text or values directly.
 */
#include "rclone/remotes.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "fake_program.hpp"
#include "rclone/error_catalogue.hpp"
#include "rclone/process_registry.hpp"

namespace quelmira {
namespace {

using testing::EventLog;
using testing::recordedArgs;
using testing::TempDir;
using testing::writeFakeProgram;

// Also checks that a listing alone claims nothing about a remote's state: it has to be untested
// and without quota figures.
std::vector<std::pair<std::string, RemoteKind>> namesAndKinds(const std::vector<RemoteInfo>& remotes) {
  std::vector<std::pair<std::string, RemoteKind>> out;
  for (const auto& r : remotes) {
    EXPECT_EQ(r.status, RemoteStatus::untested());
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
  // Order is by byte value, so "Beta" (B is 0x42) comes before "alpha" (a is 0x61). A section with
  // no type, or with one that is not a string, is still listed, as "unknown".
  EXPECT_EQ(namesAndKinds(remotes),
            (std::vector<std::pair<std::string, RemoteKind>>{{"Beta", RemoteKind::other("unknown")},
                                                             {"alpha", RemoteKind::drive()},
                                                             {"mid", RemoteKind::other("unknown")},
                                                             {"zeta", RemoteKind::other("s3")}}));
  EXPECT_EQ(recordedArgs(fake), (std::vector<std::string>{"config", "dump", "--ask-password=false"}));
}

TEST(ListRemotes, FallsBackToListremotesInOutputOrder) {
  // Only the first dump fails by its exit code. The others exit with 0 and are refused for their
  // content: no JSON, an entry that is not an object, and a top level that is not an object. One
  // bad entry discards the whole dump, so the valid "a" beside it is not used.
  const std::vector<std::string> failing_dumps{
      "exit 1", "echo 'not json'", R"(echo '{"a":{"type":"drive"},"b":"text"}')", "echo '[]'"};
  for (const auto& dump : failing_dumps) {
    TempDir dir;
    const auto fake = writeFakeProgram(
        dir.path(), "rclone",
        "if [ \"$1\" = config ]; then " + dump + "; exit 0; fi\nprintf 'gdrive:\\r\\n  backup:: \\n\\n:\\n'");
    // The listing's lines are trimmed of blanks and carriage returns and lose their trailing
    // colons, so "  backup:: " becomes "backup", while the empty line and the lone ":" give no
    // remote. `listremotes` prints no types, and each name is taken as a Drive remote.
    EXPECT_EQ(namesAndKinds(listRemotes(fake.string())),
              (std::vector<std::pair<std::string, RemoteKind>>{{"gdrive", RemoteKind::drive()},
                                                               {"backup", RemoteKind::drive()}}))
        << dump;
    // The latest call is `listremotes`, which shows that the dump was tried first.
    EXPECT_EQ(recordedArgs(fake), (std::vector<std::string>{"listremotes", "--ask-password=false"}));
  }
}

TEST(ListRemotes, EmptyWhenBothCommandsFail) {
  TempDir dir;
  // The script prints a plausible remote but exits with 2, so its output must not be used. A
  // program that does not exist ends in the same empty list.
  const auto fake = writeFakeProgram(dir.path(), "rclone", "echo 'gdrive:'; exit 2");
  EXPECT_TRUE(listRemotes(fake.string()).empty());
  EXPECT_TRUE(listRemotes((dir / "missing").string()).empty());
}

TEST(DeleteRemote, PassesTheNameAndReportsSuccess) {
  TempDir dir;
  const auto ok = writeFakeProgram(dir.path(), "ok", "exit 0");
  // rclone's leading date and time are cut from the detail, which starts at "Failed to save
  // config".
  const auto bad = writeFakeProgram(dir.path(), "bad", "echo '2026/12/16 03:46:34 Failed to save config' >&2; exit 1");
  EXPECT_TRUE(deleteRemote(ok.string(), "my remote"));
  // The name with a space arrives as one argument, because no shell splits it on the way.
  EXPECT_EQ(recordedArgs(ok),
            (std::vector<std::string>{"config", "delete", "my remote", "--ask-password=false"}));
  EXPECT_FALSE(deleteRemote(bad.string(), "x"));
  // removeRemote wraps the same command in the event the interface receives, with a sentence for
  // the user and rclone's own text as the detail.
  EXPECT_EQ(removeRemote(bad.string(), "x"),
            (WorkerEvent::RemoteDeleted{"x", false, "O rclone não conseguiu excluir o remoto 'x'; ele continua no rclone.conf.",
                                        "Failed to save config"}));
}

TEST(CheckRemoteConnection, MessagesByOutcome) {
  TempDir dir;
  struct Case {
    std::string body;
    WorkerEvent::RemoteTested tested;
  };
  // The detail is built from the non-blank lines of stderr, at most two of them, joined with " -
  // ": the third case prints "dial tcp: i/o timeout", "second" and "third", and keeps the first
  // two. Its cause is known, so the catalogue's sentence follows the general one. Output of blanks
  // only leaves the detail empty and falls back to the hint about credentials.
  const std::vector<Case> cases{
      {"exit 0", {"gd", true, "Conexão com 'gd' estabelecida com sucesso!", ""}},
      // A drive section without its token: the catalogue's sentence, not
      // rclone's advice to run a command.
      {"echo '2026/12/16 03:46:34 Failed to create file system for \"gd:\": drive: failed when making oauth client: "
       "empty token found - please run \"rclone config reconnect gd:\"' >&2; exit 1",
       {"gd", false, causeSentence(ErrorCause::AuthorizationIncomplete, "gd"),
        "Failed to create file system for \"gd:\": drive: failed when making oauth client: empty token found - "
        "please run \"rclone config reconnect gd:\""}},
      {"printf '\\n  dial tcp: i/o timeout\\nsecond\\nthird\\n' >&2; exit 1",
       {"gd", false, "Falha ao conectar com 'gd': " + causeSentence(ErrorCause::Network, "gd"), "dial tcp: i/o timeout - second"}},
      {"echo ' ' >&2; exit 1", {"gd", false, "Falha ao conectar no remoto 'gd'. Verifique as credenciais.", ""}},
  };
  for (const auto& c : cases) {
    const auto fake = writeFakeProgram(dir.path(), "rclone", c.body);
    EXPECT_EQ(checkRemoteConnection(fake.string(), "gd"), c.tested);
    // The remote's name gets its colon here, and the two timeouts bound how long a test of an
    // unreachable remote can take.
    EXPECT_EQ(recordedArgs(fake),
              (std::vector<std::string>{"lsd", "gd:", "--contimeout=5s", "--timeout=10s", "--ask-password=false"}));
  }
  // A program that cannot be started is reported with the system's reason and no detail, apart
  // from the failures rclone reports itself.
  EXPECT_EQ(checkRemoteConnection((dir / "missing").string(), "gd"),
            (WorkerEvent::RemoteTested{"gd", false, "Erro ao executar rclone: arquivo ou pasta não encontrado", ""}));
}

// A listing keeps what is known of each remote still configured: a failed
// one stays failed until a test answers, quota figures stay.
TEST(MergeListing, KeepsKnownStateAndQuotaOfRemotesStillListed) {
  // Builds a remote as a fresh listing gives it, with nothing known beyond its name and kind.
  auto remote = [](std::string name) {
    RemoteInfo r;
    r.name = std::move(name);
    r.kind = RemoteKind::drive();
    return r;
  };
  RemoteInfo failed = remote("a");
  failed.status = RemoteStatus::failed("sem rede", "dial tcp: i/o timeout");
  failed.quota_unavailable = true;
  failed.quota_query_failed = true;
  RemoteInfo quota = remote("b");
  quota.status = RemoteStatus::connected();
  quota.used_text = "1.0 GB";
  quota.total_text = "15.0 GB";
  quota.free_text = "14.0 GB";
  RemoteInfo gone = remote("gone");
  gone.status = RemoteStatus::connected();

  // The three cases in one listing: "a" and "b" are known already, "new" is not, and "gone" is
  // known but no longer listed.
  const std::vector<RemoteInfo> listed{remote("a"), remote("b"), remote("new")};
  const auto merged = mergeListing(listed, {failed, quota, gone});
  // The listing decides which remotes exist and in which order; what was known only fills them in.
  // "gone" is therefore dropped, and "new" must not pick up figures from its neighbours.
  ASSERT_EQ(merged.size(), 3U);
  EXPECT_EQ(merged[0], failed);
  EXPECT_EQ(merged[1], quota);
  EXPECT_EQ(merged[2].status, RemoteStatus::untested());
  EXPECT_FALSE(merged[2].used_text || merged[2].quota_unavailable);
}

TEST(QueryRemoteQuota, NeedsAllThreeNonNegativeIntegers) {
  TempDir dir;
  const auto good = writeFakeProgram(
      dir.path(), "good", R"(echo '{"total":16106127360,"used":5368709120,"free":10737418240,"trashed":0}')");
  // The sizes are multiples of 2^30: 16106127360 / 1073741824 = 15, shown as "15.0 GB". The event
  // takes used, total and free in that order, which differs from the order in the JSON.
  EXPECT_EQ(queryRemoteQuota(good.string(), "gd"),
            (WorkerEvent::QuotaFetched{"gd", "5.0 GB", "15.0 GB", "10.0 GB"}));
  EXPECT_EQ(recordedArgs(good),
            (std::vector<std::string>{"about", "gd:", "--json", "--timeout=8s", "--ask-password=false"}));

  // One way to fail each: a missing figure, a negative one, a fraction, valid figures from a run
  // that exits with 1, and text that is not JSON. None of them may yield a partial quota.
  const std::vector<std::string> failing{
      R"(echo '{"used":1,"free":2}')", R"(echo '{"total":-1,"used":1,"free":2}')",
      R"(echo '{"total":1.5,"used":1,"free":2}')", R"(echo '{"total":3,"used":1,"free":2}'; exit 1)",
      "echo 'nope'"};
  for (const auto& body : failing) {
    const auto fake = writeFakeProgram(dir.path(), "bad", body);
    EXPECT_FALSE(queryRemoteQuota(fake.string(), "gd")) << body;
  }
}

// Stand-ins for rclone that answer `config dump` with an empty
// configuration, take `config delete` and run `body` for anything else.
std::filesystem::path fakeDriveRclone(const std::filesystem::path& dir, const std::string& name,
                                      const std::string& body) {
  // The empty dump makes every name look free, so the creation goes on to `config create`. The two
  // answers come before `body`, so a body that fails or waits affects neither the check before the
  // creation nor the clean-up after it.
  return writeFakeProgram(dir, name,
                          "[ \"$1 $2\" = 'config dump' ] && { echo '{}'; exit 0; }\n"
                          "[ \"$1 $2\" = 'config delete' ] && exit 0\n" + body);
}

TEST(AuthorizeDriveRemote, ExactArgumentsAndMessages) {
  TempDir dir;
  const auto ok = fakeDriveRclone(dir.path(), "ok", "exit 0");
  EXPECT_EQ(authorizeDriveRemote(ok.string(), "gd", "id 1", "s;2"),
            (WorkerEvent::RemoteCreated{true, "Remoto Google Drive 'gd' autenticado e configurado com sucesso!", ""}));
  // The create call is the latest one, so a success is not followed by a `config delete`. The id
  // with a space and the secret with a semicolon arrive as single arguments.
  EXPECT_EQ(recordedArgs(ok),
            (std::vector<std::string>{"config", "create", "gd", "drive", "client_id", "id 1", "client_secret",
                                      "s;2", "scope", "drive", "config_is_local=true", "--ask-password=false"}));

  struct Case {
    std::string body;
    WorkerEvent::RemoteCreated created;
  };
  // A harmless notice that rclone prints ahead of the real error. It must not become the detail.
  const std::string notice =
      "echo '2026/12/16 03:46:33 NOTICE: Make sure your Redirect URL is set to \"http://127.0.0.1:53682/\"' >&2; ";
  // stderr wins over stdout, which is used only when stderr says nothing. Of the text, the first
  // non-blank line is kept and trimmed, so "more" is dropped here. In the last case the notice is
  // passed over and the fatal line is kept, whose cause also replaces the general sentence.
  const std::vector<Case> cases{
      {"echo 'from stdout'; printf '\\n   \\n  Error: auth abandoned  \\r\\nmore\\n' >&2; exit 1",
       {false, "Falha na autorização OAuth.", "Error: auth abandoned"}},
      {"echo 'only stdout'; exit 1", {false, "Falha na autorização OAuth.", "only stdout"}},
      {"exit 1", {false, "Falha na autorização OAuth.", ""}},
      {notice + "echo '2026/12/16 03:46:33 Fatal error: config failed to refresh token: failed to start auth "
                "webserver: listen tcp 127.0.0.1:53682: bind: address already in use' >&2; exit 1",
       {false, causeSentence(ErrorCause::AuthorizationPortBusy),
        "Fatal error: config failed to refresh token: failed to start auth webserver: listen tcp 127.0.0.1:53682: "
        "bind: address already in use"}},
  };
  for (const auto& c : cases) {
    const auto fake = fakeDriveRclone(dir.path(), "fails", c.body);
    EXPECT_EQ(authorizeDriveRemote(fake.string(), "gd", "i", "GOCSPX-x"), c.created) << c.body;
    // The section a failed attempt wrote goes away.
    EXPECT_EQ(recordedArgs(fake), (std::vector<std::string>{"config", "delete", "gd", "--ask-password=false"}));
  }
  // Nothing could be started here, so the message gives the system's reason rather than speaking
  // of a failed authorization.
  EXPECT_EQ(authorizeDriveRemote((dir / "missing").string(), "gd", "i", "s"),
            (WorkerEvent::RemoteCreated{false, "Não foi possível iniciar o comando rclone: arquivo ou pasta não encontrado", ""}));
}

TEST(AuthorizeDriveRemote, OAuthFailuresGetSentencesWithTheFix) {
  // The first two texts share the words "oauth2: cannot fetch token" and are told apart by what
  // the server answered, invalid_grant or invalid_client. A timeout while fetching the token is a
  // cause of its own, not a bad grant.
  const std::vector<std::pair<std::string, ErrorCause>> cases{
      {"failed to get token: oauth2: cannot fetch token: 400 Bad Request Response: {\"error\": \"invalid_grant\"}",
       ErrorCause::AuthorizationBadGrant},
      {"oauth2: cannot fetch token: 401 Unauthorized Response: {\"error\": \"invalid_client\"}",
       ErrorCause::AuthorizationBadClient},
      {"config failed to refresh token: failed to get auth code: error=access_denied", ErrorCause::AuthorizationDenied},
      {"listen tcp 127.0.0.1:53682: bind: address already in use", ErrorCause::AuthorizationPortBusy},
      {"failed to get token: Post \"https://oauth2.googleapis.com/token\": net/http: TLS handshake timeout",
       ErrorCause::AuthorizationTimedOut},
      {"empty token found - please run \"rclone config reconnect gd:\"", ErrorCause::AuthorizationIncomplete},
  };
  for (const auto& [text, cause] : cases) EXPECT_EQ(classifyAuthorizationError(text), cause) << text;
  // The fix an app left in testing needs.
  const std::string denied = causeSentence(ErrorCause::AuthorizationDenied);
  EXPECT_NE(denied.find("usuários de teste"), std::string::npos);
  EXPECT_NE(denied.find("7 dias"), std::string::npos);
  // A run's failure keeps its own cause.
  EXPECT_EQ(classifyRcloneError("oauth2: cannot fetch token: invalid_grant"), ErrorCause::Credentials);
}

TEST(AuthorizeDriveRemote, FailureTextNeverCarriesTheSecret) {
  TempDir dir;
  // In `config create gd drive client_id <id> client_secret <secret>` the secret is the eighth
  // argument, so $8 makes the script print it twice, as a careless error message might.
  const auto echo = fakeDriveRclone(dir.path(), "echo", "echo \"Error: bad client_secret=$8 ($8)\" >&2; exit 1");
  const auto created = authorizeDriveRemote(echo.string(), "gd", "id", "GOCSPX-segredo123");
  EXPECT_FALSE(created.success);
  // Each occurrence becomes eight asterisks whatever the secret's length, so the text does not
  // give the length away either.
  EXPECT_EQ(created.detail, "Error: bad client_secret=******** (********)");
  EXPECT_EQ(created.message.find("segredo123"), std::string::npos);
}

TEST(AuthorizationAddress, TheLinkToOpenNotTheRedirect) {
  const std::string rclone_output =
      "2026/12/16 03:46:20 NOTICE: Make sure your Redirect URL is set to \"http://127.0.0.1:53682/\" in your custom "
      "config.\n"
      "2026/12/16 03:46:20 NOTICE: If your browser doesn't open automatically go to the following link: "
      "http://127.0.0.1:53682/auth?state=yW-_7sZY-1wqcsNSertGzA\n"
      "2026/12/16 03:46:20 NOTICE: Log in and authorize rclone for access\n";
  // The output holds two addresses, and the first is the redirect. The one to open is the one
  // after "following link:".
  EXPECT_EQ(authorizationAddress(rclone_output), "http://127.0.0.1:53682/auth?state=yW-_7sZY-1wqcsNSertGzA");
  // Cut before that line, the output still holds the redirect address, which must not be offered
  // in its place.
  EXPECT_FALSE(authorizationAddress(rclone_output.substr(0, rclone_output.find("If your"))));

  const std::vector<std::pair<std::string, bool>> addresses{
      {"http://127.0.0.1:53682/auth?state=x", true},
      {"https://localhost:53682/auth", true},
      {"https://accounts.google.com/o/oauth2/auth?client_id=x", true},
      {"http://accounts.google.com/o/oauth2/auth", false},
      {"https://accounts.google.com.evil.example/auth", false},
      {"https://127.0.0.1@evil.example/auth", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& [address, ok] : addresses) EXPECT_EQ(isOpenableAuthorizationAddress(address), ok) << address;
}

TEST(AuthorizeDriveRemote, AnAnswerThatNeverComesEndsAsTimedOut) {
  TempDir dir;
  // `exec` lets the sleep take over the shell's pid, so ending that one pid leaves no child
  // running.
  const auto waiting = fakeDriveRclone(dir.path(), "waiting", "echo 'Waiting for code...' >&2; exec sleep 60");
  // The last argument shortens the wait for the browser's answer to 300 ms, far below the script's
  // 60 seconds.
  const auto created = authorizeDriveRemote(waiting.string(), "gd", "id", "GOCSPX-x", {}, std::chrono::milliseconds(300));
  EXPECT_EQ(created, (WorkerEvent::RemoteCreated{false, causeSentence(ErrorCause::AuthorizationTimedOut, "gd"), ""}));
  // The delete comes after the timeout, so a section that the attempt may have written is removed
  // as after any other failure.
  EXPECT_EQ(recordedArgs(waiting), (std::vector<std::string>{"config", "delete", "gd", "--ask-password=false"}));
}

TEST(AuthorizeDriveRemote, CancelEndsTheWaitingRclone) {
  TempDir dir;
  // Waits like rclone does for the browser's answer.
  const auto waiting = fakeDriveRclone(dir.path(), "waiting", "echo 'Waiting for code...' >&2; exec sleep 60");
  std::optional<WorkerEvent::RemoteCreated> created;
  std::thread worker([&] { created = authorizeDriveRemote(waiting.string(), "gd", "id", "GOCSPX-x"); });
  std::optional<std::uint32_t> pid;
  // The worker registers its process at a moment this thread cannot know, so the entry is polled
  // for, up to 1000 times 5 ms.
  for (int i = 0; i < 1000 && !pid; ++i) {
    pid = ProcessRegistry::global().lookup(remoteCreationKey("gd"));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(pid);
  EXPECT_TRUE(cancelRemoteCreation("gd"));
  // `created` is written by the worker without a lock, so it may be read only after the join.
  worker.join();
  ASSERT_TRUE(created);
  EXPECT_EQ(*created, (WorkerEvent::RemoteCreated{false, "Conexão cancelada. Nada foi gravado no rclone.conf.", ""}));
  // Signal 0 sends nothing and only asks whether the pid exists. It would still succeed for a
  // process that has ended but was not reaped, so a failure here shows both.
  EXPECT_NE(::kill(static_cast<pid_t>(*pid), 0), 0);  // ended and reaped
  EXPECT_FALSE(ProcessRegistry::global().lookup(remoteCreationKey("gd")));
  EXPECT_FALSE(cancelRemoteCreation("gd"));
}

// rclone itself for everything but `config create`, which writes its
// section as rclone does, prints the authorization address and waits.
std::filesystem::path waitingDriveRclone(const std::filesystem::path& dir) {
  // In the create call $3 is the remote's name and $6 the client id. The final `exec rclone` finds
  // the installed program through PATH, where this script's own folder is not listed, so it does
  // not call itself. That is how the clean-up's `config delete` really edits the configuration.
  return writeFakeProgram(
      dir, "rclone",
      "if [ \"$1 $2\" = 'config create' ]; then\n"
      "  printf '[%s]\\ntype = drive\\nclient_id = %s\\n\\n' \"$3\" \"$6\" >> \"$RCLONE_CONFIG\"\n"
      "  echo '2026/12/16 03:46:20 NOTICE: Make sure your Redirect URL is set to \"http://127.0.0.1:53682/\"' >&2\n"
      "  echo \"2026/12/16 03:46:20 NOTICE: If your browser doesn't open automatically go to the following link: "
      "http://127.0.0.1:53682/auth?state=abc\" >&2\n"
      "  echo '2026/12/16 03:46:20 NOTICE: Waiting for code...' >&2\n"
      "  exec sleep 60\n"
      "fi\n"
      "exec rclone \"$@\"");
}

TEST(DriveConnection, CancelLeavesRcloneConfAsItWasAndAnExistingNameUntouched) {
  if (!runCommand("rclone", {"version"}).succeeded()) GTEST_SKIP() << "rclone is not installed";
  TempDir dir;
  testing::ScopedEnv env;
  const auto conf = dir / "rclone.conf";
  env.set("RCLONE_CONFIG", conf.string());
  ASSERT_TRUE(runCommand("rclone", {"config", "create", "keep", "local"}).succeeded());
  ASSERT_TRUE(runCommand("rclone", {"config", "create", "gd", "alias", "remote", dir.path().string()}).succeeded());
  // The exact bytes are kept, so that the comparisons below also catch a reordered or reformatted
  // file, not just a leftover section.
  const std::string before = testing::readFile(conf);
  const auto fake = waitingDriveRclone(dir.path());

  EventLog log;
  createDriveRemote(fake.string(), "novo", "id", "GOCSPX-x", log.channel.first, log.repaint());
  std::vector<WorkerEvent> events;
  // Moves what has arrived into `events` and looks through all events so far, so one that came in
  // during an earlier wait is still found. It gives up after 2000 rounds of 5 ms.
  auto waitFor = [&](auto pred) {
    for (int i = 0; i < 2000; ++i) {
      for (auto& e : log.drain()) events.push_back(std::move(e));
      if (std::any_of(events.begin(), events.end(), pred)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  ASSERT_TRUE(waitFor([](const WorkerEvent& e) { return e.get<WorkerEvent::RemoteAuthorizationAddress>(); }));
  // The address has to be the first event, and it is the link to open rather than the redirect
  // printed one line before it.
  EXPECT_EQ(events.front(), (WorkerEvent{WorkerEvent::RemoteAuthorizationAddress{
                                "novo", "http://127.0.0.1:53682/auth?state=abc"}}));
  EXPECT_NE(testing::readFile(conf).find("[novo]"), std::string::npos);  // half-made while it waits
  EXPECT_TRUE(cancelRemoteCreation("novo"));
  ASSERT_TRUE(waitFor([](const WorkerEvent& e) { return e.get<WorkerEvent::RemoteCreated>(); }));
  EXPECT_FALSE(events.back().get<WorkerEvent::RemoteCreated>()->success);
  // The cancel removed the half-made section, and "keep" and "gd" are as they were.
  EXPECT_EQ(testing::readFile(conf), before);

  // A name rclone.conf already holds is refused before rclone is asked to
  // create anything.
  const auto refused = authorizeDriveRemote(fake.string(), "gd", "id", "GOCSPX-x");
  EXPECT_FALSE(refused.success);
  EXPECT_NE(refused.message.find("Já existe um remoto chamado 'gd'"), std::string::npos);
  // The latest call is the dump that found the name, so neither a create nor a delete followed. A
  // delete here would have removed the user's existing "gd".
  EXPECT_EQ(recordedArgs(fake), (std::vector<std::string>{"config", "dump", "--ask-password=false"}));
  EXPECT_EQ(testing::readFile(conf), before);
}

TEST(RemoteWorkers, PostTheirEventThenRepaint) {
  TempDir dir;
  // Anything but `about` succeeds without output. The zeros are valid figures, since a quota of 0
  // is not negative, so they must give QuotaFetched and not a failure.
  const auto fake = writeFakeProgram(dir.path(), "rclone",
                                     "[ \"$1\" = about ] && { echo '{\"total\":0,\"used\":0,\"free\":0}'; exit 0; }\nexit 0");
  EventLog log;
  testRemote(fake.string(), "a", log.channel.first, log.repaint());
  fetchQuota(fake.string(), "a", log.channel.first, log.repaint());
  fetchQuota((dir / "missing").string(), "b", log.channel.first, log.repaint());
  createDriveRemote(fake.string(), "a", "i", "s", log.channel.first, log.repaint());
  std::vector<WorkerEvent> events;
  // The four workers run on their own, so the loop waits for the number of events and the checks
  // below do not rely on their order.
  for (int i = 0; i < 1000 && events.size() < 4; ++i) {
    for (auto& e : log.drain()) events.push_back(std::move(e));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(events.size(), 4U);
  // One repaint for each event, the failed quota query included.
  EXPECT_EQ(*log.repaints, 4);
  int tested = 0, quota = 0, created = 0;
  for (const auto& e : events) {
    // get returns null for an event of another type, so each comparison adds 0 or 1 to its
    // counter.
    tested += e.get<WorkerEvent::RemoteTested>() != nullptr;
    quota += e.get<WorkerEvent::QuotaFetched>() != nullptr;
    created += e.get<WorkerEvent::RemoteCreated>() != nullptr;
  }
  EXPECT_EQ(tested, 1);
  EXPECT_EQ(quota, 1);
  EXPECT_EQ(created, 1);
  // The query that could not run says so, naming its remote.
  EXPECT_EQ(std::count(events.begin(), events.end(), WorkerEvent{WorkerEvent::QuotaUnavailable{"b", true}}), 1);
}

}  // namespace
}  // namespace quelmira

namespace quelmira {
namespace {

// A run's destination is known by what it stands on: a crypt over Drive is
// both rate-limited and crypt, one over Google Photos cannot move files on
// the server; wrappers are followed, loops end.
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
    "odd": {"type": 7},
    "gp": {"type": "googlephotos"},
    "gpc": {"type": "crypt", "remote": "gp:album"}
  })";
  // The first two values are rate-limited and crypt. "al" leads to "sec" and on to "gd", so it is
  // both. "cb" is rate-limited because one of its two upstreams is Drive, while "un" has only a
  // local folder and SFTP below it. The third value, given for the Google Photos remotes, is false
  // where files cannot be moved on the server, and the crypt above inherits it. A loop or an
  // unknown name gives no traits.
  const std::pair<std::string, RemoteTraits> cases[] = {
      {"gd", {true, false}},  {"sec", {true, true}},   {"lc", {false, true}}, {"al", {true, true}},
      {"un", {false, false}}, {"cb", {true, false}},   {"sf", {false, false}}, {"loop1", {false, false}},
      {"odd", {false, false}}, {"missing", {false, false}}, {"gp", {false, false, false}},
      {"gpc", {false, true, false}},
  };
  for (const auto& [name, traits] : cases) EXPECT_EQ(remoteTraitsFromDump(dump, name), traits) << name;
  EXPECT_EQ(remoteTraitsFromDump("not json", "gd"), RemoteTraits{});
  const auto listed = remotesFromDump(dump);
  ASSERT_TRUE(listed);
  // The full listing and the lookup of one name have to agree on each remote, since both read the
  // same dump.
  for (const RemoteInfo& r : *listed) EXPECT_EQ(r.traits, remoteTraitsFromDump(dump, r.name)) << r.name;
}

}  // namespace
}  // namespace quelmira
