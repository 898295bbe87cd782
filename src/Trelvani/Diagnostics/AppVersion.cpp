/*
 * Holds both texts in function-local statics, which are built at first use and so can be read even
 * during static initialisation; no lock guards them, so a setter must not overlap a reader.
 */
#include "Trelvani/Diagnostics/AppVersion.h"

namespace Trelvani::AppVersion {
namespace {
std::string& shortValue() {
  static std::string value = "?";
  return value;
}
std::string& buildValue() {
  static std::string value = "?";
  return value;
}
}  // namespace

const std::string& shortVersion() { return shortValue(); }
const std::string& build() { return buildValue(); }
void setShortVersion(std::string value) { shortValue() = std::move(value); }
void setBuild(std::string value) { buildValue() = std::move(value); }
std::string display() { return shortValue() + " (" + buildValue() + ")"; }

}  // namespace Trelvani::AppVersion
