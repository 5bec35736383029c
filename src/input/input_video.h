#pragma once
// Reader of video files through FFmpeg's libraries (libavformat, libavcodec, libavutil):
// .mov, .mp4, .mkv, .mxf, .ts and raw .hevc / .ivf streams of any codec FFmpeg decodes
// (HEVC, ProRes, AV1, FFV1, DNxHR, VP9, H.264, ...). The best video stream of the file
// is read; its pictures are numbered in presentation order from 0.
//
// Samples keep their native bit depth: planes of 8-bit formats are delivered as bytes,
// deeper ones as 16-bit words holding the codes (a 10-bit code stays 0..1023). Y'CbCr
// formats give colour space YUV with their chroma format (4:2:0, 4:2:2, 4:4:4, grey as
// 4:0:0); RGB and GBR formats give RGB 4:4:4 in the order R, G, B. Alpha is dropped.
// Formats packed below whole bytes, floating point, palettes, big-endian words, mixed
// depths and chroma subsampling other than by two are refused with their name.
//
// The constructor opens the file, demuxes it once to count its pictures and index
// their timestamps and key frames (m_frameCount), and decodes picture 0 to learn the
// format and what the stream states: primaries, transfer, matrix, range and chroma
// siting (m_stated, m_chromaCosited*), the HDR10 metadata of the stream and of
// picture 0 (m_hdr10), and the lines of m_fileInfo. A file FFmpeg cannot open, without
// a video stream or without a decodable picture is said so on stderr; every read then
// returns 0. Nothing an FFmpeg type is leaves this reader's source file.
//
// Random access is exact: picture n is found by seeking to the last key frame at or
// before its timestamp and decoding forward to the picture with that timestamp; the
// next picture (or one later in the same group of pictures) is decoded on from where
// the last read stopped. A stream without timestamps is decoded from its start. The
// codec's own frame and slice threads decode (threadCount() of them, fewer for small
// pictures), and each read
// starts decoding the next picture on a thread of the reader's before it returns, so
// that it is decoded while the caller converts the current one; the next read waits
// for it.

#include <cstdint>
#include <memory>

#include "input/input.h"

namespace korvane {

class InputVideo : public Input {
 public:
  InputVideo(VideoFileSpec& file, FrameDescriptor& sourceFormat);
  ~InputVideo() override;

  // Decodes picture n + startFrame into the reader's planes; 0 (with a message on
  // stderr) when the file has no such picture or it cannot be decoded. headerSize is
  // not used.
  int readOneFrame(VideoFileSpec& file, int n, int headerSize, int startFrame) override;

  struct State;

 private:
  bool deliverDecoded();

  std::unique_ptr<State> m_state;
};

}  // namespace korvane
