/*
 * Shows the program's questions, messages and save dialog as modal Qt dialogs without a parent
 * window. Every method first asks Translations for the framework's texts, which has to happen
 * before the dialog is built so that its standard buttons are labelled in the right language.
 */
#include "window/QtDialogs.h"

#include "window/Translations.h"

#include <QFileDialog>
#include <QMessageBox>

bool QtDialogs::Confirm(const QString& text, const QString& caption) {
    Translations::NeedFrameworkTexts();
    // No is the default button, so pressing Enter at once, like closing the box, counts as a
    // refusal.
    return QMessageBox::question(nullptr, caption, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QString QtDialogs::SaveFileName(const QString& initialName, const QString& filter) {
    Translations::NeedFrameworkTexts();
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    dialog.selectFile(initialName);
    // The name is taken as typed: no extension is added.
    dialog.setDefaultSuffix(QString());
    // A file of that name is replaced without a question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        // An empty string tells the caller that no file was chosen.
        return QString();
    }
    return dialog.selectedFiles().constFirst();
}

void QtDialogs::Error(const QString& text) {
    Translations::NeedFrameworkTexts();
    QMessageBox::critical(nullptr, QStringLiteral("HangGuard"), text);
}

void QtDialogs::Info(const QString& text, const QString& caption) {
    Translations::NeedFrameworkTexts();
    QMessageBox::information(nullptr, caption, text);
}
