#include "window/Updated.h"

#include "core/Core.h"
#include "window/GuardedSlot.h"
#include "window/MainWindowLook.h"
#include "ui_Updated.h"

THID::THID(Core& core, Dialogs& d, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::THID>()), core_(core) {
    setFont(MainWindowLook::WindowFont());
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
    connect(ui->DevListBox, &QListWidget::itemClicked, this,
            GuardedSlot(d, [this] { DevListBoxClick(); }));
    connect(ui->Button1, &QPushButton::clicked, this, GuardedSlot(d, [this] { Button1Click(); }));

    DeviceSession& device = core_.device;
    connect(&device, &DeviceSession::DevicesCleared, ui->DevListBox, &QListWidget::clear);
    connect(&device, &DeviceSession::DeviceListed, this,
            [this](const QString& product) { ui->DevListBox->addItem(product); });
    connect(&device, &DeviceSession::DeviceSelected, this, [this](int row) {
        const QSignalBlocker blocker(ui->DevListBox);
        ui->DevListBox->setCurrentRow(row);
    });
}

THID::~THID() = default;

void THID::DevListBoxClick() {
    if (ui->DevListBox->count() > 0) {
        core_.device.Select(ui->DevListBox->currentRow());
    }
}

void THID::Button1Click() {
    hide();
}
