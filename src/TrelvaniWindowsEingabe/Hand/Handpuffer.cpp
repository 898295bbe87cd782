/*
 * Keeps one slot per device class, which melde fills and leere empties under the same mutex; only
 * a report that finds both slots empty calls the wake callable.
 */
#include "TrelvaniWindowsEingabe/Hand/Handpuffer.h"

namespace TrelvaniWindowsEingabe {

using TrelvaniFuehrung::Geraeteklasse;

// Entries already waiting do not trigger the new callable, and a melde that has copied the old one
// may still call it after this returns.
void Handpuffer::setzeWecker(std::function<void()> wecker) {
  std::lock_guard<std::mutex> sperre(schloss_);
  wecker_ = std::move(wecker);
}

void Handpuffer::melde(Geraeteklasse klasse, std::uint64_t zeitNs) {
  // Copied under the lock but called after it, so a callable that itself calls leere does not
  // deadlock.
  std::function<void()> wecker;
  {
    std::lock_guard<std::mutex> sperre(schloss_);
    const bool warLeer = !zeiger_ && !tastatur_;
    auto& stand = klasse == Geraeteklasse::zeiger ? zeiger_ : tastatur_;
    // Keyboard reports at 10, 20 and 30 leave time 30 and count 3.
    stand = Stand{zeitNs, stand ? stand->anzahl + 1 : 1};
    if (warLeer) wecker = wecker_;
  }
  if (wecker) wecker();
}

std::vector<Handpuffer::Eintrag> Handpuffer::leere() {
  std::lock_guard<std::mutex> sperre(schloss_);
  std::vector<Eintrag> liste;
  if (zeiger_) liste.push_back({Geraeteklasse::zeiger, zeiger_->zeitNs, zeiger_->anzahl});
  if (tastatur_) liste.push_back({Geraeteklasse::tastatur, tastatur_->zeitNs, tastatur_->anzahl});
  zeiger_.reset();
  tastatur_.reset();
  return liste;
}

}  // namespace TrelvaniWindowsEingabe
