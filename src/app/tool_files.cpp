/*
 * Reads and writes the files zunfe-tool handles on an operator's word, turning every failure into
 * an EZuDFeException. LerArquivoDeEntrada opens without blocking, refuses anything but a regular
 * file, and enforces the size limit both from fstat and while reading. GravarArquivoDeSaida checks
 * the target with CheckOutputTarget before ReplaceFileContents writes it.
 */
#include "app/tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/engine_error.h"
#include "common/output_file.h"

namespace zunfe {

std::string LerArquivoDeEntrada(const std::filesystem::path& arquivo, std::size_t limite) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; a regular file ignores it.
    const int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) throw EZuDFeException("Arquivo: " + arquivo.string() + " não encontrado");
        throw EZuDFeException("Não foi possível ler " + arquivo.string() + ": " + std::strerror(errno));
    }
    // Closes the descriptor on every exit, including each throw below.
    struct Fechar {
        int fd;
        ~Fechar() { ::close(fd); }
    } fechar{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw EZuDFeException("Não foi possível ler " + arquivo.string() + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) throw EZuDFeException("Não é um arquivo comum: " + arquivo.string());
    const auto tamanho = static_cast<std::size_t>(info.st_size);
    // The message is built once for all three limit checks. For example, kLimiteArquivoXml of 8
    // MiB shows as "8192 KB".
    const std::string excede =
        "Arquivo " + arquivo.string() + " excede o limite de " + std::to_string(limite / 1024) + " KB";
    if (tamanho > limite) throw EZuDFeException(excede);
    // The buffer starts at the size fstat reported. A file reported as 0 bytes is still read, 4096
    // bytes at a time.
    std::string texto(tamanho, '\0');
    std::size_t lido = 0;
    // A file that grows while read is still cut at the limit.
    for (;;) {
        if (lido == texto.size()) {
            if (texto.size() > limite) throw EZuDFeException(excede);
            texto.resize(texto.size() + 4096);
        }
        const ssize_t n = ::read(fd, texto.data() + lido, texto.size() - lido);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw EZuDFeException("Não foi possível ler " + arquivo.string() + ": " + std::strerror(errno));
        if (n == 0) break;
        lido += static_cast<std::size_t>(n);
    }
    texto.resize(lido);
    // The buffer can overshoot the limit by up to 4095 bytes, so the final size is checked here.
    // With limit L and a file of exactly L bytes, the buffer grows to L + 4096, read reaches end
    // of file, and the result of L bytes is accepted. A file that grew to L + 10 bytes is rejected
    // here.
    if (texto.size() > limite) throw EZuDFeException(excede);
    return texto;
}

void GravarArquivoDeSaida(const std::filesystem::path& arquivo, std::string_view conteudo) {
    switch (CheckOutputTarget(arquivo)) {
        case OutputTarget::NoFolder:
            throw EZuDFeException(
                "Diretório: " +
                (arquivo.parent_path().empty() ? std::string(".") : arquivo.parent_path().string()) +
                " não existe");
        case OutputTarget::NotRegular:
            throw EZuDFeException("Não é um arquivo comum: " + arquivo.string());
        case OutputTarget::Usable:
            break;
    }
    if (!ReplaceFileContents(arquivo, conteudo))
        throw EZuDFeException("Não foi possível gravar " + arquivo.string());
}

}  // namespace zunfe
