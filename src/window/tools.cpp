#include "window/tools.h"

#include "core/Core.h"
#include "core/Log.h"
#include "window/GuardedSlot.h"
#include "window/MainWindowLook.h"
#include "ui_tools.h"

#include <QKeyEvent>
#include <QShowEvent>

TTool::TTool(Core& core, Dialogs& dialogs, QStringList countdownChoices, QWidget* parent)
    : QDialog(parent), core_(core), dialogs_(dialogs),
      countdownChoices_(std::move(countdownChoices)) {
    setFont(MainWindowLook::WindowFont());
    // The title is the window's from the start, as the form gives it; the controls come later.
    setWindowTitle(QCoreApplication::translate("TTool", "Замечено  отключение видеоадаптеров"));

    // The countdown runs while this window is on the screen.
    core_.SetCountdownWindow([this] { return isVisible(); });
    connect(&core_, &Core::CountdownChanged, this, [this](const CountdownState& countdown) {
        if (ui) {
            ShowPosition(countdown);
        }
    });
    // Every tick without a reboot: cleared only when there is something to clear, since
    // clearing a label lays out the window again.
    connect(&core_, &Core::CountdownTickedWithoutReboot, this, [this] {
        if (ui && !ui->StaticText1->text().isEmpty()) {
            ui->StaticText1->clear();
        }
    });
}

void TTool::BuildUi() {
    if (ui) {
        return;
    }
    ui = std::make_unique<Ui::TTool>();
    ui->setupUi(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this,
            GuardedSlot(dialogs_, [this] { BitBtn1Click(); }));
    ShowPosition(core_.View().countdown);
}

void TTool::setVisible(bool visible) {
    if (visible) {
        BuildUi();
    }
    QDialog::setVisible(visible);
}

TTool::~TTool() {
    core_.SetCountdownWindow({});
}

void TTool::FormShow() {
    BuildUi();
    const Core& core = core_;
    const Options& options = core.CurrentOptions();
    const bool reboot = options.rebootByProgram;
    if (reboot) {
        ui->StaticText1->setText(tr("Программная перезагрузка через ") +
                                 countdownChoices_.value(options.countdownChoice));
    }
    if (core.DeviceReady()) {
        ui->StaticText2->setVisible(reboot || options.useHgInReboot);
    }
    core_.CountdownShown();
}

void TTool::BitBtn1Click() {
    if (isVisible()) {
        qCInfo(lcAdapters) << "countdown window closed by the user: the countdown waits";
    }
    hide();
}

void TTool::ShowWindow() {
    show();
    raise();
    activateWindow();
}

void TTool::reject() {
    // Esc and the close box end here: they press Cancel, which only hides the window.
    BuildUi();
    ui->BitBtn1->click();
}

void TTool::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The window system's own show (a restore) is spontaneous; only a show by the program
    // runs the handler.
    if (!event->spontaneous()) {
        Guarded(dialogs_, [this] { FormShow(); });
    }
}

void TTool::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        ui->BitBtn1->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TTool::ShowPosition(const CountdownState& countdown) {
    QProgressBar& bar = *ui->ProgressBar1;
    bar.setMaximum(countdown.maximum);
    if (countdown.position < bar.minimum()) {
        bar.reset();
    } else {
        bar.setValue(countdown.position);
    }
    bar.setFormat(countdown.timeLeft);
}
