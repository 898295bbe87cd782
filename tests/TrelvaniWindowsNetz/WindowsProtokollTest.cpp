#include "TrelvaniWindowsNetz/Start/WindowsProtokoll.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "Trelvani/Diagnostics/AppVersion.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace P = TrelvaniWindowsNetz::WindowsProtokoll;

namespace {
template <typename F>
std::exception_ptr fange(F&& wirf) {
  try {
    wirf();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}
}  // namespace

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

  const auto zahl = fange([] { throw 7; });
  EXPECT_EQ(P::startfehlerFelder(zahl).at("type"), "int");
  EXPECT_EQ(P::beschreibung(zahl), "unbekannter Fehler");
}

TEST(WindowsProtokoll, SecondStartAndVersionLabel) {
  std::vector<std::pair<std::string, Trelvani::Fields>> ereignisse;
  TrelvaniLeitung::Protokoll::setze([&](const std::string& n, const Trelvani::Fields& f) { ereignisse.emplace_back(n, f); });
  P::zweiterStart(TrelvaniWindowsNetz::Einzelstart::Lage::gleicheSitzung, false);
  P::zweiterStart(TrelvaniWindowsNetz::Einzelstart::Lage::andereSitzung, std::nullopt);
  TrelvaniLeitung::Protokoll::setze({});
  ASSERT_EQ(ereignisse.size(), 2u);
  EXPECT_EQ(ereignisse[0].first, "app.start");
  EXPECT_EQ(ereignisse[0].second, (Trelvani::Fields{{"what", "trelvani-windows"}, {"mode", "product"},
                                                    {"result", "same-session"}, {"raised", "0"}}));
  EXPECT_EQ(ereignisse[1].second.count("raised"), 0u);
  EXPECT_EQ(ereignisse[1].second.at("result"), "other-session");

  P::richteEin();
  EXPECT_EQ(Trelvani::AppVersion::shortVersion(), "0.1");
  EXPECT_EQ(Trelvani::AppVersion::build(), P::stand());
}
