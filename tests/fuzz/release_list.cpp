// The release server's answer: the releases list parser never misbehaves,
// and for every release it accepts the package choice follows the asset
// rule: the first link for this system, processor and package kind
// (signatures aside), else the CI artifact of the tag, always saved under
// the computed package name.

#include <algorithm>
#include <cctype>

#include "fuzz_check.hpp"
#include "updater/release_check.hpp"
#include "updater/version.hpp"

namespace {

using namespace quelmira;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

bool fitsThisPlatform(const ReleaseAssetLink& link) {
  const std::string name = lower(link.name), url = lower(link.url);
  if (name.ends_with(".minisig")) return false;
  const bool os = contains(name, kPlatformOs) || contains(url, kPlatformOs);
  const bool arch = std::string_view(kPlatformArch) == "arm64"
                        ? contains(name, "arm64") || contains(name, "aarch64") || contains(url, "arm64") ||
                              contains(url, "aarch64")
                        : contains(name, "x86_64") || contains(name, "x64") || contains(name, "intel") ||
                              contains(url, "x86_64");
  const bool kind = name.ends_with(kPackageExtension) || contains(url, kPackageExtension);
  return os && arch && kind;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  UpdaterConfig config;
  config.project_web_url = "https://releases.invalid/group/project";
  const auto releases = parseReleases(fuzz::asText(data, size));
  if (!releases) {
    FUZZ_CHECK(!releases.error().empty());
    return 0;
  }
  for (const GitLabRelease& release : releases.value()) {
    const SelectedAsset asset = selectReleaseAsset(release, config);
    FUZZ_CHECK(asset.asset_name == packageAssetName(release.tag_name));
    FUZZ_CHECK(!asset.signature_url.empty());
    const auto& links = release.assets.links;
    const auto chosen = std::find_if(links.begin(), links.end(), fitsThisPlatform);
    if (chosen != links.end()) {
      FUZZ_CHECK(asset.download_url == chosen->url);
    } else {
      FUZZ_CHECK(asset.download_url.starts_with(config.project_web_url + "/-/jobs/artifacts/"));
      FUZZ_CHECK(asset.download_url.ends_with("?job=build:" + std::string(kPlatformOs)));
    }
    (void)isNewerVersion(release.tag_name, "0.2.0");
  }
  return 0;
}
