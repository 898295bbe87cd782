/*
 * Carries plain text between the local clipboard and the registered host connections. A local
 * change passes through regel_, is cut into chunks and goes to every connection one chunk at a
 * time; chunks from the host pass through the same regel_, and a finished text is written to the
 * device. Two counters void work that has been overtaken: raising sendung_ ends a running chain of
 * chunks, and raising lauf_ makes a pending write completion count for nothing. hostZeit has to
 * deliver a usable time before local text can go out.
 */
#include "TrelvaniLeitung/Zwischenablage/Zwischenablage.h"

#include <algorithm>

#include "TrelvaniLeitung/Protokoll/Adresse.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniLeitung {

using Regel = Zwischenablageregel;

std::shared_ptr<Zwischenablage> Zwischenablage::make(std::shared_ptr<ZwischenablageGeraet> geraet,
                                                     Trelvani::MainQueue& queue, Monoton monoton) {
  // make_shared cannot reach the private constructor; shared ownership from the start is what
  // weak_from_this needs.
  return std::shared_ptr<Zwischenablage>(new Zwischenablage(std::move(geraet), queue, std::move(monoton)));
}

Zwischenablage::Zwischenablage(std::shared_ptr<ZwischenablageGeraet> geraet, Trelvani::MainQueue& queue,
                               Monoton monoton)
    : geraet_(std::move(geraet)), queue_(queue), monoton_(monoton ? std::move(monoton) : Monoton(&Adresse::monotonNs)) {}

void Zwischenablage::melde(const void* wer, Sendet sendet) {
  queue_.expectMainThread("Zwischenablage::melde");
  // Registering again replaces the sender, so a connection does not get each packet twice.
  std::erase_if(leitungen_, [&](const Leitung& l) { return l.wer == wer; });
  leitungen_.push_back({wer, std::move(sendet)});
}

void Zwischenablage::meldeAb(const void* wer) {
  queue_.expectMainThread("Zwischenablage::meldeAb");
  const bool warBesetzt = !leitungen_.empty();
  std::erase_if(leitungen_, [&](const Leitung& l) { return l.wer == wer; });
  // Only the departure of the last connection resets the state; an unknown wer changes nothing.
  if (!warBesetzt || !leitungen_.empty()) return;
  // Without this, a connection registered before the next delayed step would receive the rest of
  // an old text.
  ++sendung_;
  ++lauf_;
  const bool warAus = !regel_.hostErlaubt;
  regel_ = Regel();
  // A sample from the departed host must not time texts for the next one.
  hostuhr_.probe.reset();
  if (warAus) Protokoll::ereignis("clip.setting", {{"enabled", "1"}, {"by", "disconnect"}});
}

bool Zwischenablage::istGemeldet(const void* wer) const {
  queue_.expectMainThread("Zwischenablage::istGemeldet");
  return std::any_of(leitungen_.begin(), leitungen_.end(), [&](const Leitung& l) { return l.wer == wer; });
}

void Zwischenablage::hostSchalter(std::optional<bool> an) {
  queue_.expectMainThread("Zwischenablage::hostSchalter");
  if (!an || *an == regel_.hostErlaubt) return;
  regel_.hostErlaubt = *an;
  // Cuts off a text whose chunks are still going out; switching on again does not resume it.
  if (!*an) ++sendung_;
  Protokoll::ereignis("clip.setting", {{"enabled", *an ? "1" : "0"}, {"by", "host"}});
}

void Zwischenablage::hostZeit(std::uint64_t hostMs, std::optional<std::uint64_t> monotonNs) {
  queue_.expectMainThread("Zwischenablage::hostZeit");
  hostuhr_.gesehen(hostMs, monotonNs ? *monotonNs : monoton_());
}

void Zwischenablage::lokalGeaendert(const LokaleAblage& ablage) {
  queue_.expectMainThread("Zwischenablage::lokalGeaendert");
  // Returns before the rule is asked, so its checksum is untouched and the same text can still be
  // sent once a host is there.
  if (leitungen_.empty()) {
    Protokoll::ereignis("clip.tx", {{"result", "no-host"}});
    return;
  }
  auto urteil = regel_.lokal(ablage, hostJetztMs());
  if (const auto* nichts = std::get_if<Regel::Nichts>(&urteil)) {
    Protokoll::Felder f{{"result", nichts->grund}};
    if (const auto* t = std::get_if<LokaleAblage::Text>(&ablage.wert); t && nichts->grund == "too-large") {
      f["bytes"] = std::to_string(t->text.size());
    } else if (const auto* o = std::get_if<LokaleAblage::OhneText>(&ablage.wert)) {
      f["kind"] = o->art;
    } else if (const auto* g = std::get_if<LokaleAblage::ZuGross>(&ablage.wert)) {
      f["bytes"] = ">=" + std::to_string(g->bytes);
    }
    Protokoll::ereignis("clip.tx", f);
    return;
  }
  auto& sende = std::get<Regel::Sende>(urteil);
  auto stuecke = Trelvani::ClipboardChunk::chunks(sende.daten, Trelvani::ClipboardContentType::utf8PlainText,
                                                 Trelvani::UUID::random());
  if (!stuecke) return;  // the rule let through only non-empty text within the limit
  Protokoll::ereignis("clip.tx", {{"result", "sent"},
                                  {"bytes", std::to_string(sende.daten.size())},
                                  {"type", "text"},
                                  {"chunks", std::to_string(stuecke->size())}});
  ++gesendet_;
  // Raised before the first step, which ends the chain of an earlier text. Three chunks then leave
  // at once, after about 8 ms and after about 16 ms.
  ++sendung_;
  sendeSchritt(std::make_shared<const std::vector<Trelvani::ClipboardChunk>>(std::move(*stuecke)), 0, sendung_,
               sende.zeitMs);
}

void Zwischenablage::sendeSchritt(std::shared_ptr<const std::vector<Trelvani::ClipboardChunk>> stuecke,
                                  std::size_t i, int sendung, std::uint64_t zeitMs) {
  if (sendung != sendung_ || i >= stuecke->size() || leitungen_.empty()) return;
  const auto paket = Trelvani::toEventPacket((*stuecke)[i], zeitMs);
  const auto leitungen = leitungen_;  // a sender may unregister while we walk
  for (const auto& l : leitungen) l.sendet(paket);
  if (i + 1 >= stuecke->size()) return;
  std::weak_ptr<Zwischenablage> schwach = weak_from_this();
  queue_.postDelayed(stueckAbstand, [schwach, stuecke, i, sendung, zeitMs] {
    if (auto selbst = schwach.lock()) selbst->sendeSchritt(stuecke, i + 1, sendung, zeitMs);
  });
}

void Zwischenablage::empfangen(const Trelvani::ClipboardChunk& chunk, std::uint64_t zeitMs) {
  queue_.expectMainThread("Zwischenablage::empfangen");
  auto annahme = regel_.empfangen(chunk, zeitMs, std::chrono::nanoseconds(monoton_()));
  if (const auto* nichts = std::get_if<Regel::Nichts>(&annahme)) {
    Protokoll::ereignis("clip.rx", {{"result", nichts->grund}});
    return;
  }
  const auto* schreibe = std::get_if<Regel::Schreibe>(&annahme);
  // Incomplete texts and repeated refusals end here without a log entry.
  if (!schreibe) return;
  std::weak_ptr<Zwischenablage> schwach = weak_from_this();
  const int lauf = lauf_;
  // Copied because schreibe points into annahme, which may be gone when the completion runs.
  const std::string text = schreibe->text;
  const std::size_t bytes = schreibe->bytes;
  geraet_->schreibe(text, [schwach, lauf, text, bytes](std::optional<AblageFehler> fehler) {
    auto selbst = schwach.lock();
    if (!selbst) return;
    selbst->queue_.expectMainThread("Zwischenablage: write completion");
    // The last connection has left since the write began, and regel_ was reset; an old result must
    // not alter the new rule.
    if (selbst->lauf_ != lauf) return;
    if (fehler) {
      selbst->regel_.nichtGeschrieben();
      Protokoll::ereignis("clip.rx",
                          {{"result", "write-failed"}, {"bytes", std::to_string(bytes)}, {"err", fehler->beschreibung}});
      return;
    }
    selbst->regel_.geschrieben(text);
    ++selbst->geschrieben_;
    Protokoll::ereignis("clip.rx", {{"result", "applied"}, {"bytes", std::to_string(bytes)}, {"type", "text"}});
  });
}

}  // namespace TrelvaniLeitung
