// tvx-ico2png: writes every PNG image of a Windows .ico file as its own file.
//
//   tvx-ico2png <input.ico> <output-prefix>
//
// An image of N x N pixels becomes <output-prefix>-N.png. Images stored as bitmaps are skipped;
// a file that is not an icon, or whose directory points outside the file, is an error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

uint32_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | static_cast<uint32_t>(b[at + 1]) << 8;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return Le16(b, at) | Le16(b, at + 2) << 16;
}

int Run(const std::string& input, const std::string& prefix) {
  std::ifstream in(input, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + input);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 6 || Le16(b, 0) != 0 || Le16(b, 2) != 1)
    throw std::runtime_error(input + ": not an icon file");
  const uint32_t count = Le16(b, 4);
  if (b.size() < 6 + 16 * static_cast<size_t>(count))
    throw std::runtime_error(input + ": directory cut short");
  int written = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = 6 + 16 * static_cast<size_t>(i);
    const int size = b[entry] == 0 ? 256 : b[entry];
    const uint64_t length = Le32(b, entry + 8), offset = Le32(b, entry + 12);
    if (offset + length > b.size())
      throw std::runtime_error(input + ": image " + std::to_string(i) + " lies outside the file");
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (length < 8 || !std::equal(kSignature, kSignature + 8, b.begin() + offset)) continue;
    const std::string out = prefix + "-" + std::to_string(size) + ".png";
    std::ofstream os(out, std::ios::binary);
    os.write(reinterpret_cast<const char*>(b.data() + offset),
             static_cast<std::streamsize>(length));
    if (!os) throw std::runtime_error("cannot write " + out);
    ++written;
  }
  if (written == 0) throw std::runtime_error(input + ": no PNG image in the icon");
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tvx-ico2png <input.ico> <output-prefix>\n");
    return 2;
  }
  try {
    return Run(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tvx-ico2png: %s\n", e.what());
    return 1;
  }
}
