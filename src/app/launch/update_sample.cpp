/*
 * Fills an UpdateInfo with fixed release texts and no network request. Of the configuration only
 * project_web_url is used, for the download address.
 */
#include "app/launch/update_sample.hpp"

#include <fmt/format.h>

#include "model/app_version.hpp"
#include "updater/release_check.hpp"

namespace quelmira {

UpdateInfo sampleUpdateInfo(const UpdaterConfig& config) {
  const std::string tag = "v0.2.0";
  // Derived from the tag once and used for both the address and asset_name, so the two name the
  // same file.
  const std::string asset = packageAssetName(tag);
  UpdateInfo info;
  info.current_version = kAppVersion;
  info.version = tag;
  info.title = "Quelmira Backup Utility " + tag;
  info.notes =
      "### Novidades da versão v0.2.0:\n\n"
      "- **Atualização automática:** o aplicativo verifica novas versões ao iniciar, baixa o pacote assinado e "
      "substitui o executável com um clique.\n"
      "- **Presets de performance:** perfis prontos para arquivos pequenos ou grandes, com as flags globais do "
      "rclone exibidas em tempo real.\n"
      "- **Tema claro, escuro ou do sistema:** a interface acompanha a preferência da área de trabalho.\n"
      "- **Correções:** limites de taxa do Google Drive respeitados, mensagens de erros e registros de logs mais "
      "claros.";
  // The tag fills the ref part of the path, the asset is the file under dist, and the job is
  // "build:" followed by kPlatformOs.
  info.download_url = fmt::format("{}/-/jobs/artifacts/{}/raw/dist/{}?job=build:{}", config.project_web_url, tag,
                                  asset, kPlatformOs);
  info.asset_name = asset;
  return info;
}

}  // namespace quelmira
