#include "convert/full_size_pass.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/cpu_variant.h"
#include "core/display_fit.h"
#include "core/parallel.h"


namespace korvane {

namespace {

inline float clipUnit(float v) {
  if (!(v > 0.0f)) return 0.0f;
  if (!(v < 1.0f)) return 1.0f;
  return v;
}

inline float limitChromaticity(float v) {
  if (v < 0.0f) return 0.0f;
  if (v > 1.0f) return 1.0f;
  return v;
}

// Each kernel is also built for AVX-512 and AVX2 and runs as the processor's widest
// (CpuClones). Every operation is an IEEE operation of its own (no fused multiply-add,
// no reordering), so every build gives the same bits as the stages.
#define KORVANE_WIDE_KERNEL [[gnu::always_inline]] inline

// dst_j = (m_j1 s_1 + m_j0 s_0) + m_j2 s_2 in double precision, rounded to float and,
// with kClip, limited to [0, 1]: ColorTransformGeneric's floating-point loop. With
// kUpvp the row's u' and v' follow from the rounded values still in registers, as
// ColorTransformXYZ2YUpVp forms them from the stored ones.
template <bool kClip, bool kUpvp>
[[gnu::always_inline]] inline void matrixKernel(const float* __restrict s0, const float* __restrict s1,
                                                const float* __restrict s2, float* __restrict d0, float* __restrict d1,
                                                float* __restrict d2, float* __restrict du, float* __restrict dv,
                                                const double (&m)[3][3], std::int64_t n) {
  const double m00 = m[0][0], m01 = m[0][1], m02 = m[0][2];
  const double m10 = m[1][0], m11 = m[1][1], m12 = m[1][2];
  const double m20 = m[2][0], m21 = m[2][1], m22 = m[2][2];
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) {
    const double a = s0[i], b = s1[i], c = s2[i];
    float v0 = static_cast<float>((m01 * b + m00 * a) + m02 * c);
    float v1 = static_cast<float>((m11 * b + m10 * a) + m12 * c);
    float v2 = static_cast<float>((m21 * b + m20 * a) + m22 * c);
    if constexpr (kClip) {
      v0 = clipUnit(v0);
      v1 = clipUnit(v1);
      v2 = clipUnit(v2);
    }
    d0[i] = v0;
    d1[i] = v1;
    d2[i] = v2;
    if constexpr (kUpvp) {
      const float r = 1.0f / ((v1 * 15.0f + v0) + v2 * 3.0f);
      du[i] = limitChromaticity((v0 * 4.0f) * r);
      dv[i] = limitChromaticity((v1 * 9.0f) * r);
    }
  }
}

KORVANE_WIDE_KERNEL void matrixRowClipped(const float* s0, const float* s1, const float* s2, float* d0, float* d1,
                                          float* d2, const double (&m)[3][3], std::int64_t n) {
  matrixKernel<true, false>(s0, s1, s2, d0, d1, d2, nullptr, nullptr, m, n);
}

KORVANE_WIDE_KERNEL void matrixRowPlain(const float* s0, const float* s1, const float* s2, float* d0, float* d1,
                                        float* d2, const double (&m)[3][3], std::int64_t n) {
  matrixKernel<false, false>(s0, s1, s2, d0, d1, d2, nullptr, nullptr, m, n);
}

KORVANE_WIDE_KERNEL void matrixUpvpRowClipped(const float* s0, const float* s1, const float* s2, float* d0, float* d1,
                                              float* d2, float* du, float* dv, const double (&m)[3][3],
                                              std::int64_t n) {
  matrixKernel<true, true>(s0, s1, s2, d0, d1, d2, du, dv, m, n);
}

KORVANE_WIDE_KERNEL void matrixUpvpRowPlain(const float* s0, const float* s1, const float* s2, float* d0, float* d1,
                                            float* d2, float* du, float* dv, const double (&m)[3][3],
                                            std::int64_t n) {
  matrixKernel<false, true>(s0, s1, s2, d0, d1, d2, du, dv, m, n);
}

void matrixRow(bool clip, const float* const (&s)[3], float* const (&d)[3], const double (&m)[3][3], std::int64_t n) {
  if (clip) {
    CpuClones<matrixRowClipped>::run(s[0], s[1], s[2], d[0], d[1], d[2], m, n);
  } else {
    CpuClones<matrixRowPlain>::run(s[0], s[1], s[2], d[0], d[1], d[2], m, n);
  }
}

// XYZ, then u' and v' of it, in one sweep.
void matrixUpvpRow(bool clip, const float* const (&s)[3], float* const (&d)[3], float* du, float* dv,
                   const double (&m)[3][3], std::int64_t n) {
  if (clip) {
    CpuClones<matrixUpvpRowClipped>::run(s[0], s[1], s[2], d[0], d[1], d[2], du, dv, m, n);
  } else {
    CpuClones<matrixUpvpRowPlain>::run(s[0], s[1], s[2], d[0], d[1], d[2], du, dv, m, n);
  }
}

// ColorTransformXYZ2YUpVp forward, single precision: u' and v'.
KORVANE_WIDE_KERNEL void upvpRow(const float* __restrict sx, const float* __restrict sy, const float* __restrict sz,
                                 float* __restrict d1, float* __restrict d2, std::int64_t n) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) {
    const float x = sx[i], y = sy[i], z = sz[i];
    const float r = 1.0f / ((y * 15.0f + x) + z * 3.0f);
    d1[i] = limitChromaticity((x * 4.0f) * r);
    d2[i] = limitChromaticity((y * 9.0f) * r);
  }
}

// The whole of it; Y is copied unless the Y u'v' frame's Y plane is the source's.
void yupvpRow(const float* sx, const float* sy, const float* sz, float* d0, float* d1, float* d2, std::int64_t n) {
  if (d0 != sy) std::memcpy(d0, sy, sizeof(float) * static_cast<std::size_t>(n));
  CpuClones<upvpRow>::run(sx, sy, sz, d1, d2, n);
}

// Every step-th sample of a row: the preview's nearest-neighbour pick. The usual halving
// gets a loop of its own, which the compiler turns into vector shuffles.
KORVANE_WIDE_KERNEL void previewRow(const float* __restrict src, std::int64_t step, float* __restrict dst,
                                    std::int64_t n) {
  if (step == 2) {
#pragma omp simd
    for (std::int64_t x = 0; x < n; ++x) dst[x] = src[2 * x];
  } else {
    for (std::int64_t x = 0; x < n; ++x) dst[x] = src[x * step];
  }
}

template <class Code>
KORVANE_WIDE_KERNEL void lookupRow(const float* __restrict table, const Code* __restrict codes, float* __restrict dst,
                                   std::int64_t n) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) dst[i] = table[codes[i]];
}

// dst[x] = table[codes[x * step]]: display codes through the per-code table.
template <class Code>
void pickRow(const std::uint8_t* __restrict table, const Code* __restrict codes, std::int64_t step,
             std::uint8_t* __restrict dst, std::int64_t n) {
  for (std::int64_t x = 0; x < n; ++x) dst[x] = table[codes[x * step]];
}

bool fourFourFour(const Frame* f, std::int32_t n, bool isFloat) {
  return f == nullptr || (f->m_holdsFloat == isFloat && f->m_chroma == CF_444 && f->m_planeSamples[0] == n &&
                          f->m_planeSamples[1] == n && f->m_planeSamples[2] == n);
}

void markWritten(Frame* out, int frameIndex) {
  if (out == nullptr) return;
  out->m_frameIndex = frameIndex;
  out->m_holdsFrame = 1;
}

bool matrixOf(const ColorTransform* t, double (&m)[3][3], bool& clip, bool& copy) {
  if (dynamic_cast<const ColorTransformNull*>(t) != nullptr) {
    copy = true;
    clip = false;
    return true;
  }
  const auto* g = dynamic_cast<const ColorTransformGeneric*>(t);
  if (g == nullptr || g->table() == ColorTransformGeneric::kConstantLuminanceTable) return false;
  copy = false;
  clip = g->clips();
  std::memcpy(m, g->matrix(), sizeof m);
  return true;
}

}  // namespace

void FullSizePass::reset() {
  m_valid = false;
  m_display = false;
  std::vector<LuminanceRow>().swap(m_rows);
  std::vector<float>().swap(m_scratch);
  std::vector<float>().swap(m_band);
  for (auto& codes : m_displayCodes) std::vector<std::uint8_t>().swap(codes);
}

bool FullSizePass::prepare(const Input& reader, const Frames& frames, const Stages& stages) {
  reset();
  m_frames = frames;
  m_table = stages.table;
  m_source = stages.rows;
  const Frame* in = frames.input;
  if (in == nullptr || frames.yupvp == nullptr) return false;
  const std::int32_t n = in->m_planeSamples[0];
  const bool isFloat = m_table == nullptr;
  if (m_source != nullptr ? !isFloat : isFloat != reader.m_holdsFloat) return false;
  if (!isFloat && (!m_table->valid() || frames.linear == nullptr || (in->m_depth == 8) != (m_table->size() == 256))) {
    return false;
  }
  if (!fourFourFour(in, n, isFloat) || !fourFourFour(frames.linear, n, true) ||
      !fourFourFour(frames.working, n, true) || !fourFourFour(frames.xyz, n, true) ||
      !fourFourFour(frames.yupvp, n, true)) {
    return false;
  }
  if (isFloat ? in->m_floatData == nullptr : (in->m_depth == 8 ? in->m_data == nullptr : in->m_ui16Data == nullptr)) {
    return false;
  }
  if (frames.working != nullptr &&
      (stages.primaries == nullptr || !matrixOf(stages.primaries, m_primaries.m, m_primaries.clip, m_primaries.copy))) {
    return false;
  }
  if ((frames.xyz == nullptr) != (stages.xyz == nullptr)) return false;
  if (stages.xyz != nullptr && (!matrixOf(stages.xyz, m_xyz.m, m_xyz.clip, m_xyz.copy) || m_xyz.copy)) return false;
  // Y u'v' runs forward only from a frame marked XYZ into one marked YUpVp.
  const Frame* xyzSource = frames.xyz != nullptr ? frames.xyz : (isFloat ? frames.input : frames.linear);
  if (xyzSource->m_space != CS_XYZ || frames.yupvp->m_space != CS_YUPVP) return false;
  m_rows.resize(static_cast<std::size_t>(in->m_planeHeight[0]));
  // Rows padded to whole cache lines.
  m_scratchStride = (static_cast<std::int64_t>(in->m_planeWidth[0]) + 15) / 16 * 16;
  m_bandRows = std::clamp<std::int64_t>(kBandPixels / m_scratchStride, 1, kMaxBandRows);
  ensureScratch();
  m_display = prepareDisplay(stages);
  // The linear source frame is read after the pass only as the XYZ source frame or by
  // the display stages; otherwise the reader's planes or a row buffer serve.
  const bool linearReadLater = m_keepLinear || frames.xyz == nullptr || !m_display;
  m_copyInput = isFloat && linearReadLater;
  m_storeLinear = !isFloat && linearReadLater;
  m_valid = true;
  return true;
}

void FullSizePass::keepLinearFrame() {
  m_keepLinear = true;
  if (!m_valid) return;
  m_copyInput = m_table == nullptr;
  m_storeLinear = !m_copyInput;
}

void FullSizePass::keepWorkingFrame() { m_keepWorking = true; }

void FullSizePass::writeWorkingFrame(const float* const (&source)[3], int frameIndex) const {
  Frame* working = m_frames.working;
  if (!m_valid || working == nullptr) return;
  const std::int64_t width = working->m_planeWidth[0];
  parallelRows(working->m_planeHeight[0], [&](std::int64_t y) {
    const std::int64_t o = y * width;
    const float* const s[3] = {source[0] + o, source[1] + o, source[2] + o};
    float* const w[3] = {working->m_floatPlane[0] + o, working->m_floatPlane[1] + o, working->m_floatPlane[2] + o};
    if (m_primaries.copy) {
      for (int c = 0; c < 3; ++c) std::memcpy(w[c], s[c], sizeof(float) * width);
    } else {
      matrixRow(m_primaries.clip, s, w, m_primaries.m, width);
    }
  });
  markWritten(working, frameIndex);
}

bool FullSizePass::prepareDisplay(const Stages& stages) {
  const Frame* in = m_frames.input;
  const Frame* preview = m_frames.preview;
  const Frame* display = m_frames.display;
  if (stages.displayMap == nullptr || !stages.displayMap->valid() || preview == nullptr || display == nullptr ||
      dynamic_cast<const ConvertFit*>(stages.previewConvert) == nullptr) {
    return false;
  }
  if (!preview->m_holdsFloat || preview->m_floatData == nullptr || display->m_data == nullptr ||
      !fourFourFour(preview, preview->m_planeSamples[0], true) ||
      !fourFourFour(display, preview->m_planeSamples[0], false) || display->m_depth != 8 ||
      display->m_planeWidth[0] != preview->m_planeWidth[0]) {
    return false;
  }
  // The pass takes every step-th sample of every step-th row; a picture that fits the
  // preview otherwise (bars, steps that are not whole, enlargement) goes through the stages.
  const DisplayFit fit =
      fitPicture(in->m_planeWidth[0], in->m_planeHeight[0], preview->m_planeWidth[0], preview->m_planeHeight[0]);
  if (!fit.wholeSteps()) return false;
  m_xstep = fit.xStep();
  m_ystep = fit.yStep();
  m_map = stages.displayMap;
  if (m_table != nullptr) buildDisplayCodes();
  return true;
}

void FullSizePass::buildDisplayCodes() {
  const auto size = static_cast<std::size_t>(m_table->size());
  for (int c = 0; c < 3; ++c) {
    std::vector<std::uint8_t>& codes = m_displayCodes[c];
    codes.resize(size);
    const float* values = m_table->values(c);
    parallelRows(static_cast<std::int64_t>(size / 256), [&](std::int64_t block) {
      for (std::size_t k = static_cast<std::size_t>(block) * 256; k < static_cast<std::size_t>(block + 1) * 256; ++k) {
        codes[k] = static_cast<std::uint8_t>(m_map->code(c, values[k]));
      }
    });
    // Planes with the same codes share one table, which keeps the look-ups in cache together.
    m_codeDisplay[c] = codes.data();
    for (int e = 0; e < c; ++e) {
      if (m_displayCodes[e] == codes) {
        std::vector<std::uint8_t>().swap(codes);
        m_codeDisplay[c] = m_codeDisplay[e];
        break;
      }
    }
  }
}

template <class Code>
bool FullSizePass::rows(const Input& reader, const Code* const* codes) {
  const Frames& f = m_frames;
  const std::int64_t width = f.input->m_planeWidth[0];
  const std::int64_t height = f.input->m_planeHeight[0];
  const std::int64_t previewWidth = m_display ? f.preview->m_planeWidth[0] : 0;
  const std::int64_t previewHeight = m_display ? f.preview->m_planeHeight[0] : 0;
  const std::int64_t stride = m_scratchStride;
  float* const scratchBase = m_scratch.data();
  float* const bandBase = m_band.data();
  const std::int64_t bandRowCount = m_bandRows;
  const bool deferred = reader.m_samplesDeferred || m_source != nullptr;
  LuminanceRow* rowPartials = m_rows.data();
  QcReport* const report = m_report;
  std::atomic<bool> decodeFailed{false};
  // Blocks of rows, eight per thread, each taken by the next free thread: bright and
  // dark parts of a picture cost differently (table look-ups, display codes, the
  // report), and a thread the system holds up leaves its share to the others.
  // A deferring reader's blocks start on its line blocks, which it then decodes once.
  const std::int64_t team = threadCount();
  const std::int64_t grain = deferred ? std::max<std::int64_t>(1, reader.decodeRowsGrain()) : 1;
  const std::int64_t even = (height + 8 * team - 1) / (8 * team);
  const std::int64_t blockRows = std::max(grain, (even + grain / 2) / grain * grain);
  parallelBlocks(height, blockRows, [&, xstep = m_xstep, ystep = m_ystep](int chunk, std::int64_t first, std::int64_t last) {
    // The linear row of integer input that nothing reads later stays in this thread's
    // scratch, where the report finds it too.
    float* const scratch = scratchBase + static_cast<std::size_t>(chunk) * 3 * static_cast<std::size_t>(stride);
    // A reader that left its samples in the file's bytes decodes each band of rows
    // into this thread's band, where the rows are converted while still in cache;
    // integer samples come through the code tables, so the band holds linear light.
    float* const bandRows =
        bandBase + static_cast<std::size_t>(chunk) * 3 * static_cast<std::size_t>(bandRowCount * stride);
    RowTarget target;
    for (int c = 0; c < 3; ++c) {
      target.f[c] = bandRows + c * bandRowCount * stride;
      if constexpr (!std::is_same_v<Code, float>) {
        target.value[c] = m_table->values(c);
        // The display codes of the preview's samples, from their codes as the band is decoded.
        if (m_display) {
          target.pick.value[c] = m_codeDisplay[c];
          target.pick.dst[c] = f.display->m_dataPlane[c];
        }
      }
    }
    target.stride = stride;
    target.pick.step = xstep;
    target.pick.rowStep = ystep;
    target.pick.rows = previewHeight;
    target.pick.count = previewWidth;
    std::int64_t bandFirst = first;
    for (std::int64_t y = first; y < last; ++y) {
      const std::int64_t o = y * width;
      // The row's samples: linear light for floating-point input and for decoded bands,
      // codes still to look up otherwise.
      const float* decoded[3] = {};
      const Code* codeRow[3] = {};
      if (deferred) {
        if (y == bandFirst || y - bandFirst == bandRowCount) {
          bandFirst = y;
          // A file that no longer holds the rows, or whose blocks are not what the read
          // took them for: the pass gives up and the driver takes the stage path.
          const std::int64_t bandLast = y + bandRowCount < last ? y + bandRowCount : last;
          if (m_source != nullptr ? !m_source->rows(y, bandLast, target) : !reader.decodeRows(y, bandLast, target)) {
            decodeFailed.store(true, std::memory_order_relaxed);
            return;
          }
        }
        for (int c = 0; c < 3; ++c) decoded[c] = bandRows + (c * bandRowCount + (y - bandFirst)) * stride;
      } else if constexpr (std::is_same_v<Code, float>) {
        for (int c = 0; c < 3; ++c) decoded[c] = codes[c] + o;
      } else {
        for (int c = 0; c < 3; ++c) codeRow[c] = codes[c] + o;
      }
      const float* linearRow[3];
      float* lookupInto[3] = {};
      for (int c = 0; c < 3; ++c) {
        // Where the linear row lives: the frame that keeps it, or the row itself.
        float* const kept = std::is_same_v<Code, float> ? (m_copyInput ? f.input->m_floatPlane[c] + o : nullptr)
                                                        : (m_storeLinear ? f.linear->m_floatPlane[c] + o : nullptr);
        if (decoded[c] != nullptr) {
          if (kept != nullptr) std::memcpy(kept, decoded[c], sizeof(float) * width);
          linearRow[c] = kept != nullptr ? kept : decoded[c];
        } else {
          lookupInto[c] = kept != nullptr ? kept : scratch + c * stride;
          linearRow[c] = lookupInto[c];
        }
      }
      const float* xyzRow[3] = {linearRow[0], linearRow[1], linearRow[2]};
      if (f.xyz != nullptr) {
        for (int c = 0; c < 3; ++c) xyzRow[c] = f.xyz->m_floatPlane[c] + o;
      }
      // Column chunks keep what one chunk's stages pass on to each other in the nearest cache.
      constexpr std::int64_t kChunk = 1024;
      for (std::int64_t x0 = 0; x0 < width; x0 += kChunk) {
        const std::int64_t n = width - x0 < kChunk ? width - x0 : kChunk;
        const float* source[3];
        for (int c = 0; c < 3; ++c) {
          if constexpr (!std::is_same_v<Code, float>) {
            if (lookupInto[c] != nullptr) {
              CpuClones<lookupRow<Code>>::run(m_table->values(c), codeRow[c] + x0, lookupInto[c] + x0, n);
            }
          }
          source[c] = linearRow[c] + x0;
        }
        if (f.working != nullptr && m_keepWorking) {
          float* const w[3] = {f.working->m_floatPlane[0] + o + x0, f.working->m_floatPlane[1] + o + x0,
                               f.working->m_floatPlane[2] + o + x0};
          if (m_primaries.copy) {
            for (int c = 0; c < 3; ++c) std::memcpy(w[c], source[c], sizeof(float) * n);
          } else {
            matrixRow(m_primaries.clip, source, w, m_primaries.m, n);
          }
        }
        float* const upvp[3] = {f.yupvp->m_floatPlane[0] + o + x0, f.yupvp->m_floatPlane[1] + o + x0,
                                f.yupvp->m_floatPlane[2] + o + x0};
        float* const d[3] = {f.xyz != nullptr ? f.xyz->m_floatPlane[0] + o + x0 : nullptr,
                             f.xyz != nullptr ? f.xyz->m_floatPlane[1] + o + x0 : nullptr,
                             f.xyz != nullptr ? f.xyz->m_floatPlane[2] + o + x0 : nullptr};
        if (f.xyz != nullptr && upvp[0] == d[1]) {
          // The Y u'v' frame's Y plane is the XYZ frame's: one sweep writes all five planes.
          matrixUpvpRow(m_xyz.clip, source, d, upvp[1], upvp[2], m_xyz.m, n);
        } else {
          if (f.xyz != nullptr) matrixRow(m_xyz.clip, source, d, m_xyz.m, n);
          yupvpRow(xyzRow[0] + x0, xyzRow[1] + x0, xyzRow[2] + x0, upvp[0], upvp[1], upvp[2], n);
        }
      }
      // Y of the XYZ source is also plane 0 of Y u'v', whatever frame the source is.
      rowPartials[y] = luminanceRow(f.yupvp->m_floatPlane[0] + o, static_cast<int>(width));
      if (report != nullptr) report->measureRow(chunk, y, linearRow, xyzRow);

      if (m_display && y % ystep == 0 && y / ystep < previewHeight) {
        const std::int64_t p = (y / ystep) * previewWidth;
        for (int c = 0; c < 3; ++c) {
          float* pv = f.preview->m_floatPlane[c] + p;
          std::uint8_t* dv = f.display->m_dataPlane[c] + p;
          CpuClones<previewRow>::run(linearRow[c], xstep, pv, previewWidth);
          if constexpr (std::is_same_v<Code, float>) {
            m_map->codeRow(c, pv, 1, dv, previewWidth);
          } else if (!deferred) {
            pickRow(m_codeDisplay[c], codeRow[c], xstep, dv, previewWidth);
          }
        }
      }
    }
  });
  return !decodeFailed.load(std::memory_order_relaxed);
}

void FullSizePass::ensureScratch() {
  const std::size_t rows = static_cast<std::size_t>(threadCount()) * 3 * static_cast<std::size_t>(m_scratchStride);
  if (m_table != nullptr && m_scratch.size() < rows) m_scratch.resize(rows);
  const std::size_t bandSamples = rows * static_cast<std::size_t>(m_bandRows);
  if (m_band.size() < bandSamples) m_band.resize(bandSamples);
}

void FullSizePass::measureInto(QcReport* report) { m_report = report; }

bool FullSizePass::run(const Input& reader, int frameIndex) {
  if (!m_valid) return false;
  const Frame& in = *m_frames.input;
  for (int c = 0; c < 3 && m_source == nullptr; ++c) {
    if (reader.m_planeSamples[c] != in.m_planeSamples[c] || reader.m_planeWidth[c] != in.m_planeWidth[c]) return false;
  }
  ensureScratch();
  if (m_report != nullptr) m_report->beginFrame();
  if (m_source != nullptr) {
    const float* none[3] = {};
    if (!rows<float>(reader, none)) return false;
  } else if (m_table == nullptr) {
    if (reader.m_floatData == nullptr) return false;
    const float* codes[3] = {reader.m_floatPlane[0], reader.m_floatPlane[1], reader.m_floatPlane[2]};
    if (!rows<float>(reader, codes)) return false;
  } else if (in.m_depth == 8) {
    if (reader.m_data == nullptr || reader.m_planeDepth[0] != in.m_depth) return false;
    const std::uint8_t* codes[3] = {reader.m_dataPlane[0], reader.m_dataPlane[1], reader.m_dataPlane[2]};
    if (!rows<std::uint8_t>(reader, codes)) return false;
  } else {
    if (reader.m_ui16Data == nullptr || reader.m_planeDepth[0] != in.m_depth) return false;
    const std::uint16_t* codes[3] = {reader.m_ui16Plane[0], reader.m_ui16Plane[1], reader.m_ui16Plane[2]};
    if (!rows<std::uint16_t>(reader, codes)) return false;
  }
  if (m_storeLinear) markWritten(m_frames.linear, frameIndex);
  if (m_keepWorking) markWritten(m_frames.working, frameIndex);
  markWritten(m_frames.xyz, frameIndex);
  markWritten(m_frames.yupvp, frameIndex);
  if (m_display) {
    markWritten(m_frames.preview, frameIndex);
    markWritten(m_frames.display, frameIndex);
  }
  return true;
}

void FullSizePass::statistics(FrameStatistics& stats, int frameIndex) const {
  const Frame& in = *m_frames.input;
  combineLuminanceRows(stats, m_rows.data(), static_cast<int>(m_rows.size()),
                       static_cast<std::int64_t>(in.m_planeWidth[0]) * in.m_planeHeight[0], frameIndex);
}

}  // namespace korvane
