#pragma once
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nfe/nfe_classes.h"

namespace zunfe {

inline constexpr std::string_view kDeclaracaoXmlUTF8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Reads one NF-e document, bare (root NFe) or processed (root nfeProc with its
// authorization protocol), back into the model: the inverse of TNFeXmlWriter.
// The protocol goes to NFe.procNFe and the signature to NFe.signature.
class TNFeXmlReader {
  public:
    explicit TNFeXmlReader(TNFe* nfe) : NFe(nfe) {}

    // Starts from a fresh document, so groups absent from the text keep the
    // construction defaults. Raises EZuDFeException for malformed XML, a
    // missing infNFe or attribute, an unknown code or a value that is not a
    // number or a date.
    void LerXml(std::string_view texto);

    TNFe* NFe;
};

// One note loaded from XML, with the texts the later steps need.
struct NotaFiscalXml {
    TNFe NFe;
    std::string XMLOriginal;  // the document's text behind the UTF-8 declaration
    std::string XMLAssinado;  // XMLOriginal when it carries a signature, else empty
    std::string NomeArq;      // the file it came from (LoadFromFile only)

    // Sets the texts from one document's text and reads the document.
    void LerXML(std::string_view texto);
};

// The loader of note files: one text may hold several documents one after the
// other. A document that fails to read raises its message and is not added;
// the notes read before it stay.
class TNotasFiscaisXml {
  public:
    TNotasFiscaisXml();

    // The note's XML generated again from the model; by default the writer
    // with its default options. Run for each note loaded with `regerar`.
    std::function<void(NotaFiscalXml&)> GerarXml;

    bool LoadFromFile(const std::string& caminho, bool regerar = false);
    bool LoadFromString(std::string_view texto, bool regerar = false);
    bool LoadFromStream(std::istream& stream, bool regerar = false);

    size_t Count() const { return notas_.size(); }
    NotaFiscalXml& Items(size_t i) { return *notas_.at(i); }
    const NotaFiscalXml& Items(size_t i) const { return *notas_.at(i); }
    NotaFiscalXml& operator[](size_t i) { return Items(i); }
    void Clear() { notas_.clear(); }

  private:
    std::vector<std::unique_ptr<NotaFiscalXml>> notas_;
};

}  // namespace zunfe
