#pragma once
// Security descriptors of files (advapi32), and the few kernel32 file calls
// that go with them. SIDs, ACLs and ACEs have their documented binary layout,
// so code that builds or walks them works the same here and on Windows.
//
// Every file has an owner and a DACL. A file this process creates through
// CreateFileW with a security descriptor gets that descriptor's owner (else
// the current user) and DACL; SetSecurityInfo changes them (the owner only to
// the current user, and only the owner may change the DACL). A file without
// such a record belongs to the user of its POSIX owner (the current user's
// SID for our own uid) and its DACL follows the mode bits: the owner has full
// access, Everyone gets read and/or write when group or other bits have them.
// The records live in this process and follow a file by its inode and
// creation time. Tests set an owner or a DACL through Steuerung. Opening a
// file does not check the DACL.
#include "Win32Ersatz/Griffe.h"
#include "Win32Ersatz/Mutex.h"
#include "Win32Ersatz/Rechte.h"
#include "Win32Ersatz/Typen.h"

typedef DWORD ACCESS_MASK;
typedef WORD SECURITY_DESCRIPTOR_CONTROL;
typedef DWORD SECURITY_INFORMATION;
typedef void* PSECURITY_DESCRIPTOR;

#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define WRITE_DAC 0x00040000L
#define WRITE_OWNER 0x00080000L
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#define GENERIC_ALL 0x10000000L
#define FILE_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x1FF)
#define FILE_GENERIC_READ 0x00120089L
#define FILE_GENERIC_WRITE 0x00120116L

#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000
#define ERROR_CANT_ACCESS_FILE 1920L
#define ERROR_INVALID_OWNER 1307L
#define ERROR_INVALID_SID 1337L
#define ERROR_INVALID_ACL 1336L
#define ERROR_INVALID_SECURITY_DESCR 1338L

typedef struct _TOKEN_USER {
  SID_AND_ATTRIBUTES User;
} TOKEN_USER, *PTOKEN_USER;

typedef struct _ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  WORD AclSize;
  WORD AceCount;
  WORD Sbz2;
} ACL, *PACL;

#define ACL_REVISION 2
#define ACCESS_ALLOWED_ACE_TYPE 0x0
#define ACCESS_DENIED_ACE_TYPE 0x1

typedef struct _ACE_HEADER {
  BYTE AceType;
  BYTE AceFlags;
  WORD AceSize;
} ACE_HEADER, *PACE_HEADER;

typedef struct _ACCESS_ALLOWED_ACE {
  ACE_HEADER Header;
  ACCESS_MASK Mask;
  DWORD SidStart;
} ACCESS_ALLOWED_ACE, *PACCESS_ALLOWED_ACE;

typedef struct _ACCESS_DENIED_ACE {
  ACE_HEADER Header;
  ACCESS_MASK Mask;
  DWORD SidStart;
} ACCESS_DENIED_ACE, *PACCESS_DENIED_ACE;

typedef enum _ACL_INFORMATION_CLASS {
  AclRevisionInformation = 1,
  AclSizeInformation,
} ACL_INFORMATION_CLASS;

typedef struct _ACL_SIZE_INFORMATION {
  DWORD AceCount;
  DWORD AclBytesInUse;
  DWORD AclBytesFree;
} ACL_SIZE_INFORMATION;

// The absolute form; callers only pass it to the calls below.
typedef struct _SECURITY_DESCRIPTOR {
  BYTE Revision;
  BYTE Sbz1;
  SECURITY_DESCRIPTOR_CONTROL Control;
  PSID Owner;
  PSID Group;
  PACL Sacl;
  PACL Dacl;
} SECURITY_DESCRIPTOR, *PISECURITY_DESCRIPTOR;

#define SECURITY_DESCRIPTOR_REVISION 1
#define SE_OWNER_DEFAULTED 0x0001
#define SE_DACL_PRESENT 0x0004
#define SE_DACL_DEFAULTED 0x0008
#define SE_DACL_PROTECTED 0x1000
#define SE_SELF_RELATIVE 0x8000

#define OWNER_SECURITY_INFORMATION 0x00000001L
#define GROUP_SECURITY_INFORMATION 0x00000002L
#define DACL_SECURITY_INFORMATION 0x00000004L
#define SACL_SECURITY_INFORMATION 0x00000008L
#define UNPROTECTED_DACL_SECURITY_INFORMATION 0x20000000L
#define PROTECTED_DACL_SECURITY_INFORMATION 0x80000000L

typedef enum _SE_OBJECT_TYPE {
  SE_UNKNOWN_OBJECT_TYPE = 0,
  SE_FILE_OBJECT,
} SE_OBJECT_TYPE;

// SIDs: a valid SID has revision 1 and at most 15 sub-authorities.
BOOL IsValidSid(PSID sid);
DWORD GetLengthSid(PSID sid);
BOOL EqualSid(PSID a, PSID b);
BOOL CopySid(DWORD length, PSID destination, PSID source);

// ACLs in a caller's buffer (DWORD-aligned). Adding past the buffer fails
// with ERROR_ALLOTTED_SPACE_EXCEEDED.
#define ERROR_ALLOTTED_SPACE_EXCEEDED 1344L
BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision);
BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid);
BOOL GetAce(PACL acl, DWORD index, LPVOID* ace);
BOOL GetAclInformation(PACL acl, LPVOID information, DWORD length, ACL_INFORMATION_CLASS klasse);

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted);
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted);
BOOL SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL mask,
                                  SECURITY_DESCRIPTOR_CONTROL bits);
BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL* control,
                                  LPDWORD revision);

// File handles of CreateFileW only (else ERROR_INVALID_HANDLE). The result
// is the error code itself. The descriptor comes LocalAlloc'ed (LocalFree);
// owner and DACL point into it.
DWORD GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID* owner,
                      PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor);
DWORD SetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID owner, PSID group,
                      PACL dacl, PACL sacl);

// The attributes of the name itself (a symbolic link is not followed and
// reads as FILE_ATTRIBUTE_REPARSE_POINT).
DWORD GetFileAttributesW(LPCWSTR fileName);
// Cuts the file at the handle's current position (0 after opening).
BOOL SetEndOfFile(HANDLE file);

namespace Win32Ersatz {

// For the stand-in's own file calls: the descriptor behind a CreateFileW
// handle (-1 for any other handle), and the record of a file this process
// just created (`descriptor` may be null).
int dateiDeskriptor(HANDLE datei);
// The current user's SID (every process of the stand-in runs as that user).
const BYTE* eigeneSid();
void neueDatei(int fd, const SECURITY_ATTRIBUTES* sicherheit);

}  // namespace Win32Ersatz
