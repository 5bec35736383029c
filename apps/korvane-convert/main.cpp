// korvane-convert: the console front end of the conversion chain. Describes the source,
// converts every picture with the progress lines of the driver and prints the timing
// summary; on request it also writes what it measured per picture.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analysis/frame_statistics.h"
#include "convert/driver_parts.h"
#include "convert/hdr_convert.h"
#include "core/command_line.h"
#include "core/fatal_error.h"
#include "core/parallel.h"
#include "core/run_end.h"
#include "core/settings.h"
#include "merge_command.h"
#include "picture_dump.h"
#include "report_output.h"

using namespace korvane;

namespace {

const std::vector<AppOption> kOptions = {
    {"--info", false, "after each picture, its information text"},
    {"--stats", true, "FILE.csv  one row per picture: frame,max_y,min_y,avg_y"},
    {"--dump", true, "DIR  per picture n: xyz_NNNNN.f32, yupvp_NNNNN.f32 (float32 planes), display_NNNNN.png"},
    {"--threads", true, "N  threads of the conversion stages (default: all cores)"},
    {"--report", true,
     "FILE  quality-control report (FILE ending in .json, .csv or .html, a page with plots): per picture\n"
     "                   max_rgb, fall, outside_bt709, outside_p3, above_level, invalid (and outside_mastering where\n"
     "                   a mastering display is declared); MaxCLL, MaxFALL and the 99.99 % light level"},
    {"--level", true, "NITS  the level of above_level in the report (default 1000)"},
    {"--fail-on-metadata", false,
     "with --report: exit with status 3 when a verdict on the declared HDR10 metadata fails (MaxCLL, MaxFALL, "
     "peak against the mastering display, pixels outside its primaries, MaxFALL above MaxCLL)"},
    {"--merge-reports", false,
     "OUT.json|OUT.csv|OUT.html SHARD...  join the reports of runs over neighbouring frame ranges (StartFrame,\n"
     "                   NumberOfFrames) into the report one run over the whole range writes; converts nothing"},
    {"--allow-gaps", false, "with --merge-reports: merge although frames are missing, listed as gaps in the summary"},
};

// run returns these numbers and main passes them on, so this text and the return statements in run
// have to change together.
const char* const kExitStatuses =
    "\nExit statuses:\n"
    "  0  every picture asked for was converted (and every file asked for written)\n"
    "  1  refused before any conversion (a bad key, option or source), or a file could not be written\n"
    "  2  fewer pictures converted than asked for: a frame missing or unreadable (the pictures\n"
    "     before it were converted and reported)\n"
    "  3  the source's metadata failed the check asked for\n";

// Throws instead of exiting, so the stack unwinds and what run already holds, such as the
// statistics file, is closed by its owner before main returns the status carried in the exception.
[[noreturn]] void refuse(const std::string& message) {
  std::fprintf(stderr, "korvane-convert: %s\n", message.c_str());
  std::fflush(stderr);
  throw FatalError(1);
}

// unique_ptr skips its deleter for a null pointer, so fclose is not called when --stats was not
// given or fopen failed.
struct StatsFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// "xyz", 7 and ".f32" give dir/xyz_00007.f32. Five digits are a minimum width, so picture 100000
// gets six.
std::string numbered(const std::string& dir, const char* what, int n, const char* ext) {
  char name[64];
  std::snprintf(name, sizeof name, "%s_%05d%s", what, n, ext);
  return (std::filesystem::path(dir) / name).string();
}

int threadOption(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text.c_str(), &end, 10);
  // strtol stops at the first character it cannot use, so "8x" leaves end on the x and is refused.
  // errno is cleared beforehand because strtol sets it on overflow but does not reset it on
  // success. The range test also keeps the later cast to int lossless.
  if (text.empty() || *end != '\0' || errno != 0 || n < 1 || n > 1024) {
    refuse("--threads needs a whole number from 1 to 1024, not \"" + text + "\"");
  }
  return static_cast<int>(n);
}

int run(int argc, char** argv) {
  // Comes before the ordinary parsing because a merge has its own argument form, an output name
  // followed by shards, which mergeCommand reads from argv itself.
  if (asksForMerge(argc, argv)) return mergeCommand(argc, argv);
  static SequenceSettings settings;
  const CommandLine cl = parseCommandLine(argc, argv, settings, "korvane-convert", kOptions, kExitStatuses);
  if (cl.exitNow) return 0;
  const auto option = [&](const char* name) { return cl.options.find(name); };
  // Any command line with --merge-reports has already left through mergeCommand, so --allow-gaps
  // seen here stands without it.
  if (option("--allow-gaps") != cl.options.end()) refuse("--allow-gaps belongs to --merge-reports");
  const bool info = option("--info") != cl.options.end();
  if (auto it = option("--threads"); it != cl.options.end()) setThreadCount(threadOption(it->second));

  std::unique_ptr<std::FILE, StatsFileCloser> stats;
  if (auto it = option("--stats"); it != cl.options.end()) {
    // Mode "w" empties an existing file at once, before the source has been looked at.
    stats.reset(std::fopen(it->second.c_str(), "w"));
    if (!stats) refuse("cannot write " + it->second);
    std::fputs("frame,max_y,min_y,avg_y\n", stats.get());
  }
  // Null without --report, which is what the later tests of report rely on. It is declared before
  // the driver and so destroyed after it, which matters because start hands the driver a bare
  // pointer to the measurements this object owns.
  std::unique_ptr<ReportOutput> report = ReportOutput::fromOptions(cl.options);
  const bool failOnMetadata = option("--fail-on-metadata") != cl.options.end();
  if (failOnMetadata && !report) refuse("--fail-on-metadata belongs to --report, which is not given");
  std::string dumpDir;
  if (auto it = option("--dump"); it != cl.options.end()) {
    dumpDir = it->second;
    std::error_code ec;
    // The error code overload does not throw on a file system error, and its result is not read:
    // the directory test that follows decides, so a directory that already exists is accepted.
    std::filesystem::create_directories(dumpDir, ec);
    if (!std::filesystem::is_directory(dumpDir)) refuse("cannot create the directory " + dumpDir);
  }

  std::unique_ptr<HDRConvert> driver(createHDRConvert(settings));
  if (!driver) {
    refuse(std::string("no conversion exists for the input ") + settings.m_inputFile.m_name +
           ": only OpenEXR (.exr), TIFF (.tif), DPX (.dpx), raw (.yuv, .rgb) and video input can be converted");
  }
  driver->init(settings);
  driver->printSourceInfo(settings.m_inputFile.m_name);
  if (report) report->start(*driver, settings);

  // Keeps the count asked for, because settings.m_numberOfFrames is later read as the number
  // actually converted. With 10 requested and picture 4 unreadable it stands at 4, and the message
  // reads "4 of 10 pictures converted (picture 4 could not be read)".
  const int requested = settings.m_numberOfFrames;
  bool written = true;
  // With nothing to do between pictures the driver runs the whole sequence itself. Any per-picture
  // output, the report included, takes the loop below, which stops at the first null result.
  if (!info && !stats && dumpDir.empty() && !report) {
    driver->convertAll(settings);
  } else {
    for (int n = 0; n < settings.m_numberOfFrames; ++n) {
      const FrameStatistics* s = driver->convertFrame(settings, n);
      if (s == nullptr) break;
      printProgress(n);
      if (info) {
        // The progress line is overwritten by what follows it; the text keeps its own line.
        std::fputs("\n", stdout);
        std::fputs(formatInfoText(*s).c_str(), stdout);
        std::fflush(stdout);
      }
      if (stats) {
        // Nine significant digits are enough to read back the same float. The frame column is the
        // loop index from 0, as in the dump names, whereas the report numbers frames by their file
        // number.
        std::fprintf(stats.get(), "%d,%.9g,%.9g,%.9g\n", n, static_cast<double>(s->m_maxLuminance),
                     static_cast<double>(s->m_minLuminance), static_cast<double>(s->m_avgLuminance));
      }
      if (!dumpDir.empty()) {
        // The write stands left of && so that it runs even after an earlier failure; the other way
        // round, one failed file would suppress all later ones. written stays false once any write
        // has failed.
        written = dump::writePlanes(numbered(dumpDir, "xyz", n, ".f32"), *driver->getXYZFrame()) && written;
        written = dump::writePlanes(numbered(dumpDir, "yupvp", n, ".f32"), *driver->getYUpVpFrame()) && written;
        written = dump::writeDisplayPng(numbered(dumpDir, "display", n, ".png"), *driver->getDisplayFrame()) && written;
      }
    }
  }
  // Rows may still sit in the stdio buffer, and the closer that runs at scope end reports nothing,
  // so they are pushed out here while a failure can still change the exit status.
  if (stats && std::fflush(stats.get()) != 0) {
    std::fprintf(stderr, "korvane-convert: cannot write %s\n", option("--stats")->second.c_str());
    written = false;
  }
  if (settings.m_numberOfFrames < requested) {
    std::fprintf(stderr, "korvane-convert: %d of %d pictures converted (picture %d could not be read)\n",
                 settings.m_numberOfFrames, requested, settings.m_numberOfFrames);
    std::fflush(stderr);
  }
  // Must precede release, since finish asks the driver for its declared metadata. It also runs
  // after a short sequence, so the pictures before the gap still get their report.
  if (report) written = report->finish(settings, requested) && written;
  driver->printSummary(settings);
  driver->release();
  // The order sets the precedence: a failed write gives 1 even when pictures are also missing, and
  // missing pictures give 2 even when a verdict failed. In the last line report cannot be null,
  // because --fail-on-metadata without --report was refused earlier.
  if (!written) return 1;
  if (settings.m_numberOfFrames < requested) return 2;
  return failOnMetadata && report->metadataFails() ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  endRunsOnUncaughtFailures("korvane-convert");
  try {
    return run(argc, argv);
  } catch (const FatalError& e) {
    // No message is printed here because refuse has already written one before throwing; only the
    // status is left to pass on.
    std::fflush(stdout);
    std::fflush(stderr);
    return e.status;
  } catch (...) {
    // A failed allocation (the memory message, -1) or whatever else a library throws.
    return endRunAfter("korvane-convert", std::current_exception()).status;
  }
}
