/*
 * Supplies the desktop form of WindowEnv, where each callback is a lambda or function that opens a
 * Qt dialog or asks Qt about printers, the tray or the event loop, and the locale passed in is
 * stored beside them. ChooseCertificateDialog builds the certificate picker.
 * DateFormatFromStrftime turns the C library's date pattern into Qt's notation. ReadUserLocale
 * reads that pattern and the decimal point from the C locale for Desktop to keep.
 */
#include "gui/window_env.h"

#include <langinfo.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QVBoxLayout>
#include <clocale>

#include "common/date_time.h"

namespace zunfe {

namespace {

// Shows the certificates one per row in list order with no sorting, so the chosen row number is
// also the index into list; OK and a double-click on a cell both accept.
std::optional<std::size_t> ChooseCertificateDialog(QWidget* parent, const TListaCertificados& list) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Selecione o Certificado"));
    auto* table = new QTableWidget(static_cast<int>(list.size()), 4, &dialog);
    table->setHorizontalHeaderLabels({QStringLiteral("Número de Série"), QStringLiteral("Razão Social"),
                                      QStringLiteral("Validade"), QStringLiteral("Tipo")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& c = list[i];
        const int row = static_cast<int>(i);
        table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(c.NumeroSerie)));
        table->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(c.RazaoSocial)));
        table->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(FormatTimeStamp(c.DataVenc))));
        table->setItem(row, 3, new QTableWidgetItem(c.Tipo == TSSLTipoCertificado::tpcA3 ? "A3" : "A1"));
    }
    table->horizontalHeader()->setStretchLastSection(true);
    table->resizeColumnsToContents();
    // With an empty list no row is current, so even OK yields nullopt.
    if (!list.empty()) table->selectRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(table, &QTableWidget::cellDoubleClicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(table);
    layout->addWidget(buttons);
    dialog.resize(640, 280);
    // currentRow is read after exec returns, while the table is still a child of the dialog living
    // on this stack frame.
    if (dialog.exec() != QDialog::Accepted || table->currentRow() < 0) return std::nullopt;
    return static_cast<std::size_t>(table->currentRow());
}

}  // namespace

QString DateFormatFromStrftime(const QString& format) {
    QString out;
    for (int i = 0; i < format.size(); ++i) {
        // Every ordinary character, and a lone '%' at the very end, is copied unchanged.
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        // Only d, e, m, Y, y, b and h are translated, so "%d.%m.%y" gives "dd.MM.yy"; any other
        // specifier stays as '%' plus its letter, so "%D" stays "%D".
        const QChar c = format[++i];
        if (c == 'd')
            out += "dd";
        else if (c == 'e')
            out += "d";
        else if (c == 'm')
            out += "MM";
        else if (c == 'Y')
            out += "yyyy";
        else if (c == 'y')
            out += "yy";
        else if (c == 'b' || c == 'h')
            out += "MMM";
        else
            out += QString('%') + c;
    }
    return out;
}

LocaleFormats ReadUserLocale() {
    LocaleFormats f;
    f.formatoData = DateFormatFromStrftime(QString::fromLocal8Bit(nl_langinfo(D_FMT)));
    const lconv* conv = std::localeconv();
    // Falls back to "." when localeconv gives no structure or no decimal point string.
    f.separadorDecimal = QString::fromLocal8Bit(conv && conv->decimal_point ? conv->decimal_point : ".");
    return f;
}

WindowEnv WindowEnv::Desktop(const LocaleFormats& locale) {
    WindowEnv env;
    env.errorDialog = [](QWidget* parent, const QString& text) {
        QMessageBox::critical(parent, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    };
    env.infoDialog = [](QWidget* parent, const QString& text) {
        QMessageBox::information(parent, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    };
    env.openFile = [](QWidget* parent, const FileRequest& r) {
        QFileDialog dialog(parent, r.title, r.startFolder, r.filter);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(r.defaultSuffix);
        // Cancelling, or accepting with nothing selected, returns the empty string that callers
        // read as cancelled.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        return dialog.selectedFiles().first();
    };
    env.browseFolder = [](QWidget* parent, const QString& start) {
        // Qt's own dialog has a "create folder" button.
        return QFileDialog::getExistingDirectory(
            parent, QString(), start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    };
    // The table dialog above, which answers with a row index or nullopt.
    env.chooseCertificate = ChooseCertificateDialog;
    env.printers = [] { return QPrinterInfo::availablePrinterNames(); };
    env.defaultPrinter = [] { return QPrinterInfo::defaultPrinterName(); };
    env.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    env.exitProcess = [](int code) { QCoreApplication::exit(code); };
    env.locale = locale;
    return env;
}

}  // namespace zunfe
