#include "window/Navigation.h"

#include "core/Core.h"
#include "core/SharedState.h"
#include "core/BuildSettings.h"
#include "window/DevReader.h"
#include "window/UrlOpener.h"
#include "window/XPBar.h"
#include "window/Updated.h"
#include "ui_DevReader.h"

#include <QClipboard>
#include <QGuiApplication>

Navigation::Navigation(TMainForm& form) : form_(form) {}

// Expanding a bar collapses the other two (each collapse runs that bar's own rule at once, as
// the bars raise their event synchronously), then shows the page list on the bar's first page.

void Navigation::dxWinXPBar1CollapsedChange(bool Collapsing) {
    auto& ui = *form_.ui;
    if (!Collapsing) {
        ui.dxWinXPBar1->MarkOnly(0);
        form_.core.device.RefreshStatistics();
        ui.JvXPBar2->SetCollapsed(true);
        ui.dxWinXPBar3->SetCollapsed(true);
        form_.SetPageListVisible(true);
        form_.SetActivePage(ui.pgStatisticHG);
    } else {
        ui.dxWinXPBar1->MarkOnly(0);
        if (ui.dxWinXPBar3->Collapsed() && ui.JvXPBar2->Collapsed()) {
            form_.SetPageListVisible(false);
        }
    }
}

void Navigation::JvXPBar2CollapsedChange(bool Collapsing) {
    auto& ui = *form_.ui;
    if (!Collapsing) {
        ui.JvXPBar2->MarkOnly(0);
        ui.dxWinXPBar1->SetCollapsed(true);
        ui.dxWinXPBar3->SetCollapsed(true);
        form_.SetPageListVisible(true);
        ui.JvXPBar2->SetItemMarked(0, true);
        form_.SetActivePage(ui.pgPing_Prog);
    } else {
        ui.JvXPBar2->MarkOnly(0);
        form_.SetPageListVisible(false);
    }
}

void Navigation::dxWinXPBar3CollapsedChange(bool Collapsing) {
    auto& ui = *form_.ui;
    if (!Collapsing) {
        ui.dxWinXPBar3->MarkOnly(0);
        ui.dxWinXPBar1->SetCollapsed(true);
        ui.JvXPBar2->SetCollapsed(true);
        form_.SetPageListVisible(true);
        form_.SetActivePage(ui.pgHelpPage1);
    } else {
        ui.dxWinXPBar3->MarkOnly(0);
        form_.SetPageListVisible(false);
    }
}

void Navigation::dxWinXPBar1Items0Click() {
    auto& ui = *form_.ui;
    ui.dxWinXPBar1->MarkOnly(0);
    form_.core.device.RefreshStatistics();
    form_.SetActivePage(ui.pgStatisticHG);
}

void Navigation::dxWinXPBar1Items2Click() {
    auto& ui = *form_.ui;
    form_.core.state.SettingsRequestDue = true;
    ui.dxWinXPBar1->MarkOnly(1);
    form_.SetActivePage(ui.pgSettings_HG);
}

void Navigation::dxWinXPBar1Items3Click() {
    form_.ui->dxWinXPBar1->MarkOnly(2);
    if (THID* dialog = form_.HID) {
        // Modeless: the main window stays usable while the list is open.
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
}

void Navigation::JvXPBar2Items0Click() {
    form_.ui->JvXPBar2->MarkOnly(0);
    form_.SetActivePage(form_.ui->pgPing_Prog);
}

void Navigation::JvXPBar2Items1Click() {
    form_.ui->JvXPBar2->MarkOnly(1);
    if (form_.core.adapters.CountDiffersFromBaseline()) {
        form_.ui->BitBtn5->setEnabled(true);
    }
    form_.SetActivePage(form_.ui->pgVideoAdapter_Prog);
}

void Navigation::JvXPBar2Items2Click() {
    form_.ui->JvXPBar2->MarkOnly(2);
    form_.SetActivePage(form_.ui->pgSettings_Prog);
}

void Navigation::JvXPBar2Items3Click() {
    form_.ui->JvXPBar2->MarkOnly(3);
    form_.ports.urls->Open(HgBuild::UpdateInfoUrl());
}

void Navigation::dxWinXPBar3Items0Click() {
    form_.ui->dxWinXPBar3->MarkOnly(0);
    form_.SetActivePage(form_.ui->pgHelpPage1);
}

void Navigation::dxWinXPBar3Items1Click() {
    form_.ui->dxWinXPBar3->MarkOnly(1);
    form_.SetActivePage(form_.ui->pgHelpPage2);
}

void Navigation::dxWinXPBar3Items2Click() {
    form_.ui->dxWinXPBar3->MarkOnly(2);
    form_.SetActivePage(form_.ui->pgHelpPage3);
}

void Navigation::JvTrayIcon1DblClick() {
    // A minimized window counts as not on the screen.
    if (form_.isVisible() && !form_.isMinimized()) {
        form_.HideToTray();
    } else {
        form_.ShowFromTray();
    }
}

void Navigation::N5Click() {
    JvTrayIcon1DblClick();
    if (THID* dialog = form_.HID) {
        dialog->DevListBoxClick();
    }
}

void Navigation::Image3DblClick() {
    form_.ports.urls->Open(HgBuild::SecondSiteUrl());
}
void Navigation::Image8DblClick() {
    form_.ports.urls->Open(HgBuild::MapUrl());
}
void Navigation::Image2DblClick() {
    form_.ports.urls->Open(HgBuild::MapUrl());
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
