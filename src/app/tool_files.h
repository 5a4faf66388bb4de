#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// The files that zunfe-tool reads and writes on an operator's word.
namespace zunfe {

// The authority refuses a message over 500 KB; an nfeProc file of a note with
// many items is larger, but never near this.
inline constexpr std::size_t kLimiteArquivoXml = 8u * 1024 * 1024;

// The whole content of a regular file of at most `limite` bytes. A folder, a
// device, a pipe or a larger file is refused before anything is read.
// Raises EZuDFeException with one line that names the file.
std::string LerArquivoDeEntrada(const std::filesystem::path& arquivo, std::size_t limite);

// Writes an output file by the DANFE's rules (common/output_file.h): a folder
// that exists, a new or regular file, never through a link or into a FIFO.
// Raises EZuDFeException with one line that names the file.
void GravarArquivoDeSaida(const std::filesystem::path& arquivo, std::string_view conteudo);

}  // namespace zunfe
