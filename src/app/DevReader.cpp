/*
 * Builds the main window, creates the helper objects that do the work and routes signals from
 * widgets, timers, tray, device and session to them. The constructor wires everything first and
 * then runs FormCreate, which loads the settings, takes the first adapter census and shows or
 * hides the window. From then on Timer1 drives the adapter check and the exchange scheduler, while
 * device reports arrive through ShowRead. The helpers share data through the SharedState that the
 * form refers to. Closing the window and the end of the session both finish in Terminate, which
 * stops the timers and emits Terminating once.
 */
#include "app/DevReader.h"

#include "adapters/AdapterSource.h"
#include "adapters/AdapterWatch.h"
#include "adapters/tools.h"
#include "app/BuildSettings.h"
#include "app/Dialogs.h"
#include "app/ErrorGuard.h"
#include "app/GuardedSlot.h"
#include "app/MainWindowLook.h"
#include "app/Navigation.h"
#include "app/PictureEvents.h"
#include "app/SessionEnd.h"
#include "app/TrayIcon.h"
#include "app/XPBar.h"
#include "device/DeviceDiscovery.h"
#include "device/DeviceExchange.h"
#include "device/DeviceLink.h"
#include "device/HidController.h"
#include "device/Protocol.h"
#include "log/Log.h"
#include "ping/PingMonitor.h"
#include "settings/IniFile.h"
#include "settings/SettingsHandlers.h"
#include "ui_DevReader.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QStackedWidget>

namespace {
// Has to equal the key that AdapterWatch writes the baseline under.
const QString kKey = QStringLiteral("CheckboxVal");
// Doubles as the default for a missing date and as the mark tested for below, so both uses must
// keep the same text.
const QString kNoBaseline = QStringLiteral("отсутствует");
} // namespace

// The order matters: widgets exist before the helpers that use them, helpers before the signals
// that call them, and everything before FormCreate, which already relies on them all.
TMainForm::TMainForm(SharedState& s, Ports& p, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TMainForm>()), state(s), ports(p) {
    state.MainForm = this;
    ui->setupUi(this);
    // Window menu and minimize box only: no maximize, and the close command is taken away in
    // FormCreate.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);

    ui->dxWinXPBar1->setVisible(false);
    // The order of the captions in each bar fixes the index that ItemClick reports, so a new or
    // moved item also needs the dispatch below changed.
    for (const char* caption : {"Список перезапусков", "Настройки", "Список приборов"}) {
        ui->dxWinXPBar1->AddItem(QString::fromUtf8(caption));
    }
    ui->dxWinXPBar1->SetItemMarked(0, true);
    // Hidden items keep their index: the device list stays item 2 whether it can be seen or not.
    ui->dxWinXPBar1->SetItemVisible(2, false);
    for (const char* caption :
         {"Проверка связи", "Видеоадаптеры", "Настройки", "Информация по обновлениям программы"}) {
        ui->JvXPBar2->AddItem(QString::fromUtf8(caption));
    }
    for (const char* caption : {"Первый запуск", "Пояснения названийд установок", "Возможности"}) {
        ui->dxWinXPBar3->AddItem(QString::fromUtf8(caption));
    }

    MainWindowLook::Apply(*this);

    // The helpers get the whole form and reach one another through it; AdapterWatch, for one,
    // saves its options through settings.
    settings = std::make_unique<SettingsHandlers>(*this);
    discovery = std::make_unique<DeviceDiscovery>(*this);
    exchange = std::make_unique<DeviceExchange>(*this);
    adapterWatch = std::make_unique<AdapterWatch>(*this);
    navigation = std::make_unique<Navigation>(*this);
    // The monitor works on this form's widgets and on TimerPing by pointer, which is why the
    // destructor releases it first.
    ping = std::make_unique<PingMonitor>(ui->ComboBox1, ui->ListBox1, ui->Edit1, &TimerPing,
                                         *ports.clock, *ports.echo, HgBuild::PresetPingHosts());

    Dialogs& d = *ports.dialogs;
    // Wraps a handler without arguments in the error guard. Passing the form as context ties the
    // connection to its lifetime, so no handler runs on a destroyed form.
    auto bind = [&](auto* sender, auto signal, auto handler) {
        connect(sender, signal, this, GuardedSlot(d, handler));
    };
    // Standard check boxes run their handler on every change; the XP-style ones on a click.
    bind(ui->CheckBox3, &QCheckBox::toggled, [this] { exchange->CheckBox33Click(); });
    bind(ui->CheckBox44, &QCheckBox::toggled, [this] { exchange->CheckBox44Click(); });
    bind(ui->CheckBox1, &QCheckBox::clicked, [this] { settings->CheckBox1Click(); });
    bind(ui->CheckBox2, &QCheckBox::clicked, [this] { settings->CheckBox2Click(); });
    bind(ui->CheckBox5, &QCheckBox::clicked, [this] { adapterWatch->CheckBox5Click(); });
    bind(ui->CheckBox7, &QCheckBox::clicked, [this] { adapterWatch->CheckBox7Click(); });
    bind(ui->JvXPCheckbox1, &QCheckBox::clicked, [this] { adapterWatch->JvXPCheckbox1Click(); });
    bind(ui->JvXPCheckbox2, &QCheckBox::clicked, [this] { adapterWatch->JvXPCheckbox2Click(); });
    bind(ui->JvXPCheckbox3, &QCheckBox::clicked, [this] { adapterWatch->JvXPCheckbox3Click(); });
    bind(ui->ComboBox3, &QComboBox::activated, [this] { adapterWatch->ComboBox3Change(); });
    bind(ui->ComboBox2, &QComboBox::activated, [this] { exchange->ComboBox2Change(); });
    bind(ui->BitBtn2, &QPushButton::clicked, [this] { exchange->BitBtn22Click(); });
    bind(ui->BitBtn3, &QPushButton::clicked, [this] { exchange->BitBtn33Click(); });
    bind(ui->BitBtn5, &QPushButton::clicked, [this] { adapterWatch->BitBtn5Click(); });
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
    // Method numbers don't follow the index here: index 1 runs Items2Click and index 2 runs
    // Items3Click.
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

    // The scheduler keeps its period exactly: a precise timer, never restarted needlessly.
    Timer1.setTimerType(Qt::PreciseTimer);
    Timer1.setInterval(500);
    bind(&Timer1, &QTimer::timeout, [this] { Timer1Timer(); });
    Timer1.start();

    bind(ports.hid, &HidController::DeviceChange, [this] { discovery->HidCtlDeviceChange(); });
    // Wrapped by hand because the handler needs the signal's arguments, which bind doesn't pass
    // on.
    connect(ports.hid, &HidController::DeviceData, this,
            [this](HidDevice* dev, quint8 id, const QByteArray& data) {
                Guarded(*ports.dialogs, [&] { ShowRead(dev, id, data); });
            });
    bind(ports.devNodes, &DeviceNodeWatcher::DevNodesChanged, [this] { WMDeviceChange(); });
    bind(ports.sessionEnd, &SessionEnd::Ending, [this] { WMShutdown(); });

    // The tray gets its menu and double click before its icon is shown.
    WireTrayAndPictures();

    ports.tray->SetImageIndex(2);
    ports.tray->SetToolTip(QStringLiteral("Nimbus Desk"));
    ports.tray->Show();

    // Runs last and under the guard. A failure inside it leaves the form built and wired, though
    // the remaining start-up steps are skipped.
    Guarded(*ports.dialogs, [this] { FormCreate(); });
}

// The tray menu and double click, the pictures' double clicks and their "copy" menus.
void TMainForm::WireTrayAndPictures() {
    Dialogs& d = *ports.dialogs;
    // The form owns each menu; addAction only lists an action and doesn't take it over, so the
    // actions stay with their own parent.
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
    connect(ui->N6, &QAction::triggered, this, GuardedSlot(d, [this] { exchange->N6Click(); }));
    connect(ports.tray, &TrayIcon::DoubleClicked, this,
            GuardedSlot(d, [this] { navigation->JvTrayIcon1DblClick(); }));

    // Wraps a picture's handler in the error guard, as GuardedSlot does for signals. The Dialogs
    // object is held by reference and has to outlive the pictures.
    auto doubleClick = [&d](auto handler) { return [&d, handler] { Guarded(d, handler); }; };
    new PictureEvents(ui->Image3, doubleClick([this] { navigation->Image3DblClick(); }));
    new PictureEvents(ui->Image8, doubleClick([this] { navigation->Image8DblClick(); }));
    new PictureEvents(ui->Image2, doubleClick([this] { navigation->Image2DblClick(); }));
    // A null handler means no double-click action: these four pictures offer only their menu.
    new PictureEvents(ui->Image4, nullptr, menu("PopupMenu1", {ui->N1}));
    new PictureEvents(ui->Image5, nullptr, menu("PopupMenu2", {ui->N2}));
    new PictureEvents(ui->Image6, nullptr, menu("PopupMenu3", {ui->N3}));
    new PictureEvents(ui->Image7, nullptr, menu("PopupMenu4", {ui->N4}));
    connect(ui->N1, &QAction::triggered, this, GuardedSlot(d, [this] { navigation->N1Click(); }));
    connect(ui->N2, &QAction::triggered, this, GuardedSlot(d, [this] { navigation->N2Click(); }));
    connect(ui->N3, &QAction::triggered, this, GuardedSlot(d, [this] { navigation->N3Click(); }));
    connect(ui->N4, &QAction::triggered, this, GuardedSlot(d, [this] { navigation->N4Click(); }));
}

// Releasing ping in the body ends the monitor while TimerPing and the widgets it points to still
// exist, whatever order the members are declared in.
TMainForm::~TMainForm() {
    Timer1.stop();
    TimerPing.stop();
    ping.reset();
}

// Brings the window to its start state from the settings file. The path must be known before the
// file is opened, and the census and the baseline must both be in place before StartupCheck
// compares them.
void TMainForm::FormCreate() {
    // 1, 2
    ui->JvXPBar2->SetCaption(QStringLiteral("Версия программы ") + HgBuild::ProgramVersion());
    state.StatisticsRequestDue = true;
    // 3: the window has no close command (set with the window flags above).
    // 4
    state.SettingsPath = settings->ComputeSettingsPath();
    qCInfo(lcSession).noquote() << "HangGuard" << HgBuild::ProgramVersion()
                                << "started; settings file" << state.SettingsPath;
    // Values go into locals first and reach most widgets after the block, so this IniFile is
    // already released when CheckBox44Click runs.
    bool hide = false, winLoad = false, communication = false, chCard = false,
         messageCorrect = false, restartProgrammatically = false, useHgRebooting = false,
         adaptersAtBoot = false;
    {
        // 5 to 14: one settings object, released when the block ends, also on an error.
        IniFile ini(state.SettingsPath);
        hide = ini.ReadBool(QStringLiteral("HG_hide"), kKey, false);
        winLoad = ini.ReadBool(QStringLiteral("HG_Win_load"), kKey, false);
        communication = ini.ReadBool(QStringLiteral("HG_COMMUNICATION"), kKey, false);
        chCard = ini.ReadBool(QStringLiteral("CH_Card"), kKey, false);
        messageCorrect = ini.ReadBool(QStringLiteral("Message_HG_Correct"), kKey, false);
        restartProgrammatically =
            ini.ReadBool(QStringLiteral("To_restart_the_PC_programmatically"), kKey, false);
        useHgRebooting = ini.ReadBool(
            QStringLiteral("To_use_HG_in_the_process_of_rebooting_the_PC"), kKey, false);
        // The first census of the run: the tree is still empty, as it has to be, and the count it
        // sets is shown on the next line.
        adapterWatch->TakeAdapterCensus();
        ui->StaticText1->setText(QStringLiteral("Найдено ") + QString::number(state.AdapterCount));
        // A missing key gives 0, the first item. A stored value outside the list becomes -1, no
        // choice: with nine items 8 is kept, while 9 and -3 both give -1. With no choice neither
        // loss check in AdapterWatch starts a countdown.
        const int choice = ini.ReadInteger(QStringLiteral("CH_RESTART_ACTION_DEFINITION"), kKey, 0);
        ui->ComboBox3->setCurrentIndex(choice >= 0 && choice < ui->ComboBox3->count() ? choice
                                                                                      : -1);
        // A missing baseline reads as 0, which the loss checks take as nothing to compare with.
        state.SavedAdapterCount = ini.ReadInteger(QStringLiteral("Video_card"), kKey, 0);
        state.SavedAdapterDate =
            ini.ReadString(QStringLiteral("Video_card_Date"), kKey, kNoBaseline);
        // Without a saved date the count is left out, as there is no record for it to belong to.
        if (state.SavedAdapterDate == kNoBaseline) {
            ui->StaticText3->setText(QStringLiteral("Последняя запись ") + state.SavedAdapterDate);
        } else {
            ui->StaticText3->setText(QStringLiteral("Последняя запись ") + state.SavedAdapterDate +
                                     QStringLiteral("  видеоадаптеры = ") +
                                     QString::number(state.SavedAdapterCount));
        }
        adaptersAtBoot =
            ini.ReadBool(QStringLiteral("Video_adapters_to_use_when_booting_PC"), kKey, false);
    }
    // 15
    ui->CheckBox1->setChecked(hide);
    ui->CheckBox2->setChecked(winLoad);
    // Equal values skip the handler, just as a real toggle signal would not fire.
    if (ui->CheckBox44->isChecked() != communication) {
        // A standard check box runs its handler when set from code; called here directly so
        // that a failed write ends FormCreate as the error guard expects.
        const QSignalBlocker blocker(ui->CheckBox44);
        // The blocker keeps toggled from running the handler a second time, before the direct
        // call.
        ui->CheckBox44->setChecked(communication);
        exchange->CheckBox44Click();
    }
    state.KeepComputerOn = communication;
    ui->CheckBox5->setChecked(chCard);
    ui->JvXPCheckbox2->setEnabled(chCard);
    // Set by hand: CheckBox5 is wired to clicked, which setChecked doesn't emit, so CheckBox5Click
    // doesn't run here.
    state.WatchAdapters = chCard;
    ui->CheckBox7->setChecked(messageCorrect);
    ui->JvXPCheckbox1->setChecked(adaptersAtBoot);
    ui->JvXPCheckbox2->setChecked(restartProgrammatically);
    // Follows the restart option, the same rule that JvXPCheckbox2Click applies later.
    ui->ComboBox3->setEnabled(restartProgrammatically);
    ui->JvXPCheckbox3->setChecked(useHgRebooting);
    ui->JvXPCheckbox1->setEnabled(ui->CheckBox5->isChecked());
    // 16: hiding with no tray to come back from would strand the user, so start shown then.
    if (hide && ports.tray->Available()) {
        HideToTray();
        setVisible(false);
    } else {
        ShowFromTray();
        setVisible(true);
    }
    // 17
    adapterWatch->StartupCheck();
}

// Takes one input report from the device. A report that AcceptInputReport turns down leaves no
// trace here, neither a decoded reply nor a history line.
void TMainForm::ShowRead(HidDevice* HidDev, quint8 ReportID, const QByteArray& Data) {
    if (!AcceptInputReport(state, HidDev, Data)) {
        return;
    }
    // Tries every reply kind without stopping at the first match, so one report can be applied as
    // several replies. Decoding reads LastInputReport in the shared state, while the history line
    // below shows Data as it arrived.
    for (int kind = 0; kind < Protocol::kReplyKinds; ++kind) {
        if (const auto reply = Protocol::DecodeReply(state.LastInputReport, kind)) {
            exchange->ApplyReply(*reply);
        }
    }
    ui->HistoryListBox->addItem(
        Protocol::HexLine(ReportID, reinterpret_cast<const uint8_t*>(Data.constData()),
                          static_cast<size_t>(Data.size())));
    // Selecting the new row also scrolls the list to it.
    ui->HistoryListBox->setCurrentRow(ui->HistoryListBox->count() - 1);
}

// The loss step comes first, so a waiting countdown window is shown before the exchange does its
// work for this tick.
void TMainForm::Timer1Timer() {
    adapterWatch->PendingLossStep();
    exchange->Scheduler();
}

// The census goes first: it may show the countdown window, and the window then takes its length
// from ComboBox3 and starts again at 0. A later device change therefore restarts a running
// countdown, even when the adapter count stayed the same.
void TMainForm::WMDeviceChange() {
    adapterWatch->WMDeviceChange();
    if (state.Tool != nullptr) {
        state.Tool->WMDeviceChange();
    }
}

// The exchange does its last step while the timers still run; only then is the session end
// released and the program asked to stop.
void TMainForm::WMShutdown() {
    qCInfo(lcSession) << "ending: the session ends";
    exchange->WMShutdown();
    ports.sessionEnd->Release();
    Terminate();
}

void TMainForm::HideToTray() {
    hide();
}

void TMainForm::ShowFromTray() {
    // Hiding a minimized window keeps its minimized state, so without this show() would bring it
    // back still minimized.
    if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    show();
    raise();
    activateWindow();
}

void TMainForm::SetTimer1Interval(int ms) {
    // Setting the interval of a running QTimer starts its wait afresh. Calling this often with the
    // same value would otherwise keep putting the tick off.
    if (Timer1.interval() != ms) {
        Timer1.setInterval(ms);
    }
}

// Can be called from several places, also while the program is already ending; calls after the
// first do nothing.
void TMainForm::Terminate() {
    if (terminateRequested_) {
        return;
    }
    // Set before the signal goes out, so a close event or second call caused by a receiver finds
    // the request already made.
    terminateRequested_ = true;
    // No tick runs after the terminate request.
    Timer1.stop();
    TimerPing.stop();
    // The program start connects this to the event loop's exit.
    emit Terminating();
}

void TMainForm::SetPageListVisible(bool visible) {
    ui->JvPageListPanel->setVisible(visible);
}

bool TMainForm::PageListVisible() const {
    // Asks whether the panel would show if the form did. isVisible() would answer false whenever
    // the form is in the tray.
    return ui->JvPageListPanel->isVisibleTo(this);
}

void TMainForm::SetActivePage(QWidget* page) {
    ui->JvPageList1->setCurrentWidget(page);
}

QWidget* TMainForm::ActivePage() const {
    return ui->JvPageList1->currentWidget();
}

// A close is never refused. FormClose runs at most once, and it is skipped when Terminate came
// first, as it does when the session ends.
void TMainForm::closeEvent(QCloseEvent* event) {
    if (terminateRequested_ || closing_) {
        event->accept();
        return;
    }
    // Covers a second close event that arrives while FormClose is still running, before
    // terminateRequested_ is set.
    closing_ = true;
    // The guard keeps an error in FormClose from stopping the close, so Terminate still follows.
    Guarded(*ports.dialogs, [this] { exchange->FormClose(); });
    event->accept();
    Terminate();
}

void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Without a tray the window stays minimized in the usual way, since there would be no icon to
    // bring it back with.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && ports.tray->Available()) {
        // Minimizing hides to the tray; done after the state change has been handled.
        QMetaObject::invokeMethod(
            this, [this] { HideToTray(); }, Qt::QueuedConnection);
    }
}
