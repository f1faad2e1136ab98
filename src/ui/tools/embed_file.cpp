// Build-time helper: writes a C++ source file that holds the bytes of one
// input file as a constant array, so fonts and images live in the binary.
// Usage: embed_file <input> <output.cpp> <symbol>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: embed_file <input> <output.cpp> <symbol>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "embed_file: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string out;
  out.reserve(bytes.size() * 5 + 256);
  const std::string symbol = argv[3];
  out += "#include <cstddef>\nnamespace quelmira::assets::data {\nextern const unsigned char " + symbol +
         "[];\nextern const std::size_t " + symbol + "_size;\nalignas(16) const unsigned char " + symbol +
         "[] = {\n";
  char buf[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%u,", static_cast<unsigned>(bytes[i]));
    out += buf;
    if (i % 24 == 23) out += '\n';
  }
  out += "0};\nconst std::size_t " + symbol + "_size = " + std::to_string(bytes.size()) + ";\n}\n";
  std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
  o << out;
  return o ? 0 : 1;
}
