// An endpoint table file given in the settings (IniServicos) in place of the
// embedded one, looked up as the services look it up.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/engine_error.h"
#include "dfe/endpoint_table.h"

using namespace zunfe;

// Each input becomes the whole endpoint table file; only EZuDFeException is expected from lookups,
// so a crash or any other exception ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One file per process, removed when the run ends.
    static const struct Arquivo {
        // The process id in the name keeps parallel fuzzing processes from writing to the same
        // file.
        std::filesystem::path caminho = std::filesystem::temp_directory_path() /
                                        ("zunfe-fuzz-servicos-" + std::to_string(getpid()) + ".ini");
        // Runs at process exit; the error_code overload keeps a failed removal from throwing
        // during shutdown.
        ~Arquivo() {
            std::error_code ec;
            std::filesystem::remove(caminho, ec);
        }
    } temporario;
    const std::filesystem::path& arquivo = temporario.caminho;
    {
        // The inner scope closes the stream, so the bytes are flushed before EndpointTable opens
        // the path.
        std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    EndpointTable tabela(arquivo);
    // Requests mix three UFs, both environments, SVCAN and SVCRS forms, and an explicit model and
    // version.
    const EndpointRequest pedidos[] = {
        {.uf = "SP", .ambiente = 2, .layout = TLayOut::LayNfeStatusServico},
        {.uf = "SP", .ambiente = 1, .layout = TLayOut::LayNfeAutorizacao, .forma = FormaEmissao::SVCAN},
        {.uf = "MG", .ambiente = 2, .layout = TLayOut::LayNFeEventoAN},
        {.modelo = 65,
         .uf = "RS",
         .ambiente = 2,
         .layout = TLayOut::LayNfeRetAutorizacao,
         .forma = FormaEmissao::SVCRS,
         .versao = 3.10},
    };
    for (const EndpointRequest& pedido : pedidos) {
        // Each lookup has its own try, so a rejected request does not skip the ones after it.
        try {
            (void)tabela.Resolver(pedido);
        } catch (const EZuDFeException&) {
        }
    }
    try {
        (void)tabela.LerURLDeParams(55, "SP", 2, "URL-ConsultaNFe", 4.00);
    } catch (const EZuDFeException&) {
    }
    return 0;
}
