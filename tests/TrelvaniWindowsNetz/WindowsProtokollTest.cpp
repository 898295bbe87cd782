/*
 * Checks how start failures and repeated starts become log fields and readable text. Each failure
 * is really thrown and captured as an exception_ptr, so startfehlerFelder has to recover the
 * concrete type from the pointer before it can choose kind, step and code. Repeated starts are
 * observed through a log recorder instead, and the last checks read the version labels once
 * richteEin has run.
 */
#include "TrelvaniWindowsNetz/Start/WindowsProtokoll.h"

#include <Win32.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "TestSupport/Protokollrekorder.h"
#include "Trelvani/Diagnostics/AppVersion.h"
#include "TrelvaniDraht/Netz/NetzFehler.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniWindowsEingabe/Fuehrung/Startfehler.h"
#include "TrelvaniWindowsEingabe/Geraet/WindowsGeraet.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"

namespace P = TrelvaniWindowsNetz::WindowsProtokoll;

namespace {
// Runs the callable and hands back whatever it threw, with its dynamic type intact. The result is
// null if nothing was thrown.
template <typename F>
std::exception_ptr fange(F&& wirf) {
  try {
    wirf();
  } catch (...) {
    // The returned pointer keeps the exception object alive after the handler ends, so table rows
    // can hold it.
    return std::current_exception();
  }
  return nullptr;
}
}  // namespace

// Every kind of start failure with its step and code, as "app.fail" carries them.
TEST(WindowsProtokoll, FailureFieldsForEveryKind) {
  using Fields = Trelvani::Fields;
  using TrelvaniDraht::NetzFehler;
  // One row: a label for the failure message, the captured exception and the complete set of
  // expected fields.
  struct Fall {
    const char* name;
    std::exception_ptr fehler;
    Fields felder;
  };
  // Builds the full expectation from the fields that differ. Passing only kind "display" gives
  // what "start", step "-", code "-" and that kind; a given step or code overwrites its dash.
  const auto start = [](Fields mehr) {
    Fields f{{"what", "start"}, {"step", "-"}, {"code", "-"}};
    for (auto& [k, v] : mehr) f[k] = v;
    return f;
  };
  // For network errors the step follows from the text passed to NetzFehler: "TCP-Port 47265" and
  // "UDP-Port 47266" both give "bind", "TLS-Kontext: x" gives "tls". A text with no known step,
  // such as "connect", keeps the dash but still reports its code. Codes appear as decimal text, so
  // WSAEADDRINUSE reads "10048".
  const Fall faelle[] = {
      {"busy port", fange([] { throw NetzFehler("TCP-Port 47265", WSAEADDRINUSE); }),
       start({{"kind", "net"}, {"step", "bind"}, {"code", "10048"}})},
      {"busy UDP port", fange([] { throw NetzFehler("UDP-Port 47266", WSAEADDRINUSE); }),
       start({{"kind", "net"}, {"step", "bind"}, {"code", "10048"}})},
      {"no socket", fange([] { throw NetzFehler("socket", WSANOTINITIALISED); }),
       start({{"kind", "net"}, {"step", "socket"}, {"code", "10093"}})},
      {"listen", fange([] { throw NetzFehler("listen", WSAEINVAL); }),
       start({{"kind", "net"}, {"step", "listen"}, {"code", "10022"}})},
      {"dual stack", fange([] { throw NetzFehler("IPV6_V6ONLY", 10042); }),
       start({{"kind", "net"}, {"step", "sockopt"}, {"code", "10042"}})},
      {"tls context", fange([] { throw NetzFehler("TLS-Kontext: x", 0); }),
       start({{"kind", "net"}, {"step", "tls"}, {"code", "0"}})},
      {"unknown net step", fange([] { throw NetzFehler("connect", WSAECONNREFUSED); }),
       start({{"kind", "net"}, {"code", "10061"}})},
      {"no monitor",
       fange([] {
         using S = TrelvaniWindowsNetz::WindowsClientProzess::Startfehler;
         // This failure is built from a case value alone, without a system code, so step and code
         // both stay "-".
         throw S(S::Fall::keinBildschirm);
       }),
       start({{"kind", "display"}})},
      {"hooks", fange([] { throw TrelvaniWindowsEingabe::Startfehler("SetWindowsHookExW", ERROR_HOOK_NEEDS_HMOD); }),
       start({{"kind", "hooks"}, {"code", "1428"}})},
      {"input device", fange([] { throw TrelvaniWindowsEingabe::Geraetefehler("SendInput", 5); }),
       start({{"kind", "input"}, {"code", "5"}})},
      {"file",
       fange([] {
         // The numeric value of this errc depends on the platform, so the expected code is
         // computed, not written as a literal.
         throw std::filesystem::filesystem_error("Datenordner", std::make_error_code(std::errc::not_a_directory));
       }),
       start({{"kind", "file"}, {"code", std::to_string(static_cast<int>(std::errc::not_a_directory))}})},
      {"other", fange([] { throw std::out_of_range("weg"); }),
       start({{"kind", "other"}, {"type", "std::out_of_range"}})},
  };
  // EXPECT lets the loop go on after a mismatch, and the label tells which row failed.
  for (const auto& f : faelle) EXPECT_EQ(P::startfehlerFelder(f.fehler), f.felder) << f.name;
}

// Spells out the whole field sets without the start helper, so a mistake in that helper cannot
// hide here.
TEST(WindowsProtokoll, FailureFieldsByKind) {
  const auto datei = fange([] {
    throw std::filesystem::filesystem_error("Datenordner", std::make_error_code(std::errc::not_a_directory));
  });
  EXPECT_EQ(P::startfehlerFelder(datei),
            (Trelvani::Fields{{"what", "start"}, {"kind", "file"}, {"step", "-"},
                              {"code", std::to_string(static_cast<int>(std::errc::not_a_directory))}}));

  const auto anderer = fange([] { throw std::out_of_range("weg"); });
  EXPECT_EQ(P::startfehlerFelder(anderer),
            (Trelvani::Fields{{"what", "start"}, {"kind", "other"}, {"step", "-"}, {"code", "-"},
                              {"type", "std::out_of_range"}}));
  EXPECT_EQ(P::beschreibung(anderer), "weg");

  // A thrown int has no what(), so the description falls back to a fixed text while the type name
  // is still found.
  const auto zahl = fange([] { throw 7; });
  EXPECT_EQ(P::startfehlerFelder(zahl).at("type"), "int");
  EXPECT_EQ(P::beschreibung(zahl), "unbekannter Fehler");
}

TEST(WindowsProtokoll, SecondStartAndVersionLabel) {
  std::vector<TestSupport::Protokollrekorder::Eintrag> ereignisse;
  {
    TestSupport::Protokollrekorder protokoll{TestSupport::Protokollrekorder::prozessprotokoll};
    // The optional flag has three outcomes: false is logged as "0", and nullopt leaves the field
    // out altogether.
    P::zweiterStart(TrelvaniWindowsNetz::Einzelstart::Lage::gleicheSitzung, false);
    P::zweiterStart(TrelvaniWindowsNetz::Einzelstart::Lage::andereSitzung, std::nullopt);
    ereignisse = protokoll.alle();
  }
  ASSERT_EQ(ereignisse.size(), 2u);
  EXPECT_EQ(ereignisse[0].name, "app.start");
  EXPECT_EQ(ereignisse[0].felder, (Trelvani::Fields{{"what", "trelvani-windows"}, {"mode", "product"},
                                                    {"result", "same-session"}, {"raised", "0"}}));
  EXPECT_EQ(ereignisse[1].felder.count("raised"), 0u);
  EXPECT_EQ(ereignisse[1].felder.at("result"), "other-session");

  // Has to run before the getters below, whose values are expected to be in place afterwards.
  P::richteEin();
  EXPECT_EQ(Trelvani::AppVersion::shortVersion(), "0.1");
  EXPECT_EQ(Trelvani::AppVersion::build(), P::stand());
}
