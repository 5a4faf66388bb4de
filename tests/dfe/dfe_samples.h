/*
 * Holds three fixed, unsigned XML documents as raw string literals: an NF-e, an envelope with one
 * cancellation event, and a request to void a range of numbers. All three carry the test company's
 * CNPJ 11222333000181 and tpAmb 2, matching the company certificate fixture. They are meant to be
 * signed by the tests, which name the document element and the Id-bearing element to sign, as the
 * certificate test does with "NFe" and "infNFe". SchemasDir gives the folder of schema files under
 * the build's binary directory.
 */
#pragma once
// Small hand-written documents of the three signed kinds, valid against the
// layout's schemas once signed, and helpers to run the independent checkers.
#include <filesystem>
#include <string>

#include "fixtures/shell_command.h"

namespace zunfe::test {

// An NF-e with one item, whose Id is "NFe" followed by a 44-digit key that the event sample's
// chNFe repeats. Its text includes an escaped ampersand and non-ASCII accented characters, which
// the signed content must keep as written.
inline constexpr const char* kNFeSample =
    R"(<NFe xmlns="http://www.portalfiscal.inf.br/nfe"><infNFe versao="4.00" Id="NFe35261211222333000181550010000000011123456788"><ide><cUF>35</cUF><cNF>12345678</cNF><natOp>VENDA DE MERCADORIA</natOp><mod>55</mod><serie>1</serie><nNF>1</nNF><dhEmi>2026-12-10T10:00:00-03:00</dhEmi><tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG><tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>8</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe><indFinal>0</indFinal><indPres>1</indPres><procEmi>0</procEmi><verProc>ZUNFe 1.0</verProc></ide><emit><CNPJ>11222333000181</CNPJ><xNome>EMPRESA TESTE LTDA</xNome><enderEmit><xLgr>RUA DAS FLORES</xLgr><nro>100</nro><xBairro>CENTRO</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01001000</CEP><cPais>1058</cPais><xPais>BRASIL</xPais></enderEmit><IE>111111111111</IE><CRT>1</CRT></emit><dest><CNPJ>99999999000191</CNPJ><xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xNome><enderDest><xLgr>AVENIDA BRASIL</xLgr><nro>200</nro><xBairro>JARDIM</xBairro><cMun>3304557</cMun><xMun>RIO DE JANEIRO</xMun><UF>RJ</UF><CEP>20040002</CEP><cPais>1058</cPais><xPais>BRASIL</xPais></enderDest><indIEDest>9</indIEDest></dest><det nItem="1"><prod><cProd>001</cProd><cEAN>SEM GTIN</cEAN><xProd>PRODUTO DE TESTE &amp; CIA</xProd><NCM>84713012</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>2.0000</qCom><vUnCom>50.0000000000</vUnCom><vProd>100.00</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>2.0000</qTrib><vUnTrib>50.0000000000</vUnTrib><indTot>1</indTot></prod><imposto><ICMS><ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102></ICMS><PIS><PISOutr><CST>99</CST><vBC>0.00</vBC><pPIS>0.0000</pPIS><vPIS>0.00</vPIS></PISOutr></PIS><COFINS><COFINSOutr><CST>99</CST><vBC>0.00</vBC><pCOFINS>0.0000</pCOFINS><vCOFINS>0.00</vCOFINS></COFINSOutr></COFINS></imposto></det><total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vICMSDeson>0.00</vICMSDeson><vFCPUFDest>0.00</vFCPUFDest><vICMSUFDest>0.00</vICMSUFDest><vICMSUFRemet>0.00</vICMSUFRemet><vFCP>0.00</vFCP><vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet><vProd>100.00</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII><vIPI>0.00</vIPI><vIPIDevol>0.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>0.00</vOutro><vNF>100.00</vNF></ICMSTot></total><transp><modFrete>9</modFrete></transp><pag><detPag><tPag>01</tPag><vPag>100.00</vPag></detPag></pag><infAdic><infCpl>Documento de teste; acentuação: ção, é, ü.</infCpl></infAdic></infNFe></NFe>)";

// The signed element is infEvento, nested inside evento, which sits inside envEvento; evento
// declares the namespace again. Its chNFe is the key of kNFeSample, and descEvento marks the event
// as a cancellation.
inline constexpr const char* kEventoSample =
    R"(<envEvento xmlns="http://www.portalfiscal.inf.br/nfe" versao="1.00"><idLote>1</idLote><evento xmlns="http://www.portalfiscal.inf.br/nfe" versao="1.00"><infEvento Id="ID1101113526121122233300018155001000000001112345678801"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ><chNFe>35261211222333000181550010000000011123456788</chNFe><dhEvento>2026-12-10T11:00:00-03:00</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao="1.00"><descEvento>Cancelamento</descEvento><nProt>135260000000001</nProt><xJust>Pedido cancelado pelo cliente antes da entrega</xJust></detEvento></infEvento></evento></envEvento>)";

// Asks to void numbers 10 to 20 of series 1 of model 55; the element to sign is infInut,
// identified by its Id.
inline constexpr const char* kInutSample =
    R"(<inutNFe xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00"><infInut Id="ID35261122233300018155001000000010000000020"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>26</ano><CNPJ>11222333000181</CNPJ><mod>55</mod><serie>1</serie><nNFIni>10</nNFIni><nNFFin>20</nNFFin><xJust>Falha no sistema de emissao de notas</xJust></infInut></inutNFe>)";

// ZUNFE_BIN_DIR must be defined by the build; the path is only composed here, and nothing checks
// that the folder exists.
inline std::filesystem::path SchemasDir() {
    return std::filesystem::path(ZUNFE_BIN_DIR) / "Schemas";
}

}  // namespace zunfe::test
