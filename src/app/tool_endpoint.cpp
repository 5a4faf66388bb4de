// zunfe-tool endpoint: where a SEFAZ service is reached, as the engine would resolve it.
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/tool_commands.h"
#include "common/engine_error.h"
#include "common/text_encoding.h"
#include "dfe/endpoint_table.h"

namespace zunfe {

namespace {

constexpr std::string_view kUso =
    "uso: zunfe-tool endpoint <UF> <P|H> <serviço> [--form normal|svc-an|svc-rs|epec] [--servicos ARQUIVO]";

int Uso(std::string_view erro) {
    std::cerr << erro << '\n' << kUso << '\n';
    return 2;
}

std::optional<FormaEmissao> FormaPorNome(std::string_view nome) {
    const std::string upper = UpperAscii(nome);
    if (upper == "NORMAL") return FormaEmissao::Normal;
    if (upper == "SVC-AN") return FormaEmissao::SVCAN;
    if (upper == "SVC-RS") return FormaEmissao::SVCRS;
    if (upper == "EPEC") return FormaEmissao::EPEC;
    return std::nullopt;
}

// The Schemas folder beside the executable decides the payload version, as it does for the engine.
std::filesystem::path PastaSchemas() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    auto pasta = exe.parent_path() / "Schemas";
    return std::filesystem::is_directory(pasta, ec) ? pasta : std::filesystem::path{};
}

}  // namespace

int ToolEndpoint(std::span<char*> args) {
    std::vector<std::string_view> posicionais;
    FormaEmissao forma = FormaEmissao::Normal;
    std::filesystem::path servicos;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--form" || a == "--servicos") {
            if (i + 1 >= args.size()) return Uso(std::string(a) + " sem valor");
            const std::string_view valor = args[++i];
            if (a == "--servicos") {
                servicos = valor;
            } else if (auto f = FormaPorNome(valor)) {
                forma = *f;
            } else {
                return Uso("forma de emissão desconhecida: " + std::string(valor));
            }
        } else {
            posicionais.push_back(a);
        }
    }
    if (posicionais.size() != 3) return Uso("argumentos inválidos");

    const std::string ambiente = UpperAscii(posicionais[1]);
    if (ambiente != "P" && ambiente != "H") return Uso("ambiente deve ser P ou H");
    auto layout = LayOutPorNome(posicionais[2]);
    if (!layout) return Uso("serviço desconhecido: " + std::string(posicionais[2]));
    // In EPEC the event that matters is the EPEC itself, received by the national environment.
    if (forma == FormaEmissao::EPEC && *layout == TLayOut::LayNFeEvento) layout = TLayOut::LayNFeEventoAN;

    // The engine falls back to the embedded table when the file is missing; an operator naming a
    // file on the command line wants to know it is not there.
    std::error_code ec;
    if (!servicos.empty() && !std::filesystem::exists(servicos, ec)) {
        std::cerr << "Arquivo não encontrado: " << servicos.string() << '\n';
        return 1;
    }

    EndpointRequest req;
    req.modelo = 55;
    req.uf = UpperAscii(posicionais[0]);
    req.ambiente = ambiente == "P" ? 1 : 2;
    req.layout = *layout;
    req.forma = forma;
    req.pastaSchemas = PastaSchemas();
    try {
        EndpointTable table(servicos);
        const Endpoint ep = table.Resolver(req);
        std::cout << "URL: " << ep.url << '\n'
                  << "Namespace: " << ep.nameSpace << '\n'
                  << "SoapAction: " << ep.soapAction << '\n'
                  << "Versao: " << VersaoTexto(ep.versao) << '\n';
        return 0;
    } catch (const EZuDFeException& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}

}  // namespace zunfe
