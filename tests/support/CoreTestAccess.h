#pragma once

// What a test may reach inside the core: its parts, and each fact at its owner, so that a step
// can be tried from any state the program could be in.

#include "core/Core.h"

#include <memory>

struct CoreTestAccess {
    static std::unique_ptr<Core> Make(CorePorts& ports, ErrorSink errors,
                                      CoreFace face = CoreFace::Window()) {
        return std::make_unique<Core>(ports, std::move(errors), face);
    }
    static DeviceSession& Device(Core& core) { return core.device_; }
    static AdapterWatch& Adapters(Core& core) { return core.adapters_; }
    static Countdown& AdapterLossCountdown(Core& core) { return core.countdown_; }
    static Options& CurrentOptions(Core& core) { return core.options_; }
    static ::Beat& Beat(Core& core) { return core.beat_; }

    // The facts a step reads, read and set where they are kept.
    class Facts {
    public:
        explicit Facts(Core& core) : core_(core) {}

        bool DeviceReady() const { return core_.device_.deviceReady_; }
        void SetDeviceReady(bool on) { core_.device_.deviceReady_ = on; }
        bool SettingsRequestDue() const { return core_.device_.settingsRequestDue_; }
        void SetSettingsRequestDue(bool due) { core_.device_.settingsRequestDue_ = due; }
        bool StatisticsRequestDue() const { return core_.device_.statisticsRequestDue_; }
        void SetStatisticsRequestDue(bool due) { core_.device_.statisticsRequestDue_ = due; }
        const Protocol::InputEntries& LastInputReport() const {
            return core_.device_.link_.LastInputReport();
        }

        bool AdapterLossPending() const { return core_.adapters_.lossPending_; }
        void SetAdapterLossPending(bool pending) { core_.adapters_.lossPending_ = pending; }
        int AdapterCount() const { return core_.adapters_.count_; }
        void SetAdapterCount(int count) { core_.adapters_.count_ = count; }
        int SavedAdapterCount() const { return core_.adapters_.baseline_.count; }
        void SetSavedAdapterCount(int count) { core_.adapters_.baseline_.count = count; }
        // The baseline's date as HG.ini holds it.
        QString SavedAdapterDate() const { return BaselineDateText(core_.adapters_.baseline_); }

        bool KeepComputerOn() const { return core_.keepComputerOn_; }

        QString SettingsPath() const { return core_.settings_.path_; }
        void SetSettingsPath(const QString& path) { core_.settings_.path_ = path; }

    private:
        Core& core_;
    };
    static Facts FactsOf(Core& core) { return Facts(core); }
};
