#include "adapters/tools.h"

#include "adapters/Rebooter.h"
#include "app/DevReader.h"
#include "ui_tools.h"

bool RebootComputer(Rebooter& rebooter, uint32_t flags) {
    if ((flags & EWX_REBOOT) == 0) {
        return false;
    }
    return rebooter.Reboot();
}

// Placeholder until the countdown is built.
TTool::TTool(TMainForm& mainForm, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TTool>()), main_(mainForm) {
    ui->setupUi(this);
}
TTool::~TTool() = default;
void TTool::FormShow() {}
void TTool::WMDeviceChange() {}
void TTool::Timer1Timer() {}
void TTool::BitBtn1Click() { hide(); }
void TTool::showEvent(QShowEvent* event) { QDialog::showEvent(event); }
