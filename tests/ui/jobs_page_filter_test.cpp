/*
 * Runs jobMatches over a table of two jobs, three mode filters and raw search strings, and
 * compares each result with the expected one. Every search string goes through prepareQuery first,
 * so the cases on blanks, trimming and capitals cover the two functions together.
 */
#include <gtest/gtest.h>

#include "ui/jobs_page.hpp"

namespace quelmira::ui {
namespace {

// Replaces the id with one built from the name, so equal arguments give equal ids.
BackupJob job(std::string name, std::string source, std::string remote, std::string path, BackupMode mode) {
  BackupJob j = newJob(std::move(name), std::move(source), std::move(remote), std::move(path), mode);
  j.id = "id-" + j.name;
  return j;
}

TEST(JobMatches, FilterAndQueryOverNamePathsAndRemote) {
  const BackupJob docs = job("Documentos e Contratos", "~/Documentos", "gdrive", "Backups/Documentos", BackupMode::Copy);
  // Only the name has the accent that the search "ÁGUA" carries; the source path spells "agua".
  const BackupJob water = job("água fria", "/srv/agua", "s3", "", BackupMode::Sync);
  struct Case {
    const BackupJob* job;
    ModeFilter filter;
    const char* search;
    bool expected;
  };
  const Case cases[] = {
      {&docs, ModeFilter::All, "   ", true},           // blanks only: every job
      {&docs, ModeFilter::All, "backups/doc", true},   // remote_path, case-insensitive
      {&docs, ModeFilter::All, " CONTRATOS ", true},   // name, trimmed
      {&docs, ModeFilter::All, "gdri", true},          // remote name
      {&docs, ModeFilter::All, "fotos", false},
      {&docs, ModeFilter::Sync, "", false},            // mode filter first
      {&docs, ModeFilter::Copy, "", true},
      {&water, ModeFilter::Sync, "ÁGUA", true},        // accented capitals
      {&water, ModeFilter::All, "/SRV/", true},        // source path
      {&water, ModeFilter::Copy, "água", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jobMatches(*c.job, c.filter, prepareQuery(c.search)), c.expected)
        << c.job->name << " / '" << c.search << "'";
  }
}

}  // namespace
}  // namespace quelmira::ui
