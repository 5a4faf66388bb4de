#!/usr/bin/env python3
"""Writes the ERP schema of the demo and the tests for the four databases.

One table list, four files: erp_sqlserver.sql, erp_oracle.sql, erp_postgresql.sql
and erp_sqlite.sql. Edit the list here and run the script again; never edit the
generated files by hand.

Column types follow what the ERP has on SQL Server: order numbers int, money
numeric(15,2), quantities numeric(15,4), rates numeric(7,4), unit values
numeric(21,10), protocol and receipt numbers numeric(15,0).
"""
import os

# Logical column types.
I, D, T = "int", "datetime", "text"
V, Q, P, U = "money", "quantity", "rate", "unit"
N15 = "num15"
def C(n):  # varchar(n)
    return ("varchar", n)

TYPES = {
    "sqlserver": {I: "int", D: "datetime", T: "varchar(max)", V: "numeric(15,2)", Q: "numeric(15,4)",
                  P: "numeric(7,4)", U: "numeric(21,10)", N15: "numeric(15,0)", "varchar": "varchar({})"},
    "oracle": {I: "NUMBER(10)", D: "DATE", T: "CLOB", V: "NUMBER(15,2)", Q: "NUMBER(15,4)",
               P: "NUMBER(7,4)", U: "NUMBER(21,10)", N15: "NUMBER(15)", "varchar": "VARCHAR2({})"},
    "postgresql": {I: "integer", D: "timestamp", T: "text", V: "numeric(15,2)", Q: "numeric(15,4)",
                   P: "numeric(7,4)", U: "numeric(21,10)", N15: "numeric(15,0)", "varchar": "varchar({})"},
    "sqlite": {I: "INTEGER", D: "DATETIME", T: "TEXT", V: "NUMERIC(15,2)", Q: "NUMERIC(15,4)",
               P: "NUMERIC(7,4)", U: "NUMERIC(21,10)", N15: "NUMERIC(15,0)", "varchar": "VARCHAR({})"},
}

def cols(names, kind):
    """'a b c' -> [(a, kind), (b, kind), (c, kind)]"""
    return [(name, kind) for name in names.split()]

COMPLEMENT = [("numord", I), ("situacaonfe", C(1)), ("chavedeacessonfe", C(50)), ("justificativa", C(255)),
              ("numeroprotocolo", N15), ("recibonfe", N15), ("lotenfe", C(15)), ("dhprotocolo", D),
              ("numeroprotocolocancelamento", N15), ("dhcancelamento", D), ("numeroprotocoloinutilizacao", N15),
              ("dhinutilizacao", D), ("recibodpec", C(50)), ("dhrecibodpec", D), ("flagemitcontingencia", C(1))]

TABLES = [
    # Queue and record tables.
    ("filanfe", [("numord", I), ("tiponfe", C(1)), ("situacaonfe", C(1)), ("sitanterior", C(1)),
                 ("filial", C(10)), ("datahoraenvio", D), ("dataprocessamentonfe", D),
                 ("tempomedioestimado", I)], None),
    ("statusfilanfe", [("filial", C(10)), ("SITUACAOFILANFE", I)], None),
    ("historiconfe", [("dataprocessamento", D), ("numord", I), ("historico", C(255)), ("usuario", C(50))], None),
    ("inconsistencianfe", [("numord", I), ("codmensagem", C(10)), ("descricao", C(500)),
                           ("dataprocessamento", D)], None),
    ("filaretornonfe", [("numord", I), ("tipoes", C(1)), ("situacaonfe", C(1))], None),
    ("complementonfsaida", COMPLEMENT + [("entradaautomatica", I)], "numord"),
    ("complementonfentra", COMPLEMENT, "numord"),
    ("DadosModoEmissaoNFe", [("rfilial", I), ("item", I), ("rtipoemissao", I), ("xjust", C(256)),
                             ("dhcont", D)], None),
    ("filialcad", [("oid", I), ("filial", C(10))], "oid"),
    # Invoice header.
    ("dadosnotanfe",
     [("numord", I), ("nnf", I), ("nnffinal", I), ("cnpj", C(14)), ("demi", D), ("mod", I), ("serie", I),
      ("uf", C(2)), ("justificativainutilizacao", C(255)), ("tpemis", I), ("xjust", C(256)), ("dhcont", D),
      ("logodanfe", C(255)), ("femail", I), ("tpnf", I), ("EMITIRGNRE", I), ("natop", C(60)), ("dsaient", D),
      ("hsaient", D), ("iddest", I), ("indfinal", I), ("indpres", I), ("finnfe", I), ("cuf", I),
      ("dpreventrega", D), ("cmunfg", I), ("indintermed", I), ("cnpjintermed", C(14)), ("idcadinttran", C(60)),
      ("nfsimplesfaturamento", I),
      # issuer
      ("ie", C(14)), ("im", C(15)), ("cnae", C(7)), ("xnome", C(60)), ("xfan", C(60)), ("iest", C(14)),
      ("crt", C(1)), ("fone", C(14)), ("cep", C(9)), ("xlgr", C(60)), ("nro", C(60)), ("xcpl", C(60)),
      ("xbairro", C(60)), ("xmun", C(60)), ("cmun", I), ("cpais", I), ("xpais", C(60)),
      # recipient and export
      ("cnpjd", C(14)), ("idestrangeiro", C(20)), ("ied", C(14)), ("indiedest", I), ("xnomed", C(60)),
      ("isuf", C(9)), ("email", C(60)), ("cepd", C(9)), ("xlgrd", C(60)), ("nrod", C(60)), ("xcpld", C(60)),
      ("xbairrod", C(60)), ("xmund", C(60)), ("ufd", C(2)), ("cmund", I), ("foned", C(20)), ("cpaisd", I),
      ("xpaisd", C(60)), ("ufembarq", C(2)), ("xlocembarq", C(60)),
      # additional information
      ("infcpl", C(5000)), ("infcpl_xml", C(5000)), ("infadfisco", C(2000))]
     + cols("vbc vicms vFCPUFDest vICMSUFDest vICMSUFRemet vbcst vst vprod vfrete vseg vdesc vii vipi vpis "
            "vcofins voutro vnf vicmsdeson vfcp vfcpst vfcpstret vipidevol", V)
     + [("qbcmonoret", Q), ("vicmsmonoret", V)]
     + cols("vbcirrf virrf vretpis vretcofins vretcsll", V), "numord"),
    # Tax-reform header data; a null vNFTot means the reform is off for the note.
    ("dadosnotatributos",
     [("numord", I), ("vNFTot", V), ("cMunFGIBS", I), ("tpNFCredito", C(2)), ("tpNFDebito", C(2)),
      ("tpEnteGov", I), ("tpOperGov", I), ("pRedutor", P), ("competapur", C(7))]
     + cols("vIS vBCIBSCBS vIBS vDifUF vIBSUF vDifMun vIBSMun vDifCBS vCBS vIBSMono vCBSMono vIBSMonoRet "
            "vCBSMonoRet vIBSEstCred vCBSEstCred", V), "numord"),
    ("dadoslocalnfe",
     [("numord", I), ("tipolocal", C(1)), ("xnome", C(60)), ("cep", C(9)), ("cpais", C(4)), ("xpais", C(60)),
      ("fone", C(14)), ("email", C(60)), ("ie", C(14)), ("cnpj", C(14)), ("xlgr", C(60)), ("nro", C(60)),
      ("xcpl", C(60)), ("xbairro", C(60)), ("xmun", C(60)), ("uf", C(2)), ("cmun", I)], None),
    ("referencianfcomplementar",
     [("numordnfcomplementar", I), ("numordnfsaida", I), ("numordnfentra", I), ("chavedeacessonfe", C(44)),
      ("RefNfe", C(10)), ("nECF", C(3)), ("nCOO", C(6)), ("cUF", C(2)), ("AAMM", C(4)), ("CNPJ", C(14)),
      ("IE", C(14)), ("Serie", C(3)), ("nNF", C(9)), ("ModECF", C(2))], None),
    # Items.
    ("dadositemnfe",
     [("numord", I), ("nitem", I), ("cprod", C(60)), ("cean", C(14)), ("ceantrib", C(14)), ("xprod", C(120)),
      ("NCM", C(8)), ("CEST", C(7)), ("cfop", C(4)), ("ucom", C(6)), ("utrib", C(6)), ("qcom", Q), ("qtrib", Q),
      ("vprod", V), ("vfrete", V), ("vseg", V), ("vdesc", V), ("voutro", V), ("vuncom", U), ("vuntrib", U),
      ("indescala", C(1)), ("cnpjfab", C(14)), ("cbenef", C(10)), ("nfci", C(36)), ("xped", C(15)),
      ("nitemped", C(6)), ("xnemp", C(22)), ("infadprod", C(500)), ("cprodanp", I), ("descanp", C(95)),
      ("ufcons", C(2)), ("pGLP", P), ("pGNN", P), ("pGNI", P), ("vPart", V), ("ndi", C(15)), ("ddi", D),
      ("xlocdesemb", C(60)), ("ufdesemb", C(2)), ("ddesemb", D), ("cexportador", C(60)), ("tpViaTransp", I),
      ("vAFRMM", V), ("nadicao", I), ("nseqadic", I), ("cfabricante", C(60)), ("vdescdi", V), ("pdevol", P),
      ("vipidevol", V),
      # ICMS
      ("CST", I), ("CSOSN", I), ("orig", I), ("modbc", I), ("modbcst", I), ("inddeduzdeson", I),
      ("motdesicms", I)]
     + cols("vbcfcp vfcp vbcfcpst vfcpst vbcfcpstret vfcpstret vicmsdeson vbcst vicmsst vbc vicms vbcdif "
            "vicmsop vicmsdif vbcstret vicmsstret vbcefet vicmsefet vicmssubstituto vicmsmonoret vcredicmssn", V)
     + cols("pfcp pfcpst pfcpstret pmvast predbcst picmsst picms predbc picmsdif pdif pst predbcefet picmsefet "
            "adremicmsret pcredsn", P)
     + [("qbcmonoret", Q)]
     # IPI, PIS, COFINS, ICMS of the destination state, import tax
     + [("cstipi", C(2)), ("cenqipi", C(3)), ("vbcipi", V), ("pipi", P), ("vipi", V),
        ("cstpis", C(2)), ("vbcpis", V), ("ppis", P), ("vpis", V),
        ("cstcofins", C(2)), ("vbcofins", V), ("pcofins", P), ("vcofins", V)]
     + cols("vBCUFDest vFCPUFDest vICMSUFDest vICMSUFRemet vbcfcpufdest", V)
     + cols("pFCPUFDest pICMSUFDest pICMSInter pICMSInterPart", P)
     + cols("vbcimp vdespadu vii viof", V), ("numord", "nitem")),
    ("dadoslotenfe", [("numord", I), ("ritem", I), ("nlote", C(20)), ("qlote", Q), ("dfab", D), ("dval", D),
                      ("cprodanvisa", C(13)), ("vpmc", V)], None),
    # Tax-reform item data, and the item-level document references.
    ("dadositemtributos",
     [("numord", I), ("nitem", I), ("vItem", V), ("ChaveAcessoRef", C(44)), ("nItemRef", I), ("CSTIS", C(3)),
      ("cClassTribIS", C(6)), ("CSTCBSIBS", C(3)), ("cClassTribCBSIBS", C(6)), ("CSTReg", C(3)),
      ("cClassTribReg", C(6)), ("qBCMono", Q), ("qBCMonoRetIBSCBS", Q)]
     + cols("vBCIS vIS vBCCBSIBS vIBS vIBSUF vDifUF vIBSMun vDifMun vCBS vDifCBS vTribRegIBSUF vTribRegIBSMun "
            "vTribRegCBS vTribIBSUFgov vTribIBSMungov vTribCBSgov vIBSMono vCBSMono vIBSMonoRet vCBSMonoRet "
            "vTotIBSMonoItem vTotCBSMonoItem vIBSEstCred vCBSEstCred vIBSAjuste vCBSAJuste", V)
     + cols("pIS pIBSUF pDifUF pRedAliqUF pAliqEfetUF pIBSMun pDifMun pRedAliqMun pAliqEfetMun pCBS pDifCBS "
            "pRedAliqCBS pAliqEfetCBS pAliqEfetRegIBSUF pAliqEfetRegIBSMun pAliqEfetRegCBS pAliqIBSUFgov "
            "pAliqIBSMungov pAliqCBSgov adRemIBS adRemCBS adRemIBSRet adRemCBSRet", P), ("numord", "nitem")),
    # Transport, payment, bill, observations, authorized parties.
    ("dadostransportenfe",
     [("numord", I), ("modFrete", I), ("cnpj", C(14)), ("cpf", C(11)), ("xnome", C(60)), ("ie", C(14)),
      ("xender", C(60)), ("xmun", C(60)), ("uf", C(2)), ("placa", C(8)), ("ufplaca", C(2)), ("rntc", C(20)),
      ("nVol", C(60)), ("marca", C(60)), ("esp", C(60)), ("pesob", Q), ("pesol", Q), ("qVol", I),
      ("nlacre", C(60))], None),
    ("dadospagamentonfe",
     [("numord", I), ("tpag", C(2)), ("vPag", V), ("xpag", C(60)), ("tpintegra", I), ("cnpj", C(14)),
      ("tband", C(2)), ("caut", C(128)), ("indpag", C(1)), ("dpag", D), ("idtermpag", C(40)),
      ("cnpjreceb", C(14))], None),
    ("dadoscobrancanfe", [("numord", I), ("ndup", C(60)), ("dvenc", D), ("vliq", V), ("bloqueiaimpfatdup", I)],
     None),
    ("dadosobservacao", [("numord", I), ("xcampo", C(20)), ("xtexto", C(60))], None),
    ("dadosautorizacaoxml", [("numord", I), ("cpf_cnpj", C(14))], None),
    # ERP registers read by the e-mail and correction-letter workers.
    ("nfsaidacad", [("NUMORD", I), ("FILIAL", C(10)), ("TPO", C(20)), ("NUMNOTA", C(20)), ("codclie", I),
                    ("numped", I), ("MODELONF", C(2))], "NUMORD"),
    ("nfentracad", [("NUMORD", I), ("FILIAL", C(10)), ("TPO", C(20)), ("NUMNOTA", C(20)), ("codfor", I),
                    ("MODELONF", C(2))], "NUMORD"),
    ("tpo_r", [("oid", I), ("HIERARQUIANUMERO", C(20))], None),
    ("TPOINTERFERENCIA", [("rtpo", I), ("RTPOINTEGRACAO", I), ("valor", C(60))], None),
    ("comunicacao", [("valor", C(255)), ("ritem", I), ("rtipo", I)], None),
    ("pediclicomplemento", [("email", C(255)), ("numped", I)], None),
    ("pessoa", [("oid", I), ("identificador", C(20))], None),
    ("filial_r", [("oid", I)], None),
    # A letter's sequence number lives on its generic item (ITEM.CODIGO, same OID).
    ("CARTACORRECAO", [("OID", I), ("CORRECAO", C(1000)), ("CHAVENFE", C(44)),
                       ("TWNUMORDNFS", I), ("NOME", C(60)), ("RSITUACAO", I), ("PROTOCOLO", C(20)),
                       ("DATAPROTOCOLO", D), ("EMAIL", I)], "OID"),
    ("ITEM", [("OID", I), ("ATUALIZADOEM", D), ("CODIGO", C(60)), ("OBSERVACAO", C(255))], "OID"),
    # Housekeeping.
    ("consultastatusservicosefaz", [("id", I), ("filial", C(10)), ("uf", C(2)), ("tipomudanca", I),
                                    ("dataretorno", D), ("codigoretorno", C(3)), ("textoretorno", C(255))], "id"),
    ("MONITORA_APLICATIVO", [("NOME_APLICATIVO", C(60)), ("CONTROLE", I)], None),
    ("NOTA_ELETRONICA_XML", [("DATA", D), ("NUMORD", I), ("TIPO_OPERACAO", I), ("TIPOXML", I),
                             ("CHAVE_SEF", C(50)), ("NOME_ARQUIVO", C(500)), ("ARQ_XML", T)], None),
    ("SESSAOAPLICATIVO", [("OID", I), ("TERMINO", D)], "OID"),
    # What the demo's validation functions look at: a row refuses the send.
    ("validacaonfe", [("numord", I), ("regra", C(30))], None),
]

# The correction letters are read through the ERP's view, which joins the
# letter with its item: the service writes the sequence number to ITEM.CODIGO
# and reads it back as CARTACORRECAO_R.CODIGO.
VIEWS = [("CARTACORRECAO_R",
          "SELECT C.OID, I.CODIGO, C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, C.RSITUACAO, C.PROTOCOLO, "
          "C.DATAPROTOCOLO, C.EMAIL FROM CARTACORRECAO C LEFT JOIN ITEM I ON I.OID = C.OID")]

VALIDATIONS = [("fValidaRegimeEspecial", "REGIMEESPECIAL"), ("fValidaDevolucaoDeVenda", "DEVOLUCAODEVENDA")]

HEADERS = {
    "sqlserver": "-- ERP schema for SQL Server. Not exercised by the tests (no SQL Server here);\n"
                 "-- kept in step with erp_postgresql.sql and erp_sqlite.sql, which the tests load.\n",
    "oracle": "-- ERP schema for Oracle. Not exercised by the tests (no Oracle here);\n"
              "-- kept in step with erp_postgresql.sql and erp_sqlite.sql, which the tests load.\n",
    "postgresql": "-- ERP schema for PostgreSQL: loaded by the tests into a private server.\n",
    "sqlite": "-- ERP schema for SQLite: the demo database and most tests.\n",
}

def column_type(dialect, kind):
    m = TYPES[dialect]
    if isinstance(kind, tuple):
        return m["varchar"].format(kind[1])
    return m[kind]

def table_ddl(dialect, name, columns, key):
    lines = [f"    {c} {column_type(dialect, k)}" for c, k in columns]
    if key:
        keys = key if isinstance(key, tuple) else (key,)
        lines.append(f"    PRIMARY KEY ({', '.join(keys)})")
    return f"CREATE TABLE {name} (\n" + ",\n".join(lines) + "\n);\n"

def functions(dialect):
    out = []
    for fn, rule in VALIDATIONS:
        test = f"EXISTS (SELECT 1 FROM validacaonfe v WHERE v.numord = {{p}} AND v.regra = '{rule}')"
        if dialect == "sqlite":
            # No stored functions: a view of the same name, one row per invoice.
            out.append(f"CREATE VIEW {fn} AS\n    SELECT d.numord AS numord, CASE WHEN "
                       + test.format(p="d.numord") + " THEN 0 ELSE 1 END AS RETORNO\n    FROM dadosnotanfe d;\n")
        elif dialect == "postgresql":
            out.append(f"CREATE FUNCTION {fn}(p_numord numeric) RETURNS integer LANGUAGE sql AS $$\n"
                       f"    SELECT CASE WHEN {test.format(p='p_numord')} THEN 0 ELSE 1 END\n$$;\n")
        elif dialect == "sqlserver":
            out.append(f"CREATE FUNCTION dbo.{fn}(@numord int) RETURNS int AS\nBEGIN\n"
                       f"    IF {test.format(p='@numord')} RETURN 0;\n    RETURN 1;\nEND;\nGO\n")
        else:
            out.append(f"CREATE OR REPLACE FUNCTION {fn}(p_numord NUMBER) RETURN NUMBER IS\n    n NUMBER;\nBEGIN\n"
                       f"    SELECT COUNT(*) INTO n FROM validacaonfe v WHERE v.numord = p_numord AND v.regra = '{rule}';\n"
                       f"    IF n > 0 THEN RETURN 0; END IF;\n    RETURN 1;\nEND;\n/\n")
    # The queue selections compare with getdate() on every server.
    if dialect == "oracle":
        out.append("CREATE OR REPLACE FUNCTION GETDATE RETURN DATE IS\nBEGIN\n    RETURN SYSDATE;\nEND;\n/\n")
    elif dialect == "postgresql":
        out.append("CREATE FUNCTION getdate() RETURNS timestamp LANGUAGE sql AS $$ SELECT localtimestamp $$;\n")
    return out

def write(dialect, path):
    parts = [HEADERS[dialect], "-- Generated by generate_erp_schema.py; edit the table list there.\n\n"]
    for name, columns, key in TABLES:
        parts.append(table_ddl(dialect, name, columns, key) + "\n")
    for name, select in VIEWS:
        parts.append(f"CREATE VIEW {name} AS {select};\n\n")
    for f in functions(dialect):
        parts.append(f + "\n")
    with open(path, "w", newline="\n") as out:
        out.write("".join(parts))

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for dialect in ("sqlserver", "oracle", "postgresql", "sqlite"):
        write(dialect, os.path.join(here, f"erp_{dialect}.sql"))
