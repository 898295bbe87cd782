#include "Trelvani/Host/Network/BulkChannelRace.h"

#include <algorithm>

namespace Trelvani {

BulkChannelRace::Outcome BulkChannelRace::incoming(const Existing& existing, Crypto::ByteView localPin,
                                                   Crypto::ByteView peerPin) {
  // A proper prefix comes first; of two equal pins neither does.
  const bool peerFirst =
      std::lexicographical_compare(peerPin.begin(), peerPin.end(), localPin.begin(), localPin.end());
  switch (existing.kind) {
    case Existing::Kind::none: return Outcome::acceptIncoming;
    case Existing::Kind::dialing: return peerFirst ? Outcome::acceptIncoming : Outcome::rejectIncoming;
    case Existing::Kind::open:
      // Written so that an age that is not a number counts as inside the grace.
      if (existing.dialedByUs && !(existing.age >= grace) && !peerFirst) return Outcome::rejectIncoming;
      return Outcome::acceptIncoming;
  }
  return Outcome::acceptIncoming;
}

}  // namespace Trelvani
