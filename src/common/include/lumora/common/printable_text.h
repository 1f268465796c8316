#pragma once
// Texts that came from outside (requests, datagrams, file names) as a terminal or a log line
// can show them safely: bytes that are not valid UTF-8 and control characters (C0, DEL and
// the C1 controls, which a terminal would obey) become "\xNN" escapes, byte by byte, so that
// nothing is lost and nothing reaches the proctor's terminal as a command.

#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

namespace lumora {

// One line: every control character is escaped, line breaks and TABs as "\r", "\n", "\t".
// "GET /Check?user=\xff" (the byte 0xff) gives the text "GET /Check?user=\\xff".
std::string PrintableText(std::string_view bytes);

// A stream buffer in front of a terminal's: what is written goes on escaped as above, except
// the line breaks and TABs that lay the output out. A character split across two writes is
// held back until it is whole. Thread-safe; the target must outlive it.
class PrintableStreamBuf : public std::streambuf {
 public:
  explicit PrintableStreamBuf(std::streambuf* target) : target_(target) {}
  ~PrintableStreamBuf() override;
  PrintableStreamBuf(const PrintableStreamBuf&) = delete;
  PrintableStreamBuf& operator=(const PrintableStreamBuf&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  // Passes on everything held but a character still incomplete at the end (all of it when
  // `all`).
  void Pass(bool all);

  std::mutex mutex_;  // guards held_ and the writes to target_
  std::streambuf* target_;
  std::string held_;
};

}  // namespace lumora
