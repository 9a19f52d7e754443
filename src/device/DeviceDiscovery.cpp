/*
 * Keeps the list of held watchdogs in step with the HID devices present. A rescan gives back what
 * is held, then enumerates; each device passes through HidCtlEnumerate, which checks out
 * watchdogs, adds them to the dialog and lets ApplyCount set the readiness flags and controls.
 * Selecting the first row then sets ActiveDevice, which the exchange sends to.
 */
#include "device/DeviceDiscovery.h"

#include "app/DevReader.h"
#include "app/TrayIcon.h"
#include "device/HidController.h"
#include "device/Protocol.h"
#include "device/Updated.h"
#include "ui_DevReader.h"
#include "ui_Updated.h"

DeviceDiscovery::DeviceDiscovery(TMainForm& form) : form_(form) {}

void DeviceDiscovery::HidCtlDeviceChange() {
    THID* dialog = form_.state.HID;
    if (dialog == nullptr) {
        return;
    }
    QListWidget* list = dialog->ui->DevListBox;
    // Hand-back may deliver reports that were already waiting; ActiveDevice is none by then,
    // so anything they cause is not sent.
    form_.ActiveDevice = nullptr;
    // A copy, so the pointers survive ClearDevices. The dialog forgets them before the hand-back,
    // so a selection made meanwhile finds no device behind its row.
    const std::vector<HidDevice*> held = dialog->Devices();
    dialog->ClearDevices();
    form_.ports.hid->HandBackAll(held);
    list->clear();

    // ApplyCount runs from the callback, so with no HID device at all the zero state has to be set
    // here.
    bool any = false;
    form_.ports.hid->Enumerate([&](HidDevice& device, int index) {
        any = true;
        return HidCtlEnumerate(device, index);
    });
    if (!any) {
        form_.ui->dxWinXPBar1->SetItemVisible(2, false);
        ApplyCount(0);
    }
    log_.Listed(dialog->Devices());
    if (list->count() > 0) {
        // Setting the row does not emit itemClicked, so the selection step is called by hand; the
        // blocker keeps the list's other signals quiet.
        const QSignalBlocker blocker(list);
        list->setCurrentRow(0);
        dialog->DevListBoxClick();
    }
}

bool DeviceDiscovery::HidCtlEnumerate(HidDevice& HidDev, int Idx) {
    THID* dialog = form_.state.HID;
    const QString product = HidDev.ProductString();
    if (!product.isEmpty() && Protocol::IsWatchdog(product)) {
        if (HidDevice* taken = form_.ports.hid->CheckOut(Idx)) {
            dialog->AddDevice(product, taken);
        } else if (const QString why = form_.ports.hid->CheckOutError(); !why.isEmpty()) {
            // Not a device we can use, so it stays unlisted; but a watchdog we may not open is a
            // setup fault the user must hear about, once per node.
            if (log_.OpenRefused(HidDev.Node(), product, why)) {
                form_.ports.tray->ShowMessage(OpenRefusedTitle(), OpenRefusedText(HidDev.Node()));
            }
        }
    }
    // Reached for every device, watchdog or not, so the last call decides. With a keyboard, a
    // watchdog and a mouse the counts passed on are 0, 1 and 1.
    const int count = dialog->ui->DevListBox->count();
    form_.ui->dxWinXPBar1->SetItemVisible(2, count >= 2);
    ApplyCount(count);
    return true;
}

void DeviceDiscovery::NoteFed() {
    log_.Fed(form_.ActiveDevice);
}

void DeviceDiscovery::ApplyCount(int count) {
    auto& ui = *form_.ui;
    SharedState& s = form_.state;
    if (count == 0) {
        ui.dxWinXPBar1->setVisible(false);
        QWidget* page = form_.ActivePage();
        if (page == ui.pgStatisticHG || page == ui.pgSettings_HG) {
            form_.SetPageListVisible(false);
        }
        ui.JvXPCheckbox3->setEnabled(false);
        s.DeviceReady = false;
        form_.ports.tray->SetImageIndex(0);
        ui.CheckBox3->setVisible(false);
        ui.CheckBox44->setVisible(false);
        ui.BitBtn2->setVisible(false);
        ui.TimeListBox->clear();
        s.SettingsRequestDue = false;
        s.StatisticsRequestDue = false;
    } else {
        ui.dxWinXPBar1->setVisible(true);
        ui.dxWinXPBar1->SetCollapsed(true);
        ui.JvXPCheckbox3->setEnabled(true);
        s.DeviceReady = true;
        form_.ports.tray->SetImageIndex(1);
        ui.CheckBox3->setVisible(true);
        ui.CheckBox44->setVisible(true);
        s.SettingsRequestDue = true;
        s.StatisticsRequestDue = true;
        // The short interval brings the scheduler's next tick, and with it both requests, soon
        // after the rescan.
        form_.SetTimer1Interval(10);
    }
}
