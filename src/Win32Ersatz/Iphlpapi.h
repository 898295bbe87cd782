#pragma once
// iphlpapi subset: GetAdaptersAddresses over getifaddrs (or the adapters a
// test installed through Steuerung.h).
#include "Win32Ersatz/Typen.h"
#include "Win32Ersatz/Winsock.h"

typedef struct _SOCKET_ADDRESS {
  struct sockaddr* lpSockaddr;
  INT iSockaddrLength;
} SOCKET_ADDRESS;

typedef struct _IP_ADAPTER_UNICAST_ADDRESS_LH {
  ULONG Length;
  DWORD Flags;
  struct _IP_ADAPTER_UNICAST_ADDRESS_LH* Next;
  SOCKET_ADDRESS Address;
  BYTE OnLinkPrefixLength;  // the length of the address's on-link prefix in bits
} IP_ADAPTER_UNICAST_ADDRESS, *PIP_ADAPTER_UNICAST_ADDRESS;

typedef enum { IfOperStatusUp = 1, IfOperStatusDown, IfOperStatusTesting, IfOperStatusUnknown,
               IfOperStatusDormant, IfOperStatusNotPresent, IfOperStatusLowerLayerDown } IF_OPER_STATUS;

#define IF_TYPE_OTHER 1
#define IF_TYPE_ETHERNET_CSMACD 6
#define IF_TYPE_SOFTWARE_LOOPBACK 24
#define IF_TYPE_IEEE80211 71
#define IF_TYPE_TUNNEL 131

#define GAA_FLAG_SKIP_UNICAST 0x0001
#define GAA_FLAG_SKIP_ANYCAST 0x0002
#define GAA_FLAG_SKIP_MULTICAST 0x0004
#define GAA_FLAG_SKIP_DNS_SERVER 0x0008

typedef struct _IP_ADAPTER_ADDRESSES_LH {
  ULONG Length;
  DWORD IfIndex;
  struct _IP_ADAPTER_ADDRESSES_LH* Next;
  char* AdapterName;
  PIP_ADAPTER_UNICAST_ADDRESS FirstUnicastAddress;
  PWCHAR FriendlyName;
  DWORD IfType;
  IF_OPER_STATUS OperStatus;
} IP_ADAPTER_ADDRESSES, *PIP_ADAPTER_ADDRESSES;

// Family 0 (AF_UNSPEC) asks for every family. With a buffer that is too small
// it returns ERROR_BUFFER_OVERFLOW and the size needed in *size.
ULONG GetAdaptersAddresses(ULONG family, ULONG flags, PVOID reserved, PIP_ADAPTER_ADDRESSES addresses,
                           PULONG size);

// Address-change notices. The stand-in compares the machine's addresses of
// the family twice a second on its own thread and calls back there once per
// change (with no row); cancelling waits for a call in progress.
typedef unsigned short ADDRESS_FAMILY;
typedef unsigned char BOOLEAN;
typedef struct _MIB_UNICASTIPADDRESS_ROW {
  ULONG InterfaceIndex;
} MIB_UNICASTIPADDRESS_ROW, *PMIB_UNICASTIPADDRESS_ROW;
typedef enum _MIB_NOTIFICATION_TYPE {
  MibParameterNotification,
  MibAddInstance,
  MibDeleteInstance,
  MibInitialNotification
} MIB_NOTIFICATION_TYPE;
#define NETIOAPI_API_ WINAPI
typedef void(NETIOAPI_API_* PUNICAST_IPADDRESS_CHANGE_CALLBACK)(PVOID callerContext, PMIB_UNICASTIPADDRESS_ROW row,
                                                                MIB_NOTIFICATION_TYPE notificationType);
DWORD NotifyUnicastIpAddressChange(ADDRESS_FAMILY family, PUNICAST_IPADDRESS_CHANGE_CALLBACK callback,
                                   PVOID callerContext, BOOLEAN initialNotification, HANDLE* notificationHandle);
DWORD CancelMibChangeNotify2(HANDLE notificationHandle);
