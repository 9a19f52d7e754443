#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

namespace Ui {
class TTool;
}
class Core;
struct CountdownState;
class Dialogs;

// The countdown window shown when display adapters were lost: it shows the core's countdown,
// which runs while the window is shown.
class TTool : public QDialog {
    Q_OBJECT
public:
    // countdownChoices: the texts of the countdown choices, as the main window lists them.
    TTool(Core& core, Dialogs& dialogs, QStringList countdownChoices, QWidget* parent = nullptr);
    ~TTool() override;

    // Runs on a real show only; a window already shown and brought to the front doesn't run it.
    void FormShow();
    // Cancel, Esc and the close box: hide, keeping position and length.
    void BitBtn1Click();

    // Shows the window, or brings it to the front when it is already shown.
    void ShowWindow();

    // Builds the controls. Most runs never show the countdown, so this waits for its first
    // show; they then show the countdown as it stands.
    void BuildUi();
    void setVisible(bool visible) override;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowPosition(const CountdownState& countdown);

    std::unique_ptr<Ui::TTool> ui;
    Core& core_;
    Dialogs& dialogs_;
    QStringList countdownChoices_;
};
