#include "window/Program.h"
#include "window/QtDialogs.h"
#include "window/Translations.h"
#include "support/AppFixture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs `step` on the first modal window that opens after this call (polled from the event loop,
// so it also runs while a modal dialog's own loop is running).
void WhenModal(std::function<void(QWidget*)> step, QWidget* notThis = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, step, notThis] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == notThis || !modal->isVisible()) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        step(modal);
    });
    timer->start();
}

QString Plain(QString text) {
    return text.remove(QLatin1Char('&'));
}

} // namespace

TEST(FrameworkTexts, TheConfirmationBoxIsRussianAndCaptionedAsGiven) {
    Translations russian(Translations::Language::Russian);
    ASSERT_TRUE(russian.Loaded()) << "qtbase_ru.qm (qt6-translations-l10n) is installed";
    QtDialogs dialogs;
    for (const bool yes : {true, false}) {
        QString title, text, yesText, noText;
        bool question = false;
        WhenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            question = box->icon() == QMessageBox::Question;
            yesText = Plain(box->button(QMessageBox::Yes)->text());
            noText = Plain(box->button(QMessageBox::No)->text());
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        EXPECT_EQ(dialogs.Confirm(QStringLiteral("Закрыть программу?"), QStringLiteral("Confirm")),
                  yes);
        EXPECT_EQ(title, QStringLiteral("Confirm"));
        EXPECT_EQ(text, QStringLiteral("Закрыть программу?"));
        EXPECT_TRUE(question);
        EXPECT_EQ(yesText, QStringLiteral("Да"));
        EXPECT_EQ(noText, QStringLiteral("Нет"));
    }
}

TEST(FrameworkTexts, TheSaveDialogIsRussianAndReplacesWithoutAsking) {
    Translations russian(Translations::Language::Russian);
    ASSERT_TRUE(russian.Loaded());
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("resets.TXT"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\r\n");
    }
    QtDialogs dialogs;
    QStringList labels, buttons;
    bool asked = false;
    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        for (QLabel* l : dialog->findChildren<QLabel*>()) {
            labels << Plain(l->text());
        }
        for (QPushButton* b :
             dialog->findChildren<QDialogButtonBox*>().value(0)->findChildren<QPushButton*>()) {
            buttons << Plain(b->text());
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(existing);
        // A question about replacing the file would open on top of the dialog: note it, say No
        // and give up on the dialog.
        WhenModal(
            [&asked, dialog](QWidget* box) {
                asked = true;
                box->close();
                dialog->reject();
            },
            dialog);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog checks the name in its override
    });
    const QString chosen =
        dialogs.SaveFileName(QStringLiteral("*.TXT"), QStringLiteral(" (*.TXT)"));
    EXPECT_FALSE(asked) << "asked before replacing the file";
    EXPECT_EQ(QFileInfo(chosen), QFileInfo(existing));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Сохранить"))) << buttons.join(u'|').toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Отмена"))) << buttons.join(u'|').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("Имя файла:"))) << labels.join(u'|').toStdString();
}

TEST(FrameworkTexts, WindowCaptionsCarryNoApplicationName) {
    // The window system adds the application's display name to every caption ("HID — HangGuard");
    // the program sets none, which shows as the display name following the application name.
    AppFixture app;
    ProgramHooks hooks;
    hooks.acquireSingleInstance = [] { return true; };
    hooks.dialogs = &app.dialogs;
    hooks.makePorts = [&] { return &app.ports; };
    QString displayName;
    hooks.runLoop = [&] {
        const QString name = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("probe"));
        displayName = QGuiApplication::applicationDisplayName();
        QCoreApplication::setApplicationName(name);
        return 0;
    };
    RunProgram(hooks);
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("HangGuard"));
    EXPECT_EQ(displayName, QStringLiteral("probe"));
}

TEST(FrameworkTexts, TranslatedFromTheFirstDialogOrPageOnNotBefore) {
    // Until then every text of the program would be looked up in the framework's translation.
    const auto copy = [] { return Plain(QCoreApplication::translate("QLineEdit", "&Copy")); };
    ASSERT_EQ(copy(), QStringLiteral("Copy"));
    {
        Translations russian(Translations::Language::Russian);
        ASSERT_TRUE(russian.Loaded());
        AppFixture app;
        app.Start();
        EXPECT_EQ(copy(), QStringLiteral("Copy")) << "loaded with the window";
        app.main->BuildPages();
        EXPECT_EQ(copy(), QStringLiteral("Копировать"));
        Translations::NeedFrameworkTexts(); // a dialog after the pages: loaded once, still there
        EXPECT_EQ(copy(), QStringLiteral("Копировать"));
    }
    EXPECT_EQ(copy(), QStringLiteral("Copy")) << "removed with the Translations object";
    // Without a living Translations object there is nothing to load.
    Translations::NeedFrameworkTexts();
    EXPECT_EQ(copy(), QStringLiteral("Copy"));
    // In English the framework's texts are left as they are.
    Translations english(Translations::Language::English);
    Translations::NeedFrameworkTexts();
    EXPECT_EQ(copy(), QStringLiteral("Copy"));
}
