#include "adapters/tools.h"

#include "adapters/Rebooter.h"
#include "app/DevReader.h"
#include "app/GuardedSlot.h"
#include "log/Log.h"
#include "ui_DevReader.h"
#include "ui_tools.h"

#include <QKeyEvent>
#include <QShowEvent>

namespace {
// Ticks of 500 ms per minute.
constexpr int kTicksPerMinute = 120;
// KeepComputerOn is raised this many ticks before the maximum, the program ends this many.
constexpr int kKeepOnBeforeEnd = 20;
constexpr int kEndBeforeMaximum = 2;
} // namespace

bool RebootComputer(Rebooter& rebooter, uint32_t flags) {
    if ((flags & EWX_REBOOT) == 0) {
        return false;
    }
    return rebooter.Reboot();
}

int CountdownTicks(int itemIndex) {
    if (itemIndex < 0) {
        return 0;
    }
    return (itemIndex + 2) * kTicksPerMinute;
}

QString TimeLeftText(int position, int maximum) {
    const int ticksLeft = std::max(0, maximum - kEndBeforeMaximum - position);
    // Whole seconds, rounded up: 0:00 only at the end.
    const int seconds = (ticksLeft + 1) / 2;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

TTool::TTool(TMainForm& mainForm, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TTool>()), main_(mainForm) {
    ui->setupUi(this);
    Dialogs& d = *main_.ports.dialogs;
    connect(ui->BitBtn1, &QPushButton::clicked, this, GuardedSlot(d, [this] { BitBtn1Click(); }));
    ShowTimeLeft();

    Timer1.setTimerType(Qt::PreciseTimer);
    Timer1.setInterval(500);
    connect(&Timer1, &QTimer::timeout, this, GuardedSlot(d, [this] { Timer1Timer(); }));
    // No tick runs after the terminate request.
    connect(&main_, &TMainForm::Terminating, &Timer1, &QTimer::stop);
    Timer1.start();
}

TTool::~TTool() = default;

void TTool::FormShow() {
    Ui::TMainForm& m = *main_.ui;
    const bool reboot = m.JvXPCheckbox2->isChecked();
    if (reboot) {
        ui->StaticText1->setText(QStringLiteral("Программная перезагрузка через ") +
                                 m.ComboBox3->currentText());
    }
    if (main_.state.DeviceReady) {
        ui->StaticText2->setVisible(reboot || m.JvXPCheckbox3->isChecked());
    }
    // Shown before any device-node change (the start-up path): the bar takes the length of
    // the current choice once, from the position it has (0, as it never ran hidden).
    if (!lengthSet_ && m.ComboBox3->currentIndex() >= 0) {
        lengthSet_ = true;
        ui->ProgressBar1->setMaximum(CountdownTicks(m.ComboBox3->currentIndex()));
        ShowTimeLeft();
    }
}

void TTool::WMDeviceChange() {
    if (isVisible() && ui->ProgressBar1->value() > 0) {
        qCInfo(lcAdapters) << "countdown restarted by a device-node change";
    }
    lengthSet_ = true;
    SetLength(CountdownTicks(main_.ui->ComboBox3->currentIndex()));
}

void TTool::Timer1Timer() {
    Ui::TMainForm& m = *main_.ui;
    SharedState& s = main_.state;
    const bool reboot = m.JvXPCheckbox2->isChecked();
    const bool useHg = m.JvXPCheckbox3->isChecked();
    if (!reboot) {
        ui->StaticText1->clear();
    }
    if (!isVisible()) {
        return;
    }
    if (!reboot && !useHg) {
        return;
    }
    if (m.ComboBox3->currentIndex() < 0) {
        return;
    }
    QProgressBar& bar = *ui->ProgressBar1;
    const int maximum = bar.maximum();
    if (bar.value() >= maximum) {
        return;
    }
    const int position = bar.value() + 1;
    bar.setValue(position);
    ShowTimeLeft();
    if (position == maximum - kKeepOnBeforeEnd && useHg && s.DeviceReady) {
        qCInfo(lcAdapters) << "countdown: asking the watchdog to keep the computer on";
        s.KeepComputerOn = true;
    }
    if (position == maximum - kEndBeforeMaximum) {
        qCInfo(lcAdapters) << "countdown ended" << (reboot ? "- rebooting" : "- no reboot chosen");
        qCInfo(lcSession) << "ending: the adapter-loss countdown ended";
        if (reboot) {
            // A refusal changes nothing: the program ends all the same and the watchdog,
            // no longer fed, resets the PC.
            RebootComputer(*main_.ports.rebooter, EWX_REBOOT | EWX_FORCE);
        }
        main_.Terminate();
    }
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
    ui->BitBtn1->click();
}

void TTool::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The window system's own show (a restore) is spontaneous; only a show by the program
    // runs the handler.
    if (!event->spontaneous()) {
        Guarded(*main_.ports.dialogs, [this] { FormShow(); });
    }
}

void TTool::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        ui->BitBtn1->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TTool::SetLength(int ticks) {
    QProgressBar& bar = *ui->ProgressBar1;
    bar.setMaximum(ticks);
    bar.setValue(0);
    ShowTimeLeft();
}

void TTool::ShowTimeLeft() {
    ui->ProgressBar1->setFormat(
        TimeLeftText(ui->ProgressBar1->value(), ui->ProgressBar1->maximum()));
}
