#pragma once
// Helpers of the reader tests: file descriptions of numbered sequences in a temporary
// directory, and builders of hand-made OpenEXR and TIFF bytes for the header checks.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"

namespace korvane::testing_input {

// A numbered sequence dir/prefix%0<digits>d<suffix>.
inline VideoFileSpec numberedSpec(const std::string& prefix, const std::string& suffix, FileType type,
                                  int digits = 5, bool leadingZeros = true) {
  VideoFileSpec spec;
  std::memset(static_cast<void*>(&spec), 0, sizeof spec);
  setName(spec.m_namePrefix, prefix.c_str());
  setName(spec.m_nameSuffix, suffix.c_str());
  spec.m_fileHandle = -1;
  spec.m_fileType = type;
  spec.m_leadingZeros = leadingZeros;
  spec.m_digitCount = digits;
  return spec;
}

inline std::string numberedName(const std::string& prefix, int number, const std::string& suffix) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", number);
  return prefix + digits + suffix;
}

class ByteWriter {
 public:
  explicit ByteWriter(bool bigEndian = false) : m_big(bigEndian) {}
  ByteWriter& u8(std::uint32_t v) {
    m_bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  ByteWriter& u16(std::uint32_t v) { return m_big ? u8(v >> 8).u8(v) : u8(v).u8(v >> 8); }
  ByteWriter& u32(std::uint32_t v) { return m_big ? u16(v >> 16).u16(v) : u16(v).u16(v >> 16); }
  ByteWriter& u64(std::uint64_t v) {
    return m_big ? u32(static_cast<std::uint32_t>(v >> 32)).u32(static_cast<std::uint32_t>(v))
                 : u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32));
  }
  ByteWriter& text(const std::string& s) {  // with its terminating zero
    m_bytes.insert(m_bytes.end(), s.begin(), s.end());
    return u8(0);
  }
  ByteWriter& raw(const std::vector<std::uint8_t>& b) {
    m_bytes.insert(m_bytes.end(), b.begin(), b.end());
    return *this;
  }
  void patch32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes[at + i] = static_cast<std::uint8_t>(m_big ? v >> (24 - 8 * i) : v >> (8 * i));
  }
  std::size_t size() const { return m_bytes.size(); }
  const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

 private:
  bool m_big;
  std::vector<std::uint8_t> m_bytes;
};

// An uncompressed scan-line OpenEXR file put together byte by byte, so that a test can
// break one thing at a time.
struct ExrBuilder {
  static constexpr std::int64_t kReal = -(std::int64_t{1} << 40);  // write the real size
  std::int32_t magic = 20000630;
  std::int32_t version = 2;
  struct Attribute {
    std::string name, type;
    std::vector<std::uint8_t> value;
    std::int64_t declaredSize = kReal;  // the size written
  };
  std::vector<Attribute> attributes;
  std::int32_t offsetCount = -1;  // line offsets written; -1: one per line
  std::int32_t width = 0, height = 0, channels = 0, sampleBytes = 2;
  std::int64_t blockSizeOverride = kReal;  // pixel data size written in every block
  std::vector<std::int32_t> blockSizes;    // the picture's bytes cut into blocks of these sizes instead of lines

  static std::vector<std::uint8_t> chlist(const std::vector<std::string>& names, int pixelType) {
    ByteWriter w;
    for (const auto& n : names) w.text(n).u32(static_cast<std::uint32_t>(pixelType)).u32(0).u32(1).u32(1);
    w.u8(0);
    return w.bytes();
  }
  static std::vector<std::uint8_t> box(int a, int b, int c, int d) {
    ByteWriter w;
    w.u32(static_cast<std::uint32_t>(a)).u32(static_cast<std::uint32_t>(b));
    w.u32(static_cast<std::uint32_t>(c)).u32(static_cast<std::uint32_t>(d));
    return w.bytes();
  }
  // The attributes OpenEXR writes, in its order, for a w x h picture.
  static ExrBuilder standard(int w, int h, const std::vector<std::string>& names, int pixelType) {
    ExrBuilder b;
    b.width = w;
    b.height = h;
    b.channels = static_cast<int>(names.size());
    b.sampleBytes = pixelType == 1 ? 2 : 4;
    b.attributes.push_back({"channels", "chlist", chlist(names, pixelType)});
    b.attributes.push_back({"compression", "compression", {0}});
    b.attributes.push_back({"dataWindow", "box2i", box(0, 0, w - 1, h - 1)});
    b.attributes.push_back({"displayWindow", "box2i", box(0, 0, w - 1, h - 1)});
    b.attributes.push_back({"lineOrder", "lineOrder", {0}});
    b.attributes.push_back({"pixelAspectRatio", "float", {0, 0, 0x80, 0x3F}});
    b.attributes.push_back({"screenWindowCenter", "v2f", std::vector<std::uint8_t>(8, 0)});
    b.attributes.push_back({"screenWindowWidth", "float", {0, 0, 0x80, 0x3F}});
    return b;
  }
  Attribute* find(const std::string& name) {
    for (auto& a : attributes)
      if (a.name == name) return &a;
    return nullptr;
  }
  // Line y holds sample value (y * 31 + i) & 0xFF in every byte i of its block.
  std::vector<std::uint8_t> bytes() const {
    ByteWriter w;
    w.u32(static_cast<std::uint32_t>(magic)).u32(static_cast<std::uint32_t>(version));
    for (const auto& a : attributes) {
      w.text(a.name).text(a.type);
      w.u32(static_cast<std::uint32_t>(a.declaredSize != kReal ? a.declaredSize : static_cast<std::int64_t>(a.value.size())));
      w.raw(a.value);
    }
    w.u8(0);
    const int lines = offsetCount >= 0 ? offsetCount : height;
    const std::size_t table = w.size();
    for (int i = 0; i < lines; ++i) w.u64(0);
    const std::int32_t lineBytes = width * channels * sampleBytes;
    std::vector<std::uint64_t> offsets;
    std::vector<std::int32_t> sizes = blockSizes;
    if (sizes.empty()) sizes.assign(static_cast<std::size_t>(height), lineBytes);
    std::int64_t at = 0;  // position in the picture's bytes
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      offsets.push_back(w.size());
      w.u32(static_cast<std::uint32_t>(k));
      w.u32(static_cast<std::uint32_t>(blockSizeOverride != kReal ? blockSizeOverride : sizes[k]));
      for (std::int32_t i = 0; i < sizes[k]; ++i, ++at) {
        const std::int64_t y = at / lineBytes, x = at % lineBytes;
        w.u8(static_cast<std::uint32_t>(y * 31 + x));
      }
    }
    std::vector<std::uint8_t> out = w.bytes();
    for (int i = 0; i < lines && i < static_cast<int>(offsets.size()); ++i) {
      for (int k = 0; k < 8; ++k) out[table + 8 * i + k] = static_cast<std::uint8_t>(offsets[i] >> (8 * k));
    }
    return out;
  }
};

// A TIFF file put together byte by byte: header, one directory at offset 8, then the
// values that do not fit in an entry, then the strips.
struct TiffBuilder {
  struct Entry {
    std::uint16_t tag, type;
    std::vector<std::uint32_t> values;
    std::int64_t countOverride = -1;
    std::int64_t offsetOverride = -1;  // value field written instead of the real offset
  };
  bool big = false;
  std::string order;  // "II"/"MM" unless set
  std::uint16_t arbitrary = 42;
  std::vector<Entry> entries;
  std::vector<std::vector<std::uint8_t>> strips;

  // Bytes of one value of a type (1 for types TIFF does not define). `values` holds 8-byte
  // values (RATIONAL, SRATIONAL, DOUBLE, LONG8 ...) as two 32-bit halves each.
  static int size(std::uint16_t type) {
    switch (type) {
      case 3: case 8: return 2;
      case 4: case 9: case 11: case 13: return 4;
      case 5: case 10: case 12: case 16: case 17: case 18: return 8;
      default: return 1;
    }
  }
  static bool wide(std::uint16_t type) { return size(type) == 8; }
  // Writes one element of `values` of an entry of this type.
  static void element(ByteWriter& w, std::uint16_t type, std::uint32_t x) {
    const int n = wide(type) ? 4 : size(type);
    if (n == 1) {
      w.u8(x);
    } else if (n == 2) {
      w.u16(x);
    } else {
      w.u32(x);
    }
  }
  TiffBuilder& set(std::uint16_t tag, std::uint16_t type, std::vector<std::uint32_t> values) {
    for (auto& e : entries)
      if (e.tag == tag) {
        e = {tag, type, std::move(values)};
        return *this;
      }
    entries.push_back({tag, type, std::move(values)});
    return *this;
  }
  TiffBuilder& drop(std::uint16_t tag) {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].tag == tag) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    return *this;
  }
  Entry* find(std::uint16_t tag) {
    for (auto& e : entries)
      if (e.tag == tag) return &e;
    return nullptr;
  }
  // An RGB picture of w x h with `bits` per sample, rowsPerStrip lines per strip;
  // sample i of the picture (interleaved) holds (i * 7 + 3) masked to the depth.
  static TiffBuilder rgb(int w, int h, int bits, bool bigEndian, int rowsPerStrip) {
    TiffBuilder b;
    b.big = bigEndian;
    const int bytes = bits / 8;
    std::vector<std::uint32_t> counts;
    for (int y0 = 0; y0 < h; y0 += rowsPerStrip) {
      const int rows = std::min(rowsPerStrip, h - y0);
      ByteWriter s(bigEndian);
      for (int i = 0; i < rows * w * 3; ++i) {
        const std::uint32_t v = (static_cast<std::uint32_t>(y0 * w * 3 + i) * 7 + 3) & ((1u << bits) - 1);
        if (bytes == 1) {
          s.u8(v);
        } else {
          s.u16(v);
        }
      }
      b.strips.push_back(s.bytes());
      counts.push_back(static_cast<std::uint32_t>(s.size()));
    }
    b.set(256, 4, {static_cast<std::uint32_t>(w)});
    b.set(257, 4, {static_cast<std::uint32_t>(h)});
    b.set(258, 3, {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits)});
    b.set(259, 3, {1});
    b.set(262, 3, {2});
    b.set(273, 4, std::vector<std::uint32_t>(counts.size(), 0));  // filled in by bytes()
    b.set(277, 3, {3});
    b.set(278, 4, {static_cast<std::uint32_t>(rowsPerStrip)});
    b.set(279, 4, counts);
    b.set(284, 3, {1});
    return b;
  }
  static std::uint32_t expectedSample(std::int64_t i, int bits) {
    return (static_cast<std::uint32_t>(i) * 7 + 3) & ((1u << bits) - 1);
  }
  std::vector<std::uint8_t> bytes() const {
    std::vector<Entry> es = entries;
    std::sort(es.begin(), es.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    const std::size_t directoryBytes = 2 + 12 * es.size() + 4;
    // Where the out-of-entry values and the strips go.
    std::size_t at = 8 + directoryBytes;
    std::vector<std::size_t> valueAt(es.size(), 0);
    for (std::size_t i = 0; i < es.size(); ++i) {
      const std::size_t n = es[i].values.size() * static_cast<std::size_t>(size(es[i].type)) / (wide(es[i].type) ? 2 : 1);
      if (n > 4) {
        valueAt[i] = at;
        at += n;
      }
    }
    std::vector<std::uint32_t> stripAt;
    for (const auto& s : strips) {
      stripAt.push_back(static_cast<std::uint32_t>(at));
      at += s.size();
    }
    ByteWriter w(big);
    const std::string o = order.empty() ? (big ? "MM" : "II") : order;
    w.u8(static_cast<std::uint8_t>(o[0])).u8(static_cast<std::uint8_t>(o[1]));
    w.u16(arbitrary).u32(8);
    w.u16(static_cast<std::uint32_t>(es.size()));
    const auto valuesOf = [&](const Entry& e) { return e.tag == 273 && e.values.size() == stripAt.size() ? stripAt : e.values; };
    for (std::size_t i = 0; i < es.size(); ++i) {
      const Entry& e = es[i];
      const auto values = valuesOf(e);
      const std::uint32_t count = e.countOverride >= 0 ? static_cast<std::uint32_t>(e.countOverride)
                                                       : static_cast<std::uint32_t>(wide(e.type) ? values.size() / 2 : values.size());
      w.u16(e.tag).u16(e.type).u32(count);
      if (e.offsetOverride >= 0) {
        w.u32(static_cast<std::uint32_t>(e.offsetOverride));
      } else if (valueAt[i] != 0) {
        w.u32(static_cast<std::uint32_t>(valueAt[i]));
      } else {  // inline, left-justified in the file's order
        ByteWriter v(big);
        for (auto x : values) element(v, e.type, x);
        while (v.size() < 4) v.u8(0);
        w.raw(v.bytes());
      }
    }
    w.u32(0);
    for (std::size_t i = 0; i < es.size(); ++i) {
      if (valueAt[i] == 0) continue;
      for (auto x : valuesOf(es[i])) element(w, es[i].type, x);
    }
    for (const auto& s : strips) w.raw(s);
    return w.bytes();
  }
};

}  // namespace korvane::testing_input
