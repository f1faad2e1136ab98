#include "updater/self_replace.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "model/system_error.hpp"
#include "model/utf8.hpp"

extern char** environ;

namespace quelmira {
namespace {

namespace fs = std::filesystem;


// A fast, non-cryptographic generator for temporary names, one per thread.
class NameGenerator {
 public:
  NameGenerator() {
    auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Mixing in the object's address gives threads that start on the same clock tick different
    // names.
    state_ = now ^ reinterpret_cast<std::uintptr_t>(this) ^ 0x9E3779B97F4A7C15ull;
    // Zero must be avoided: the shifts and xors in next() would turn it into zero forever.
    if (state_ == 0) state_ = 1;
  }
  void reseedFromSystem() {
    std::uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, 0) == static_cast<ssize_t>(sizeof seed) && seed != 0) state_ = seed;
  }
  std::string suffix() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 6; ++i) {
      // Rejection keeps the 62 characters equally likely.
      std::uint64_t value;
      // Takes the upper 32 bits and redraws from 62 * 69273666 = 4294967292 upwards, so just four
      // of the 2^32 values are rejected.
      do value = next() >> 32; while (value >= (0x100000000ull / 62) * 62);
      out += kAlphabet[value % 62];
    }
    return out;
  }

 private:
  std::uint64_t next() {  // xorshift64*
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  std::uint64_t state_;
};

// Has no destructor: whoever receives it must close fd and rename or remove the file.
struct TempFile {
  int fd = -1;
  fs::path path;
};

Outcome<TempFile> createTempFile(const fs::path& folder, const std::string& prefix) {
  thread_local NameGenerator generator;
  constexpr int kMaxAttempts = 65536;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    if (attempt == 3) generator.reseedFromSystem();
    fs::path candidate = folder / (prefix + generator.suffix());
    int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return Outcome<TempFile>::success({fd, candidate});
    if (errno != EEXIST)
      return Outcome<TempFile>::failure(fmt::format("{} em {}", systemErrorText(errno), candidate.string()));
  }
  return Outcome<TempFile>::failure(fmt::format("arquivos temporários demais em {}", folder.string()));
}

// Copies the whole of a regular file into fd and gives its size; an error
// text on failure, also when fewer bytes were copied than the file holds.
std::optional<std::string> copyInto(const fs::path& source, int fd, std::uint64_t& size) {
  int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return fmt::format("{} em {}", systemErrorText(errno), source.string());
  struct stat info {};
  std::optional<std::string> error;
  if (::fstat(in, &info) != 0) error = fmt::format("{} em {}", systemErrorText(errno), source.string());
  else if (!S_ISREG(info.st_mode)) error = fmt::format("não é um arquivo comum: {}", source.string());
  std::vector<char> buffer(65536);
  std::uint64_t copied = 0;
  while (!error) {
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = fmt::format("{} em {}", systemErrorText(errno), source.string());
      break;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(fd, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        error = put < 0 ? systemErrorText(errno) : "gravação incompleta";
        break;
      }
      done += put;
    }
    copied += static_cast<std::uint64_t>(got);
  }
  ::close(in);
  size = static_cast<std::uint64_t>(info.st_size);
  if (!error && copied != size) error = fmt::format("cópia incompleta: {} de {} bytes", copied, size);
  return error;
}

}  // namespace

Status replaceExecutableAt(const fs::path& target_path, const fs::path& new_executable) {
  fs::path target = target_path;
  std::error_code error;
  if (fs::is_symlink(target, error)) {
    fs::path link = fs::read_symlink(target, error);
    if (error) return failed(fmt::format("{} em {}", systemErrorText(error), target.string()));
    target = link.is_absolute() ? link : target.parent_path() / link;
  }

  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return failed(fmt::format("{} em {}", systemErrorText(errno), target.string()));

  return replaceFileAtomically(target, new_executable, info.st_mode & 07777);
}

Status replaceFileAtomically(const fs::path& target, const fs::path& source, unsigned mode) {
  std::error_code error;
  std::string stem = target.stem().string();
  std::string prefix = stem.empty() || !isValidUtf8(stem) ? ".__temp__" : "." + stem + ".__temp__";

  fs::path folder = target.parent_path();
  if (folder.empty()) return failed("o executável não tem pasta conhecida");
  if (folder.is_relative()) folder = fs::absolute(folder, error);

  auto temp = createTempFile(folder, prefix);
  if (!temp) return failed(temp.error());
  auto [fd, temp_path] = temp.value();

  std::uint64_t source_size = 0;
  auto content_error = copyInto(source, fd, source_size);
  // The file put in place is exactly as long as its source.
  struct stat copy {};
  if (!content_error && ::fstat(fd, &copy) != 0) content_error = systemErrorText(errno);
  if (!content_error && static_cast<std::uint64_t>(copy.st_size) != source_size)
    content_error = fmt::format("cópia incompleta: {} de {} bytes", copy.st_size, source_size);
  if (!content_error && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) content_error = systemErrorText(errno);
  if (!content_error && ::fsync(fd) != 0) content_error = systemErrorText(errno);
  if (::close(fd) != 0 && !content_error) content_error = systemErrorText(errno);
  if (content_error) {
    ::unlink(temp_path.c_str());
    return failed(*content_error);
  }
  if (::rename(temp_path.c_str(), target.c_str()) != 0) {
    std::string message = systemErrorText(errno);
    ::unlink(temp_path.c_str());
    return failed(message);
  }
  return succeeded();
}

Status replaceRunningExecutable(const fs::path& new_executable) {
  return replaceExecutableAt(runningExecutablePath(), new_executable);
}

// True means the process was created, not that it went on to work; it is not waited for.
bool launchProgram(const fs::path& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers refer into `all`, which must not change until posix_spawn returns.
  for (auto& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

}  // namespace quelmira
