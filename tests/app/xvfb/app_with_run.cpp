// Test helper: the real program that starts the run of one job right after
// its first frame and writes a marker file once that run's progress has been
// on screen for a few frames, so a script can take a screenshot of a run in
// progress. Runs until killed or closed.
// Usage: app_with_run <job-id> <ready-file>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/run.hpp"

int main(int argc, char** argv) {
  using namespace quelmira;
  if (argc != 3) {
    std::fprintf(stderr, "usage: app_with_run <job-id> <ready-file>\n");
    return 2;
  }
  const std::string job_id = argv[1];
  const std::string ready_file = argv[2];
  bool started = false;
  int frames_with_progress = 0;
  return runApplication(processEnvironment(), [&](BackupApp& app, platform::Shell&) {
    if (!started) {
      started = true;
      app.runJob(job_id);
    }
    if (app.liveProgress && app.liveProgress->job_id == job_id && app.liveProgress->fraction > 0.0f &&
        ++frames_with_progress == 3) {
      std::ofstream(ready_file) << "ready\n";
    }
  });
}
