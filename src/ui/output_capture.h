#pragma once
// Records what a start-up step prints on the standard output and error streams, so the
// viewer can repeat a failure's message in a message box. The text still reaches its
// stream: it is passed on when the capture ends.

#include <QString>
#include <string>

namespace korvane {

class OutputCapture {
 public:
  OutputCapture();   // starts capturing both streams (C stdio and file descriptors 1, 2)
  ~OutputCapture();  // finish() when not done yet

  // Stops capturing, writes the captured bytes to their own streams and returns them,
  // standard output first. A second call returns the same text.
  const std::string& finish();

 private:
  struct Stream {
    int fd = -1;
    int saved = -1;
    int file = -1;
  };
  static void begin(Stream& s, int fd);
  static std::string end(Stream& s);

  Stream m_out;
  Stream m_err;
  bool m_done = false;
  std::string m_text;
};

// What a message box says of a failure: the messages it printed, without carriage
// returns, or `otherwise` when it printed none.
QString failureText(const std::string& printed, const QString& otherwise);

}  // namespace korvane
