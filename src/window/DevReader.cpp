#include "window/DevReader.h"

#include "core/BuildSettings.h"
#include "core/Core.h"
#include "core/Log.h"
#include "core/SharedState.h"
#include "core/device/StatisticsFile.h"
#include "window/CensusView.h"
#include "window/Dialogs.h"
#include "window/ErrorGuard.h"
#include "window/GuardedSlot.h"
#include "window/Navigation.h"
#include "window/PictureEvents.h"
#include "window/PingMonitor.h"
#include "window/TrayIcon.h"
#include "window/XPBar.h"
#include "window/tools.h"
#include "ui_DevReader.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QStackedWidget>

namespace {
const QString kNoBaseline = QStringLiteral("отсутствует");

QString FoundCaption(int count) {
    return QCoreApplication::translate("TMainForm", "Найдено ") + QString::number(count);
}
} // namespace

TMainForm::TMainForm(Core& c, Ports& p, QWidget* parent)
    : QWidget(parent), core(c), ports(p), ui(std::make_unique<Ui::TMainForm>()) {
    // Before the widgets exist: those under a style sheet keep the font they are polished with.
    setFont(MainWindowLook::WindowFont());
    ui->setupUi(this);
    // Window menu and minimize box only: no maximize, and no close command.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);

    ui->dxWinXPBar1->setVisible(false);
    for (const char* caption : {QT_TRANSLATE_NOOP("TMainForm", "Список перезапусков"),
                                QT_TRANSLATE_NOOP("TMainForm", "Настройки"),
                                QT_TRANSLATE_NOOP("TMainForm", "Список приборов")}) {
        ui->dxWinXPBar1->AddItem(QCoreApplication::translate("TMainForm", caption));
    }
    ui->dxWinXPBar1->SetItemMarked(0, true);
    ui->dxWinXPBar1->SetItemVisible(2, false);
    for (const char* caption :
         {QT_TRANSLATE_NOOP("TMainForm", "Проверка связи"),
          QT_TRANSLATE_NOOP("TMainForm", "Видеоадаптеры"),
          QT_TRANSLATE_NOOP("TMainForm", "Настройки"),
          QT_TRANSLATE_NOOP("TMainForm", "Информация по обновлениям программы")}) {
        ui->JvXPBar2->AddItem(QCoreApplication::translate("TMainForm", caption));
    }
    for (const char* caption : {QT_TRANSLATE_NOOP("TMainForm", "Первый запуск"),
                                QT_TRANSLATE_NOOP("TMainForm", "Пояснения названийд установок"),
                                QT_TRANSLATE_NOOP("TMainForm", "Возможности")}) {
        ui->dxWinXPBar3->AddItem(QCoreApplication::translate("TMainForm", caption));
    }

    MainWindowLook::Apply(*this);

    navigation = std::make_unique<Navigation>(*this, *ui, core, *ports.urls, HID);
    TimerPing.Follow(&core.countdown.Timer1);
    ping = std::make_unique<PingMonitor>(ui->ComboBox1, ui->ListBox1, ui->Edit1, &TimerPing,
                                         *ports.clock, *ports.echo, HgBuild::PresetPingHosts());
    BindControls();
    BindCore();
    WireTrayAndPictures();

    ports.tray->SetImageIndex(2);
    ports.tray->SetToolTip(QStringLiteral("Nimbus Desk"));
    // From the loop's first turn, after the window has been mapped: embedding the icon in the
    // tray host would otherwise delay the window's first appearance.
    QMetaObject::invokeMethod(
        this, [this] { ports.tray->Show(); }, Qt::QueuedConnection);

    Guarded(*ports.dialogs, [this] { FormCreate(); });
}

TMainForm::~TMainForm() {
    TimerPing.stop();
    ping.reset();
}

void TMainForm::BindControls() {
    Dialogs& d = *ports.dialogs;
    auto bind = [&](auto* sender, auto signal, auto handler) {
        connect(sender, signal, this, GuardedSlot(d, handler));
    };
    // The core holds what the controls show, however they were changed; only a handler writes.
    auto mirror = [this](QCheckBox* box, bool Options::*option) {
        connect(box, &QCheckBox::toggled, this,
                [this, option](bool on) { core.options.*option = on; });
    };
    mirror(ui->CheckBox1, &Options::hideAtStart);
    mirror(ui->CheckBox2, &Options::startAtLogOn);
    mirror(ui->CheckBox44, &Options::keepComputerOn);
    mirror(ui->CheckBox5, &Options::watchAdapters);
    mirror(ui->CheckBox7, &Options::shutdownNotice);
    mirror(ui->JvXPCheckbox1, &Options::countAdaptersAtBoot);
    mirror(ui->JvXPCheckbox2, &Options::rebootByProgram);
    mirror(ui->JvXPCheckbox3, &Options::useHgInReboot);
    connect(ui->ComboBox3, &QComboBox::currentIndexChanged, this,
            [this](int index) { core.options.countdownChoice = index; });

    // Standard check boxes run their handler on every change; the XP-style ones on a click.
    bind(ui->CheckBox3, &QCheckBox::toggled, [this] { CheckBox33Click(); });
    bind(ui->CheckBox44, &QCheckBox::toggled, [this] { CheckBox44Click(); });
    bind(ui->CheckBox1, &QCheckBox::clicked, [this] { CheckBox1Click(); });
    bind(ui->CheckBox2, &QCheckBox::clicked, [this] { CheckBox2Click(); });
    bind(ui->CheckBox5, &QCheckBox::clicked, [this] { CheckBox5Click(); });
    bind(ui->CheckBox7, &QCheckBox::clicked, [this] { CheckBox7Click(); });
    bind(ui->JvXPCheckbox1, &QCheckBox::clicked, [this] { JvXPCheckbox1Click(); });
    bind(ui->JvXPCheckbox2, &QCheckBox::clicked, [this] { JvXPCheckbox2Click(); });
    bind(ui->JvXPCheckbox3, &QCheckBox::clicked, [this] { JvXPCheckbox3Click(); });
    bind(ui->ComboBox3, &QComboBox::activated, [this] { ComboBox3Change(); });
    bind(ui->ComboBox2, &QComboBox::activated, [this] { ComboBox2Change(); });
    bind(ui->BitBtn2, &QPushButton::clicked, [this] { BitBtn22Click(); });
    bind(ui->BitBtn3, &QPushButton::clicked, [this] { BitBtn33Click(); });
    bind(ui->BitBtn5, &QPushButton::clicked, [this] { BitBtn5Click(); });
    bind(ui->BitBtn1, &QPushButton::clicked, [this] { ping->BitBtn11Click(); });
    bind(ui->BitBtn4, &QPushButton::clicked, [this] { ping->BitBtn4Click(); });

    connect(ui->dxWinXPBar1, &XPBar::CollapsedChange, this, [this](bool c) {
        Guarded(*ports.dialogs, [&] { navigation->dxWinXPBar1CollapsedChange(c); });
    });
    connect(ui->JvXPBar2, &XPBar::CollapsedChange, this, [this](bool c) {
        Guarded(*ports.dialogs, [&] { navigation->JvXPBar2CollapsedChange(c); });
    });
    connect(ui->dxWinXPBar3, &XPBar::CollapsedChange, this, [this](bool c) {
        Guarded(*ports.dialogs, [&] { navigation->dxWinXPBar3CollapsedChange(c); });
    });
    connect(ui->dxWinXPBar1, &XPBar::ItemClick, this, [this](int i) {
        Guarded(*ports.dialogs, [&] {
            if (i == 0)
                navigation->dxWinXPBar1Items0Click();
            if (i == 1)
                navigation->dxWinXPBar1Items2Click();
            if (i == 2)
                navigation->dxWinXPBar1Items3Click();
        });
    });
    connect(ui->JvXPBar2, &XPBar::ItemClick, this, [this](int i) {
        Guarded(*ports.dialogs, [&] {
            if (i == 0)
                navigation->JvXPBar2Items0Click();
            if (i == 1)
                navigation->JvXPBar2Items1Click();
            if (i == 2)
                navigation->JvXPBar2Items2Click();
            if (i == 3)
                navigation->JvXPBar2Items3Click();
        });
    });
    connect(ui->dxWinXPBar3, &XPBar::ItemClick, this, [this](int i) {
        Guarded(*ports.dialogs, [&] {
            if (i == 0)
                navigation->dxWinXPBar3Items0Click();
            if (i == 1)
                navigation->dxWinXPBar3Items1Click();
            if (i == 2)
                navigation->dxWinXPBar3Items2Click();
        });
    });
}

// What the core tells the window; each runs inside the handler of the event that caused it.
void TMainForm::BindCore() {
    DeviceSession& device = core.device;
    connect(&device, &DeviceSession::WatchdogCount, this, &TMainForm::ShowWatchdogCount);
    connect(&device, &DeviceSession::ResetListCleared, ui->TimeListBox, &QListWidget::clear);
    connect(&device, &DeviceSession::SettingsReceived, this, &TMainForm::ShowSettingsReply);
    connect(&device, &DeviceSession::StatisticsCleared, this,
            [this] { ui->BitBtn2->setVisible(false); });
    connect(&device, &DeviceSession::StatisticsRecordReceived, this, [this](const QString& line) {
        ui->TimeListBox->addItem(line);
        ui->BitBtn2->setVisible(true);
    });
    connect(&device, &DeviceSession::CloseRequested, this, [this] { close(); });
    connect(&device, &DeviceSession::OpenRefused, this, [this](const QString& node) {
        ports.tray->ShowMessage(OpenRefusedTitle(), OpenRefusedText(node));
    });
    connect(&device, &DeviceSession::ReportReceived, this, [this](const QString& line) {
        ui->HistoryListBox->addItem(line);
        while (ui->HistoryListBox->count() > HistoryLines) {
            delete ui->HistoryListBox->takeItem(0);
        }
        ui->HistoryListBox->setCurrentRow(ui->HistoryListBox->count() - 1);
    });
    connect(&core, &Core::KeepComputerOnReleased, this, [this] {
        const QSignalBlocker blocker(ui->CheckBox44);
        ui->CheckBox44->setChecked(false);
    });
    connect(&core, &Core::Terminating, this, [this] { TimerPing.stop(); });

    AdapterWatch& adapters = core.adapters;
    connect(&adapters, &AdapterWatch::CensusTaken, this, [this](const CensusTree& census) {
        ui->DeviceTreeView->clear();
        FillDeviceTree(*ui->DeviceTreeView, census);
        ui->StaticText1->setText(FoundCaption(core.state.AdapterCount));
    });
    connect(&adapters, &AdapterWatch::SaveBaselineOffered, this,
            [this] { ui->BitBtn5->setEnabled(true); });
    connect(&adapters, &AdapterWatch::LossDetected, this, [this] {
        if (Tool != nullptr) {
            Tool->ShowWindow();
        }
    });
}

// The tray menu and double click, the pictures' double clicks and their "copy" menus.
void TMainForm::WireTrayAndPictures() {
    Dialogs& d = *ports.dialogs;
    auto menu = [this](const char* name, std::initializer_list<QAction*> actions) {
        auto* m = new QMenu(this);
        m->setObjectName(QString::fromLatin1(name));
        for (QAction* a : actions) {
            m->addAction(a);
        }
        return m;
    };
    QMenu* PopupMenu5 = menu("PopupMenu5", {ui->N5, ui->N6});
    ports.tray->SetMenu(PopupMenu5);
    connect(ui->N5, &QAction::triggered, this, GuardedSlot(d, [this] { navigation->N5Click(); }));
    connect(ui->N6, &QAction::triggered, this, GuardedSlot(d, [this] { N6Click(); }));
    connect(ports.tray, &TrayIcon::DoubleClicked, this,
            GuardedSlot(d, [this] { navigation->JvTrayIcon1DblClick(); }));

    auto doubleClick = [&d](auto handler) { return [&d, handler] { Guarded(d, handler); }; };
    new PictureEvents(ui->Image3, doubleClick([this] { navigation->Image3DblClick(); }));
    new PictureEvents(ui->Image8, doubleClick([this] { navigation->Image8DblClick(); }));
    new PictureEvents(ui->Image2, doubleClick([this] { navigation->Image2DblClick(); }));
    new PictureEvents(ui->Image4, nullptr, menu("PopupMenu1", {ui->N1}));
    new PictureEvents(ui->Image5, nullptr, menu("PopupMenu2", {ui->N2}));
    new PictureEvents(ui->Image6, nullptr, menu("PopupMenu3", {ui->N3}));
    new PictureEvents(ui->Image7, nullptr, menu("PopupMenu4", {ui->N4}));
    connect(ui->N1, &QAction::triggered, this, GuardedSlot(d, [this] { navigation->N1Click(); }));
    connect(ui->N2, &QAction::triggered, this, GuardedSlot(d, [this] { navigation->N2Click(); }));
    connect(ui->N3, &QAction::triggered, this, GuardedSlot(d, [this] { navigation->N3Click(); }));
    connect(ui->N4, &QAction::triggered, this, GuardedSlot(d, [this] { navigation->N4Click(); }));
}

void TMainForm::FormCreate() {
    ui->JvXPBar2->SetCaption(tr("Версия программы ") + HgBuild::ProgramVersion());
    const StoredSettings stored = core.LoadSettings();
    ui->ComboBox3->setCurrentIndex(core.options.countdownChoice);
    ShowBaseline();

    ui->CheckBox1->setChecked(core.options.hideAtStart);
    ui->CheckBox2->setChecked(core.options.startAtLogOn);
    const bool keepOn = stored.Bool(Setting::KeepComputerOn);
    if (ui->CheckBox44->isChecked() != keepOn) {
        // A standard check box runs its handler when set from code; called here directly so
        // that a refused write ends FormCreate as the error guard expects.
        const QSignalBlocker blocker(ui->CheckBox44);
        ui->CheckBox44->setChecked(keepOn);
        CheckBox44Click();
    }
    core.ApplyStoredOptions(stored);
    const Options& o = core.options;
    ui->CheckBox5->setChecked(o.watchAdapters);
    ui->JvXPCheckbox2->setEnabled(o.watchAdapters);
    ui->CheckBox7->setChecked(o.shutdownNotice);
    ui->JvXPCheckbox1->setChecked(o.countAdaptersAtBoot);
    ui->JvXPCheckbox2->setChecked(o.rebootByProgram);
    ui->ComboBox3->setEnabled(o.rebootByProgram);
    ui->JvXPCheckbox3->setChecked(o.useHgInReboot);
    ui->JvXPCheckbox1->setEnabled(ui->CheckBox5->isChecked());
    // Hiding with no tray to come back from would strand the user, so start shown then.
    if (o.hideAtStart && ports.tray->Available()) {
        HideToTray();
        setVisible(false);
    } else {
        ShowFromTray();
        setVisible(true);
    }
    core.StartupCheck();
}

void TMainForm::ShowBaseline() {
    const SharedState& state = core.state;
    if (state.SavedAdapterDate == kNoBaseline) {
        // The stored "no baseline" text is data; only what is shown of it is translated.
        ui->StaticText3->setText(tr("Последняя запись ") + tr("отсутствует"));
    } else {
        ui->StaticText3->setText(tr("Последняя запись ") + state.SavedAdapterDate +
                                 tr("  видеоадаптеры = ") +
                                 QString::number(state.SavedAdapterCount));
    }
}

void TMainForm::ShowWatchdogCount(int count) {
    ui->dxWinXPBar1->SetItemVisible(2, count >= 2);
    if (count == 0) {
        ui->dxWinXPBar1->setVisible(false);
        QWidget* page = ActivePage();
        if (page == ui->pgStatisticHG || page == ui->pgSettings_HG) {
            SetPageListVisible(false);
        }
        ui->JvXPCheckbox3->setEnabled(false);
        ports.tray->SetImageIndex(0);
        ui->CheckBox3->setVisible(false);
        ui->CheckBox44->setVisible(false);
        ui->BitBtn2->setVisible(false);
    } else {
        ui->dxWinXPBar1->setVisible(true);
        ui->dxWinXPBar1->SetCollapsed(true);
        ui->JvXPCheckbox3->setEnabled(true);
        ports.tray->SetImageIndex(1);
        ui->CheckBox3->setVisible(true);
        ui->CheckBox44->setVisible(true);
    }
}

void TMainForm::ShowSettingsReply(bool soundOn, int countdownIndex,
                                  const QString& firmwareCaption) {
    if (soundOn) {
        ui->CheckBox3->setChecked(true); // echoes SoundOn when it was unticked
    }
    const QSignalBlocker blocker(ui->ComboBox2);
    ui->ComboBox2->setCurrentIndex(
        countdownIndex >= 0 && countdownIndex < ui->ComboBox2->count() ? countdownIndex : -1);
    ui->dxWinXPBar1->SetCaption(firmwareCaption);
}

QStringList TMainForm::CountdownChoiceTexts() const {
    QStringList texts;
    for (int i = 0; i < ui->ComboBox3->count(); ++i) {
        texts << ui->ComboBox3->itemText(i);
    }
    return texts;
}

void TMainForm::CheckBox1Click() {
    core.SetHideAtStart(ui->CheckBox1->isChecked());
}

void TMainForm::CheckBox2Click() {
    core.SetStartAtLogOn(ui->CheckBox2->isChecked());
}

void TMainForm::CheckBox33Click() {
    core.device.SendSound(ui->CheckBox3->isChecked());
}

void TMainForm::CheckBox44Click() {
    core.SetKeepComputerOn(ui->CheckBox44->isChecked());
}

void TMainForm::CheckBox5Click() {
    const bool mark = ui->CheckBox5->isChecked();
    ui->JvXPCheckbox1->setEnabled(mark);
    ui->JvXPCheckbox2->setEnabled(mark);
    ui->ComboBox3->setEnabled(mark);
    core.SetWatchAdapters(mark);
}

void TMainForm::CheckBox7Click() {
    core.SetShutdownNotice(ui->CheckBox7->isChecked());
}

void TMainForm::JvXPCheckbox1Click() {
    core.SetCountAdaptersAtBoot(ui->JvXPCheckbox1->isChecked());
}

void TMainForm::JvXPCheckbox2Click() {
    const bool mark = ui->JvXPCheckbox2->isChecked();
    core.SetRebootByProgram(mark);
    ui->ComboBox3->setEnabled(mark);
}

void TMainForm::JvXPCheckbox3Click() {
    core.SetUseHgInReboot(ui->JvXPCheckbox3->isChecked());
}

void TMainForm::ComboBox2Change() {
    core.device.SendCountdown(ui->ComboBox2->currentIndex());
}

void TMainForm::ComboBox3Change() {
    core.SetCountdownChoice(ui->ComboBox3->currentIndex());
}

void TMainForm::BitBtn22Click() {
    if (!ports.dialogs->Confirm(
            QCoreApplication::translate("DeviceExchange", "Удалить статистику перезагрузок?"),
            QStringLiteral("Confirm"))) {
        return;
    }
    core.device.ClearStatistics();
}

void TMainForm::BitBtn33Click() {
    const QString name =
        ports.dialogs->SaveFileName(QStringLiteral("*.TXT"), QStringLiteral(" (*.TXT)"));
    if (name.isEmpty()) {
        return;
    }
    QStringList lines;
    for (int i = 0; i < ui->TimeListBox->count(); ++i) {
        lines << ui->TimeListBox->item(i)->text();
    }
    WriteStatisticsFile(name, lines);
}

void TMainForm::BitBtn5Click() {
    // A refused write ends the handler here and leaves the button enabled.
    core.adapters.SaveBaseline();
    ui->StaticText1->setText(FoundCaption(core.state.AdapterCount));
    ui->StaticText3->setText(tr("Последняя запись ") + core.state.SavedAdapterDate +
                             tr("  видеоадаптеры = ") +
                             QString::number(core.state.SavedAdapterCount));
    ui->BitBtn5->setEnabled(false);
}

void TMainForm::N6Click() {
    Dialogs& d = *ports.dialogs;
    if (core.state.DeviceReady) {
        if (!d.Confirm(QCoreApplication::translate(
                           "DeviceExchange", "Закрыть программу и отключить автоперезагрущик?."),
                       QStringLiteral("Confirm"))) {
            return;
        }
        core.device.SendExitNotice();
        qCInfo(lcSession) << "exit notice sent to the watchdog";
    } else if (!d.Confirm(QCoreApplication::translate("DeviceExchange", "Закрыть программу?"),
                          QStringLiteral("Confirm"))) {
        return;
    }
    qCInfo(lcSession) << "ending: closed by the user";
    core.Terminate();
}

void TMainForm::FormClose() {
    core.CloseNotice();
}

void TMainForm::HideToTray() {
    navigation->HideToTray();
}

void TMainForm::ShowFromTray() {
    navigation->ShowFromTray();
}

bool TMainForm::ShowAtLoopStart() const {
    return navigation->ShowAtLoopStart();
}

void TMainForm::SetPageListVisible(bool visible) {
    navigation->SetPageListVisible(visible);
}

bool TMainForm::PageListVisible() const {
    return navigation->PageListVisible();
}

void TMainForm::SetActivePage(QWidget* page) {
    navigation->SetActivePage(page);
}

QWidget* TMainForm::ActivePage() const {
    return navigation->ActivePage();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (core.TerminateRequested() || closing_) {
        event->accept();
        return;
    }
    closing_ = true;
    Guarded(*ports.dialogs, [this] { FormClose(); });
    event->accept();
    core.Terminate();
}

void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && ports.tray->Available()) {
        // Minimizing hides to the tray; done after the state change has been handled.
        QMetaObject::invokeMethod(
            this, [this] { HideToTray(); }, Qt::QueuedConnection);
    }
}
