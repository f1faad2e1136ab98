// The remotes inside the application, with the real rclone and local
// remotes: what a listing keeps, the banner a failed test raises and when
// it goes, and a deletion that only the question's button makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app_fixture.hpp"
#include "rclone/error_catalogue.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;

class RemoteStates : public testing::AppFixture {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/rclone")) GTEST_SKIP() << "rclone is not installed";
    target = env.root() / "alvo";
    std::ofstream(env.root() / "rclone.conf")
        << "[falho]\ntype = alias\nremote = " << target.string() << "\n\n[certo]\ntype = local\n\n";
  }
  const RemoteInfo* remote(std::string_view name) const {
    for (const RemoteInfo& r : app->remotes)
      if (r.name == name) return &r;
    return nullptr;
  }
  RemoteStatus::Kind kindOf(std::string_view name) const {
    const RemoteInfo* r = remote(name);
    return r ? r->status.kind : RemoteStatus::Kind::Untested;
  }
  fs::path target;
};

TEST_F(RemoteStates, AFailedRemoteStaysFailedAcrossAListingUntilATestAnswers) {
  start();
  ASSERT_TRUE(pumpUntil([&] {
    return kindOf("falho") == RemoteStatus::Kind::Failed && kindOf("certo") == RemoteStatus::Kind::Connected;
  }));
  // The start-up test's banner: the catalogue's sentence, rclone's text on hover.
  const ui::RemotesForm& form = app->remotesWindow;
  EXPECT_EQ(form.feedback_text, "Falha ao conectar com 'falho': " + causeSentence(ErrorCause::PathNotFound, "falho"));
  EXPECT_NE(form.feedback_detail.find("directory not found"), std::string::npos) << form.feedback_detail;
  EXPECT_EQ(form.feedback_remote, "falho");

  // "Atualizar": the listing runs on a worker and keeps what is known.
  app->remotesWindow.open = true;
  driver.frames(2);
  ASSERT_TRUE(driver.click("refresh_remotes"));
  EXPECT_TRUE(form.listing);
  ASSERT_TRUE(pumpUntil([&] { return !form.listing; }, 10));
  ASSERT_TRUE(remote("falho"));
  EXPECT_EQ(remote("falho")->status.kind, RemoteStatus::Kind::Failed);

  // Mended, it tests well on the next "Atualizar" and the banner goes.
  fs::create_directories(target);
  ASSERT_TRUE(driver.click("refresh_remotes"));
  ASSERT_TRUE(pumpUntil([&] { return kindOf("falho") == RemoteStatus::Kind::Connected; }));
  EXPECT_FALSE(form.feedback_text);
}

TEST_F(RemoteStates, OnlyTheQuestionsButtonDeletesAndTheRowGoesWhenRcloneConfirms) {
  start();
  app->remotesWindow.open = true;
  driver.frames(2);
  // Answered from the keyboard: Escape cancels, Tab moves to "Excluir".
  ASSERT_TRUE(driver.click("delete_remote", "certo"));
  driver.frames(2);
  EXPECT_TRUE(driver.has("Excluir o remoto 'certo'?", "remote_delete_prompt"));
  driver.key(ImGuiKey_Escape);
  driver.frames(2);
  EXPECT_FALSE(driver.has("Excluir o remoto 'certo'?"));
  EXPECT_TRUE(app->remotesWindow.open);
  EXPECT_TRUE(remote("certo"));
  ASSERT_TRUE(driver.click("delete_remote", "certo"));
  driver.frames(2);
  driver.key(ImGuiKey_Tab);
  driver.key(ImGuiKey_Enter);
  ASSERT_TRUE(pumpUntil([&] { return !remote("certo"); }, 10));
  EXPECT_TRUE(remote("falho"));
  std::ifstream conf(env.root() / "rclone.conf");
  const std::string text((std::istreambuf_iterator<char>(conf)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("[certo]"), std::string::npos);
  EXPECT_NE(text.find("[falho]"), std::string::npos);
  EXPECT_EQ(app->remotesWindow.feedback_text, "Remoto 'certo' excluído do rclone.conf.");
  // A test asked before the deletion that answers after it is not news.
  app->applyWorkerEvent(WorkerEvent{WorkerEvent::RemoteTested{"certo", false, "O remoto 'certo' não existe.", ""}});
  driver.frames(1);
  EXPECT_EQ(app->remotesWindow.feedback_text, "Remoto 'certo' excluído do rclone.conf.");
}

}  // namespace
}  // namespace quelmira
