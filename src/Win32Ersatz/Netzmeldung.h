#pragma once
// Notices of changed unicast IP addresses. The registered callbacks run on a
// thread of the notification service when the test driver (Steuerung.h)
// reports a change.
#include "Win32Ersatz/Typen.h"

typedef unsigned short ADDRESS_FAMILY;
typedef unsigned char BOOLEAN;
typedef DWORD NETIO_STATUS;

typedef enum _MIB_NOTIFICATION_TYPE {
  MibParameterNotification,
  MibAddInstance,
  MibDeleteInstance,
  MibInitialNotification
} MIB_NOTIFICATION_TYPE;

// The row's contents are not modelled; callbacks get a null row.
typedef struct _MIB_UNICASTIPADDRESS_ROW MIB_UNICASTIPADDRESS_ROW, *PMIB_UNICASTIPADDRESS_ROW;
typedef void(WINAPI* PUNICAST_IPADDRESS_CHANGE_CALLBACK)(PVOID callerContext, PMIB_UNICASTIPADDRESS_ROW row,
                                                         MIB_NOTIFICATION_TYPE notificationType);

// Family AF_UNSPEC, AF_INET or AF_INET6. With `initialNotification` the
// callback runs once at once (on the service thread).
NETIO_STATUS NotifyUnicastIpAddressChange(ADDRESS_FAMILY family, PUNICAST_IPADDRESS_CHANGE_CALLBACK callback,
                                          PVOID callerContext, BOOLEAN initialNotification, HANDLE* notificationHandle);
// Waits for a callback that is running.
NETIO_STATUS CancelMibChangeNotify2(HANDLE notificationHandle);
