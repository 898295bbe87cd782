#include <Win32.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <stdexcept>

#include "Datenordner.h"
#include "TrelvaniDraht/TLS/Identitaet.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"
#include "TrelvaniWindowsNetz/Speicher/Ablagedatei.h"
#include "TrelvaniWindowsNetz/Speicher/Datenschutz.h"
#include "TrelvaniWindowsNetz/Speicher/Schluesselablage.h"
#include "TrelvaniWindowsRegeln/Identitaet/Identitaetsdatei.h"

using namespace TrelvaniWindowsNetz;
using namespace TrelvaniWindowsNetz::Schluesselablage;
using Datenordner::lies;
using Datenordner::schreibe;
using TrelvaniWindowsRegeln::Identitaetsdatei;
using Trelvani::Crypto::Bytes;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

const Zeit kZeit = sys_days{year{2026} / 3 / 5} + hours{7} + minutes{8} + seconds{9};
const Uhr kUhr = [] { return kZeit; };
const char* kName = "Trelvani PC";

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// An identity file holding this certificate and this key, sealed as the store seals.
std::string identitaetsdatei(const Bytes& zertifikat, Trelvani::Crypto::ByteView schluessel) {
  const auto siegel = Datenschutz::versiegle(schluessel, Trelvani::Crypto::bytes(Datenschutz::zweckIdentitaet));
  return text(*Identitaetsdatei(kName, kZeit, zertifikat, siegel).kodiert());
}

// A good certificate and key pair that no TLS context of ours takes (Ed25519, not P-256).
std::pair<Bytes, Bytes> fremdesPaar() {
  EVP_PKEY* schluessel = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  X509* x = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, schluessel);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("ed"), -1, -1, 0);
  X509_set_issuer_name(x, X509_get_subject_name(x));
  X509_sign(x, schluessel, nullptr);
  auto pem = [](auto schreiber) {
    BIO* bio = BIO_new(BIO_s_mem());
    schreiber(bio);
    char* daten = nullptr;
    const long n = BIO_get_mem_data(bio, &daten);
    Bytes b(daten, daten + n);
    BIO_free(bio);
    return b;
  };
  auto paar = std::make_pair(pem([&](BIO* b) { PEM_write_bio_X509(b, x); }),
                             pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, schluessel, nullptr, nullptr, 0, nullptr, nullptr); }));
  X509_free(x);
  EVP_PKEY_free(schluessel);
  return paar;
}

class Schluesselablage_ : public Datenordner::Test {
 protected:
  std::string ziel() const { return in("identitaet.json").string(); }
  bool hatTemporaere() {
    for (const auto& n : dateien()) {
      if (n.find(".neu-") != std::string::npos) return true;
    }
    return false;
  }
  std::vector<Datenordner::Ereignis> speicherEreignisse() {
    std::vector<Datenordner::Ereignis> gefiltert;
    for (auto& e : ereignisse()) {
      if (e.first.rfind("identity.", 0) == 0) gefiltert.push_back(e);
    }
    return gefiltert;
  }
};

}  // namespace

TEST_F(Schluesselablage_, CreatesInAMissingFolderThenLoadsTheSameIdentity) {
  const auto erst = lade(ordner, kName);
  EXPECT_EQ(erst.herkunft, Herkunft::erzeugt);
  EXPECT_FALSE(erst.sicherung);
  EXPECT_EQ(dateien(), std::vector<std::string>{"identitaet.json"});  // the temporary file was renamed

  const std::string inhalt = lies(ziel());
  EXPECT_EQ(inhalt.find("PRIVATE KEY"), std::string::npos);  // the key only sealed
  const auto urteil = Identitaetsdatei::urteile(Bytes(inhalt.begin(), inhalt.end()));
  const auto* lesbar = std::get_if<Identitaetsdatei::Urteil::Lesbar>(&urteil.wert);
  ASSERT_NE(lesbar, nullptr);
  EXPECT_EQ(lesbar->datei.name, kName);

  const auto zweit = lade(ordner, "ein anderer Name");  // the stored name is not compared
  EXPECT_EQ(zweit.herkunft, Herkunft::geladen);
  EXPECT_EQ(zweit.kontext->pin, erst.kontext->pin);
  EXPECT_EQ(lies(ziel()), inhalt);
  EXPECT_TRUE(speicherEreignisse().empty());
}

TEST_F(Schluesselablage_, DamagedFilesAreSetAsideAndReplaced) {
  const auto [fremdZertifikat, fremdSchluessel] = fremdesPaar();
  const auto a = TrelvaniDraht::Identitaet::erzeugePEM("a");
  const auto b = TrelvaniDraht::Identitaet::erzeugePEM("b");
  const std::string gut = identitaetsdatei(a.zertifikatPEM, a.schluesselPEM.view());
  // (content, reason)
  const std::vector<std::pair<std::string, std::string>> faelle = {
      {"", "empty"},
      {"{kaputt", "no-json"},
      {"{\"version\": 0}", "version"},
      {"{\"version\": 1, \"name\": \"x\"}", "fields"},
      {std::string(gut).replace(gut.find("dpapi-user"), 10, "klartext"), "protection"},
      {std::string(gut).replace(gut.find("BEGIN CERTIFICATE"), 5, "BEGUN"), "certificate"},
      {std::string(gut).replace(gut.find("\"schluessel\": \"") + 15, 1, "*"), "key"},
      {identitaetsdatei(a.zertifikatPEM, b.schluesselPEM.view()), "identity-mismatch"},
  };
  for (const auto& [inhalt, grund] : faelle) {
    SCOPED_TRACE(grund);
    fs::remove_all(ordner);
    schreibe(ziel(), inhalt);
    const auto ergebnis = lade(ordner, kName, nullptr, nullptr, kUhr);
    EXPECT_EQ(ergebnis.herkunft, Herkunft::ersetzt);
    ASSERT_EQ(ergebnis.sicherung, "identitaet.unlesbar-20260305T070809Z.json");
    EXPECT_EQ(lies(in(*ergebnis.sicherung)), inhalt);  // kept whole
    EXPECT_EQ(dateien(), (std::vector<std::string>{"identitaet.json", *ergebnis.sicherung}));
    EXPECT_EQ(lade(ordner, kName).kontext->pin, ergebnis.kontext->pin);
    EXPECT_EQ(speicherEreignisse().back(),
              (Datenordner::Ereignis{"identity.store", {{"result", "recreated"}, {"why", grund}, {"backup", "1"}}}));
  }

  // A second replacement within the same second takes the next name.
  schreibe(ziel(), "");
  EXPECT_EQ(lade(ordner, kName, nullptr, nullptr, kUhr).sicherung, "identitaet.unlesbar-20260305T070809Z-1.json");
}

TEST_F(Schluesselablage_, RefusesToStartAndLeavesTheFile) {
  const auto [fremdZertifikat, fremdSchluessel] = fremdesPaar();
  // (content, short code, error text starts with)
  const std::vector<std::tuple<std::string, std::string, std::string>> faelle = {
      {"{\"version\": 2, \"name\": 5}", "newer-version",
       "identitaet.json hat Version 2, dieses Programm kennt 1: ein neueres Trelvani hat sie geschrieben"},
      {std::string(1048577, ' '), "read-223", "identitaet.json lässt sich nicht lesen (Windows-Fehler 223); "},
      {identitaetsdatei(fremdZertifikat, fremdSchluessel), "load", "die Identität lässt sich nicht laden (TLS-Kontext: "},
  };
  for (const auto& [inhalt, kurzcode, anfang] : faelle) {
    SCOPED_TRACE(kurzcode);
    schreibe(ziel(), inhalt);
    try {
      lade(ordner, kName);
      ADD_FAILURE() << "started";
    } catch (const Fehler& fehler) {
      EXPECT_EQ(kurz(fehler), kurzcode);
      EXPECT_EQ(std::string(fehler.what()).rfind(anfang, 0), 0u) << fehler.what();
    }
    EXPECT_EQ(lies(ziel()), inhalt);
    EXPECT_EQ(dateien(), std::vector<std::string>{"identitaet.json"});
    const auto letztes = speicherEreignisse().back();
    EXPECT_EQ(letztes.second.at("result"), "refused");
    EXPECT_EQ(letztes.second.at("why"), kurzcode);
  }
  EXPECT_EQ(speicherEreignisse().front().second.at("version"), "2");
}

TEST_F(Schluesselablage_, ReplacementRollsBackWhenAStepFails) {
  schreibe(ziel(), "{kaputt");
  const Einsetzer scheitert = [](const Bereit&, const std::string&) { throw std::runtime_error("Platte voll"); };
  EXPECT_THROW(lade(ordner, kName, nullptr, scheitert, kUhr), std::runtime_error);
  EXPECT_EQ(lies(ziel()), "{kaputt");  // renamed back, whole
  EXPECT_EQ(dateien(), std::vector<std::string>{"identitaet.json"});
  EXPECT_EQ(speicherEreignisse().back().second,
            (TrelvaniLeitung::Protokoll::Felder{
                {"result", "refused"}, {"why", "no-json"}, {"step", "install"}, {"rolledBack", "1"}}));

  const Bereiter bereitetNicht = [](const std::string&, const std::string&) -> Bereit {
    throw Datenschutz::Fehler("Datenschutz versiegeln", ERROR_NO_SYSTEM_RESOURCES);
  };
  EXPECT_THROW(lade(ordner, kName, bereitetNicht), Datenschutz::Fehler);
  EXPECT_EQ(lies(ziel()), "{kaputt");
  EXPECT_EQ(speicherEreignisse().back().second,
            (TrelvaniLeitung::Protokoll::Felder{
                {"result", "refused"}, {"why", "no-json"}, {"step", "prepare"}, {"backup", "0"}}));
}

TEST_F(Schluesselablage_, AFailedFirstInstallLeavesNothing) {
  const Einsetzer scheitert = [](const Bereit&, const std::string&) { throw std::runtime_error("weg"); };
  EXPECT_THROW(lade(ordner, kName, nullptr, scheitert), std::runtime_error);
  EXPECT_TRUE(dateien().empty());
  // An identity file that appeared meanwhile is not replaced by the install.
  const auto bereit = bereite(ordner, kName);
  schreibe(ziel(), "von nebenan");
  try {
    setzeEin(bereit, ordner);
    ADD_FAILURE() << "installed";
  } catch (const Fehler& fehler) {
    EXPECT_EQ(fehler, Fehler::schreiben(Ablagedatei::pfad(ordner, "identitaet.json")));
  }
  EXPECT_EQ(lies(ziel()), "von nebenan");
  EXPECT_EQ(dateien(), std::vector<std::string>{"identitaet.json"});
}

TEST_F(Schluesselablage_, ACrashBeforeTheRenameLeavesTheOldFileWhole) {
  const auto erst = lade(ordner, kName);
  const std::string vorher = lies(ziel());
  bereite(ordner, kName);  // written beside, then the process died before moving it
  schreibe(in("identitaet.json.neu-0badc0de"), "{\"vers");
  const auto danach = lade(ordner, kName);
  EXPECT_EQ(danach.herkunft, Herkunft::geladen);
  EXPECT_EQ(danach.kontext->pin, erst.kontext->pin);
  EXPECT_EQ(lies(ziel()), vorher);
}

TEST_F(Schluesselablage_, TakesTheOlderLayoutOverOnce) {
  const auto alt = TrelvaniDraht::Identitaet::erzeugePEM("alt");
  const fs::path altOrdner = in("identitaet");
  schreibe(altOrdner / "zertifikat.pem", text(alt.zertifikatPEM));
  schreibe(altOrdner / "schluessel.pem", std::string(alt.schluesselPEM.view().begin(), alt.schluesselPEM.view().end()));
  const TrelvaniDraht::TLSKontext altKontext(true, alt.zertifikatPEM, alt.schluesselPEM.view());

  const auto ergebnis = lade(ordner, kName);
  EXPECT_EQ(ergebnis.herkunft, Herkunft::uebernommen);
  EXPECT_EQ(ergebnis.kontext->pin, altKontext.pin);
  EXPECT_FALSE(fs::exists(altOrdner / "schluessel.pem"));
  EXPECT_TRUE(fs::exists(altOrdner / "zertifikat.pem"));
  EXPECT_EQ(speicherEreignisse(),
            (std::vector<Datenordner::Ereignis>{{"identity.store", {{"result", "migrated"}}},
                                                {"identity.plainkey", {{"state", "removed"}, {"overwritten", "1"}}}}));
  EXPECT_EQ(lade(ordner, kName).kontext->pin, altKontext.pin);
}

TEST_F(Schluesselablage_, IgnoresAnUnusableOlderLayout) {
  const auto alt = TrelvaniDraht::Identitaet::erzeugePEM("alt");
  schreibe(in("identitaet") / "zertifikat.pem", text(alt.zertifikatPEM));
  schreibe(in("identitaet") / "schluessel.pem", "-----BEGIN PRIVATE KEY-----\nkaputt\n-----END PRIVATE KEY-----\n");
  const auto ergebnis = lade(ordner, kName);
  EXPECT_EQ(ergebnis.herkunft, Herkunft::erzeugt);
  EXPECT_TRUE(fs::exists(in("identitaet") / "schluessel.pem"));
  EXPECT_EQ(speicherEreignisse(),
            (std::vector<Datenordner::Ereignis>{{"identity.store", {{"result", "legacy-ignored"}}}}));
}

TEST(Schluesselablage, DecisionsOnUnsealAndContextFailures) {
  using TrelvaniDraht::Identitaet::Gut;
  using TrelvaniDraht::Identitaet::Unbrauchbar;
  using TrelvaniDraht::Identitaet::Ungeprueft;
  EXPECT_EQ(urteile(ERROR_INVALID_DATA), (Ladeurteil{Ladeurteil::Ersetzen{"unseal-13"}}));
  EXPECT_EQ(urteile(ERROR_NO_SYSTEM_RESOURCES),
            (Ladeurteil{Ladeurteil::Verweigern{Fehler::siegel(ERROR_NO_SYSTEM_RESOURCES)}}));
  EXPECT_EQ(urteile("x", Unbrauchbar{"key"}), (Ladeurteil{Ladeurteil::Ersetzen{"identity-key"}}));
  EXPECT_EQ(urteile("x", Gut{}), (Ladeurteil{Ladeurteil::Verweigern{Fehler::laden("x")}}));
  EXPECT_EQ(urteile("x", Ungeprueft{}), (Ladeurteil{Ladeurteil::Verweigern{Fehler::laden("x")}}));

  for (auto h : {Herkunft::erzeugt, Herkunft::geladen, Herkunft::uebernommen, Herkunft::ersetzt}) {
    EXPECT_EQ(herkunft(text(h)), h);
  }
  EXPECT_FALSE(herkunft("Loaded"));
  EXPECT_EQ(std::string(Fehler::siegel(5).what()),
            "der Schlüssel in identitaet.json lässt sich gerade nicht öffnen (Datenschutz von Windows, Fehler 5); "
            "identitaet.json bleibt unberührt, es entsteht keine neue Identität. Hilft auch ein Neustart des Rechners "
            "nicht, die Datei von Hand umbenennen: dann entsteht eine neue Identität und jeder Host muss neu koppeln");
  EXPECT_EQ(kurz(Fehler::sicherungGescheitert("p")), "backup");
  EXPECT_EQ(std::string(Datenschutz::Fehler("Datenschutz Gegenprobe", 0).what()), "Datenschutz Gegenprobe fehler=0");
}

namespace {

// The common name in a stored identity file's certificate.
std::string gemeinerNameIn(const std::string& datei) {
  const std::string inhalt = lies(datei);
  const auto urteil = Identitaetsdatei::urteile(Bytes(inhalt.begin(), inhalt.end()));
  const auto* lesbar = std::get_if<Identitaetsdatei::Urteil::Lesbar>(&urteil.wert);
  if (lesbar == nullptr) return "(unlesbar)";
  const auto pem = lesbar->datei.zertifikatPEM();
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (x == nullptr) return "(kein Zertifikat)";
  const X509_NAME_ENTRY* eintrag = X509_NAME_get_entry(X509_get_subject_name(x), 0);
  unsigned char* utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(eintrag));
  std::string cn = n < 0 ? "(kein Name)" : std::string(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n));
  OPENSSL_free(utf8);
  X509_free(x);
  return cn;
}

}  // namespace

// A first start makes the identity for "Trelvani " and the client's name;
// a certificate's common name holds 64 characters, so a long name (a DNS
// host name may have 63) is cut on a whole character, never refused.
TEST_F(Schluesselablage_, AFirstStartMakesAnIdentityForANameOfAnyLength) {
  const std::string umlaut = "\xC3\xA4";                                  // ä, one scalar in two bytes
  const std::string akut = "e\xCC\x81";                                   // e and a combining acute: two scalars
  const std::string familie = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // three scalars, one character
  std::string umlaute;
  for (int i = 0; i < 70; ++i) umlaute += umlaut;
  const struct {
    std::string name;
    std::string cn;
  } faelle[] = {
      {std::string(55, 'a'), "Trelvani " + std::string(55, 'a')},
      {std::string(56, 'a'), "Trelvani " + std::string(55, 'a')},
      {std::string(63, 'a'), "Trelvani " + std::string(55, 'a')},
      {std::string(64, 'a'), "Trelvani " + std::string(55, 'a')},
      {std::string(300, 'a'), "Trelvani " + std::string(55, 'a')},
      {umlaute, "Trelvani " + umlaute.substr(0, 55 * 2)},
      // 54 letters, then a character of two scalars that would end on the 65th.
      {std::string(54, 'a') + akut + "b", "Trelvani " + std::string(54, 'a')},
      {std::string(53, 'a') + akut + "b", "Trelvani " + std::string(53, 'a') + akut},
      {std::string(53, 'a') + familie, "Trelvani " + std::string(53, 'a')},
      {std::string(52, 'a') + familie, "Trelvani " + std::string(52, 'a') + familie},
      {"B\xC3\xBCro-PC", "Trelvani B\xC3\xBCro-PC"},
  };
  int nummer = 0;
  for (const auto& f : faelle) {
    const std::string hier = ordner + "/" + std::to_string(++nummer);
    const auto ergebnis = lade(hier, WindowsClientProzess::identitaetsname(f.name));
    EXPECT_EQ(ergebnis.herkunft, Herkunft::erzeugt) << f.name;
    const std::string datei = hier + "/identitaet.json";
    EXPECT_EQ(gemeinerNameIn(datei), f.cn) << f.name;
    // The file names the identity as its certificate does.
    const std::string inhalt = lies(datei);
    const auto urteil = Identitaetsdatei::urteile(Bytes(inhalt.begin(), inhalt.end()));
    const auto* lesbar = std::get_if<Identitaetsdatei::Urteil::Lesbar>(&urteil.wert);
    ASSERT_NE(lesbar, nullptr);
    EXPECT_EQ(lesbar->datei.name, f.cn);
  }
}
