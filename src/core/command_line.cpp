/*
 * Turns the arguments and config files of a run into a filled settings record. parseCommandLine
 * first collects every assignment as text, then writes the start-up values, applies the
 * assignments in order through applyKey and calls deriveSettings, so a later assignment of a key
 * overrides an earlier one. applyKey looks the key up in the typed tables and hands the text to
 * the converter of that type, which checks it before storing. usageText and keyValues walk the
 * same tables, so a new table entry is settable, listed and documented together. A refusal at any
 * step leaves by exception through refuse.
 */
#include "core/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/fatal_error.h"
#include "core/frame_file_name.h"
#include "core/parameter_table.h"
#include "core/picture_limits.h"

namespace korvane {

namespace {

// Callers rely on this not returning: they use the checked value right after the call without an
// else branch. The message is flushed before the throw, so it is out even if the process then ends
// abruptly.
[[noreturn]] void refuse(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  throw FatalError(1);
}

// Text of blanks alone gives an empty string. The characters removed include '\r', so config files
// with CRLF line ends read the same.
std::string trim(const std::string& s) {
  const auto begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  const auto end = s.find_last_not_of(" \t\r\n");
  return s.substr(begin, end - begin + 1);
}

// Levenshtein distance, ignoring case, with one row of the table kept: before step i, row[j] is
// the cost of turning the first i - 1 characters of a into the first j of b. "sourcefile" is at
// distance 0 from "SourceFile".
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // The previous row's value at j - 1, saved because the loop overwrites the row in place.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      // On the right-hand side row[j] still belongs to the previous row (a character dropped),
      // while row[j - 1] is already of this row (a character added); diagonal is a match or a
      // replacement.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// Table entries with an empty key are skipped here and in every other walk of the tables, so they
// can be neither set nor listed.
std::vector<std::string> allKeys() {
  std::vector<std::string> keys;
  for (const auto& e : ParameterTable::kFloat) if (e.m_key[0]) keys.emplace_back(e.m_key);
  for (const auto& e : ParameterTable::kBool) if (e.m_key[0]) keys.emplace_back(e.m_key);
  for (const auto& e : ParameterTable::kInteger) if (e.m_key[0]) keys.emplace_back(e.m_key);
  for (const auto& e : ParameterTable::kText) if (e.m_key[0]) keys.emplace_back(e.m_key);
  return keys;
}

// There is no upper limit on the distance, so even a wholly different word gets a suggestion. On a
// tie the key that comes first in allKeys stays.
std::string nearestKey(const std::string& key) {
  std::string best;
  std::size_t bestDistance = std::numeric_limits<std::size_t>::max();
  for (const std::string& k : allKeys()) {
    const std::size_t d = editDistance(key, k);
    if (d < bestDistance) {
      bestDistance = d;
      best = k;
    }
  }
  return best;
}

// Shortest text that reads back to the same value.
std::string shortest(float v) {
  char text[64];
  // to_chars writes no terminating zero, so the string is built from the returned end pointer.
  const auto r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

// Six significant digits, for limits shown to people; values that must read back exactly go
// through shortest instead.
std::string formatFloat(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

std::string quoted(const std::string& key, const std::string& value) { return key + " = \"" + value + "\""; }

void applyFloat(SequenceSettings& s, const ParameterEntry<float>& e, const std::string& value) {
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(value.c_str(), &end);
  // Comparing end with the end of the text refuses trailing characters, as in "1.5x". The empty
  // test is separate because for "" strtof leaves end at the start, which is also the end. The
  // isfinite test is needed since strtof accepts "inf" and "nan".
  if (value.empty() || end != value.c_str() + value.size() || errno == ERANGE || !std::isfinite(v)) {
    refuse("Invalid value for key " + quoted(e.m_key, value) + ": expected a number from " + formatFloat(e.m_min) +
           " to " + formatFloat(e.m_max));
  }
  if (!(v >= e.m_min && v <= e.m_max)) {
    refuse("Value out of range for key " + quoted(e.m_key, value) + ": allowed " + formatFloat(e.m_min) + " to " +
           formatFloat(e.m_max));
  }
  *e.m_field(s) = v;
}

void applyInteger(SequenceSettings& s, const ParameterEntry<std::int32_t>& e, const std::string& value) {
  char* end = nullptr;
  errno = 0;
  // Parsed wider than the field, so 3000000000 arrives intact and gets the range message instead
  // of wrapping; a number too large even for long long sets ERANGE and counts as invalid. Base 10
  // reads "010" as 10 and refuses "0x10", where parsing stops at the x.
  const long long v = std::strtoll(value.c_str(), &end, 10);
  const std::string limits = std::to_string(e.m_min) + " to " + std::to_string(e.m_max);
  if (value.empty() || end != value.c_str() + value.size() || errno == ERANGE) {
    refuse("Invalid value for key " + quoted(e.m_key, value) + ": expected an integer from " + limits);
  }
  if (v < e.m_min || v > e.m_max) {
    refuse("Value out of range for key " + quoted(e.m_key, value) + ": allowed " + limits);
  }
  *e.m_field(s) = static_cast<std::int32_t>(v);
}

// The match is exact: "True" or "yes" is refused. keyValues writes "1" and "0", which both read
// back here.
void applyBool(SequenceSettings& s, const BoolParameterEntry& e, const std::string& value) {
  bool v = false;
  if (value == "1" || value == "true") {
    v = true;
  } else if (value == "0" || value == "false") {
    v = false;
  } else {
    refuse("Invalid value for key " + quoted(e.m_key, value) + ": expected 0 or 1");
  }
  e.m_set(s, v);
}

void applyText(SequenceSettings& s, const TextParameterEntry& e, const std::string& value) {
  // One byte of the field is kept for the terminating zero.
  if (value.size() > kNameLength - 1) {
    refuse("Value too long for key " + std::string(e.m_key) + ": " + std::to_string(value.size()) +
           " characters, at most " + std::to_string(kNameLength - 1) + " allowed");
  }
  char* field = e.m_field(s);
  // Clearing the whole field first terminates the text and leaves nothing of a longer earlier
  // value behind it. The field must hold kNameLength bytes.
  std::memset(field, 0, kNameLength);
  std::memcpy(field, value.data(), value.size());
}

// One key and its value, still as text. Nothing is converted until all sources are collected, so
// their order of application does not depend on the order of -f and -p among the arguments.
struct Assignment {
  std::string key;
  std::string value;
  std::string origin;
};

void splitAssignment(const std::string& text, const std::string& origin, std::vector<Assignment>& out) {
  // Only the first '=' separates, so "A=b=c" gives key A and value "b=c".
  const auto eq = text.find('=');
  if (eq == std::string::npos) refuse(origin + ": expected Key = Value, got \"" + text + "\"");
  std::string value = trim(text.substr(eq + 1));
  // One pair of quotes is removed after trimming, so blanks inside them survive. The size test
  // keeps a lone quote, which is both front and back, as it is.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  out.push_back({trim(text.substr(0, eq)), value, origin});
}

// Where the comment of a config line starts: the first '#' outside double quotes (the
// line's end when there is none), so that a quoted value may hold one.
std::size_t commentStart(const std::string& line) {
  // In the line A = "x#1" # note the '#' at index 6 is inside quotes and the one at 10 starts the
  // comment. A quote that is never closed keeps the rest of the line, '#' included.
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == '#' && !quoted) return i;
  }
  return line.size();
}

void readConfigFile(const std::string& path, std::vector<Assignment>& out) {
  std::ifstream in(path);
  if (!in) refuse("Cannot read config file \"" + path + "\"");
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number in a message is the one an editor shows.
    ++number;
    // The comment goes before the trim, so a line holding only a comment becomes empty and is
    // skipped.
    line.erase(commentStart(line));
    line = trim(line);
    if (line.empty()) continue;
    splitAssignment(line, path + ":" + std::to_string(number), out);
  }
  // Reaching the end of the file also ends the loop, but only a real read error sets badbit;
  // without this test a partly read file would pass as complete.
  if (in.bad()) refuse("Cannot read config file \"" + path + "\"");
}

// stat follows symbolic links, so a link to a regular file counts, while a directory of that name
// does not.
bool isRegularFile(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void applyKey(SequenceSettings& s, const std::string& key, const std::string& value) {
  // Only these keys are noted in m_givenKeys, which tells a value that was given from an equal one
  // left by start-up.
  static const std::pair<const char*, std::uint32_t> kGiven[] = {
      {"NumberOfFrames", kGivenNumberOfFrames},
      {"SourceColorSpace", kGivenSourceColorSpace},
      {"SourceColorPrimaries", kGivenSourceColorPrimaries},
      {"SourceTransferFunction", kGivenSourceTransferFunction},
      {"SourceSampleRange", kGivenSourceSampleRange},
      {"SourceSystemGamma", kGivenSourceSystemGamma},
  };
  for (const auto& [name, bit] : kGiven) {
    if (key == name) s.m_givenKeys |= bit;
  }
  // Keys match with their exact case, unlike the suggestion from nearestKey. The first match
  // returns, so refuse is reached only when no table holds the key.
  for (const auto& e : ParameterTable::kFloat) if (e.m_key[0] && key == e.m_key) return applyFloat(s, e, value);
  for (const auto& e : ParameterTable::kBool) if (e.m_key[0] && key == e.m_key) return applyBool(s, e, value);
  for (const auto& e : ParameterTable::kInteger) if (e.m_key[0] && key == e.m_key) return applyInteger(s, e, value);
  for (const auto& e : ParameterTable::kText) if (e.m_key[0] && key == e.m_key) return applyText(s, e, value);
  refuse("Unknown key \"" + key + "\" (did you mean " + nearestKey(key) + "?)");
}

// Reads the input file description and the source format's sample counts, so parseCommandLine
// calls it after deriveSettings.
int countAvailableFrames(const SequenceSettings& s) {
  const VideoFileSpec& in = s.m_inputFile;
  if (in.m_isConcatenated) {
    struct stat st {};
    // Bytes of one picture: 1920 x 1080 in 4:2:0 with 10 bits has 3110400 samples of 2 bytes,
    // 6220800 in all. A headerless file of 20000000 bytes then holds 3 whole pictures, and the
    // remainder is ignored.
    const std::int64_t picture = static_cast<std::int64_t>(s.m_sourceFormat.m_bytesPerSample) *
                                 s.m_sourceFormat.m_totalSamples;
    // A file that cannot be examined counts as one picture. The size test also guards the division
    // below.
    if (::stat(in.m_name, &st) != 0 || picture <= 0) return 1;
    const std::int64_t whole = (static_cast<std::int64_t>(st.st_size) - in.m_headerSize) / picture;
    return static_cast<int>(std::clamp<std::int64_t>(whole, 1, std::numeric_limits<std::int32_t>::max()));
  }
  if (in.m_nameSuffix[0] == '\0') return 1;
  int count = 0;
  std::string name;
  // Counting stops at the first gap: with frames 5, 6 and 8 present and a start frame of 5 the
  // count is 2. The first condition keeps the frame number within 32 bits for a start frame of 0
  // or more.
  while (count < std::numeric_limits<std::int32_t>::max() - in.m_startFrame &&
         frameFileName(in, in.m_startFrame + count, name) && isRegularFile(name)) {
    ++count;
  }
  return std::max(count, 1);
}

std::vector<KeyValue> keyValues(const SequenceSettings& s) {
  std::vector<KeyValue> out;
  auto& w = const_cast<SequenceSettings&>(s);  // the table's field accessors take a writable record
  // Nothing is written through w. Floats use shortest, not formatFloat, whose six digits could
  // read back as a different value.
  for (const auto& e : ParameterTable::kFloat) if (e.m_key[0]) out.push_back({e.m_key, shortest(*e.m_field(w))});
  for (const auto& e : ParameterTable::kBool) if (e.m_key[0]) out.push_back({e.m_key, e.m_get(s) ? "1" : "0"});
  for (const auto& e : ParameterTable::kInteger) {
    if (e.m_key[0]) out.push_back({e.m_key, std::to_string(*e.m_field(w))});
  }
  for (const auto& e : ParameterTable::kText) if (e.m_key[0]) out.push_back({e.m_key, e.m_field(w)});
  return out;
}

std::string usageText(const char* program, const std::vector<AppOption>& appOptions, const std::string& epilogue) {
  std::ostringstream out;
  out << "Usage: " << program << " [options] [SourceFile]\n\n"
      << "Options:\n"
      << "  -f FILE          read \"Key = Value\" lines from FILE ('#' starts a comment outside\n"
      << "                   double quotes); repeatable\n"
      << "  -p Key=Value     set one key; repeatable; applied after the files, in order\n";
  for (const AppOption& o : appOptions) {
    std::string head = "  " + o.name;
    // Help texts start in column 19, as in the fixed lines above; a longer name pushes its help
    // right but keeps one blank between them.
    head.resize(std::max<std::size_t>(head.size() + 1, 19), ' ');
    out << head << o.help << "\n";
  }
  out << "  --help           this text\n"
      << "  --version        the version\n\n"
      << "A bare argument sets SourceFile. Keys not given keep the start-up values (the Start-up\n"
      << "column), which open the sample sequence. When SourceFile is given and NumberOfFrames is\n"
      << "not, the frame count is the number of consecutive frame files present from StartFrame on\n"
      << "(for a concatenated raw file, the number of whole pictures in it).\n\n"
      << "Pictures are read up to " << kMaxPictureSide << " pixels in either direction and " << kMaxPicturePixels
      << " pixels in all\n(16384 x 16384); larger ones are refused with a message naming the limit.\n\n"
      << "ChromaUpsampleFilter brings 4:2:0 and 4:2:2 Y'CbCr to 4:4:4: 0 linear interpolation, 1 (the\n"
      << "start-up value) the 4-tap filters of ITU-T H-Sup.15 / ISO/IEC TR 23008-14. Chroma is sited\n"
      << "as BT.2020 / BT.2100 say (co-sited with the top-left luma sample) unless the file says otherwise.\n\n"
      << "Keys:\n";
  auto column = [](std::string text, std::size_t width) {
    text.resize(std::max(text.size() + 1, width), ' ');
    return text;
  };
  auto row = [&](const std::string& key, const char* type, const std::string& value, const std::string& limits,
                 const char* description) {
    out << "  " << column(key, 25) << column(type, 8) << column(value, 17) << column(limits, 23) << description
        << "\n";
  };
  // The record is shared by all calls and refilled on each, so two threads must not build the
  // usage text at once.
  static SequenceSettings startup;
  writeStartupValues(startup);
  // Start-up values are taken through keyValues, so the table shows them in a form that can be
  // given back as a value.
  const std::vector<KeyValue> values = keyValues(startup);
  auto value = [&](const char* key) {
    for (const KeyValue& v : values) {
      if (v.key == key) return v.value.empty() ? std::string("(none)") : v.value;
    }
    return std::string();
  };
  row("Key", "Type", "Start-up", "Limits", "Description");
  for (const auto& e : ParameterTable::kFloat) {
    if (e.m_key[0]) {
      row(e.m_key, "float", value(e.m_key), formatFloat(e.m_min) + " to " + formatFloat(e.m_max), e.m_description);
    }
  }
  for (const auto& e : ParameterTable::kBool) {
    if (e.m_key[0]) row(e.m_key, "bool", value(e.m_key), "0 to 1", e.m_description);
  }
  for (const auto& e : ParameterTable::kInteger) {
    if (e.m_key[0]) {
      row(e.m_key, "int", value(e.m_key), std::to_string(e.m_min) + " to " + std::to_string(e.m_max),
          e.m_description);
    }
  }
  for (const auto& e : ParameterTable::kText) {
    if (e.m_key[0]) row(e.m_key, "text", value(e.m_key), "at most 254 chars", e.m_description);
  }
  out << "\nSourceColorPrimaries:";
  // Relies on the primaries being numbered without gaps from CP_709 to CP_AP1; a new one after
  // CP_AP1 needs a new upper bound here.
  for (ColorPrimaries v = CP_709; v <= CP_AP1; ++v) out << (v == CP_709 ? " " : ", ") << v << " " << colorPrimariesName(v);
  out << ".\nWhen SourceColorPrimaries is not given, the chromaticities attribute of an OpenEXR file\n"
      << "gives the source primaries and white point.\n";
  out << epilogue;
  return out.str();
}

// settings stays untouched until all arguments and files have been read, so --help and --version
// return with it unchanged and exitNow set.
CommandLine parseCommandLine(int argc, const char* const* argv, SequenceSettings& settings, const char* program,
                             const std::vector<AppOption>& appOptions, const std::string& epilogue) {
  CommandLine result;
  std::vector<std::string> files;
  std::vector<std::string> bare;
  std::vector<Assignment> keys;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the following argument whatever it looks like and advances i past it, so "-f --help"
    // names a file called --help.
    auto next = [&](const std::string& what) -> std::string {
      if (i + 1 >= argc) refuse("Option " + arg + " needs " + what);
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(usageText(program, appOptions, epilogue).c_str(), stdout);
      result.exitNow = true;
      return result;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", program, kVersionText);
      result.exitNow = true;
      return result;
    }
    if (arg == "-f") {
      files.push_back(next("a config file"));
    } else if (arg == "-p") {
      splitAssignment(next("Key=Value"), "-p", keys);
    } else if (arg.size() > 1 && arg[0] == '-') {
      const auto option = std::find_if(appOptions.begin(), appOptions.end(),
                                       [&](const AppOption& o) { return o.name == arg; });
      if (option == appOptions.end()) refuse("Unknown option \"" + arg + "\" (see --help)");
      // A repeated option keeps its last value; a flag is stored with an empty one, so its
      // presence in the map is what counts.
      result.options[arg] = option->takesValue ? next("a value") : std::string();
    } else {
      bare.push_back(arg);
    }
  }
  if (bare.size() > 1) {
    std::string names;
    for (const std::string& b : bare) names += (names.empty() ? "" : ", ") + b;
    refuse("one source file, got " + (bare.size() == 2 ? std::string("two") : std::to_string(bare.size())) + ": " +
           names);
  }
  // Appended after every -p key, so the bare argument wins over a SourceFile given by -p or a
  // config file.
  if (!bare.empty()) keys.push_back({"SourceFile", bare.front(), "argument"});

  std::vector<Assignment> all;
  for (const std::string& f : files) readConfigFile(f, all);
  all.insert(all.end(), keys.begin(), keys.end());

  // Must come before the loop, or the start-up values would overwrite the given keys.
  writeStartupValues(settings);
  bool sourceGiven = false;
  bool countGiven = false;
  for (const Assignment& a : all) {
    applyKey(settings, a.key, a.value);
    sourceGiven = sourceGiven || a.key == "SourceFile";
    countGiven = countGiven || a.key == "NumberOfFrames";
  }
  deriveSettings(settings);
  // An explicit NumberOfFrames is kept even if fewer files exist.
  if (sourceGiven && !countGiven) {
    settings.m_numberOfFrames = countAvailableFrames(settings);
    // deriveSettings has already run, so the last frame is set again to match the new count: 10
    // frames end at 9.
    settings.m_lastFrame = settings.m_numberOfFrames - 1;
  }
  return result;
}

}  // namespace korvane
