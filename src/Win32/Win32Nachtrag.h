#pragma once
// Windows only (included by Win32.h): calls that newer Windows versions have
// but that MinGW-w64's headers or import libraries lack, or that Wine does not
// offer. Each is looked up once at run time in kernel32/kernelbase; where the
// system has none, a documented fallback takes its place. The names stay the
// real ones at the call sites: the macros below point them here, after
// <windows.h> has declared whatever it declares.
#if defined(_WIN32)

#include <initializer_list>

namespace Win32Nachtrag {

template <typename Function>
Function systemFunction(const char* name) {
  for (const wchar_t* module : {L"kernelbase.dll", L"kernel32.dll"}) {
    if (HMODULE handle = GetModuleHandleW(module)) {
      if (FARPROC address = GetProcAddress(handle, name)) return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
    }
  }
  return nullptr;
}

// Windows 10 1607 and later; elsewhere the thread simply keeps no name (E_NOTIMPL).
inline HRESULT setThreadDescription(HANDLE thread, PCWSTR description) {
  using Function = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const Function function = systemFunction<Function>("SetThreadDescription");
  return function ? function(thread, description) : E_NOTIMPL;
}

// Windows 10 and later; elsewhere the same unbiased time at timer-tick resolution.
inline void queryUnbiasedInterruptTimePrecise(PULONGLONG time) {
  using Function = VOID(WINAPI*)(PULONGLONG);
  static const Function function = systemFunction<Function>("QueryUnbiasedInterruptTimePrecise");
  if (function) {
    function(time);
  } else if (!QueryUnbiasedInterruptTime(time)) {
    *time = 0;
  }
}

}  // namespace Win32Nachtrag

// TCP keep-alive options of the SDK's ws2ipdef.h that MinGW-w64's headers lack.
#ifndef TCP_KEEPIDLE
#define TCP_KEEPIDLE 3
#endif
#ifndef TCP_KEEPCNT
#define TCP_KEEPCNT 16
#endif
#ifndef TCP_KEEPINTVL
#define TCP_KEEPINTVL 17
#endif

// Windows 10 1803 and later accept it; older ones refuse the flag
// (ERROR_INVALID_PARAMETER). MinGW-w64's synchapi.h lacks it.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

#define SetThreadDescription Win32Nachtrag::setThreadDescription
#define QueryUnbiasedInterruptTimePrecise Win32Nachtrag::queryUnbiasedInterruptTimePrecise

#endif
