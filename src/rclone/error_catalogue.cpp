/*
 * Turns rclone's raw error text into a cause and then into a Portuguese sentence that tells the
 * user what to do. The text is lower-cased and searched for fixed phrases in table order, and the
 * cause found selects the sentence. Ordinary failures use one table; failed browser authorisations
 * try a smaller table first and fall back to the general one. Text that matches nothing still gets
 * a general sentence. The tables are constant and the functions keep no state between calls, so
 * order matters only inside the tables.
 */
#include "rclone/error_catalogue.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace quelmira {

namespace {

// Works on a copy, because callers pass a view of text they may still show in its original case.
// Every text must go through here before firstMatch, whose needles are lower case.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF, which the bytes of accented UTF-8 letters would be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// One table row: a text containing `needle` anywhere is put down to `cause`. Several rows may
// share a cause. An upper-case letter in a needle would keep its row from ever matching, since the
// text searched is lower-cased.
struct Pattern {
  ErrorCause cause;
  std::string_view needle;  // lower case
};

// Checked in order: the first match wins, so the more telling causes come
// first (a "403 rateLimitExceeded" is a rate limit, not a permission).
constexpr Pattern kPatterns[] = {
    // rclone 1.60 cannot read an rclone.conf protected by a password without
    // it: "unable to decrypt configuration and not allowed to ask for
    // password", "couldn't decrypt configuration, most likely wrong
    // password", or its prompt when it was let ask.
    {ErrorCause::ConfigLocked, "decrypt configuration"},
    {ErrorCause::ConfigLocked, "enter configuration password"},
    {ErrorCause::ChangedWhileCopied, "source file is being updated"},
    {ErrorCause::ChangedWhileCopied, "sizes differ"},
    {ErrorCause::ChangedWhileCopied, "corrupted on transfer"},
    {ErrorCause::NoSpace, "no space left on device"},
    {ErrorCause::NoSpace, "storagequotaexceeded"},
    {ErrorCause::NoSpace, "disk quota exceeded"},
    {ErrorCause::NoSpace, "insufficient storage"},
    {ErrorCause::NoSpace, "quota exceeded"},
    {ErrorCause::RateLimited, "ratelimitexceeded"},
    {ErrorCause::RateLimited, "userratelimitexceeded"},
    {ErrorCause::RateLimited, "too many requests"},
    {ErrorCause::RateLimited, "quotaexceeded"},
    {ErrorCause::RateLimited, "too_many_requests"},
    {ErrorCause::RemoteNotConfigured, "didn't find section in config file"},
    {ErrorCause::RemoteNotConfigured, "not found in config file"},
    {ErrorCause::AuthorizationIncomplete, "empty token found"},
    {ErrorCause::Credentials, "invalid_grant"},
    {ErrorCause::Credentials, "token expired"},
    {ErrorCause::Credentials, "couldn't fetch token"},
    {ErrorCause::Credentials, "oauth2: cannot fetch token"},
    {ErrorCause::Credentials, "unable to authenticate"},
    {ErrorCause::Credentials, "authentication failed"},
    {ErrorCause::Credentials, "401 unauthorized"},
    {ErrorCause::Credentials, "invalid credentials"},
    {ErrorCause::Credentials, "config reconnect"},
    {ErrorCause::NameTooLong, "file name too long"},
    {ErrorCause::NameTooLong, "name too long"},
    {ErrorCause::NameTooLong, "path too long"},
    {ErrorCause::PermissionDenied, "permission denied"},
    {ErrorCause::PermissionDenied, "operation not permitted"},
    {ErrorCause::PermissionDenied, "access denied"},
    {ErrorCause::PermissionDenied, "read-only file system"},
    {ErrorCause::PermissionDenied, "403 forbidden"},
    {ErrorCause::PermissionDenied, "forbidden"},
    {ErrorCause::Network, "i/o timeout"},
    {ErrorCause::Network, "connection refused"},
    {ErrorCause::Network, "no route to host"},
    {ErrorCause::Network, "network is unreachable"},
    {ErrorCause::Network, "no such host"},
    {ErrorCause::Network, "connection reset"},
    {ErrorCause::Network, "context deadline exceeded"},
    {ErrorCause::Network, "tls handshake timeout"},
    {ErrorCause::Network, "timeout awaiting response headers"},  // an HTTP server that stopped answering
    {ErrorCause::Network, "client.timeout exceeded"},
    {ErrorCause::Network, "couldn't connect"},
    {ErrorCause::Network, "connection lost"},
    {ErrorCause::Network, "broken pipe"},
    {ErrorCause::Network, "eof"},
    {ErrorCause::PathNotFound, "directory not found"},
    {ErrorCause::PathNotFound, "object not found"},
    {ErrorCause::PathNotFound, "no such file or directory"},
    {ErrorCause::PathNotFound, "not found"},
};

// Looked at before kPatterns when a browser authorisation failed.
constexpr Pattern kAuthorizationPatterns[] = {
    {ErrorCause::AuthorizationDenied, "access_denied"},
    {ErrorCause::AuthorizationBadClient, "invalid_client"},
    {ErrorCause::AuthorizationBadClient, "unauthorized_client"},
    {ErrorCause::AuthorizationBadGrant, "invalid_grant"},
    {ErrorCause::AuthorizationPortBusy, "address already in use"},
    {ErrorCause::AuthorizationTimedOut, "timed out"},
    {ErrorCause::AuthorizationTimedOut, "timeout"},
    {ErrorCause::AuthorizationTimedOut, "deadline exceeded"},
};

// Taking the array by reference lets the compiler deduce N, so tables of different lengths share
// this search and no size has to be kept in step when a row is added.
template <std::size_t N>
ErrorCause firstMatch(const std::string& text, const Pattern (&patterns)[N]) {
  // Table order decides, not position in the text: with "connection reset" followed by "permission
  // denied", the result is PermissionDenied, because its row comes earlier.
  for (const Pattern& p : patterns) {
    // A plain substring search without word boundaries, so a short needle such as "eof" also
    // matches inside a longer word. Broad needles belong after the specific ones that contain
    // them: "not found in config file" has to be tried before "not found".
    if (text.find(p.needle) != std::string::npos) return p.cause;
  }
  // Also the answer for empty text, as no needle is empty.
  return ErrorCause::Other;
}

}  // namespace

// Example: "storageQuotaExceeded" becomes "storagequotaexceeded" and gives NoSpace. It also
// contains "quotaexceeded", a RateLimited needle, so moving that row up would change the advice
// from freeing space to waiting.
ErrorCause classifyRcloneError(std::string_view rclone_text) {
  return firstMatch(lowerAscii(rclone_text), kPatterns);
}

// The same words can mean something else during an authorisation: "invalid_grant" gives
// AuthorizationBadGrant here but Credentials in classifyRcloneError, and "context deadline
// exceeded" gives AuthorizationTimedOut instead of Network.
ErrorCause classifyAuthorizationError(std::string_view rclone_text) {
  const std::string text = lowerAscii(rclone_text);
  const ErrorCause cause = firstMatch(text, kAuthorizationPatterns);
  // Other from the first table means only that no authorisation phrase was found. "connection
  // refused", for example, is then found in kPatterns as Network.
  return cause != ErrorCause::Other ? cause : firstMatch(text, kPatterns);
}

// `remote` still matters here, because the fallback can yield causes whose sentence names it, such
// as Credentials for "token expired".
std::string explainAuthorizationError(std::string_view rclone_text, std::string_view remote) {
  return causeSentence(classifyAuthorizationError(rclone_text), remote);
}

std::string causeSentence(ErrorCause cause, std::string_view remote) {
  // Fills the gap after "O remoto" or "do remoto": "gdrive" gives "O remoto 'gdrive' não existe",
  // and an empty name gives "O remoto do destino não existe". Sentences without a placeholder
  // ignore it.
  const std::string named = remote.empty() ? std::string("do destino") : fmt::format("'{}'", remote);
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a cause added without its sentence.
  switch (cause) {
    case ErrorCause::ConfigLocked:
      return "A configuração do rclone está protegida por senha, e o rclone não pode pedi-la aqui. Informe a "
             "senha na variável de ambiente RCLONE_CONFIG_PASS (ou tire a senha com \"rclone config\") e execute "
             "de novo.";
    case ErrorCause::NoSpace:
      return "Não há espaço livre no destino. Libere espaço (ou amplie a cota) e execute o backup de novo.";
    case ErrorCause::Credentials:
      return fmt::format("As credenciais do remoto {} expiraram, foram revogadas ou foram recusadas. "
                         "Reconecte o remoto em Remotos & Nuvem e execute de novo.",
                         named);
    case ErrorCause::RemoteNotConfigured:
      return fmt::format("O remoto {} não existe no rclone.conf. Configure-o de novo em Remotos & Nuvem "
                         "ou escolha outro remoto na tarefa.",
                         named);
    // Does not say which side is missing, because the needles behind this cause, down to a bare
    // "not found", do not tell source from destination.
    case ErrorCause::PathNotFound:
      return "Uma pasta ou um arquivo não foi encontrado. Confira os caminhos de origem e de destino da tarefa.";
    case ErrorCause::PermissionDenied:
      return "Permissão negada: um arquivo não pôde ser lido na origem ou o destino não aceita gravação. "
             "Confira as permissões e execute de novo.";
    case ErrorCause::Network:
      return "Não foi possível falar com o servidor (rede fora do ar ou tempo esgotado). "
             "Confira a conexão e execute de novo.";
    case ErrorCause::RateLimited:
      return "O provedor limitou as requisições ou a cota de uso. Espere algum tempo e execute de novo; "
             "um limite menor de requisições por segundo nas configurações ajuda.";
    case ErrorCause::ChangedWhileCopied:
      return "O arquivo mudou enquanto era copiado. Feche o programa que o altera (ou execute mais tarde) "
             "e execute o backup de novo.";
    case ErrorCause::NameTooLong:
      return "Um nome de arquivo ou pasta é longo demais para o destino. Encurte-o na origem e execute de novo.";
    case ErrorCause::AuthorizationIncomplete:
      return fmt::format("A autorização do remoto {} não foi concluída: falta o token de acesso. "
                         "Exclua o remoto e conecte-o de novo em Remotos & Nuvem.",
                         named);
    case ErrorCause::AuthorizationDenied:
      return "O Google recusou a autorização (access_denied). Se o app do Google Cloud está em modo de teste "
             "(\"Testing\"), adicione seu e-mail aos usuários de teste na tela de consentimento OAuth e tente de "
             "novo; enquanto o app não for publicado, a autorização expira em 7 dias.";
    case ErrorCause::AuthorizationBadClient:
      return "O Google não reconheceu o Client ID ou o Client Secret (invalid_client). Copie os dois de novo das "
             "credenciais do Google Cloud Console (tipo \"App para computador\") e tente de novo.";
    case ErrorCause::AuthorizationBadGrant:
      return "O Google recusou o código de autorização ou ele expirou (invalid_grant). Tente de novo; com o app do "
             "Google Cloud em modo de teste (\"Testing\"), os tokens expiram em 7 dias até o app ser publicado.";
    // The port number is fixed in the sentence, not read from rclone's text; the cause comes from
    // "address already in use" alone.
    case ErrorCause::AuthorizationPortBusy:
      return "A porta local 53682, onde o rclone recebe a resposta do Google, está ocupada (talvez por outra "
             "autorização em andamento). Feche o programa que a usa e tente de novo.";
    case ErrorCause::AuthorizationTimedOut:
      return "A autorização não foi concluída a tempo. Tente de novo e abra o endereço no navegador logo em seguida.";
    // Leaves the switch for the general sentence below, which also keeps the function returning a
    // value should `cause` hold a number outside the enumeration.
    case ErrorCause::Other: break;
  }
  return "O rclone informou um erro. Veja o texto do rclone no registro e execute de novo.";
}

// For ordinary rclone failures. A failed authorisation should go through
// explainAuthorizationError: for "invalid_grant" this one advises reconnecting the remote, the
// other trying the authorisation again.
std::string explainRcloneError(std::string_view rclone_text, std::string_view remote) {
  return causeSentence(classifyRcloneError(rclone_text), remote);
}

}  // namespace quelmira
