/*
 * Builds the seven settings pages inside the given tab widget and copies values both ways between
 * them and a ServiceSettings: ShowSettings fills every control from the settings, and
 * CollectSettings reads them back into the same fields. Each page is built by its own Build
 * function, which stores its controls in the SettingsTabs members and gives each one the object
 * name of the member it is stored in. Combo boxes and radio groups carry settings as positions;
 * ShowSettings turns an out-of-range stored value into no selection. Qt parents own the widgets,
 * and SettingsTabs owns the RadioGroup objects.
 */
#include "gui/settings_tabs.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dfe/dfe_ssl_types.h"

namespace zunfe {

// The UF combo's items, in this order. ShowSettings finds the stored ufWs with indexOf, so a value
// not in this list shows as no selection rather than as a wrong UF.
const QStringList kUFs = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
                          "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};

namespace {

// Sets the Qt object name to the given text and returns the same pointer, so a control can be
// created, named and stored in one expression.
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Masked fields use Password echo mode; they hold the certificate password, the token PIN and the
// proxy, SMTP and database passwords.
QLineEdit* Edit(const char* name, QWidget* parent, bool masked = false) {
    auto* e = Named(new QLineEdit(parent), name);
    if (masked) e->setEchoMode(QLineEdit::Password);
    return e;
}

QCheckBox* Check(const char* name, const QString& caption, QWidget* parent) {
    return Named(new QCheckBox(caption, parent), name);
}

// The range is set at creation, before any value, so QSpinBox clamps every later setValue to it.
// For example, a stored limLog of 1000 shows as 5000, and CollectSettings then writes 5000 back.
QSpinBox* Spin(const char* name, int lo, int hi, QWidget* parent) {
    auto* s = Named(new QSpinBox(parent), name);
    s->setRange(lo, hi);
    return s;
}

QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
    return Named(new QPushButton(caption, parent), name);
}

// Items are added in the order of the engine's name table, so a combo position equals the ordinal
// stored in the settings. The combo starts at position 0.
template <std::size_t N>
QComboBox* LibraryCombo(const char* name, const std::array<std::string_view, N>& names, QWidget* parent) {
    auto* c = Named(new QComboBox(parent), name);
    for (auto n : names) c->addItem(QString::fromLatin1(n.data(), static_cast<qsizetype>(n.size())));
    c->setCurrentIndex(0);
    return c;
}

// A field with its picker button beside it.
QWidget* WithButton(QWidget* field, QPushButton* button) {
    auto* row = new QWidget(field->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    field->setParent(row);
    button->setParent(row);
    layout->addWidget(field, 1);
    layout->addWidget(button);
    return row;
}

// AllNonFixedFieldsGrow lets the fields stretch with the page width on every platform style.
QFormLayout* Form(QWidget* page) {
    auto* form = new QFormLayout(page);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

// QString::fromStdString reads the bytes as UTF-8, so settings text with accents shows correctly.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
// Returns the UTF-8 bytes of the text, the inverse of Q.
std::string S(const QString& s) {
    return s.toStdString();
}

// An empty memo gives an empty vector, not one empty line. Otherwise split keeps empty parts:
// "a\n\nb" gives three entries, and text ending in a newline gives a last empty entry.
std::vector<std::string> Lines(const QPlainTextEdit* memo) {
    std::vector<std::string> lines;
    const QString text = memo->toPlainText();
    if (text.isEmpty()) return lines;
    for (const QString& line : text.split('\n')) lines.push_back(S(line));
    return lines;
}

// Joins with '\n', the inverse of Lines. An empty vector and a vector holding one empty string
// both show as an empty memo, and both read back as an empty vector.
void SetLines(QPlainTextEdit* memo, const std::vector<std::string>& lines) {
    QStringList list;
    for (const auto& l : lines) list << Q(l);
    memo->setPlainText(list.join('\n'));
}

}  // namespace

// Each radio button's id is its position in items, so the id is the number the settings use. The
// QButtonGroup is parented to the box, so the box's deletion takes it along.
RadioGroup::RadioGroup(const QString& name, const QString& caption, const QStringList& items, QWidget* parent)
    : box_(new QGroupBox(caption, parent)), group_(new QButtonGroup(box_)) {
    box_->setObjectName(name);
    auto* layout = new QHBoxLayout(box_);
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i], box_);
        group_->addButton(radio, i);
        layout->addWidget(radio);
    }
    layout->addStretch();
}

// Checking the button with that id unchecks the others, because the group is exclusive. An id with
// no button, such as -1 from a stored 0 with a 1-based offset, clears every button.
void RadioGroup::setIndex(int index) {
    if (QAbstractButton* b = group_->button(index)) {
        b->setChecked(true);
        return;
    }
    // No entry: an exclusive group cannot uncheck its last button by itself.
    group_->setExclusive(false);
    for (QAbstractButton* b : group_->buttons()) b->setChecked(false);
    // Exclusivity is turned back on so that clicks by the user behave as radio buttons again.
    group_->setExclusive(true);
}

// Each Build function returns a page with no parent, and addTab reparents it to the tab widget.
// The tab order is fixed here.
SettingsTabs::SettingsTabs(QTabWidget* tabs) : pcConfig(tabs) {
    pcConfig->addTab(BuildCertificado(), QStringLiteral("Certificado"));
    pcConfig->addTab(BuildGeral(), QStringLiteral("Geral"));
    pcConfig->addTab(BuildDiretorios(), QStringLiteral("Diretórios"));
    pcConfig->addTab(BuildWebService(), QStringLiteral("WebService"));
    pcConfig->addTab(BuildEmail(), QStringLiteral("Email"));
    pcConfig->addTab(BuildBancoDeDados(), QStringLiteral("Banco de Dados"));
    pcConfig->addTab(BuildDanfe(), QStringLiteral("DANFE (pdf)"));
}

SettingsTabs::~SettingsTabs() {
    // The widgets belong to the tab pages; the radio groups are ours.
    for (RadioGroup* g : {rgAmbiente, rgDecimaisQtd, rgDecimaisValor, rgTipoDanfe}) delete g;
}

// All four engine library choices live on this page. Their positions come straight from the
// library name tables, and ShowSettings fills them without emitting change signals.
QWidget* SettingsTabs::BuildCertificado() {
    auto* page = new QWidget;
    auto* form = Form(page);
    edtCaminho = Edit("edtCaminho", page);
    btnCaminho = Button("btnCaminho", QStringLiteral("..."), page);
    form->addRow(QStringLiteral("Caminho"), WithButton(edtCaminho, btnCaminho));
    edtSenha = Edit("edtSenha", page, true);
    form->addRow(QStringLiteral("Senha"), edtSenha);
    edtNumSerie = Edit("edtNumSerie", page);
    btnNumSerie = Button("btnNumSerie", QStringLiteral("Certificados..."), page);
    form->addRow(QStringLiteral("Número de Série"), WithButton(edtNumSerie, btnNumSerie));
    edtModuloPkcs11 = Edit("edtModuloPkcs11", page);
    edtModuloPkcs11->setToolTip(
        QStringLiteral("Biblioteca PKCS#11 (.so) do token que guarda o certificado A3"));
    form->addRow(QStringLiteral("Módulo PKCS#11 (A3)"), edtModuloPkcs11);
    edtPinPkcs11 = Edit("edtPinPkcs11", page, true);
    form->addRow(QStringLiteral("PIN do token"), edtPinPkcs11);
    btnValidade = Button("btnValidade", QStringLiteral("Validade"), page);
    form->addRow(QString(), btnValidade);
    cbSSLLib = LibraryCombo("cbSSLLib", kSSLLibNames, page);
    form->addRow(QStringLiteral("SSLLib"), cbSSLLib);
    cbCryptLib = LibraryCombo("cbCryptLib", kSSLCryptLibNames, page);
    form->addRow(QStringLiteral("CryptLib"), cbCryptLib);
    cbHttpLib = LibraryCombo("cbHttpLib", kSSLHttpLibNames, page);
    form->addRow(QStringLiteral("HttpLib"), cbHttpLib);
    cbXmlSignLib = LibraryCombo("cbXmlSignLib", kSSLXmlSignLibNames, page);
    form->addRow(QStringLiteral("XMLSignLib"), cbXmlSignLib);
    return page;
}

QWidget* SettingsTabs::BuildGeral() {
    auto* page = new QWidget;
    auto* form = Form(page);
    // Position 0 is Manual and 1 is Automático, the same numbers stored in modoExecucao.
    cboModoExecucao = Named(new QComboBox(page), "cboModoExecucao");
    cboModoExecucao->addItems({QStringLiteral("Manual"), QStringLiteral("Automático")});
    form->addRow(QStringLiteral("Modo de Execução"), cboModoExecucao);
    edtPathLogs = Edit("edtPathLogs", page);
    btnPathLogs = Button("btnPathLogs", QStringLiteral("..."), page);
    form->addRow(QStringLiteral("Local dos Arquivos XML"), WithButton(edtPathLogs, btnPathLogs));
    edtFilial = Edit("edtFilial", page);
    form->addRow(QStringLiteral("Filial de Controle Ex: 01,02"), edtFilial);
    edtFaixa = Edit("edtFaixa", page);
    form->addRow(QStringLiteral("Faixa de NumOrd Ex:1,3,5,7,9"), edtFaixa);
    // Log files are limited to 5000 to 50000 lines. Any other stored value is clamped by the spin
    // box.
    sedLogLinhas = Spin("sedLogLinhas", 5000, 50000, page);
    form->addRow(QStringLiteral("Quantidade de Linhas dos Arquivos de Log"), sedLogLinhas);
    // The upper bound comes from kMaxEnviosSimultaneos, so the window cannot ask for more
    // simultaneous sends than that constant.
    sedEnviosSimultaneos = Spin("sedEnviosSimultaneos", 1, kMaxEnviosSimultaneos, page);
    form->addRow(QStringLiteral("Envios Simultâneos"), sedEnviosSimultaneos);
    EdtNomeMonitoramento = Edit("EdtNomeMonitoramento", page);
    form->addRow(QStringLiteral("Nome para Monitoramento"), EdtNomeMonitoramento);
    cbSalvarXmlBd = Check("cbSalvarXmlBd", QStringLiteral("Salvar arquivo XML processado no BD."), page);
    cbNaoMostrarFatDesc = Check("cbNaoMostrarFatDesc", QStringLiteral("Não Mostrar Tag Fat vDesc"), page);
    cbGerarTag938 = Check("cbGerarTag938", QStringLiteral("Gerar Tag Rejeição 938"), page);
    cbMostrarResponsavel = Check("cbMostrarResponsavel", QStringLiteral("Mostrar Responsável Técnico"), page);
    for (QCheckBox* c : {cbSalvarXmlBd, cbNaoMostrarFatDesc, cbGerarTag938, cbMostrarResponsavel})
        form->addRow(c);
    return page;
}

QWidget* SettingsTabs::BuildDiretorios() {
    auto* page = new QWidget;
    auto* form = Form(page);
    // The edit and button are taken by reference, so each call assigns the two SettingsTabs
    // members passed in.
    auto folder = [&](const char* name, const char* buttonName, const QString& caption, QLineEdit*& edit,
                      QPushButton*& button) {
        edit = Edit(name, page);
        button = Button(buttonName, QStringLiteral("..."), page);
        form->addRow(caption, WithButton(edit, button));
    };
    folder("edtPathNFe", "btnPathNFe", QStringLiteral("Pasta Arquivos NFe"), edtPathNFe, btnPathNFe);
    folder("edtPathCan", "btnPathCan", QStringLiteral("Pasta Arquivos Eventos( Cancelamento, EPEC e CCe)"),
           edtPathCan, btnPathCan);
    folder("edtPathPDF", "btnPathPDF", QStringLiteral("Salvar arquivos PDF ou HTML"), edtPathPDF, btnPathPDF);
    folder("edtPathInu", "btnPathInu", QStringLiteral("Pasta Arquivos Inutilização"), edtPathInu, btnPathInu);
    cbxPastaMensal = Check("cbxPastaMensal", QStringLiteral("Criar Pastas Mensalmente"), page);
    form->addRow(cbxPastaMensal);
    return page;
}

QWidget* SettingsTabs::BuildWebService() {
    auto* page = new QWidget;
    auto* form = Form(page);
    cbUF = Named(new QComboBox(page), "cbUF");
    cbUF->addItems(kUFs);
    form->addRow(QStringLiteral("Selecione UF de Destino"), cbUF);
    // The ids are 0 for Produção and 1 for Homologação. The settings store ambienteWs one higher,
    // which ShowSettings subtracts and CollectSettings adds back.
    rgAmbiente = new RadioGroup("rgAmbiente", QStringLiteral("Selecione o Ambiente de Destino"),
                                {QStringLiteral("Produção"), QStringLiteral("Homologação")}, page);
    form->addRow(rgAmbiente->box());
    // The wait before the first return query and the interval are both limited to 5 to 300
    // seconds, and the attempts to 1 to 10.
    edtAguardar = Spin("edtAguardar", 5, 300, page);
    edtAguardar->setToolTip(
        QStringLiteral("Aguardar quantos segundos para primeira consulta de retorno de envio"));
    form->addRow(QStringLiteral("Aguardar (seg)"), edtAguardar);
    edtTentativas = Spin("edtTentativas", 1, 10, page);
    form->addRow(QStringLiteral("Tentativas"), edtTentativas);
    edtIntervalo = Spin("edtIntervalo", 5, 300, page);
    form->addRow(QStringLiteral("Intervalo (seg)"), edtIntervalo);
    // The four checks share one row widget with no margins, so they sit side by side in a single
    // form row.
    auto* checks = new QWidget(page);
    auto* row = new QHBoxLayout(checks);
    row->setContentsMargins(0, 0, 0, 0);
    cbSincrono = Check("cbSincrono", QStringLiteral("Sincrono"), checks);
    cbConexaoLenta = Check("cbConexaoLenta", QStringLiteral("Conexão Lenta"), checks);
    cbFuso = Check("cbFuso", QStringLiteral("Fuso (eventos)"), checks);
    cbTZAntigo = Check("cbTZAntigo", QStringLiteral("TZ Antigo"), checks);
    for (QCheckBox* c : {cbSincrono, cbConexaoLenta, cbFuso, cbTZAntigo}) row->addWidget(c);
    row->addStretch();
    form->addRow(checks);
    // The SSL type choices come from kSSLTypeNames, so the position is the ordinal stored in
    // SSLType.
    cbSSLType = LibraryCombo("cbSSLType", kSSLTypeNames, page);
    cbSSLType->setToolTip(QStringLiteral("Depende de configuração de  SSL.HttpLib"));
    form->addRow(QStringLiteral("SSLType"), cbSSLType);

    // The proxy fields get their own group box with a nested form, and the port is free text that
    // CollectSettings stores as a string.
    auto* proxy = new QGroupBox(QStringLiteral("Proxy"), page);
    auto* proxyForm = Form(proxy);
    edtProxyHost = Edit("edtProxyHost", proxy);
    proxyForm->addRow(QStringLiteral("Host"), edtProxyHost);
    edtProxyPorta = Edit("edtProxyPorta", proxy);
    proxyForm->addRow(QStringLiteral("Porta"), edtProxyPorta);
    edtProxyUser = Edit("edtProxyUser", proxy);
    proxyForm->addRow(QStringLiteral("Usuário"), edtProxyUser);
    edtProxySenha = Edit("edtProxySenha", proxy, true);
    proxyForm->addRow(QStringLiteral("Senha"), edtProxySenha);
    form->addRow(proxy);
    return page;
}

QWidget* SettingsTabs::BuildEmail() {
    auto* page = new QWidget;
    auto* form = Form(page);
    // Creates a line edit on the email page, adds it as a captioned row and returns it for the
    // member assignment.
    auto edit = [&](const char* name, const QString& caption, bool masked = false) {
        QLineEdit* e = Edit(name, page, masked);
        form->addRow(caption, e);
        return e;
    };
    edtSmtpHost = edit("edtSmtpHost", QStringLiteral("Servidor SMTP"));
    edtSmtpPort = edit("edtSmtpPort", QStringLiteral("Porta"));
    edtSmtpUser = edit("edtSmtpUser", QStringLiteral("Usuário"));
    edtSmtpUser2 = edit("edtSmtpUser2", QStringLiteral("Usuário SMTP"));
    edtSmtpPass = edit("edtSmtpPass", QStringLiteral("Senha"), true);
    edtUsuarioResponsavel = edit("edtUsuarioResponsavel", QStringLiteral("Usuário Responsável"));
    edtEmailAuditoria = edit("edtEmailAuditoria", QStringLiteral("Email Auditoria/Contabilidade:"));
    edtEmailAssunto = edit("edtEmailAssunto", QStringLiteral("Assunto do email enviado"));
    edtEmailAssuntoCancelado =
        edit("edtEmailAssuntoCancelado", QStringLiteral("Assunto do email envio cancelamento"));
    auto* checks = new QWidget(page);
    auto* row = new QHBoxLayout(checks);
    row->setContentsMargins(0, 0, 0, 0);
    cbEmailSSL = Check("cbEmailSSL", QStringLiteral("SSL"), checks);
    cbEmailTLS = Check("cbEmailTLS", QStringLiteral("TLS"), checks);
    cbTransportadora = Check("cbTransportadora", QStringLiteral("Transp. Remessa"), checks);
    cbTransportadoraSimples = Check("cbTransportadoraSimples", QStringLiteral("Transp. Simp."), checks);
    for (QCheckBox* c : {cbEmailSSL, cbEmailTLS, cbTransportadora, cbTransportadoraSimples})
        row->addWidget(c);
    row->addStretch();
    form->addRow(checks);
    // The two message memos are read and written line by line through Lines and SetLines.
    mmMensagem = Named(new QPlainTextEdit(page), "mmMensagem");
    form->addRow(new QLabel(QStringLiteral("Mensagem do Email"), page));
    form->addRow(mmMensagem);
    mmMensagemCancelado = Named(new QPlainTextEdit(page), "mmMensagemCancelado");
    form->addRow(new QLabel(QStringLiteral("Mensagem do Email Cancelamento"), page));
    form->addRow(mmMensagemCancelado);
    return page;
}

QWidget* SettingsTabs::BuildBancoDeDados() {
    auto* page = new QWidget;
    auto* form = Form(page);
    // The position is stored as tipoBd: 0 SQL Server, 1 Oracle, 2 PostgreSQL, 3 SQLite.
    cboTipoBd = Named(new QComboBox(page), "cboTipoBd");
    // PostgreSQL and SQLite are served natively besides the two ODBC kinds.
    cboTipoBd->addItems({QStringLiteral("SQL Server"), QStringLiteral("Oracle"), QStringLiteral("PostgreSQL"),
                         QStringLiteral("SQLite")});
    form->addRow(QStringLiteral("Tipo"), cboTipoBd);
    edtHostBd = Edit("edtHostBd", page);
    form->addRow(QStringLiteral("Host"), edtHostBd);
    edtNomeBd = Edit("edtNomeBd", page);
    form->addRow(QStringLiteral("Banco de Dados"), edtNomeBd);
    edtUsuarioBd = Edit("edtUsuarioBd", page);
    form->addRow(QStringLiteral("Usuário"), edtUsuarioBd);
    edtSenhaBd = Edit("edtSenhaBd", page, true);
    form->addRow(QStringLiteral("Senha"), edtSenhaBd);
    // This check is hidden and never added to the form, yet ShowSettings and CollectSettings still
    // copy clientSQL11 through it, so the stored value survives a save.
    cbClientSQL11 = Check("cbClientSQL11", QStringLiteral("Client SQL 11 "), page);
    cbClientSQL11->hide();
    return page;
}

QWidget* SettingsTabs::BuildDanfe() {
    auto* page = new QWidget;
    auto* form = Form(page);
    edtLogoMarca = Edit("edtLogoMarca", page);
    btnLogoMarca = Button("btnLogoMarca", QStringLiteral("..."), page);
    form->addRow(QStringLiteral("Logo Marca"), WithButton(edtLogoMarca, btnLogoMarca));
    edtMarcadagua = Edit("edtMarcadagua", page);
    btnMarcadagua = Button("btnMarcadagua", QStringLiteral("..."), page);
    form->addRow(QStringLiteral("Marca-d'água"), WithButton(edtMarcadagua, btnMarcadagua));
    edtSiteEmpresa = Edit("edtSiteEmpresa", page);
    form->addRow(QStringLiteral("Site"), edtSiteEmpresa);
    edtEmailEmpresa = Edit("edtEmailEmpresa", page);
    form->addRow(QStringLiteral("Email"), edtEmailEmpresa);
    edtFaxEmpresa = Edit("edtFaxEmpresa", page);
    // The fax field is hidden, but fax still passes through it unchanged on show and collect.
    edtFaxEmpresa->hide();
    cbxImpressora = Named(new QComboBox(page), "cbxImpressora");
    // The printer combo is editable, so a stored printer name not among its items is still shown
    // and read back through currentText.
    cbxImpressora->setEditable(true);
    btnImpressora = Button("btnImpressora", QStringLiteral("Impressora"), page);
    form->addRow(QStringLiteral("Impressora Padrão"), WithButton(cbxImpressora, btnImpressora));

    auto* checks = new QWidget(page);
    auto* grid = new QGridLayout(checks);
    grid->setContentsMargins(0, 0, 0, 0);
    cbxImpDescPorc = Check("cbxImpDescPorc", QStringLiteral("Desconto em %"), checks);
    cbxUnComercialTributavel =
        Check("cbxUnComercialTributavel", QStringLiteral("Unidade Comercial e Tributável"), checks);
    cbxImpValLiq = Check("cbxImpValLiq", QStringLiteral("Valor Líquido do Produto"), checks);
    cbxExpandirLogo = Check("cbxExpandirLogo", QStringLiteral("Expandir Logo "), checks);
    cbxHoraSaida = Check("cbxHoraSaida", QStringLiteral("Hora de Saída "), checks);
    // This check stays hidden and out of the grid, but impHoraData still travels through it.
    cbxHoraSaida->hide();
    grid->addWidget(cbxImpDescPorc, 0, 0);
    grid->addWidget(cbxUnComercialTributavel, 0, 1);
    grid->addWidget(cbxImpValLiq, 1, 0);
    grid->addWidget(cbxExpandirLogo, 1, 1);
    form->addRow(checks);

    auto* spins = new QWidget(page);
    auto* spinGrid = new QGridLayout(spins);
    spinGrid->setContentsMargins(0, 0, 0, 0);
    // Each spin takes the next column, with its caption in row 0 and the spin in row 1, so the six
    // spins fill columns 0 to 5.
    int column = 0;
    auto spin = [&](const char* name, const QString& caption, int lo, int hi) {
        QSpinBox* s = Spin(name, lo, hi, spins);
        spinGrid->addWidget(new QLabel(caption, spins), 0, column);
        spinGrid->addWidget(s, 1, column++);
        return s;
    };
    seLarguraCodProd = spin("seLarguraCodProd", QStringLiteral("Larg.Prod."), 1, 100);
    seFonteRazaoSocial = spin("seFonteRazaoSocial", QStringLiteral("Razão"), 6, 36);
    seFonteEndereco = spin("seFonteEndereco", QStringLiteral("End."), 4, 36);
    seFonteDemais = spin("seFonteDemais", QStringLiteral("Demais"), 4, 36);
    seFonteInformacao = spin("seFonteInformacao", QStringLiteral("Inform."), 4, 36);
    seAlturaCampos1 = spin("seAlturaCampos1", QStringLiteral("Alt.Camp"), 10, 100);
    form->addRow(spins);

    // The ids 0, 1 and 2 stand for 2, 3 and 4 decimals. impCasasDecimaisQtd and
    // impCasasDecimaisValor store the id itself, so a stored 1 shows as "3".
    rgDecimaisQtd =
        new RadioGroup("rgDecimaisQtd", QStringLiteral("Decimais Quantidade"), {"2", "3", "4"}, page);
    rgDecimaisValor =
        new RadioGroup("rgDecimaisValor", QStringLiteral("Decimais Valor Unitário"), {"2", "3", "4"}, page);
    // The ids are 0 for Retrato and 1 for Paisagem. tipoDanfe is stored one higher, so 1 is
    // Retrato and 2 is Paisagem.
    rgTipoDanfe = new RadioGroup("rgTipoDanfe", QStringLiteral("DANFE"),
                                 {QStringLiteral("Retrato"), QStringLiteral("Paisagem")}, page);
    auto* radios = new QWidget(page);
    auto* radioRow = new QHBoxLayout(radios);
    radioRow->setContentsMargins(0, 0, 0, 0);
    for (RadioGroup* g : {rgDecimaisQtd, rgDecimaisValor, rgTipoDanfe}) radioRow->addWidget(g->box());
    form->addRow(radios);
    return page;
}

// Indices outside a combo's items become -1, no selection, rather than an arbitrary item. Spin
// values are clamped by their ranges, and radio groups with no matching id are cleared.
void ShowSettings(SettingsTabs& t, const ServiceSettings& s) {
    // Only 0 and 1 select an item; any other stored mode leaves the combo empty.
    t.cboModoExecucao->setCurrentIndex(s.modoExecucao == 1 ? 1 : s.modoExecucao == 0 ? 0 : -1);
    t.cboTipoBd->setCurrentIndex(s.tipoBd >= 0 && s.tipoBd < t.cboTipoBd->count() ? s.tipoBd : -1);
    t.edtHostBd->setText(Q(s.hostBd));
    t.edtNomeBd->setText(Q(s.nomeBd));
    t.edtUsuarioBd->setText(Q(s.usuarioBd));
    t.edtSenhaBd->setText(Q(s.senhaBd));
    t.cbClientSQL11->setChecked(s.clientSQL11);

    t.edtSenha->setText(Q(s.senhaCert));
    t.edtCaminho->setText(Q(s.caminhoCert));
    t.edtNumSerie->setText(Q(s.numSerieCert));
    t.edtModuloPkcs11->setText(Q(s.moduloPkcs11));
    t.edtPinPkcs11->setText(Q(s.pinPkcs11));
    // The QSignalBlocker keeps currentIndexChanged from firing while a stored ordinal is loaded,
    // so filling the controls does not act on whatever is connected to these combos. Only the five
    // library combos are blocked; the other controls emit their signals as usual.
    auto library = [](QComboBox* c, int ordinal) {
        const QSignalBlocker quiet(c);
        c->setCurrentIndex(ordinal >= 0 && ordinal < c->count() ? ordinal : -1);
    };
    library(t.cbXmlSignLib, s.XmlSignLib);
    library(t.cbHttpLib, s.HttpLib);
    library(t.cbCryptLib, s.CryptLib);
    library(t.cbSSLLib, s.SSLLib);

    t.edtPathLogs->setText(Q(s.localArquivo));
    t.edtLogoMarca->setText(Q(s.localLogo));
    t.edtMarcadagua->setText(Q(s.marcadagua));
    t.edtFilial->setText(Q(s.filial));
    t.edtFaixa->setText(Q(s.faixa));
    t.sedLogLinhas->setValue(s.limLog);
    t.sedEnviosSimultaneos->setValue(s.enviosSimultaneos);
    t.cbSalvarXmlBd->setChecked(s.salvarXmlBd);
    t.EdtNomeMonitoramento->setText(Q(s.nomeAppMonitoramento));
    t.cbNaoMostrarFatDesc->setChecked(s.naoMostrarFatDesc);
    t.cbGerarTag938->setChecked(s.gerarTag938);
    t.cbMostrarResponsavel->setChecked(s.mostrarResponsavel);

    t.cbxPastaMensal->setChecked(s.pastaMensal);
    t.edtPathNFe->setText(Q(s.localNfe));
    t.edtPathCan->setText(Q(s.localCan));
    t.edtPathPDF->setText(Q(s.localPdf));
    t.edtPathInu->setText(Q(s.localInu));

    t.edtSiteEmpresa->setText(Q(s.site));
    t.edtEmailEmpresa->setText(Q(s.email));
    t.edtFaxEmpresa->setText(Q(s.fax));
    // On the editable combo this sets the edit text, whether or not the name is one of the items.
    t.cbxImpressora->setCurrentText(Q(s.impressora));
    t.cbxImpDescPorc->setChecked(s.impDesc);
    t.cbxUnComercialTributavel->setChecked(s.unComercialTributavel);
    t.cbxHoraSaida->setChecked(s.impHoraData);
    t.cbxImpValLiq->setChecked(s.impValLiq);
    t.cbxExpandirLogo->setChecked(s.impExpLogo);
    t.seLarguraCodProd->setValue(s.impLarguraCodProd);
    t.seFonteRazaoSocial->setValue(s.impFonteRazaoSocial);
    t.seFonteEndereco->setValue(s.impFonteEndereco);
    t.seFonteDemais->setValue(s.impFonteDemais);
    t.seFonteInformacao->setValue(s.impFonteInformacoes);
    t.seAlturaCampos1->setValue(s.impAlturaCampos);
    t.rgDecimaisQtd->setIndex(s.impCasasDecimaisQtd);
    t.rgDecimaisValor->setIndex(s.impCasasDecimaisValor);
    // A stored tipoDanfe of 1 checks Retrato. A stored 0 gives id -1 and leaves both buttons
    // unchecked.
    t.rgTipoDanfe->setIndex(s.tipoDanfe - 1);

    // indexOf gives -1 for a UF not in kUFs, and -1 leaves the combo with no selection.
    t.cbUF->setCurrentIndex(kUFs.indexOf(Q(s.ufWs)));
    // For example, ambienteWs 2 gives id 1, Homologação. A stored 0 or 3 has no button, so neither
    // is checked.
    t.rgAmbiente->setIndex(s.ambienteWs - 1);
    t.edtAguardar->setValue(s.tempoRetorno);
    t.edtTentativas->setValue(s.tentativaRetorno);
    t.edtIntervalo->setValue(s.intervaloBuscaWs);
    t.cbSincrono->setChecked(s.sincrono);
    t.cbConexaoLenta->setChecked(s.conexaolenta);
    t.cbFuso->setChecked(s.fuso);
    t.cbTZAntigo->setChecked(s.tzantigo);
    // The SSL type is loaded last, after the web service fields, with its signals blocked like the
    // other library combos.
    library(t.cbSSLType, s.SSLType);

    t.edtProxyHost->setText(Q(s.hostProxy));
    t.edtProxyPorta->setText(Q(s.portaProxy));
    t.edtProxyUser->setText(Q(s.usuarioProxy));
    t.edtProxySenha->setText(Q(s.senhaProxy));

    t.edtSmtpHost->setText(Q(s.hostSmtp));
    t.edtSmtpPort->setText(Q(s.portaSmtp));
    t.edtSmtpUser->setText(Q(s.usuarioSmtp));
    t.edtSmtpUser2->setText(Q(s.usuario2Smtp));
    t.edtUsuarioResponsavel->setText(Q(s.usuarioResponsavel));
    t.edtEmailAuditoria->setText(Q(s.emailAuditoria));
    t.edtSmtpPass->setText(Q(s.senhaSmtp));
    t.edtEmailAssunto->setText(Q(s.assuntoEmail));
    t.edtEmailAssuntoCancelado->setText(Q(s.assuntoEmailCancelado));
    t.cbEmailSSL->setChecked(s.sslEmail);
    t.cbEmailTLS->setChecked(s.tlsEmail);
    t.cbTransportadora->setChecked(s.transportadoraEmail);
    t.cbTransportadoraSimples->setChecked(s.transportadoraSimplesEmail);
    SetLines(t.mmMensagem, s.mensagem);
    SetLines(t.mmMensagemCancelado, s.mensagemCancelado);
}

// Every field is overwritten from the controls, except ufWs when no UF is selected. A combo with
// no selection writes -1.
void CollectSettings(const SettingsTabs& t, ServiceSettings& s) {
    // The combo's position is written as is: 0 Manual, 1 Automático, or -1 when nothing is
    // selected.
    s.modoExecucao = t.cboModoExecucao->currentIndex();
    s.tipoBd = t.cboTipoBd->currentIndex();
    s.hostBd = S(t.edtHostBd->text());
    s.nomeBd = S(t.edtNomeBd->text());
    s.usuarioBd = S(t.edtUsuarioBd->text());
    s.senhaBd = S(t.edtSenhaBd->text());
    s.clientSQL11 = t.cbClientSQL11->isChecked();

    s.senhaCert = S(t.edtSenha->text());
    s.caminhoCert = S(t.edtCaminho->text());
    s.numSerieCert = S(t.edtNumSerie->text());
    s.moduloPkcs11 = S(t.edtModuloPkcs11->text());
    s.pinPkcs11 = S(t.edtPinPkcs11->text());
    // The four library ordinals are read straight from the combo positions, matching the order of
    // the engine name tables.
    s.XmlSignLib = t.cbXmlSignLib->currentIndex();
    s.HttpLib = t.cbHttpLib->currentIndex();
    s.CryptLib = t.cbCryptLib->currentIndex();
    s.SSLLib = t.cbSSLLib->currentIndex();

    s.localArquivo = S(t.edtPathLogs->text());
    s.localLogo = S(t.edtLogoMarca->text());
    s.marcadagua = S(t.edtMarcadagua->text());
    s.filial = S(t.edtFilial->text());
    s.faixa = S(t.edtFaixa->text());
    s.limLog = t.sedLogLinhas->value();
    s.enviosSimultaneos = t.sedEnviosSimultaneos->value();
    s.salvarXmlBd = t.cbSalvarXmlBd->isChecked();
    s.nomeAppMonitoramento = S(t.EdtNomeMonitoramento->text());
    s.naoMostrarFatDesc = t.cbNaoMostrarFatDesc->isChecked();
    s.gerarTag938 = t.cbGerarTag938->isChecked();
    s.mostrarResponsavel = t.cbMostrarResponsavel->isChecked();

    s.pastaMensal = t.cbxPastaMensal->isChecked();
    s.localNfe = S(t.edtPathNFe->text());
    s.localCan = S(t.edtPathCan->text());
    s.localPdf = S(t.edtPathPDF->text());
    s.localInu = S(t.edtPathInu->text());

    s.site = S(t.edtSiteEmpresa->text());
    s.email = S(t.edtEmailEmpresa->text());
    s.fax = S(t.edtFaxEmpresa->text());
    // currentText returns the edit text of the editable combo, so a typed printer name is saved as
    // typed.
    s.impressora = S(t.cbxImpressora->currentText());
    s.impDesc = t.cbxImpDescPorc->isChecked();
    s.unComercialTributavel = t.cbxUnComercialTributavel->isChecked();
    s.impHoraData = t.cbxHoraSaida->isChecked();
    s.impValLiq = t.cbxImpValLiq->isChecked();
    s.impExpLogo = t.cbxExpandirLogo->isChecked();
    s.impLarguraCodProd = t.seLarguraCodProd->value();
    s.impFonteRazaoSocial = t.seFonteRazaoSocial->value();
    s.impFonteEndereco = t.seFonteEndereco->value();
    s.impFonteDemais = t.seFonteDemais->value();
    s.impFonteInformacoes = t.seFonteInformacao->value();
    s.impAlturaCampos = t.seAlturaCampos1->value();
    // The decimal groups write their ids unchanged, 0 to 2, with no offset, unlike tipoDanfe and
    // ambienteWs.
    s.impCasasDecimaisQtd = t.rgDecimaisQtd->index();
    s.impCasasDecimaisValor = t.rgDecimaisValor->index();
    // The offset of one turns the id back into the stored form, so Retrato is saved as 1 and
    // Paisagem as 2.
    s.tipoDanfe = t.rgTipoDanfe->index() + 1;

    // Without a selection the stored state stays, rather than writing an empty UF.
    if (t.cbUF->currentIndex() >= 0) s.ufWs = S(t.cbUF->currentText());
    // Like tipoDanfe, the ambiente id is saved one higher, so Produção is 1 and Homologação is 2.
    s.ambienteWs = t.rgAmbiente->index() + 1;
    s.tempoRetorno = t.edtAguardar->value();
    s.tentativaRetorno = t.edtTentativas->value();
    s.intervaloBuscaWs = t.edtIntervalo->value();
    s.sincrono = t.cbSincrono->isChecked();
    s.conexaolenta = t.cbConexaoLenta->isChecked();
    s.fuso = t.cbFuso->isChecked();
    s.tzantigo = t.cbTZAntigo->isChecked();
    // The position is written as the SSLType ordinal, or -1 when the combo has no selection.
    s.SSLType = t.cbSSLType->currentIndex();

    s.hostProxy = S(t.edtProxyHost->text());
    s.portaProxy = S(t.edtProxyPorta->text());
    s.usuarioProxy = S(t.edtProxyUser->text());
    s.senhaProxy = S(t.edtProxySenha->text());

    s.hostSmtp = S(t.edtSmtpHost->text());
    s.portaSmtp = S(t.edtSmtpPort->text());
    s.usuarioSmtp = S(t.edtSmtpUser->text());
    s.usuario2Smtp = S(t.edtSmtpUser2->text());
    s.usuarioResponsavel = S(t.edtUsuarioResponsavel->text());
    s.emailAuditoria = S(t.edtEmailAuditoria->text());
    s.senhaSmtp = S(t.edtSmtpPass->text());
    s.assuntoEmail = S(t.edtEmailAssunto->text());
    s.assuntoEmailCancelado = S(t.edtEmailAssuntoCancelado->text());
    s.sslEmail = t.cbEmailSSL->isChecked();
    s.tlsEmail = t.cbEmailTLS->isChecked();
    s.transportadoraEmail = t.cbTransportadora->isChecked();
    s.transportadoraSimplesEmail = t.cbTransportadoraSimples->isChecked();
    // An empty memo saves an empty message list, not a list holding one empty line.
    s.mensagem = Lines(t.mmMensagem);
    s.mensagemCancelado = Lines(t.mmMensagemCancelado);
}

}  // namespace zunfe
