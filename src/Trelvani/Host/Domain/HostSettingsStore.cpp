/*
 * Hands out a single file-backed settings store, built at its default path on first call.
 */
#include "Trelvani/Host/Domain/HostSettingsStore.h"

#include "Trelvani/Host/Settings/FileSettingsStore.h"

namespace Trelvani {

SettingsStore& standardHostSettingsStore() {
  static FileSettingsStore store(FileSettingsStore::defaultPath());
  return store;
}

}  // namespace Trelvani
