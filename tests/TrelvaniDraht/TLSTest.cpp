#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "CTRTLS/CTRTLS.h"
#include "Trelvani/Protocol/HelloV2Handshake.h"
#include "Trelvani/Runtime/ThreadName.h"
#include "Trelvani/Security/SPKIPinning.h"
#include "Trelvani/Security/TLSChannelBinding.h"
#include "TrelvaniDraht/Netz/NetzFehler.h"
#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniDraht/TLS/Identitaet.h"
#include "TrelvaniDraht/TLS/TLSKontext.h"
#include "TrelvaniDraht/TLS/TLSVerbindung.h"
#include "Warten.h"

using namespace TrelvaniDraht;
using Trelvani::Crypto::Bytes;

namespace {

struct Stand {
  bool bereit = false;
  Bytes daten;
  std::optional<std::pair<std::string, bool>> ende;
  std::string faden;
};
using Beobachter = TestSupport::Gemeldet<Stand>;

std::shared_ptr<Beobachter> beobachte(TLSVerbindung& v) {
  auto b = std::make_shared<Beobachter>();
  v.beiBereit = [b] {
    b->melde([](Stand& s) {
      s.bereit = true;
      s.faden = Trelvani::ThreadName::current();
    });
  };
  v.beiDaten = [b](Bytes d) { b->melde([&](Stand& s) { s.daten.insert(s.daten.end(), d.begin(), d.end()); }); };
  v.beiEnde = [b](const TLSVerbindung::Ende& ende) {
    b->melde([&](Stand& s) { s.ende = std::make_pair(ende.text(), ende.abgelehnt); });
  };
  return b;
}

bool beendet(Beobachter& b) {
  return b.warte([](const Stand& s) { return s.ende.has_value(); });
}

std::shared_ptr<TLSKontext> kontext(bool server) {
  const auto paar = Identitaet::erzeugePEM(server ? "client-pc" : "host-mac");
  return std::make_shared<TLSKontext>(server, paar.zertifikatPEM, paar.schluesselPEM.view());
}

TLSVerbindung::Entscheider nimmt(const TLSKontext& gegenueber) {
  return [pin = gegenueber.pin](std::span<const std::uint8_t> p) { return Trelvani::SPKIPinning::equal(p, pin); };
}
TLSVerbindung::Entscheider lehntAb() {
  return [](std::span<const std::uint8_t>) { return false; };
}

struct Socketpaar {
  Plattform::Handle server, client;
  Trelvani::SocketAddress adresse;
};
Socketpaar socketpaar() {
  const auto lauscher = Steckdose::lausche(0);
  const auto ziel = Steckdose::verbinde("127.0.0.1", Steckdose::eigenerPort(lauscher), std::nullopt, 3.0);
  const auto angenommen = Plattform::nimmAn(lauscher);
  Plattform::schliesse(lauscher);
  return {angenommen.fd, ziel.fd, angenommen.adresse};
}

class TLSLeitung : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    serverKontext = kontext(true);
    clientKontext = kontext(false);
  }
  static void TearDownTestSuite() {
    serverKontext.reset();
    clientKontext.reset();
  }

  void verbinde(TLSVerbindung::Entscheider serverEntscheider, TLSVerbindung::Entscheider clientEntscheider) {
    const auto paar = socketpaar();
    server = TLSVerbindung::erzeuge(serverKontext, paar.server, paar.adresse, std::move(serverEntscheider));
    client = TLSVerbindung::erzeuge(clientKontext, paar.client, paar.adresse, std::move(clientEntscheider));
    s = beobachte(*server);
    c = beobachte(*client);
    server->starte();
    client->starte();
  }
  void TearDown() override {
    // Both threads have ended before the next test.
    for (auto* v : {&server, &client}) {
      if (!*v) continue;
      (*v)->schliesse("ende");
      EXPECT_TRUE(beendet(*(v == &server ? s : c)));
      EXPECT_TRUE(TestSupport::losgelassen(*v));
    }
  }
  bool beideBereit() {
    return s->warte([](const Stand& x) { return x.bereit || x.ende; }) &&
           c->warte([](const Stand& x) { return x.bereit || x.ende; }) && s->kopie().bereit && c->kopie().bereit;
  }

  static inline std::shared_ptr<TLSKontext> serverKontext, clientKontext;
  std::shared_ptr<TLSVerbindung> server, client;
  std::shared_ptr<Beobachter> s, c;
};

}  // namespace

TEST_F(TLSLeitung, PinnedPeersAgreeOnBothExporterValues) {
  verbinde(nimmt(*clientKontext), nimmt(*serverKontext));
  ASSERT_TRUE(beideBereit());
  EXPECT_EQ(server->gegenPin, Bytes(clientKontext->pin.begin(), clientKontext->pin.end()));
  EXPECT_EQ(client->gegenPin, Bytes(serverKontext->pin.begin(), serverKontext->pin.end()));
  EXPECT_EQ(server->exporterHello.size(), 32u);
  EXPECT_TRUE(server->exporterHello == client->exporterHello);
  EXPECT_TRUE(server->exporterUDP == client->exporterUDP);
  EXPECT_FALSE(server->exporterHello == server->exporterUDP);
  EXPECT_EQ(server->version, "TLSv1.3");
  EXPECT_NE(server->chiffre, "-");
  EXPECT_EQ(server->eigeneAdresse, "127.0.0.1");
  EXPECT_EQ(s->kopie().faden, "trelvani.tls");
  server->schliesse("ende");
}

TEST_F(TLSLeitung, BothEndsAndTheHelloShowTheSamePairingCode) {
  using Trelvani::TLSPeerRole;
  namespace Bindung = Trelvani::TLSChannelBinding;
  verbinde(nimmt(*clientKontext), nimmt(*serverKontext));
  ASSERT_TRUE(beideBereit());
  const Bytes serverPin(serverKontext->pin.begin(), serverKontext->pin.end());
  const Bytes clientPin(clientKontext->pin.begin(), clientKontext->pin.end());
  // The listening end answers the hello; the dialling end opens it.
  const auto hier = Bindung::shortAuthenticationString(server->exporterHello.view(), serverPin, server->gegenPin,
                                                       TLSPeerRole::responder);
  const auto dort = Bindung::shortAuthenticationString(client->exporterHello.view(), clientPin, client->gegenPin,
                                                       TLSPeerRole::initiator);
  EXPECT_EQ(hier, dort);
  EXPECT_EQ(hier.size(), 6u);
  // Giving an end the wrong role swaps the pins and changes the code.
  EXPECT_NE(Bindung::shortAuthenticationString(server->exporterHello.view(), serverPin, server->gegenPin,
                                               TLSPeerRole::initiator),
            hier);

  Trelvani::HelloV2Configuration antwort;
  antwort.role = Trelvani::HelloV2Configuration::Role::responder;
  antwort.binding = {Trelvani::Crypto::SecretBytes(server->exporterHello.view()), serverPin, server->gegenPin};
  EXPECT_EQ(Trelvani::HelloV2Handshake(antwort).shortAuthenticationString(), hier);
  server->schliesse("ende");
}

TEST_F(TLSLeitung, BytesFlowBothWaysAndAnOrderlyCloseWritesTheQueueFirst) {
  verbinde(nimmt(*clientKontext), nimmt(*serverKontext));
  ASSERT_TRUE(beideBereit());
  const Bytes gruss{'h', 'a', 'l', 'l', 'o'};
  server->sende(gruss);
  EXPECT_TRUE(c->warte([&](const Stand& x) { return x.daten == gruss; }));

  Bytes gross(100000);
  for (std::size_t i = 0; i < gross.size(); ++i) gross[i] = static_cast<std::uint8_t>(i * 7);
  client->sende(gross);
  client->schliesse("fertig");
  client->schliesse("anders");  // the first reason stays
  ASSERT_TRUE(beendet(*c));
  ASSERT_TRUE(beendet(*s));
  EXPECT_EQ(s->kopie().daten, gross);
  EXPECT_EQ(c->kopie().ende, std::make_pair(std::string("fertig"), false));
  EXPECT_EQ(s->kopie().ende, std::make_pair(std::string("closed"), false));
  client->sende(gruss);  // after the end: nothing happens
}

TEST_F(TLSLeitung, APeerVanishingWithoutCloseNotifyReadsAsClosed) {
  verbinde(nimmt(*clientKontext), nimmt(*serverKontext));
  ASSERT_TRUE(beideBereit());
  Plattform::beendeBeideRichtungen(client->fd);  // FIN without close_notify
  ASSERT_TRUE(beendet(*s));
  EXPECT_EQ(s->kopie().ende, std::make_pair(std::string("closed"), false));
}

TEST_F(TLSLeitung, AnUnpinnedPeerIsRefusedAtTheHandshake) {
  verbinde(lehntAb(), nimmt(*serverKontext));
  ASSERT_TRUE(beendet(*s));
  EXPECT_EQ(s->kopie().ende, std::make_pair(std::string("tls: Pin der Gegenseite abgelehnt"), true));
  EXPECT_FALSE(s->kopie().bereit);
  EXPECT_TRUE(server->gegenPin.empty());
  // The refused pin is kept apart, for the owner to say whom it turned away.
  EXPECT_EQ(server->abgelehnterPin.size(), 32u);
  ASSERT_TRUE(beendet(*c));
  EXPECT_FALSE(c->kopie().ende->second);
}

TEST_F(TLSLeitung, TheClientRefusesAServerItDoesNotKnow) {
  verbinde(nimmt(*clientKontext), nullptr);  // no decision installed: refused
  ASSERT_TRUE(beendet(*c));
  EXPECT_EQ(c->kopie().ende, std::make_pair(std::string("tls: Pin der Gegenseite abgelehnt"), true));
  ASSERT_TRUE(beendet(*s));
  EXPECT_FALSE(s->kopie().bereit);
}

TEST_F(TLSLeitung, AStallingPeerIsCutAtTheDeadline) {
  const auto paar = socketpaar();
  server = TLSVerbindung::erzeuge(serverKontext, paar.server, paar.adresse, nimmt(*clientKontext));
  server->frist = 0.2;
  s = beobachte(*server);
  server->starte();
  ASSERT_TRUE(beendet(*s));
  EXPECT_EQ(s->kopie().ende, std::make_pair(std::string("tls: Frist 0.2 s"), false));
  Plattform::schliesse(paar.client);
}

// Whoever makes an identity gets a certificate, whatever the name: the cut
// lies where the certificate is made, and a name that is not UTF-8 reads
// with U+FFFD.
TEST(Identitaet, ACommonNameAlwaysFitsTheCertificate) {
  EXPECT_EQ(Identitaet::gemeinerName(std::string(70, 'x')), std::string(64, 'x'));
  EXPECT_EQ(Identitaet::gemeinerName("pc\xFF"), "pc\xEF\xBF\xBD");
  EXPECT_EQ(Identitaet::gemeinerName(""), "");
  const auto paar = Identitaet::erzeugePEM(std::string(100, 'y') + "\xFF");
  EXPECT_EQ(Identitaet::pruefePEM(paar.zertifikatPEM, paar.schluesselPEM.view()),
            Identitaet::Pruefung(Identitaet::Gut{}));
}

TEST(Identitaet, FreshIdentitiesAndTheirChecks) {
  const auto a = Identitaet::erzeugePEM("Büro-PC");
  const auto b = Identitaet::erzeugePEM("other");
  EXPECT_EQ(Identitaet::pruefePEM(a.zertifikatPEM, a.schluesselPEM.view()), Identitaet::Pruefung(Identitaet::Gut{}));
  EXPECT_EQ(Identitaet::pruefePEM({}, {}), Identitaet::Pruefung(Identitaet::Unbrauchbar{"certificate"}));
  EXPECT_EQ(Identitaet::pruefePEM(a.zertifikatPEM, b.schluesselPEM.view()),
            Identitaet::Pruefung(Identitaet::Unbrauchbar{"mismatch"}));

  // The same key under a password cannot be read.
  BIO* ein = BIO_new_mem_buf(a.schluesselPEM.data(), static_cast<int>(a.schluesselPEM.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(ein, nullptr, nullptr, nullptr);
  BIO* aus = BIO_new(BIO_s_mem());
  ASSERT_EQ(PEM_write_bio_PKCS8PrivateKey(aus, key, EVP_aes_256_cbc(), nullptr, 0, nullptr, const_cast<char*>("pw")), 1);
  char* daten = nullptr;
  const long n = BIO_get_mem_data(aus, &daten);
  const Bytes verschluesselt(daten, daten + n);
  EXPECT_EQ(Identitaet::pruefePEM(a.zertifikatPEM, verschluesselt), Identitaet::Pruefung(Identitaet::Unbrauchbar{"key"}));
  EVP_PKEY_free(key);
  BIO_free(ein);
  BIO_free(aus);

  // The certificate: version 3, positive 63-bit serial, subject = issuer = CN, ten years.
  BIO* zbio = BIO_new_mem_buf(a.zertifikatPEM.data(), static_cast<int>(a.zertifikatPEM.size()));
  X509* x = PEM_read_bio_X509(zbio, nullptr, nullptr, nullptr);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(X509_get_version(x), 2);
  const ASN1_INTEGER* serie = X509_get0_serialNumber(x);
  EXPECT_LE(serie->length, 8);
  EXPECT_EQ(serie->type, V_ASN1_INTEGER);
  char cn[64] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(x), NID_commonName, cn, sizeof cn);
  EXPECT_EQ(std::string(cn), "Büro-PC");
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(x), X509_get_issuer_name(x)), 0);
  EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(x)), 1);
  int tage = 0, sekunden = 0;
  ASSERT_EQ(ASN1_TIME_diff(&tage, &sekunden, X509_get0_notBefore(x), X509_get0_notAfter(x)), 1);
  EXPECT_EQ(static_cast<long>(tage) * 86400 + sekunden, 3650L * 86400 + 3600);
  EXPECT_EQ(X509_get_ext_count(x), 0);

  // The pin the context computes (through the core) is OpenSSL's own.
  unsigned char* der = nullptr;
  const int laenge = i2d_X509(x, &der);
  std::uint8_t openssl[32];
  ASSERT_EQ(trtls_pin_aus_der_openssl(der, static_cast<std::uint64_t>(laenge), openssl), 0);
  const TLSKontext k(true, a.zertifikatPEM, a.schluesselPEM.view());
  EXPECT_EQ(Bytes(k.pin.begin(), k.pin.end()), Bytes(openssl, openssl + 32));
  EXPECT_EQ(k.punkt[0], 0x04);
  OPENSSL_free(der);
  X509_free(x);
  BIO_free(zbio);
}

TEST(TLSKontext, RefusesIdentitiesItCannotPin) {
  try {
    TLSKontext k(true, Bytes{}, Bytes{});
    FAIL();
  } catch (const NetzFehler& f) {
    EXPECT_EQ(f.description, "TLS-Kontext: ");
    EXPECT_EQ(f.code, 0);
  }

  // A self-signed P-384 identity.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
  X509* x = X509_new();
  X509_set_version(x, 2);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("p384"), -1, -1, 0);
  X509_set_issuer_name(x, X509_get_subject_name(x));
  X509_sign(x, key, EVP_sha256());
  BIO* zbio = BIO_new(BIO_s_mem());
  BIO* sbio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(zbio, x);
  PEM_write_bio_PrivateKey(sbio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* z = nullptr;
  char* s = nullptr;
  const long zl = BIO_get_mem_data(zbio, &z);
  const long sl = BIO_get_mem_data(sbio, &s);
  try {
    TLSKontext k(true, Bytes(z, z + zl), Bytes(s, s + sl));
    FAIL();
  } catch (const NetzFehler& f) {
    EXPECT_EQ(f.description.rfind("TLS-Kontext: eigener Pin (kein P-256-Zertifikat?)", 0), 0u) << f.description;
  }
  BIO_free(zbio);
  BIO_free(sbio);
  X509_free(x);
  EVP_PKEY_free(key);
}

// When OpenSSL hands out no ex-data slot the context fails at once (it used
// to ask again for ever); the next context asks again and works.
TEST(TLSKontext, FailsWhenNoConnectionSlotIsHandedOut) {
  static std::atomic<int> gefragt{0};
  trtls_setze_indexquelle([] {
    ++gefragt;
    return -1;
  });
  const auto paar = Identitaet::erzeugePEM("client-pc");
  try {
    TLSKontext k(true, paar.zertifikatPEM, paar.schluesselPEM.view());
    ADD_FAILURE() << "context made without a slot";
  } catch (const NetzFehler& f) {
    EXPECT_NE(f.description.find("CRYPTO_get_ex_new_index"), std::string::npos) << f.description;
  }
  EXPECT_EQ(gefragt.load(), 1);
  trtls_setze_indexquelle(nullptr);
  EXPECT_NO_THROW(TLSKontext(true, paar.zertifikatPEM, paar.schluesselPEM.view()));
}
