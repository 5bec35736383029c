#pragma once
// An OpenEXR file's headers checked against the bytes the file has, before the OpenEXR
// library reads them. The library sizes what it allocates by what a header claims (an
// attribute's value, a part's table of chunk offsets) before it reads a byte of it, so
// a file of a few hundred bytes could otherwise make it take gigabytes.

#include <cstdint>
#include <string>

namespace korvane {

// Empty when every attribute of every header lies within the file, every data and
// display window is within the picture limits, and every part's table of chunk offsets
// (8 bytes an entry, from chunkCount, or from the data window, the tiles and the
// compression's lines per block) fits in the file. Otherwise the refusal, e.g.
// "its header attribute "type" claims 1953693797 bytes; 702 follow it in the file".
// Headers that cannot be walked at all are left to the library, which refuses them.
std::string exrHeaderBreach(const std::uint8_t* data, std::int64_t size);

// Lines in one chunk of a scan-line part by its compression code (the library decodes
// a chunk at once): 16 for ZIP and PXR24, 32 for PIZ, B44, B44A and DWAA, 256 for DWAB,
// else 1.
int exrLinesPerChunk(int compression);

}  // namespace korvane
