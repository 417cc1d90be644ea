// tvx-pefix: sets the image characteristics of a linked 32-bit PE executable and renews the
// header checksum.
//
//   tvx-pefix <file.exe> <characteristics>
//
// GNU ld marks every image it writes with the obsolete "line numbers stripped" flag (and
// "local symbols stripped" and "debug stripped" when symbols are stripped); no linker option
// clears them. The program's header is meant to carry exactly the flags it asks for, so the
// build rewrites the two-byte field after linking. The checksum covers the whole file, so it
// is computed again. The file is checked to be an i386 executable image with base relocations
// before anything is written; the tool refuses any other file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

uint32_t Get16(const std::vector<uint8_t>& b, size_t at) {
  if (at + 2 > b.size()) throw std::runtime_error("truncated header");
  return b[at] | b[at + 1] << 8;
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return Get16(b, at) | Get16(b, at + 2) << 16;
}
void Set16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8 & 0xFF;
}
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Set16(b, at, v & 0xFFFF);
  Set16(b, at + 2, v >> 16);
}

// The PE checksum: the file's 16-bit words summed with end-around carry, folded to 16 bits, plus
// the file length. The checksum field must be zero while it is computed.
uint32_t PeChecksum(const std::vector<uint8_t>& b) {
  uint64_t sum = 0;
  for (size_t i = 0; i < b.size(); i += 2) {
    sum += b[i] | (i + 1 < b.size() ? b[i + 1] << 8 : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + b.size());
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tvx-pefix <file.exe> <characteristics>\n");
    return 2;
  }
  try {
    const std::string path = argv[1];
    char* end = nullptr;
    unsigned long flags = std::strtoul(argv[2], &end, 0);
    if (*end != 0 || flags > 0xFFFF) throw std::runtime_error("bad characteristics value");

    std::vector<uint8_t> b;
    {
      std::ifstream in(path, std::ios::binary);
      if (!in) throw std::runtime_error("cannot open " + path);
      b.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') throw std::runtime_error("not an MZ file");
    const size_t pe = Get32(b, 0x3C);
    if (pe > b.size() || Get32(b, pe) != 0x00004550) throw std::runtime_error("no PE signature");
    const size_t fileHeader = pe + 4;
    if (Get16(b, fileHeader) != 0x014C) throw std::runtime_error("not an i386 image");
    const size_t characteristicsAt = fileHeader + 18;
    const size_t optional = fileHeader + 20;
    if (Get16(b, optional) != 0x010B) throw std::runtime_error("not a PE32 optional header");
    if (Get32(b, optional + 92) <= 5 || Get32(b, optional + 96 + 5 * 8 + 4) == 0)
      throw std::runtime_error("the image has no base relocations");
    if (!(flags & 0x0002)) throw std::runtime_error("an executable image needs flag 0x0002");
    const uint32_t old = Get16(b, characteristicsAt);
    if (old & 0x2000) throw std::runtime_error("the image is a DLL");
    const size_t checksumAt = optional + 64;
    Get32(b, checksumAt);

    Set16(b, characteristicsAt, static_cast<uint32_t>(flags));
    Set32(b, checksumAt, 0);
    Set32(b, checksumAt, PeChecksum(b));

    const std::string tmp = path + ".pefix";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
      if (!out) throw std::runtime_error("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
      throw std::runtime_error("cannot replace " + path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tvx-pefix: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
