#pragma once
// The simulated authority: takes the request document of one service and
// answers the ret* document the real web service would, keeping what it
// authorized in the store.
#include <libxml/tree.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "sim/document_checks.h"
#include "sim/signer_chain.h"
#include "sim/sim_behaviour.h"
#include "sim/sim_store.h"
#include "sim/sim_text.h"

namespace zunfe::sim {

struct SefazConfig {
    std::string uf = "SP";
    int ambiente = 2;                   // 1 production, 2 homologation
    std::filesystem::path schemas;      // the layout's XSD files
    std::filesystem::path trustAnchor;  // PEM: the CA signers' certificates must chain to
    std::string verAplic = "ZUNFE-SIM-1.00";
};

// The services by the name of their address (/ws/<name>).
inline constexpr const char* kServicos[] = {"NFeStatusServico4",  "NFeAutorizacao4",
                                            "NFeRetAutorizacao4", "NFeConsultaProtocolo4",
                                            "NFeInutilizacao4",   "NFeRecepcaoEvento4"};
bool ServicoConhecido(const std::string& servico);

struct SefazRequest {
    std::string servico;             // "NFeStatusServico4"
    bool nacional = false;           // the national environment's address (/an/ws/)
    std::string certCnpj;            // CNPJ of the TLS client certificate
    const xmlNode* dados = nullptr;  // the request document inside nfeDadosMsg
    std::string svc;                 // "SVC-AN" or "SVC-RS" at a contingency authorizer's address
    bool denegar = false;            // deny the notes (302) instead of authorizing them
};

class SefazServices {
  public:
    SefazServices(SefazConfig config, SimStore& store, DocumentChecks& checks, BehaviourState& behaviour);

    // The answer document of the service; one request at a time.
    std::string Atender(const SefazRequest& req);
    // The service's answer to any request while it is paralysed (108 or 109).
    std::string Paralisado(const SefazRequest& req, int cStat);
    // The service's answer document refusing the whole message with one status
    // (its size, its edit characters), before any of its content is looked at.
    std::string Recusa(const SefazRequest& req, int cStat, const std::string& xMotivo);

  private:
    struct Resultado {
        int cStat = 0;
        std::string xMotivo;
    };

    std::string StatusServico(const SefazRequest& req);
    std::string Autorizacao(const SefazRequest& req);
    std::string RetAutorizacao(const SefazRequest& req);
    std::string ConsultaProtocolo(const SefazRequest& req);
    std::string Inutilizacao(const SefazRequest& req);
    std::string RecepcaoEvento(const SefazRequest& req);

    // One note of a lote: its protNFe element, authorized and stored or refused.
    std::string ProcessarNFe(const xmlNode* nfe, const SefazRequest& req);
    // One event of a lote: its retEvento element.
    std::string ProcessarEvento(const xmlNode* evento, const SefazRequest& req, const std::string& idLote);

    bool EpecAtrasada(const std::string& autor);
    // An empty result when the certificate that signed `signedParent` is one the
    // authority trusts today.
    Resultado CertificadoDoAssinante(const xmlNode* signedParent);
    // An empty result when the document is valid against the schema file.
    Resultado ValidarSchema(const xmlNode* dados, const char* arquivo, int cStat, const char* motivo);
    std::string Protocolo(const std::string& cUFouOrgao);
    SimClock::time_point Agora() const;
    std::string DhAgora() const;
    std::string Cabecalho() const;  // tpAmb and verAplic, shared by every answer

    SefazConfig config_;
    int cUF_;
    SimStore& store_;
    DocumentChecks& checks_;
    SignerChain signers_;
    BehaviourState& behaviour_;
    std::mutex mutex_;
};

}  // namespace zunfe::sim
