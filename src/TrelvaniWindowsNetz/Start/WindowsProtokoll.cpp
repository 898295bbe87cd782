/*
 * Turns the start's outcome into log events and a readable text. A failure arrives as an exception
 * pointer and is rethrown inside a local try, so that the catch clauses can sort it by type;
 * nothing escapes to the caller from that rethrow. The two logging functions write one event and
 * then flush, since the process may end right after them.
 */
#include "TrelvaniWindowsNetz/Start/WindowsProtokoll.h"

#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <typeinfo>

#include "Trelvani/Diagnostics/AppVersion.h"
#include "TrelvaniDraht/Netz/NetzFehler.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniWindowsEingabe/Fuehrung/Startfehler.h"
#include "TrelvaniWindowsEingabe/Geraet/WindowsGeraet.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"
#include "TrelvaniWindowsNetz/Start/QuellstandRoh.h"
#include "TrelvaniWindowsRegeln/Start/Quellstand.h"
#include "TrelvaniWindowsRegeln/Start/Startfehlerschritt.h"

namespace TrelvaniWindowsNetz::WindowsProtokoll {
namespace {

// Gives the demangled type name, or the raw one when demangling fails. The demangler allocates its
// result with malloc, hence `std::free` as the deleter.
std::string typname(const std::type_info* typ) {
  if (typ == nullptr) return "-";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> lesbar(abi::__cxa_demangle(typ->name(), nullptr, nullptr, &status), std::free);
  return status == 0 && lesbar ? std::string(lesbar.get()) : std::string(typ->name());
}

}  // namespace

const std::string& stand() {
  // Read once, on the first call; the static keeps the returned reference valid for later callers.
  static const std::string wert = TrelvaniWindowsRegeln::Quellstand::lies(QuellstandRoh::wert);
  return wert;
}

void richteEin() {
  Trelvani::AppVersion::setShortVersion(TrelvaniWindowsRegeln::Quellstand::nummer);
  Trelvani::AppVersion::setBuild(stand());
}

void zweiterStart(Einzelstart::Lage lage, std::optional<bool> fensterGeholt) {
  Trelvani::Fields felder{{"what", "trelvani-windows"}, {"mode", "product"}, {"result", Einzelstart::text(lage)}};
  // Without a value the field is left out, so "0" means that raising the window was tried and
  // failed.
  if (fensterGeholt) felder["raised"] = *fensterGeholt ? "1" : "0";
  TrelvaniLeitung::Protokoll::ereignis("app.start", felder);
  TrelvaniLeitung::Protokoll::leeren();
}

// One catch per kind of start failure; the kinds of the later start steps
// (sockets, monitors, hooks, display watch, input device) join here.
Trelvani::Fields startfehlerFelder(const std::exception_ptr& fehler) {
  // Fields that a branch does not fill keep "-", so `step` and `code` are present for each kind of
  // failure.
  Trelvani::Fields felder{{"what", "start"}, {"step", "-"}, {"code", "-"}};
  try {
    // A null pointer throws nothing and falls through to kind "other" with type "-".
    if (fehler) std::rethrow_exception(fehler);
    felder["kind"] = "other";
    felder["type"] = "-";
  } catch (const TrelvaniDraht::NetzFehler& f) {
    felder["kind"] = "net";
    // The step comes from the error's description text, so rewording such a description can change
    // what is logged here.
    felder["step"] = TrelvaniWindowsRegeln::Startfehlerschritt::lies(f.description);
    felder["code"] = std::to_string(f.code);
  } catch (const WindowsClientProzess::Startfehler&) {
    felder["kind"] = "display";
  } catch (const TrelvaniWindowsEingabe::Startfehler& f) {
    // Of the two watches that throw it only the hooks end the start; a
    // display watch that cannot start is logged and the start goes on.
    felder["kind"] = "hooks";
    felder["code"] = std::to_string(f.code);
  } catch (const TrelvaniWindowsEingabe::Geraetefehler& f) {
    felder["kind"] = "input";
    felder["code"] = std::to_string(f.code);
  } catch (const std::filesystem::filesystem_error& f) {
    felder["kind"] = "file";
    felder["code"] = std::to_string(f.code().value());
  } catch (const std::exception& f) {
    // Must stay behind the specific clauses: filesystem_error, for one, derives from
    // std::exception and would end up here as "other". `typeid` on the reference names the thrown
    // type, not the base.
    felder["kind"] = "other";
    felder["type"] = typname(&typeid(f));
  } catch (...) {
    felder["kind"] = "other";
    // Something thrown that is no std::exception, such as an int, has no object to ask, so the
    // runtime is asked for its type.
    felder["type"] = typname(abi::__cxa_current_exception_type());
  }
  return felder;
}

std::string beschreibung(const std::exception_ptr& fehler) {
  try {
    if (fehler) std::rethrow_exception(fehler);
  } catch (const std::exception& f) {
    return f.what();
  } catch (...) {
  }
  // Reached for a null pointer and for thrown values that carry no `what()`.
  return "unbekannter Fehler";
}

void startGescheitert(const std::exception_ptr& fehler) {
  TrelvaniLeitung::Protokoll::ereignis("app.fail", startfehlerFelder(fehler));
  TrelvaniLeitung::Protokoll::leeren();
}

}  // namespace TrelvaniWindowsNetz::WindowsProtokoll
