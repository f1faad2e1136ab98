// A backup to `rclone serve sftp` (or webdav) on the loopback interface
// whose server is frozen (SIGSTOP) in the middle of an upload, with the
// runner's default time-outs and the default settings' low-level retries:
// how long the run holds on after the freeze, against the bound (the
// silence limit of the default time-outs plus the stop's grace). Target:
// the run fails with the network sentence within the bound, about 3 min.
//
// Usage: bench_rclone_frozen_server [sftp|webdav]

#include <chrono>
#include <cstdio>
#include <string>

#include "frozen_server.hpp"
#include "rclone/error_catalogue.hpp"

using namespace quelmira;

int main(int argc, char** argv) {
  const std::string protocol = argc > 1 ? argv[1] : "sftp";
  const testing::FrozenRun run = protocol == "webdav" ? testing::runWithServerFrozen<testing::WebdavServer>()
                                                      : testing::runWithServerFrozen<testing::SftpServer>();
  const double held = std::chrono::duration<double>(run.held).count();
  const double bound = std::chrono::duration<double>(run.bound).count();
  const std::string& message = run.output.record.message;
  std::printf("frozen %s server: the run ended %.1f s after the freeze (bound %.0f s: 2 x (%s + %s) + %.0f s grace)\n",
              protocol.c_str(), held, bound, std::string(kConnectTimeout).c_str(), std::string(kIdleTimeout).c_str(),
              std::chrono::duration<double>(kStopGrace).count());
  std::printf("  message: %s\n", message.c_str());
  const bool ok = message == "Backup de 'Docs' falhou: " + causeSentence(ErrorCause::Network) && held <= bound;
  std::printf("  target: the network sentence within the bound: %s\n", ok ? "met" : "MISSED");
  return ok ? 0 : 1;
}
