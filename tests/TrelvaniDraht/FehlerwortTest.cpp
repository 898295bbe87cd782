#include "TrelvaniDraht/Netz/Fehlerwort.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include <Win32.h>

namespace {

namespace W = TrelvaniDraht::Fehlerwort;

// The codes a start or a connection meets most, by their Winsock numbers.
TEST(Fehlerwort, CommonCodesInWords) {
  const struct {
    std::int32_t code;
    const char* angabe;
  } faelle[] = {
      {10048, "schon belegt (Winsock 10048)"},
      {10013, "Zugriff verweigert (Winsock 10013)"},
      {10049, "Adresse auf diesem Rechner nicht verfügbar (Winsock 10049)"},
      {10061, "abgewiesen, dort lauscht niemand (Winsock 10061)"},
      {10060, "keine Antwort, Zeit abgelaufen (Winsock 10060)"},
      {10051, "Netz nicht erreichbar (Winsock 10051)"},
      {10065, "Rechner nicht erreichbar (Winsock 10065)"},
      {10050, "Netz ausgefallen (Winsock 10050)"},
      {10054, "Verbindung von der Gegenseite zurückgesetzt (Winsock 10054)"},
      {10093, "Winsock nicht gestartet (Winsock 10093)"},
      {11001, "Rechnername unbekannt (Winsock 11001)"},
      // Without words, the number alone; neighbours of known codes included.
      {10059, "Winsock 10059"},
      {10003, "Winsock 10003"},
      {11003, "Winsock 11003"},
      {0, "Winsock 0"},
      {-1, "Winsock -1"},
  };
  for (const auto& f : faelle) EXPECT_EQ(W::angabe(f.code), f.angabe) << f.code;
}

// The table is keyed by the numbers the platform names.
TEST(Fehlerwort, TheNamedCodesHaveWords) {
  for (const int code : {WSAEADDRINUSE, WSAEACCES, WSAEADDRNOTAVAIL, WSAECONNREFUSED, WSAETIMEDOUT, WSAENETUNREACH,
                         WSAEHOSTUNREACH, WSAECONNRESET, WSAECONNABORTED, WSAEINVAL, WSAEAFNOSUPPORT, WSAEMSGSIZE}) {
    EXPECT_TRUE(W::wort(code)) << code;
  }
}

// A failed name look-up in words, by the platform's own getaddrinfo codes;
// the code stays in brackets.
TEST(Fehlerwort, NameLookUpFailuresInWords) {
  EXPECT_EQ(W::namensangabe(EAI_NONAME), "Rechnername unbekannt (getaddrinfo " + std::to_string(EAI_NONAME) + ")");
  EXPECT_EQ(W::namensangabe(EAI_AGAIN), "Rechnername vorerst nicht auflösbar, der Namensdienst antwortet nicht "
                                        "(getaddrinfo " + std::to_string(EAI_AGAIN) + ")");
  EXPECT_EQ(W::namensangabe(EAI_FAIL), "Namensauflösung endgültig gescheitert (getaddrinfo " + std::to_string(EAI_FAIL) + ")");
  // On Windows some of these are WSA codes of another integer type.
  const std::initializer_list<int> weitere = {EAI_FAMILY, EAI_SOCKTYPE, EAI_SERVICE, static_cast<int>(EAI_MEMORY),
                                              EAI_BADFLAGS};
  for (const int code : weitere) {
    const std::string angabe = W::namensangabe(code);
    EXPECT_GT(angabe.size(), ("(getaddrinfo " + std::to_string(code) + ")").size() + 1) << angabe;
  }
  EXPECT_EQ(W::namensangabe(123456), "getaddrinfo 123456");
}

}  // namespace
