/*
 * Turns sidebar, tray and menu events into changes of the main window. The bar handlers keep one
 * bar open at a time and choose the page shown beside it; the item handlers move the mark within a
 * bar and then switch the page, open a dialog or open a link. Page changes go through
 * SetPageListVisible and SetActivePage, which run the build hook first. The tray handlers show or
 * hide the window and keep the flag that the start of the event loop reads.
 */
#include "window/Navigation.h"

#include "core/Core.h"
#include "window/BuildSettings.h"
#include "window/UrlOpener.h"
#include "window/XPBar.h"
#include "window/Updated.h"
#include "ui_DevReader.h"

#include <QClipboard>
#include <QGuiApplication>

// hid is kept as a reference to the caller's pointer, not as a copy, so a dialog created later is
// seen here. That pointer must outlive this object.
Navigation::Navigation(QWidget& window, Ui::TMainForm& ui, Core& core, UrlOpener& urls,
                       THID* const& hid, PageHooks pages)
    : window_(window), ui_(ui), core_(core), urls_(urls), hid_(hid), pages_(std::move(pages)) {}

// The build hook runs on each showing, not just the first, so it has to tolerate repeated calls.
// Hiding never builds.
void Navigation::SetPageListVisible(bool visible) {
    if (visible) {
        pages_.build();
    }
    ui_.JvPageListPanel->setVisible(visible);
}

bool Navigation::PageListVisible() const {
    // Asks about visibility relative to the window, so the answer stays true for a shown panel
    // even while the window itself is hidden in the tray.
    return ui_.JvPageListPanel->isVisibleTo(&window_);
}

void Navigation::SetActivePage(QWidget* page) {
    pages_.build();
    ui_.JvPageList1->setCurrentWidget(page);
}

QWidget* Navigation::ActivePage() const {
    return ui_.JvPageList1->currentWidget();
}

void Navigation::HideToTray() {
    // Without this, a window hidden before the event loop starts would still be reported as due to
    // be shown.
    showAtLoopStart_ = false;
    window_.hide();
}

void Navigation::ShowFromTray() {
    showAtLoopStart_ = true;
    if (window_.isMinimized()) {
        // Clears only the minimized bit, so a window that was maximized before it was minimized
        // comes back maximized.
        window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    }
    window_.show();
    window_.raise();
    window_.activateWindow();
}

// Expanding a bar collapses the other two (each collapse runs that bar's own rule at once, as
// the bars raise their event synchronously), then shows the page list on the bar's first page.

void Navigation::dxWinXPBar1CollapsedChange(bool Collapsing) {
    auto& ui = ui_;
    if (!Collapsing) {
        ui.dxWinXPBar1->MarkOnly(0);
        core_.RefreshStatistics();
        ui.JvXPBar2->SetCollapsed(true);
        ui.dxWinXPBar3->SetCollapsed(true);
        // Has to follow the two collapses: the collapse rules of the other bars hide the page
        // list, and showing it earlier would leave this bar open with no page.
        SetPageListVisible(true);
        SetActivePage(ui.pgStatisticHG);
    } else {
        ui.dxWinXPBar1->MarkOnly(0);
        // The list stays while another bar is open, since it then shows that bar's page.
        if (ui.dxWinXPBar3->Collapsed() && ui.JvXPBar2->Collapsed()) {
            SetPageListVisible(false);
        }
    }
}

void Navigation::JvXPBar2CollapsedChange(bool Collapsing) {
    auto& ui = ui_;
    if (!Collapsing) {
        ui.JvXPBar2->MarkOnly(0);
        ui.dxWinXPBar1->SetCollapsed(true);
        ui.dxWinXPBar3->SetCollapsed(true);
        SetPageListVisible(true);
        ui.JvXPBar2->SetItemMarked(0, true);
        SetActivePage(ui.pgPing_Prog);
    } else {
        ui.JvXPBar2->MarkOnly(0);
        // Hides without looking at the other bars. When another bar's expansion caused this
        // collapse, that bar's handler shows the list again afterwards.
        SetPageListVisible(false);
    }
}

void Navigation::dxWinXPBar3CollapsedChange(bool Collapsing) {
    auto& ui = ui_;
    if (!Collapsing) {
        ui.dxWinXPBar3->MarkOnly(0);
        ui.dxWinXPBar1->SetCollapsed(true);
        ui.JvXPBar2->SetCollapsed(true);
        SetPageListVisible(true);
        SetActivePage(ui.pgHelpPage1);
    } else {
        ui.dxWinXPBar3->MarkOnly(0);
        SetPageListVisible(false);
    }
}

void Navigation::dxWinXPBar1Items0Click() {
    auto& ui = ui_;
    ui.dxWinXPBar1->MarkOnly(0);
    core_.RefreshStatistics();
    SetActivePage(ui.pgStatisticHG);
}

void Navigation::dxWinXPBar1Items2Click() {
    auto& ui = ui_;
    core_.RequestSettings();
    // The mark counts positions in the bar, not the number in the handler's name: Items2 marks 1
    // and Items3 marks 2.
    ui.dxWinXPBar1->MarkOnly(1);
    SetActivePage(ui.pgSettings_HG);
}

void Navigation::dxWinXPBar1Items3Click() {
    ui_.dxWinXPBar1->MarkOnly(2);
    // Read at the click. While the dialog is null the item is still marked, but nothing opens and
    // the page stays.
    if (THID* dialog = hid_) {
        // Modeless: the main window stays usable while the list is open.
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
}

void Navigation::JvXPBar2Items0Click() {
    ui_.JvXPBar2->MarkOnly(0);
    SetActivePage(ui_.pgPing_Prog);
}

void Navigation::JvXPBar2Items1Click() {
    ui_.JvXPBar2->MarkOnly(1);
    // Any difference counts, more adapters as well as fewer: with a baseline of 2, both 1 and 3
    // lead to the offer. It is made before the page changes.
    if (core_.AdapterCount() != core_.Baseline().count) {
        pages_.offerBaselineSave();
    }
    SetActivePage(ui_.pgVideoAdapter_Prog);
}

void Navigation::JvXPBar2Items2Click() {
    ui_.JvXPBar2->MarkOnly(2);
    SetActivePage(ui_.pgSettings_Prog);
}

void Navigation::JvXPBar2Items3Click() {
    ui_.JvXPBar2->MarkOnly(3);
    urls_.Open(HgBuild::UpdateInfoUrl());
}

void Navigation::dxWinXPBar3Items0Click() {
    ui_.dxWinXPBar3->MarkOnly(0);
    SetActivePage(ui_.pgHelpPage1);
}

void Navigation::dxWinXPBar3Items1Click() {
    ui_.dxWinXPBar3->MarkOnly(1);
    SetActivePage(ui_.pgHelpPage2);
}

void Navigation::dxWinXPBar3Items2Click() {
    ui_.dxWinXPBar3->MarkOnly(2);
    SetActivePage(ui_.pgHelpPage3);
}

void Navigation::JvTrayIcon1DblClick() {
    // A minimized window counts as not on the screen.
    if (window_.isVisible() && !window_.isMinimized()) {
        HideToTray();
    } else {
        ShowFromTray();
    }
}

void Navigation::N5Click() {
    JvTrayIcon1DblClick();
    // Runs after the toggle whichever way the window went, and is skipped while there is no
    // dialog.
    if (THID* dialog = hid_) {
        dialog->DevListBoxClick();
    }
}

void Navigation::Image3DblClick() {
    urls_.Open(HgBuild::SecondSiteUrl());
}
void Navigation::Image8DblClick() {
    urls_.Open(HgBuild::MapUrl());
}
void Navigation::Image2DblClick() {
    urls_.Open(HgBuild::MapUrl());
}

void Navigation::N1Click() {
    QGuiApplication::clipboard()->setText(HgBuild::ContactEmail());
}
void Navigation::N2Click() {
    QGuiApplication::clipboard()->setText(HgBuild::MessengerNumber1());
}
void Navigation::N3Click() {
    QGuiApplication::clipboard()->setText(HgBuild::MessengerNumber2());
}
void Navigation::N4Click() {
    QGuiApplication::clipboard()->setText(HgBuild::MessengerLogin());
}
