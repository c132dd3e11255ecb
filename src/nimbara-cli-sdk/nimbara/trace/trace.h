#pragma once

// The plug-in's diagnostic trace. One process-wide logger, `Logger()`, that
// every layer writes to and nothing reads back. It is a `NullLogger` until the
// run installs the logger chosen from the user's trace setting.

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"

namespace nbsdk::trace {

class Printer {
 public:
  virtual ~Printer() = default;

  // Values are joined with a blank only where neither neighbour is a text.
  template <class... A>
  void Print(const A&... values) {
    const strfmt::Arg list[] = {strfmt::Arg(values)..., strfmt::Arg()};
    PrintValues(std::span<const strfmt::Arg>(list, sizeof...(A)));
  }
  template <class... A>
  void Printf(std::string_view format, const A&... values) {
    const strfmt::Arg list[] = {strfmt::Arg(values)..., strfmt::Arg()};
    PrintfValues(format, std::span<const strfmt::Arg>(list, sizeof...(A)));
  }
  // Values are always joined with blanks.
  template <class... A>
  void Println(const A&... values) {
    const strfmt::Arg list[] = {strfmt::Arg(values)..., strfmt::Arg()};
    PrintlnValues(std::span<const strfmt::Arg>(list, sizeof...(A)));
  }

  // The same operations over an argument list that is already built.
  virtual void PrintValues(std::span<const strfmt::Arg> values) = 0;
  virtual void PrintfValues(std::string_view format, std::span<const strfmt::Arg> values) = 0;
  virtual void PrintlnValues(std::span<const strfmt::Arg> values) = 0;
};

class Closer {
 public:
  virtual ~Closer() = default;
  virtual MaybeError Close() = 0;
};

class PrinterCloser : public Printer, public Closer {};

// Tracing switched off.
class NullLogger final : public Printer {
 public:
  void PrintValues(std::span<const strfmt::Arg>) override {}
  void PrintfValues(std::string_view, std::span<const strfmt::Arg>) override {}
  void PrintlnValues(std::span<const strfmt::Arg>) override {}
};

// Where records go. Write failures are not reported: a broken trace must never
// break the command being traced.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// Writes to an operating-system descriptor; closing it closes the descriptor.
class DescriptorWriter final : public Writer, public Closer {
 public:
  explicit DescriptorWriter(int fd) : fd_(fd) {}
  void Write(std::string_view bytes) override;
  MaybeError Close() override;

 private:
  int fd_;
  // Once closed the number may be handed out again by the system, so nothing
  // more is written through it.
  bool closed_ = false;
};

// Writes each record, as one write, with a line feed added unless the record
// already ends with one, and with the password of any URL in it hidden
// (rest::MaskURLPasswords).
class LineLogger {
 public:
  explicit LineLogger(std::shared_ptr<Writer> out) : out_(std::move(out)) {}

  void Output(std::string_view text);
  void SetPrefix(std::string prefix);
  std::string Prefix() const;
  void SetOutput(std::shared_ptr<Writer> out);
  std::shared_ptr<Writer> OutputWriter() const;

 private:
  mutable std::mutex mu_;  // keeps concurrent records whole
  std::shared_ptr<Writer> out_;
  std::string prefix_;
};

class loggerImpl final : public PrinterCloser {
 public:
  // `out` is closed by Close when it can be closed.
  explicit loggerImpl(std::shared_ptr<Writer> out);

  void PrintValues(std::span<const strfmt::Arg> values) override;
  void PrintfValues(std::string_view format, std::span<const strfmt::Arg> values) override;
  void PrintlnValues(std::span<const strfmt::Arg> values) override;
  MaybeError Close() override;

  // The line logger's own operations.
  void Output(std::string_view text) { log_.Output(text); }
  void SetPrefix(std::string prefix) { log_.SetPrefix(std::move(prefix)); }
  std::string Prefix() const { return log_.Prefix(); }
  void SetOutput(std::shared_ptr<Writer> out) { log_.SetOutput(std::move(out)); }
  std::shared_ptr<Writer> OutputWriter() const { return log_.OutputWriter(); }

 private:
  LineLogger log_;
  std::shared_ptr<Closer> c;
};

// "" and "false" (any letter case) switch tracing off, "true" traces to
// standard error, anything else names a trace file.
std::shared_ptr<Printer> NewLogger(std::string_view value);

// Appends to `path`, creating it when missing. When it cannot be opened the
// reason goes to standard error and tracing continues there.
std::shared_ptr<PrinterCloser> NewFileLogger(const std::string& path);

// The process-wide trace logger.
Printer& Logger();
// Installs the run's logger; nullptr restores the null logger.
void SetLogger(std::shared_ptr<Printer> logger);

}  // namespace nbsdk::trace
