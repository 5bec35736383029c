/*
 * Points file descriptors 1 and 2 at temporary files and, at the end, restores them, reads the
 * files back and writes the text on to the real streams. begin() and end() work on one Stream
 * each; its file at -1 means that the stream is not captured.
 */
#include "ui/output_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace korvane {

void OutputCapture::begin(Stream& s, int fd) {
  // Text buffered before the capture goes to the real stream, not into the file.
  std::fflush(fd == 1 ? stdout : stderr);
  // A writable array, since mkstemp puts the real name in place of the X's.
  char name[] = "/tmp/korvane-output-XXXXXX";
  s.fd = fd;
  s.file = ::mkstemp(name);
  if (s.file < 0) return;  // nothing captured; the text still goes to the stream
  ::unlink(name);
  s.saved = ::dup(fd);
  if (s.saved < 0 || ::dup2(s.file, fd) < 0) {
    if (s.saved >= 0) ::close(s.saved);
    ::close(s.file);
    // Makes end() return an empty text and leave the stream alone.
    s.file = s.saved = -1;
  }
}

std::string OutputCapture::end(Stream& s) {
  std::string text;
  if (s.file < 0) return text;
  // Has to run while the descriptor still leads to the file, or buffered text would miss the
  // capture.
  std::fflush(s.fd == 1 ? stdout : stderr);
  ::dup2(s.saved, s.fd);
  ::close(s.saved);
  if (::lseek(s.file, 0, SEEK_SET) == 0) {
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(s.file, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(s.file);
  s.file = s.saved = -1;
  std::size_t written = 0;
  // write() may take only part of the text; an error ends the passing on, but the caller still
  // gets all of it.
  while (written < text.size()) {
    const ssize_t n = ::write(s.fd, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  return text;
}

OutputCapture::OutputCapture() {
  begin(m_out, 1);
  begin(m_err, 2);
}

OutputCapture::~OutputCapture() { finish(); }

const std::string& OutputCapture::finish() {
  if (!m_done) {
    m_done = true;
    m_text = end(m_out);
    m_text += end(m_err);
  }
  return m_text;
}

QString failureText(const std::string& printed, const QString& otherwise) {
  QString text = QString::fromLocal8Bit(printed.data(), static_cast<qsizetype>(printed.size())).trimmed();
  text.replace(QStringLiteral("\r"), QString());
  return text.isEmpty() ? otherwise : text;
}

}  // namespace korvane
