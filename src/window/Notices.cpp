/*
 * Listens to the core's signals and turns them into user notices, and keeps the tray's tooltip in
 * step. Each notice passes through Tell, which checks the user's option and picks the desktop
 * notifier or the tray. The tooltip is rebuilt from two sources, the core's service state and the
 * last watchdog count handed in, whenever either is reported as changed.
 */
#include "window/Notices.h"

#include "core/Core.h"
#include "core/ports/DesktopNotifier.h"
#include "window/DeviceTexts.h"
#include "window/ports/TrayIcon.h"

#include <QCoreApplication>

namespace {
// Looks the text up in the "Notices" context; without a loaded translation the source text comes
// back unchanged.
QString Tr(const char* text) {
    return QCoreApplication::translate("Notices", text);
}
} // namespace

Notices::Notices(Core& core, DesktopNotifier& notifier, TrayIcon& tray, QObject* parent)
    : QObject(parent), core_(core), notifier_(notifier), tray_(tray) {
    // Passing this as the context object ends the connection when this object is destroyed, so the
    // lambdas never run on a dead one.
    connect(&core, &Core::WatchdogLost, this, [this] {
        Tell("watchdog", Tr("Сторожевой прибор потерян"),
             Tr("Программа больше не видит сторожевой прибор и не подаёт ему сигнал. Проверьте "
                "его подключение к порту USB."),
             true);
    });
    connect(&core, &Core::WatchdogFound, this, [this] {
        Tell("watchdog", Tr("Сторожевой прибор снова найден"),
             Tr("Программа снова подаёт сигнал сторожевому прибору."), false);
    });
    connect(&core, &Core::ResetListed, this, [this](const Protocol::StatisticsRecord& record) {
        Tell("reset", Tr("Прибор перезагрузил компьютер"),
             Tr("В списке перезапусков новая запись: %1").arg(DeviceTexts::ResetLine(record)),
             true);
    });
    connect(&core, &Core::CountdownCounting, this, [this](bool counting) {
        if (counting) {
            Tell("countdown", Tr("Начат обратный отсчёт до перезагрузки"),
                 Tr("Замечено отключение видеоадаптеров. Когда отсчёт закончится, компьютер "
                    "будет перезагружен."),
                 true);
        } else {
            Tell("countdown", Tr("Обратный отсчёт остановлен"),
                 Tr("Перезагрузки по этому отсчёту не будет."), false);
        }
    });
    connect(&core, &Core::ServiceFeedsChanged, this, [this](bool feeds) {
        if (feeds) {
            Tell("service", Tr("Сигнал подаёт служба hangguardd"),
                 Tr("Служба взяла сторожевой прибор; программа только показывает его."), false);
        } else {
            Tell("service", Tr("Служба hangguardd отпустила прибор"),
                 Tr("Программа снова подаёт сигнал сторожевому прибору."), false);
        }
        // Outside Tell, so the tooltip changes even with notices turned off. ShowToolTip asks the
        // core rather than using feeds, so the core must already hold the new state when it emits.
        ShowToolTip();
    });
}

void Notices::Tell(const char* kind, const QString& summary, const QString& body, bool critical) {
    // Read at each notice, so a changed option applies from the next event on.
    if (!core_.CurrentOptions().desktopNotices) {
        return;
    }
    if (notifier_.Available()) {
        notifier_.Notify(QString::fromLatin1(kind), summary, body,
                         critical ? DesktopNotifier::Urgency::Critical
                                  : DesktopNotifier::Urgency::Normal);
    } else {
        // The tray message carries neither the kind nor the urgency.
        tray_.ShowMessage(summary, body);
    }
}

void Notices::ShowWatchdogCount(int count) {
    count_ = count;
    ShowToolTip();
}

void Notices::ShowToolTip() {
    QString tip = QStringLiteral("Nimbus Desk");
    // The service state comes before the count: with a count of 0 while the service feeds, the tip
    // names the service instead of saying that no device is connected. A count of -1 without the
    // service matches no branch and leaves the first line alone.
    if (core_.ServiceFeeds()) {
        tip += QLatin1Char('\n') + Tr("Сигнал подаёт служба hangguardd");
    } else if (count_ == 0) {
        tip += QLatin1Char('\n') + Tr("Сторожевой прибор не подключён");
    } else if (count_ > 0) {
        tip += QLatin1Char('\n') + Tr("Сторожевой прибор подключён, сигнал подаётся");
    }
    tray_.SetToolTip(tip);
}
