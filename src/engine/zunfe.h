#pragma once
// The NF-e engine: the security object, the configuration groups, the notes
// being worked on, the SEFAZ services and the DANFE report, living as long as
// the program. The engine set-up fills it; the command dispatcher drives it.
#include <filesystem>
#include <string>

#include "dfe/dfe_ssl.h"
#include "dfe/endpoint_table.h"
#include "dfe/nfe_configuracoes.h"
#include "dfe/nfe_eventos.h"
#include "dfe/nfe_servicos.h"
#include "nfe/nfe_xml_reader.h"
#include "nfe/nfe_xml_writer.h"
#include "output/danfe_format.h"  // ChaveDaNota
#include "output/danfe_pdf.h"

namespace zunfe {

// The services of the send road; each keeps the fields of its last answer.
struct TWebServices {
    explicit TWebServices(TNFeServicosContexto& contexto)
        : StatusServico(contexto),
          Enviar(contexto),
          Retorno(contexto),
          Consulta(contexto),
          EnvEvento(contexto),
          Inutilizacao(contexto) {}

    TNFeStatusServico StatusServico;
    TNFeRecepcao Enviar;
    TNFeRetRecepcao Retorno;
    TNFeConsulta Consulta;
    TNFeEnvEvento EnvEvento;  // its event list is the engine's
    TNFeInutilizacao Inutilizacao;
};

// The technical responsible group of the notes the engine generates.
struct TResponsavelTecnico {
    bool Mostrar = false;  // the assembly adds the group only when set
    int IdCSRT = 0;
    std::string CSRT;
};

class TZuNFe {
  public:
    TZuNFe();
    TZuNFe(const TZuNFe&) = delete;
    TZuNFe& operator=(const TZuNFe&) = delete;

    TDFeSSL SSL;
    TConfiguracoesNFe Configuracoes;
    TNFeXmlWriterOptions OpcoesXml;  // billing fields, forced tags, time zone of the date-times
    TResponsavelTecnico RespTec;
    TNotasFiscaisXml NotasFiscais;

    // The endpoint table of Configuracoes.Arquivos.IniServicos (the embedded one
    // when empty); read again by CarregarEndpoints after a set-up.
    EndpointTable& Endpoints() { return endpoints_; }
    void CarregarEndpoints();

    TNFeServicosContexto& Contexto() { return contexto_; }

    // The report attached by the set-up; nullptr: no DANFE can be produced.
    TZuNFeDANFeRL* DANFE = nullptr;

    // The XML of every note generated again with the engine's writer options.
    void GerarNFe();

  private:
    EndpointTable endpoints_;
    TNFeServicosContexto contexto_;

  public:
    TWebServices WebServices;  // after the context it is built on
};

}  // namespace zunfe
