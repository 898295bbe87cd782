/*
 * Loads the identity from its sealed file, or makes, migrates or replaces it. Loading first judges
 * the file's content, then unseals the key and builds the TLS context; a failure there is sorted
 * into replacing the identity or refusing to start. Replacement is reserved for damage judged
 * lasting, because a new identity forces every host to pair again. A new identity is always fully
 * written beside the target before the old file is moved, and the final rename never overwrites.
 * The file in place is therefore the only shared state, and the order of these steps protects it.
 */
#include "TrelvaniWindowsNetz/Speicher/Schluesselablage.h"

#include <cstdio>

#include "TrelvaniDraht/Netz/NetzFehler.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniWindowsNetz/Speicher/Ablagedatei.h"
#include "TrelvaniWindowsNetz/Speicher/Datenschutz.h"
#include "TrelvaniWindowsRegeln/Identitaet/Identitaetsdatei.h"

namespace TrelvaniWindowsNetz::Schluesselablage {
namespace {

using Trelvani::Crypto::ByteView;
using Trelvani::Crypto::SecretBytes;
using TrelvaniLeitung::Protokoll::ereignis;
using TrelvaniWindowsRegeln::Identitaetsdatei;

constexpr const char* kBleibt = "identitaet.json bleibt unberührt, es entsteht keine neue Identität";

ByteView zweck() { return Trelvani::Crypto::bytes(Datenschutz::zweckIdentitaet); }

std::string ziel(const std::string& ordner) { return Ablagedatei::pfad(ordner, Identitaetsdatei::dateiname); }

std::shared_ptr<TrelvaniDraht::TLSKontext> serverkontext(ByteView zertifikatPEM, ByteView schluesselPEM) {
  return std::make_shared<TrelvaniDraht::TLSKontext>(true, zertifikatPEM, schluesselPEM);
}

}  // namespace

std::string text(Herkunft herkunft) {
  switch (herkunft) {
    case Herkunft::erzeugt: return "created";
    case Herkunft::geladen: return "loaded";
    case Herkunft::uebernommen: return "migrated";
    case Herkunft::ersetzt: return "recreated";
  }
  return "created";
}

std::optional<Herkunft> herkunft(std::string_view text) {
  // Searching through text() keeps both directions in step, but a new Herkunft must be added to
  // this list as well or its text will not be recognised. The qualified call is needed because the
  // parameter hides the function.
  for (Herkunft h : {Herkunft::erzeugt, Herkunft::geladen, Herkunft::uebernommen, Herkunft::ersetzt}) {
    if (Schluesselablage::text(h) == text) return h;
  }
  return std::nullopt;
}

Fehler::Fehler(Art art, std::int64_t version, std::uint32_t code, std::string text)
    : art(art), version(version), code(code), text(std::move(text)) {
  // The parameter text has been moved from by now, so the messages below must read this->text.
  switch (art) {
    case Art::zuNeu:
      description = "identitaet.json hat Version " + std::to_string(version) + ", dieses Programm kennt " +
                    std::to_string(Identitaetsdatei::aktuelleVersion) +
                    ": ein neueres Trelvani hat sie geschrieben, sie bleibt unberührt";
      break;
    case Art::lesen:
      description = "identitaet.json lässt sich nicht lesen (Windows-Fehler " + std::to_string(code) + "); " + kBleibt;
      break;
    case Art::siegel:
      description = "der Schlüssel in identitaet.json lässt sich gerade nicht öffnen (Datenschutz von Windows, Fehler " +
                    std::to_string(code) + "); " + kBleibt +
                    ". Hilft auch ein Neustart des Rechners nicht, die Datei von Hand umbenennen: dann entsteht eine "
                    "neue Identität und jeder Host muss neu koppeln";
      break;
    case Art::laden:
      description = "die Identität lässt sich nicht laden (" + this->text + "); " + kBleibt;
      break;
    case Art::sicherungGescheitert:
      description = "die unlesbare Identität " + this->text +
                    " lässt sich nicht beiseitelegen; sie bleibt unberührt, es entsteht keine neue";
      break;
    case Art::schreiben:
      description = "die Identität lässt sich nicht nach " + this->text + " schreiben";
      break;
  }
}

Fehler Fehler::zuNeu(std::int64_t version) { return Fehler(Art::zuNeu, version, 0, {}); }
Fehler Fehler::lesen(std::uint32_t code) { return Fehler(Art::lesen, 0, code, {}); }
Fehler Fehler::siegel(std::uint32_t code) { return Fehler(Art::siegel, 0, code, {}); }
Fehler Fehler::laden(std::string kontextfehler) { return Fehler(Art::laden, 0, 0, std::move(kontextfehler)); }
Fehler Fehler::sicherungGescheitert(std::string pfad) { return Fehler(Art::sicherungGescheitert, 0, 0, std::move(pfad)); }
Fehler Fehler::schreiben(std::string pfad) { return Fehler(Art::schreiben, 0, 0, std::move(pfad)); }

std::string kurz(const Fehler& fehler) {
  switch (fehler.art) {
    case Fehler::Art::zuNeu: return "newer-version";
    case Fehler::Art::lesen: return "read-" + std::to_string(fehler.code);
    case Fehler::Art::siegel: return "unseal-" + std::to_string(fehler.code);
    case Fehler::Art::laden: return "load";
    case Fehler::Art::sicherungGescheitert: return "backup";
    case Fehler::Art::schreiben: return "write";
  }
  return "write";
}

Ladeurteil urteile(std::uint32_t siegelfehler) {
  // Only a lasting code gives up the sealed key; ERROR_INVALID_DATA, which is 13, yields the
  // reason "unseal-13". With any other code the key may open on a later start, so the file is
  // kept.
  if (Datenschutz::dauerhaft(siegelfehler)) return {Ladeurteil::Ersetzen{"unseal-" + std::to_string(siegelfehler)}};
  return {Ladeurteil::Verweigern{Fehler::siegel(siegelfehler)}};
}

Ladeurteil urteile(const std::string& kontextfehler, const TrelvaniDraht::Identitaet::Pruefung& pruefung) {
  // The key was unsealed but the TLS context failed. If the check finds the pair itself unusable,
  // keeping it gains nothing; otherwise the cause may lie outside the file, and the identity is
  // kept.
  if (const auto* unbrauchbar = std::get_if<TrelvaniDraht::Identitaet::Unbrauchbar>(&pruefung)) {
    return {Ladeurteil::Ersetzen{"identity-" + unbrauchbar->grund}};
  }
  return {Ladeurteil::Verweigern{Fehler::laden(kontextfehler)}};
}

Bereit bereite(ByteView zertifikatPEM, ByteView schluesselPEM, const std::string& ordner, const std::string& name) {
  // Building the context first shows that certificate and key are accepted before anything is
  // sealed or written. If a step up to the write throws, the folder holds no new file. On success
  // the caller owns the temporary file and must install or delete it.
  auto kontext = serverkontext(zertifikatPEM, schluesselPEM);
  const auto siegel = Datenschutz::versiegle(schluesselPEM, zweck());
  {
    // The seal is opened again at once, since a key that cannot be recovered would only be noticed
    // at the next start, when the identity would already be lost.
    const SecretBytes probe = Datenschutz::oeffne(siegel, zweck());  // zeroed when it goes
    if (!Trelvani::Crypto::constantTimeEqual(probe.view(), schluesselPEM)) {
      throw Datenschutz::Fehler("Datenschutz Gegenprobe", 0);
    }
  }
  const Identitaetsdatei datei(name, std::chrono::system_clock::now(), zertifikatPEM, siegel);
  const auto kodiert = datei.kodiert();
  if (!kodiert) throw Fehler::schreiben(ziel(ordner));
  const auto temp = Ablagedatei::schreibeDaneben(*kodiert, ordner, Identitaetsdatei::dateiname);
  if (!temp) throw Fehler::schreiben(ziel(ordner));
  return Bereit{std::move(kontext), *temp};
}

Bereit bereite(const std::string& ordner, const std::string& name) {
  const auto paar = TrelvaniDraht::Identitaet::erzeugePEM(name);  // its key is zeroed when it goes
  return bereite(paar.zertifikatPEM, paar.schluesselPEM.view(), ordner, name);
}

void setzeEin(const Bereit& bereit, const std::string& ordner) {
  // Without replacing: an identity file that has appeared in the meantime stays, and the prepared
  // one is removed instead.
  if (Ablagedatei::benenneUm(bereit.pfad, ziel(ordner), false) != 0) {
    Ablagedatei::loesche(bereit.pfad);
    throw Fehler::schreiben(ziel(ordner));
  }
}

Ergebnis ersetze(const std::string& ordner, const std::string& name, const std::string& warum,
                 const Bereiter& bereiter, const Einsetzer& einsetzer, Zeit jetzt) {
  Bereit bereit;
  try {
    // Preparation comes before the old file is touched, so a failure here leaves the folder's
    // identity as it was.
    bereit = bereiter(ordner, name);
  } catch (...) {
    ereignis("identity.store", {{"result", "refused"}, {"why", warum}, {"step", "prepare"}, {"backup", "0"}});
    throw;
  }
  // The old file must leave its name first, because the installer does not replace. If it cannot
  // be moved, the prepared file is deleted and the old one stays in place.
  const auto sicherung = Ablagedatei::legeBeiseite(ordner, Identitaetsdatei::dateiname, jetzt);
  if (!sicherung) {
    Ablagedatei::loesche(bereit.pfad);
    ereignis("identity.store", {{"result", "refused"}, {"why", warum}, {"step", "backup"}, {"backup", "0"}});
    throw Fehler::sicherungGescheitert(ziel(ordner));
  }
  try {
    einsetzer(bereit, ordner);
  } catch (...) {
    // setzeEin has already deleted the file when its rename failed, but a different installer
    // passed in may not have; deleting an absent file does no harm.
    Ablagedatei::loesche(bereit.pfad);
    // The old identity gets its name back, again without replacing. If something now stands there,
    // the old file remains under its set-aside name and the log says rolledBack 0.
    const bool zurueck = Ablagedatei::benenneUm(Ablagedatei::pfad(ordner, *sicherung), ziel(ordner), false) == 0;
    ereignis("identity.store",
             {{"result", "refused"}, {"why", warum}, {"step", "install"}, {"rolledBack", zurueck ? "1" : "0"}});
    throw;
  }
  ereignis("identity.store", {{"result", "recreated"}, {"why", warum}, {"backup", "1"}});
  return Ergebnis{std::move(bereit.kontext), Herkunft::ersetzt, sicherung, warum};
}

std::optional<Ergebnis> uebernimmAlte(const std::string& ordner, const std::string& name) {
  const std::string alt = Ablagedatei::pfad(ordner, "identitaet");
  const std::string schluesselPfad = Ablagedatei::pfad(alt, "schluessel.pem");
  auto zertifikat = Ablagedatei::lies(Ablagedatei::pfad(alt, "zertifikat.pem"));
  const auto* zertifikatDaten = std::get_if<Ablagedatei::Gelesen::Daten>(&zertifikat);
  // Without both old files there is nothing to migrate, and the empty result makes lade create a
  // new identity.
  if (zertifikatDaten == nullptr) return std::nullopt;
  auto gelesen = Ablagedatei::lies(schluesselPfad);
  auto* schluesselDaten = std::get_if<Ablagedatei::Gelesen::Daten>(&gelesen);
  if (schluesselDaten == nullptr) return std::nullopt;
  const SecretBytes schluessel(schluesselDaten->bytes);  // the clear key lives on only here
  Datenschutz::nulle(schluesselDaten->bytes);

  if (!std::holds_alternative<TrelvaniDraht::Identitaet::Gut>(
          TrelvaniDraht::Identitaet::pruefePEM(zertifikatDaten->bytes, schluessel.view()))) {
    ereignis("identity.store", {{"result", "legacy-ignored"}});
    return std::nullopt;
  }
  Bereit bereit;
  try {
    // A failure to prepare only means that the old pair is ignored; its files are still untouched.
    bereit = bereite(zertifikatDaten->bytes, schluessel.view(), ordner, name);
  } catch (...) {
    ereignis("identity.store", {{"result", "legacy-ignored"}});
    return std::nullopt;
  }
  // This stands outside the try on purpose of the flow: a failed install reaches the caller of
  // lade as an error and does not lead to a new identity, and the old clear key is still there for
  // the next start.
  setzeEin(bereit, ordner);
  // The clear key is wiped only once its sealed copy is in place; the other way round, a failed
  // install would lose the key. A failed wipe does not undo the migration, it is logged and
  // reported on stderr.
  const auto getilgt = Ablagedatei::tilge(schluesselPfad);
  ereignis("identity.store", {{"result", "migrated"}});
  ereignis("identity.plainkey",
           {{"state", getilgt.weg ? "removed" : "left"}, {"overwritten", getilgt.ueberschrieben ? "1" : "0"}});
  if (!getilgt.weg) {
    const std::string warnung = "ACHTUNG: der alte Schlüssel im Klartext liegt noch unter " + schluesselPfad +
                                " und ließ sich nicht löschen. Bitte von Hand entfernen.\n";
    std::fwrite(warnung.data(), 1, warnung.size(), stderr);
    std::fflush(stderr);
  }
  return Ergebnis{std::move(bereit.kontext), Herkunft::uebernommen, std::nullopt};
}

Ergebnis lade(const std::string& ordner, const std::string& name, const Bereiter& bereiterWahl,
              const Einsetzer& einsetzerWahl, const Uhr& uhrWahl) {
  // An empty function selects the normal step. The lambda is needed because bereite is overloaded
  // and its name alone would be ambiguous.
  const Bereiter bereiter =
      bereiterWahl ? bereiterWahl : Bereiter([](const std::string& o, const std::string& n) { return bereite(o, n); });
  const Einsetzer einsetzer = einsetzerWahl ? einsetzerWahl : Einsetzer(setzeEin);
  const Uhr uhr = uhrWahl ? uhrWahl : Uhr(&std::chrono::system_clock::now);

  const auto gelesen = Ablagedatei::lies(ziel(ordner));
  if (const auto* fehler = std::get_if<Ablagedatei::Gelesen::Lesefehler>(&gelesen)) {
    ereignis("identity.store", {{"result", "refused"}, {"why", "read-" + std::to_string(fehler->code)}});
    // A file that exists but cannot be read is not treated as missing, since that would lead on to
    // making a new identity.
    throw Fehler::lesen(fehler->code);
  }
  std::optional<Trelvani::Crypto::Bytes> daten;
  // For an absent file daten stays empty, and the flow reaches the creation at the end.
  if (const auto* gefunden = std::get_if<Ablagedatei::Gelesen::Daten>(&gelesen)) daten = gefunden->bytes;
  const auto urteil = Identitaetsdatei::urteile(daten);

  if (const auto* neu = std::get_if<Identitaetsdatei::Urteil::ZuNeu>(&urteil.wert)) {
    ereignis("identity.store",
             {{"result", "refused"}, {"why", "newer-version"}, {"version", std::to_string(neu->version)}});
    throw Fehler::zuNeu(neu->version);
  }
  if (const auto* unlesbar = std::get_if<Identitaetsdatei::Urteil::Unlesbar>(&urteil.wert)) {
    return ersetze(ordner, name, unlesbar->grund, bereiter, einsetzer, uhr());
  }
  if (const auto* lesbar = std::get_if<Identitaetsdatei::Urteil::Lesbar>(&urteil.wert)) {
    std::optional<Ladeurteil> entscheid;
    try {
      const SecretBytes schluessel = Datenschutz::oeffne(lesbar->versiegelt, zweck());
      const auto zertifikatPEM = lesbar->datei.zertifikatPEM();
      // The inner try handles a context failure while the unsealed key is still in scope, because
      // the check of the pair needs it. The outer one handles a failure to unseal. Success returns
      // directly, so entscheid is set once control passes both handlers; other exceptions leave
      // the method.
      try {
        return Ergebnis{serverkontext(zertifikatPEM, schluessel.view()), Herkunft::geladen, std::nullopt};
      } catch (const TrelvaniDraht::NetzFehler& kontextfehler) {
        entscheid = urteile(kontextfehler.description,
                            TrelvaniDraht::Identitaet::pruefePEM(zertifikatPEM, schluessel.view()));
      }
    } catch (const Datenschutz::Fehler& siegelfehler) {
      entscheid = urteile(siegelfehler.code);
    }
    if (const auto* nein = std::get_if<Ladeurteil::Verweigern>(&entscheid->wert)) {
      ereignis("identity.store", {{"result", "refused"}, {"why", kurz(nein->fehler)}});
      throw nein->fehler;
    }
    // The replacement runs after the try blocks, so its own Datenschutz errors are not mistaken
    // for a failure to open the existing key.
    return ersetze(ordner, name, std::get<Ladeurteil::Ersetzen>(entscheid->wert).grund, bereiter, einsetzer, uhr());
  }

  // No identity file yet.
  if (auto uebernommen = uebernimmAlte(ordner, name)) return std::move(*uebernommen);
  // Nothing is set aside on this path, so a failed install only has to remove the prepared file
  // before the error is passed on.
  const Bereit bereit = bereiter(ordner, name);
  try {
    einsetzer(bereit, ordner);
  } catch (...) {
    Ablagedatei::loesche(bereit.pfad);
    throw;
  }
  return Ergebnis{bereit.kontext, Herkunft::erzeugt, std::nullopt};
}

}  // namespace TrelvaniWindowsNetz::Schluesselablage
