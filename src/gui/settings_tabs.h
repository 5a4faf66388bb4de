#pragma once
// The seven settings tabs: every control that shows and edits one value of
// ServiceSettings, named as the program names them.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include "app/settings.h"

namespace zunfe {

enum SettingsTab {
    kTabCertificado,
    kTabGeral,
    kTabDiretorios,
    kTabWebService,
    kTabEmail,
    kTabBancoDados,
    kTabDanfe
};

// A captioned group of exclusive radio buttons with an item index (-1: none).
class RadioGroup {
  public:
    RadioGroup(const QString& name, const QString& caption, const QStringList& items, QWidget* parent);
    int index() const { return group_->checkedId(); }
    void setIndex(int index);
    QGroupBox* box() const { return box_; }
    QAbstractButton* button(int index) const { return group_->button(index); }

  private:
    QGroupBox* box_;
    QButtonGroup* group_;
};

struct SettingsTabs {
    explicit SettingsTabs(QTabWidget* pcConfig);
    ~SettingsTabs();
    SettingsTabs(const SettingsTabs&) = delete;
    SettingsTabs& operator=(const SettingsTabs&) = delete;

    QTabWidget* pcConfig;

    // Certificado
    QLineEdit *edtCaminho, *edtSenha, *edtNumSerie, *edtModuloPkcs11, *edtPinPkcs11;
    QPushButton *btnCaminho, *btnNumSerie, *btnValidade;
    QComboBox *cbSSLLib, *cbCryptLib, *cbHttpLib, *cbXmlSignLib;
    // Geral
    QComboBox* cboModoExecucao;
    QLineEdit *edtPathLogs, *edtFilial, *edtFaixa, *EdtNomeMonitoramento;
    QPushButton* btnPathLogs;
    QSpinBox *sedLogLinhas, *sedEnviosSimultaneos;
    QCheckBox *cbSalvarXmlBd, *cbNaoMostrarFatDesc, *cbGerarTag938, *cbMostrarResponsavel;
    // Diretórios
    QLineEdit *edtPathNFe, *edtPathCan, *edtPathPDF, *edtPathInu;
    QPushButton *btnPathNFe, *btnPathCan, *btnPathPDF, *btnPathInu;
    QCheckBox* cbxPastaMensal;
    // WebService
    QComboBox *cbUF, *cbSSLType;
    RadioGroup* rgAmbiente;
    QSpinBox *edtAguardar, *edtTentativas, *edtIntervalo;
    QCheckBox *cbSincrono, *cbConexaoLenta, *cbFuso, *cbTZAntigo;
    QLineEdit *edtProxyHost, *edtProxyPorta, *edtProxyUser, *edtProxySenha;
    // Email
    QLineEdit *edtSmtpHost, *edtSmtpPort, *edtSmtpUser, *edtSmtpUser2, *edtSmtpPass, *edtUsuarioResponsavel,
        *edtEmailAuditoria, *edtEmailAssunto, *edtEmailAssuntoCancelado;
    QCheckBox *cbEmailSSL, *cbEmailTLS, *cbTransportadora, *cbTransportadoraSimples;
    QPlainTextEdit *mmMensagem, *mmMensagemCancelado;
    // Banco de Dados
    QComboBox* cboTipoBd;
    QLineEdit *edtHostBd, *edtNomeBd, *edtUsuarioBd, *edtSenhaBd;
    QCheckBox* cbClientSQL11;  // hidden
    // DANFE (pdf)
    QLineEdit *edtLogoMarca, *edtMarcadagua, *edtSiteEmpresa, *edtEmailEmpresa, *edtFaxEmpresa;
    QPushButton *btnLogoMarca, *btnMarcadagua, *btnImpressora;
    QComboBox* cbxImpressora;
    QCheckBox *cbxImpDescPorc, *cbxUnComercialTributavel, *cbxHoraSaida, *cbxImpValLiq, *cbxExpandirLogo;
    QSpinBox *seLarguraCodProd, *seFonteRazaoSocial, *seFonteEndereco, *seFonteDemais, *seFonteInformacao,
        *seAlturaCampos1;
    RadioGroup *rgDecimaisQtd, *rgDecimaisValor, *rgTipoDanfe;

  private:
    QWidget* BuildCertificado();
    QWidget* BuildGeral();
    QWidget* BuildDiretorios();
    QWidget* BuildWebService();
    QWidget* BuildEmail();
    QWidget* BuildBancoDeDados();
    QWidget* BuildDanfe();
};

// The 27 state codes of "Selecione UF de Destino", in the combo box's order.
extern const QStringList kUFs;

// Copies the settings into the controls.
void ShowSettings(SettingsTabs& t, const ServiceSettings& s);

// Copies the controls into `s`; fields without a control keep their value.
void CollectSettings(const SettingsTabs& t, ServiceSettings& s);

}  // namespace zunfe
