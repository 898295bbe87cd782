#include "Trelvani/Domain/HostSettingsStore.h"

#include "Trelvani/Settings/FileSettingsStore.h"

namespace Trelvani {

SettingsStore& standardHostSettingsStore() {
  static FileSettingsStore store(FileSettingsStore::defaultPath());
  return store;
}

}  // namespace Trelvani
