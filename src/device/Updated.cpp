/*
 * Runs the device-choice dialog, whose list rows and device pointers share one index. Discovery
 * fills and empties it; a click, or discovery's direct call, makes the chosen row's device the
 * ActiveDevice.
 */
#include "device/Updated.h"

#include "app/DevReader.h"
#include "app/GuardedSlot.h"
#include "device/DeviceDiscovery.h"
#include "ui_Updated.h"

THID::THID(TMainForm& mainForm, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::THID>()), main_(mainForm) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
    Dialogs& d = *main_.ports.dialogs;
    connect(ui->DevListBox, &QListWidget::itemClicked, this,
            GuardedSlot(d, [this] { DevListBoxClick(); }));
    connect(ui->Button1, &QPushButton::clicked, this, GuardedSlot(d, [this] { Button1Click(); }));
}

THID::~THID() = default;

void THID::DevListBoxClick() {
    const int row = ui->DevListBox->currentRow();
    // The size check matters during a rescan, when the pointers are already cleared but the rows
    // are still shown.
    if (ui->DevListBox->count() > 0 && row >= 0 && row < static_cast<int>(devices_.size())) {
        main_.ActiveDevice = devices_[static_cast<size_t>(row)];
        if (main_.discovery) {
            main_.discovery->NoteFed();
        }
    }
}

void THID::Button1Click() {
    hide();
}

void THID::AddDevice(const QString& text, HidDevice* device) {
    // Row and pointer are added together; adding just one would shift every later selection.
    ui->DevListBox->addItem(text);
    devices_.push_back(device);
}

std::vector<HidDevice*> THID::Devices() const {
    return devices_;
}

void THID::ClearDevices() {
    // Only forgets the pointers; handing the devices back and clearing the rows is up to the
    // caller.
    devices_.clear();
}
