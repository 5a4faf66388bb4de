// What comes back from a SEFAZ address: the SOAP answer taken apart and read
// by each service of the send, query, event and inutilização roads. The first
// byte picks the service, the rest is the HTTP body. The engine holds one note
// (the venda_normal sample), so that protocols naming its key reach it.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "common/engine_error.h"
#include "dfe/nfe_eventos.h"
#include "dfe/nfe_servicos.h"
#include "fixtures/nfe_samples.h"
#include "nfe/nfe_xml_writer.h"

using namespace zunfe;

namespace {

// Each service with its answer handed in as if the exchange had brought it.
template <class Servico>
struct Respondido : Servico {
    using Servico::Servico;
    bool Responder(const std::string& corpo, const std::string& url) {
        this->FPRetornoWS = corpo;
        this->FPURL = url;
        this->FPVersaoServico = "4.00";
        return this->TratarResposta();
    }
};

struct Motor {
    TDFeSSL ssl;
    TConfiguracoesNFe conf;
    EndpointTable endpoints;
    TNotasFiscaisXml notas;
    TNFeServicosContexto ctx{ssl, conf, endpoints, notas};
    std::string xml, chave;
    Motor() {
        conf.WebServices.SetUF("SP");
        TNFe nfe = test::NFeSample("venda_normal");
        xml = std::string(kDeclaracaoXmlUTF8) + GerarXmlNFe(nfe).xml;
        Recarregar();
        chave = notas[0].NFe.infNFe.ID.substr(3);
    }
    // A protocol may have been attached to the held note: the next input starts from the same state.
    void Recarregar() {
        notas.Clear();
        notas.LoadFromString(xml);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Motor motor;
    if (size == 0) return 0;
    const std::string corpo(reinterpret_cast<const char*>(data + 1), size - 1);
    // The SVRS address turns on the answer's time-zone correction.
    const std::string url = data[0] & 0x80 ? "https://nfe.svrs.rs.gov.br/ws" : "https://127.0.0.1/ws";
    try {
        switch (data[0] % 8) {
            case 0:
                Respondido<TNFeStatusServico>(motor.ctx).Responder(corpo, url);
                break;
            case 1: {
                Respondido<TNFeRecepcao> s(motor.ctx);
                s.Sincrono = true;
                s.Responder(corpo, url);
                break;
            }
            case 2:
                Respondido<TNFeRecepcao>(motor.ctx).Responder(corpo, url);
                break;
            case 3:
                Respondido<TNFeRetRecepcao>(motor.ctx).Responder(corpo, url);
                break;
            case 4: {
                Respondido<TNFeConsulta> s(motor.ctx);
                s.SetNFeChave(motor.chave);
                s.Responder(corpo, url);
                break;
            }
            case 5: {
                Respondido<TNFeEnvEvento> s(motor.ctx);
                s.Evento.emplace_back().InfEvento.chNFe = motor.chave;
                s.Responder(corpo, url);
                break;
            }
            case 6:
                Respondido<TNFeInutilizacao>(motor.ctx).Responder(corpo, url);
                break;
            default:
                (void)LerProtocolo(corpo);
                break;
        }
    } catch (const std::exception&) {
        // The exchange turns every failure into the engine's exception with its message.
    }
    if (data[0] % 8 == 1) motor.Recarregar();
    return 0;
}
