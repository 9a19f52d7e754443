#pragma once

#include "window/ports/Dialogs.h"

#include <QStringList>
#include <functional>
#include <vector>

// Answers questions as the test says, and can run code while a question is "open".
class FakeDialogs final : public Dialogs {
public:
    struct Question {
        QString text, caption;
    };
    std::vector<Question> questions;
    QStringList errors;
    std::vector<Question> infos;
    bool answer = true;
    QString saveName;
    int saveDialogs = 0;
    // Runs while a confirmation is open (events the modal loop would deliver).
    std::function<void()> whileOpen;
    // Runs while an error box is open.
    std::function<void()> whileErrorOpen;

    bool Confirm(const QString& text, const QString& caption) override {
        questions.push_back({text, caption});
        if (whileOpen) {
            whileOpen();
        }
        return answer;
    }
    QString SaveFileName(const QString&, const QString&) override {
        ++saveDialogs;
        return saveName;
    }
    void Error(const QString& text) override {
        errors << text;
        if (whileErrorOpen) {
            whileErrorOpen();
        }
    }
    void Info(const QString& text, const QString& caption) override {
        infos.push_back({text, caption});
    }
};
