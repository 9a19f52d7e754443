/*
 * Builds the main window and relays both ways between its controls and the core: clicks become
 * core calls, and the core's signals become captions, lists and enabled states. The page widgets
 * are made on first use, so what arrives earlier is kept in facts_ and put on the pages by
 * ShowOnPages; after that the signal handlers write to the widgets themselves. Whether pages_ is
 * null tells which case applies. The constructor sets up navigation, the bindings, the tray and
 * the notices before it starts the core, because the core's signals use them.
 */
#include "window/DevReader.h"

#include "window/BuildSettings.h"
#include "core/Core.h"
#include "core/Log.h"
#include "core/ProgramVersion.h"
#include "window/CensusView.h"
#include "window/Dialogs.h"
#include "window/ErrorGuard.h"
#include "window/GuardedSlot.h"
#include "window/HelpTexts.h"
#include "window/Navigation.h"
#include "window/Notices.h"
#include "window/PictureEvents.h"
#include "window/PingMonitor.h"
#include "window/ScreenFit.h"
#include "window/Translations.h"
#include "window/TrayPresence.h"
#include "window/TrayIcon.h"
#include "window/XPBar.h"
#include "window/tools.h"
#include "ui_DevReader.h"
#include "ui_MainPages.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QStackedWidget>

namespace {

// The countdown choices of ComboBox3, in the main window's translation context.
const char* const kCountdownChoiceTexts[] = {
    QT_TRANSLATE_NOOP("TMainForm", "2 минуты"), QT_TRANSLATE_NOOP("TMainForm", "3минуты"),
    QT_TRANSLATE_NOOP("TMainForm", "4 минуты"), QT_TRANSLATE_NOOP("TMainForm", "5 минуты"),
    QT_TRANSLATE_NOOP("TMainForm", "6 минуты"), QT_TRANSLATE_NOOP("TMainForm", "7 минуты"),
    QT_TRANSLATE_NOOP("TMainForm", "8 минуты"), QT_TRANSLATE_NOOP("TMainForm", "9 минуты"),
    QT_TRANSLATE_NOOP("TMainForm", "10 минуты")};
// The row in this table is the number handed to the core as the countdown choice: row 0 reads 2
// minutes, row 8 reads 10. A text added or removed without changing kChoices stops the build.
static_assert(std::size(kCountdownChoiceTexts) == AdapterCountdown::kChoices);

QString FoundCaption(int count) {
    return QCoreApplication::translate("TMainForm", "Найдено ") + QString::number(count);
}

// The tray's message for a watchdog the program may not open.
QString OpenRefusedText(const QString& node) {
    return QCoreApplication::translate(
               "TMainForm",
               "Нет доступа к сторожевому прибору %1. Установите правило udev 70-hangguard.rules, "
               "перезагрузите правила (udevadm control --reload-rules, затем "
               "udevadm trigger) или переподключите прибор.")
        .arg(node);
}
// The caption of the confirmation boxes: the framework's word for them, in the window's language.
QString ConfirmCaption() {
    return QCoreApplication::translate("DeviceExchange", "Подтверждение");
}
} // namespace

// The order matters: setupUi makes the widgets, navigation and the signal bindings come next, then
// the tray and the notices, and FormCreate is last because it starts the core. A signal sent
// before its binding exists would be lost to the window.
TMainForm::TMainForm(Core& c, Ports& p, QWidget* parent)
    : QWidget(parent), core(c), ports(p), ui(std::make_unique<Ui::TMainForm>()) {
    // Before the widgets exist: those under a style sheet keep the font they are polished with.
    setFont(MainWindowLook::WindowFont());
    ui->setupUi(this);
    // Window menu and minimize box only: no maximize, and no close command.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);

    // The sidebar's scroll box would be a Tab stop of its own before the bars' headers.
    ui->sbxWinXPBar->setFocusPolicy(Qt::NoFocus);
    // Nothing is ever written to the bottom list: a Tab stop there would lead nowhere and show
    // no focus.
    ui->HistoryList->setFocusPolicy(Qt::NoFocus);
    // The watchdog's bar stays hidden until ShowWatchdogCount reports at least one.
    ui->dxWinXPBar1->setVisible(false);
    for (const char* caption : {QT_TRANSLATE_NOOP("TMainForm", "Список перезапусков"),
                                QT_TRANSLATE_NOOP("TMainForm", "Настройки"),
                                QT_TRANSLATE_NOOP("TMainForm", "Список приборов")}) {
        ui->dxWinXPBar1->AddItem(QCoreApplication::translate("TMainForm", caption));
    }
    ui->dxWinXPBar1->SetItemMarked(0, true);
    // The list of devices is of use only with a choice between them, so ShowWatchdogCount shows
    // this item from two watchdogs up.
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

    // The hooks let navigation build the pages and enable the save button without knowing about
    // facts_. The second one sets the fact first, then calls Pages(): if that call builds the
    // pages, ShowOnPages already finds the button enabled.
    navigation =
        std::make_unique<Navigation>(*this, *ui, core, *ports.urls, HID,
                                     Navigation::PageHooks{[this] { BuildPages(); },
                                                           [this] {
                                                               facts_.saveBaselineEnabled = true;
                                                               Pages().BitBtn5->setEnabled(true);
                                                           }});
    TimerPing.Follow(&core.Beat());
    BindSidebar();
    BindCore();
    WireTrayAndPictures();

    // Picture 2 stands until the first watchdog count comes; ShowWatchdogCount then sets 0 for
    // none and 1 for some.
    ports.tray->SetImageIndex(2);
    ports.tray->SetToolTip(QStringLiteral("Nimbus Desk"));
    notices_ = new Notices(core, *ports.notifier, *ports.tray, this);
    new TrayPresence(
        *ports.tray, &core.Beat(), [this] { return !isVisible() || isMinimized(); },
        [this] { Guarded(*ports.dialogs, [this] { ShowFromTray(); }); }, this);
    // From the loop's first turn, after the window has been mapped: embedding the icon in the
    // tray host would otherwise delay the window's first appearance.
    QMetaObject::invokeMethod(
        this, [this] { ports.tray->Show(); }, Qt::QueuedConnection);

    // Before the first show: a screen smaller than the window gets it shrunk, scrolling.
    screenFit_ = new ScreenFit(*this);
    // notices_ and navigation must exist by now: ShowWatchdogCount and ShowOptionsApplied use them
    // without a null check.
    Guarded(*ports.dialogs, [this] { FormCreate(); });
}

// PingMonitor was given the address of TimerPing and pointers to page widgets. Stopping the timer
// and dropping the monitor here, before the members are destroyed, keeps it from outliving either.
TMainForm::~TMainForm() {
    TimerPing.stop();
    ping.reset();
}

// Runs its work once; later calls return at the null check. Inside, the order is fixed: the
// choices are filled in, the kept facts are shown, and only then are the handlers bound.
void TMainForm::BuildPages() {
    if (pages_ != nullptr) {
        return;
    }
    // The pages' line edits and memos offer the framework's menu.
    Translations::NeedFrameworkTexts();
    pages_ = std::make_unique<Ui::TMainPages>();
    // A temporary parent, because setupUi fills a single widget. Each body must be moved to its
    // page before this function returns, since bodies deletes the children it still has. A new
    // page body therefore needs its row in placed.
    QWidget bodies;
    pages_->setupUi(&bodies);
    const std::pair<QWidget*, QWidget*> placed[] = {
        {pages_->pgStatisticHGBody, ui->pgStatisticHG},
        {pages_->pgSettings_HGBody, ui->pgSettings_HG},
        {pages_->pgPing_ProgBody, ui->pgPing_Prog},
        {pages_->pgVideoAdapter_ProgBody, ui->pgVideoAdapter_Prog},
        {pages_->pgSettings_ProgBody, ui->pgSettings_Prog},
        {pages_->pgHelpPage1Body, ui->pgHelpPage1},
        {pages_->pgHelpPage2Body, ui->pgHelpPage2},
        {pages_->pgHelpPage3Body, ui->pgHelpPage3}};
    for (const auto& [body, page] : placed) {
        // setParent hides the widget it moves, so the show() below is needed for the body to
        // appear with its page.
        body->setParent(page);
        body->move(0, 0);
        body->show();
    }
    // The choices must be in the box before ShowOnPages selects one: setCurrentIndex on an empty
    // combo box has no effect.
    for (const char* choice : kCountdownChoiceTexts) {
        pages_->ComboBox3->addItem(QCoreApplication::translate("TMainForm", choice));
    }
    MainWindowLook::ApplyToPages(*pages_);
    pages_->Memo1->setPlainText(HelpTexts::FirstStart());
    pages_->Memo2->setPlainText(HelpTexts::Settings());
    pages_->Memo3->setPlainText(HelpTexts::Features());
    // Before the handlers are bound: showing what is kept must not act on it again.
    ShowOnPages();
    BindPages();
    // Needs the page widgets, so it can't be made earlier. The two ping buttons bound in BindPages
    // use ping without a check, which holds because their clicks come only after the pages are
    // built.
    ping = std::make_unique<PingMonitor>(pages_->ComboBox1, pages_->ListBox1, pages_->Edit1,
                                         &TimerPing, *ports.clock, *ports.echo,
                                         HgBuild::PresetPingHosts());
    qCDebug(lcSession) << "window pages built";
}

// Selects the watchdog's own countdown, or nothing when the index doesn't fit: in a box of five
// entries 4 selects the last, while 5 or -1 clears the selection. It reads pages_ directly, so
// callers check first that the pages exist.
void TMainForm::ShowDeviceCountdown() {
    QComboBox* box = pages_->ComboBox2;
    const int index = facts_.countdown.index;
    const QSignalBlocker blocker(box);
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

// The click handlers and the navigation hook reach the widgets through here, so the pages are
// there whichever comes first. Handlers of the core's signals test pages_ instead, so that a
// signal alone doesn't build the pages.
Ui::TMainPages& TMainForm::Pages() {
    BuildPages();
    return *pages_;
}

// Brings freshly made widgets up to date from two sources: facts_ for what signals left behind,
// and the core for options and sound. It expects pages_ to be set and is called by BuildPages
// alone, before the handlers are bound.
void TMainForm::ShowOnPages() {
    Ui::TMainPages& p = *pages_;
    const PageFacts& f = facts_;
    const Options& o = core.CurrentOptions();
    p.TimeListBox->addItems(f.resets);
    // f refers to facts_ itself, so the clearing must come after addItems. The kept lines aren't
    // needed again: with pages_ set, new records go straight into the list.
    facts_.resets.clear();
    p.BitBtn2->setVisible(f.clearResetsShown);

    p.CheckBox3->setChecked(core.SoundOn());
    ShowDeviceCountdown();
    p.CheckBox44->setChecked(o.keepComputerOn);
    p.CheckBox3->setVisible(f.watchdogListed);
    p.CheckBox44->setVisible(f.watchdogListed);

    // The census is kept only until it has been drawn once; later ones go straight to the tree.
    if (f.census) {
        FillDeviceTree(*p.DeviceTreeView, *f.census);
        facts_.census.reset();
    }
    // Empty until a census or a saved baseline has given a count; the form's own text stays in
    // place until then.
    if (!f.foundCaption.isEmpty()) {
        p.StaticText1->setText(f.foundCaption);
    }
    p.StaticText3->setText(f.baselineCaption);
    p.BitBtn5->setEnabled(f.saveBaselineEnabled);
    p.JvXPCheckbox3->setChecked(o.useHgInReboot);
    p.JvXPCheckbox3->setEnabled(f.watchdogListed);
    p.JvXPCheckbox2->setChecked(o.rebootByProgram);
    p.JvXPCheckbox2->setEnabled(o.watchAdapters);
    p.ComboBox3->setCurrentIndex(o.countdownChoice);
    p.ComboBox3->setEnabled(f.rebootChoiceEnabled);

    p.CheckBox1->setChecked(o.hideAtStart);
    p.CheckBox2->setChecked(o.startAtLogOn);
    p.CheckBox5->setChecked(o.watchAdapters);
    p.JvXPCheckbox1->setChecked(o.countAdaptersAtBoot);
    p.JvXPCheckbox1->setEnabled(o.watchAdapters);
    p.CheckBox7->setChecked(o.shutdownNotice);
    p.CheckBoxNotices->setChecked(o.desktopNotices);
}

// The bars report an item only by its index, in the order of the AddItem calls in the constructor.
// Inserting or reordering items there means changing the numbers here as well.
void TMainForm::BindSidebar() {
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
            // The handlers' names don't follow the index: item 1, the settings, calls Items2Click,
            // and item 2, the list of devices, calls Items3Click.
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

void TMainForm::BindPages() {
    Dialogs& d = *ports.dialogs;
    // Passing this as the context ends the connection with the window, so a handler never runs on
    // a destroyed form. GuardedSlot gets the dialogs along with the handler.
    auto bind = [&](auto* sender, auto signal, auto handler) {
        connect(sender, signal, this, GuardedSlot(d, handler));
    };
    // Standard check boxes run their handler on every change; the XP-style ones on a click.
    bind(pages_->CheckBox3, &QCheckBox::toggled, [this] { CheckBox33Click(); });
    // toggled also fires when code calls setChecked, unlike clicked. That is why the handlers of
    // the core's signals block this box and CheckBox3 before they change them.
    bind(pages_->CheckBox44, &QCheckBox::toggled, [this] { CheckBox44Click(); });
    bind(pages_->CheckBox1, &QCheckBox::clicked, [this] { CheckBox1Click(); });
    bind(pages_->CheckBox2, &QCheckBox::clicked, [this] { CheckBox2Click(); });
    bind(pages_->CheckBox5, &QCheckBox::clicked, [this] { CheckBox5Click(); });
    bind(pages_->CheckBox7, &QCheckBox::clicked, [this] { CheckBox7Click(); });
    bind(pages_->CheckBoxNotices, &QCheckBox::clicked, [this] { CheckBoxNoticesClick(); });
    bind(pages_->JvXPCheckbox1, &QCheckBox::clicked, [this] { JvXPCheckbox1Click(); });
    bind(pages_->JvXPCheckbox2, &QCheckBox::clicked, [this] { JvXPCheckbox2Click(); });
    bind(pages_->JvXPCheckbox3, &QCheckBox::clicked, [this] { JvXPCheckbox3Click(); });
    bind(pages_->ComboBox3, &QComboBox::activated, [this] { ComboBox3Change(); });
    bind(pages_->ComboBox2, &QComboBox::activated, [this] { ComboBox2Change(); });
    bind(pages_->BitBtn2, &QPushButton::clicked, [this] { BitBtn22Click(); });
    bind(pages_->BitBtn3, &QPushButton::clicked, [this] { BitBtn33Click(); });
    bind(pages_->BitBtn5, &QPushButton::clicked, [this] { BitBtn5Click(); });
    bind(pages_->BitBtn1, &QPushButton::clicked, [this] { ping->BitBtn11Click(); });
    bind(pages_->BitBtn4, &QPushButton::clicked, [this] { ping->BitBtn4Click(); });
}

// What the core tells the window; each runs inside the handler of the event that caused it.
void TMainForm::BindCore() {
    connect(&core, &Core::WatchdogCount, this, &TMainForm::ShowWatchdogCount);
    // The pattern of most handlers below: write to the widget when the pages exist, otherwise to
    // facts_, from where ShowOnPages takes it later.
    connect(&core, &Core::ResetListCleared, this, [this] {
        if (pages_) {
            pages_->TimeListBox->clear();
        } else {
            facts_.resets.clear();
        }
    });
    connect(&core, &Core::SettingsReplied, this, &TMainForm::ShowSettingsReply);
    // Only the clear button goes here; the list itself is emptied on ResetListCleared.
    connect(&core, &Core::StatisticsCleared, this, [this] {
        facts_.clearResetsShown = false;
        if (pages_) {
            pages_->BitBtn2->setVisible(false);
        }
    });
    // The first record is what makes the clear button appear, since there is now something to
    // clear.
    connect(&core, &Core::StatisticsRecordReceived, this, [this](const QString& line) {
        facts_.clearResetsShown = true;
        if (pages_) {
            pages_->TimeListBox->addItem(line);
            pages_->BitBtn2->setVisible(true);
        } else {
            facts_.resets << line;
        }
    });
    // The core has sent the notice and ended the program; the window goes with it.
    connect(&core, &Core::ClosedByDevice, this, [this] { close(); });
    connect(&core, &Core::OpenRefused, this, [this](const QString& node) {
        ports.tray->ShowMessage(QStringLiteral("HangGuard"), OpenRefusedText(node));
    });
    connect(&core, &Core::ReportReceived, this, [this](const QString& line) {
        ui->HistoryListBox->addItem(line);
        // Drops the oldest rows once the list is over HistoryLines. takeItem hands the item over
        // to the caller, so without the delete each dropped row would leak.
        while (ui->HistoryListBox->count() > HistoryLines) {
            delete ui->HistoryListBox->takeItem(0);
        }
        ui->HistoryListBox->setCurrentRow(ui->HistoryListBox->count() - 1);
    });
    connect(&core, &Core::KeepComputerOnReleased, this, [this] {
        if (pages_) {
            // Unblocked, setChecked(false) would fire toggled, and CheckBox44Click would send the
            // same change back to the core. Without pages nothing has to be kept, as ShowOnPages
            // reads this option from the core.
            const QSignalBlocker blocker(pages_->CheckBox44);
            pages_->CheckBox44->setChecked(false);
        }
    });
    // No ping is to start while the program is ending.
    connect(&core, &Core::Terminating, this, [this] { TimerPing.stop(); });
    connect(&core, &Core::SoundTurnedOn, this, [this] {
        // Shown only: the core has echoed the reply already.
        if (pages_) {
            const QSignalBlocker blocker(pages_->CheckBox3);
            pages_->CheckBox3->setChecked(true);
        }
    });
    connect(&core, &Core::SettingsRead, this, [this] { ShowBaseline(core.Baseline()); });
    connect(&core, &Core::BaselineSaved, this, &TMainForm::ShowBaseline);
    connect(&core, &Core::OptionsApplied, this, [this] { ShowOptionsApplied(); });

    // FillDeviceTree expects an emptied tree, hence the clear() before it; otherwise the adapters
    // of the last census would be listed again. Without pages only the newest census is kept, each
    // one replacing the one before.
    connect(&core, &Core::CensusTaken, this, [this](const CensusTree& census) {
        facts_.foundCaption = FoundCaption(core.AdapterCount());
        if (pages_) {
            pages_->DeviceTreeView->clear();
            FillDeviceTree(*pages_->DeviceTreeView, census);
            pages_->StaticText1->setText(facts_.foundCaption);
        } else {
            facts_.census = census;
        }
    });
    connect(&core, &Core::SaveBaselineOffered, this, [this] {
        facts_.saveBaselineEnabled = true;
        if (pages_) {
            pages_->BitBtn5->setEnabled(true);
        }
    });
    // Tool may not exist at this moment; then nothing is shown.
    connect(&core, &Core::CountdownDue, this, [this] {
        if (Tool != nullptr) {
            Tool->ShowWindow();
        }
    });
}

// The tray menu and double click, the pictures' double clicks and their "copy" menus.
void TMainForm::WireTrayAndPictures() {
    Dialogs& d = *ports.dialogs;
    // The menus are children of the window and are deleted with it. The object name is set on each
    // so that a menu can be found by name.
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

    // The handler is copied into the returned closure because the parameter is gone by the time a
    // double click comes; the dialogs object is only referred to.
    auto doubleClick = [&d](auto handler) { return [&d, handler] { Guarded(d, handler); }; };
    new PictureEvents(ui->Image3, doubleClick([this] { navigation->Image3DblClick(); }));
    new PictureEvents(ui->Image8, doubleClick([this] { navigation->Image8DblClick(); }));
    new PictureEvents(ui->Image2, doubleClick([this] { navigation->Image2DblClick(); }));
    // These four pictures have no double click, hence the null handler; they offer only their
    // "copy" menu.
    new PictureEvents(ui->Image4, nullptr, menu("PopupMenu1", {ui->N1}));
    new PictureEvents(ui->Image5, nullptr, menu("PopupMenu2", {ui->N2}));
    new PictureEvents(ui->Image6, nullptr, menu("PopupMenu3", {ui->N3}));
    new PictureEvents(ui->Image7, nullptr, menu("PopupMenu4", {ui->N4}));
    connect(ui->N1, &QAction::triggered, this, GuardedSlot(d, [this] { navigation->N1Click(); }));
    connect(ui->N2, &QAction::triggered, this, GuardedSlot(d, [this] { navigation->N2Click(); }));
    connect(ui->N3, &QAction::triggered, this, GuardedSlot(d, [this] { navigation->N3Click(); }));
    connect(ui->N4, &QAction::triggered, this, GuardedSlot(d, [this] { navigation->N4Click(); }));
}

// Called once, as the constructor's last step: core.Start() can send signals before it returns,
// and their handlers need a finished window.
void TMainForm::FormCreate() {
    ui->JvXPBar2->SetCaption(tr("Версия программы ") + ProgramVersion());
    // The controls take the options when the pages are built; the core's start tells the window
    // its steps (the baseline read, the options applied).
    core.Start();
}

// Decides whether the window starts shown or hidden. Both branches go through navigation first and
// then set the visibility.
void TMainForm::ShowOptionsApplied() {
    facts_.rebootChoiceEnabled = core.CurrentOptions().rebootByProgram;
    // Hiding with no tray to come back from would strand the user, so start shown then.
    if (core.CurrentOptions().hideAtStart && ports.tray->Available()) {
        HideToTray();
        setVisible(false);
    } else {
        ShowFromTray();
        setVisible(true);
    }
}

// The caption is kept even when the pages exist, so facts_ always has the current text. With a
// date and a count of 2 it ends in the date followed by "видеоадаптеры = 2".
void TMainForm::ShowBaseline(const AdapterBaseline& baseline) {
    if (!baseline.savedOn) {
        facts_.baselineCaption = tr("Последняя запись ") + tr("отсутствует");
    } else {
        facts_.baselineCaption = tr("Последняя запись ") + *baseline.savedOn +
                                 tr("  видеоадаптеры = ") + QString::number(baseline.count);
    }
    if (pages_) {
        pages_->StaticText3->setText(facts_.baselineCaption);
    }
}

// Adjusts the window to the number of watchdogs. At 0 the bar is hidden and the tray shows picture
// 0; at 1 the bar appears without its list item; from 2 up the list item is there too.
void TMainForm::ShowWatchdogCount(int count) {
    ui->dxWinXPBar1->SetItemVisible(2, count >= 2);
    if (count == 0) {
        ui->dxWinXPBar1->setVisible(false);
        QWidget* page = ActivePage();
        // Only the watchdog's own two pages are closed when the last one goes; a page of the
        // program or a help page stays open.
        if (page == ui->pgStatisticHG || page == ui->pgSettings_HG) {
            SetPageListVisible(false);
        }
        ports.tray->SetImageIndex(0);
        facts_.clearResetsShown = false;
    } else {
        ui->dxWinXPBar1->setVisible(true);
        // Done on each call with a count above zero, so a bar the user had opened folds again when
        // a second watchdog appears.
        ui->dxWinXPBar1->SetCollapsed(true);
        ports.tray->SetImageIndex(1);
    }
    facts_.watchdogListed = count != 0;
    notices_->ShowWatchdogCount(count);
    if (pages_) {
        pages_->JvXPCheckbox3->setEnabled(facts_.watchdogListed);
        pages_->CheckBox3->setVisible(facts_.watchdogListed);
        pages_->CheckBox44->setVisible(facts_.watchdogListed);
        // A nonzero count doesn't bring the clear button back; a received record does.
        if (count == 0) {
            pages_->BitBtn2->setVisible(false);
        }
    }
}

// The countdown is stored before the check, so pages built later still start with the watchdog's
// last reply. The caption goes on the bar, which exists from the start.
void TMainForm::ShowSettingsReply(const DeviceSettings& settings, const QString& firmwareCaption) {
    facts_.countdown = settings.countdown;
    if (pages_) {
        ShowDeviceCountdown();
    }
    ui->dxWinXPBar1->SetCaption(firmwareCaption);
}

// Gives the same texts in the same order as ComboBox3, so a position in this list is the choice's
// number. It uses the table and needs no pages.
QStringList TMainForm::CountdownChoiceTexts() const {
    QStringList texts;
    for (const char* choice : kCountdownChoiceTexts) {
        texts << QCoreApplication::translate("TMainForm", choice);
    }
    return texts;
}

void TMainForm::CheckBox1Click() {
    core.SetHideAtStart(Pages().CheckBox1->isChecked());
}

void TMainForm::CheckBox2Click() {
    core.SetStartAtLogOn(Pages().CheckBox2->isChecked());
}

void TMainForm::CheckBox33Click() {
    core.SetSound(Pages().CheckBox3->isChecked());
}

void TMainForm::CheckBox44Click() {
    core.SetKeepComputerOn(Pages().CheckBox44->isChecked());
}

// One mark drives four things: the two adapter check boxes, the countdown choice and the core. The
// fact is updated as well, to agree with what ComboBox3 now shows.
void TMainForm::CheckBox5Click() {
    Ui::TMainPages& p = Pages();
    const bool mark = p.CheckBox5->isChecked();
    p.JvXPCheckbox1->setEnabled(mark);
    p.JvXPCheckbox2->setEnabled(mark);
    facts_.rebootChoiceEnabled = mark;
    p.ComboBox3->setEnabled(mark);
    core.SetWatchAdapters(mark);
}

void TMainForm::CheckBox7Click() {
    core.SetShutdownNotice(Pages().CheckBox7->isChecked());
}

void TMainForm::CheckBoxNoticesClick() {
    core.SetDesktopNotices(Pages().CheckBoxNotices->isChecked());
}

void TMainForm::JvXPCheckbox1Click() {
    core.SetCountAdaptersAtBoot(Pages().JvXPCheckbox1->isChecked());
}

void TMainForm::JvXPCheckbox2Click() {
    // Unlike CheckBox5Click, this tells the core before touching the controls: if that call ends
    // the handler early, ComboBox3 and its fact stay as they were.
    Ui::TMainPages& p = Pages();
    const bool mark = p.JvXPCheckbox2->isChecked();
    core.SetRebootByProgram(mark);
    facts_.rebootChoiceEnabled = mark;
    p.ComboBox3->setEnabled(mark);
}

void TMainForm::JvXPCheckbox3Click() {
    core.SetUseHgInReboot(Pages().JvXPCheckbox3->isChecked());
}

// The row in the box is the countdown's index, the reverse of ShowDeviceCountdown. It is bound to
// activated, which fires only on a user's choice, so showing a reply isn't sent back as a command.
void TMainForm::ComboBox2Change() {
    core.SetDeviceCountdown({Pages().ComboBox2->currentIndex()});
}

void TMainForm::ComboBox3Change() {
    core.SetCountdownChoice(Pages().ComboBox3->currentIndex());
}

// Asks first and leaves everything alone on a refusal. The widgets aren't touched here; they
// change when the core reports the clearing.
void TMainForm::BitBtn22Click() {
    if (!ports.dialogs->Confirm(
            QCoreApplication::translate("DeviceExchange", "Удалить статистику перезагрузок?"),
            ConfirmCaption())) {
        return;
    }
    core.ClearStatistics();
}

// An empty name means no file was chosen, and nothing is written. The lines are taken from the
// list as displayed, so the file has the order the user sees.
void TMainForm::BitBtn33Click() {
    const QString name =
        ports.dialogs->SaveFileName(QStringLiteral("*.TXT"), QStringLiteral(" (*.TXT)"));
    if (name.isEmpty()) {
        return;
    }
    const QListWidget& list = *Pages().TimeListBox;
    QStringList lines;
    for (int i = 0; i < list.count(); ++i) {
        lines << list.item(i)->text();
    }
    core.SaveStatistics(name, lines);
}

void TMainForm::BitBtn5Click() {
    // A refused write ends the handler here and leaves the button enabled; a saved baseline
    // is shown as it is told (BaselineSaved).
    core.SaveBaseline();
    Ui::TMainPages& p = Pages();
    facts_.foundCaption = FoundCaption(core.AdapterCount());
    p.StaticText1->setText(facts_.foundCaption);
    facts_.saveBaselineEnabled = false;
    p.BitBtn5->setEnabled(false);
}

// The question mentions the watchdog only while one is ready, because leaving then turns it off as
// well. It serves the tray menu and, through closeEvent, a window manager's close when there is no
// tray.
void TMainForm::N6Click() {
    Dialogs& d = *ports.dialogs;
    const QString question =
        core.DeviceReady()
            ? QCoreApplication::translate("DeviceExchange",
                                          "Закрыть программу и отключить автоперезагрущик?.")
            : QCoreApplication::translate("DeviceExchange", "Закрыть программу?");
    if (!d.Confirm(question, ConfirmCaption())) {
        return;
    }
    core.ExitByUser();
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

// Tells the program's own end from a close asked for by the window manager. Once the core has
// requested termination the event is accepted; before that it is ignored, and the window either
// hides or asks.
void TMainForm::closeEvent(QCloseEvent* event) {
    // The program's own ends (the watchdog's close request among them) close the window after
    // the core has ended the program.
    if (core.TerminateRequested()) {
        event->accept();
        return;
    }
    // The window manager's close (its X button, Alt+F4, a taskbar's "close"): many managers
    // offer it although the window asks for no close button. Ending at once would stop the
    // heartbeat, and with the default options the watchdog would reset the PC. With a tray the
    // window goes to it, as minimizing does, and the program goes on; without one this close is
    // the user's only way out, so it asks the tray menu's exit question and ends as that does.
    event->ignore();
    if (ports.tray->Available()) {
        qCInfo(lcSession) << "close request from the window manager: the window is hidden to "
                             "the tray, the program goes on";
        // Queued, so that the window is hidden only after its close event has been fully handled.
        QMetaObject::invokeMethod(
            this, [this] { HideToTray(); }, Qt::QueuedConnection);
        return;
    }
    qCInfo(lcSession) << "close request from the window manager with no tray: asking whether to "
                         "end the program";
    // After the close event has returned: the question runs a loop of its own.
    QMetaObject::invokeMethod(
        this, [this] { Guarded(*ports.dialogs, [this] { N6Click(); }); }, Qt::QueuedConnection);
}

// The base class handles the event first. Without a tray a minimized window simply stays
// minimized, since a hidden one would leave no icon to bring it back.
void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && ports.tray->Available()) {
        // Minimizing hides to the tray; done after the state change has been handled.
        QMetaObject::invokeMethod(
            this, [this] { HideToTray(); }, Qt::QueuedConnection);
    }
}
