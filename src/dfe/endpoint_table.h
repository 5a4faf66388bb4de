#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zunfe {

// The engine's service layouts; each one reads one service key of the endpoint table.
enum class TLayOut {
    LayNfeRecepcao,
    LayNfeRetRecepcao,
    LayNfeCancelamento,
    LayNfeInutilizacao,
    LayNfeConsulta,
    LayNfeStatusServico,
    LayNfeCadastro,
    LayNFeCCe,
    LayNFeEvento,
    LayNFeEventoAN,
    LayNFeConsNFeDest,
    LayNFeDownloadNFe,
    LayNfeAutorizacao,
    LayNfeRetAutorizacao,
    LayAdministrarCSCNFCe,
    LayDistDFeInt,
    LayNFCeEPEC,
};

// The first part of the table key ("NfeAutorizacao" for LayNfeAutorizacao).
std::string_view ChaveServico(TLayOut layout);
// A layout by its own name ("LayNfeStatusServico") or by its service key ("NfeStatusServico"), in any
// letter case. The shared key "RecepcaoEvento" gives LayNFeEvento.
std::optional<TLayOut> LayOutPorNome(std::string_view nome);

// The emission forms that matter to the lookup. SVC sends every service to the contingency
// authorizer; EPEC leaves the sections as in normal emission, because its event is requested with
// LayNFeEventoAN, which always resolves in the national environment.
enum class FormaEmissao { Normal, SVCAN, SVCRS, EPEC };

struct EndpointRequest {
    int modelo = 55;   // 55 NF-e, 65 NFC-e
    std::string uf;    // "SP"
    int ambiente = 2;  // 1 production, 2 homologation
    TLayOut layout = TLayOut::LayNfeStatusServico;
    FormaEmissao forma = FormaEmissao::Normal;
    double versao = 4.00;  // the engine's layout version
    // The XSD folder whose file versions decide the payload version (events are 1.00 on the 4.00
    // services); empty skips that step.
    std::filesystem::path pastaSchemas;
};

struct Endpoint {
    std::string url;
    std::string nameSpace;  // the service namespace of the SOAP body
    std::string soapAction;
    double versao = 0;
};

// A version as the table and the requests write it: "4.00", "1.01".
std::string VersaoTexto(double versao);

class EndpointTable {
  public:
    // `iniServicos`: a file with the same sections that replaces the embedded table when it exists
    // (the simulator set-up points every service to a local address this way). The table is read on
    // the first lookup and kept.
    explicit EndpointTable(std::filesystem::path iniServicos = {},
                           std::string resourceName = "ZuNFeServicos");
    ~EndpointTable();
    EndpointTable(EndpointTable&&) noexcept;
    EndpointTable& operator=(EndpointTable&&) noexcept;

    // The table as written: namespace and action stay empty unless a "WSDL" or "SoapAction" section
    // gives them. Failures raise EZuDFeException.
    Endpoint LerServicoDeParams(const EndpointRequest& req);
    // The address of one of the "URL-" keys (QR code, public query page).
    std::string LerURLDeParams(int modelo, std::string_view uf, int ambiente, std::string_view chave,
                               double versao);
    double LerVersaoDeParams(const EndpointRequest& req);

    // What a SOAP call uses: the lookup completed with the service's own namespace and action where
    // the table has none, and the action "*" (call without action) made empty.
    Endpoint Resolver(const EndpointRequest& req);

    const std::string& ResourceName() const;

    // Uses the table `origem` read (reading it there first when needed), which
    // is never changed once read: the engines of the notes in flight share one.
    void CompartilharDe(EndpointTable& origem);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The namespace and action a service uses when the table gives none; empty for the layouts that
// have no 4.00 service.
std::string NameSpacePadrao(TLayOut layout);
std::string SoapActionPadrao(TLayOut layout);

// The IBGE code of one of the 27 federative units.
std::optional<int> CodigoUF(std::string_view uf);

// The state of the web-service configuration: only the 27 units are accepted, anything else leaves
// the previous state and its code.
class WebServiceUF {
  public:
    const std::string& UF() const { return uf_; }
    int UFCodigo() const { return codigo_; }
    void SetUF(std::string_view uf);

  private:
    std::string uf_ = "SP";
    int codigo_ = 35;
};

}  // namespace zunfe
