/*
 * Looks an errno value up in one switch of fixed texts and, when it finds none, builds a sentence
 * from the number and the generic category's message. The error_code form only decides whether its
 * value is an errno at all and then hands it on, so both forms word the same error alike.
 */
#include "model/system_error.hpp"

#include <cerrno>

#include <fmt/format.h>

namespace quelmira {

namespace {

// Returns a string literal, which needs no freeing, or nullptr to ask for the fallback sentence.
// Case values must differ: on Linux EWOULDBLOCK equals EAGAIN and ENOTSUP equals EOPNOTSUPP, so
// adding either name would not compile.
const char* portugueseText(int error) {
  switch (error) {
    case EROFS: return "sistema de arquivos somente leitura";
    case EACCES:
    case EPERM: return "permissão negada";
    case ENOSPC: return "sem espaço livre no disco";
    case EDQUOT: return "cota de disco excedida";
    case EIO: return "erro de entrada/saída";
    case ENOENT: return "arquivo ou pasta não encontrado";
    case ENOTDIR: return "não é uma pasta";
    case EISDIR: return "é uma pasta";
    case EEXIST: return "o arquivo já existe";
    case ENOTEMPTY: return "a pasta não está vazia";
    case ETXTBSY: return "o arquivo está aberto para gravação";
    case EBUSY: return "dispositivo ou recurso ocupado";
    case ENOMEM: return "memória insuficiente";
    case EMFILE: return "arquivos abertos demais neste programa";
    case ENFILE: return "arquivos abertos demais no sistema";
    case ENAMETOOLONG: return "nome de arquivo longo demais";
    case ELOOP: return "ligações simbólicas demais no caminho";
    case EXDEV: return "não é possível mover entre sistemas de arquivos diferentes";
    case EFBIG: return "arquivo grande demais";
    case EMLINK: return "ligações demais para o arquivo";
    case ENOEXEC: return "formato de executável inválido";
    case E2BIG: return "lista de argumentos longa demais";
    case EAGAIN: return "recurso temporariamente indisponível";
    case EINTR: return "operação interrompida";
    case EINVAL: return "argumento inválido";
    case EPIPE: return "canal de comunicação fechado";
    case ENODEV:
    case ENXIO: return "dispositivo não encontrado";
    case ESTALE: return "arquivo de rede não está mais disponível";
    case ENOSYS: return "função não disponível neste sistema";
    case EOPNOTSUPP: return "operação não suportada";
    case ECHILD: return "processo filho não encontrado";
    case ESRCH: return "processo não encontrado";
    default: return nullptr;
  }
}

}  // namespace

// Zero has no case of its own and would read as "erro 0 do sistema (...)", so call this only for a
// real error.
std::string systemErrorText(int error) {
  if (const char* text = portugueseText(error)) return text;
  return fmt::format("erro {} do sistema ({})", error, std::generic_category().message(error));
}

std::string systemErrorText(std::error_code error) {
  // Numbers mean something only within their category. A stream error from the iostream category
  // has value 1, which is EPERM on Linux; without this test it would read "permissão negada".
  if (error.category() == std::generic_category() || error.category() == std::system_category())
    return systemErrorText(error.value());
  return error.message();
}

}  // namespace quelmira
