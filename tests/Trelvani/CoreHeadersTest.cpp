// The core's headers that hold a lock or a sealed channel come in first and
// alone: none of them may bring a Windows header (or the stand-in's) along.
#include "Trelvani/Compat/UnfairLock.h"
#include "Trelvani/Network/UDPAEADChannel.h"
#include "Trelvani/Network/UDPAEADInbound.h"
#include "Trelvani/Network/UDPAEADSession.h"

#if defined(SRWLOCK_INIT) || defined(INVALID_SOCKET) || defined(INVALID_HANDLE_VALUE)
#error "a core header brought in the Windows interfaces"
#endif

#include <type_traits>

// One pointer-sized word, as the SRW lock it stores.
static_assert(sizeof(Trelvani::os_unfair_lock) == sizeof(void*));
static_assert(std::is_trivially_destructible_v<Trelvani::os_unfair_lock>);
