#pragma once
// The NF-e engine's configuration groups that its SEFAZ services read. The
// engine owns one of each; the engine set-up fills them from the settings.
#include <algorithm>
#include <filesystem>
#include <string>

#include "dfe/endpoint_table.h"
#include "nfe/nfe_enums.h"
#include "nfe/nfe_time_zone.h"
#include "nfe/nfe_types.h"

namespace zunfe {

// The certificate sources themselves live in the security object (the
// password only ever masked there); this group keeps what the services decide.
struct TCertificadosConf {
    bool VerificarValidade = true;  // an expired certificate fails every exchange
};

struct TGeralConfNFe {
    bool Salvar = false;     // the request and answer of each exchange, into PathSalvar
    std::string PathSalvar;  // the engine's save folder
    int ModeloDF = 55;       // 55 NF-e, 65 NFC-e
    double VersaoDF = 4.00;
    TZuTipoEmissao FormaEmissao = TZuTipoEmissao::teNormal;
    bool ValidarDigest = true;           // a protocol for another signature is refused
    bool AtualizarXMLCancelado = false;  // a query that finds the note cancelled writes that into it
    TZuTimeZoneConfig TimeZone;          // zone offset of the event date-times
};

struct TArquivosConfNFe {
    bool Salvar = false;  // notes rewritten with their protocol
    bool SalvarEvento = false;
    bool SalvarApenasNFeProcessadas = false;
    bool SepararPorMes = false;
    bool AdicionarLiteral = false;
    bool EmissaoPathNFe = false;  // month folder of the emission date instead of today
    std::string PathNFe, PathEvento, PathInu;
    std::filesystem::path IniServicos;  // endpoint table file replacing the embedded one
    std::filesystem::path PathSchemas;  // the XSD folder
};

class TWebServicesConf {
  public:
    WebServiceUF UFConf;  // UF and its IBGE code; only the 27 units are accepted
    const std::string& UF() const { return UFConf.UF(); }
    int UFCodigo() const { return UFConf.UFCodigo(); }
    void SetUF(std::string_view uf) { UFConf.SetUF(uf); }

    TZuTipoAmbiente Ambiente = TZuTipoAmbiente::taProducao;
    bool Visualizar = false;
    bool Salvar = false;                    // the SOAP envelope and the raw answer too, as "-soap.xml" files
    bool AjustaAguardaConsultaRet = false;  // the status service's TMed becomes the first wait
    int AguardarConsultaRet = 0;            // ms before the first receipt query
    int TimeOut = 5000;                     // ms, handed to the security object for each exchange
    std::string ProxyHost, ProxyPort, ProxyUser, ProxyPass;
    std::string QuebradeLinha = "|";

    int Tentativas() const { return tentativas_; }
    void SetTentativas(int n) { tentativas_ = n <= 0 ? 5 : n; }
    int IntervaloTentativas() const { return intervalo_; }
    void SetIntervaloTentativas(int ms) { intervalo_ = std::max(1000, ms); }

  private:
    int tentativas_ = 5;
    int intervalo_ = 1000;
};

struct TConfiguracoesNFe {
    TCertificadosConf Certificados;
    TGeralConfNFe Geral;
    TArquivosConfNFe Arquivos;
    TWebServicesConf WebServices;
};

// What the engine shows while a service runs.
enum class TStatusZuNFe {
    stIdle,
    stNFeStatusServico,
    stNFeRecepcao,
    stNFeRetRecepcao,
    stNFeConsulta,
    stNFeInutilizacao,
    stNFeEvento,
};

}  // namespace zunfe
