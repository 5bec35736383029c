/*
 * Turns a picked file name into an input pattern with a start frame, then into full settings, and
 * words the caption from them. sequenceFromFile splits the name; settingsForSequence takes the
 * result, derives the settings and checks that the pattern leads back to the picked file. Frames
 * are counted last, and a video skips that step.
 */
#include "ui/sequence_files.h"

#include <cstdio>
#include <filesystem>

#include "core/command_line.h"
#include "core/fatal_error.h"
#include "core/frame_file_name.h"
#include "core/settings.h"
#include "ui/toolkit.h"

namespace korvane {

namespace {

// A frame number fits a signed 32-bit integer.
constexpr std::size_t kMaxDigits = 9;

}  // namespace

SequenceChoice sequenceFromFile(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string name = p.filename().string();
  // A video file holds the whole sequence, whatever digits its name has.
  if (isVideoFileName(name.c_str())) return {path, 0};
  const std::size_t dot = name.rfind('.');
  // A name without a dot, or with its single dot in front, is all stem, so digits at its very end
  // count.
  const std::size_t stemEnd = dot == std::string::npos || dot == 0 ? name.size() : dot;
  std::size_t first = stemEnd;
  while (first > 0 && stemEnd - first < kMaxDigits && name[first - 1] >= '0' && name[first - 1] <= '9') --first;
  if (first == stemEnd) return {path, 0};
  // At most nine digits are taken, so std::stoi cannot overflow: a1234567890.exr gives a1%09d.exr
  // and start frame 234567890.
  const std::string digits = name.substr(first, stemEnd - first);
  char number[16];
  std::snprintf(number, sizeof number, "%%0%zud", digits.size());
  const std::string pattern = name.substr(0, first) + number + name.substr(stemEnd);
  return {(p.parent_path() / pattern).string(), std::stoi(digits)};
}

void settingsForSequence(const SequenceSettings& base, const SequenceChoice& choice, const std::string& picked,
                         SequenceSettings& out) {
  // `out` is overwritten before the checks, so after a FatalError it holds the refused input.
  out = base;
  applyKey(out, "SourceFile", choice.pattern);
  applyKey(out, "StartFrame", std::to_string(choice.startFrame));
  deriveSettings(out);
  std::string first;
  if (out.m_inputFile.m_nameSuffix[0] != '\0' &&
      (!frameFileName(out.m_inputFile, choice.startFrame, first) ||
       std::filesystem::path(first) != std::filesystem::path(picked))) {
    std::fprintf(stderr, "The file \"%s\" cannot be opened as a numbered sequence: its name reads as \"%s\".\n",
                 picked.c_str(), choice.pattern.c_str());
    std::fflush(stderr);
    throw FatalError(1);
  }
  // A video stream says its own frame count when the reader opens it, whatever count the
  // sequence shown before was given.
  if (out.m_inputFile.m_fileType == FT_VIDEO) {
    out.m_givenKeys &= ~kGivenNumberOfFrames;
    return;
  }
  out.m_numberOfFrames = countAvailableFrames(out);
  // Ten files from start frame 123 give last frame 9, not 132.
  out.m_lastFrame = out.m_numberOfFrames - 1;
}

QString sequenceCaption(const SequenceSettings& settings) {
  const QString name = QString::fromStdString(std::filesystem::path(settings.m_inputFile.m_name).filename().string());
  return QString::fromLatin1(kViewerCaption) + QStringLiteral(" - ") + name;
}

}  // namespace korvane
