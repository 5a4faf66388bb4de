#pragma once
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/money.h"
#include "nfe/nfe_types.h"

namespace zunfe {

using XmlDocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Value types of AddNode.
enum class TZuTipoCampo {
    tcStr,
    tcInt,
    tcInt64,
    tcDat,
    tcDatHor,
    tcEsp,
    tcDe1,
    tcDe2,
    tcDe3,
    tcDe4,
    tcDe5,
    tcDe6,
    tcDe7,
    tcDe8,
    tcDe10,
    tcHor,
    tcDatCFe,
    tcHorCFe,
    tcDatVcto,
    tcDatHorCFe,
    tcBool,
    tcStrOrig,
    tcNumStr,
    tcDatUSA,
    tcBoolStr,
    tcDatBol
};

// When a forced element (rejections 938 and 906) is written.
enum class TForcarGeracaoTag { fgtNunca, fgtSomenteProducao, fgtSomenteHomologacao, fgtSempre };

// When the signature element is written.
enum class TGerarTagAssinatura { taNunca, taSempre, taSomenteSeAssinada, taSomenteParaNaoAssinada };

inline constexpr std::string_view kFormatoAlertaPadrao = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";

struct TZuXmlWriterOptions {
    std::string DecimalChar = ".";
    bool SomenteValidar = false;
    bool RetirarEspacos = true;
    bool RetirarAcentos = true;
    bool IdentarXML = false;
    bool SuprimirDecimais = false;
    std::string FormatoAlerta{kFormatoAlertaPadrao};
    std::string QuebraLinha = ";";  // replaces line breaks inside texts
};

using XmlValue = std::variant<std::string, int64_t, double, Money, LocalDateTime>;

// The generic writer: the XML document, the element primitive with its formats
// and size alerts, the CNPJ/CPF primitive and the alert list.
class TZuXmlWriter {
  public:
    TZuXmlWriter();
    virtual ~TZuXmlWriter() = default;
    TZuXmlWriter(const TZuXmlWriter&) = delete;
    TZuXmlWriter& operator=(const TZuXmlWriter&) = delete;

    const std::vector<std::string>& ListaDeAlertas() const { return alertas_; }
    // The alerts joined by line breaks, as the notes list stores them.
    std::string Alertas() const;
    // The document as text: no XML declaration, no self-closing elements, no
    // indentation. Raises EZuDFeException when serialisation fails.
    std::string GetXml() const;

    virtual TZuXmlWriterOptions& Opcoes() = 0;
    virtual const TZuXmlWriterOptions& Opcoes() const = 0;

    // Text cleaning of element content: accents, blank runs, line breaks.
    std::string LimparTexto(std::string_view text);

  protected:
    void NovoDocumento();
    xmlNodePtr CriarRaiz(const char* tag, const char* ns);
    xmlNodePtr AddGroup(xmlNodePtr parent, std::string_view tag);
    void SetAttr(xmlNodePtr node, std::string_view name, std::string_view value);

    // The element primitive. occurrence 1: required; 0: optional; negative:
    // nothing written. Returns the element written or nullptr.
    xmlNodePtr AddNode(xmlNodePtr parent, TZuTipoCampo tipo, std::string_view id, std::string_view tag,
                       int min, int max, int ocorrencias, const XmlValue& valor,
                       std::string_view descricao = "", bool limparTexto = true,
                       std::string_view atributo = "");
    // CNPJ when the digits are 12 or more (or none), else CPF.
    void AddNodeCNPJCPF(xmlNodePtr parent, std::string_view id1, std::string_view id2, std::string_view doc,
                        bool preencherZeros = true, bool obrigatorio = true);
    void AddCData(xmlNodePtr node, std::string_view text);
    void AdicionarAlerta(std::string_view id, std::string_view tag, std::string_view descricao,
                         std::string_view mensagem);
    void LimparAlertas() { alertas_.clear(); }

    xmlNsPtr ns_ = nullptr;
    XmlDocPtr doc_;

  private:
    std::vector<std::string> alertas_;
};

}  // namespace zunfe
