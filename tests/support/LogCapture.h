#pragma once

// Collects the program's log lines while alive: qInstallMessageHandler, the previous handler
// back on destruction. Lines of other categories (Qt's own) still go to the previous handler.

#include <QString>
#include <QtGlobal>
#include <vector>

class LogCapture {
public:
    struct Line {
        QString category;
        QtMsgType type;
        QString text;
    };

    LogCapture() {
        current_ = this;
        previous_ = qInstallMessageHandler(&LogCapture::Handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines of the category that contain every fragment.
    int Count(const QString& category, std::initializer_list<QString> fragments) const {
        int n = 0;
        for (const Line& l : lines) {
            bool all = l.category == category;
            for (const QString& f : fragments) {
                all = all && l.text.contains(f);
            }
            n += all ? 1 : 0;
        }
        return n;
    }
    // Every line, one a line, for a failure message.
    QString Dump() const {
        QString out;
        for (const Line& l : lines) {
            out += l.category + QStringLiteral(": ") + l.text + QLatin1Char('\n');
        }
        return out;
    }
    void Clear() { lines.clear(); }

    std::vector<Line> lines;

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        const QString category = QString::fromLatin1(context.category ? context.category : "");
        if (current_ != nullptr && category.startsWith(QLatin1String("hangguard."))) {
            current_->lines.push_back({category, type, text});
            return;
        }
        if (current_ != nullptr && current_->previous_ != nullptr) {
            current_->previous_(type, context, text);
        }
    }

    static inline LogCapture* current_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};
