/*
 * Holds the one table that ties each Setting to its section name in the file, its type and its
 * default. Settings walks the whole table when loading, and looks up single rows through KeyOf and
 * SectionOf when writing or when a value wasn't stored.
 */
#include "core/settings/SettingKeys.h"

#include <array>

namespace {
using T = SettingKey::Type;
// The section names are what stands in users' files: after renaming one, the value stored under
// the old name is no longer found and the default applies. Names must stay Latin-1, as SectionOf
// decodes them so.
constexpr std::array<SettingKey, 13> kKeys{{
    {Setting::HideAtStart, "HG_hide", T::Bool, 0, nullptr},
    {Setting::StartAtLogOn, "HG_Win_load", T::Bool, 0, nullptr},
    {Setting::KeepComputerOn, "HG_COMMUNICATION", T::Bool, 0, nullptr},
    {Setting::WatchAdapters, "CH_Card", T::Bool, 0, nullptr},
    {Setting::ShutdownNotice, "Message_HG_Correct", T::Bool, 0, nullptr},
    {Setting::RebootByProgram, "To_restart_the_PC_programmatically", T::Bool, 0, nullptr},
    {Setting::UseHgInReboot, "To_use_HG_in_the_process_of_rebooting_the_PC", T::Bool, 0, nullptr},
    {Setting::CountdownChoice, "CH_RESTART_ACTION_DEFINITION", T::Integer, 0, nullptr},
    {Setting::BaselineCount, "Video_card", T::Integer, 0, nullptr},
    {Setting::BaselineDate, "Video_card_Date", T::Text, 0, "отсутствует"},
    {Setting::CountAdaptersAtBoot, "Video_adapters_to_use_when_booting_PC", T::Bool, 0, nullptr},
    // The desktop's notifications, on unless turned off; the newest reset they were told of.
    {Setting::DesktopNotices, "HG_Desktop_notifications", T::Bool, 1, nullptr},
    {Setting::NewestListedReset, "HG_Newest_listed_reset", T::Text, 0, ""},
}};
} // namespace

std::span<const SettingKey> SettingKeys() {
    return kKeys;
}

const SettingKey& KeyOf(Setting setting) {
    for (const SettingKey& key : kKeys) {
        if (key.setting == setting) {
            return key;
        }
    }
    return kKeys.front(); // every Setting has a row
}

QString SectionOf(Setting setting) {
    return QString::fromLatin1(KeyOf(setting).section);
}
