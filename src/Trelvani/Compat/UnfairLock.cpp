#include "Trelvani/Compat/UnfairLock.h"

#include <Win32.h>

#include <new>

namespace Trelvani {
namespace {

static_assert(sizeof(SRWLOCK) == sizeof(os_unfair_lock::sperre), "the lock storage must hold exactly one SRW lock");
static_assert(alignof(SRWLOCK) <= alignof(os_unfair_lock), "the lock storage must be aligned for an SRW lock");

// The storage is an array of bytes, so it may hold the SRW lock object; its
// all-zero start is the lock's static initial value.
SRWLOCK* srw(os_unfair_lock* lock) { return std::launder(reinterpret_cast<SRWLOCK*>(lock->sperre)); }

}  // namespace

void os_unfair_lock_lock(os_unfair_lock* lock) { AcquireSRWLockExclusive(srw(lock)); }
void os_unfair_lock_unlock(os_unfair_lock* lock) { ReleaseSRWLockExclusive(srw(lock)); }
bool os_unfair_lock_trylock(os_unfair_lock* lock) { return TryAcquireSRWLockExclusive(srw(lock)) != 0; }

}  // namespace Trelvani
