// Every process of this suite keeps the program's own files (run journals,
// run locks) in a configuration folder of its own, never the user's: ctest
// runs the tests side by side, each in a process, and a journal one of
// them left would be settled by the next run of the same job id.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class PrivateConfig : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quelmira-config-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    ::setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::filesystem::path folder_;
};

[[maybe_unused]] ::testing::Environment* const kPrivateConfig =
    ::testing::AddGlobalTestEnvironment(new PrivateConfig);

}  // namespace
