// Runs every file of the seed corpus through its reader: corpus/exr, corpus/tiff,
// corpus/dpx, corpus/yuv and corpus/video. A reader that crashes fails the run; under
// the sanitizer build any bad access does too. Usage: fuzz_corpus_replay CORPUS_DIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "reader_fuzz.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  struct {
    const char* dir;
    int (*body)(const std::uint8_t*, std::size_t);
  } readers[] = {{"exr", korvane::fuzz::fuzzExrReader},
                 {"tiff", korvane::fuzz::fuzzTiffReader},
                 {"dpx", korvane::fuzz::fuzzDpxReader},
                 {"yuv", korvane::fuzz::fuzzRawReader},
                 {"video", korvane::fuzz::fuzzVideoReader}};
  int replayed = 0;
  for (const auto& r : readers) {
    const fs::path dir = fs::path(argv[1]) / r.dir;
    if (!fs::is_directory(dir)) {
      std::fprintf(stderr, "fuzz_corpus_replay: no corpus directory %s\n", dir.c_str());
      return 1;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      r.body(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  std::fprintf(stderr, "fuzz_corpus_replay: %d corpus files replayed\n", replayed);
  return replayed > 0 ? 0 : 1;
}
