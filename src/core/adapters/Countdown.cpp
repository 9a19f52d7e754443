#include "core/adapters/Countdown.h"

#include "core/CountdownLengths.h"
#include "core/Log.h"
#include "core/Options.h"
#include "core/adapters/Rebooter.h"

#include <algorithm>

namespace {
// The keep-on flag is asked for this many ticks before the maximum, the program ends this many.
constexpr int kKeepOnBeforeEnd = 20;
constexpr int kEndBeforeMaximum = 2;
} // namespace

bool RebootComputer(Rebooter& rebooter, uint32_t flags) {
    if ((flags & EWX_REBOOT) == 0) {
        return false;
    }
    return rebooter.Reboot();
}

int TimeLeftSeconds(int position, int maximum) {
    const int ticksLeft = std::max(0, maximum - kEndBeforeMaximum - position);
    // Rounded up: 0 only at the end.
    return (ticksLeft + 1) / 2;
}

QString TimeLeftText(int position, int maximum) {
    const int seconds = TimeLeftSeconds(position, maximum);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

Countdown::Countdown(const Options& options, Rebooter& rebooter)
    : options_(options), rebooter_(rebooter) {}

bool Countdown::OnWholeMinute() const {
    return Shown() && position_ > 0 && position_ % AdapterCountdown::kTicksPerMinute == 0;
}

void Countdown::TakeLengthOnShow() {
    if (!lengthSet_ && options_.countdownChoice >= 0) {
        lengthSet_ = true;
        SetMaximum(AdapterCountdown{options_.countdownChoice}.Ticks());
        emit Changed();
    }
}

void Countdown::DeviceNodesChanged() {
    if (Shown() && position_ > 0) {
        qCInfo(lcAdapters) << "countdown restarted by a device-node change";
    }
    lengthSet_ = true;
    SetMaximum(AdapterCountdown{options_.countdownChoice}.Ticks());
    SetPosition(0);
    emit Changed();
}

// A progress range's rules: a position beyond a new maximum resets it to one below the
// minimum, and a position outside the range is refused unless the range is empty.
void Countdown::SetMaximum(int maximum) {
    maximum_ = std::max(maximum, 0);
    if (position_ > maximum_) {
        position_ = -1;
    }
}

void Countdown::SetPosition(int position) {
    if ((position > maximum_ || position < 0) && maximum_ != 0) {
        return;
    }
    position_ = position;
}

void Countdown::Timer1Timer() {
    const int before = position_;
    Step();
    // The end's tick ends the program: no stop to tell of after it.
    const bool counting = position_ > before;
    if (counting != counting_) {
        counting_ = counting;
        emit CountingChanged(counting);
    }
}

void Countdown::Step() {
    const bool reboot = options_.rebootByProgram;
    const bool useHg = options_.useHgInReboot;
    if (!reboot) {
        emit TickedWithoutReboot();
    }
    if (!Shown()) {
        return;
    }
    if (!reboot && !useHg) {
        return;
    }
    if (options_.countdownChoice < 0) {
        return;
    }
    if (holdProbe_ && holdProbe_()) {
        if (position_ > 0) {
            qCWarning(lcAdapters) << "countdown stopped by the maintenance hold";
            SetPosition(0);
            emit Changed();
        }
        return;
    }
    if (position_ >= maximum_) {
        return;
    }
    SetPosition(position_ + 1);
    emit Changed();
    const int position = position_;
    if (position == maximum_ - kKeepOnBeforeEnd && useHg) {
        emit KeepOnDue();
    }
    if (position == maximum_ - kEndBeforeMaximum) {
        qCInfo(lcAdapters) << "countdown ended" << (reboot ? "- rebooting" : "- no reboot chosen");
        if (reboot) {
            // A refusal changes nothing: the program ends all the same and the watchdog,
            // no longer fed, resets the PC.
            RebootComputer(rebooter_, EWX_REBOOT | EWX_FORCE);
        }
        qCInfo(lcSession) << "ending: the adapter-loss countdown ended";
        emit Ended();
    }
}
