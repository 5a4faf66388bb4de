/*
 * Turns the argument vector into SimOptions. Server flags are stored directly, and every other
 * "--name value" pair is collected and validated by the same BehaviourState::Apply the control
 * endpoint uses, so both accept the same names. HelpText is the usage text. EndpointOverrideIni
 * writes an INI that points every service address a client looks up at this loopback port.
 */
#include "sim/sim_options.h"

#include <charconv>
#include <stdexcept>
#include <utility>

namespace zunfe::sim {
namespace {

// Throws naming the flag unless the full text is a base-10 integer in [min, max]. Callers pass
// ranges that fit in int, so the narrowing cast keeps the value.
int ParseNumber(const std::string& flag, const std::string& text, long long min, long long max) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || v < min || v > max)
        throw std::invalid_argument("valor inválido para " + flag + ": " + text);
    return static_cast<int>(v);
}

}  // namespace

SimOptions ParseOptions(const std::vector<std::string>& args, const std::filesystem::path& exeDir) {
    SimOptions o;
    // Set before the loop so that --schemas, wherever it appears, overrides it.
    o.config.sefaz.schemas = exeDir / "Schemas";
    std::map<std::string, std::string> behaviour;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
            continue;
        }
        if (a == "--print-endpoints") {
            o.printEndpoints = true;
            continue;
        }
        // Apart from the two switches above, every argument must be a "--" flag followed by a
        // value. For example, "--port" alone or a bare word throws, while "--port 8080" consumes
        // two entries.
        if (a.rfind("--", 0) != 0 || i + 1 >= args.size())
            throw std::invalid_argument("argumento inválido: " + a);
        // Takes the value and advances past it. Server flags are matched below; any other name
        // goes to the behaviour map with "--" stripped, and a repeated name keeps its last value.
        const std::string v = args[++i];
        if (a == "--port")
            o.port = ParseNumber(a, v, 0, 65535);
        else if (a == "--cert")
            o.config.cert = v;
        else if (a == "--key")
            o.config.key = v;
        else if (a == "--client-ca")
            o.config.clientCa = v;
        else if (a == "--db")
            o.config.db = v;
        else if (a == "--schemas")
            o.config.sefaz.schemas = v;
        else if (a == "--uf")
            o.config.sefaz.uf = v;
        else if (a == "--ambiente")
            o.config.sefaz.ambiente = ParseNumber(a, v, 1, 2);
        else
            behaviour[a.substr(2)] = v;
    }
    // Checked even with --help, so a bad --uf or behaviour flag throws before help is returned.
    if (!CodigoUF(o.config.sefaz.uf)) throw std::invalid_argument("UF desconhecida: " + o.config.sefaz.uf);
    // Applies the collected settings to a scratch state seeded from the config's defaults. A bad
    // setting throws with Apply's reason; otherwise the whole result is copied back.
    BehaviourState state(o.config.behaviour);
    if (std::string erro = state.Apply(behaviour); !erro.empty()) throw std::invalid_argument(erro);
    o.config.behaviour = state.Snapshot();
    // Requirements grow by mode: --help needs nothing more, --print-endpoints needs only --port,
    // and serving needs --port plus all four files.
    if (o.help) return o;
    // The default of -1 means --port was not given; 0 passes and asks for a free port.
    if (o.port < 0) throw std::invalid_argument("informe --port");
    if (o.printEndpoints) return o;
    if (o.config.cert.empty() || o.config.key.empty() || o.config.clientCa.empty() || o.config.db.empty())
        throw std::invalid_argument("informe --cert, --key, --client-ca e --db");
    return o;
}

std::string HelpText() {
    return R"(zunfe-sefaz-sim: simulador dos web services NF-e 4.00 da SEFAZ, para testes sem internet.

Uso:
  zunfe-sefaz-sim --port N --cert F --key F --client-ca F --db F [opções]
  zunfe-sefaz-sim --print-endpoints --port N [--uf XX]

Atende em https://127.0.0.1:N (somente loopback), com certificado de cliente
obrigatório assinado pela CA de --client-ca:
  /ws/NFeStatusServico4  /ws/NFeAutorizacao4  /ws/NFeRetAutorizacao4
  /ws/NFeConsultaProtocolo4  /ws/NFeInutilizacao4  /ws/NFeRecepcaoEvento4
  /an/ws/NFeRecepcaoEvento4   (ambiente nacional: EPEC)
  /svc-an/ws/..., /svc-rs/ws/...  (os mesmos serviços nas contingências SVC-AN
                              e SVC-RS: só notas com tpEmis 6 e 7, respectivamente)
  /control                    (GET mostra, POST altera o comportamento)

Opções:
  --port N            porta em 127.0.0.1 (0 escolhe uma livre e a informa)
  --cert F, --key F   certificado e chave PEM do servidor
  --client-ca F       CA (PEM) que assina os certificados dos clientes
  --db F              arquivo SQLite com notas, recibos, eventos e inutilizações
  --uf XX             UF atendida (padrão SP)
  --ambiente 1|2      1 produção, 2 homologação (padrão 2)
  --schemas DIR       pasta dos XSD (padrão: Schemas ao lado do executável)
  --print-endpoints   imprime o INI de endereços que aponta o cliente para o simulador

Comportamento (também por POST /control com os mesmos nomes, sem "--"):
  --latency MS          atraso antes de cada resposta
  --fault MODO          sem processar a requisição: none, http500, http503, close,
                        hang, empty, malformed, no-result, paralysed-108, paralysed-109,
                        consumo-656 (recusa com 656), denied-302 (notas denegadas)
                        depois de processá-la (nota autorizada, evento registrado,
                        faixa inutilizada), a resposta se perde: after-close (fecha
                        a conexão), after-hang (não responde), after-empty (corpo vazio);
                        depois de processá-la, a resposta vem adulterada: answer-other-key
                        (protNFe com outra chave), answer-key-suffix (chave com um dígito a
                        mais), answer-long-protocol (nProt de 10 000 dígitos),
                        answer-quote-protocol (nProt com aspa), answer-status-302 e
                        answer-status-217 (cStat da resposta trocado, protNFe mantido)
  --fault-service NOME  só este serviço (ex.: NFeAutorizacao4); vazio: todos
  --fault-count N       só as próximas N requisições (0: até mudar)
  --processing N        cada recibo novo responde 105 nas N primeiras consultas
  --clock-offset S      adianta o relógio da SEFAZ em S segundos (negativo: atrasa)
  --cancel-deadline H   prazo de cancelamento em horas (padrão 24)
  --epec-deadline H     prazo em horas para autorizar a nota de um EPEC; depois dele o
                        emitente fica bloqueado para novos EPEC (142) (padrão 168)
  --reset 1             (só em /control) volta tudo ao padrão
)";
}

std::string EndpointOverrideIni(int port, const std::string& uf) {
    const std::string base = "https://127.0.0.1:" + std::to_string(port);
    auto estado = [&](const std::string& section, const std::string& autorizador = "") {
        const std::string ws = base + autorizador + "/ws/";
        return "[" + section + "]\n" +                                          //
               "NfeStatusServico_4.00=" + ws + "NFeStatusServico4\n" +          //
               "NfeAutorizacao_4.00=" + ws + "NFeAutorizacao4\n" +              //
               "NfeRetAutorizacao_4.00=" + ws + "NFeRetAutorizacao4\n" +        //
               "NfeConsultaProtocolo_4.00=" + ws + "NFeConsultaProtocolo4\n" +  //
               "NfeInutilizacao_4.00=" + ws + "NFeInutilizacao4\n" +            //
               "RecepcaoEvento_4.00=" + ws + "NFeRecepcaoEvento4\n\n";
    };
    std::string ini =
        "; zunfe-sefaz-sim em " + base + " (UF " + uf +
        "): use este arquivo como IniServicos.\n"
        "; Substitui a tabela inteira: outras UFs ficam sem endereço e nada sai para a internet.\n";
    // Both production and homologation sections point at the simulator, whichever --ambiente it
    // runs with.
    for (const char* amb : {"P", "H"}) ini += estado("NFe_" + uf + "_" + amb);
    // The contingency sections are named by authorizer rather than by UF. Their /svc-an and
    // /svc-rs prefixes match the server's route pattern.
    const std::pair<const char*, const char*> svcs[] = {{"SVC-AN", "/svc-an"}, {"SVC-RS", "/svc-rs"}};
    for (const auto& [svc, caminho] : svcs)
        for (const char* amb : {"P", "H"}) ini += estado(std::string("NFe_") + svc + "_" + amb, caminho);
    // The national environment gets only the event service, since the server answers only
    // NFeRecepcaoEvento4 under /an/.
    for (const char* amb : {"P", "H"})
        ini += std::string("[NFe_AN_") + amb + "]\nRecepcaoEvento_4.00=" + base +
               "/an/ws/NFeRecepcaoEvento4\n\n";
    return ini;
}

}  // namespace zunfe::sim
