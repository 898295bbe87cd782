#pragma once
// The per-user settings store the host-role books and memories persist in:
// one process-wide file store at its standard place, created on first use.
#include "Trelvani/Settings/SettingsStore.h"

namespace Trelvani {

SettingsStore& standardHostSettingsStore();

}  // namespace Trelvani
