#include "adapters/AdapterWatch.h"

#include "app/DevReader.h"

// Placeholder until the adapter watch is built: no census, no rule.
AdapterWatch::AdapterWatch(TMainForm& form) : form_(form) {}
void AdapterWatch::TakeAdapterCensus() {}
void AdapterWatch::WMDeviceChange() {}
void AdapterWatch::BitBtn5Click() {}
void AdapterWatch::AdapterPageRule() {}
void AdapterWatch::StartupCheck() {}
void AdapterWatch::PendingLossStep() {}
void AdapterWatch::CheckBox5Click() {}
void AdapterWatch::JvXPCheckbox1Click() {}
void AdapterWatch::JvXPCheckbox2Click() {}
void AdapterWatch::JvXPCheckbox3Click() {}
void AdapterWatch::ComboBox3Change() {}
void AdapterWatch::CheckBox7Click() {}
