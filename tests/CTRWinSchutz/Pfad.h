#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "CTRWinSchutz/CTRWinSchutz.h"

// A path as the C module takes it: NUL-terminated UTF-16.
struct Pfad {
  explicit Pfad(const std::filesystem::path& p) : weg(p), text(p.u16string()) {}
  operator const std::uint16_t*() const { return reinterpret_cast<const std::uint16_t*>(text.c_str()); }
  std::filesystem::path weg;
  std::u16string text;
};

inline void schreibeDatei(const std::filesystem::path& p, const std::string& inhalt) {
  std::ofstream(p, std::ios::binary) << inhalt;
}

inline std::string leseDatei(const std::filesystem::path& p) {
  std::ifstream datei(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(datei), std::istreambuf_iterator<char>());
}
