#pragma once

// The windows' widgets as tests reach them: by their designer names, through findChild.

#include "window/DevReader.h"
#include "window/Updated.h"
#include "window/XPBar.h"
#include "window/tools.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QWidget>
#include <stdexcept>
#include <string>

// The user sets a box as a click would: its state, then its click handler (also on a box that
// is disabled, which a test may use as a shortcut). Nothing happens when it is set already.
inline void UserTicks(QAbstractButton* box, bool on) {
    if (box->isChecked() != on) {
        box->setChecked(on);
        emit box->clicked(on);
    }
}
// The user picks an item of a list box.
inline void UserChooses(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// The named child of window; a missing name fails the test loudly instead of crashing it.
template <class T> T* Child(const QObject& window, const char* name) {
    T* child = window.findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) {
        throw std::runtime_error(std::string("no widget named ") + name);
    }
    return child;
}

// A widget found when it is first used. The main window builds its pages on their first show,
// the dialogs their controls; a control is reached as the user reaches it, built first.
template <class T> class WidgetRef {
public:
    WidgetRef(const QObject& window, const char* name) : window_(window), name_(name) {}
    T* get() const {
        if (widget_ == nullptr) {
            auto* window = const_cast<QObject*>(&window_);
            if (window->findChild<T*>(QString::fromLatin1(name_)) == nullptr) {
                if (auto* form = qobject_cast<TMainForm*>(window)) {
                    form->BuildPages();
                } else if (auto* hid = qobject_cast<THID*>(window)) {
                    hid->BuildUi();
                } else if (auto* tool = qobject_cast<TTool*>(window)) {
                    tool->BuildUi();
                }
            }
            widget_ = Child<T>(window_, name_);
        }
        return widget_;
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    operator T*() const { return get(); }

private:
    const QObject& window_;
    const char* name_;
    mutable T* widget_ = nullptr;
};

#define HG_WIDGET(Type, name) WidgetRef<Type> name{w, #name};

struct MainFormWidgets {
    explicit MainFormWidgets(const QObject& w) : w(w) {}
    const QObject& w;
    HG_WIDGET(XPBar, dxWinXPBar1)
    HG_WIDGET(XPBar, JvXPBar2)
    HG_WIDGET(XPBar, dxWinXPBar3)
    HG_WIDGET(QCheckBox, CheckBox1)
    HG_WIDGET(QCheckBox, CheckBox2)
    HG_WIDGET(QCheckBox, CheckBox3)
    HG_WIDGET(QCheckBox, CheckBox44)
    HG_WIDGET(QCheckBox, CheckBox5)
    HG_WIDGET(QCheckBox, CheckBox7)
    HG_WIDGET(QCheckBox, CheckBoxNotices)
    HG_WIDGET(QCheckBox, JvXPCheckbox1)
    HG_WIDGET(QCheckBox, JvXPCheckbox2)
    HG_WIDGET(QCheckBox, JvXPCheckbox3)
    HG_WIDGET(QComboBox, ComboBox1)
    HG_WIDGET(QComboBox, ComboBox2)
    HG_WIDGET(QComboBox, ComboBox3)
    HG_WIDGET(QLineEdit, Edit1)
    HG_WIDGET(QListWidget, ListBox1)
    HG_WIDGET(QListWidget, TimeListBox)
    HG_WIDGET(QListWidget, HistoryListBox)
    HG_WIDGET(QListWidget, HistoryList)
    HG_WIDGET(QPlainTextEdit, Memo1)
    HG_WIDGET(QPlainTextEdit, Memo2)
    HG_WIDGET(QPlainTextEdit, Memo3)
    HG_WIDGET(QTreeWidget, DeviceTreeView)
    HG_WIDGET(QLabel, StaticText2)
    HG_WIDGET(QLabel, StaticText1)
    HG_WIDGET(QLabel, StaticText3)
    HG_WIDGET(QLabel, StaticText4)
    HG_WIDGET(QGroupBox, GroupBox2)
    HG_WIDGET(QPushButton, BitBtn1)
    HG_WIDGET(QPushButton, BitBtn2)
    HG_WIDGET(QPushButton, BitBtn3)
    HG_WIDGET(QPushButton, BitBtn4)
    HG_WIDGET(QPushButton, BitBtn5)
    HG_WIDGET(QLabel, Image1)
    HG_WIDGET(QLabel, Image2)
    HG_WIDGET(QLabel, Image3)
    HG_WIDGET(QLabel, Image4)
    HG_WIDGET(QLabel, Image5)
    HG_WIDGET(QLabel, Image6)
    HG_WIDGET(QLabel, Image7)
    HG_WIDGET(QLabel, Image8)
    HG_WIDGET(QStackedWidget, JvPageList1)
    HG_WIDGET(QWidget, JvPageListPanel)
    HG_WIDGET(QWidget, pgStatisticHG)
    HG_WIDGET(QWidget, pgSettings_HG)
    HG_WIDGET(QWidget, pgPing_Prog)
    HG_WIDGET(QWidget, pgVideoAdapter_Prog)
    HG_WIDGET(QWidget, pgSettings_Prog)
    HG_WIDGET(QWidget, pgHelpPage1)
    HG_WIDGET(QWidget, pgHelpPage2)
    HG_WIDGET(QWidget, pgHelpPage3)
    HG_WIDGET(QAction, N1)
    HG_WIDGET(QAction, N2)
    HG_WIDGET(QAction, N3)
    HG_WIDGET(QAction, N4)
    HG_WIDGET(QAction, N5)
    HG_WIDGET(QAction, N6)
};

struct HidWidgets {
    explicit HidWidgets(const QObject& w) : w(w) {}
    const QObject& w;
    HG_WIDGET(QListWidget, DevListBox)
    HG_WIDGET(QPushButton, Button1)
};

struct ToolWidgets {
    explicit ToolWidgets(const QObject& w) : w(w) {}
    const QObject& w;
    HG_WIDGET(QLabel, StaticText1)
    HG_WIDGET(QLabel, StaticText2)
    HG_WIDGET(QProgressBar, ProgressBar1)
    HG_WIDGET(QPushButton, BitBtn1)
};

#undef HG_WIDGET
