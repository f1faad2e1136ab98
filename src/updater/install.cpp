/*
 * Downloads a release package, checks it and swaps the running program for the one inside, telling
 * the window about progress through posted events. One install is a straight line: the HTTP client
 * feeds the package file, then come signature check, unpacking, search for the binaries, trial
 * start and replacement, and the first failing step ends it with a Portuguese message. Everything
 * before the replacement happens in one temporary folder, which the outermost call owns and
 * removes before it returns. Cancelling is polled between steps and during transfers, up to just
 * before the executable is touched.
 */
#include "updater/install.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "model/executable_path.hpp"
#include "model/system_error.hpp"
#include "model/utf8.hpp"
#include "updater/archive.hpp"
#include "updater/http_client.hpp"
#include "updater/program_start.hpp"
#include "updater/release_check.hpp"
#include "updater/self_replace.hpp"
#include "updater/signature.hpp"
#include "updater/text.hpp"
#include "updater/worker_thread.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxSignatureBytes = 64 * 1024;
// These are fractions of the whole install, not of the download: the transfer fills 0.10 to 0.75,
// and the fixed steps in runInstall go on from 0.78 to 1.0, so the bar never moves back.
constexpr float kDownloadStart = 0.10f;
constexpr float kDownloadSpan = 0.65f;
constexpr float kDownloadEnd = 0.75f;
// Smallest advance worth a new event. 0.03 of the whole bar is about 4.6% of the package (0.03 /
// 0.65), so a download posts some twenty events instead of one per received piece.
constexpr float kProgressStep = 0.03f;

// The configured folder wins; otherwise the system's choice, and /tmp when that look-up fails.
fs::path temporaryFolder(const UpdaterConfig& config) {
  if (!config.temp_dir.empty()) return config.temp_dir;
  std::error_code error;
  fs::path folder = fs::temp_directory_path(error);
  return error ? fs::path("/tmp") : folder;
}

// The work folder of one install: a fresh folder with a unique name that
// only this user can enter (made like mkdtemp, never an existing one), and
// removed with everything in it when the install ends, however it ends.
class WorkFolder {
 public:
  WorkFolder() = default;
  // A copy would remove the same folder a second time, possibly while the other object still uses
  // it.
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() { remove(); }

  // Call it once per object: a second call would overwrite path_ and leave the first folder
  // behind. The parent must already exist.
  Status create(const fs::path& parent) {
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    std::string pattern = (parent / fmt::format("quelmira_update_{}_XXXXXX", millis)).string();
    // mkdtemp writes the chosen name over the X's in the buffer, so pattern holds the real path
    // afterwards. path_ is set only on success, so remove() cannot delete a folder this object did
    // not make.
    if (::mkdtemp(pattern.data()) == nullptr)
      return failed(fmt::format("Falha ao criar diretório temporário: {}", systemErrorText(errno)));
    path_ = pattern;
    return succeeded();
  }

  // Can be called early and again by the destructor: the cleared path turns later calls into
  // nothing. Errors are dropped because a failed clean-up must not change the outcome of the
  // install.
  void remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    path_.clear();
  }

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string tooLargeText(std::uint64_t limit) {
  return fmt::format("Erro ao baixar atualização: o pacote passa do limite de {}", byteLimitText(limit));
}

}  // namespace

// Remaining time at the average rate so far, or an empty string when no estimate makes sense. With
// 30,000,000 of 120,000,000 bytes after 10 s the rate is 3,000,000 bytes/s, which gives " - cerca
// de 30 s restantes".
std::string timeLeftText(std::uint64_t received, std::uint64_t expected, double elapsed_seconds) {
  // The rate needs a second of measure and some bytes to mean anything.
  if (elapsed_seconds < 1.0 || received == 0 || expected <= received) return {};
  const double rate = static_cast<double>(received) / elapsed_seconds;
  const auto left = static_cast<std::uint64_t>(std::ceil(static_cast<double>(expected - received) / rate));
  if (left < 60) return fmt::format(" - cerca de {} s restantes", std::max<std::uint64_t>(left, 1));
  // Adding half a minute rounds to the nearest one: 89 s shows 1 min, 90 s shows 2 min.
  if (left < 3600) return fmt::format(" - cerca de {} min restantes", (left + 30) / 60);
  return fmt::format(" - cerca de {} h {:02} min restantes", left / 3600, (left % 3600 + 30) / 60 % 60);
}

namespace {

// Receives the package: creates the work folder and the package file when
// the response arrives and streams the body into the file, within the
// download limit.
class PackageDownload : public HttpBodySink {
 public:
  // Only references to config, work, sender and repaint are kept, so all of them must outlive the
  // download.
  PackageDownload(const UpdaterConfig& config, WorkFolder& work, std::string file_name,
                  const Sender<UpdateEvent>& sender, const RepaintHandle& repaint, const InstallControl* control)
      : config_(config),
        work_(work),
        file_name_(std::move(file_name)),
        sender_(sender),
        repaint_(repaint),
        control_(control) {}
  ~PackageDownload() override { closeFile(); }

  // Prepares everything onData relies on: the clock, the announced size and the open file. A
  // refusal leaves its reason in error_, which runInstall reads when httpGet reports the Sink
  // stage.
  bool onResponse(std::optional<std::string_view> content_length) override {
    if (control_ && control_->cancelRequested()) return refuse("cancelado");
    // Started once the headers are in, so connecting and redirects do not lower the measured rate.
    started_ = std::chrono::steady_clock::now();
    expected_ = parseContentLength(content_length);
    // A size past the limit is refused before anything is written.
    if (expected_ > config_.limits.max_download_bytes) return refuse(tooLargeText(config_.limits.max_download_bytes));
    if (auto created = work_.create(temporaryFolder(config_)); !created) return refuse(created.error());
    package_path_ = work_.path() / file_name_;
    // The file must be new (O_EXCL), and mode 0600 keeps it to this user.
    fd_ = ::open(package_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return refuse(fmt::format("Falha ao criar arquivo de destino: {}", systemErrorText(errno)));
    reportProgress(sender_, repaint_, "Baixando novo pacote de atualização...", kDownloadStart);
    return true;
  }

  bool onData(const char* data, std::size_t size) override {
    if (control_ && control_->cancelRequested()) return refuse("cancelado");
    // Written as a subtraction so that it cannot overflow. received_ grows only after passing this
    // test, so it never exceeds the limit and the difference never wraps. This also bounds bodies
    // that announced no size.
    if (size > config_.limits.max_download_bytes - received_)
      return refuse(tooLargeText(config_.limits.max_download_bytes));
    // write may take only part of the piece, so the loop goes on from where it stopped.
    for (std::size_t done = 0; done < size;) {
      ssize_t put = ::write(fd_, data + done, size - done);
      if (put < 0 && errno == EINTR) continue;
      // A write of 0 bytes sets no errno; it is reported as EIO, and ending here keeps the loop
      // from spinning for ever.
      if (put <= 0) return refuse(fmt::format("Erro ao gravar dados no disco: {}", systemErrorText(put < 0 ? errno : EIO)));
      done += static_cast<std::size_t>(put);
    }
    received_ += size;
    // More than was announced: the announced size was false, so the size
    // counts as unknown from here on.
    if (received_ > expected_) expected_ = 0;
    if (expected_ > 0) {
      // With 40% of the package received this is 0.4 * 0.65 + 0.10 = 0.36, and the message shows
      // 36% too. Without a known size no such event is posted, and the bar stays at the download's
      // start.
      float overall = static_cast<float>(received_) / static_cast<float>(expected_) * kDownloadSpan + kDownloadStart;
      // The last piece is always reported, even when it advances the bar by less than a step.
      if (received_ == expected_ || overall - last_reported_ >= kProgressStep) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        reportProgress(sender_, repaint_,
                       fmt::format("Baixando atualização: {:.1f} MB / {:.1f} MB ({:.0f}%){}",
                                   static_cast<double>(received_) / 1048576.0,
                                   static_cast<double>(expected_) / 1048576.0, overall * 100.0f,
                                   timeLeftText(received_, expected_, elapsed)),
                       std::min(overall, kDownloadEnd));
        last_reported_ = overall;
      }
    }
    return true;
  }

  // Closes the package file; an error text when the last writes failed.
  std::optional<std::string> closeFile() {
    if (fd_ < 0) return std::nullopt;
    int result = ::close(fd_);
    // Forgotten before the result is looked at: a second close, from the destructor, could hit a
    // descriptor number that has been given out again meanwhile.
    fd_ = -1;
    if (result != 0) return fmt::format("Erro ao gravar dados no disco: {}", systemErrorText(errno));
    return std::nullopt;
  }

  const std::optional<std::string>& error() const { return error_; }
  const fs::path& packagePath() const { return package_path_; }

 private:
  // Keeps the reason and returns false, so a callback can record the error and abort the transfer
  // in one statement.
  bool refuse(std::string message) {
    error_ = std::move(message);
    return false;
  }

  const UpdaterConfig& config_;
  WorkFolder& work_;
  std::string file_name_;
  const Sender<UpdateEvent>& sender_;
  const RepaintHandle& repaint_;
  const InstallControl* control_;
  std::chrono::steady_clock::time_point started_;
  // 0 stands for an unknown size.
  std::uint64_t expected_ = 0;
  std::uint64_t received_ = 0;
  float last_reported_ = kDownloadStart;
  fs::path package_path_;
  int fd_ = -1;
  std::optional<std::string> error_;
};

// Fetches the signature with the same HTTP options as the package, so the token and cancel rules
// hold here too. A signature that cannot be fetched is as fatal as one that does not match. The
// public key comes from the configuration, not from the release information.
Status verifyPackage(const fs::path& package, const UpdateInfo& info, const HttpOptions& http,
                     const UpdaterConfig& config) {
  auto fail = [](const std::string& reason) {
    return failed(fmt::format("O pacote de atualização não passou na verificação de assinatura: {}", reason));
  };
  std::string url = info.signature_url.empty() ? defaultSignatureUrl(info.download_url) : info.signature_url;
  auto signature = httpGetText(url, http, kMaxSignatureBytes);
  if (!signature.body) return fail(fmt::format("assinatura não encontrada ({})", signature.error));
  auto verified = verifyReleasePackage(package, *signature.body, config.release_public_key, info.version);
  if (!verified) return fail(verified.error());
  return succeeded();
}

// Puts the packaged rclone where rclonePlaceFor says, mode 0755, in one
// atomic rename.
void placeRclone(const fs::path& rclone, const UpdaterConfig& config) {
  std::error_code error;
  // Resolves links, so that rclone lands next to the real program and not next to a link to it. If
  // that fails, the configured path is used as it stands.
  fs::path executable = fs::canonical(config.executable_path, error);
  if (error) executable = config.executable_path;
  const fs::path target = rclonePlaceFor(executable.parent_path());
  // Failures from here on are dropped: the new program is already in place, and a missing rclone
  // copy does not turn the update into a failure.
  fs::create_directories(target.parent_path(), error);
  if (error) return;
  (void)replaceFileAtomically(target, rclone, 0755);
}

}  // namespace

fs::path rclonePlaceFor(const fs::path& folder) {
  // The look-up runs the first candidate that answers: an existing copy
  // there is the one to replace. A folder of that name is no copy.
  for (const fs::path& candidate : packagedRcloneCandidates(folder)) {
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link counts as an existing copy even when its
    // target is gone.
    if (::lstat(candidate.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return candidate;
  }
  // None yet: bin/ beneath the executable, never a new "rclone" beside it
  // (in a folder on PATH that would stand in for the system's rclone in the
  // user's own shell).
  return packagedRcloneCandidates(folder).back();
}

void reportProgress(const Sender<UpdateEvent>& sender, const RepaintHandle& repaint, std::string message,
                    float fraction) {
  sender.post(DownloadProgress{std::move(message), fraction}, repaint);
}

// Returns 0 for anything that is not a plain decimal number: a missing header, other characters or
// a value past 64 bits. "+1024" gives 1024; "12 34" and "18446744073709551616" give 0. Callers
// treat 0 as unknown.
std::uint64_t parseContentLength(std::optional<std::string_view> value) {
  if (!value) return 0;
  std::string_view text = *value;
  if (std::any_of(text.begin(), text.end(), [](char c) { return c < 0x20 || c > 0x7E; })) return 0;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  std::uint64_t size = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  return error == std::errc() && end == text.data() + text.size() ? size : 0;
}

// Turns an asset name into a single path component, so that the file stays inside the work folder:
// "../x.zip" becomes ".._x.zip" and ".." becomes "_..". The ending is kept, because extractArchive
// picks the format by it. A NUL would cut the name short at open.
std::string packageFileName(std::string_view asset_name) {
  std::string name(asset_name);
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\0', '_');
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return name;
}

namespace {

InstallResult runInstall(const UpdateInfo& info, const std::optional<std::string>& token,
                         const Sender<UpdateEvent>& sender, const RepaintHandle& repaint, const UpdaterConfig& config,
                         WorkFolder& work, const InstallControl* control) {
  // Filled by position, so the order must match the fields of HttpOptions. The cancel flag is only
  // borrowed from control, which has to live until the last request ends.
  HttpOptions http{config.ca_bundle_pem, token, config.api_base_url, config.limits.timeouts,
                   control ? &control->cancelFlag() : nullptr};
  auto fail = [](std::string message, std::string detail = {}) {
    return InstallResult{failed(std::move(message)), std::move(detail), false};
  };

  PackageDownload download(config, work, packageFileName(info.asset_name), sender, repaint, control);
  if (auto failure = httpGet(info.download_url, http, download)) {
    // A cancel can surface as the client's own abort or as a refusal by the sink; either way it is
    // reported as cancelled and not as an error.
    if (failure->cancelled || (control && control->cancelRequested()))
      return InstallResult{failed("cancelado"), {}, true};
    switch (failure->stage) {
      case HttpFailure::Stage::Sink:
        // Here the sink knows the cause, such as a full disk or the size limit, and the client
        // does not.
        return fail(download.error().value_or("Erro ao baixar atualização"));
      case HttpFailure::Stage::Body:
        return fail(fmt::format("Erro na leitura dos dados: {}", failure->message), failure->detail);
      case HttpFailure::Stage::Request:
        return fail(fmt::format("Erro ao baixar atualização: {}", failure->message), failure->detail);
    }
  }
  // The file must be closed before it is read back: close can still report a failed write.
  if (auto error = download.closeFile()) return fail(*error);

  reportProgress(sender, repaint, "Extraindo arquivos do pacote...", 0.78f);
  fs::path extracted = work.path() / "extracted";
  if (::mkdir(extracted.c_str(), 0700) != 0)
    return fail(fmt::format("Falha ao criar pasta de extração: {}", systemErrorText(errno)));

  // Checked before unpacking, so nothing from a package with a bad signature reaches the archive
  // reader or gets started.
  if (auto verified = verifyPackage(download.packagePath(), info, http, config); !verified)
    return {verified, {}, false};
  if (auto unpacked = extractArchive(download.packagePath(), extracted, config.limits.unpack); !unpacked)
    return {unpacked, {}, false};

  // A cancel asked for while the package was checked and unpacked.
  if (control && control->cancelRequested()) return InstallResult{failed("cancelado"), {}, true};

  reportProgress(sender, repaint, "Localizando novos binários instaláveis...", 0.88f);
  auto binaries = findPackageBinaries(extracted, config.limits.unpack.max_depth);
  if (!binaries) return fail(binaries.error());

  // The trial start comes before the replacement, so a build that cannot run on this computer
  // leaves the installed program as it was.
  if (config.check_start) {
    reportProgress(sender, repaint, "Verificando se a nova versão inicia...", 0.90f);
    std::string loader_line;  // the system loader's own words, for the log
    if (auto starts =
            checkProgramStarts(binaries.value().application, info.version, config.limits.start_check, &loader_line);
        !starts)
      return fail(fmt::format("A nova versão não inicia neste computador: {}", starts.error()), loader_line);
  }

  // Last point where a cancel counts. From here the replacement runs to its end, so that it is not
  // left half done.
  if (control && control->cancelRequested()) return InstallResult{failed("cancelado"), {}, true};
  reportProgress(sender, repaint, "Substituindo executável em execução...", 0.93f);
  // The replaced program stays beside the new one until the new one has
  // shown its window after the restart.
  if (auto kept = keepProgram(config.executable_path); !kept)
    return fail(fmt::format("Falha ao substituir executável atual: {}", kept.error()));
  if (auto replaced = replaceExecutableAt(config.executable_path, binaries.value().application); !replaced) {
    std::error_code ignored;
    // The old program is still in place after a failed replacement, so the copy kept for the
    // restart is of no use.
    fs::remove(keptProgramPath(config.executable_path), ignored);
    return fail(fmt::format("Falha ao substituir executável atual: {}", replaced.error()));
  }

  if (binaries.value().rclone) placeRclone(*binaries.value().rclone, config);
  // Must follow placeRclone, whose source lies in this folder. Removing it here means the folder
  // is cleaned up before success is announced.
  work.remove();

  reportProgress(sender, repaint, "Atualização concluída com sucesso!", 1.0f);
  return {succeeded(), {}, false};
}

}  // namespace

// Runs the whole install on the calling thread and returns its outcome; control may be null when
// nobody can cancel. The inner block ends the work folder's life before the result is handed on.
InstallResult installUpdate(const UpdateInfo& info, const std::optional<std::string>& settings_token,
                            const Sender<UpdateEvent>& sender, const RepaintHandle& repaint,
                            const UpdaterConfig& config, const InstallControl* control) {
  reportProgress(sender, repaint, "Iniciando conexão para download do pacote...", 0.05f);
  ResolvedToken token = resolveUpdateTokenNoting(settings_token);
  InstallResult result;
  {
    WorkFolder work;  // removed on every way out
    result = runInstall(info, token.value, sender, repaint, config, work, control);
  }
  if (result.status || result.cancelled) return result;
  // Server bytes reach these texts: they are shown and logged as UTF-8.
  std::string message = result.status.error();
  // Added only to failures, where a token left out of the requests may explain the error.
  if (token.refused) message += kRefusedTokenNote;
  return {failed(decodeUtf8Lossy(message)), decodeUtf8Lossy(result.detail), false};
}

// The same install without cancelling; the detail text meant for the log is dropped.
Status downloadAndInstall(const UpdateInfo& info, const std::optional<std::string>& settings_token,
                          const Sender<UpdateEvent>& sender, const RepaintHandle& repaint,
                          const UpdaterConfig& config) {
  return installUpdate(info, settings_token, sender, repaint, config, nullptr).status;
}

// Returns without waiting for the install. The thread gets its own copies of all arguments, config
// included, since the caller's may be gone before it ends; the shared pointer keeps the cancel
// flag alive as long as it is polled.
void startUpdateInstall(UpdateInfo info, std::optional<std::string> settings_token, Sender<UpdateEvent> sender,
                        RepaintHandle repaint, const UpdaterConfig& config, std::shared_ptr<InstallControl> control) {
  detail::startDetachedThread(
      "quelmira-updater-install", "Falha ao iniciar thread de atualização",
      [info = std::move(info), settings_token = std::move(settings_token), sender = std::move(sender),
       repaint = std::move(repaint), config, control = std::move(control)]() {
        auto result = installUpdate(info, settings_token, sender, repaint, config, control.get());
        // The work folder is gone by now: whoever waits for the end may go on.
        if (control) control->markEnded();
        // Tested first because a cancelled result also carries a failed status. Exactly one of the
        // three closing events is posted.
        if (result.cancelled) sender.post(InstallCancelled{}, repaint);
        else if (result.status) sender.post(InstallSucceeded{}, repaint);
        else sender.post(InstallFailed{result.status.error(), result.detail}, repaint);
      });
}

}  // namespace quelmira
