#pragma once
// Keys from outside, shared by every executable, in the manner of video reference
// software:
//   -f FILE        reads "Key = Value" lines ('#' outside double quotes starts a comment;
//                  a value in double quotes is taken without them); repeatable
//   -p Key=Value   sets one key; repeatable; applied after the files, in order
//   NAME           one bare argument sets SourceFile (a second one is refused)
//   --help, --version
// Keys not given keep the start-up values. When SourceFile comes from outside and
// NumberOfFrames does not, the frame count is the number of consecutive frame files
// present from StartFrame on (for a concatenated raw file, its whole pictures).
// Every refusal prints a message on stderr and throws FatalError(1) before anything
// is opened.

#include <map>
#include <string>
#include <vector>

#include "core/settings.h"

namespace korvane {

// An option of one executable on top of the shared keys.
struct AppOption {
  std::string name;  // e.g. "--stats"
  bool takesValue;
  std::string help;  // e.g. "FILE.csv  write per-frame statistics"
};

struct CommandLine {
  std::map<std::string, std::string> options;  // app options given, with their values ("" for flags)
  bool exitNow = false;                         // --help or --version was printed
};

// Builds the run parameters: start-up values, then the keys from outside, then
// deriveSettings. program is the name shown in the usage text, epilogue what the usage
// text ends with (the executable's own notes, such as its exit statuses).
CommandLine parseCommandLine(int argc, const char* const* argv, SequenceSettings& settings, const char* program,
                             const std::vector<AppOption>& appOptions = {}, const std::string& epilogue = {});

// Applies one key and notes it in m_givenKeys; throws FatalError(1) with a message
// naming key, value and limits.
void applyKey(SequenceSettings& settings, const std::string& key, const std::string& value);

// The usage text with the whole key table; for each key the value a run takes when the
// key is not given (its start-up value, not the table default).
std::string usageText(const char* program, const std::vector<AppOption>& appOptions, const std::string& epilogue = {});

struct KeyValue {
  std::string key;
  std::string value;
};

// Every key of the table with the value the record holds, as text that applyKey reads
// back to the same value (floats in their shortest such form), in table order.
std::vector<KeyValue> keyValues(const SequenceSettings& settings);

// Number of consecutive frame files present from StartFrame on (at least 1 for a
// single picture); whole pictures of a concatenated raw file.
int countAvailableFrames(const SequenceSettings& settings);

inline constexpr const char* kVersionText = "0.1.0";

}  // namespace korvane
