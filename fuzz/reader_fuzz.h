#pragma once
// Fuzz bodies of the readers, shared by the libFuzzer targets and by the corpus
// replay that runs under the normal build. Each takes one input, must never crash,
// hang or touch memory it does not own, and returns 0.
//
// OpenEXR, TIFF and DPX: the input is up to three frame files separated by the marker
// "KORVNEXT", read in order by one reader (so later files meet buffers sized from the
// first) and delivered into a frame of the reader's format: by the built-in reader, by
// the library-backed reader, and by the reader that chooses between them per file.
// Raw: the first 12 bytes choose the reader's and the file's format, picture number,
// start frame and header size; the rest is the file.

#include <cstddef>
#include <cstdint>

namespace korvane::fuzz {

inline constexpr char kNextFile[] = "KORVNEXT";

int fuzzExrReader(const std::uint8_t* data, std::size_t size);
int fuzzTiffReader(const std::uint8_t* data, std::size_t size);
int fuzzDpxReader(const std::uint8_t* data, std::size_t size);
int fuzzRawReader(const std::uint8_t* data, std::size_t size);
// Video: the input is the file, demuxed and decoded through FFmpeg's libraries.
int fuzzVideoReader(const std::uint8_t* data, std::size_t size);

}  // namespace korvane::fuzz
