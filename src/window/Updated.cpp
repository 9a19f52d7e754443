/*
 * Mirrors the core's device list in a dialog and passes the user's choice back through
 * SelectDevice. The core's signals can arrive before the controls exist, so their handlers check
 * ui, and selectedRow_ holds the row until BuildUi fills the list from the core's view.
 */
#include "window/Updated.h"

#include "core/Core.h"
#include "window/GuardedSlot.h"
#include "window/MainWindowLook.h"
#include "ui_Updated.h"

THID::THID(Core& core, Dialogs& d, QWidget* parent) : QDialog(parent), core_(core), dialogs_(d) {
    setFont(MainWindowLook::WindowFont());
    // The title is the window's from the start, as the form gives it; the controls come later.
    setWindowTitle(QCoreApplication::translate("THID", "HID"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);

    connect(&core_, &Core::DevicesCleared, this, [this] {
        // Forgets the old row, which would otherwise point into the new list if the rescan selects
        // nothing.
        selectedRow_ = -1;
        if (ui) {
            ui->DevListBox->clear();
        }
    });
    connect(&core_, &Core::DeviceListed, this, [this](const QString& product) {
        if (ui) {
            ui->DevListBox->addItem(product);
        }
    });
    connect(&core_, &Core::DeviceSelected, this, [this](int row) {
        selectedRow_ = row;
        if (ui) {
            const QSignalBlocker blocker(ui->DevListBox);
            ui->DevListBox->setCurrentRow(row);
        }
    });
}

void THID::BuildUi() {
    if (ui) {
        return;
    }
    ui = std::make_unique<Ui::THID>();
    ui->setupUi(this);
    // itemClicked comes from a mouse click, not from setCurrentRow, so rows set on the core's
    // signals don't come back as choices.
    connect(ui->DevListBox, &QListWidget::itemClicked, this,
            GuardedSlot(dialogs_, [this] { DevListBoxClick(); }));
    connect(ui->Button1, &QPushButton::clicked, this,
            GuardedSlot(dialogs_, [this] { Button1Click(); }));
    const QSignalBlocker blocker(ui->DevListBox);
    ui->DevListBox->addItems(core_.View().deviceNames);
    // The row is set after the items are added, since it must exist to be selected.
    if (selectedRow_ >= 0) {
        ui->DevListBox->setCurrentRow(selectedRow_);
    }
}

void THID::setVisible(bool visible) {
    if (visible) {
        BuildUi();
    }
    QDialog::setVisible(visible);
}

// Defined here, where Ui::THID is complete, as the unique_ptr needs to delete it.
THID::~THID() = default;

void THID::DevListBoxClick() {
    if (!ui) {
        // The tray's menu may select before the list was ever shown: the row the rescan chose
        // (none: -1, which selects nothing).
        core_.SelectDevice(selectedRow_);
        return;
    }
    if (ui->DevListBox->count() > 0) {
        core_.SelectDevice(ui->DevListBox->currentRow());
    }
}

void THID::Button1Click() {
    hide();
}
