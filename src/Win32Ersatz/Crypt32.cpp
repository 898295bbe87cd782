/*
 * Seals data under a per-user key and opens it again. A blob is a header (magic, version, nonce,
 * description length), the description in clear, the ciphertext and the tag. CryptProtectData
 * writes the header first, because zusatzdaten() feeds it with the entropy into gcm() as
 * associated data. CryptUnprotectData parses the header and rebuilds the same associated data, so
 * a change to any part makes the tag fail. Only sealing creates the key file; opening just reads
 * it.
 */
#include "Win32Ersatz/Crypt32.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Maschine.h"

namespace {

constexpr char kMagie[4] = {'T', 'R', 'D', 'P'};
constexpr unsigned char kFassung = 1;
constexpr std::size_t kNonce = 12;
constexpr std::size_t kMarke = 16;
// 4 + 1 + 12 + 4 = 21 bytes before the description, so the smallest possible blob, with the
// 16-byte tag, has 37.
constexpr std::size_t kKopf = sizeof kMagie + 1 + kNonce + 4;
constexpr const char* kSchluesseldatei = "datenschutz.schluessel";

// The user's key; wiped when it goes out of scope.
struct Schluessel {
  std::array<unsigned char, 32> bytes{};
  ~Schluessel() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::string schluesselpfad() {
  return Win32Ersatz::maschinenordner(Win32Ersatz::Ort::dauerhaft) + "/" + kSchluesseldatei;
}

// 0 and the key; ERROR_FILE_NOT_FOUND when there is none yet; ERROR_ACCESS_DENIED
// when the file is not this user's alone or not a key.
DWORD leseSchluessel(Schluessel& schluessel) {
  // With O_NOFOLLOW a symbolic link in the key's place fails to open and is reported as
  // ERROR_ACCESS_DENIED, not as a missing key.
  const int fd = ::open(schluesselpfad().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  struct stat st {};
  DWORD code = 0;
  // The checks run on the open descriptor, so the file examined is the file read. Any permission
  // bit for group or others, a size other than 32 bytes or a short read refuses the key.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0 ||
      st.st_size != static_cast<off_t>(schluessel.bytes.size()) ||
      ::read(fd, schluessel.bytes.data(), schluessel.bytes.size()) != static_cast<ssize_t>(schluessel.bytes.size())) {
    code = ERROR_ACCESS_DENIED;
  }
  ::close(fd);
  return code;
}

// Reads the key, creating it first when there is none. Two processes that
// create at once agree on the first one linked into place.
DWORD holeOderErzeugeSchluessel(Schluessel& schluessel) {
  DWORD code = leseSchluessel(schluessel);
  // Only a missing file leads to creation. A refused key file is left alone, since replacing it
  // would make existing blobs impossible to open.
  if (code != ERROR_FILE_NOT_FOUND) return code;
  Schluessel neu;
  if (RAND_bytes(neu.bytes.data(), static_cast<int>(neu.bytes.size())) != 1) return ERROR_INVALID_DATA;
  const std::string ziel = schluesselpfad();
  // Process and thread id keep concurrent creators apart; O_EXCL makes the open fail if that name
  // is already there.
  const std::string temp = ziel + ".neu-" + std::to_string(::getpid()) + "-" + std::to_string(GetCurrentThreadId());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return ERROR_ACCESS_DENIED;
  // The bytes are synced before the file gets its final name, so a crash should not leave a named
  // but incomplete key.
  const bool geschrieben =
      ::write(fd, neu.bytes.data(), neu.bytes.size()) == static_cast<ssize_t>(neu.bytes.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // link() does not replace an existing target. EEXIST means another creator was first, which
  // counts as success.
  const bool gelinkt = geschrieben && (::link(temp.c_str(), ziel.c_str()) == 0 || errno == EEXIST);
  ::unlink(temp.c_str());
  if (!gelinkt) return ERROR_ACCESS_DENIED;
  // Reads back from the final name instead of returning neu, because the key in place may be the
  // other creator's.
  return leseSchluessel(schluessel);
}

// Builds the associated data: header and description, the entropy's length as four little-endian
// bytes, then the entropy. Five bytes of entropy add 05 00 00 00 before them. Null and empty
// entropy give the same result, so either opens what the other sealed. Sealing and opening must
// both use this function.
std::vector<unsigned char> zusatzdaten(const unsigned char* kopf, std::size_t kopfLaenge, const DATA_BLOB* entropie) {
  std::vector<unsigned char> aad(kopf, kopf + kopfLaenge);
  const DWORD n = entropie != nullptr && entropie->pbData != nullptr ? entropie->cbData : 0;
  for (int i = 0; i < 4; ++i) aad.push_back(static_cast<unsigned char>(n >> (8 * i)));
  if (n > 0) aad.insert(aad.end(), entropie->pbData, entropie->pbData + n);
  return aad;
}

// AES-256-GCM in one direction; false when the tag does not verify.
bool gcm(bool versiegeln, const Schluessel& schluessel, const unsigned char* nonce,
         const std::vector<unsigned char>& aad, const unsigned char* ein, std::size_t laenge, unsigned char* aus,
         unsigned char* marke) {
  // marke is an output when sealing and an input when opening. When opening, plaintext reaches aus
  // before the tag is checked, so the caller must discard aus if the result is false. The nonce
  // length is not set because GCM's default of 12 bytes equals kNonce.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int n = 0;
  bool ok = (versiegeln ? EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, schluessel.bytes.data(), nonce)
                        : EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, schluessel.bytes.data(), nonce)) == 1;
  // A null output pointer tells OpenSSL that these bytes are authenticated only, not encrypted.
  if (ok && !aad.empty()) {
    ok = (versiegeln ? EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size()))
                     : EVP_DecryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size()))) == 1;
  }
  if (ok && laenge > 0) {
    ok = (versiegeln ? EVP_EncryptUpdate(ctx, aus, &n, ein, static_cast<int>(laenge))
                     : EVP_DecryptUpdate(ctx, aus, &n, ein, static_cast<int>(laenge))) == 1;
  }
  // The tag exists only after the final call when sealing, but must be set before it when opening.
  // GCM does not pad, so ciphertext and plaintext have the same length and the final call adds no
  // bytes.
  if (ok && versiegeln) {
    ok = EVP_EncryptFinal_ex(ctx, aus + laenge, &n) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kMarke), marke) == 1;
  } else if (ok) {
    ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kMarke), marke) == 1 &&
         EVP_DecryptFinal_ex(ctx, aus + laenge, &n) == 1;
  }
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

BOOL scheitert(DWORD code) {
  SetLastError(code);
  return FALSE;
}

std::string schmal(LPCWSTR text) {
  std::string ergebnis;
  if (text == nullptr || *text == 0) return ergebnis;
  // Length -1 makes the count include the terminator: "ab" yields 3, and pop_back later drops the
  // zero. A failed conversion yields 0 and ends as an empty description.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return ergebnis;
  ergebnis.resize(static_cast<std::size_t>(n));
  WideCharToMultiByte(CP_UTF8, 0, text, -1, ergebnis.data(), n, nullptr, nullptr);
  ergebnis.pop_back();
  return ergebnis;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, size_t bytes) {
  // A request for zero bytes still allocates one, so null means out of memory and nothing else.
  // Opening an empty secret relies on this.
  void* p = flags & LMEM_ZEROINIT ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (p == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}

BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR dataDescription, DATA_BLOB* optionalEntropy, PVOID,
                      CRYPTPROTECT_PROMPTSTRUCT*, DWORD flags, DATA_BLOB* dataOut) {
  if (dataIn == nullptr || dataOut == nullptr || (dataIn->pbData == nullptr && dataIn->cbData > 0) ||
      (flags & ~static_cast<DWORD>(CRYPTPROTECT_UI_FORBIDDEN)) != 0) {
    return scheitert(ERROR_INVALID_PARAMETER);
  }
  if (auto fehler = Win32Ersatz::injizierterFehler("CryptProtectData")) return scheitert(static_cast<DWORD>(*fehler));
  Schluessel schluessel;
  if (DWORD code = holeOderErzeugeSchluessel(schluessel)) return scheitert(code);

  const std::string beschreibung = schmal(dataDescription);
  const std::size_t kopfLaenge = kKopf + beschreibung.size();
  const std::size_t gesamt = kopfLaenge + dataIn->cbData + kMarke;
  // The total must fit the 32-bit cbData. 100 bytes without a description give 21 + 100 + 16 =
  // 137.
  if (gesamt > 0xFFFFFFFFu) return scheitert(ERROR_INVALID_PARAMETER);
  auto* blob = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, gesamt));
  if (blob == nullptr) return FALSE;
  unsigned char* p = blob;
  std::memcpy(p, kMagie, sizeof kMagie);
  p += sizeof kMagie;
  *p++ = kFassung;
  // Each seal draws a fresh nonce, since GCM loses its protection when a nonce repeats under the
  // same key. Equal inputs therefore give different blobs.
  if (RAND_bytes(p, static_cast<int>(kNonce)) != 1) {
    LocalFree(blob);
    return scheitert(ERROR_INVALID_DATA);
  }
  const unsigned char* nonce = p;
  p += kNonce;
  // The length is stored low byte first: 300 becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) *p++ = static_cast<unsigned char>(beschreibung.size() >> (8 * i));
  std::memcpy(p, beschreibung.data(), beschreibung.size());
  // Must come after the header and description are complete, as it copies them.
  const auto aad = zusatzdaten(blob, kopfLaenge, optionalEntropy);
  unsigned char* chiffrat = blob + kopfLaenge;
  if (!gcm(true, schluessel, nonce, aad, dataIn->pbData, dataIn->cbData, chiffrat, chiffrat + dataIn->cbData)) {
    OPENSSL_cleanse(blob, gesamt);
    LocalFree(blob);
    return scheitert(ERROR_INVALID_DATA);
  }
  dataOut->pbData = blob;
  dataOut->cbData = static_cast<DWORD>(gesamt);
  return TRUE;
}

BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* dataDescription, DATA_BLOB* optionalEntropy, PVOID,
                        CRYPTPROTECT_PROMPTSTRUCT*, DWORD flags, DATA_BLOB* dataOut) {
  if (dataIn == nullptr || dataOut == nullptr || (dataIn->pbData == nullptr && dataIn->cbData > 0) ||
      (flags & ~static_cast<DWORD>(CRYPTPROTECT_UI_FORBIDDEN)) != 0) {
    return scheitert(ERROR_INVALID_PARAMETER);
  }
  if (auto fehler = Win32Ersatz::injizierterFehler("CryptUnprotectData")) {
    return scheitert(static_cast<DWORD>(*fehler));
  }
  const unsigned char* blob = dataIn->pbData;
  const std::size_t laenge = dataIn->cbData;
  // The length test comes first: it keeps the following reads inside the blob and also covers a
  // null pbData with length 0.
  if (laenge < kKopf + kMarke || std::memcmp(blob, kMagie, sizeof kMagie) != 0 || blob[sizeof kMagie] != kFassung) {
    return scheitert(ERROR_INVALID_DATA);
  }
  std::size_t beschreibungLaenge = 0;
  for (int i = 0; i < 4; ++i) beschreibungLaenge |= static_cast<std::size_t>(blob[kKopf - 4 + i]) << (8 * i);
  // The subtraction cannot wrap, because the minimum length was checked above. A 50-byte blob
  // leaves at most 50 - 37 = 13 bytes of description.
  if (beschreibungLaenge > laenge - kKopf - kMarke) return scheitert(ERROR_INVALID_DATA);
  const std::size_t kopfLaenge = kKopf + beschreibungLaenge;
  const std::size_t klarLaenge = laenge - kopfLaenge - kMarke;

  Schluessel schluessel;
  const DWORD code = leseSchluessel(schluessel);
  // Without a key of this user's nothing sealed can be opened.
  if (code == ERROR_FILE_NOT_FOUND) return scheitert(ERROR_INVALID_DATA);
  if (code != 0) return scheitert(code);

  auto* klar = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, klarLaenge));
  if (klar == nullptr) return FALSE;
  std::array<unsigned char, kMarke> marke{};
  // Copied because gcm() takes a writable tag pointer while the blob is const here.
  std::memcpy(marke.data(), blob + laenge - kMarke, kMarke);
  const auto aad = zusatzdaten(blob, kopfLaenge, optionalEntropy);
  if (!gcm(false, schluessel, blob + sizeof kMagie + 1, aad, blob + kopfLaenge, klarLaenge, klar, marke.data())) {
    // Decryption may already have written unverified plaintext, so it is wiped before the memory
    // is released.
    OPENSSL_cleanse(klar, klarLaenge);
    LocalFree(klar);
    return scheitert(ERROR_INVALID_DATA);
  }
  // The description is handed out only after the tag has vouched for it.
  if (dataDescription != nullptr) {
    const std::string beschreibung(reinterpret_cast<const char*>(blob + kKopf), beschreibungLaenge);
    const int n = beschreibung.empty() ? 0
                                       : MultiByteToWideChar(CP_UTF8, 0, beschreibung.data(),
                                                             static_cast<int>(beschreibung.size()), nullptr, 0);
    // The stored text has no terminator, so the zeroed extra WCHAR supplies it. An empty
    // description gives an empty string, not null.
    auto* text = static_cast<LPWSTR>(LocalAlloc(LMEM_ZEROINIT, (static_cast<std::size_t>(n) + 1) * sizeof(WCHAR)));
    if (text == nullptr) {
      OPENSSL_cleanse(klar, klarLaenge);
      LocalFree(klar);
      return FALSE;
    }
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, beschreibung.data(), static_cast<int>(beschreibung.size()), text, n);
    *dataDescription = text;
  }
  // dataOut is set only once nothing can fail any more; on an error the caller's blob stays
  // unchanged.
  dataOut->pbData = klar;
  dataOut->cbData = static_cast<DWORD>(klarLaenge);
  return TRUE;
}
