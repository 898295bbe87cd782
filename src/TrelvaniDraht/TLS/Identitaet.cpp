/*
 * Makes the certificate and key through the TLS C module, either as PEM in memory or as two files
 * in a folder, and checks an existing PEM pair. Both ways of creating pass the name through
 * gemeinerName first, so the common name follows the same limit. A failure in the C module becomes
 * a NetzFehler carrying the text it left in the error buffer.
 */
#include "TrelvaniDraht/TLS/Identitaet.h"

#include <filesystem>

#include "CTRTLS/CTRTLS.h"
#include "Trelvani/Text/Graphemes.h"
#include "Trelvani/Text/Unicode.h"
#include "Trelvani/Text/Utf8.h"
#include "TrelvaniDraht/Netz/NetzFehler.h"

namespace TrelvaniDraht::Identitaet {

std::string gemeinerName(std::string_view name) {
  const std::string text = Trelvani::Text::isValidUtf8(name) ? std::string(name)
                                                             : Trelvani::Text::utf8(Trelvani::Text::scalars(name));
  return std::string(Trelvani::Text::characterPrefixWithinScalars(text, gemeinerNameZeichen));
}

// The C module's codes 1 to 3 say what is unusable; any code outside 0 to 3 counts as not checked
// rather than as bad.
Pruefung pruefePEM(Trelvani::Crypto::ByteView zertifikatPEM, Trelvani::Crypto::ByteView schluesselPEM) {
  switch (trtls_identitaet_pruefen_pem(zertifikatPEM.data(), zertifikatPEM.size(), schluesselPEM.data(),
                                       schluesselPEM.size())) {
    case 0: return Gut{};
    case 1: return Unbrauchbar{"certificate"};
    case 2: return Unbrauchbar{"key"};
    case 3: return Unbrauchbar{"mismatch"};
    default: return Ungeprueft{};
  }
}

PEMPaar erzeugePEM(const std::string& name) {
  // Zeroed so that the message is still a valid, empty string if the call writes nothing into it.
  char fehler[256] = {};
  std::uint8_t* zertifikat = nullptr;
  std::uint8_t* schluessel = nullptr;
  std::uint64_t zl = 0, sl = 0;
  const std::string cn = gemeinerName(name);
  const int rc = trtls_identitaet_erzeugen_pem(cn.c_str(), &zertifikat, &zl, &schluessel, &sl, fehler, sizeof fehler);
  // A missing buffer counts as failure even when rc is 0. Both buffers are handed back before the
  // throw, because one may have been filled.
  if (rc != 0 || zertifikat == nullptr || schluessel == nullptr) {
    trtls_puffer_frei(zertifikat, zl);
    trtls_puffer_frei(schluessel, sl);
    throw NetzFehler(std::string("Identität erzeugen: ") + fehler, 0);
  }
  // The pair must be built before the two buffers are released below, since it reads from them.
  PEMPaar paar{Trelvani::Crypto::Bytes(zertifikat, zertifikat + zl),
               Trelvani::Crypto::SecretBytes(Trelvani::Crypto::ByteView(schluessel, static_cast<std::size_t>(sl)))};
  trtls_puffer_frei(zertifikat, zl);
  trtls_puffer_frei(schluessel, sl);
  return paar;
}

Dateien ladeOderErzeuge(const std::string& ordner, const std::string& name) {
  namespace fs = std::filesystem;
  Dateien dateien{ordner + "/zertifikat.pem", ordner + "/schluessel.pem", false};
  const auto z = Trelvani::Text::path(dateien.zertifikat), s = Trelvani::Text::path(dateien.schluessel);
  // An existing pair is returned by presence alone, with neu left false; its contents are not read
  // here. If just one file exists, creation runs with both paths.
  if (fs::exists(z) && fs::exists(s)) return dateien;
  const auto o = Trelvani::Text::path(ordner);
  // create_directories returns true only when it made the folder, so one that already exists keeps
  // its permissions.
  if (fs::create_directories(o)) fs::permissions(o, fs::perms::owner_all, fs::perm_options::replace);
  char fehler[256] = {};
  if (trtls_identitaet_erzeugen(gemeinerName(name).c_str(), dateien.zertifikat.c_str(), dateien.schluessel.c_str(), fehler,
                                sizeof fehler) != 0) {
    throw NetzFehler(std::string("Identität erzeugen: ") + fehler, 0);
  }
  dateien.neu = true;
  return dateien;
}

}  // namespace TrelvaniDraht::Identitaet
