/*
 * Builds an electronic invoice object (TNFe inside NFeMontada) from the ERP tables for one order
 * number, and records any failure in the database, a log file and a pane. MontarNFeDoBanco checks
 * the order number, resets the output with NovaNota's defaults, and takes only the first header
 * row, which the Ler* helpers and MontarTotais split into the note and a CabecalhoLido. That
 * header state, bundled into a PassoMontagem, then feeds the steps for places, references (queried
 * through ReferencesSql), items, transport, payments, billing, observations and authorized XML
 * parties. Every registered failure goes through Falha and RegistrarFalha, whose code, state and
 * pane depend on the command.
 */
#include "assembly/montar_nfe.h"

#include <exception>

#include "assembly/assembly_steps.h"
#include "assembly/assembly_text.h"
#include "assembly/erp_row.h"
#include "assembly/codigo_ibge.h"
#include "common/text_encoding.h"
#include "db/record_operations.h"
#include "db/sql_text.h"
#include "nfe/access_key.h"

namespace zunfe {

namespace {

// SEFAZ-BA's CNPJ: Bahia requires it among the parties that may download the XML.
constexpr const char* kCnpjSefazBahia = "13937073000156";

// What a note gets when the engine creates it, before the ERP's values.
void NovaNota(TNFe& nfe, std::string_view versao) {
    // Value-initialising first means no field from an earlier assembly into the same object
    // survives.
    nfe = TNFe{};
    nfe.infNFe.Versao = 4.00;
    nfe.Ide.modelo = 55;
    nfe.Ide.tpNF = TTipoNFe::tnSaida;
    nfe.Ide.indPag = TIndicadorPagamento::ipVista;
    // An empty versao falls back to the compiled ZUNFE_VERSION, so "2.1" gives "ZU: 2.1" and ""
    // gives "ZU: " plus that constant.
    nfe.Ide.verProc = "ZU: " + (versao.empty() ? std::string(ZUNFE_VERSION) : std::string(versao));
    // Default street number, kept by LerEmitente whenever the ERP's nro column is blank.
    nfe.Emit.EnderEmit.nro = "SEM NUMERO";
}

// ---- failures ---------------------------------------------------------------

struct FalhaMontagem {
    std::string titulo;    // history text
    std::string mensagem;  // inconsistency text
    std::string linhaLog;  // after "Numord: N. "
    // Command letter plus "0" and the failure number, e.g. "N01".
    std::string codigo;
    // State written to both the return queue and the complement row.
    std::string estado;
};

// criarenviarnfe maps to letter N and state B, enviardpecnfe to D and B, and any other command to
// T and G. The number is prefixed with one "0", so 3 gives "03" but 12 would give "012".
FalhaMontagem Falha(const MontagemEntrada& e, int numero, const std::string& mensagem,
                    const std::string& doLog) {
    FalhaMontagem f;
    const std::string n = "0" + std::to_string(numero);
    if (e.comando == "criarenviarnfe") {
        f.titulo = "Erro ao enviar NFe.";
        f.codigo = "N" + n;
        f.estado = "B";
    } else if (e.comando == "enviardpecnfe") {
        f.titulo = "Erro ao enviar NFe [DPEC].";
        f.codigo = "D" + n;
        f.estado = "B";
    } else {
        f.titulo = "Erro ao enviar NFe [FSDA].";
        f.codigo = "T" + n;
        f.estado = "G";
    }
    f.mensagem = mensagem;
    f.linhaLog = doLog;
    return f;
}

// The two creation commands share the creation pane; every other command writes to the contingency
// pane.
Pane* PainelDe(const MontagemEntrada& e) {
    return e.comando == "criarenviarnfe" || e.comando == "enviardpecnfe" ? e.painelCriacao
                                                                         : e.painelContingencia;
}

// With registrarFalhas off, only the pane sees the failure. Otherwise the database is updated in a
// fixed order (history, inconsistency, queue row removed, return queue upserted, complement state
// set), then the log file, then the pane. Exceptions from the database calls are not caught here.
void RegistrarFalha(const DbContext& db, const MontagemEntrada& e, const FalhaMontagem& f) {
    const std::string linha = FormatLogLine("ERRO", "Numord: " + e.numord + ". " + f.linhaLog);
    if (!e.registrarFalhas) {
        AddPaneLine(PainelDe(e), linha);
        return;
    }
    InsertHistory(db, f.titulo, e.numord);
    InsertInconsistency(db, f.codigo, f.mensagem, e.numord);
    DeleteQueueRow(db, e.numord, e.filial, e.tipoNota);
    UpsertReturnQueue(db, f.estado, e.numord, e.tipoNota);
    UpdateComplementState(db, f.estado, e.numord, e.tipoNota);
    try {
        AppendFileLine(db.logFile, linha);
    } catch (const std::exception&) {
        // a log file that cannot be written must not hide the failure from the pane
    }
    AddPaneLine(PainelDe(e), linha);
}

// CRLF pairs are replaced first so "a\r\nb" becomes "a b" rather than "a  b"; any lone CR or LF
// left then becomes one space each, keeping the text on a single log line.
std::string SemQuebras(std::string_view text) {
    std::string out(text);
    out = ReplaceAll(out, "\r\n", " ");
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// ---- header -------------------------------------------------------------------

int32_t CodigoMunicipio(const ErpRow& row, const char* coluna, const std::string& xMun, const std::string& uf,
                        const MontagemOpcoes& opcoes) {
    // A positive code from the column wins; zero, negative or null falls back to a lookup by city
    // name and UF using the program folder.
    const int64_t cMun = row.Int(coluna);
    return cMun > 0 ? static_cast<int32_t>(cMun) : CodigoMunicipioIBGE(xMun, uf, opcoes.pastaPrograma);
}

int32_t PaisDe(int64_t cpais) {
    // Only 55 is translated, to 1058; any other value passes through unchanged.
    return cpais == 55 ? 1058 : static_cast<int32_t>(cpais);
}

std::string InfoAdicional(std::string_view text) {
    // ERP separators become readable ones: "A#-#B" gives "A; B".
    return ReplaceAll(text, "#-#", "; ");
}

// Converts by position in the enum's code table rather than by text; with a table of 4 entries,
// ordinals 0 to 3 pass and 4 or -1 raise.
template <class E>
E EnumPorOrdinal(int64_t ordinal) {
    if (ordinal < 0 || ordinal >= static_cast<int64_t>(EnumCodes<E>::table.size()))
        RaiseInvalidEnumText(EnumTypeName<E>(), std::to_string(ordinal));
    return static_cast<E>(ordinal);
}

// Fills the Ide group and the header state later steps read. tpemis is read twice: as an integer
// for cab and formaEmissao, and as raw text for ide.tpEmis and the contingency check.
void LerIdentificacao(const ErpRow& h, const MontagemEntrada& e, NFeMontada& out, CabecalhoLido& cab) {
    TIde& ide = out.nfe.Ide;
    const std::string tpemis = h.Text("tpemis");
    cab.tpemis = h.Int("tpemis");
    out.formaEmissao = StrictEnum<TZuTipoEmissao>(std::to_string(cab.tpemis));
    ide.natOp = h.Trimmed("natop");
    ide.nNF = h.Int32("nnf");
    // Must follow nNF, since the code number is derived from it.
    ide.cNF = CalcularCNF(ide.nNF);
    // Overrides the model 55 set by NovaNota with the ERP's value.
    ide.modelo = h.Int32("mod");
    ide.serie = h.Int32("serie");
    ide.dEmi = h.Date("demi");
    ide.dSaiEnt = h.Date("dsaient");
    ide.hSaiEnt = h.Date("hsaient");
    ide.tpAmb = StrictEnum<TZuTipoAmbiente>(std::to_string(e.ambiente));
    ide.tpImp = TZuTipoImpressao::tiRetrato;
    cab.idDestInt = h.Int("iddest");
    ide.idDest = StrictEnum<TDestinoOperacao>(std::to_string(cab.idDestInt));
    cab.idDest = ide.idDest;
    ide.indFinal = StrictEnum<TConsumidorFinal>(std::to_string(h.Int("indfinal")));
    ide.indPres = StrictEnum<TPresencaComprador>(std::to_string(h.Int("indpres")));
    // Any non-zero tpnf means outgoing; this later decides which complement tables ReferencesSql
    // joins.
    ide.tpNF = h.Int("tpnf") != 0 ? TTipoNFe::tnSaida : TTipoNFe::tnEntrada;
    ide.tpEmis = StrictEnum<TZuTipoEmissao>(tpemis);
    // Justification and contingency time are read only for emission types other than "1".
    if (tpemis != "1") {
        ide.xJust = h.Text("xjust");
        ide.dhCont = h.Date("dhcont");
    }
    const std::string finnfe = h.Text("finnfe");
    ide.finNFe = StrictEnum<TFinalidadeNFe>(finnfe);
    cab.cuf = h.Int("cuf");
    ide.cUF = static_cast<int32_t>(cab.cuf);
    ide.dPrevEntrega = h.Date("dpreventrega");
    ide.cMunFG = h.Int32("cmunfg");
    // A null column or any value other than 0 or 1 leaves indIntermed at its default; intermediary
    // data is read only for 1.
    if (!h.IsNull("indintermed")) {
        const int64_t indIntermed = h.Int("indintermed");
        if (indIntermed == 0) {
            ide.indIntermed = TindIntermed::iiOperacaoSemIntermediador;
        } else if (indIntermed == 1) {
            ide.indIntermed = TindIntermed::iiOperacaoComIntermediador;
            out.nfe.infIntermed.CNPJ = h.Trimmed("cnpjintermed");
            out.nfe.infIntermed.idCadIntTran = h.Trimmed("idcadinttran");
        }
    }

    // A non-null vNFTot marks notes carrying the newer tax-reform groups; MontarTotais also
    // receives this flag.
    cab.reforma = !h.IsNull("vNFTot");
    if (cab.reforma) {
        ide.cMunFGIBS = h.Int32("cMunFGIBS");
        // Credit type is read only for finality "5" and debit type only for "6"; otherwise the
        // "none" values are set.
        ide.tpNFCredito =
            finnfe == "5" ? StrictEnum<TtpNFCredito>(h.Text("tpNFCredito")) : TtpNFCredito::tcNenhum;
        ide.tpNFDebito =
            finnfe == "6" ? StrictEnum<TtpNFDebito>(h.Text("tpNFDebito")) : TtpNFDebito::tdNenhum;
        ide.gCompraGov.tpEnteGov = EnumPorOrdinal<TtpEnteGov>(h.Int("tpEnteGov"));
        ide.gCompraGov.tpOperGov = EnumPorOrdinal<TtpOperGov>(h.Int("tpOperGov"));
        ide.gCompraGov.pRedutor = h.Double("pRedutor");
    }
    // Set outside the reform block, so it holds whenever the column text is exactly "03".
    cab.notaDebito03 = h.Text("tpNFDebito") == "03";

    const int64_t faturamento = h.Int("nfsimplesfaturamento");
    // A billing number of 1 or more wins; 0 or less falls back to the nnf text, e.g. faturamento 0
    // and nnf 1520 give "1520".
    cab.numeroFatura = faturamento >= 1 ? std::to_string(faturamento) : h.Text("nnf");
    cab.competApur = h.Trimmed("competapur");
    out.logoDanfe = h.Trimmed("logodanfe");
}

void LerEmitente(const ErpRow& h, const MontagemOpcoes& opcoes, TNFe& nfe, CabecalhoLido& cab) {
    TEmit& emit = nfe.Emit;
    emit.CNPJCPF = h.Trimmed("cnpj");
    emit.IE = h.Trimmed("ie");
    emit.IM = h.Trimmed("im");
    emit.CNAE = h.Trimmed("cnae");
    emit.xNome = h.Trimmed("xnome");
    emit.xFant = h.Trimmed("xfan");
    emit.IEST = h.Trimmed("iest");
    const std::string crt = h.Trimmed("crt");
    // "2" and "1" select the two Simples regimes; any other text, empty included, means the normal
    // regime.
    emit.CRT = crt == "2"   ? TCRT::crtSimplesExcessoReceita
               : crt == "1" ? TCRT::crtSimplesNacional
                            : TCRT::crtRegimeNormal;
    cab.crt = emit.CRT;
    TenderEmit& end = emit.EnderEmit;
    end.fone = h.Trimmed("fone");
    // CEP is parsed from trimmed text, so leading zeros are lost in the integer.
    end.CEP = static_cast<int32_t>(IntegerOf(h.Trimmed("cep")));
    end.xLgr = h.Trimmed("xlgr");
    end.xBairro = h.Trimmed("xbairro");
    end.xMun = h.Trimmed("xmun");
    end.UF = h.Trimmed("uf");
    if (const std::string nro = h.Trimmed("nro"); !nro.empty()) end.nro = nro;
    if (const std::string xCpl = h.Trimmed("xcpl"); !xCpl.empty()) end.xCpl = xCpl;
    end.cMun = CodigoMunicipio(h, "cmun", end.xMun, end.UF, opcoes);
    end.cPais = PaisDe(h.Int("cpais"));
    end.xPais = h.Trimmed("xpais");
}

// Empty CEP is set to 0 explicitly instead of being parsed.
void LerDestinatario(const ErpRow& h, const MontagemOpcoes& opcoes, TNFe& nfe) {
    TDest& dest = nfe.Dest;
    dest.CNPJCPF = h.Trimmed("cnpjd");
    dest.idEstrangeiro = h.Trimmed("idestrangeiro");
    dest.IE = h.Trimmed("ied");
    dest.indIEDest = StrictEnum<TindIEDest>(std::to_string(h.Int("indiedest")));
    dest.xNome = h.Trimmed("xnomed");
    if (const std::string isuf = h.Trimmed("isuf"); !isuf.empty()) dest.ISUF = isuf;
    dest.Email = h.Trimmed("email");
    TEnderDest& end = dest.EnderDest;
    const std::string cep = h.Trimmed("cepd");
    end.CEP = cep.empty() ? 0 : static_cast<int32_t>(IntegerOf(cep));
    end.xLgr = h.Trimmed("xlgrd");
    end.xBairro = h.Trimmed("xbairrod");
    end.xMun = h.Trimmed("xmund");
    end.UF = h.Trimmed("ufd");
    if (const std::string nro = h.Trimmed("nrod"); !nro.empty()) end.nro = nro;
    if (const std::string xCpl = h.Trimmed("xcpld"); !xCpl.empty()) end.xCpl = xCpl;
    end.cMun = CodigoMunicipio(h, "cmund", end.xMun, end.UF, opcoes);
    // Phones of 5 characters or fewer are dropped; longer ones are cut to 14 UTF-8 characters.
    if (const std::string fone = h.Trimmed("foned"); Utf8Length(fone) > 5) end.fone = Utf8Left(fone, 14);
    end.cPais = PaisDe(h.Int("cpaisd"));
    end.xPais = h.Trimmed("xpaisd");

    // Export fields are filled only when the recipient UF is "EX", compared in ASCII upper case.
    if (UpperAscii(h.Trimmed("ufd")) == "EX") {
        nfe.exporta.UFSaidaPais = h.Trimmed("ufembarq");
        nfe.exporta.xLocExporta = h.Trimmed("xlocembarq");
    }
}

void LerTextosEResponsavel(const ErpRow& h, const MontagemEntrada& e, const MontagemOpcoes& opcoes,
                           NFeMontada& out) {
    TInfAdic& adic = out.nfe.InfAdic;
    // infcpl_xml is preferred when its trimmed value is non-empty; otherwise infcpl is used.
    adic.infCpl = InfoAdicional(h.Trimmed("infcpl_xml").empty() ? h.Text("infcpl") : h.Text("infcpl_xml"));
    adic.infAdFisco = InfoAdicional(h.Text("infadfisco"));
    if (opcoes.mostrarResponsavel) {
        TinfRespTec& resp = out.nfe.infRespTec;
        resp.CNPJ = kResponsavelTecnico.CNPJ;
        resp.xContato = kResponsavelTecnico.xContato;
        resp.email = kResponsavelTecnico.email;
        resp.fone = kResponsavelTecnico.fone;
        // The token must be the one of the environment the note goes to.
        out.idCSRT = e.ambiente == 1 ? 1 : 2;
        out.csrt = e.ambiente == 1 ? opcoes.csrtProducao : opcoes.csrtHomologacao;
        resp.idCSRT = out.idCSRT;
    }
}

// ---- places, references, authorized parties ------------------------------------

void LerLocal(const ErpRow& r, bool retirada, const MontagemOpcoes& opcoes, TLocal& local) {
    local.xNome = r.Trimmed("xnome");
    local.CEP = static_cast<int32_t>(IntegerOf(r.Trimmed("cep")));
    local.cPais = static_cast<int32_t>(IntegerOf(r.Trimmed("cpais")));
    local.xPais = r.Trimmed("xpais");
    if (retirada || r.Trimmed("fone").size() > 1) local.fone = r.Text("fone");
    local.Email = r.Trimmed("email");
    local.IE = r.Trimmed("ie");
    local.CNPJCPF = r.Trimmed("cnpj");
    if (retirada) {
        // Pickup documents are left-padded with zeros and then cut to 14 characters: "12345678901"
        // becomes "00012345678901".
        if (local.CNPJCPF.size() < 14) local.CNPJCPF.insert(0, 14 - local.CNPJCPF.size(), '0');
        local.CNPJCPF.resize(14);
    }
    local.xLgr = r.Trimmed("xlgr");
    const std::string nro = r.Trimmed("nro");
    local.nro = nro.empty() ? "SEM NUMERO" : nro;
    if (const std::string xCpl = r.Trimmed("xcpl"); !xCpl.empty()) local.xCpl = xCpl;
    local.xBairro = r.Trimmed("xbairro");
    local.xMun = r.Trimmed("xmun");
    local.UF = r.Trimmed("uf");
    local.cMun = CodigoMunicipio(r, "cmun", local.xMun, local.UF, opcoes);
}

// PagAnt rows feed only the advance-payment group and are dropped unless the key has 44
// characters. Every other row creates an NFref item, even when its key length is wrong.
void LerReferencia(const ErpRow& r, TNFe& nfe) {
    const std::string chave = r.Trimmed("chavedeacessonfe");
    const std::string tipo = r.Trimmed("RefNfe");
    if (tipo == "PagAnt") {
        if (chave.size() == 44) nfe.Ide.gPagAntecipado.refNFe.New().refDFEChave = chave;
        return;
    }
    TNFrefCollectionItem& ref = nfe.Ide.NFref.New();
    // The key goes to refCTe for RefCTe rows and to refNFe for all other types.
    if (chave.size() == 44) (tipo == "RefCTe" ? ref.refCTe : ref.refNFe) = chave;
    if (tipo == "RefECF") {
        const std::string mod = r.Trimmed("ModECF");
        // Unknown ECF model text is reported through RaiseInvalidEnumText inside the comma
        // expression.
        ref.RefECF.modelo = mod == "2B"   ? TECFModRef::ECFModRef2B
                            : mod == "2C" ? TECFModRef::ECFModRef2C
                            : mod == "2D"
                                ? TECFModRef::ECFModRef2D
                                : (RaiseInvalidEnumText(EnumTypeName<TECFModRef>(), mod), TECFModRef{});
        ref.RefECF.nECF = r.Trimmed("nECF");
        ref.RefECF.nCOO = r.Trimmed("nCOO");
    } else if (tipo == "RefNFP") {
        // Producer references are reset and given fixed model "04" and series 1, ignoring the
        // row's columns.
        ref.RefNFP = TRefNFP{};
        ref.RefNFP.modelo = "04";
        ref.RefNFP.serie = 1;
    } else if (tipo == "RefNF") {
        ref.RefNF.cUF = static_cast<int32_t>(IntegerOf(r.Trimmed("cUF")));
        ref.RefNF.AAMM = r.Trimmed("AAMM");
        ref.RefNF.CNPJ = r.Trimmed("CNPJ");
        const std::string mod = r.Trimmed("ModECF");
        // Model "03" is stored as 1; any other text is parsed as an integer.
        ref.RefNF.modelo = mod == "03" ? 1 : static_cast<int32_t>(IntegerOf(mod));
        ref.RefNF.serie = static_cast<int32_t>(IntegerOf(r.Trimmed("Serie")));
        ref.RefNF.nNF = static_cast<int32_t>(IntegerOf(r.Trimmed("nNF")));
    }
}

}  // namespace

// Builds the reference query for one order. numord is concatenated into the text, so callers must
// pass digits only. For an outgoing note, rows with a RefNfe type take their key from the entry
// complement table and rows without a type from the outgoing one; saida false swaps the two.
// Oracle gets three UNION branches; other dialects get five, adding a branch for keys stored on
// the reference row itself and one for PagAnt rows.
std::string ReferencesSql(const Dialect& dialect, std::string_view numord, bool saida) {
    const std::string n(numord);
    const std::string outra = saida ? "complementonfentra" : "complementonfsaida";
    const std::string outraLink = saida ? "r.numordnfentra" : "r.numordnfsaida";
    const std::string propria = saida ? "complementonfsaida" : "complementonfentra";
    const std::string propriaLink = saida ? "r.numordnfsaida" : "r.numordnfentra";
    const std::string S =
        "select c.chavedeacessonfe, r.RefNfe,  r.nECF, nCOO, r.cUF, r.AAMM, r.CNPJ, r.IE, r.Serie, r.nNF, "
        "r.ModECF ";
    const std::string R =
        " select r.chavedeacessonfe, r.RefNfe,  r.nECF, nCOO, r.cUF, r.AAMM, r.CNPJ, r.IE, r.Serie, r.nNF, "
        "r.ModECF  from referencianfcomplementar r where ";
    if (dialect.IsOracle()) {
        return S + " from referencianfcomplementar r left join " + outra + " c on c.numord = " + outraLink +
               " where  Nvl(Length(Trim(r.RefNfe)),0) > 0 and r.numordnfcomplementar = " + n + " UNION " + S +
               " from referencianfcomplementar r left join " + propria + " c on c.numord = " + propriaLink +
               " where Nvl(Length(Trim(r.RefNfe)),0) = 0 and r.numordnfcomplementar = " + n + " UNION " + S +
               " from referencianfcomplementar r left join complementonfsaida c on c.numord = "
               "r.numordnfentra "
               "where trim(r.RefNfe) = 'RefECF' and r.numordnfsaida = " +
               n;
    }
    // SQL Server's texts; PostgreSQL and SQLite run them with coalesce for isnull.
    const std::string isnull = dialect.kind() == DbKind::SqlServer ? "isnull" : "coalesce";
    // Excludes an order's references whenever any of its item tax rows already carries a non-empty
    // ChaveAcessoRef; the PagAnt branch skips this filter.
    const std::string X =
        " and not exists (select 1 from dadositemtributos dit where dit.numord = "
        "r.numordnfcomplementar and " +
        isnull + "(dit.ChaveAcessoRef, '' ) != '' ) ";
    return S + " from referencianfcomplementar r left join " + outra + " c on c.numord = " + outraLink +
           " where  r.RefNfe != '' and " + isnull +
           "(r.chavedeacessonfe, '' ) = '' and r.numordnfcomplementar = " + n + X + " UNION " + S +
           " from referencianfcomplementar r left join " + propria + " c on c.numord = " + propriaLink +
           " where r.RefNfe = '' and " + isnull +
           "( r.chavedeacessonfe, '' ) = '' and r.numordnfcomplementar = " + n + X + " UNION" + R +
           "r.RefNfe != '' and " + isnull +
           "(r.chavedeacessonfe, '' ) != '' and r.numordnfcomplementar = " + n + X + " UNION " + S +
           " from referencianfcomplementar r left join complementonfsaida c on c.numord = r.numordnfentra "
           "where "
           "r.RefNfe = 'RefECF' and r.numordnfsaida = " +
           n +
           " and not exists (select 1 from dadositemtributos dit where dit.numord = r.numordnfsaida and " +
           isnull + "(dit.ChaveAcessoRef, '' ) != '' ) " + " UNION" + R + "r.RefNfe = 'PagAnt' and " +
           isnull + "(r.chavedeacessonfe, '' ) != '' and r.numordnfcomplementar = " + n;
}

// Returns true only when the note was fully assembled. An empty numord only reaches the pane, and
// a non-digit one the log file and pane; a missing header (01), no items (02) and any
// std::exception (03) are registered through RegistrarFalha.
bool MontarNFeDoBanco(const DbContext& db, const MontagemEntrada& e, const MontagemOpcoes& opcoes,
                      NFeMontada& out) {
    if (e.numord.empty()) {
        AddPaneLine(PainelDe(e), FormatLogLine("ERRO", "Numord vazio."));
        return false;
    }
    // The order number is pasted into every statement: digits only, or nothing runs.
    if (!IsDigits(e.numord)) {
        const std::string linha = FormatLogLine("ERRO", InvalidNumordText("Erro ao enviar NFe. ", e.numord));
        try {
            AppendFileLine(db.logFile, linha);
        } catch (const std::exception&) {
        }
        AddPaneLine(PainelDe(e), linha);
        return false;
    }
    // Clears data left by a previous call before the defaults are applied.
    out = NFeMontada{};
    NovaNota(out.nfe, opcoes.versao);
    const std::string& n = e.numord;
    try {
        CabecalhoLido cab;
        bool temCabecalho = false;
        ForEachRow(
            db.sql,
            "select * from dadosnotanfe dn left join dadosnotatributos dnt on dnt.numord = dn.numord where "
            "dn.numord = " +
                n,
            [&](const ErpRow& h) {
                // Only the first header row counts; extra rows from the left join are ignored.
                if (temCabecalho) return;
                temCabecalho = true;
                LerIdentificacao(h, e, out, cab);
                LerEmitente(h, opcoes, out.nfe, cab);
                LerDestinatario(h, opcoes, out.nfe);
                LerTextosEResponsavel(h, e, opcoes, out);
                MontarTotais(h, out.nfe, cab.reforma);
                cab.vNF = h.Money4("vnf");
                cab.vIRRF = h.Money4("virrf");
                cab.vRetPIS = h.Money4("vretpis");
                cab.vRetCOFINS = h.Money4("vretcofins");
                cab.vRetCSLL = h.Money4("vretcsll");
            });
        if (!temCabecalho) {
            const std::string m =
                "Erro ao enviar NFe. Mensagem: Registro não encontrado na tabela [dadosnotanfe].";
            RegistrarFalha(db, e, Falha(e, 1, m, m));
            return false;
        }
        // Bundles the connection, order, note and header state shared by the remaining steps, so
        // those steps must run after the header is read.
        const PassoMontagem passo{db.sql, n, out.nfe, cab, e.pump};

        ForEachRow(db.sql, "select * from dadoslocalnfe where numord = " + n, [&](const ErpRow& r) {
            const std::string tipo = r.Trimmed("tipolocal");
            if (tipo == "E") LerLocal(r, false, opcoes, out.nfe.Entrega);
            if (tipo == "R") LerLocal(r, true, opcoes, out.nfe.Retirada);
            passo.Pump();
        });

        // Must follow the header, since tpNF picks the join direction.
        ForEachRow(db.sql, ReferencesSql(db.dialect, n, out.nfe.Ide.tpNF == TTipoNFe::tnSaida),
                   [&](const ErpRow& r) { LerReferencia(r, out.nfe); });

        // A false result is registered as failure 02 and stops assembly before transport and
        // payments.
        if (!MontarItens(passo)) {
            const std::string m =
                "Erro ao enviar NFe. Mensagem: Nenhum registro encontrado na tabela [dadositemnfe].";
            RegistrarFalha(db, e, Falha(e, 2, m, m));
            return false;
        }
        MontarTransporte(passo);
        MontarPagamentos(passo);
        MontarCobranca(passo);
        MontarObservacoes(passo);

        // State code 29 adds this CNPJ before the ERP's own parties, except for emission type 7.
        if (cab.cuf == 29 && cab.tpemis != 7) out.nfe.autXML.New().CNPJCPF = kCnpjSefazBahia;
        ForEachRow(db.sql, "select cpf_cnpj from dadosautorizacaoxml where numord = " + n,
                   [&](const ErpRow& r) {
                       out.nfe.autXML.New().CNPJCPF = r.Text("cpf_cnpj");
                       passo.Pump();
                   });
        return true;
    } catch (const std::exception& ex) {
        // The exception text is flattened to one line and used both as the inconsistency message
        // and the log text.
        const std::string texto = SemQuebras(ex.what());
        RegistrarFalha(db, e, Falha(e, 3, "Erro ao enviar NFe. Mensagem: " + texto, texto));
        return false;
    }
}

}  // namespace zunfe
