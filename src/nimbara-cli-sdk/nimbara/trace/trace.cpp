/*
 * Turns traced values into line records and holds the process-wide logger that takes them. A call
 * on Logger() reaches loggerImpl, which joins or formats the values; LineLogger then masks
 * passwords and adds prefix and line feed, and DescriptorWriter writes the bytes. NewLogger
 * chooses the destination from the setting, but its result takes effect only once SetLogger
 * installs it.
 */
#include "nimbara-cli-sdk/nimbara/trace/trace.h"

#include <iostream>
#include <utility>

#include "nimbara-cli-sdk/common/rest/url.h"
#include "nimbara-cli-sdk/nimbara/trace/descriptor.h"

namespace nbsdk::trace {
namespace {

constexpr int kStandardError = 2;

bool isText(const strfmt::Arg& a) {
  return a.kind() == strfmt::Arg::Kind::String;
}

// Built on first use, so tracing works even during static initialisation elsewhere. The reference
// lets SetLogger replace the pointer in place.
std::shared_ptr<Printer>& current() {
  static std::shared_ptr<Printer> logger = std::make_shared<NullLogger>();
  return logger;
}

std::shared_ptr<PrinterCloser> standardErrorLogger() {
  return std::make_shared<loggerImpl>(std::make_shared<DescriptorWriter>(kStandardError));
}

}  // namespace

void DescriptorWriter::Write(std::string_view bytes) {
  if (closed_) return;
  // Standard output may hold a block not yet written; it goes first, so a
  // trace on standard error keeps its place among the output when both
  // reach the same terminal or file.
  if (fd_ == kStandardError) std::cout.flush();
  writeAll(fd_, bytes);
}

MaybeError DescriptorWriter::Close() {
  if (closed_) return Error("close: descriptor already closed");
  // Set before the system call, so a failed close is not tried again on a number that may since
  // belong to another file.
  closed_ = true;
  return closeDescriptor(fd_);
}

void LineLogger::Output(std::string_view text) {
  // Every layer traces the URLs it uses, some as the user typed them: a
  // password in one is hidden here, where every record passes, rather than
  // at each place that prints a URL.
  const std::string shown = rest::MaskURLPasswords(text);
  std::lock_guard lock(mu_);
  std::string record;
  record.reserve(prefix_.size() + shown.size() + 1);
  record += prefix_;
  record += shown;
  // The whole record is tested, prefix included: "a" becomes "a\n", "a\n" stays as it is, and an
  // empty text without a prefix becomes a lone line feed.
  if (record.empty() || record.back() != '\n') record.push_back('\n');
  // Without a writer the record is dropped.
  if (out_) out_->Write(record);
}

void LineLogger::SetPrefix(std::string prefix) {
  std::lock_guard lock(mu_);
  prefix_ = std::move(prefix);
}

std::string LineLogger::Prefix() const {
  std::lock_guard lock(mu_);
  return prefix_;
}

void LineLogger::SetOutput(std::shared_ptr<Writer> out) {
  std::lock_guard lock(mu_);
  out_ = std::move(out);
}

std::shared_ptr<Writer> LineLogger::OutputWriter() const {
  std::lock_guard lock(mu_);
  return out_;
}

// `log_` copies the pointer before `c` moves from it, which holds only while `log_` is declared
// first. A writer that is not a Closer leaves `c` null.
loggerImpl::loggerImpl(std::shared_ptr<Writer> out)
    : log_(out), c(std::dynamic_pointer_cast<Closer>(std::move(out))) {}

void loggerImpl::PrintValues(std::span<const strfmt::Arg> values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    // With 1, 2, "a", 3 the result is "1 2a3": only the first two neighbours are both non-text.
    if (i > 0 && !isText(values[i - 1]) && !isText(values[i])) text.push_back(' ');
    text += strfmt::ToText(values[i]);
  }
  log_.Output(text);
}

void loggerImpl::PrintfValues(std::string_view format, std::span<const strfmt::Arg> values) {
  log_.Output(strfmt::Format(format, values));
}

void loggerImpl::PrintlnValues(std::span<const strfmt::Arg> values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text.push_back(' ');
    text += strfmt::ToText(values[i]);
  }
  text.push_back('\n');
  log_.Output(text);
}

// Closes the writer given to the constructor, even if SetOutput has since put another in its
// place. A writer that cannot be closed counts as success.
MaybeError loggerImpl::Close() {
  if (!c) return std::nullopt;
  return c->Close();
}

std::shared_ptr<Printer> NewLogger(std::string_view value) {
  // The lower-case copy serves only the comparisons; a file name is passed on with its letters as
  // typed.
  std::string lower(value);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  if (lower.empty() || lower == "false") return std::make_shared<NullLogger>();
  if (lower == "true") return standardErrorLogger();
  return NewFileLogger(std::string(value));
}

std::shared_ptr<PrinterCloser> NewFileLogger(const std::string& path) {
  auto fd = openForAppend(path);
  if (fd) return std::make_shared<loggerImpl>(std::make_shared<DescriptorWriter>(*fd));
  auto logger = standardErrorLogger();
  logger->Printf("An error occurred when creating log file '%s':\n%v\n\n", path,
                 fd.Err().Message());
  return logger;
}

// Fetch the logger anew rather than keeping the reference, as SetLogger may release the object
// behind it.
Printer& Logger() {
  return *current();
}

void SetLogger(std::shared_ptr<Printer> logger) {
  // Never storing null keeps the dereference in Logger() valid.
  current() = logger ? std::move(logger) : std::make_shared<NullLogger>();
}

}  // namespace nbsdk::trace
