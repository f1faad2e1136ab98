// System errors read in Portuguese, whichever way they arrive.
#include <cerrno>
#include <future>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "model/system_error.hpp"

namespace quelmira {
namespace {

TEST(SystemErrorText, TheErrorsAUserMeetsReadInPortuguese) {
  const struct {
    int value;
    const char* text;
  } cases[] = {
      // (The reasons a failed save gives are in storage_save_errors_test.cpp.)
      {ENOENT, "arquivo ou pasta não encontrado"},
      {ENOTDIR, "não é uma pasta"},
      {EISDIR, "é uma pasta"},
      {EEXIST, "o arquivo já existe"},
      {ETXTBSY, "o arquivo está aberto para gravação"},
      {EBUSY, "dispositivo ou recurso ocupado"},
      {ENOMEM, "memória insuficiente"},
      {EMFILE, "arquivos abertos demais neste programa"},
      {ENFILE, "arquivos abertos demais no sistema"},
      {ENAMETOOLONG, "nome de arquivo longo demais"},
      {ELOOP, "ligações simbólicas demais no caminho"},
      {EXDEV, "não é possível mover entre sistemas de arquivos diferentes"},
      {EFBIG, "arquivo grande demais"},
      {ENOEXEC, "formato de executável inválido"},
      // Any other still says in Portuguese that it is a system error.
      {EDOM, "erro 33 do sistema (Numerical argument out of domain)"},
      {9999, "erro 9999 do sistema (Unknown error 9999)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(systemErrorText(c.value), c.text) << c.value;
    EXPECT_EQ(systemErrorText(std::error_code(c.value, std::generic_category())), c.text) << c.value;
    // std::filesystem reports errno values in the system category.
    EXPECT_EQ(systemErrorText(std::error_code(c.value, std::system_category())), c.text) << c.value;
  }
}

TEST(SystemErrorText, AnErrorOfAnotherKindKeepsItsOwnText) {
  const std::error_code broken = std::make_error_code(std::future_errc::broken_promise);
  EXPECT_EQ(systemErrorText(broken), broken.message());
}

}  // namespace
}  // namespace quelmira
