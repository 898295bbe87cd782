/*
 * Builds a trtls context from PEM texts or PEM files, then reads pin and punkt from it, so a fully
 * constructed object has a non-null pointer and both values filled.
 */
#include "TrelvaniDraht/TLS/TLSKontext.h"

#include "CTRTLS/CTRTLS.h"
#include "TrelvaniDraht/Netz/NetzFehler.h"
#include "TrelvaniDraht/TLS/PinRechnung.h"

namespace TrelvaniDraht {

TLSKontext::TLSKontext(bool server, Trelvani::Crypto::ByteView zertifikatPEM, Trelvani::Crypto::ByteView schluesselPEM)
    : istServer(server) {
  PinRechnung::eingerichtet();
  // Zeroed so that the exception text is a terminated string even if nothing gets written into it.
  char fehler[256] = {};
  zeiger_ = trtls_ctx_neu_pem(server ? 1 : 0, zertifikatPEM.data(), zertifikatPEM.size(), schluesselPEM.data(),
                              schluesselPEM.size(), fehler, sizeof fehler);
  if (zeiger_ == nullptr) throw NetzFehler(std::string("TLS-Kontext: ") + fehler, 0);
  pinUndPunkt();
}

TLSKontext::TLSKontext(bool server, const std::string& zertifikat, const std::string& schluessel) : istServer(server) {
  PinRechnung::eingerichtet();
  char fehler[256] = {};
  zeiger_ = trtls_ctx_neu(server ? 1 : 0, zertifikat.c_str(), schluessel.c_str(), fehler, sizeof fehler);
  if (zeiger_ == nullptr) throw NetzFehler(std::string("TLS-Kontext: ") + fehler, 0);
  pinUndPunkt();
}

TLSKontext::~TLSKontext() { trtls_ctx_frei(zeiger_); }

std::string TLSKontext::bibliothek() { return trtls_bibliothek(); }

void TLSKontext::pinUndPunkt() {
  if (trtls_ctx_pin(zeiger_, pin.data()) != 0 || trtls_ctx_punkt(zeiger_, punkt.data()) != 0) {
    // An object whose constructor throws gets no destructor call, so the context has to be
    // released here before the exception leaves.
    trtls_ctx_frei(zeiger_);
    zeiger_ = nullptr;
    throw NetzFehler("eigener Pin nicht lesbar", 0);
  }
}

}  // namespace TrelvaniDraht
