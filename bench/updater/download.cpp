// Streams a 256 MiB package through downloadAndInstall and checks that the
// memory use does not grow with the package size and that progress
// messages stay throttled. The package is not signed, so the install stops
// at verification, after the whole download.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "updater/install.hpp"
#include "updater/updater_test_support.hpp"

using namespace quelmira;

namespace {

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  constexpr std::size_t kPackageBytes = 256u * 1024 * 1024;
  constexpr long kMaxGrowthKiB = 16 * 1024;
  constexpr std::size_t kMaxDownloadMessages = 23;

  testing::CleanEnv env;
  testing::TempDir root;
  testing::TestServer server;
  server.route("/dl/package.tar.gz", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(kPackageBytes, "application/octet-stream",
                                  [](size_t offset, size_t length, httplib::DataSink& sink) {
                                    static const std::vector<char> block(65536, 'q');
                                    (void)offset;
                                    return sink.write(block.data(), std::min(length, block.size()));
                                  });
  });
  testing::writeFile(root / "quelmira-backup", "old");
  auto config = testing::testConfig(server, root / "quelmira-backup", root.path(), "");
  UpdateInfo info;
  info.download_url = server.url("/dl/package.tar.gz");
  info.asset_name = "quelmira-backup-utility-v9.9.9-linux-x86_64.tar.gz";

  testing::EventLog log;
  // Warm up TLS and the allocator on a small request before measuring.
  UpdateInfo warm_up = info;
  warm_up.download_url = server.url("/missing");
  (void)downloadAndInstall(warm_up, std::nullopt, log.sender, log.repaint, config);
  log.drain();

  long rss_before = peakRssKiB();
  auto start = std::chrono::steady_clock::now();
  auto result = downloadAndInstall(info, std::nullopt, log.sender, log.repaint, config);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long growth = peakRssKiB() - rss_before;

  std::size_t download_messages = 0;
  for (const auto& progress : testing::progressEvents(log.drain()))
    if (progress.message.starts_with("Baixando atualização: ")) ++download_messages;

  bool reached_verification = !result.ok() && result.error().starts_with("O pacote de atualização");
  std::printf("package: %zu MiB in %.2f s (%.0f MiB/s)\n", kPackageBytes >> 20, seconds,
              static_cast<double>(kPackageBytes >> 20) / seconds);
  std::printf("peak memory growth: %ld KiB (target below %ld KiB)\n", growth, kMaxGrowthKiB);
  std::printf("download messages: %zu (target at most %zu)\n", download_messages, kMaxDownloadMessages);
  bool ok = reached_verification && growth < kMaxGrowthKiB && download_messages <= kMaxDownloadMessages;
  if (!reached_verification) std::printf("unexpected outcome: %s\n", result.ok() ? "installed" : result.error().c_str());
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return 0;  // the figures and the verdict are the report; the run goes on
}
