/*
 * Fetches a project's release list from GitLab and decides whether its first entry should be
 * offered as an update. The response body goes through parseReleases, which gives either the whole
 * list or one error text; checkForUpdates then compares the front entry's tag with the running and
 * the ignored version, and selectReleaseAsset picks the download and signature URLs. The parse
 * helpers report errors by throwing ParseError, which must not escape parseReleases.
 * QUELMIRA_MOCK_UPDATE takes a separate path that ends before a token is resolved or a request
 * made. startUpdateCheck runs the check on its own thread with its own copies of the inputs.
 */
#include "updater/release_check.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "model/utf8.hpp"
#include "updater/http_client.hpp"
#include "updater/text.hpp"
#include "updater/version.hpp"
#include "updater/worker_thread.hpp"

namespace quelmira {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxReleasesBytes = 32 * 1024 * 1024;
// The keys the parse keeps (at any level; the others are never built).
constexpr std::string_view kReadKeys[] = {"tag_name", "name", "description", "released_at", "upcoming",
                                          "assets", "count", "links", "url", "direct_asset_url"};
constexpr const char* kMockNotes =
    "## Novidades da versão mock:\n- Novo assistente de atualização automática\n- Otimizações de sincronização "
    "rclone\n- Correções de interface e compatibilidade multiplataforma";

// Not derived from std::exception, so a handler for json::exception does not catch it;
// parseReleases has a handler for each.
struct ParseError {
  std::string message;
};

// `where` is a path into the document, so a message reads like "missing field `url` at
// [0].assets.links[2]".
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw ParseError{fmt::format("{} at {}", what, where)};
}

const char* typeName(const json& value) { return value.is_null() ? "null" : value.type_name(); }

// Each object parser calls this first: find() on a non-object just returns end(), so without the
// check an array or a string would look like an object with its fields missing.
const json& requireObject(const json& value, const std::string& where) {
  if (!value.is_object()) fail(where, fmt::format("invalid type: {}, expected an object", typeName(value)));
  return value;
}

// A text field: missing is an error when required, otherwise empty; null and
// other types are always errors.
std::string textField(const json& object, const char* key, const std::string& where, bool required) {
  auto it = object.find(key);
  // A wrong type is reported at the field itself ("[0].name"), a missing field at the object that
  // lacks it ("[0]").
  std::string at = fmt::format("{}.{}", where, key);
  if (it == object.end()) {
    if (required) fail(where, fmt::format("missing field `{}`", key));
    return {};
  }
  if (!it->is_string()) fail(at, fmt::format("invalid type: {}, expected a string", typeName(*it)));
  return it->get<std::string>();
}

ReleaseAssetLink parseLink(const json& value, const std::string& where) {
  requireObject(value, where);
  ReleaseAssetLink link;
  link.name = textField(value, "name", where, true);
  link.url = textField(value, "url", where, true);
  // Null counts as absent here, unlike in the other text fields, so it has to be filtered out
  // before textField, which would reject it.
  if (auto it = value.find("direct_asset_url"); it != value.end() && !it->is_null())
    link.direct_asset_url = textField(value, "direct_asset_url", where, false);
  return link;
}

ReleaseAssets parseAssets(const json& value, const std::string& where) {
  requireObject(value, where);
  ReleaseAssets assets;
  if (auto it = value.find("count"); it != value.end()) {
    // The JSON parser stores 3 as unsigned, but -1 as signed and 3.0 as floating point, so the
    // last two fail instead of being converted.
    if (!it->is_number_unsigned())
      fail(where + ".count", fmt::format("invalid type: {}, expected an unsigned integer", typeName(*it)));
    assets.count = it->get<std::uint64_t>();
  }
  if (auto it = value.find("links"); it != value.end()) {
    if (!it->is_array()) fail(where + ".links", fmt::format("invalid type: {}, expected an array", typeName(*it)));
    for (std::size_t i = 0; i < it->size(); ++i)
      assets.links.push_back(parseLink((*it)[i], fmt::format("{}.links[{}]", where, i)));
  }
  return assets;
}

GitLabRelease parseRelease(const json& value, const std::string& where) {
  requireObject(value, where);
  GitLabRelease release;
  release.tag_name = textField(value, "tag_name", where, true);
  release.name = textField(value, "name", where, true);
  release.description = textField(value, "description", where, false);
  release.released_at = textField(value, "released_at", where, false);
  if (auto it = value.find("upcoming"); it != value.end()) {
    if (!it->is_boolean()) fail(where + ".upcoming", fmt::format("invalid type: {}, expected a boolean", typeName(*it)));
    release.upcoming = it->get<bool>();
  }
  if (auto it = value.find("assets"); it != value.end()) release.assets = parseAssets(*it, where + ".assets");
  return release;
}

// The fallback address when no link fits. The dist/ folder, the asset name and the job name
// "build:" plus kPlatformOs must match what the project's CI produces for the tag.
std::string artifactUrl(const UpdaterConfig& config, std::string_view tag, std::string_view asset_name) {
  return fmt::format("{}/-/jobs/artifacts/{}/raw/dist/{}?job=build:{}", config.project_web_url, tag, asset_name,
                     kPlatformOs);
}

// Needs operating system, processor and package kind together, though each may be found in a
// different place: the system in the name and the processor in the URL is enough. Both texts are
// lowercased first, so the parts searched for must be lowercase. A signature's URL can contain the
// package extension too, so signature links have to be dropped beforehand, as selectReleaseAsset
// does.
bool linkMatchesPlatform(const ReleaseAssetLink& link) {
  std::string name = asciiLowercase(link.name);
  std::string url = asciiLowercase(link.url);
  auto has = [](const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; };
  bool os = has(name, kPlatformOs) || has(url, kPlatformOs);
  bool arch = std::string_view(kPlatformArch) == "arm64"
                  ? has(name, "arm64") || has(name, "aarch64") || has(url, "arm64") || has(url, "aarch64")
                  : has(name, "x86_64") || has(name, "x64") || has(name, "intel") || has(url, "x86_64");
  // The name must end with the extension, while the URL may hold it anywhere, for instance in
  // front of a query.
  bool kind = name.ends_with(kPackageExtension) || has(url, kPackageExtension);
  return os && arch && kind;
}

bool isSignatureLink(const ReleaseAssetLink& link) { return asciiLowercase(link.name).ends_with(".minisig"); }

bool sameVersionText(std::string_view a, std::string_view b) { return normalizeVersion(a) == normalizeVersion(b); }

// Applies the same two tests as the real check, so a mock version that is not newer than the
// running one, or is the ignored one, gives UpToDate. The URLs are built from the configuration
// without asking whether anything exists there.
UpdateEvent mockCheck(const std::string& value, const std::string& current_version,
                      const std::optional<std::string>& ignored_version, const UpdaterConfig& config) {
  std::string tag = "v" + normalizeVersion(value);
  if (!isNewerVersion(tag, current_version)) return UpToDate{};
  if (ignored_version && sameVersionText(tag, *ignored_version)) return UpToDate{};
  UpdateInfo info;
  info.current_version = current_version;
  info.version = tag;
  info.title = fmt::format("Quelmira Backup Utility {}", tag);
  info.notes = kMockNotes;
  info.asset_name = packageAssetName(tag);
  info.download_url = artifactUrl(config, tag, info.asset_name);
  info.signature_url = defaultSignatureUrl(info.download_url);
  return UpdateAvailable{std::move(info)};
}

}  // namespace

// Works in two steps: json::parse builds a tree reduced to the known keys, then parseRelease
// converts the elements one by one. Nothing partial is returned: if element 5 is malformed, the
// five already converted are discarded with it.
Outcome<std::vector<GitLabRelease>> parseReleases(std::string_view body) {
  using Result = Outcome<std::vector<GitLabRelease>>;
  try {
    // Only the fields read below are built; everything under another key
    // is skipped as it is read, and nesting deeper than kMaxReleasesDepth
    // ends the parse, so the memory stays within a small multiple of the
    // text whatever the server sends.
    json::parser_callback_t keep_known = [](int depth, json::parse_event_t event, json& parsed) {
      // Throwing is what stops the parse; returning false would only drop this element and go on
      // reading the rest.
      if (depth > kMaxReleasesDepth) throw ParseError{fmt::format("nesting deeper than {} levels", kMaxReleasesDepth)};
      if (event != json::parse_event_t::key) return true;
      // At a key event `parsed` holds the key, and returning false drops it together with its
      // value. A field newly read by the parse functions must therefore be added to kReadKeys too,
      // or it will look missing in every release.
      const std::string& key = parsed.get_ref<const std::string&>();
      return std::find(std::begin(kReadKeys), std::end(kReadKeys), key) != std::end(kReadKeys);
    };
    // Malformed text, including an empty body, throws a json::exception here and becomes the
    // failure text below.
    json document = json::parse(body, keep_known);
    // Valid JSON of another shape ends here, for example an error object such as {"message":
    // "..."}: "invalid type: object, expected an array of releases".
    if (!document.is_array())
      return Result::failure(fmt::format("invalid type: {}, expected an array of releases", typeName(document)));
    std::vector<GitLabRelease> releases;
    for (std::size_t i = 0; i < document.size(); ++i)
      releases.push_back(parseRelease(document[i], fmt::format("[{}]", i)));
    return Result::success(std::move(releases));
  } catch (const json::exception& error) {
    return Result::failure(error.what());
  } catch (const ParseError& error) {
    return Result::failure(error.message);
  }
}

// The flag and the value are independent: with a line break inside the settings token and a usable
// GITLAB_TOKEN, the result holds the latter and `refused` is still true.
ResolvedToken resolveUpdateTokenNoting(const std::optional<std::string>& settings_token) {
  ResolvedToken resolved;
  auto consider = [&](const std::optional<std::string>& candidate) {
    if (!candidate) return false;
    // Trimming comes before the control character test, so a line break at the end of a pasted
    // token does not get it refused; one in the middle does.
    std::string_view trimmed = trimUnicodeWhitespace(*candidate);
    if (trimmed.empty()) return false;
    if (hasControlCharacters(trimmed)) {
      resolved.refused = true;
      return false;
    }
    // Copied because `trimmed` only views the candidate, and the strings read from the environment
    // are gone once the statement below ends.
    resolved.value = std::string(trimmed);
    return true;
  };
  // The short circuit sets the priority: a source is looked at only when those before it gave
  // nothing usable. The last result can be ignored because `resolved` already carries the outcome.
  if (!consider(settings_token) && !consider(utf8EnvironmentVariable("QUELMIRA_UPDATE_TOKEN")))
    consider(utf8EnvironmentVariable("GITLAB_TOKEN"));
  return resolved;
}

std::optional<std::string> resolveUpdateToken(const std::optional<std::string>& settings_token) {
  return resolveUpdateTokenNoting(settings_token).value;
}

std::string packageAssetName(std::string_view tag) {
  return fmt::format("quelmira-backup-utility-{}-{}-{}.{}", tag, kPlatformOs, kPlatformArch, kPackageExtension);
}

// Inserts the suffix before a query or fragment: "pkg.tar?job=build" becomes
// "pkg.tar.minisig?job=build". Appending at the very end would change the job name in the URLs
// artifactUrl makes.
std::string defaultSignatureUrl(std::string_view download_url) {
  auto end_of_path = download_url.find_first_of("?#");
  // Without a query or fragment the second substr must start at size(), which gives an empty view;
  // starting at npos would throw.
  if (end_of_path == std::string_view::npos) end_of_path = download_url.size();
  return fmt::format("{}.minisig{}", download_url.substr(0, end_of_path), download_url.substr(end_of_path));
}

SelectedAsset selectReleaseAsset(const GitLabRelease& release, const UpdaterConfig& config) {
  SelectedAsset selected;
  // Derived from the tag and kept even when a link with a different name is chosen below.
  selected.asset_name = packageAssetName(release.tag_name);
  const auto& links = release.assets.links;
  for (const auto& link : links) {
    // The order of the links decides: the first one that fits the platform wins, and later ones
    // are not compared with it.
    if (isSignatureLink(link) || !linkMatchesPlatform(link)) continue;
    selected.download_url = link.url;
    selected.signature_url = defaultSignatureUrl(link.url);
    for (const auto& other : links) {
      // Searches the whole list, since a signature may stand before its package. The match is on
      // the link name and ignores case, so "Pkg.tar" pairs with "pkg.tar.minisig"; without a match
      // the derived URL set above stays.
      if (equalsIgnoringAsciiCase(other.name, link.name + ".minisig")) {
        selected.signature_url = other.url;
        break;
      }
    }
    return selected;
  }
  selected.download_url = artifactUrl(config, release.tag_name, selected.asset_name);
  selected.signature_url = defaultSignatureUrl(selected.download_url);
  return selected;
}

UpdateEvent checkForUpdates(const std::string& current_version, const std::optional<std::string>& ignored_version,
                            const std::optional<std::string>& settings_token, const UpdaterConfig& config) {
  // A value of only whitespace counts as unset and leads to the real check.
  if (auto mock = utf8EnvironmentVariable("QUELMIRA_MOCK_UPDATE"); mock && !trimUnicodeWhitespace(*mock).empty())
    return mockCheck(*mock, current_version, ignored_version, config);

  std::string url = fmt::format("{}/projects/{}/releases", config.api_base_url, config.project_id);
  ResolvedToken token = resolveUpdateTokenNoting(settings_token);
  // Server bytes reach these texts: they are shown and logged as UTF-8.
  auto check_failed = [&](std::string message, std::string detail = {}) {
    // The note is added to every failure after this point, because a token left out for its
    // control characters may be why the server refused the request.
    if (token.refused) message += kRefusedTokenNote;
    return CheckFailed{decodeUtf8Lossy(message), decodeUtf8Lossy(detail)};
  };
  HttpOptions options{config.ca_bundle_pem, token.value, config.api_base_url, config.limits.timeouts};
  auto response = httpGetText(url, options, kMaxReleasesBytes);
  if (!response.body)
    return check_failed(fmt::format("Falha ao conectar ao servidor do GitLab: {}", response.error),
                        response.detail);

  auto releases = parseReleases(*response.body);
  if (!releases) return check_failed(fmt::format("Falha ao processar resposta de releases: {}", releases.error()));
  // A project without releases is a normal state, not a failed check.
  if (releases.value().empty()) return UpToDate{};

  // Relies on the server's order, which for GitLab is newest release date first by default; the
  // tags are not sorted here. The reference points into `releases`, which must stay alive until
  // the fields are copied.
  const GitLabRelease& newest = releases.value().front();
  if (!isNewerVersion(newest.tag_name, current_version)) return UpToDate{};
  // Only this one version is skipped: with v1.5.0 ignored, a later v1.6.0 is offered again.
  if (ignored_version && sameVersionText(newest.tag_name, *ignored_version)) return UpToDate{};

  SelectedAsset asset = selectReleaseAsset(newest, config);
  UpdateInfo info;
  info.current_version = current_version;
  info.version = newest.tag_name;
  info.title = newest.name;
  info.notes = newest.description;
  info.download_url = std::move(asset.download_url);
  info.asset_name = std::move(asset.asset_name);
  info.signature_url = std::move(asset.signature_url);
  return UpdateAvailable{std::move(info)};
}

void startUpdateCheck(std::string current_version, std::optional<std::string> ignored_version,
                      std::optional<std::string> settings_token, Sender<UpdateEvent> sender, RepaintHandle repaint,
                      const UpdaterConfig& config) {
  // The closure owns everything it uses. `config` arrives by reference and is copied, because the
  // thread can outlive the caller's object.
  detail::startDetachedThread(
      "quelmira-updater-check", "Falha ao iniciar thread de verificação de atualizações",
      [current_version = std::move(current_version), ignored_version = std::move(ignored_version),
       settings_token = std::move(settings_token), sender = std::move(sender), repaint = std::move(repaint),
       config]() { sender.post(checkForUpdates(current_version, ignored_version, settings_token, config), repaint); });
}

}  // namespace quelmira
